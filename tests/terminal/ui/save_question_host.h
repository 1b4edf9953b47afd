// A terminal host that answers the question before a modified terminal closes as the test says and
// counts how often it was asked; installed for its lifetime.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "terminal/terminal_host.h"

namespace kvtest {

class SaveQuestionHost : public TerminalHost {
  public:
    SaveQuestionHost() { SetTerminalHost(this); }
    ~SaveQuestionHost() override { SetTerminalHost(nullptr); }
    SaveQuestionHost(const SaveQuestionHost&) = delete;
    SaveQuestionHost& operator=(const SaveQuestionHost&) = delete;

    MsgResult AskToSave(std::string_view text) override {
        ++questions;
        lastQuestion = platform::codepage::ToUtf8(text);
        return answer;
    }

    int questions = 0;
    std::string lastQuestion;  // UTF-8
    MsgResult answer = MsgResult::No;
};

}  // namespace kvtest
