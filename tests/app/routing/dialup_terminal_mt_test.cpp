// A telnet terminal with a dial-up entry over the scripted dial-up service: the entry is dialled before
// the host look-up and hung up after the connection; a failed dial is reported once with its message and
// ends the attempt; the login dialog's three answers; an entry some other program connected is used as
// it is.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dialup_scripted.h"
#include "terminal/dial_ids.h"
#include "tests/app/routing/telephony_fixture.h"

namespace kvtest {
namespace {

// Connects a telnet terminal through a scripted dial-up service and compares what was dialled and
// hung up with what the terminal looked up and showed. SetUp hands the service to the telephony
// object and keeps a plain pointer, through which the tests script outcomes and read counts. The
// look-up hook samples the dial state while the host name is being looked up, so the order is
// checked and not just the final totals. Connecting finishes only as the loop turns, so the tests
// wait with Until before they check the result.
class DialUpTerminalTest : public TelephonyFixture {
  protected:
    void SetUp() override {
        TelephonyFixture::SetUp();
        auto owned = std::make_unique<platform::ScriptedDialUp>();
        // The pointer is taken before the move into UseDialUp below; after that move `owned` is
        // empty and `service` is the only way for the tests to reach the object.
        service = owned.get();
        service->SetHangUpPolls(2);
        platform::DialUpParams office;
        office.entry = "Office";
        office.user = "saved";
        office.password = "saved-secret";
        // The saved password lets this entry dial without a login dialog; the login test adds an
        // entry that has none.
        office.passwordSaved = true;
        service->AddEntry(office);
        telephony.UseDialUp(std::move(owned));
        doc->Line().m_line.bTelnet = true;
        doc->Line().m_line.bUseTapi = false;
        doc->m_astrApHost[0] = "host.example";
        doc->m_strRasEntry = "Office";
        // Reading these two values after the connection could not tell a dial made before the
        // look-up from one made after it.
        connect.onLookup = [this] {
            dialsAtLookup = service->Dialled().size();
            connectionAtLookup = telephony.RasConnectionOpen(*doc);
        };
    }
    // Both conditions are needed: the connecting dialog must be gone and the busy flag cleared. A
    // timeout here returns only from this helper, so the calling test still goes on to its own
    // checks.
    void ExpectAttemptOver() {
        ASSERT_TRUE(Until([&] { return doc->Line().m_pConnectingDlg == nullptr && !doc->m_bBusy; }));
        EXPECT_FALSE(doc->m_bConnected);
    }

    // Not owned: telephony holds the service after SetUp.
    platform::ScriptedDialUp* service = nullptr;
    std::size_t dialsAtLookup = 0;
    bool connectionAtLookup = false;
};

TEST_F(DialUpTerminalTest, TheEntryIsDialledBeforeTheTelnetConnectionAndHungUpAfterIt) {
    EXPECT_TRUE(telephony.RasAvailable());
    EXPECT_EQ(terminal.RasEntries(), std::vector<std::string>{"Office"});
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    const std::vector<platform::DialUpParams> dialled = service->Dialled();
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0].entry, "Office");
    EXPECT_EQ(dialled[0].user, "saved");
    // The saved password dials without asking.
    EXPECT_TRUE(windows.logins.empty());
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"host.example"});
    EXPECT_EQ(dialsAtLookup, 1u);
    EXPECT_TRUE(connectionAtLookup);
    const platform::DialUpHandle handle = telephony.RasConnection(*doc);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(service->Exists(handle));
    EXPECT_EQ(service->HangUps(), 0);

    ASSERT_TRUE(doc->Line().HangUp(false));
    EXPECT_FALSE(doc->m_bConnected);
    // The terminal is already disconnected at this point, but the dial-up connection may close
    // later, so the hang-up is counted only after this wait.
    ASSERT_TRUE(Until([&] { return !telephony.RasConnectionOpen(*doc); }));
    EXPECT_EQ(service->HangUps(), 1);
    EXPECT_FALSE(service->Exists(handle));
    EXPECT_TRUE(windows.errors.empty());
}

TEST_F(DialUpTerminalTest, AFailedDialIsReportedOnceWithItsMessageAndEndsTheAttempt) {
    struct Case {
        const char* name;
        // A row sets one of the two codes and leaves the other 0: `immediate` fails the dial call
        // itself, `notified` arrives afterwards.
        uint32_t immediate;
        uint32_t notified;
        const char* text;  // the service's text of the error, empty: none
        const char* shown;
    } cases[] = {
        {"at once", 678, 0, "応答がありません", "ダイヤル アップのエラー: 応答がありません"},
        {"later", 0, 680, "発信音がありません", "ダイヤル アップのエラー: 発信音がありません"},
        {"no text", 0, 631, "", "ダイヤル アップのエラー: 未定義のｴﾗｰ: 631"},
    };
    // The rounds share one document and one service, so the logs are emptied first; the single
    // expected error then belongs to this round alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.errors.clear();
        connect.lookups.clear();
        lines.log.clear();
        // Since one code is 0, the sum is the code that was set: 678 + 0 = 678, 0 + 680 = 680. The
        // text is given in code page 932 while the expected message is UTF-8. With no text set,
        // the message falls back to the number, as for 631.
        if (*c.text != '\0') service->SetErrorText(c.immediate + c.notified, Cp932(c.text));
        service->SetDialOutcome(c.immediate, c.notified);
        doc->Line().OnConnect();
        ExpectAttemptOver();
        EXPECT_EQ(windows.errors, std::vector<std::string>{c.shown});
        // An empty list shows that the attempt ended before the host name was looked up.
        EXPECT_TRUE(connect.lookups.empty());
        EXPECT_TRUE(StatusShown(dial_ids::kNoConnectStatus));
        // A connection the failed dial left is hung up.
        ASSERT_TRUE(Until([&] { return !telephony.RasConnectionOpen(*doc); }));
    }
}

TEST_F(DialUpTerminalTest, TheLoginDialogsAnswersDialSkipOrCancel) {
    platform::DialUpParams home;
    home.entry = "Home";
    home.user = "me";
    service->AddEntry(home);
    doc->m_strRasEntry = "Home";
    // Zero for both codes is a dial that succeeds, which the kOk case needs in order to connect.
    service->SetDialOutcome(0, 0);
    struct Case {
        DialUpHost::Login answer;
        std::size_t dials;
        bool connects;
    } cases[] = {
        {DialUpHost::Login::kSkip, 0, false},
        {DialUpHost::Login::kCancel, 0, false},
        {DialUpHost::Login::kOk, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        windows.logins.clear();
        windows.loginAnswer = c.answer;
        lines.log.clear();
        // The service's list of dials is not emptied between rounds, so each round counts only the
        // growth from here.
        const std::size_t before = service->Dialled().size();
        doc->Line().OnConnect();
        if (c.connects) {
            ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
        } else {
            ExpectAttemptOver();
        }
        EXPECT_EQ(windows.logins, std::vector<std::string>{"Home"});
        const std::vector<platform::DialUpParams> dialled = service->Dialled();
        ASSERT_EQ(dialled.size() - before, c.dials);
        if (c.dials == 1) {
            // What the dialog returned is dialled, not the user "me" stored in the entry.
            EXPECT_EQ(dialled.back().user, "typed");
            EXPECT_EQ(dialled.back().password, "secret");
        }
        // Skip is the attempt's failure (its skip wait); the cancel ends the attempt at once.
        EXPECT_EQ(StatusShown(dial_ids::kNoConnectStatus), c.answer == DialUpHost::Login::kSkip);
        // Only the accepted login leaves a connection open; it is closed here so that the check
        // below starts from a disconnected terminal.
        if (c.connects) {
            ASSERT_TRUE(doc->Line().HangUp(false));
            ASSERT_TRUE(Until([&] { return !telephony.RasConnectionOpen(*doc); }));
        }
    }
    // The connection check asks even where the password is saved.
    doc->m_strRasEntry = "Office";
    doc->m_bRasConnectCheck = true;
    windows.logins.clear();
    windows.loginAnswer = DialUpHost::Login::kCancel;
    doc->Line().OnConnect();
    ExpectAttemptOver();
    EXPECT_EQ(windows.logins, std::vector<std::string>{"Office"});
}

TEST_F(DialUpTerminalTest, AnEntrySomeoneElseConnectedIsUsedWithoutDiallingOrHangingUp) {
    const platform::DialUpHandle foreign = service->AddForeignConnection("Office");
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_TRUE(service->Dialled().empty());
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"host.example"});
    ASSERT_TRUE(doc->Line().HangUp(false));
    // One turn of the loop gives a hang-up that was merely queued the chance to run, so the zero
    // below means more than "not yet".
    loop.RunOnce(100);
    EXPECT_EQ(service->HangUps(), 0);
    EXPECT_TRUE(service->Exists(foreign));
}

TEST_F(DialUpTerminalTest, ATerminalThatGoesHangsUpWhatItDialled) {
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    const platform::DialUpHandle handle = telephony.RasConnection(*doc);
    ASSERT_NE(handle, 0u);
    // No wait follows, so the hang-up has to be complete when ForgetDocument returns.
    telephony.ForgetDocument(doc.get());
    EXPECT_EQ(service->HangUps(), 1);
    EXPECT_FALSE(telephony.RasConnectionOpen(*doc));
}

}  // namespace
}  // namespace kvtest
