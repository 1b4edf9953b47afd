// The automatic login in virtual time: the command language, waits fed by the receive dispatch, the
// 500 ms pause, prompts for missing values, Skip and Cancel, the end and its hooks, and the password
// kept off every screen, echo, status text and window line.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/terminal/line/login_fixture.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

// Drives the automatic login against a scripted socket and a clock that moves only when a test
// advances it. Start sets a command and runs the start the login posted, HostSays feeds host text
// through the receive dispatch, and Advance lets a pause fall due. The fake window and host record
// titles, activities, prompts, closes and macros in one shared LoginWorld, which the tests compare
// with the bytes the socket sent. Replacing that world also resets the counts Finished relies on,
// so a test running several logins must do so between them.
constexpr const char* kPassword = "s3cr#t!";

// A window on a clock of the test's own: the pause falls due when the test says time has passed.
struct LoginWorld {
    int64_t nowMs = 0;
    // An absolute time on the nowMs clock; empty while no pause is running.
    std::optional<int64_t> pauseDue;
    std::vector<bool> posted;  // starts waiting to run: true = match the capture
    std::vector<std::string> titles;
    std::vector<std::string> activities;  // "activity|detail", UTF-8
    std::vector<unsigned> prompts;
    std::vector<bool> promptSecret;
    // Replies handed out in order, one for each prompt. An empty entry, like an empty queue,
    // stands for the user cancelling.
    std::deque<std::optional<std::string>> answers;
    bool answerSave = false;
    int closes = 0;
    int macroReleases = 0;
    std::vector<std::string> macros;
};

// Stands in for the login's window: it records what would be shown and turns the pause timer and
// the posted start into data that the fixture acts on later.
class ClockWindow : public AutoLoginWindow {
  public:
    ClockWindow(LoginWorld& world, CAutoLogin& login) : world_(world), login_(login) {}
    void ShowTitle(std::string_view text) override { world_.titles.push_back(Utf8(text)); }
    void ShowActivity(std::string_view activity, std::string_view detail) override {
        world_.activities.push_back(Utf8(activity) + "|" + Utf8(detail));
    }
    void StartPauseTimer(int ms) override { world_.pauseDue = world_.nowMs + ms; }
    void StopPauseTimer() override { world_.pauseDue.reset(); }
    // Only queued here. Pump runs it after StartAutoLogin has returned, as a posted message would.
    void PostStart(bool matchCapture) override { world_.posted.push_back(matchCapture); }
    std::optional<std::string> Prompt(unsigned promptId, bool secret, bool* save) override {
        world_.prompts.push_back(promptId);
        world_.promptSecret.push_back(secret);
        *save = world_.answerSave;
        // A test that sets no answers thus gets a cancelled prompt, which
        // MissingPasswordIsAskedForAndCancelStopsTheLogin relies on.
        if (world_.answers.empty()) return std::nullopt;
        auto answer = world_.answers.front();
        world_.answers.pop_front();
        return answer;
    }
    void Close() override { ++world_.closes; }
    CAutoLogin& Login() { return login_; }

  private:
    LoginWorld& world_;
    CAutoLogin& login_;
};

// Registers itself as the program's login host for as long as it lives and takes the registration
// back at its end, so the next test starts without one.
class ClockLoginHost : public AutoLoginHost {
  public:
    explicit ClockLoginHost(LoginWorld& world) : world_(world) { SetAutoLoginHost(this); }
    ~ClockLoginHost() override { SetAutoLoginHost(nullptr); }
    std::unique_ptr<AutoLoginWindow> CreateWindow(CAutoLogin& login) override {
        auto window = std::make_unique<ClockWindow>(world_, login);
        // Ownership goes to the caller with the return value, and nothing clears this pointer when
        // a login ends. It may be followed only while a login is running; Pump and Advance
        // therefore act only on a posted start or a pause that is due.
        last = window.get();
        return window;
    }
    void ReleaseMacroWaitingForLogin(CKvlDoc&) override { ++world_.macroReleases; }
    bool StartLoginMacro(CKvlDoc&, std::string_view path) override {
        world_.macros.emplace_back(path);
        return true;
    }
    ClockWindow* last = nullptr;

  private:
    LoginWorld& world_;
};

class AutoLoginTest : public LoginFixture<TelnetLineHost> {
  protected:
    void SetUp() override {
        LoginFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the fixture has to stop
        // here itself before using what was not set up.
        if (HasFatalFailure()) return;
        // Leaves the carrier check out of most tests; the two that look at m_nCarrierOnCheck turn
        // this off again.
        doc->m_aModem.bCdAlwaysOn = true;
        lines.realEmulator = true;
        // Access point 2 uses login command 2. Command numbers count from 1 and the array from 0,
        // so its text is m_astrLoginCommand[1], shown as B in the title.
        doc->m_anApLoginCommand[2] = 2;
        doc->Line().m_strConnectPassword = kPassword;
    }

    // Login command B of access point 2, started and its posted start run.
    void Start(const std::string& command) {
        doc->m_astrLoginCommand[1] = command;
        doc->Line().StartAutoLogin(2);
        Pump();
    }
    CAutoLogin* Login() { return doc->Line().m_pAutoLoginDlg; }
    void Pump() {
        while (!world.posted.empty() && login.last != nullptr) {
            const bool capture = world.posted.front();
            // Removed before it runs, so that a start posted during the run is queued cleanly and
            // picked up by the same loop.
            world.posted.erase(world.posted.begin());
            if (capture)
                login.last->Login().MatchCapture();
            else
                login.last->Login().Run();
        }
    }
    // Host text through the receive dispatch, as the socket delivers it.
    void HostSays(const std::string& text) {
        // Added to whatever is still unread, so one call stands for one reception and a prompt can
        // be split over several calls.
        socket.incoming += text;
        doc->Line().ReceiveLineData();
    }
    void Advance(int ms) {
        world.nowMs += ms;
        if (world.pauseDue && world.nowMs >= *world.pauseDue) {
            // Cleared before the login is told, because continuing the command may reach another
            // asterisk and set a new due time, which clearing afterwards would lose. One call lets
            // at most one pause fall due.
            world.pauseDue.reset();
            login.last->Login().OnPauseTimer();
        }
    }
    // Ended means that the document's flags, the dialog pointer and the window all agree. Exactly
    // one close is required, so closing twice fails too.
    bool Finished() const {
        return !doc->m_bAutoLoginRunning && doc->Line().m_pAutoLoginDlg == nullptr && !doc->m_bBusy &&
               world.closes == 1;
    }
    std::vector<std::string> FinishStatus() { return lines.Entries("status:"); }

    // Declared before login, which keeps a reference to it, so it is built first and destroyed
    // last.
    LoginWorld world;
    ClockLoginHost login{world};
};

TEST_F(AutoLoginTest, AnswersATwoPromptLogin) {
    Start("[login:]$I'[Password:]$P'");
    EXPECT_TRUE(doc->m_bAutoLoginRunning);
    EXPECT_TRUE(doc->m_bBusy);
    EXPECT_EQ(world.titles, (std::vector<std::string>{"オート ログイン コマンド B を実行中"}));
    EXPECT_EQ(world.posted.size(), 0u);
    EXPECT_EQ(socket.sent, "");

    HostSays("Welcome to the host\r\nlog");
    EXPECT_EQ(socket.sent, "");
    // The colon completes the wait begun by "log" in the reception before. The space after it goes
    // to the next wait, where it matches nothing.
    HostSays("in: ");
    EXPECT_EQ(socket.sent, "user1\r");
    // The prompt split over two receptions still completes the wait.
    HostSays("Pass");
    HostSays("word: ");
    EXPECT_EQ(socket.sent, std::string("user1\r") + kPassword + "\r");
    EXPECT_TRUE(Finished());
    EXPECT_EQ(FinishStatus(), (std::vector<std::string>{"status:オート ログインが終了しました|6"}));
    // The host's text went to the login and nowhere else.
    EXPECT_EQ(lines.consumers.size(), 4u);
}

TEST_F(AutoLoginTest, ALoginPromptThatCameWithConnectIsFoundInTheCapture) {
    // Set before the start, so the ID goes out without any HostSays: the prompt had already
    // arrived when the login began.
    doc->Line().m_strReplyCapture = " 9600\r\nlogin: ";
    Start("[login:]$I'[Password:]$P'");
    EXPECT_EQ(socket.sent, "user1\r");
    // The first wait's detail line shows its text as it stands, later ones in caret notation.
    EXPECT_EQ(world.activities.front(), "文字列の受信を待っています。|[login:]");
}

TEST_F(AutoLoginTest, AsteriskPausesHalfASecondInVirtualTime) {
    Start("ab*cd");
    EXPECT_EQ(socket.sent, "ab");
    EXPECT_TRUE(Login()->IsPausing());
    EXPECT_EQ(world.activities.back(), "時間を待っています。|*");
    // The pause is 500 ms, so 499 must send nothing and one more millisecond releases the rest.
    Advance(499);
    EXPECT_EQ(socket.sent, "ab");
    Advance(1);
    EXPECT_EQ(socket.sent, "abcd");
    EXPECT_TRUE(Finished());
}

TEST_F(AutoLoginTest, ACommandWithoutWaitsEndsAtOnce) {
    doc->m_bSendCrLf = true;
    Start("a$b\n'$");
    // LF is ignored, the apostrophe is CR (with LF as the send-CR option says), "$" before anything but
    // I or P is an ordinary byte.
    EXPECT_EQ(socket.sent, "a$b\r\n$");
    EXPECT_TRUE(Finished());
    EXPECT_EQ(FinishStatus().size(), 1u);
}

struct WaitCase {
    const char* name;
    const char* command;
    std::vector<std::string> receptions;
    const char* sentAfter;  // what went out once all the receptions were seen
    bool finished;
};

TEST_F(AutoLoginTest, WaitsMatchAsTheTriggerPatternsDo) {
    // Two cases fail with a matcher that starts from nothing after a mismatch. For "[aab]" and
    // "aaab", the third a is not the b expected, but the last two a's still count as a match of
    // two, and b completes it. For "[abac]" and "ababac", the second b breaks a match of three and
    // leaves "ab", which the following a and c complete.
    const WaitCase cases[] = {
        {"restart inside a repeat", "[aab]x", {"aaab"}, "x", true},
        {"longest restart of a tail", "[abac]x", {"ababac"}, "x", true},
        {"mismatch falls back to nothing", "[abc]x", {"abxbc"}, "", false},
        {"one byte per reception", "[abc]x", {"a", "b", "c"}, "x", true},
        {"the rest of a reception goes to the next wait", "[ab]1[cd]2", {"abcd"}, "12", true},
        {"control bytes in caret notation", "[^M]x", {"\r"}, "x", true},
        {"[] waits for the next reception, its ] is sent", "[]", {"anything"}, "]", true},
        {"[ without ] waits for the next reception", "[ab", {"z"}, "ab", true},
        {"text after the completed wait is not needed", "[ok]x[no]y", {"ok"}, "x", false},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        socket.sent.clear();
        // A fresh world sets the close count back to 0; with the count of an earlier case,
        // Finished could not be true.
        world = LoginWorld{};
        lines.log.clear();
        Start(c.command);
        for (const std::string& r : c.receptions) HostSays(r);
        EXPECT_EQ(socket.sent, c.sentAfter);
        EXPECT_EQ(Finished(), c.finished);
        // Cases that expect an unfinished login leave it waiting, and it has to end before the
        // next command starts.
        if (Login() != nullptr) Login()->Cancel();
    }
}

TEST_F(AutoLoginTest, APromptThatNeverComesKeepsWaitingUntilSkip) {
    Start("[login:]$I'");
    for (int i = 0; i < 100; ++i) {
        HostSays("noise and more noise, no prompt here\r\n");
        // The loop adds up to 6,000,000 ms, or 100 minutes, of virtual time to show that a wait
        // has no time limit of its own.
        Advance(60000);
    }
    EXPECT_EQ(socket.sent, "");
    ASSERT_NE(Login(), nullptr);
    EXPECT_TRUE(Login()->IsWaiting());
    EXPECT_EQ(world.closes, 0);
    // Skip gives up only the current wait; the command goes on behind it, so the ID is still sent.
    Login()->Skip();
    EXPECT_EQ(socket.sent, "user1\r");
    EXPECT_TRUE(Finished());
}

TEST_F(AutoLoginTest, CancelEndsTheLoginWherever) {
    Start("ab*cd");
    Login()->Cancel();
    // Goes well past the 500 ms of the pause, to show that the cancelled timer no longer sends
    // "cd".
    Advance(1000);
    EXPECT_EQ(socket.sent, "ab");
    EXPECT_TRUE(Finished());
    EXPECT_FALSE(world.pauseDue.has_value());
}

TEST_F(AutoLoginTest, MissingPasswordIsAskedForAndCancelStopsTheLogin) {
    // With no stored password and no scripted answer, $P has to ask and is refused. The ID before
    // it has already gone out, while the CR and "more" behind it do not.
    doc->Line().m_strConnectPassword.clear();
    Start("$I'$P'more");
    EXPECT_EQ(world.prompts, (std::vector<unsigned>{auto_login_ids::kPromptPassword}));
    EXPECT_EQ(world.promptSecret, (std::vector<bool>{true}));
    EXPECT_EQ(socket.sent, "user1\r");
    EXPECT_TRUE(Finished());
    EXPECT_EQ(FinishStatus().size(), 1u);
}

TEST_F(AutoLoginTest, AValueTypedAtThePromptIsSentAndStoredWhenTicked) {
    doc->Line().m_strConnectId.clear();
    doc->Line().m_strConnectPassword.clear();
    world.answers = {std::string("typed-id"), std::string("typed-pw")};
    world.answerSave = true;
    Start("$I'$P'");
    EXPECT_EQ(world.prompts,
              (std::vector<unsigned>{auto_login_ids::kPromptId, auto_login_ids::kPromptPassword}));
    EXPECT_EQ(world.promptSecret, (std::vector<bool>{false, true}));
    EXPECT_EQ(socket.sent, "typed-id\rtyped-pw\r");
    // The typed values reach the document because answerSave was set, and the document counts as
    // modified so that they can be saved.
    EXPECT_EQ(doc->m_strUserId, "typed-id");
    EXPECT_EQ(doc->m_strPassword, "typed-pw");
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(AutoLoginTest, ThePasswordIsNeverShown) {
    // Local echo is on because without it the password could not reach the terminal by that way
    // and the checks would prove little.
    doc->m_bLocalEcho = true;
    ASSERT_TRUE(doc->Emulator().SetEmulation(EMU_VT100));
    Start("[login:]$I'[Password:]$P'");
    HostSays("login: ");
    HostSays("Password: ");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(socket.sent, std::string("user1\r") + kPassword + "\r");

    // The window: one asterisk per character.
    EXPECT_NE(
        std::find(world.activities.begin(), world.activities.end(), "パスワードを送信しています。|*******"),
        world.activities.end());
    EXPECT_NE(std::find(world.activities.begin(), world.activities.end(), "IDを送信しています。|user1"),
              world.activities.end());
    for (const std::string& a : world.activities) EXPECT_EQ(a.find(kPassword), std::string::npos) << a;
    // The echo shows the ID and the CRs, never the password.
    bool idShown = false;
    for (const std::string& entry : lines.log) {
        EXPECT_EQ(entry.find(kPassword), std::string::npos) << entry;
        idShown = idShown || entry == "show:user1";
    }
    // Guards the loop above: with no echo in the log at all, the search for the password would
    // pass as well.
    EXPECT_TRUE(idShown);
    // Nor is it anywhere on the screen or in the back-scroll.
    for (int row = 0; row < doc->Screen().ScreenRows(); ++row) {
        char text[300];
        doc->Screen().GetScreenText(Row(row), Col(0), doc->Screen().ScreenColumns(), text, sizeof text);
        EXPECT_EQ(std::string(text).find(kPassword), std::string::npos) << text;
    }
    for (int line = 0; line <= doc->Screen().RingLastLine(); ++line)
        EXPECT_EQ(std::string(doc->Screen().GetLineText(RingLine(line)), 80).find(kPassword),
                  std::string::npos);
}

TEST_F(AutoLoginTest, TheEndReleasesTheMacroAndStartsTheLoginMacro) {
    doc->m_bRunLoginMacro = true;
    doc->m_strLoginMacro = "after-login.mac";
    // Lets the end of the login start the carrier check, seen below as m_nCarrierOnCheck becoming
    // 1.
    doc->m_aModem.bCdAlwaysOn = false;
    Start("x");
    EXPECT_TRUE(Finished());
    EXPECT_EQ(world.macroReleases, 1);
    EXPECT_EQ(world.macros, (std::vector<std::string>{"after-login.mac"}));
    EXPECT_EQ(doc->Line().m_nCarrierOnCheck, 1);

    // Not connected any more, or a macro already running: no login macro.
    world = LoginWorld{};
    doc->m_bConnected = false;
    Start("x");
    EXPECT_TRUE(world.macros.empty());
    // The count began again with the new world, so this is the second login's own release: a
    // waiting macro is let go even when the line is no longer connected.
    EXPECT_EQ(world.macroReleases, 1);
}

TEST_F(AutoLoginTest, NoLoginCommandStartsOnlyTheCarrierCheck) {
    doc->m_aModem.bCdAlwaysOn = false;
    doc->m_astrLoginCommand[1].clear();
    doc->Line().StartAutoLogin(2);
    EXPECT_EQ(doc->Line().m_pAutoLoginDlg, nullptr);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_EQ(doc->Line().m_nCarrierOnCheck, 1);
    // Set back so that the 1 expected next can only come from the second start.
    doc->Line().m_nCarrierOnCheck = 0;
    doc->Line().StartAutoLogin(5);  // names no command
    EXPECT_EQ(doc->Line().m_nCarrierOnCheck, 1);
    // No window was created in either case, so the login itself never began.
    EXPECT_EQ(login.last, nullptr);
}

TEST_F(AutoLoginTest, AFailedSendEndsTheLoginQuietly) {
    // The wait completes normally and the first send after it fails. The login then ends with the
    // usual status text and no message box.
    socket.sendScript = {ScriptedSocket::Failed(ENOTCONN)};
    Start("[login:]$I'");
    HostSays("login:");
    EXPECT_TRUE(Finished());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(FinishStatus(), (std::vector<std::string>{"status:オート ログインが終了しました|6"}));
}

}  // namespace
}  // namespace kvtest
