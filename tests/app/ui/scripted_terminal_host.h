// The program's terminal host with its questions scripted: the save question before a modified terminal
// closes answers as the test says, and message boxes are kept instead of shown (with the no-window
// answers). Everything else is the program's own (the recently used terminals, the prompt settings).
// And the choice of File > New among the program's document kinds, answered by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/program/terminal_program_host.h"
#include "app/ui/app_command_target.h"
#include "app/ui/main_frame.h"
#include "platform/codepage.h"

namespace kvtest {

class ScriptedProgramTerminalHost : public ProgramTerminalHost {
  public:
    // `saveAnswer` is read at each question, so the test may change it meanwhile.
    ScriptedProgramTerminalHost(CKvlApp& app, QtAppUi& ui, ProgramLineHost& lines,
                                const MsgResult& saveAnswer)
        : ProgramTerminalHost(app, ui, lines, nullptr), m_saveAnswer(saveAnswer) {}

    MsgResult AskToSave(std::string_view) override {
        ++questions;
        return m_saveAnswer;
    }
    MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) override {
        messages.push_back(platform::codepage::ToUtf8(text));
        return TerminalHost::MessageBox(text, buttons, icon);
    }

    int questions = 0;
    std::vector<std::string> messages;  // UTF-8

  private:
    const MsgResult& m_saveAnswer;
};

// File > New answers with the kind named `utf8Name` (none: the choice is cancelled); the names it was
// offered, in UTF-8, go to `offered` when given.
inline void PickNewKind(CMainFrame& main, std::string utf8Name, std::vector<std::string>* offered = nullptr) {
    main.AppCommands().chooseNewKind = [utf8Name = std::move(utf8Name), offered](const std::vector<std::string>& names) {
        if (offered) offered->clear();
        int chosen = -1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string name = platform::codepage::ToUtf8(names[i]);
            if (offered) offered->push_back(name);
            if (name == utf8Name && chosen < 0) chosen = static_cast<int>(i);
        }
        return chosen;
    };
}

}  // namespace kvtest
