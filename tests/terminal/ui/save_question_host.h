// A terminal host that answers the question before a modified terminal closes and the save box as the
// test says, and keeps what it was asked and the paths given to the recently used terminals; installed
// for its lifetime.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    bool PromptSaveFileName(std::string& name) override {
        offered.push_back(name);
        if (chosen.empty()) return false;
        name = chosen;
        return true;
    }
    void AddToRecentTermList(std::string_view path) override { recent.emplace_back(path); }

    int questions = 0;
    std::string lastQuestion;  // UTF-8
    MsgResult answer = MsgResult::No;
    // The names the save box was offered, and what it answers (empty: Cancel).
    std::vector<std::string> offered;
    std::string chosen;
    std::vector<std::string> recent;
};

}  // namespace kvtest
