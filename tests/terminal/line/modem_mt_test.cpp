// Dialling, modem initialisation and hang-up against an AT modem scripted on a pseudo-terminal: CONNECT
// with its banner, BUSY and redial, a reply split over two reads, ERROR, initialisation strings in verbose
// and numeric mode, hang-up by the escape and ATH, by DTR, and the carrier lost. The terminal's timers run
// on a manual clock, moved on as the modem answers; the escape's guard times run in real time too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/routing/line_router.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/connecting.h"
#include "terminal/global_settings.h"
#include "terminal/hang_up.h"
#include "terminal/modem_init.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"
#include "tests/terminal/line/scripted_modem.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// Each test queues the modem's answers, starts a command on the document's line and then moves
// time on until the state it expects appears. Bytes go from the document through its port to the
// pseudo-terminal, where the scripted modem answers, and replies come back through the loop, the
// router and the line host to the dial and initialisation watchers. The line host logs what the
// line reports, while the connect host stands in for the disconnect dialog, the notices and the
// login. An answer has to be queued before the dial that uses it.
constexpr int kPort = 4;

// The line's own dial and modem watchers and hang-up, with the recording of the rest.
class ModemLineHost : public RecordingLineHost {
  public:
    bool HasConnectingDialog(const CKvlDoc& doc) override { return LineHost::HasConnectingDialog(doc); }
    void WatchDialReply(CKvlDoc& doc, const char* text, int count) override {
        LineHost::WatchDialReply(doc, text, count);
    }
    void WatchInitReply(CKvlDoc& doc, const char* text, int count) override {
        LineHost::WatchInitReply(doc, text, count);
    }
    bool HangUp(CKvlDoc& doc, bool atOnce) override { return LineHost::HangUp(doc, atOnce); }
    // Both steps matter: the note lets a test see the call, and the base call does the real
    // winding up that the tests check afterwards.
    void OnLineDisconnected(CKvlDoc& doc) override {
        Note("disconnected");
        LineHost::OnLineDisconnected(doc);
    }
    void CancelInitModem(CKvlDoc& doc) override { LineHost::CancelInitModem(doc); }
};

// Answers for the program around the connection: it runs the disconnect dialog without a window
// and records notices and login starts. The fixture must set `pump` before any hang-up that uses
// the dialog, since RunDisconnecting calls it without a check.
class ModemConnectHost : public ConnectHost {
  public:
    ModemConnectHost() { SetConnectHost(this); }
    ~ModemConnectHost() override { SetConnectHost(nullptr); }
    platform::EventLoop* Loop() override { return loop; }
    // Fails the test if the line reports that it could get no timer, since waits on the manual
    // clock depend on the loop's timers.
    void NoTimerAbort() override { ADD_FAILURE() << "no timer"; }
    // Plays the modal loop of the disconnect dialog. It takes up to 500 steps of 20 ms, so a
    // dialog that never finishes gives control back after about 10 seconds. `duringDisconnect`
    // runs before each pump with the step number, so step 5 comes after 100 ms. The dialog can
    // finish inside that call, and the loop then ends after one more pump.
    int RunDisconnecting(CDisconnectingDlg& dlg) override {
        ++disconnectingRuns;
        dlg.Begin(nullptr);
        for (int i = 0; i < 500 && !dlg.IsFinished(); ++i) {
            if (duringDisconnect) duringDisconnect(i);
            pump(20);
        }
        return dlg.Result();
    }
    bool PromptDisconnected() override { return reportLoss; }
    // Keeps the notice as UTF-8 text, so a test can compare it with a literal, and leaves the box
    // for not showing it again unticked.
    void ShowNotice(unsigned textId, bool& dontShowAgain) override {
        notices.push_back(Utf8(resources::LoadString(textId)));
        dontShowAgain = false;
    }
    // Records the access point's index and starts nothing, so the text captured for the login is
    // still there for a test to read.
    void StartAutoLogin(CKvlDoc&, int ap) override { logins.push_back(ap); }

    platform::EventLoop* loop = nullptr;
    std::function<void(int)> pump;
    std::function<void(int)> duringDisconnect;
    int disconnectingRuns = 0;
    bool reportLoss = false;
    std::vector<std::string> notices;
    std::vector<int> logins;
};

// Puts a document on a serial port whose far end is the scripted modem. Three ways of passing time
// are kept apart: Until waits in real time with the terminal's timers still, Seconds moves only
// the timers, and Pump moves both together. A test picks one according to whether it waits for the
// modem, for a timer or for both.
class ModemTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        // The base fixture has a line host of its own. The log that Count reads belongs to
        // `modemLines`, so this is the host that must be registered.
        SetLineHost(&modemLines);
        modemLines.loop = &loop;
        modemLines.routes = &router.Routes();
        // Keeps every received piece as it arrived, so a test can see where the reads were
        // divided, and passes the bytes on unchanged up to the size of the output buffer.
        modemLines.emulator = [this](CKvlDoc&, char* out, int outSize, const uint8_t* in, int count) {
            chunks.emplace_back(reinterpret_cast<const char*>(in), static_cast<std::size_t>(count));
            const int n = std::min(count, outSize);
            std::copy_n(in, n, out);
            return n;
        };
        connect.loop = &loop;
        connect.pump = [this](int ms) { Pump(ms); };
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        // The profile maps the port name to a device path, so opening port 4, looked up as COM4,
        // opens the slave side of the pseudo-terminal. It has to be written before the first
        // connect or initialise command.
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        // A pseudo-terminal has no carrier or DTR wires, so these signals come from an object that
        // the line and the scripted modem share.
        doc->Line().m_line.pModemLines = &signals;
        doc->m_aModem = ModemProfile{};
        // These two strings go between AT and the dial part: "AT" + "&Q5" + "%C1" + "DT" +
        // "0312345678" gives the command that the tests compare with.
        doc->m_aModem.strAuto = "&Q5";
        doc->m_aModem.strCompress = "%C1";
        doc->m_astrApNumber[0] = "0312345678";
        for (int i = 0; i < kAccessPointCount; ++i) doc->m_anDialOrder[i] = i;
        doc->m_bRedial = false;
        // The two waits differ on purpose, 1 second before the next attempt and 2 before the
        // redial, so a test can step through them one by one with Seconds.
        doc->m_nSkipInterval = 1;
        doc->m_nRedialInterval = 2;
        // These settings are global to the program. TearDown puts them back, so that a test which
        // chooses its way of hanging up does not change the next one.
        savedHardware = g_bHardwareDisconnect;
        savedClose = g_bCloseCommWhenDisconnected;
    }
    void TearDown() override {
        g_bHardwareDisconnect = savedHardware;
        g_bCloseCommWhenDisconnected = savedClose;
        // The modem goes before the document closes the port it answers on.
        modem.reset();
        LineFixture::TearDown();
    }
    // Virtual and real time alike, so the modem's guard times see what the terminal's timers do.
    void Pump(int ms) {
        // Works in slices of 10 ms: the manual clock jumps first, then the loop runs until the
        // same 10 ms have really passed. Pump(50) is therefore five slices, and a timer is at most
        // one slice ahead of the modem.
        for (int t = 0; t < ms; t += 10) {
            const auto end = std::chrono::steady_clock::now() + 10ms;
            clock.Advance(10ms);
            while (std::chrono::steady_clock::now() < end) loop.RunOnce(5);
        }
    }
    // Real time only, until `done`; the terminal's timers stand still.
    bool Until(const std::function<bool()>& done, int timeout_ms = 5000) {
        return RunUntil(loop, done, timeout_ms);
    }
    // Virtual seconds at once.
    void Seconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1s);
            loop.RunOnce(0);
        }
        loop.RunOnce(0);
    }
    bool CommandSeen(const std::string& command) {
        return Until([&] {
            auto all = modem->Commands();
            return std::find(all.begin(), all.end(), command) != all.end();
        });
    }
    // Dials with no initialisation strings and returns once the document is connected. The clock
    // stands still throughout, so no terminal time passes while connecting.
    void ConnectOnce(const std::string& text = "\r\nCONNECT 9600\r\n") {
        modem->QueueDial(ScriptedModem::Connect(text));
        doc->Line().OnConnect();
        ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    }
    // Matches by prefix: "status:切断されました" counts the text with whatever sound follows, while
    // "status:切断されました|1" also asks for sound 1.
    std::size_t Count(const std::string& prefix) const { return modemLines.Entries(prefix).size(); }

    // The order of these members matters. The loop holds the clock's address, and the modem is
    // built on the pseudo-terminal and the signals, so each must be declared after what it uses.
    platform::ManualClock clock;
    platform::HeadlessEventLoop loop{&clock};
    CLineRouter router;
    ModemLineHost modemLines;
    ModemConnectHost connect;
    peers::PtyPair pty;
    FakeModemLines signals;
    std::unique_ptr<ScriptedModem> modem = std::make_unique<ScriptedModem>(pty, signals);
    std::vector<std::string> chunks;
    bool savedHardware = true, savedClose = true;
};

TEST_F(ModemTest, ConnectWithABannerKeepsTheTextAfterConnectForTheLogin) {
    doc->m_astrApName[0] = "host";
    ConnectOnce("\r\nCONNECT 9600/ARQ\r\nWelcome to the host\r\nlogin: ");
    EXPECT_EQ(modem->Commands(), std::vector<std::string>{"AT&Q5%C1DT0312345678"});
    // The capture starts right after the word CONNECT, which is why it begins with the space
    // before the speed. The banner and the prompt stay in it, because the login may have to find
    // its prompt in text that came with the reply.
    EXPECT_EQ(doc->Line().m_strReplyCapture, " 9600/ARQ\r\nWelcome to the host\r\nlogin: ");
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_TRUE(doc->Line().m_bCarrier);
    EXPECT_EQ(connect.logins, std::vector<int>{0});
    EXPECT_EQ(Count("status:接続しました"), 1u) << "the carrier's rise made the connection, once";
    EXPECT_EQ(Count("history:1"), 1u);
}

TEST_F(ModemTest, BusyThenRedialDialsTheSameNumberAgain) {
    doc->m_bRedial = true;
    modem->QueueDial(ScriptedModem::Reply({"\r\nBUSY\r\n"}));
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 2400\r\n"));
    doc->Line().OnConnect();
    // Until leaves the clock alone, so the skip wait cannot run out before it is seen. Seconds(1)
    // then ends it and starts the redial wait, and Seconds(2) ends that one and dials.
    ASSERT_TRUE(Until([&] {
        return doc->Line().m_pConnectingDlg &&
               doc->Line().m_pConnectingDlg->RunningTimer() == CConnectingDlg::kSkipWait;
    }));
    EXPECT_EQ(Count("status:話中でした|2"), 1u);
    Seconds(1);
    ASSERT_NE(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_EQ(doc->Line().m_pConnectingDlg->RunningTimer(), CConnectingDlg::kRedialWait);
    Seconds(2);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_EQ(modem->Commands(), (std::vector<std::string>{"AT&Q5%C1DT0312345678", "AT&Q5%C1DT0312345678"}));
}

// The reply reaches the watcher as "N" and "O DIALTONE", neither of which is the whole result, so
// it has to join the pieces. The search for a chunk ending in N proves that the reads really were
// divided there. With redial off, the end of the skip wait closes the dialog.
TEST_F(ModemTest, NoDialtoneSplitOverTwoReadsFailsTheAttempt) {
    modem->QueueDial(ScriptedModem::Reply({"\r\nN", "O DIALTONE\r\n"}));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return Count("status:接続できませんでした") == 1; }));
    EXPECT_EQ(doc->Line().m_pConnectingDlg->RunningTimer(), CConnectingDlg::kSkipWait);
    EXPECT_EQ(Utf8(doc->Line().m_pConnectingDlg->State().statusLine), "接続できませんでした");
    bool split = false;
    for (const auto& chunk : chunks) split = split || (!chunk.empty() && chunk.back() == 'N');
    EXPECT_TRUE(split) << "the reply came in two reads";
    Seconds(1);
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_FALSE(doc->m_bBusy);
}

TEST_F(ModemTest, ErrorToTheDialCommandFailsTheAttempt) {
    // The refused text is given without its leading AT, and it must match the whole dial command
    // built from the profile.
    modem->RefuseCommand("&Q5%C1DT0312345678");
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return Count("status:接続できませんでした") == 1; }));
    EXPECT_FALSE(doc->m_bDialling);
}

TEST_F(ModemTest, ANumberWithCommandCharactersIsNeverSent) {
    doc->m_astrApNumber[0] = "123;&F&W";
    doc->Line().OnConnect();
    // Moves both clocks, so a command sent at once or from a short timer would have reached the
    // modem before the list is checked.
    Pump(100);
    EXPECT_TRUE(modem->Commands().empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("\";\""), std::string::npos) << ui.messages[0];
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
}

TEST_F(ModemTest, InitialisationStringsAreSentOneAfterTheOtherBeforeDialling) {
    doc->m_aModem.strInit1 = "ATE1V1S12=10";
    doc->m_aModem.strInit3 = "ATX4";
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT\r\n"));
    doc->Line().OnConnect();
    EXPECT_TRUE(doc->m_bInitModemRunning);
    ASSERT_TRUE(CommandSeen("AT"));
    // 50 ms of terminal time is well short of the second that must follow AT, so a second command
    // here would mean that the wait was skipped.
    Pump(50);
    EXPECT_EQ(modem->Commands().size(), 1u) << "the first string waits a second after AT";
    Seconds(1);
    ASSERT_TRUE(CommandSeen("ATE1V1S12=10"));
    // The modem's OK arrives while the clock stands still, so the dialog can be seen waiting for
    // nothing. The Pump after it gives the timers the time they need to send the next string.
    ASSERT_TRUE(
        Until([&] { return doc->Line().m_pInitModemDlg && doc->Line().m_pInitModemDlg->WaitingFor() == 0; }));
    Pump(100);
    ASSERT_TRUE(CommandSeen("ATX4")) << "string 2 is empty: string 3 follows";
    ASSERT_TRUE(
        Until([&] { return doc->Line().m_pInitModemDlg && doc->Line().m_pInitModemDlg->WaitingFor() == 0; }));
    Pump(100);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_FALSE(doc->m_bInitModemRunning);
    EXPECT_EQ(modem->Register(12), 10);
    EXPECT_EQ(modem->Commands(),
              (std::vector<std::string>{"AT", "ATE1V1S12=10", "ATX4", "AT&Q5%C1DT0312345678"}));
}

TEST_F(ModemTest, NumericAnswersCountAsOkAndError) {
    // V0 switches the modem to numeric result codes, so the refusal of the second string comes as
    // a digit and not as the word ERROR.
    doc->m_aModem.strInit1 = "ATV0";
    doc->m_aModem.strInit2 = "ATQ9";
    modem->RefuseCommand("Q9");
    doc->Line().OnConnect();
    ASSERT_TRUE(CommandSeen("AT"));
    Seconds(1);
    ASSERT_TRUE(CommandSeen("ATV0"));
    ASSERT_TRUE(
        Until([&] { return doc->Line().m_pInitModemDlg && doc->Line().m_pInitModemDlg->WaitingFor() == 0; }));
    Pump(100);
    ASSERT_TRUE(CommandSeen("ATQ9"));
    ASSERT_TRUE(Until([&] { return doc->Line().m_pInitModemDlg == nullptr; }));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "モデムでエラーが発生しました。初期化コマンドに誤りがある可能性があります。");
    Pump(100);
    // The three are AT, ATV0 and ATQ9. A dial would have been the fourth.
    EXPECT_EQ(modem->Commands().size(), 3u) << "no dial after a refused string";
    EXPECT_FALSE(doc->m_bInitModemRunning);
    EXPECT_FALSE(doc->m_bBusy);
}

TEST_F(ModemTest, TheInitialiseCommandInitialisesWithoutDiallingAndCancelsARunningOne) {
    doc->m_aModem.strInit1 = "ATZ";
    doc->Line().OnInitModem();
    ASSERT_TRUE(CommandSeen("AT"));
    Seconds(1);
    ASSERT_TRUE(CommandSeen("ATZ"));
    ASSERT_TRUE(
        Until([&] { return doc->Line().m_pInitModemDlg && doc->Line().m_pInitModemDlg->WaitingFor() == 0; }));
    Pump(100);
    EXPECT_EQ(doc->Line().m_pInitModemDlg, nullptr);
    Pump(100);
    EXPECT_EQ(modem->Commands(), (std::vector<std::string>{"AT", "ATZ"}));
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);

    // Again, cancelled while it waits for the modem: nothing more is sent.
    doc->Line().OnInitModem();
    // AT and ATZ from the first run, plus the AT of this one. The second call of the same command
    // then cancels, because an initialisation is running.
    ASSERT_TRUE(Until([&] { return modem->Commands().size() == 3; }));
    EXPECT_TRUE(doc->UpdateInitModemCommand().checked);
    doc->Line().OnInitModem();
    EXPECT_FALSE(doc->m_bInitModemRunning);
    EXPECT_EQ(doc->Line().m_pInitModemDlg, nullptr);
    // Two seconds go past the one-second wait after AT, at whose end ATZ would have been sent had
    // the cancel left the timer running.
    Seconds(2);
    Pump(100);
    EXPECT_EQ(modem->Commands().size(), 3u);
}

TEST_F(ModemTest, AModemThatAlwaysReportsCarrierIsConnectedByItsReplyAndHungUpAtOnce) {
    // With this setting the carrier says nothing about the connection, so the CONNECT reply has to
    // make it, and the hang-up has to finish without waiting for the carrier to fall.
    doc->m_aModem.bCdAlwaysOn = true;
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 14400\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_EQ(Count("status:接続しました|0"), 1u) << "the reply made the connection, with its sound";
    EXPECT_EQ(Count("startLog"), 1u);
    g_bHardwareDisconnect = true;
    EXPECT_TRUE(doc->Line().HangUp(false));
    EXPECT_FALSE(doc->m_bConnected) << "no carrier fall is waited for";
    EXPECT_EQ(doc->Line().m_nCarrierOffCheck, 0);
    EXPECT_FALSE(doc->IsLineOpen());
    ASSERT_TRUE(Until([&] { return modem->DtrHangUps() == 1; }));
}

TEST_F(ModemTest, HangUpByEscapeAndAth) {
    g_bHardwareDisconnect = false;
    // S12 sets the silence needed around the escape in units of 20 ms, so 10 stands for 200 ms
    // before and after the +++.
    doc->m_aModem.strInit1 = "ATS12=10";
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 9600\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(CommandSeen("AT"));
    Seconds(1);
    ASSERT_TRUE(
        Until([&] { return doc->Line().m_pInitModemDlg && doc->Line().m_pInitModemDlg->WaitingFor() == 0; }));
    Pump(100);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));

    EXPECT_TRUE(doc->Line().HangUp(false));
    EXPECT_EQ(connect.disconnectingRuns, 1);
    EXPECT_EQ(modem->Escapes(), 1) << "the escape came between two guard times";
    EXPECT_EQ(doc->Line().m_nCarrierOffCheck, 1) << "the carrier's fall finishes the disconnect";
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected; }));
    EXPECT_EQ(modem->CommandHangUps(), 1);
    // Only the escape itself arrived as data. The ATH after it was taken as a command, which shows
    // that the modem had left data mode by then.
    EXPECT_EQ(modem->Data(), "+++");
    ASSERT_TRUE(Until([&] { return !doc->IsLineOpen(); })) << "the port closes after the line went down";
    EXPECT_EQ(Count("status:切断されました|1"), 1u);
    EXPECT_EQ(Count("history:0"), 1u);
    EXPECT_FALSE(doc->Line().m_bDisconnecting);
}

TEST_F(ModemTest, HangUpByDroppingDtr) {
    g_bHardwareDisconnect = true;
    ConnectOnce();
    EXPECT_TRUE(doc->Line().HangUp(false));
    EXPECT_EQ(connect.disconnectingRuns, 0);
    ASSERT_TRUE(Until([&] { return modem->DtrHangUps() == 1; })) << "the speed B0 reached the modem";
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !doc->IsLineOpen(); }));
    EXPECT_EQ(Count("status:切断されました"), 1u);

    // The next connection raises DTR again and dials.
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    // One dial command for each of the two connections, as the profile has no initialisation
    // strings to add to the count.
    EXPECT_EQ(modem->Commands().size(), 2u);
}

TEST_F(ModemTest, CarrierLossWindsTheConnectionUpAndReportsIt) {
    connect.reportLoss = true;
    ConnectOnce();
    // The 30 seconds are set by hand and the clock does not move afterwards, so the total must
    // grow by exactly 30.
    doc->Line().m_nConnectSeconds = 30;
    const int total = doc->m_nTotalConnectSeconds;
    modem->DropCarrier();
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !doc->IsLineOpen(); }));
    EXPECT_EQ(connect.notices, std::vector<std::string>{"回線が切断されました。"});
    EXPECT_EQ(Count("status:切断されました|1"), 1u);
    EXPECT_EQ(doc->m_nTotalConnectSeconds, total + 30);
    EXPECT_GT(doc->m_timeLastDisconnect, 0);
    EXPECT_EQ(doc->Line().m_nCurrentAP, -1);
}

TEST_F(ModemTest, TheLineDroppingDuringTheDisconnectEndsItOnceAndLetsTheCallerGoOn) {
    g_bHardwareDisconnect = false;
    ConnectOnce();
    connect.duringDisconnect = [this](int step) {
        // Step 5 comes after 100 ms, while the dialog is still in the silence before the escape.
        // That is why no +++ is expected, and the carrier's fall alone must end the disconnect.
        if (step == 5) modem->DropCarrier();
    };
    EXPECT_TRUE(doc->Line().HangUp(false)) << "closing the document is not refused";
    EXPECT_EQ(modem->Escapes(), 0);
    EXPECT_FALSE(doc->m_bConnected);
    // Leaves time for a second winding up to appear, so that the two counts below prove that there
    // was just one.
    Pump(200);
    EXPECT_EQ(Count("status:切断されました"), 1u);
    EXPECT_EQ(Count("history:0"), 1u);
}

TEST_F(ModemTest, AlreadyDownEndsTheDisconnectAtOnce) {
    g_bHardwareDisconnect = false;
    ConnectOnce();
    connect.duringDisconnect = [this](int step) {
        // Step 1 is the first call after a pump, so the dialog has begun and has had 20 ms to run,
        // but has not yet sent the escape.
        if (step == 1) doc->Line().m_pDisconnectingDlg->OnAlreadyDown();
    };
    EXPECT_TRUE(doc->Line().HangUp(false));
    EXPECT_EQ(modem->Escapes(), 0);
    EXPECT_EQ(Count("status:切断されました"), 1u);
    connect.duringDisconnect = nullptr;
}

TEST_F(ModemTest, CancelledDisconnectKeepsTheConnection) {
    g_bHardwareDisconnect = false;
    ConnectOnce();
    connect.duringDisconnect = [this](int step) {
        if (step == 1) doc->Line().m_pDisconnectingDlg->OnCancel();
    };
    EXPECT_FALSE(doc->Line().HangUp(false));
    EXPECT_TRUE(doc->m_bConnected);
    EXPECT_TRUE(Count("status:切断されました") == 0);
    // The document is still connected here. Clearing the callback lets any later disconnect run
    // without being cancelled again.
    connect.duringDisconnect = nullptr;
}

}  // namespace
}  // namespace kvtest
