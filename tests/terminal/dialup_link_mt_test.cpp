// A terminal's dial-up connection over the scripted service: when the login dialog is asked, what each
// of its answers does, an entry some other program connected, failures reported once with their text on
// the loop thread, names that never reach the service, and the bounded hang-up.
#include "terminal/dialup_link.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/dialup_scripted.h"
#include "platform/event_loop_headless.h"

namespace {

// Runs a DialUpLink against a scripted service and a headless loop, with this host noting the
// calls it gets. RasDialStart answers at once with a code, while the outcome of a dial and the end
// of a hang-up come only as the loop is pumped. So the tests start something, pump until a vector
// here is no longer empty, and compare whole vectors, which catches a repeated call too. The link
// calls the host later on, so each test builds the host first and destroys it last.
class Host : public DialUpHost {
  public:
    explicit Host(platform::EventLoop& loop) : loop_(loop) {}
    Login answer = Login::kOk;
    int dialogs = 0;
    std::vector<std::string> errors;
    std::vector<bool> dialled;
    std::vector<platform::DialUpHandle> gone;
    // Latched: one ShowError or Dialled call off the loop thread keeps it true, however many
    // proper ones follow.
    bool offLoop = false;

    // Both fields are overwritten whatever the answer, so a dial made as "typed" shows that the
    // dialog's login was used and not the entry's "stored" one.
    Login LoginDialog(std::string_view, std::string& user, std::string& password) override {
        ++dialogs;
        user = "typed";
        password = "typed-secret";
        return answer;
    }
    void ShowError(std::string_view text) override {
        offLoop = offLoop || !loop_.IsLoopThread();
        errors.push_back(platform::codepage::ToUtf8(text));
    }
    void Dialled(platform::DialUpHandle, bool connected) override {
        offLoop = offLoop || !loop_.IsLoopThread();
        dialled.push_back(connected);
    }
    void HangUpDone(platform::DialUpHandle h) override { gone.push_back(h); }

  private:
    platform::EventLoop& loop_;
};

// Tests the condition before the clock, so one that already holds returns true without running the
// loop. The steady clock keeps a change of the system time from altering the wait.
template <class Done>
bool PumpUntil(platform::HeadlessEventLoop& loop, Done done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop.RunOnce(10);
    }
    return true;
}

// The codes the table expects: 1 for a dial under way, 0 for none, -1 when the user cancels, 2 for
// an entry already connected. An error the service returns at once also gives 0, though a dial was
// made, so those two rows name a user as well.
TEST(DialUpLinkTest, DialStartAnswersAndTheLoginDialog) {
    struct Case {
        const char* what;
        const char* entry;
        bool saved;
        bool check;
        DialUpHost::Login answer;
        uint32_t immediate;
        int result;
        int dialogs;
        const char* user;  // dialled with; null: no dial
        const char* error;
    } cases[] = {
        {"saved, no check", "office", true, false, DialUpHost::Login::kOk, 0, 1, 0, "stored", nullptr},
        {"saved, check", "office", true, true, DialUpHost::Login::kOk, 0, 1, 1, "typed", nullptr},
        {"no password", "office", false, false, DialUpHost::Login::kOk, 0, 1, 1, "typed", nullptr},
        {"skip", "office", false, false, DialUpHost::Login::kSkip, 0, 0, 1, nullptr, nullptr},
        {"cancel", "office", true, true, DialUpHost::Login::kCancel, 0, -1, 1, nullptr, nullptr},
        {"foreign", "shared", true, false, DialUpHost::Login::kOk, 0, 2, 0, nullptr, nullptr},
        {"unknown entry", "nowhere", true, false, DialUpHost::Login::kOk, 0, 0, 0, nullptr, nullptr},
        {"option-like name", "-v", true, false, DialUpHost::Login::kOk, 0, 0, 0, nullptr, nullptr},
        {"control character", "off\nice", true, false, DialUpHost::Login::kOk, 0, 0, 0, nullptr, nullptr},
        {"immediate error with text", "office", true, false, DialUpHost::Login::kOk, 633, 0, 0, "stored",
         "ダイヤル アップのエラー: モデムは使用中です"},
        {"immediate error without", "office", true, false, DialUpHost::Login::kOk, 999, 0, 0, "stored",
         "ダイヤル アップのエラー: 未定義のｴﾗｰ: 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::HeadlessEventLoop loop;
        platform::ScriptedDialUp service;
        service.AddEntry({"office", "stored", "stored-secret", c.saved});
        // This name and the next are real entries with a saved password, so their 0 comes from the
        // name itself and not from a missing entry, as it does for "nowhere".
        service.AddEntry({"-v", "stored", "stored-secret", true});
        service.AddEntry({std::string("off\nice"), "stored", "stored-secret", true});
        service.AddForeignConnection("shared");
        // Only 633 has a text; 999 has none and must fall back to a message that carries the
        // number.
        service.SetErrorText(633, platform::codepage::FromUtf8("モデムは使用中です"));
        service.SetDialOutcome(c.immediate, 0);
        Host host(loop);
        host.answer = c.answer;
        DialUpLink link(&service, loop, host);
        EXPECT_EQ(link.RasDialStart(c.entry, c.check), c.result);
        EXPECT_EQ(host.dialogs, c.dialogs);
        const std::vector<platform::DialUpParams> dialled = service.Dialled();
        if (c.user == nullptr) {
            EXPECT_TRUE(dialled.empty());
        } else {
            ASSERT_EQ(dialled.size(), 1u);
            EXPECT_EQ(dialled[0].user, c.user);
            EXPECT_EQ(dialled[0].entry, c.entry);
        }
        if (c.error != nullptr) {
            EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(host.errors.empty());
        }
        // Only a 1 leaves an outcome to wait for. With 2 the link does not take over the other
        // program's connection, so its own handle stays 0.
        if (c.result == 1) {
            ASSERT_TRUE(PumpUntil(loop, [&] { return !host.dialled.empty(); }));
            EXPECT_EQ(host.dialled, std::vector<bool>{true});
            EXPECT_NE(link.Connection(), 0u);
        } else {
            EXPECT_EQ(link.Connection(), 0u);
        }
        EXPECT_FALSE(host.offLoop);
    }
}

TEST(DialUpLinkTest, ALaterFailureIsShownOnceOnTheLoopThread) {
    platform::HeadlessEventLoop loop;
    platform::ScriptedDialUp service;
    service.AddEntry({"office", "u", "p", true});
    // Zero lets the dial start, and 678 then fails it later.
    service.SetDialOutcome(0, 678);
    service.SetErrorText(678, platform::codepage::FromUtf8("応答がありません"));
    Host host(loop);
    DialUpLink link(&service, loop, host);
    ASSERT_EQ(link.RasDialStart("office", false), 1);
    EXPECT_TRUE(host.errors.empty());
    ASSERT_TRUE(PumpUntil(loop, [&] { return !host.dialled.empty(); }));
    EXPECT_EQ(host.dialled, std::vector<bool>{false});
    EXPECT_EQ(host.errors, std::vector<std::string>{"ダイヤル アップのエラー: 応答がありません"});
    EXPECT_FALSE(host.offLoop);
}

// With 3 polls the connection goes inside the limit of 300; with 1000000 the link gives up
// waiting. Either way the host is told once and the link forgets the handle; in the second case
// the service still has the connection.
TEST(DialUpLinkTest, TheHangUpWaitsForTheConnectionToGoAtMostItsLimit) {
    struct Case {
        int polls;
        bool gone;
    } cases[] = {{3, true}, {1000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polls);
        platform::HeadlessEventLoop loop;
        platform::ScriptedDialUp service;
        service.AddEntry({"office", "u", "p", true});
        service.SetHangUpPolls(c.polls);
        Host host(loop);
        DialUpLink link(&service, loop, host, 300);
        ASSERT_EQ(link.RasDialStart("office", false), 1);
        const platform::DialUpHandle h = link.Connection();
        link.StartRasHangUp();
        link.StartRasHangUp();  // one runs already
        EXPECT_TRUE(link.HangUpPending());
        ASSERT_TRUE(PumpUntil(loop, [&] { return !host.gone.empty(); }, 3000));
        EXPECT_EQ(host.gone, std::vector<platform::DialUpHandle>{h});
        EXPECT_EQ(service.HangUps(), 1);
        EXPECT_EQ(service.Exists(h), !c.gone);
        EXPECT_FALSE(link.HangUpPending());
        EXPECT_EQ(link.Connection(), 0u);
    }
}

TEST(DialUpLinkTest, ATerminalThatGoesWhileItsDialAndHangUpRunIsNotReached) {
    platform::HeadlessEventLoop loop;
    platform::ScriptedDialUp service;
    service.AddEntry({"office", "u", "p", true});
    Host host(loop);
    {
        // Dies at the end of this block with its dial and hang-up unfinished, while the host lives
        // on to record a call that comes too late.
        DialUpLink link(&service, loop, host);
        ASSERT_EQ(link.RasDialStart("office", false), 1);
        link.StartRasHangUp();
    }
    // Gives work already queued for the loop a chance to run; the empty vectors mean something
    // only after this.
    loop.RunOnce(100);
    loop.ProcessPending();
    EXPECT_TRUE(host.dialled.empty());
    EXPECT_TRUE(host.gone.empty());
}

}  // namespace
