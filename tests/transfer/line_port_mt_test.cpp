// The line I/O on a real line, with the main window's loop on the test's thread and the transfer's
// I/O on a worker: a cancel wakes a waiting read at once, serial writes, the queue wait and the write
// time-out on a pseudo-terminal, IAC doubling on a real socket, and the bytes handed back without the
// receive lock held across the window's handler.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop_headless.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "transfer/line_port.h"
#include "transfer/xfer_io.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct RealLine {
    platform::HeadlessEventLoop loop;
    LineContext line;
    std::unique_ptr<LinePort> port;
    std::unique_ptr<TransferContext> ctx = std::make_unique<TransferContext>();

    void Start() {
        line.pNotifyLoop = &loop;
        line.nPort = 2;
        line.bTransfer.store(true);
        port = std::make_unique<LinePort>(line);
        InitTransferContext(ctx.get(), &line, port.get());
    }
    // Serves the loop until `done` is set (by the worker) or the bound passes.
    void ServeUntil(const std::atomic<bool>& done, int boundMs = 10000) {
        const auto start = Clock::now();
        while (!done.load() && MsSince(start) < boundMs) loop.RunOnce(5);
    }
};

TEST(LinePortMt, TheCancelButtonWakesAWaitingReadAtOnce) {
    RealLine r;
    r.Start();
    std::atomic<int> got{0};
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    platform::WorkerThread worker("xfer", [&] {
        got = XferReadByte(r.ctx.get(), 10000);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // What the progress window's Cancel button does.
    r.line.bCancel.store(true);
    r.line.hDataEvent.Set();
    worker.Join();
    EXPECT_EQ(got.load(), XFER_ERR_CANCELLED);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(LinePortMt, BytesFromTheReceiveSideWakeTheReaderAndArriveInOrder) {
    RealLine r;
    r.Start();
    std::string got;
    platform::WorkerThread worker("xfer", [&] {
        for (int i = 0; i < 6; ++i) {
            const int b = XferReadByte(r.ctx.get(), 5000);
            if (b < 0) break;
            got += static_cast<char>(b);
        }
    });
    for (const char* part : {"abc", "def"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            platform::CriticalSectionGuard lock(r.line.csReceive);
            std::memcpy(r.line.abReceive.data() + r.line.nReceived, part, 3);
            r.line.nReceived += 3;
        }
        r.line.hDataEvent.Set();
    }
    worker.Join();
    EXPECT_EQ(got, "abcdef");
}

TEST(LinePortMt, SerialWritesReachTheFarEndAndTheQueueWaitEndsWhenAllIsSent) {
    peers::PtyPair pty;
    RealLine r;
    ASSERT_TRUE(r.line.port.Open(pty.SlavePath()));
    r.Start();
    const std::string block(5000, 'z');
    std::atomic<bool> done{false};
    platform::WorkerThread worker("xfer", [&] {
        XferWriteBlock(r.ctx.get(), reinterpret_cast<const uint8_t*>(block.data()), block.size());
        XferWriteByte(r.ctx.get(), 0xFF);
        XferWaitOutQueue(r.ctx.get(), 0);
        done = true;
    });
    std::string seen;
    ASSERT_TRUE(pty.ReadExactly(&seen, block.size() + 1, 5000));
    worker.Join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(seen, block + "\xff");  // no doubling on a serial line
    std::size_t queued = 1;
    ASSERT_TRUE(r.line.port.OutputQueue(&queued));
    EXPECT_EQ(queued, 0u);
}

// A pseudo-terminal counts no output queue (TIOCOUTQ reads 0) and blocks the write instead; the wait
// for queue room and the carrier loss in it are tested on the virtual line.
TEST(LinePortMt, AWriteTheFarEndNeverTakesEndsByTheWriteTimeOut) {
    peers::PtyPair pty;
    RealLine r;
    ASSERT_TRUE(r.line.port.Open(pty.SlavePath()));
    r.line.pNotifyLoop = &r.loop;
    r.line.bTransfer.store(true);
    LinePort::Options options;
    options.writeTimeoutMs = 200;
    r.port = std::make_unique<LinePort>(r.line, options);
    InitTransferContext(r.ctx.get(), &r.line, r.port.get());
    // Nobody reads the master: the buffers fill and a write waits for room.
    const std::string chunk(2000, 'q');
    bool failed = false;
    const auto start = Clock::now();
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !XferWriteBlock(r.ctx.get(), reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
    EXPECT_TRUE(failed);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_FALSE(r.line.bCancel.load());  // a short write fails the block, not the transfer
}

// The device's line errors are taken before every write and reach the window.
TEST(LinePortMt, LineErrorsTheDeviceReportsAreTakenBeforeEachWrite) {
    kvtest::FakeLineErrors errors;
    peers::PtyPair pty;
    RealLine r;
    ASSERT_TRUE(r.line.port.Open(pty.SlavePath()));
    r.line.port.SetLineErrorSource(&errors);
    r.Start();
    std::vector<platform::Message> posts;
    r.loop.SetMessageHandler([&](const platform::Message& m) -> intptr_t {
        posts.push_back(m);
        return 0;
    });
    errors.pending = platform::kLineErrorFrame | platform::kLineErrorParity;
    std::atomic<bool> done{false};
    platform::WorkerThread worker("xfer", [&] {
        const uint8_t bytes[] = {'a', 'b', 'c'};
        XferWriteBlock(r.ctx.get(), bytes, sizeof bytes);
        XferWriteByte(r.ctx.get(), 'd');
        done = true;
    });
    std::string seen;
    ASSERT_TRUE(pty.ReadExactly(&seen, 4, 5000));
    r.ServeUntil(done);
    worker.Join();
    for (int i = 0; i < 20; ++i) r.loop.RunOnce(5);
    EXPECT_EQ(seen, "abcd");
    EXPECT_EQ(errors.takes.load(), 2);  // once for each write
    ASSERT_EQ(posts.size(), 1u);        // the second write found none left
    EXPECT_EQ(posts[0].id, WM_COMMERROR);
    EXPECT_EQ(posts[0].wParam, static_cast<uintptr_t>(COMMERROR_WRITE));
    EXPECT_EQ(posts[0].lParam, static_cast<intptr_t>(platform::kLineErrorFrame | platform::kLineErrorParity));
    r.line.port.SetLineErrorSource(nullptr);
}

TEST(LinePortMt, TelnetDoublesEveryIacOnTheSocket) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    RealLine r;
    r.line.bTelnet = true;
    r.line.sock = fds[0];
    r.Start();
    std::atomic<bool> done{false};
    platform::WorkerThread worker("xfer", [&] {
        XferWriteByte(r.ctx.get(), 0xFF);
        r.ctx->bBuffered = true;
        XferWriteByte(r.ctx.get(), 'a');
        XferWriteByte(r.ctx.get(), 0xFF);
        XferFlush(r.ctx.get());
        const uint8_t block[] = {0xFF, 'b', 0xFF};
        XferWriteBlock(r.ctx.get(), block, sizeof block);
        done = true;
    });
    worker.Join();
    std::string got(64, '\0');
    const ssize_t n = read(fds[1], got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got,
              "\xff\xff"
              "a\xff\xff"
              "\xff\xff"
              "b\xff\xff");
    close(fds[0]);
    close(fds[1]);
}

TEST(LinePortMt, NotificationsAreAnsweredOnTheWindowsThreadWhileTheTransferWaits) {
    RealLine r;
    r.Start();
    std::thread::id handlerThread;
    r.loop.SetMessageHandler([&](const platform::Message& m) -> intptr_t {
        handlerThread = std::this_thread::get_id();
        EXPECT_EQ(m.id, WM_TRANSFERNOTIFY);
        EXPECT_EQ(m.wParam & 0xFFFF, 2u);
        if ((m.wParam >> 16) == XFER_NOTIFY_FILENAME) {
            // The document writes the name while the thread waits in the send: no lock needed.
            std::snprintf(r.line.szFileName, sizeof r.line.szFileName, "/downloads/%s", "got.bin");
        }
        return 0;
    });
    std::atomic<bool> done{false};
    char name[kTransferFileNameBytes] = "offered.bin";
    platform::WorkerThread worker("xfer", [&] {
        XferGetReceiveName(r.ctx.get(), name);
        done = true;
    });
    r.ServeUntil(done);
    worker.Join();
    EXPECT_STREQ(name, "/downloads/got.bin");
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST(LinePortMt, LeftoverBytesAreHandedBackWithoutTheReceiveLockHeld) {
    RealLine r;
    r.Start();
    std::string handedBack;
    int count = 0;
    bool lockFree = true;
    r.loop.SetMessageHandler([&](const platform::Message& m) -> intptr_t {
        const int code = static_cast<int>(m.wParam >> 16);
        if (code == XFER_NOTIFY_LEFTOVER_SIZE || code == XFER_NOTIFY_LEFTOVER_DATA) {
            // The window's own use of the line's buffer must not wait for the transfer thread.
            if (r.line.csReceive.TryLock()) {
                r.line.csReceive.Unlock();
            } else {
                lockFree = false;
            }
        }
        if (code == XFER_NOTIFY_LEFTOVER_SIZE) count = static_cast<int>(m.lParam);
        if (code == XFER_NOTIFY_LEFTOVER_DATA)
            handedBack.append(reinterpret_cast<const char*>(m.lParam), count);
        return 0;
    });
    {
        platform::CriticalSectionGuard lock(r.line.csReceive);
        std::memcpy(r.line.abReceive.data(), "\x06login: ", 8);
        r.line.nReceived = 8;
    }
    std::atomic<bool> done{false};
    platform::WorkerThread worker("xfer", [&] {
        XferReadByte(r.ctx.get(), 100);  // the ACK
        EndTransferContext(r.ctx.get());
        done = true;
    });
    r.ServeUntil(done);
    worker.Join();
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(handedBack, "login: ");
    EXPECT_FALSE(r.line.bTransfer.load());
}

TEST(LinePortMt, AWindowThatDoesNotListenDelaysTheHandBackByTwoSecondsAtMost) {
    RealLine r;
    r.Start();
    {
        platform::CriticalSectionGuard lock(r.line.csReceive);
        std::memcpy(r.line.abReceive.data(), "xyz", 3);
        r.line.nReceived = 3;
    }
    XferReadByte(r.ctx.get(), 100);
    // Nobody serves the loop while the worker hands back.
    const auto start = Clock::now();
    long long took = 0;
    platform::WorkerThread worker("xfer", [&] {
        EndTransferContext(r.ctx.get());
        took = MsSince(start);
    });
    worker.Join();
    EXPECT_GE(took, 1900);
    EXPECT_LT(took, 4000);
    EXPECT_FALSE(r.line.bTransfer.load());
    EXPECT_EQ(r.line.nReceived, 2);  // back in the buffer for the terminal
}

}  // namespace
