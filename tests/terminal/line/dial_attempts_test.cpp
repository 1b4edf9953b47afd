// Dial attempts over the access points in virtual time: the dialling order, redial and skip waits, the
// connect-now button, the connect wait, the questions before dialling. The attempts run on telnet lines
// whose look-ups the test's host answers, so no socket is involved.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/connect_host.h"
#include "terminal/connecting.h"
#include "terminal/global_settings.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// Runs dial series through the document's line object and checks the look-ups, status texts,
// timers and macro signals they leave behind. A series starts through OnConnect or Connect; the
// test then reports how an attempt went, with DialAttemptBusy, DialAttemptFailed or
// DialAttemptConnected, because the scripted host records a look-up but never answers it. Posted
// work and timers move only when a test calls Seconds, so even an immediate effect needs
// Seconds(0). Access points count from 0 in the code and from 1 in the titles. The table at the
// end checks the choice of the next access point alone, without dialling.
class ScriptedConnectHost : public ConnectHost {
  public:
    // Construction installs this object as the connect host and destruction clears the setting, so
    // two must not be alive at once: the first to go would leave the other uninstalled.
    ScriptedConnectHost() { SetConnectHost(this); }
    ~ScriptedConnectHost() override { SetConnectHost(nullptr); }

    platform::EventLoop* Loop() override { return loop; }
    void NoTimerAbort() override { ADD_FAILURE() << "no timer"; }
    std::unique_ptr<ConnectingView> CreateConnectingView(CConnectingDlg&) override {
        ++views;
        // With no view behind the dialog, the tests read what would be shown from the dialog's
        // State().
        return nullptr;
    }
    bool PromptValue(unsigned promptId, std::string& value, bool& save) override {
        prompts.push_back(promptId);
        // An empty queue acts as a cancelled prompt: false, with value and save untouched.
        // Otherwise each prompt uses up one pair, so answers must be queued in the order the
        // prompts come.
        if (answers.empty()) return false;
        value = answers.front().first;
        save = answers.front().second;
        answers.pop_front();
        return true;
    }
    int MacroPendingOp(const CKvlDoc&) override { return macroOp; }
    void SetMacroDoneEvent() override { ++macroDone; }
    bool StartTelnetLookup(CKvlDoc&, std::string_view host) override {
        // The host name is recorded even when lookupStarts is false, so the list counts tries, not
        // look-ups under way.
        lookups.emplace_back(host);
        return lookupStarts;
    }
    void CancelTelnetLookup(CKvlDoc&) override { ++lookupCancels; }
    // Only the access point is noted. No login runs, so nothing here would later end a macro's
    // wait for one.
    void StartAutoLogin(CKvlDoc&, int ap) override { logins.push_back(ap); }

    platform::EventLoop* loop = nullptr;
    int views = 0;
    std::vector<unsigned> prompts;
    std::deque<std::pair<std::string, bool>> answers;
    int macroOp = MPO_NONE;
    int macroDone = 0;
    std::vector<std::string> lookups;
    bool lookupStarts = true;
    int lookupCancels = 0;
    std::vector<int> logins;
};

class DialAttemptsTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        // Both test hosts must hand out the same loop, the one Seconds drives; work posted to
        // another would never run.
        lines.loop = &loop;
        connect.loop = &loop;
        doc->Line().m_line.bTelnet = true;
        for (int i = 0; i < kAccessPointCount; ++i) doc->m_anDialOrder[i] = i;
        // The waits differ in length, so the tick at which something happens tells which one ran
        // out. A single busy access point with redial, for instance, is dialled again after 2 + 5
        // = 7 seconds.
        doc->m_nMaxWaitSeconds = 45;
        doc->m_nSkipInterval = 2;
        doc->m_nRedialInterval = 5;
        doc->m_bRedial = false;
        savedPage = g_nPropertyPage;
    }
    void TearDown() override {
        // The property page is a global that the address page test changes to 2; putting it back
        // keeps that from reaching later tests.
        g_nPropertyPage = savedPage;
        LineFixture::TearDown();
    }
    void SetHosts(std::initializer_list<std::pair<int, const char*>> hosts) {
        for (const auto& [ap, name] : hosts) doc->m_astrApHost[ap] = name;
    }
    // Runs what is posted now, then `seconds` one-second ticks of virtual time.
    void Seconds(int seconds) {
        // Pending work runs before the clock moves, so a wait it starts counts from the present
        // time. Settling after each single second likewise lets a wait that ends on one tick hand
        // over to the next before more time passes.
        Settle();
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1s);
            Settle();
        }
    }
    // What is due now, and what that posts in turn.
    void Settle() {
        // Stops at the first pass that finds nothing to do; the limit of ten keeps handlers that
        // go on posting from hanging the test.
        for (int i = 0; i < 10 && loop.ProcessPending() > 0; ++i) {
        }
    }
    CConnectingDlg* Dialog() const { return doc->Line().m_pConnectingDlg; }
    std::string Title() const { return Dialog() ? Utf8(Dialog()->State().title) : ""; }

    // The loop is given the clock's address, so the clock has to be declared first: it is then
    // built before the loop and destroyed after it.
    platform::ManualClock clock;
    platform::HeadlessEventLoop loop{&clock};
    ScriptedConnectHost connect;
    int savedPage = 0;
};

TEST_F(DialAttemptsTest, OneAccessPointWithRedialDialsItAgainAfterBusyUntilCancel) {
    SetHosts({{0, "only.example"}});
    doc->m_bRedial = true;
    doc->Line().OnConnect();
    Seconds(0);
    ASSERT_EQ(connect.lookups, std::vector<std::string>{"only.example"});
    EXPECT_TRUE(doc->m_bBusy);
    EXPECT_TRUE(doc->m_bDialling);
    EXPECT_EQ(Title(), "<1> に接続中");
    EXPECT_FALSE(Dialog()->State().skipEnabled) << "no other access point to skip to";

    // Each round costs 7 virtual seconds: 2 of skip wait, then 5 of redial wait, as the next
    // access point is the same one. Four of those five seconds must not dial yet, the fifth must.
    // Three rounds after the first look-up make four in all.
    for (int round = 1; round <= 3; ++round) {
        doc->Line().DialAttemptBusy();
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kSkipWait);
        EXPECT_EQ(Title(), "スキップ待機中");
        EXPECT_EQ(Utf8(Dialog()->State().statusLine), "話中です。");
        Seconds(2);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kRedialWait);
        EXPECT_EQ(Title(), "リダイヤル待機中");
        EXPECT_EQ(Dialog()->State().maximum, 5);
        Seconds(4);
        EXPECT_EQ(connect.lookups.size(), static_cast<std::size_t>(round)) << "still waiting";
        Seconds(1);
        ASSERT_EQ(connect.lookups.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(connect.lookups.back(), "only.example");
    }
    EXPECT_EQ(lines.Entries("status:話中でした").size(), 3u);

    Dialog()->OnCancel();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_FALSE(doc->m_bDialling);
    // Far longer than both waits together, so a timer that survived the cancel would show up as a
    // fifth look-up.
    Seconds(60);
    EXPECT_EQ(connect.lookups.size(), 4u);
}

TEST_F(DialAttemptsTest, WithoutRedialEachFailureMovesOnAndTheSeriesStopsBeforeTheFirstAgain) {
    SetHosts({{1, "b.example"}, {3, "d.example"}, {6, "g.example"}});
    // Starting at 3, the order passes over 0 (no address) to 6, over 2 to 1, and then over 4, 5
    // and 7 back round to 3. That is the first one again, so without redial the series ends after
    // three look-ups.
    doc->m_anDialOrder = {3, 0, 6, 2, 1, 4, 5, 7};
    connect.macroOp = MPO_DIAL;
    doc->Line().OnConnect();
    Seconds(0);
    EXPECT_EQ(doc->Line().m_nFirstAP, 3);
    EXPECT_TRUE(doc->Line().m_bTryNextAP);
    EXPECT_TRUE(Dialog()->State().skipEnabled);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(Dialog(), nullptr) << i;
        doc->Line().DialAttemptFailed();
        EXPECT_EQ(Utf8(Dialog()->State().statusLine), "接続できませんでした");
        Seconds(2);
    }
    EXPECT_EQ(connect.lookups, (std::vector<std::string>{"d.example", "g.example", "b.example"}));
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_EQ(lines.Entries("status:接続できませんでした|18").size(), 3u);
    EXPECT_EQ(connect.macroDone, 1) << "the macro waiting for DIAL goes on once the series ends";
}

TEST_F(DialAttemptsTest, WithRedialTheSeriesGoesRoundTheAccessPoints) {
    SetHosts({{0, "a"}, {1, "b"}});
    doc->m_bRedial = true;
    doc->Line().OnConnect();
    // Only 2 seconds pass per failure, which is enough because a different access point follows:
    // the redial wait of 5 seconds does not come in between. The first look-up and four failures
    // give five entries.
    for (int i = 0; i < 4; ++i) {
        Seconds(0);
        doc->Line().DialAttemptFailed();
        Seconds(2);
    }
    EXPECT_EQ(connect.lookups, (std::vector<std::string>{"a", "b", "a", "b", "a"}));
}

TEST_F(DialAttemptsTest, ConnectNowDuringTheSkipWaitMovesToTheNextAccessPointAtOnce) {
    SetHosts({{0, "a"}, {1, "b"}});
    // With 30 seconds to wait and only one elapsed, the look-up of "b" can come from the button
    // alone.
    doc->m_nSkipInterval = 30;
    doc->Line().OnConnect();
    Seconds(0);
    doc->Line().DialAttemptBusy();
    EXPECT_TRUE(Dialog()->State().connectNow);
    EXPECT_FALSE(Dialog()->State().skipEnabled);
    Seconds(1);
    Dialog()->OnRedialButton();
    Seconds(0);
    EXPECT_EQ(connect.lookups, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kConnectWait);
}

TEST_F(DialAttemptsTest, SkipButtonAndRedialButton) {
    SetHosts({{0, "a"}, {1, "b"}});
    doc->Line().OnConnect();
    Seconds(0);
    Dialog()->OnSkipButton();
    EXPECT_EQ(lines.Entries("status:スキップしました|5").size(), 1u);
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kSkipWait);
    Seconds(2);
    EXPECT_EQ(connect.lookups, (std::vector<std::string>{"a", "b"}));

    // Redial during an attempt waits the redial time, then dials the same access point.
    Dialog()->OnRedialButton();
    EXPECT_EQ(lines.Entries("status:リダイヤルします|4").size(), 1u);
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kRedialWait);
    EXPECT_EQ(Dialog()->Result(), CConnectingDlg::kRedial);
    Seconds(5);
    EXPECT_EQ(connect.lookups, (std::vector<std::string>{"a", "b", "b"}));
    // At least two: the attempt on "a" ended by the skip button and the first one on "b" ended by
    // the redial button.
    EXPECT_GE(connect.lookupCancels, 2) << "each attempt that was given up was hung up";
}

TEST_F(DialAttemptsTest, TheConnectWaitRunsOutIntoTheSkipWait) {
    SetHosts({{0, "a"}});
    doc->m_nMaxWaitSeconds = 3;
    doc->Line().OnConnect();
    Seconds(2);
    // One second short of the limit the attempt still runs; the third tick ends it.
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kConnectWait);
    EXPECT_EQ(Dialog()->State().seconds, 2);
    Seconds(1);
    EXPECT_EQ(lines.Entries("status:接続するまでの最大待ち時間を越えました|3").size(), 1u);
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kSkipWait);
    // A failure reported while a wait runs changes nothing.
    doc->Line().DialAttemptFailed();
    EXPECT_TRUE(lines.Entries("status:接続できませんでした").empty());
    Seconds(2);
    // The only access point is also the first of the series, so without redial the skip wait ends
    // in closing the dialog, not in another look-up.
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(connect.lookups.size(), 1u);
}

TEST_F(DialAttemptsTest, ConnectedTelnetIsConnectedHereAndLogsIn) {
    SetHosts({{2, "host.example"}});
    doc->m_astrApName[2] = Cp932("職場");
    connect.macroOp = MPO_LOGIN;
    doc->Line().OnConnect();
    Seconds(0);
    EXPECT_EQ(Title(), "<3> 職場 に接続中");
    doc->Line().DialAttemptConnected();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_TRUE(doc->m_bConnected);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_EQ(connect.logins, std::vector<int>{2});
    EXPECT_EQ(lines.Entries("status:接続しました|0").size(), 1u);
    EXPECT_EQ(lines.Entries("startLog").size(), 1u);
    EXPECT_EQ(lines.Entries("history:1").size(), 1u);
    EXPECT_EQ(connect.macroDone, 1) << "LOGIN without a login command is done at the connection";
    // Well past the 45 seconds of the connect wait: a timer still running after the connection
    // would end the attempt or dial again.
    Seconds(100);
    EXPECT_EQ(connect.lookups.size(), 1u);
}

TEST_F(DialAttemptsTest, ALoginCommandWithoutTextLetsTheMacrosLoginGoOnAtTheConnection) {
    // The connection is the end of a LOGIN unless a login will run after it: an access point naming a
    // login command that has no text starts none, so nothing later would end the macro's wait.
    struct Case {
        const char* text;
        int done;
    } cases[] = {{"", 1}, {"abc", 0}};
    for (const Case& c : cases) {
        SetHosts({{0, "a"}});
        // Login commands are numbered from 1 here while their texts are stored from 0, so command
        // 3 uses the text at index 2.
        doc->m_anApLoginCommand[0] = 3;
        doc->m_astrLoginCommand[2] = c.text;
        connect.macroOp = MPO_LOGIN;
        // The counter is reset for each case and the line hung up at its end; otherwise the second
        // case would start with the first one's signal and an open connection.
        connect.macroDone = 0;
        doc->Line().OnConnect();
        Seconds(0);
        doc->Line().DialAttemptConnected();
        EXPECT_EQ(connect.macroDone, c.done) << "login text \"" << c.text << "\"";
        doc->Line().HangUp(true);
        Seconds(1);
    }
}

TEST_F(DialAttemptsTest, AskedIdBeforeDiallingAndCancelDialsNothing) {
    SetHosts({{0, "a"}});
    doc->m_anApLoginCommand[0] = 2;
    doc->m_astrLoginCommand[1] = "login:$I\\npassword:$P\\n";
    doc->m_strUserId.clear();
    doc->m_strPassword.clear();
    doc->Line().OnConnect();
    Seconds(1);
    EXPECT_EQ(connect.prompts, std::vector<unsigned>{17681});
    EXPECT_TRUE(connect.lookups.empty());
    EXPECT_FALSE(doc->m_bBusy);

    connect.prompts.clear();
    connect.answers = {{"guest", true}, {"secret", false}};
    doc->Line().OnConnect();
    Seconds(0);
    EXPECT_EQ(connect.prompts, (std::vector<unsigned>{17681, 17682}));
    EXPECT_EQ(doc->Line().m_strConnectId, "guest");
    EXPECT_EQ(doc->m_strUserId, "guest") << "the ticked box stores the ID";
    EXPECT_EQ(doc->Line().m_strConnectPassword, "secret");
    EXPECT_TRUE(doc->m_strPassword.empty()) << "the unticked box keeps the password unstored";
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"a"});
}

TEST_F(DialAttemptsTest, NoAddressAnywhereOpensTheAddressPage) {
    doc->Line().OnConnect();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ホスト名/IP アドレスまたは電話番号が設定されていません。");
    EXPECT_EQ(lines.Entries("sheet").size(), 1u);
    EXPECT_EQ(g_nPropertyPage, 2);
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(DialAttemptsTest, BusyTerminalRefusesToConnect) {
    SetHosts({{0, "a"}});
    doc->Line().OnConnect();
    Seconds(0);
    // The refusal is silent: false comes back, no message appears and the running attempt's
    // look-up stays the only one.
    EXPECT_FALSE(doc->Line().Connect(false, 0));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(connect.lookups.size(), 1u);
}

TEST_F(DialAttemptsTest, ALookUpThatCannotStartFailsTheAttempt) {
    SetHosts({{0, "a"}});
    connect.lookupStarts = false;
    doc->Line().OnConnect();
    Seconds(0);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->RunningTimer(), CConnectingDlg::kSkipWait);
    // The failure is reported by the attempt itself; the test never calls DialAttemptFailed here.
    EXPECT_EQ(lines.Entries("status:接続できませんでした").size(), 1u);
    Seconds(2);
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(DialAttemptsTest, DisconnectAsksUnlessThePromptIsOffAndHangsUpOnYes) {
    MakeTelnet(9);
    // No: the line stays, and the ticked box switches the question off.
    ui.confirms = {{false, true}};
    doc->Line().OnDisconnect();
    EXPECT_TRUE(doc->m_bConnected);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "回線を切断します。よろしいですか?");
    EXPECT_FALSE(connect.PromptDisconnect());
    // Without the question the hang-up comes at once.
    doc->Line().OnDisconnect();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_EQ(doc->Line().m_line.sock, -1);
    EXPECT_EQ(lines.Routes().sockets.Find(9), nullptr);
    EXPECT_EQ(lines.Entries("status:切断されました|1").size(), 1u);
    EXPECT_EQ(lines.Entries("history:0").size(), 1u);
}

TEST_F(DialAttemptsTest, ConnectingWhileConnectedAsksFirst) {
    SetHosts({{0, "a"}});
    doc->m_bConnected = true;
    // No answer is queued for this question, and the call must then refuse; only an explicit Yes
    // lets the second call dial.
    EXPECT_FALSE(doc->Line().Connect(false, 0));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "既に回線が接続されているようです。続行しますか?");
    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(doc->Line().Connect(false, 0));
    Seconds(0);
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"a"});
}

TEST_F(DialAttemptsTest, TypedAddressIsDialledWithoutLoginOrNextAccessPoint) {
    SetHosts({{0, "a"}, {1, "b"}});
    doc->Line().m_strDialAddress = "typed.example";
    doc->Line().m_bTryNextAP = false;
    doc->Line().m_bLoginAfterConnect = false;
    // The address comes from m_strDialAddress, with -1 in place of an access point. Both "a" and
    // "b" have addresses, so the series ending after one failure is not for want of somewhere to
    // go.
    ASSERT_TRUE(doc->Line().Connect(true, -1));
    Seconds(0);
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"typed.example"});
    EXPECT_EQ(doc->Line().m_nCurrentAP, -1);
    EXPECT_EQ(Title(), "typed.example に接続中");
    doc->Line().DialAttemptFailed();
    Seconds(2);
    EXPECT_EQ(Dialog(), nullptr) << "no access point follows a typed address";
    EXPECT_EQ(connect.lookups.size(), 1u);
}

// One row of the table: access points in withAddress get a number, the rest stay empty. A from of
// -1 stands for a typed address, and a next of -1 means that nothing can be dialled.
struct NextCase {
    const char* name;
    std::array<int, kAccessPointCount> order;
    std::vector<int> withAddress;
    int from;
    int next;
};

class NextAccessPointTest : public LineFixture, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextAccessPointTest, Next) {
    const NextCase& c = GetParam();
    // Off telnet the search goes by the phone numbers, which is why the rows fill m_astrApNumber
    // and not the host names.
    doc->Line().m_line.bTelnet = false;
    doc->m_anDialOrder = c.order;
    for (int ap : c.withAddress) doc->m_astrApNumber[ap] = "123";
    EXPECT_EQ(doc->Line().NextAccessPoint(c.from), c.next);
}

// The search follows positions in the order, not the numbers themselves. In order_not_numbers it
// starts at 2, passes 5, which has no address, and stops at 0, although 7 is the next higher
// number with one. In only_itself it goes all the way round and returns its starting point.
const NextCase kNextCases[] = {
    {"following_in_order", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 4}, 1, 4},
    {"wraps_after_the_last", {0, 1, 2, 3, 4, 5, 6, 7}, {1, 4}, 4, 1},
    {"order_not_numbers", {7, 2, 5, 0, 1, 3, 4, 6}, {0, 2, 7}, 2, 0},
    {"only_itself", {0, 1, 2, 3, 4, 5, 6, 7}, {3}, 3, 3},
    {"typed_address_starts_at_the_first", {5, 1, 2, 3, 4, 0, 6, 7}, {0, 5}, -1, 5},
    {"none_at_all", {0, 1, 2, 3, 4, 5, 6, 7}, {}, -1, -1},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NextAccessPointTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvtest
