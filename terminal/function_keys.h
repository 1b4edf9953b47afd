// Function-key definitions: F1 to F15 in two groups (plain and Shift), each key a kind, a command id, a
// string (sent text or macro file) and a caption.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

enum FunctionKeyKind : int {
    FKEY_NONE = 0,
    FKEY_STRING = 1,
    FKEY_COMMAND = 2,
    FKEY_MACRO = 3,
};

inline constexpr int kFunctionKeysPerGroup = 15;
inline constexpr int kFunctionKeyGroups = 2;
// Keys of the Shift group follow the plain group: F1 is index 0, Shift+F1 index 15.
inline constexpr int kFunctionKeyCount = kFunctionKeysPerGroup * kFunctionKeyGroups;

struct FunctionKeySet {
    std::array<int, kFunctionKeyCount> anFuncKind{};
    std::array<uint16_t, kFunctionKeyCount> awFuncCommand{};
    std::array<std::string, kFunctionKeyCount> astrFuncString;
    std::array<std::string, kFunctionKeyCount> astrFuncLabel;
};

// The commands of the program's own default keys, which every new terminal copies: each opens a box or
// a window the user then works in, moves between windows, or connects the terminal as its settings say.
// A terminal file's key that sends one of them runs nothing the file chose; any other command key of a
// file is active content (terminal/active_content.h).
inline constexpr std::array<uint16_t, 15> kPlainKeyCommands = {
    57670, 57601, 57640, 32982, 32812, 57680, 32813, 32830, 32815, 32770, 32797, 32842, 32885, 32972, 32971,
};
constexpr bool IsPlainKeyCommand(uint16_t command) {
    return command == 0 ||
           std::find(kPlainKeyCommands.begin(), kPlainKeyCommands.end(), command) != kPlainKeyCommands.end();
}
