// The receive thread alone, on a pseudo-terminal: what it posts and when, its flow control with the
// document, transfers, carrier changes, stopping.
#include "terminal/comm_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/line_messages.h"
#include "terminal/status_lamps.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

class CommWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.port.Open(pty.SlavePath()));
        line.port.SetModemLineSource(&modem);
        line.hComm = line.port.Descriptor();
        line.nPort = 4;
        line.bStop = false;
        line.pNotifyLoop = &loop;
        loop.SetMessageHandler([this](const platform::Message& m) -> intptr_t {
            EXPECT_EQ(m.id, WM_LINENOTIFY);
            EXPECT_EQ(m.wParam, 4u);
            codes.push_back(static_cast<int>(m.lParam));
            return 1;
        });
        savedPane = g_nReceiveLampPane.load();
        savedLit = g_bReceiveLampLit.load();
    }
    void TearDown() override {
        Stop();
        line.port.Close();
        g_nReceiveLampPane = savedPane;
        g_bReceiveLampLit = savedLit;
    }
    void Start() {
        thread.Start("test-comm", [this] { exitCode = CommWatchThread(&line); });
    }
    void Stop() {
        line.bStop = true;
        line.port.Stop();
        line.hReadEnableEvent.Set();
        thread.Join();
    }
    bool WaitCodes(std::size_t n, int timeout_ms = 5000) {
        return RunUntil(
            loop, [&] { return codes.size() >= n; }, timeout_ms);
    }
    std::string TakeBuffer() {
        platform::CriticalSectionGuard guard(line.csReceive);
        std::string out(reinterpret_cast<const char*>(line.abReceive.data()),
                        static_cast<std::size_t>(line.nReceived));
        line.nReceived = 0;
        return out;
    }

    peers::PtyPair pty;
    FakeModemLines modem;
    platform::HeadlessEventLoop loop;
    LineContext line;
    platform::WorkerThread thread;
    std::atomic<int> exitCode{-1};
    std::vector<int> codes;
    int savedPane = -1;
    bool savedLit = true;
};

TEST_F(CommWatchTest, PostsTheCarrierItStartsWith) {
    Start();
    ASSERT_TRUE(WaitCodes(1));
    EXPECT_EQ(codes, std::vector<int>{COMM_NOTIFY_CARRIER_ON});
    Stop();
    EXPECT_EQ(exitCode, kCommThreadStopped);

    codes.clear();
    modem.SetCarrier(false);
    line.bStop = false;
    line.port.ResetStop();
    Start();
    ASSERT_TRUE(WaitCodes(1));
    // The drop since the port opened was reported at the start, and only there.
    RunUntil(
        loop, [] { return false; }, 200);
    EXPECT_EQ(codes, std::vector<int>{COMM_NOTIFY_CARRIER_OFF});
}

// After a data notification nothing more is posted until the document has taken the bytes.
TEST_F(CommWatchTest, OneDataNotificationUntilReadingIsEnabledAgain) {
    Start();
    ASSERT_TRUE(WaitCodes(1));
    ASSERT_TRUE(pty.Write("first", 1000));
    ASSERT_TRUE(WaitCodes(2));
    EXPECT_EQ(codes[1], COMM_NOTIFY_DATA);
    EXPECT_FALSE(line.hReadEnableEvent.IsSet());
    EXPECT_TRUE(line.hDataEvent.IsSet());

    ASSERT_TRUE(pty.Write("second", 1000));
    RunUntil(
        loop, [] { return false; }, 300);
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_EQ(TakeBuffer(), "first");

    line.hReadEnableEvent.Set();
    ASSERT_TRUE(WaitCodes(3));
    EXPECT_EQ(codes[2], COMM_NOTIFY_DATA);
    EXPECT_EQ(TakeBuffer(), "second");
}

TEST_F(CommWatchTest, ReceivingIsPostedOnlyWhileTheLampIsShownAndDark) {
    g_nReceiveLampPane = 3;
    g_bReceiveLampLit = false;
    Start();
    ASSERT_TRUE(WaitCodes(1));
    ASSERT_TRUE(pty.Write("x", 1000));
    ASSERT_TRUE(WaitCodes(3));
    EXPECT_EQ(codes, (std::vector<int>{COMM_NOTIFY_CARRIER_ON, COMM_NOTIFY_RECEIVING, COMM_NOTIFY_DATA}));

    g_bReceiveLampLit = true;
    TakeBuffer();
    line.hReadEnableEvent.Set();
    ASSERT_TRUE(pty.Write("y", 1000));
    ASSERT_TRUE(WaitCodes(4));
    EXPECT_EQ(codes.back(), COMM_NOTIFY_DATA);
    EXPECT_EQ(codes.size(), 4u);
}

TEST_F(CommWatchTest, DuringATransferTheBytesStayForItAndNothingIsPosted) {
    line.bTransfer = true;
    Start();
    ASSERT_TRUE(WaitCodes(1));
    const std::string data = PatternBytes(40000, 7);
    std::string got;
    std::thread writer([&] { EXPECT_TRUE(pty.Write(data, 10000)); });
    // The stand-in transfer takes the bytes as the receive thread announces them.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (got.size() < data.size() && std::chrono::steady_clock::now() < end) {
        if (line.hDataEvent.Wait(100)) {
            line.hDataEvent.Reset();
            got += TakeBuffer();
        }
    }
    writer.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    loop.ProcessPending();
    EXPECT_EQ(codes, std::vector<int>{COMM_NOTIFY_CARRIER_ON});
}

TEST_F(CommWatchTest, CarrierChangesArePostedAndHoldReadingBack) {
    Start();
    ASSERT_TRUE(WaitCodes(1));
    modem.SetCarrier(false);
    ASSERT_TRUE(WaitCodes(2));
    EXPECT_EQ(codes[1], COMM_NOTIFY_CARRIER_OFF);
    EXPECT_FALSE(line.hReadEnableEvent.IsSet());
    // Data meanwhile waits for the document.
    ASSERT_TRUE(pty.Write("z", 1000));
    RunUntil(
        loop, [] { return false; }, 200);
    EXPECT_EQ(codes.size(), 2u);
    line.hReadEnableEvent.Set();
    ASSERT_TRUE(WaitCodes(3));
    EXPECT_EQ(codes[2], COMM_NOTIFY_DATA);
    TakeBuffer();
    line.hReadEnableEvent.Set();
    modem.SetCarrier(true);
    ASSERT_TRUE(WaitCodes(4));
    EXPECT_EQ(codes[3], COMM_NOTIFY_CARRIER_ON);
}

TEST_F(CommWatchTest, TelephonyLinesTakeNoCarrierFromThePort) {
    line.bUseTapi = true;
    Start();
    ASSERT_TRUE(WaitCodes(1));
    modem.SetCarrier(false);
    ASSERT_TRUE(pty.Write("d", 1000));
    ASSERT_TRUE(WaitCodes(2));
    RunUntil(
        loop, [] { return false; }, 200);
    EXPECT_EQ(codes, (std::vector<int>{COMM_NOTIFY_CARRIER_ON, COMM_NOTIFY_DATA}));
}

TEST_F(CommWatchTest, AFarEndThatHangsUpIsACarrierLossAndEndsTheThread) {
    Start();
    ASSERT_TRUE(WaitCodes(1));
    pty.CloseMaster();
    ASSERT_TRUE(WaitCodes(2));
    EXPECT_EQ(codes[1], COMM_NOTIFY_CARRIER_OFF);
    thread.Join();
    EXPECT_EQ(exitCode, kCommThreadDeviceGone);
}

TEST_F(CommWatchTest, StopEndsAWaitAtOnce) {
    Start();
    ASSERT_TRUE(WaitCodes(1));
    ASSERT_TRUE(RunUntil(loop, [&] { return line.hWaitingEvent.IsSet(); }));
    const auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(exitCode, kCommThreadStopped);
    EXPECT_FALSE(line.hWaitingEvent.IsSet());
}

TEST_F(CommWatchTest, ReadPassTakesNoMoreThanTheRoomLeft) {
    // Straight into the buffer, and through the stage the receive thread reads into.
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged" : "direct");
        CommReadStage stage;
        CommReadStage* through = staged ? &stage : nullptr;
        line.nReceived = kReceiveBufferBytes - 4;
        ASSERT_TRUE(pty.Write("123456789", 1000));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(CommReadAvailable(&line, through), kReceiveBufferBytes);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(line.abReceive.data()) + kReceiveBufferBytes - 4, 4),
            "1234");
        // Full: nothing more is read until the buffer is emptied.
        EXPECT_EQ(CommReadAvailable(&line, through), kReceiveBufferBytes);
        EXPECT_EQ(stage.count, 0u);
        line.nReceived = 0;
        EXPECT_EQ(CommReadAvailable(&line, through), 5);
        EXPECT_EQ(TakeBuffer(), "56789");
    }
}

TEST_F(CommWatchTest, StagedBytesTheBufferHasNoRoomForComeFirstInTheNextPass) {
    // The thread read while the buffer had room; before the bytes went in, a transfer that ended put
    // what it had not used back in front of the buffer. Nothing may be lost or overtaken.
    struct Case {
        const char* name;
        int room;  // left in the buffer when the staged bytes go in
    };
    const Case cases[] = {{"no room", 0}, {"room for some", 3}, {"room for all", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommReadStage stage;
        std::memcpy(stage.bytes.data(), "ABCDEFGH", 8);
        stage.count = 8;
        line.nReceived = kReceiveBufferBytes - c.room;
        ASSERT_TRUE(pty.Write("xyz", 1000));
        std::this_thread::sleep_for(50ms);

        EXPECT_EQ(CommReadAvailable(&line, &stage), kReceiveBufferBytes);
        const std::string tail(
            reinterpret_cast<const char*>(line.abReceive.data()) + kReceiveBufferBytes - c.room,
            static_cast<std::size_t>(c.room));
        EXPECT_EQ(tail, std::string("ABCDEFGH", static_cast<std::size_t>(c.room)));
        EXPECT_EQ(stage.count, static_cast<std::size_t>(8 - c.room));

        line.nReceived = 0;
        std::string got;
        for (int pass = 0; pass < 3 && got.size() < 8 - static_cast<std::size_t>(c.room) + 3; ++pass) {
            CommReadAvailable(&line, &stage);
            got += TakeBuffer();
        }
        EXPECT_EQ(got, std::string("ABCDEFGH").substr(static_cast<std::size_t>(c.room)) + "xyz");
        EXPECT_EQ(stage.count, 0u);
    }
}

// While a transfer owns the line, a full buffer does not stop the reading: the stage takes what the
// device holds, and it goes into the buffer in order as the transfer takes the buffer. A purge drops
// only what was read before it. The terminal's reads stay within the buffer's room.
TEST_F(CommWatchTest, DuringATransferTheStageReadsAheadOfAFullBuffer) {
    std::string sent;
    for (int i = 0; i < 9000; ++i) sent += static_cast<char>('a' + i % 26);
    // Passes over a full buffer, as many as the device needs to hand everything over.
    auto passWhileFull = [&](CommReadStage* stage, std::size_t expected) {
        for (int pass = 0; pass < 50 && stage->count < expected; ++pass) {
            EXPECT_EQ(CommReadAvailable(&line, stage), kReceiveBufferBytes);
            std::this_thread::sleep_for(5ms);
        }
    };
    // Passes that take the buffer each time, until `size` bytes came.
    auto takeAll = [&](CommReadStage* stage, std::size_t size) {
        std::string got;
        for (int pass = 0; pass < 50 && got.size() < size; ++pass) {
            CommReadAvailable(&line, stage);
            got += TakeBuffer();
            std::this_thread::sleep_for(5ms);
        }
        return got;
    };
    const auto bufferTail = [&](int size) {
        return std::string(reinterpret_cast<const char*>(line.abReceive.data()) + kReceiveBufferBytes - size,
                           static_cast<std::size_t>(size));
    };
    {
        SCOPED_TRACE("transfer");
        line.bTransfer = true;
        CommReadStage stage;
        line.nReceived = kReceiveBufferBytes;
        ASSERT_TRUE(pty.Write(sent, 1000));
        passWhileFull(&stage, sent.size());
        EXPECT_EQ(stage.count, sent.size());
        line.nReceived = kReceiveBufferBytes - 100;
        EXPECT_EQ(CommReadAvailable(&line, &stage), kReceiveBufferBytes);
        EXPECT_EQ(bufferTail(100), sent.substr(0, 100));
        line.nReceived = 0;
        EXPECT_EQ(takeAll(&stage, sent.size() - 100), sent.substr(100));
        EXPECT_EQ(stage.count, 0u);

        // Read ahead, then purged: only what came after the purge is left.
        line.nReceived = kReceiveBufferBytes;
        ASSERT_TRUE(pty.Write(sent, 1000));
        passWhileFull(&stage, sent.size());
        ASSERT_EQ(stage.count, sent.size());
        {
            platform::CriticalSectionGuard guard(line.csReceive);
            line.nReceived = 0;
            ++line.nPurges;
        }
        ASSERT_TRUE(pty.Write("after", 1000));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(takeAll(&stage, 5), "after");
        line.bTransfer = false;
    }
    {
        SCOPED_TRACE("terminal");
        CommReadStage stage;
        line.nReceived = kReceiveBufferBytes - 10;
        ASSERT_TRUE(pty.Write(sent, 1000));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(CommReadAvailable(&line, &stage), kReceiveBufferBytes);
        EXPECT_EQ(bufferTail(10), sent.substr(0, 10));
        passWhileFull(&stage, 1);
        EXPECT_EQ(stage.count, 0u);  // nothing is read while the buffer is full
        line.nReceived = 0;
        EXPECT_EQ(takeAll(&stage, sent.size() - 10), sent.substr(10));
    }
}

}  // namespace
}  // namespace kvtest
