// A terminal document's COM line against the far end of a pseudo-terminal: opening, settings, data
// both ways, carrier, closing in every state, the port table, writes cut short.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/routing/line_router.h"
#include "platform/event_loop_headless.h"
#include "terminal/global_settings.h"
#include "terminal/line_messages.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// Runs a real document, its receive thread and the port table against a pseudo-terminal: the line
// opens the slave end as its COM port, and the test plays the far end on the master. The receive
// thread posts messages to a headless loop, whose handler passes them to the router, which finds
// the document by port number. Carrier and data therefore show up on the document only while the
// loop is being served, so the tests pump it with a condition instead of sleeping. What the
// document asks of the program and of the user is recorded as text entries and messages, and
// answers to prompts are queued before the call that raises them.
constexpr int kPort = 3;

class SerialLineTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        // The loop, the routes and the message handler must be in place before a line opens,
        // because the receive thread starts posting as soon as it runs.
        lines.loop = &loop;
        lines.routes = &router.Routes();
        // A message that the router does not take is answered with 0, so a thread waiting in a
        // synchronous send still gets a reply.
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        MapPort(kPort, pty.SlavePath());
        MakeCom(*doc, kPort);
        // The take-over prompt names the terminal that holds the port by this title.
        doc->SetTitle("host-a");
        // The write timeout is a global that two tests cut to 200 ms. It is saved here and put
        // back in TearDown, so the short value cannot spill into later tests.
        savedWriteTimeout = g_nCommWriteTimeout;
    }
    void TearDown() override {
        g_nCommWriteTimeout = savedWriteTimeout;
        // The document has to go here, while the loop, the router and the modem still exist:
        // members of this class are destroyed before anything its base class holds.
        LineFixture::TearDown();
    }
    // A new terminal is a telnet one.
    static void MakeCom(CKvlDoc& d, int port) {
        d.Line().m_line.bTelnet = false;
        d.Line().m_line.nPort = port;
    }
    // A failed ASSERT inside a void helper returns from the helper only, and the test that called
    // it carries on.
    void MapPort(int port, const std::string& path) {
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(port), path));
    }
    // Opens the line and waits for the receive thread's first carrier report.
    void OpenConnected(CKvlDoc& d) {
        ASSERT_TRUE(d.Line().OpenComPort());
        ASSERT_TRUE(Run([&] { return d.m_bConnected; }));
    }
    // Pumps the loop until the condition holds and reports whether it did within the limit. The
    // condition is evaluated on the test's own thread, the one that handles the messages.
    bool Run(const std::function<bool()>& done, int timeout_ms = 10000) {
        return RunUntil(loop, done, timeout_ms);
    }
    // Terminal modes belong to the device, not to a descriptor, so reading them through the slave
    // descriptor held by the test shows what the line set through its own.
    struct termios Modes() {
        // Zeroed first, so that a failed read yields empty flags instead of stack contents.
        struct termios t {};
        EXPECT_EQ(tcgetattr(pty.Slave(), &t), 0);
        return t;
    }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    peers::PtyPair pty;
    // Outlives the document, whose receive thread reads it until the document goes.
    FakeModemLines modem;
    int savedWriteTimeout = 0;
};

TEST_F(SerialLineTest, OpeningRegistersTheLineRaisesDtrAndConnectsOnCarrier) {
    // Set before opening, because the receive thread starts reading the modem lines once the port
    // is open.
    doc->Line().m_line.pModemLines = &modem;
    OpenConnected(*doc);
    EXPECT_TRUE(doc->IsLineOpen());
    EXPECT_EQ(FindPortDocument(&router.Ports(), kPort), doc.get());
    EXPECT_TRUE(modem.dtr.load());
    EXPECT_TRUE(doc->Line().m_bCarrier);
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:接続しました|-1"});
    EXPECT_EQ(lines.Entries("startLog").size(), 1u);
    EXPECT_EQ(lines.Entries("history:1").size(), 1u);
    EXPECT_TRUE(doc->UpdateOnlineCommand().checked);
    // Going on line again is a no-op.
    EXPECT_TRUE(doc->Line().OpenComPort());
    // The second open returned true without adding another entry to the table.
    EXPECT_EQ(router.Ports().nCount, 1);
}

// One row: first the codes as the document stores them, then what the terminal and the port
// settings must show after they are applied.
struct SettingsCase {
    const char* name;
    // Codes, not plain values: data bits 0 means 7 and 1 means 8; stop bits 0, 1, 2 mean one, one
    // and a half, two; parity 0, 1, 2 means none, even, odd; flow 0, 1, 2 means none, RTS/CTS,
    // XON/XOFF.
    uint16_t speed, dataBits, stopBits, parity, flow;
    speed_t termiosSpeed;
    bool rtsCts, xonXoff;
    platform::Parity expectParity;
    platform::StopBits expectStop;
    int expectDataBits;
};

class SerialSettingsTest : public SerialLineTest, public ::testing::WithParamInterface<SettingsCase> {};

// A pseudo-terminal keeps speed and flow control but silently drops parity and 7 bits, so those are
// checked in what the line asked the port for.
TEST_P(SerialSettingsTest, SettingsReachThePort) {
    const SettingsCase& c = GetParam();
    // The line is opened with its initial settings and the case is applied afterwards, so the
    // change has to reach a port already in use.
    OpenConnected(*doc);
    doc->m_wSpeed = c.speed;
    doc->m_wDataBits = c.dataBits;
    doc->m_wStopBits = c.stopBits;
    doc->m_wParity = c.parity;
    doc->m_wFlowControl = c.flow;
    ASSERT_TRUE(doc->Line().ApplyCommSettings());
    const struct termios t = Modes();
    EXPECT_EQ(cfgetospeed(&t), c.termiosSpeed);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
    EXPECT_EQ(doc->Line().m_dcb.parity, c.expectParity);
    EXPECT_EQ(doc->Line().m_dcb.stopBits, c.expectStop);
    EXPECT_EQ(doc->Line().m_dcb.dataBits, c.expectDataBits);
    // This is the check that the settings were accepted: ApplyCommSettings also returns true when
    // the port refuses them, and only the message tells the two apart.
    EXPECT_TRUE(ui.messages.empty());
}

// The speed field has 16 bits and ends at 65535, so 115200 does not fit and is stored as the code
// 65315. The other speeds stand for themselves. Row four reads 2400 baud, code 0 for 7 bits, code
// 2 for two stop bits, code 1 for even parity and code 1 for RTS/CTS.
const SettingsCase kSettingsCases[] = {
    {"code_65315_is_115200", 65315, 1, 0, 0, 1, B115200, true, false, platform::Parity::kNone,
     platform::StopBits::kOne, 8},
    {"38400_unchanged", 38400, 1, 0, 0, 0, B38400, false, false, platform::Parity::kNone,
     platform::StopBits::kOne, 8},
    {"xon_xoff", 9600, 1, 0, 0, 2, B9600, false, true, platform::Parity::kNone, platform::StopBits::kOne, 8},
    {"even_two_stop_seven_bits", 2400, 0, 2, 1, 1, B2400, true, false, platform::Parity::kEven,
     platform::StopBits::kTwo, 7},
    {"odd_one_and_a_half", 1200, 1, 1, 2, 0, B1200, false, false, platform::Parity::kOdd,
     platform::StopBits::kOnePointFive, 8},
};

// GoogleTest needs each generated name to be unique and made of letters, digits and underscores,
// which is why the case names are written that way.
INSTANTIATE_TEST_SUITE_P(Cases, SerialSettingsTest, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLineTest, SwitchingFlowControlOffClearsItsFlags) {
    doc->m_wFlowControl = 2;
    OpenConnected(*doc);
    // Proves that opening had switched XON/XOFF on. Without it the checks below would also pass on
    // a port that never had the flags.
    ASSERT_NE(Modes().c_iflag & IXON, 0u);
    doc->m_wFlowControl = 0;
    ASSERT_TRUE(doc->Line().ApplyCommSettings());
    EXPECT_EQ(Modes().c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(Modes().c_cflag & CRTSCTS, 0u);
}

TEST_F(SerialLineTest, ARefusedSpeedSaysSoAndKeepsThePreviousSettings) {
    doc->m_wSpeed = 19200;
    OpenConnected(*doc);
    doc->m_wSpeed = 12345;
    // A refusal is reported to the user, but the call still returns true and the line stays open
    // at 19200, both in the terminal and in the stored port settings.
    EXPECT_TRUE(doc->Line().ApplyCommSettings());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"通信条件の設定に失敗しました"});
    const struct termios t = Modes();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(doc->Line().m_dcb.speed, 19200u);
    EXPECT_TRUE(doc->IsLineOpen());
}

TEST_F(SerialLineTest, BytesFromTheFarEndReachTheEmulatorAndOneConsumer) {
    OpenConnected(*doc);
    doc->m_bDialling = true;
    // Both possible takers are enabled together, so the single entry in the consumer list shows
    // that dialling wins over the text-sending window.
    lines.connectingDialog = true;
    lines.sendTextWindow = true;
    ASSERT_TRUE(pty.Write("CONNECT 9600\r\n", 1000));
    ASSERT_TRUE(Run([&] { return !lines.consumers.empty(); }));
    EXPECT_EQ(lines.received, "CONNECT 9600\r\n");
    EXPECT_EQ(lines.consumers, std::vector<std::string>{"dial:CONNECT 9600\r\n"});
    EXPECT_TRUE(doc->Line().m_line.hReadEnableEvent.IsSet() || doc->Line().m_line.nReceived == 0);

    // The connecting dialog flag stays set; with dialling off it no longer claims the data, and
    // the text-sending window gets it.
    doc->m_bDialling = false;
    lines.consumers.clear();
    ASSERT_TRUE(pty.Write("login: ", 1000));
    ASSERT_TRUE(Run([&] { return !lines.consumers.empty(); }));
    EXPECT_EQ(lines.consumers, std::vector<std::string>{"sendtext:login: "});
}

// The pieces joined: the far end's bytes through the document's own emulator onto the screen, and its
// answer to a device-attributes request back through the send path to the far end.
TEST_F(SerialLineTest, TheEmulatorShowsWhatArrivesAndItsAnswerReachesTheFarEnd) {
    lines.realEmulator = true;
    doc->m_nEmulation = EMU_VT100;
    doc->SetKanjiCode(KANJI_SJIS);
    // The screen needs its planes before the line opens, since incoming bytes are drawn as soon as
    // the loop delivers them.
    ASSERT_TRUE(doc->Emulator().AllocScreenPlanes());
    OpenConnected(*doc);
    ASSERT_TRUE(pty.Write(Cp932("hello 端末\x1b[c"), 1000));
    char row[32] = {};
    ASSERT_TRUE(Run([&] {
        // Ten columns hold exactly the expected text: six for "hello " and two for each of the two
        // kanji, which also take two bytes each in this encoding. The trailing request must leave
        // nothing on the screen.
        doc->Screen().GetScreenText(Row{0}, Col{0}, 10, row, sizeof row);
        return std::string(row) == Cp932("hello 端末");
    }));
    std::string answer;
    EXPECT_TRUE(pty.ReadUntil(&answer, "\x1b[?1;2c", 2000)) << answer;
    // The whole of what was read is compared, not just its end, so an echo of the incoming text
    // sent back before the answer would fail here.
    EXPECT_EQ(answer, "\x1b[?1;2c");
}

TEST_F(SerialLineTest, TenMegabytesGoBothWaysCompleteAndInOrder) {
    OpenConnected(*doc);
    const std::string down = PatternBytes(10u << 20, 1);
    // The far end writes on its own thread because a pseudo-terminal buffers far less than ten
    // megabytes: the write can finish only while this thread pumps the loop and empties the line.
    std::thread writer([&] { EXPECT_TRUE(pty.Write(down, 60000)); });
    const bool arrived = Run([&] { return lines.received.size() >= down.size(); }, 60000);
    // Joined before the ASSERT, because leaving the test with a joinable thread would terminate
    // the process.
    writer.join();
    ASSERT_TRUE(arrived) << lines.received.size();
    // Compared as a plain condition, so that a mismatch does not print two strings of ten
    // megabytes.
    EXPECT_TRUE(lines.received == down);

    const std::string up = PatternBytes(10u << 20, 2);
    std::string seen;
    // The reader has to be running before the first send, since a write with nobody reading fills
    // the terminal and times out. The string it fills is looked at only after the join.
    std::thread reader([&] { pty.ReadExactly(&seen, up.size(), 60000); });
    constexpr std::size_t kChunk = 65536;
    // 10,485,760 bytes make exactly 160 chunks of 65,536; the minimum covers a shorter last chunk
    // should either size change.
    for (std::size_t at = 0; at < up.size(); at += kChunk) {
        const auto* p = reinterpret_cast<const uint8_t*>(up.data() + at);
        ASSERT_TRUE(doc->Line().SendRawBytes(p, static_cast<int>(std::min(kChunk, up.size() - at))));
    }
    reader.join();
    EXPECT_EQ(seen.size(), up.size());
    EXPECT_TRUE(seen == up);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SerialLineTest, CarrierLossAndReturn) {
    doc->Line().m_line.pModemLines = &modem;
    lines.macroRunning = true;
    lines.macroDoc = doc.get();
    OpenConnected(*doc);
    EXPECT_TRUE(lines.macroOnline);
    // Waited for separately: the document being connected does not yet mean that the macro has
    // been told.
    ASSERT_TRUE(Run([&] { return lines.macroConnected; }));

    modem.SetCarrier(false);
    ASSERT_TRUE(Run([&] { return !doc->m_bConnected; }));
    EXPECT_FALSE(doc->Line().m_bCarrier);
    EXPECT_FALSE(lines.macroConnected);
    EXPECT_EQ(lines.Entries("disconnected").size(), 1u);
    // Losing carrier ends the connected state only; the port stays open and its thread keeps
    // watching, which is what lets the carrier's return be noticed below.
    EXPECT_TRUE(doc->IsLineOpen());

    // Data still flows without carrier.
    ASSERT_TRUE(pty.Write("still here", 1000));
    ASSERT_TRUE(Run([&] { return lines.received == "still here"; }));

    modem.SetCarrier(true);
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    EXPECT_TRUE(lines.macroConnected);
    // One entry from the first connection and one from the return of the carrier.
    EXPECT_EQ(lines.Entries("status:接続しました").size(), 2u);
}

TEST_F(SerialLineTest, CarrierOfAModemThatAlwaysReportsItChangesOnlyTheCarrierFlag) {
    doc->Line().m_line.pModemLines = &modem;
    doc->m_aModem.bCdAlwaysOn = true;
    ASSERT_TRUE(doc->Line().OpenComPort());
    // Waits on the carrier flag because the connected flag is never raised with this modem option,
    // and OpenConnected would run into its time limit.
    ASSERT_TRUE(Run([&] { return doc->Line().m_bCarrier; }));
    EXPECT_FALSE(doc->m_bConnected);
    modem.SetCarrier(false);
    ASSERT_TRUE(Run([&] { return !doc->Line().m_bCarrier; }));
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_TRUE(lines.Entries("status").empty());
    EXPECT_TRUE(lines.Entries("disconnected").empty());
}

TEST_F(SerialLineTest, TheHostSwitchedLogIsNotStartedByTheCarrierInVt100) {
    doc->m_bLogPrinterControl = true;
    doc->m_nEmulation = EMU_VT100;
    OpenConnected(*doc);
    // The open in the first test starts the log on carrier; here the combination of
    // printer-controlled logging and VT100 emulation holds it back.
    EXPECT_TRUE(lines.Entries("startLog").empty());
    doc->Line().ClosePort();
    // Only the emulation changes and the logging flag stays set, so the log started this time
    // shows that both conditions are needed.
    doc->m_nEmulation = EMU_TTY;
    OpenConnected(*doc);
    EXPECT_EQ(lines.Entries("startLog").size(), 1u);
}

TEST_F(SerialLineTest, ABreakLeavesTheLineWorking) {
    OpenConnected(*doc);
    EXPECT_TRUE(doc->Line().m_line.port.SendBreak(50));
    ASSERT_TRUE(doc->Line().SendLineString("after\r", 6, 0));
    std::string seen;
    EXPECT_TRUE(pty.ReadUntil(&seen, "after\r", 2000));
    ASSERT_TRUE(pty.Write("back", 1000));
    // Equality, not a search: the break must not leave a stray byte in front of the data that
    // follows it.
    ASSERT_TRUE(Run([&] { return lines.received == "back"; }));
}

TEST_F(SerialLineTest, ClosingWhileTheThreadWaitsForAnEventIsQuickAndLeavesNothing) {
    // Both counts are taken before the open, so the port's descriptors and the receive thread must
    // all be gone again for them to match.
    const std::size_t fds = OpenDescriptors();
    const std::size_t threads = SettledThreadCount();
    OpenConnected(*doc);
    // Makes sure the close meets the thread inside its wait, the case under test, and not while it
    // is still starting up.
    ASSERT_TRUE(Run([&] { return doc->Line().m_line.hWaitingEvent.IsSet(); }));
    const auto start = std::chrono::steady_clock::now();
    doc->Line().ClosePort();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_EQ(doc->Line().m_pCommThread, nullptr);
    EXPECT_EQ(router.Ports().nCount, 0);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_TRUE(ThreadsComeBackTo(threads)) << RunningThreads() << " threads, not " << threads;
    EXPECT_FALSE(doc->UpdateOnlineCommand().checked);
}

// A data notification still queued when the line closes finds no document.
TEST_F(SerialLineTest, ClosingWithADataNotificationQueuedDropsIt) {
    OpenConnected(*doc);
    ASSERT_TRUE(pty.Write("queued", 1000));
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Polls the queue without serving it. Run would deliver the notification at once, and nothing
    // would be left pending for the close.
    while (loop.PendingCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(loop.PendingCount(), 0u);
    doc->Line().ClosePort();
    // Delivered only now, after the port has left the table, so the bytes must not reach the
    // emulator.
    loop.ProcessPending();
    EXPECT_TRUE(lines.received.empty());
    EXPECT_FALSE(doc->IsLineOpen());
}

// The receive thread may only let the port go once the transfer that owns it has ended, and the
// transfer ends by a notification the user-interface thread must handle: the close keeps serving.
TEST_F(SerialLineTest, ClosingDuringATransferNeitherHangsNorClosesUnderIt) {
    OpenConnected(*doc);
    LineContext& line = doc->Line().m_line;
    bool doneHandled = false;
    // Stands in for the program's handling of the transfer's end. Setting the idle event is what
    // gives the port back and lets the close finish.
    lines.transferNotify = [&](CKvlDoc& d, int code, intptr_t) -> intptr_t {
        if (code == 5) {
            doneHandled = true;
            EXPECT_TRUE(d.Line().m_line.port.IsOpen());  // not closed under the transfer
            d.Line().m_line.hPortIdleEvent.Set();
        }
        return 0;
    };
    // This state must be complete before the transfer thread starts: not cancelled, a transfer
    // owning the received data, and the port marked busy by the reset idle event.
    line.bCancel = false;
    line.bTransfer = true;
    line.hPortIdleEvent.Reset();
    std::string taken;
    std::atomic<bool> cancelled{false};
    std::thread transfer([&] {
        // Reads until cancelled, then hands the line back and reports its end synchronously.
        while (!line.bCancel.load()) {
            // The short wait lets the loop look at the cancel flag every 50 ms even when no data
            // comes.
            if (line.hDataEvent.Wait(50)) {
                // Reset before the buffer is emptied: data signalled after this point sets the
                // event again and is picked up in the next round, whereas a later reset could wipe
                // out that signal.
                line.hDataEvent.Reset();
                platform::CriticalSectionGuard guard(line.csReceive);
                taken.append(reinterpret_cast<const char*>(line.abReceive.data()), line.nReceived);
                // Zero marks the buffer as taken. Count and bytes are touched only under the lock,
                // which the receive thread shares.
                line.nReceived = 0;
            }
        }
        cancelled = true;
        line.bTransfer = false;
        // The code goes in the high word and the port in the low word: code 5 on port 3 gives
        // 0x50003. The send blocks until the loop's thread answers, so a close that waited without
        // serving messages would deadlock with it.
        const auto answer = loop.Send({WM_TRANSFERNOTIFY, (5u << 16) | kPort, 0}, platform::kInfinite);
        EXPECT_TRUE(answer.has_value());
    });
    ASSERT_TRUE(pty.Write("protocol bytes", 1000));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        {
            // The transfer thread appends to this string under the same lock. Fourteen is the
            // length of "protocol bytes".
            platform::CriticalSectionGuard guard(line.csReceive);
            if (taken.size() >= 14) break;
        }
        std::this_thread::sleep_for(5ms);
    }

    const auto start = std::chrono::steady_clock::now();
    doc->Line().ClosePort();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    transfer.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(doneHandled);
    EXPECT_EQ(taken, "protocol bytes");
    // While a transfer owns the line its data must not reach the emulator as well.
    EXPECT_TRUE(lines.received.empty());
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_EQ(router.Ports().nCount, 0);
}

TEST_F(SerialLineTest, AFarEndThatHangsUpDropsTheCarrierAndTheLineStillCloses) {
    OpenConnected(*doc);
    pty.CloseMaster();
    ASSERT_TRUE(Run([&] { return !doc->m_bConnected; }));
    EXPECT_EQ(lines.Entries("disconnected").size(), 1u);
    ASSERT_TRUE(doc->Line().m_pCommThread != nullptr);
    // The connected flag can drop before the thread has finished, and the exit code counts only
    // once it has ended.
    ASSERT_TRUE(doc->Line().m_pCommThread->Ended().Wait(2000));
    EXPECT_EQ(doc->Line().m_pCommThread->ExitCode(), kCommThreadDeviceGone);
    // The thread has already ended by itself, but its object and the port's table entry still need
    // the ordinary close.
    doc->Line().ClosePort();
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_EQ(router.Ports().nCount, 0);
}

TEST_F(SerialLineTest, ADocumentThatGoesWhileOpenStopsItsThreadAndLeavesTheTable) {
    const std::size_t fds = OpenDescriptors();
    const std::size_t threads = SettledThreadCount();
    OpenConnected(*doc);
    // Destroyed without a close beforehand, so the destructor itself has to stop the thread and
    // remove the table entry that points to this document.
    doc.reset();
    EXPECT_EQ(router.Ports().nCount, 0);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_TRUE(ThreadsComeBackTo(threads)) << RunningThreads() << " threads, not " << threads;
    // What it had posted finds nobody.
    loop.ProcessPending();
}

TEST_F(SerialLineTest, TogglingGoesOnLineAndOffLineAskingWhileConnected) {
    ASSERT_TRUE(doc->ToggleOnline());
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    ui.answers = {MsgResult::No};
    // The result tells whether the toggle was carried out, not whether the line is open: going on
    // line and going off line both return true, and a refused prompt returns false.
    EXPECT_FALSE(doc->ToggleOnline());
    EXPECT_TRUE(doc->IsLineOpen());
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"通信回線が接続されたままのようです。切断してもよろしいですか?"});
    ui.answers = {MsgResult::Yes};
    // With modem initialization marked as running, going off line must cancel it, once, as well as
    // hang up.
    doc->m_bInitModemRunning = true;
    EXPECT_TRUE(doc->ToggleOnline());
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_EQ(lines.Entries("cancelInit").size(), 1u);
    EXPECT_EQ(lines.Entries("hangup"), std::vector<std::string>{"hangup:1"});
}

TEST_F(SerialLineTest, TakingOverAPortFromAnotherTerminalAsksFirst) {
    OpenConnected(*doc);
    auto other = std::make_unique<CKvlDoc>();
    ASSERT_TRUE(other->OnNewDocument());
    MakeCom(*other, kPort);

    ui.answers = {MsgResult::No};
    EXPECT_FALSE(other->Line().OpenComPort());
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"COM3 は、host-a で使用されています。それをオフラインにしますか?"});
    EXPECT_TRUE(doc->IsLineOpen());

    // Yes to the take-over, Yes to hanging up the connected line.
    ui.messages.clear();
    // Answers are used in the order the prompts appear. The second is needed because the holder is
    // connected and asks the same question as when it is toggled off.
    ui.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_TRUE(other->Line().OpenComPort());
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_TRUE(other->IsLineOpen());
    // The table holds one document per port, so the entry must now lead to the new holder, or
    // incoming data would go to the wrong terminal.
    EXPECT_EQ(FindPortDocument(&router.Ports(), kPort), other.get());
    other.reset();
}

TEST_F(SerialLineTest, ATenthLineIsRefusedWithAMessageAndNothingIsLeftOpen) {
    std::vector<std::unique_ptr<peers::PtyPair>> ptys;
    std::vector<std::unique_ptr<CKvlDoc>> docs;
    for (int port = 1; port <= 10; ++port) {
        ptys.push_back(std::make_unique<peers::PtyPair>());
        // Ports 11 to 20, each with a pseudo-terminal of its own, stay clear of COM3, which
        // belongs to the fixture's unopened document.
        MapPort(port + 10, ptys.back()->SlavePath());
        docs.push_back(std::make_unique<CKvlDoc>());
        ASSERT_TRUE(docs.back()->OnNewDocument());
        MakeCom(*docs.back(), port + 10);
    }
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(docs[i]->Line().OpenComPort()) << i;
    // Counted with nine lines open and all ten pseudo-terminals created, so a difference can come
    // only from the refused open.
    const std::size_t fds = OpenDescriptors();
    EXPECT_FALSE(docs[9]->Line().OpenComPort());
    EXPECT_FALSE(docs[9]->IsLineOpen());
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(router.Ports().nCount, 9);
    EXPECT_EQ(ui.messages, std::vector<std::string>{
                               "同時に使える回線は 9 "
                               "本までです。ほかの端末をオフラインにしてから、もう一度やり直してください。"});
    // With one line closed the tenth opens.
    docs[0]->Line().ClosePort();
    EXPECT_TRUE(docs[9]->Line().OpenComPort());
    // The documents go before the pseudo-terminals they use, and destroying them must empty the
    // table without explicit closes.
    docs.clear();
    EXPECT_EQ(router.Ports().nCount, 0);
}

TEST_F(SerialLineTest, ATerminalWithoutAPortOpensTheSettingsFirst) {
    doc->Line().m_line.nPort = 0;
    // With port 0 the settings sheet comes up first. Nothing is chosen here, so the open fails
    // quietly, without an error message.
    EXPECT_FALSE(doc->Line().OpenComPort());
    EXPECT_EQ(lines.Entries("sheet").size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    // Plays the user picking a port in the sheet; the same open call then goes on with it.
    lines.onSettingsSheet = [](CKvlDoc& d) { d.Line().m_line.nPort = kPort; };
    EXPECT_TRUE(doc->Line().OpenComPort());
    EXPECT_EQ(g_nPropertyPage, 0);
}

TEST_F(SerialLineTest, APortThatCannotBeOpenedSaysSo) {
    MapPort(4, "/nonexistent/tty");
    doc->Line().m_line.nPort = 4;
    EXPECT_FALSE(doc->Line().OpenComPort());
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_EQ(lines.Entries("sound"), std::vector<std::string>{"sound:15"});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              "COMポートがオープンできませんでした。他の通信ソフトが実行されているときは、それを終了してくだ"
              "さい。");
    // The failed open must not hold one of the nine places in the table.
    EXPECT_EQ(router.Ports().nCount, 0);
}

// The far end stops reading: the write times out part-way. The user says go on, the far end reads
// again, and every byte arrives exactly once.
TEST_F(SerialLineTest, AWriteCutShortIsRetriedFromWhereItStopped) {
    OpenConnected(*doc);
    // Set after the open and still effective, since the write below is expected to time out.
    g_nCommWriteTimeout = 200;
    // One mebibyte is more than the terminal buffers, so with nobody reading the write is sure to
    // stop part-way.
    const std::string data = PatternBytes(1u << 20, 3);
    std::string seen;
    std::thread reader;
    ui.answers = {MsgResult::Yes};
    // Runs while the prompt is showing, so the far end starts reading only after the timeout and
    // before the retry.
    ui.during = [&](const std::string& text) {
        EXPECT_NE(text.find("(GetLastError = 110)"), std::string::npos) << text;
        // Starts one reader even if the prompt comes back; assigning to a thread that is still
        // joinable would terminate the process.
        if (!reader.joinable()) reader = std::thread([&] { pty.ReadExactly(&seen, data.size(), 30000); });
    };
    EXPECT_TRUE(doc->Line().SendRawBytes(reinterpret_cast<const uint8_t*>(data.data()),
                                         static_cast<int>(data.size())));
    ASSERT_EQ(ui.messages.size(), 1u);
    ASSERT_TRUE(reader.joinable());
    reader.join();
    EXPECT_EQ(seen.size(), data.size());
    // A retry from the beginning would repeat the bytes already sent, and the content would differ
    // from that point although the size matched.
    EXPECT_TRUE(seen == data);
}

TEST_F(SerialLineTest, AWriteCutShortAndGivenUpIsNotCountedAsSent) {
    OpenConnected(*doc);
    g_nCommWriteTimeout = 200;
    const std::string data = PatternBytes(1u << 20, 4);
    // No to going on; Yes to hanging up the connected line.
    ui.answers = {MsgResult::No, MsgResult::Yes};
    EXPECT_FALSE(doc->Line().SendRawBytes(reinterpret_cast<const uint8_t*>(data.data()),
                                          static_cast<int>(data.size())));
    EXPECT_FALSE(doc->IsLineOpen());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.icons[0], MsgIcon::Stop);
    // Collects what had gone out before the write was given up. It must be shorter than the data
    // and match its start, with no gap or repeat.
    const std::string seen = pty.ReadQuiet(200, 5000);
    EXPECT_LT(seen.size(), data.size());
    EXPECT_TRUE(data.compare(0, seen.size(), seen) == 0);
}

}  // namespace
}  // namespace kvtest
