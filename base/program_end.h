// The ends of the program that leave no choice: a message, then the end. The application object
// installs how the message is shown and how the program ends; without it the message goes to standard
// error and the process aborts.
#pragma once

#include <functional>
#include <string_view>

// "Not Enough Memory."; the program then ends unless `bReturn`.
void OutOfMemoryAbort(bool bReturn);
[[noreturn]] void OutOfMemoryAbort();
// "タイマーが使用できません。", and the end.
[[noreturn]] void NoTimerAbort();

struct ProgramEnd {
    // Shows the text in a system-modal box with the stop icon.
    std::function<void(std::string_view text)> showFatal;
    // Ends the program at once (it must not return).
    std::function<void()> end;
};
// Installs the program's way (an empty one: the defaults again).
void SetProgramEnd(ProgramEnd end);
