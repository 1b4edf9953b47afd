// Shared pieces of the tests of the terminal document's commands and of its saving: hosts that record
// what the commands ask of the program and answer as told, and a terminal on a loop of virtual time, so
// that a command that starts a dial attempt can run it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/connect_host.h"
#include "terminal/connecting.h"
#include "terminal/kvl_doc.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {

// The scripted terminal host with what saving, closing and the commands ask besides its messages.
class CommandTerminalHost : public ScriptedTerminalHost {
  public:
    MsgResult AskToSave(std::string_view text) override {
        saveQuestions.push_back(Utf8(text));
        return saveAnswer;
    }
    bool PromptSaveFileName(std::string& name) override {
        suggestedNames.push_back(name);
        if (!chosenName) return false;
        name = *chosenName;
        return true;
    }
    void BeginWaitCursor() override { ++waitCursors; }
    void EndWaitCursor() override { --waitCursors; }
    void AddToRecentTermList(std::string_view path) override { recent.emplace_back(path); }
    bool PromptSave() override { return promptSave; }
    bool PromptExit() override { return promptExit; }
    bool PromptDeleteScreen() override { return promptDeleteScreen; }
    void SetPromptDeleteScreen(bool on) override { promptDeleteScreen = on; }
    bool UseFullPathTitle() override { return fullPathTitle; }
    std::string TextQuotePrefix() override { return quotePrefix; }
    void RefreshTotalTimePane() override { ++totalTimeRefreshes; }

    std::vector<std::string> saveQuestions;  // UTF-8
    MsgResult saveAnswer = MsgResult::Cancel;
    std::vector<std::string> suggestedNames;
    std::optional<std::string> chosenName;  // the save box's answer; none: Cancel
    int waitCursors = 0;
    std::vector<std::string> recent;
    bool promptSave = true;
    bool promptExit = true;
    bool promptDeleteScreen = true;
    bool fullPathTitle = false;
    std::string quotePrefix = ">";
    int totalTimeRefreshes = 0;
};

// Dial attempts on telnet lines whose look-ups are only recorded.
class CommandConnectHost : public ConnectHost {
  public:
    CommandConnectHost() { SetConnectHost(this); }
    ~CommandConnectHost() override { SetConnectHost(nullptr); }

    platform::EventLoop* Loop() override { return loop; }
    void NoTimerAbort() override { ADD_FAILURE() << "no timer"; }
    bool PromptValue(unsigned, std::string& value, bool& save) override {
        value.clear();
        save = false;
        return false;
    }
    bool StartTelnetLookup(CKvlDoc&, std::string_view host) override {
        lookups.emplace_back(host);
        return true;
    }
    void CancelTelnetLookup(CKvlDoc&) override {}
    bool RasConnectionOpen(const CKvlDoc&) override { return rasOpen; }
    void StartAutoLogin(CKvlDoc&, int) override {}

    platform::EventLoop* loop = nullptr;
    std::vector<std::string> lookups;
    bool rasOpen = false;
};

// A new terminal with both hosts and a loop of virtual time.
class DocCommandFixture : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines.loop = &loop;
        connect.loop = &loop;
        doc = MakeDocument();
        ASSERT_TRUE(doc->OnNewDocument());
    }
    void TearDown() override {
        // A dial attempt a test began ends before its terminal goes.
        if (doc && doc->Line().m_pConnectingDlg != nullptr) doc->Line().m_pConnectingDlg->OnCancel();
        Settle();
        doc.reset();
        ProfileAppFixture::TearDown();
    }
    virtual std::unique_ptr<CKvlDoc> MakeDocument() { return std::make_unique<CKvlDoc>(); }

    // A connected telnet terminal on a scripted connection.
    void MakeTelnet(int sock = 7) {
        doc->Line().m_line.bTelnet = true;
        doc->Line().m_line.sock = sock;
        doc->m_bConnected = true;
        doc->Line().AttachLineSocket(&socket);
        lines.Routes().sockets.Add(sock, doc.get());
    }
    void Settle() {
        for (int i = 0; i < 10 && loop.ProcessPending() > 0; ++i) {
        }
    }
    CommandUi Update(unsigned id, bool inContextMenu = false) {
        CommandUi ui;
        ui.enabled = false;
        ui.checked = true;
        ui.inContextMenu = inContextMenu;
        handled = doc->OnUpdateCommand(id, ui);
        return ui;
    }

    platform::ManualClock clock;
    platform::HeadlessEventLoop loop{&clock};
    CommandTerminalHost ui;
    RecordingLineHost lines;
    CommandConnectHost connect;
    ScriptedSocket socket;
    std::unique_ptr<CKvlDoc> doc;
    bool handled = false;
};

}  // namespace kvtest
