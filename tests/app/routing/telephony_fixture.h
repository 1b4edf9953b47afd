// A terminal document served by the program's telephony with headless hosts: the line host routes the
// line's events and lets the document's own hang-up and call history run, the connect and terminal
// hosts answer their telephony and dial-up hooks from the telephony as the program's do, and the
// windows are recorded (their answers set by the test). The loop runs on the steady clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/routing/line_router.h"
#include "app/routing/program_telephony.h"
#include "app/routing/telephony_hooks.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_test_support.h"
#include "tests/terminal/term_log_support.h"

namespace kvtest {

// The fixture ties the line, connect and terminal hosts and the message router to one
// ProgramTelephony and one loop, so that a call started on the document runs through the real
// telephony code while windows and telnet look-ups are only recorded. Messages reach the router
// when a test runs the loop. SetUp wires the hosts before a test dials, and TearDown takes the
// telephony off the document before the base fixture ends.
class RecordedWindows : public TelephonyWindows {
  public:
    bool Message(unsigned textId, TapiHost::Ask) override {
        messages.push_back(textId);
        return false;
    }
    // Zero stands for the out-of-memory window, in one list with the text ids so that their order
    // is kept.
    void OutOfMemory() override { messages.push_back(0); }
    // The preset name and password are handed out whatever the answer is.
    DialUpHost::Login LoginDialog(std::string_view entry, std::string& user, std::string& password) override {
        logins.push_back(std::string(entry));
        user = loginUser;
        password = loginPassword;
        return loginAnswer;
    }
    void ShowDialUpError(std::string_view text) override { errors.push_back(platform::codepage::ToUtf8(text)); }

    std::vector<unsigned> messages;
    std::vector<std::string> logins;
    std::vector<std::string> errors;  // UTF-8
    DialUpHost::Login loginAnswer = DialUpHost::Login::kOk;
    std::string loginUser = "typed";
    std::string loginPassword = "secret";
};

class TelephonyLineHost : public RecordingLineHost {
  public:
    // The base is named outright so that the document's real hang-up runs after the note.
    bool HangUp(CKvlDoc& doc, bool atOnce) override {
        Note("hangup");
        return LineHost::HangUp(doc, atOnce);
    }
    bool TapiIsBusy() override { return telephony != nullptr && telephony->TapiIsBusy(); }
    void WriteHistoryLine(CKvlDoc& doc, bool start) override {
        RecordingLineHost::WriteHistoryLine(doc, start);
        LineHost::WriteHistoryLine(doc, start);
    }

    ProgramTelephony* telephony = nullptr;
};

class TelephonyConnectHost : public TelephonyConnectHooks<ConnectHost> {
  public:
    // The host registers itself for the whole program, so a second one would take its place; the
    // destructor leaves none registered.
    TelephonyConnectHost() { SetConnectHost(this); }
    ~TelephonyConnectHost() override { SetConnectHost(nullptr); }
    platform::EventLoop* Loop() override { return loop; }
    void NoTimerAbort() override { ADD_FAILURE() << "no timer"; }
    bool PromptDisconnect() override { return false; }
    bool PromptDisconnected() override { return false; }
    void StartAutoLogin(CKvlDoc&, int) override {}
    // The telnet look-up: recorded; with `lookupConnects` the connection follows from the loop.
    bool StartTelnetLookup(CKvlDoc& doc, std::string_view host) override {
        lookups.push_back(std::string(host));
        // Runs after the record and before the answer, so it can still change lookupConnects.
        if (onLookup) onLookup();
        if (!lookupConnects) return false;
        CKvlDoc* d = &doc;
        // Posted, so that the connection arrives only after this call has returned; the document
        // must live until the loop has run it.
        loop->Post([d] { d->Line().DialAttemptConnected(); });
        return true;
    }
    void CancelTelnetLookup(CKvlDoc&) override {}

    platform::EventLoop* loop = nullptr;
    std::vector<std::string> lookups;
    bool lookupConnects = true;
    std::function<void()> onLookup;
};

// Installed after the fixture's own terminal host, in its place.
using TelephonyTerminalHost = TelephonyTerminalHooks<ScriptedTerminalHost>;

class TelephonyFixture : public BasicLineFixture<TelephonyLineHost> {
  protected:
    void SetUp() override {
        BasicLineFixture<TelephonyLineHost>::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        lines.telephony = &telephony;
        connect.loop = &loop;
        connect.SetTelephony(&telephony);
        terminal.SetTelephony(&telephony);
        loop.SetMessageHandler([this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        // With country 81 and area 3 the modem is told to dial 0312345678: the dash is dropped and
        // the trunk 0 put in front.
        doc->m_astrApNumber[0] = "1234-5678";
        doc->m_astrApAreaCode[0] = "3";
        doc->m_astrApCountry[0] = platform::codepage::FromUtf8("日本 (81)");
        for (int i = 0; i < kAccessPointCount; ++i) doc->m_anDialOrder[i] = i;
        doc->m_bRedial = false;
        doc->m_nSkipInterval = 1;
        doc->m_nMaxWaitSeconds = 30;
    }
    void TearDown() override {
        // The document is still alive here, so the telephony can let go of it and close both
        // services before the base tear-down.
        telephony.ForgetDocument(doc.get());
        telephony.FreeDialUp();
        telephony.UnloadTelephony();
        BasicLineFixture<TelephonyLineHost>::TearDown();
    }
    void MakeTapiTerminal() {
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.bUseTapi = true;
    }
    // False means the time ran out, which a test can also use to show that nothing happens.
    bool Until(const std::function<bool()>& done, int timeout_ms = 5000) { return RunUntil(loop, done, timeout_ms); }
    // The status texts shown, UTF-8.
    std::vector<std::string> Statuses() const { return lines.Entries("status:"); }
    bool StatusShown(unsigned id) const {
        const std::string want = "status:" + Utf8(resources::LoadString(id));
        // Only the start is compared, so a status with more text after the string counts as shown.
        for (const std::string& s : Statuses())
            if (s.compare(0, want.size(), want) == 0) return true;
        return false;
    }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    RecordedWindows windows;
    // Declared after the loop and the windows it refers to, so it is destroyed before them.
    ProgramTelephony telephony{loop, windows};
    TelephonyConnectHost connect;
    TelephonyTerminalHost terminal;
    TestLogHost logs;
};

}  // namespace kvtest
