// The program's terminal host with its questions scripted: the save question before a modified terminal
// closes answers as the test says, and message boxes are kept instead of shown (with the no-window
// answers). Everything else is the program's own (the recently used terminals, the prompt settings).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/program/terminal_program_host.h"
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

}  // namespace kvtest
