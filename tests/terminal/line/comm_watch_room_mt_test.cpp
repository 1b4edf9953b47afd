// The receive thread while a transfer lags behind: a full buffer makes it wait for room, the transfer's
// take wakes it, a stop ends the wait, and a transfer that gives the line back without taking the bytes
// still gets them to the terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/comm_watch.h"
#include "terminal/line_messages.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

class CommRoomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.port.Open(pty.SlavePath()));
        line.port.SetModemLineSource(&modem);
        line.hComm = line.port.Descriptor();
        line.nPort = 2;
        line.bStop = false;
        line.bTransfer = true;
        line.pNotifyLoop = &loop;
        loop.SetMessageHandler([this](const platform::Message& m) -> intptr_t {
            codes.push_back(static_cast<int>(m.lParam));
            return 1;
        });
        thread.Start("test-comm", [this] { exitCode = CommWatchThread(&line); });
        ASSERT_TRUE(RunUntil(loop, [&] { return !codes.empty(); }));
    }
    void TearDown() override {
        Stop();
        line.port.Close();
    }
    void Stop() {
        line.bStop = true;
        line.port.Stop();
        line.hReadEnableEvent.Set();
        thread.Join();
    }
    int Held() {
        platform::CriticalSectionGuard guard(line.csReceive);
        return line.nReceived;
    }
    // Waits until the receive thread has filled the buffer and gone to wait for room.
    bool WaitFullAndWaiting(int timeout_ms = 10000) {
        return RunUntil(
            loop,
            [&] {
                platform::CriticalSectionGuard guard(line.csReceive);
                return line.nReceived == kReceiveBufferBytes && !line.hRoomEvent.IsSet();
            },
            timeout_ms);
    }
    // What a transfer does when it takes the buffer.
    std::string Take() {
        platform::CriticalSectionGuard guard(line.csReceive);
        std::string out(reinterpret_cast<const char*>(line.abReceive.data()),
                        static_cast<std::size_t>(line.nReceived));
        line.nReceived = 0;
        line.hRoomEvent.Set();
        return out;
    }

    peers::PtyPair pty;
    FakeModemLines modem;
    platform::HeadlessEventLoop loop;
    LineContext line;
    platform::WorkerThread thread;
    std::atomic<int> exitCode{-1};
    std::vector<int> codes;
};

TEST_F(CommRoomTest, ATakeFromAFullBufferWakesTheThreadAtOnce) {
    // Taken only when full, so that every round has the thread waiting for room. Were the take not to
    // wake it, each round would last the wait's whole bound (50 ms): 40 rounds, two seconds at least.
    constexpr int kRounds = 40;
    const std::string data = PatternBytes(static_cast<std::size_t>(kRounds) * kReceiveBufferBytes, 11);
    std::thread writer([&] { EXPECT_TRUE(pty.Write(data, 20000)); });
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        if (!WaitFullAndWaiting()) break;
        got += Take();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    writer.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_LT(elapsed, 1500ms);
    loop.ProcessPending();
    EXPECT_EQ(codes, std::vector<int>{COMM_NOTIFY_CARRIER_ON});
}

TEST_F(CommRoomTest, AStopEndsTheWaitForRoomAtOnce) {
    ASSERT_TRUE(pty.Write(PatternBytes(kReceiveBufferBytes + 100, 3), 5000));
    ASSERT_TRUE(WaitFullAndWaiting());
    const auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(exitCode, kCommThreadStopped);
}

TEST_F(CommRoomTest, BytesATransferLeavesBehindReachTheTerminal) {
    // The transfer gives the line back without taking what it holds and without waking anyone: the
    // thread must notice by itself, whether it waits for room or for the device.
    struct Case {
        const char* name;
        int bytes;
    };
    const Case cases[] = {{"full buffer", kReceiveBufferBytes}, {"partly full", 17}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        line.bTransfer = true;
        codes.clear();
        ASSERT_TRUE(pty.Write(PatternBytes(static_cast<std::size_t>(tc.bytes), 5), 5000));
        ASSERT_TRUE(RunUntil(loop, [&] { return Held() == tc.bytes; }));
        if (tc.bytes == kReceiveBufferBytes) {
            ASSERT_TRUE(WaitFullAndWaiting());
        }
        std::this_thread::sleep_for(30ms);
        line.bTransfer = false;
        ASSERT_TRUE(RunUntil(
            loop, [&] { return !codes.empty(); }, 3000));
        EXPECT_EQ(codes, std::vector<int>{COMM_NOTIFY_DATA});
        EXPECT_EQ(Take().size(), static_cast<std::size_t>(tc.bytes));
        line.hReadEnableEvent.Set();
    }
}

}  // namespace
}  // namespace kvtest
