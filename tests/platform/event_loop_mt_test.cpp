#include "platform/event_loop_headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

constexpr uint32_t kTestMessage = 0x404;
constexpr int kWakeBoundMs = 5000;

// Turns the loop until done() holds, failing instead of hanging when it never does.
template <class Done>
bool TurnUntil(HeadlessEventLoop& loop, Done done) {
    const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kWakeBoundMs);
    while (!done()) {
        if (SteadyTime::now() > give_up) return false;
        loop.RunOnce(10);
    }
    return true;
}

// Waits until the loop's queue holds n entries, so a test knows a worker's post or send arrived.
bool WaitForPending(const HeadlessEventLoop& loop, std::size_t n) {
    const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kWakeBoundMs);
    while (loop.PendingCount() < n) {
        if (SteadyTime::now() > give_up) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(EventLoop, PostsFromEightThreadsArriveOnceInTheirOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    HeadlessEventLoop loop;
    std::vector<std::vector<intptr_t>> seen(kThreads);
    int total = 0;
    bool on_loop_thread = true;
    loop.SetMessageHandler([&](const Message& m) {
        on_loop_thread = on_loop_thread && loop.IsLoopThread();
        EXPECT_EQ(m.id, kTestMessage);
        seen.at(m.wParam).push_back(m.lParam);
        ++total;
        return intptr_t{0};
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&loop, t] {
            EXPECT_FALSE(loop.IsLoopThread());
            for (int i = 0; i < kPerThread; ++i)
                loop.Post(Message{kTestMessage, static_cast<uintptr_t>(t), i});
        });
    }
    EXPECT_TRUE(TurnUntil(loop, [&] { return total == kThreads * kPerThread; }));
    for (auto& w : workers) w.join();
    EXPECT_EQ(loop.ProcessPending(), 0);  // nothing twice
    EXPECT_TRUE(on_loop_thread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread)) << t;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(EventLoop, PostsAndClosuresKeepOneOrder) {
    HeadlessEventLoop loop;
    std::vector<int> order;
    loop.SetMessageHandler([&](const Message& m) {
        order.push_back(static_cast<int>(m.lParam));
        return intptr_t{0};
    });
    std::thread([&] {
        loop.Post(Message{kTestMessage, 0, 1});
        loop.Post([&] { order.push_back(2); });
        loop.Post(Message{kTestMessage, 0, 3});
    }).join();
    EXPECT_EQ(loop.ProcessPending(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(EventLoop, MessagesWithoutAHandlerAreDropped) {
    HeadlessEventLoop loop;
    loop.Post(Message{kTestMessage, 0, 0});
    EXPECT_EQ(loop.ProcessPending(), 1);
    std::optional<intptr_t> result = 1;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = loop.Send(Message{kTestMessage, 0, 0}, kInfinite);
        done.store(true);
    });
    EXPECT_TRUE(TurnUntil(loop, [&] { return done.load(); }));
    sender.join();
    EXPECT_FALSE(result.has_value());
}

TEST(EventLoop, SendReturnsTheHandlersResult) {
    HeadlessEventLoop loop;
    loop.SetMessageHandler([&](const Message& m) {
        EXPECT_TRUE(loop.IsLoopThread());
        return static_cast<intptr_t>(m.wParam) * 1000 + m.lParam;
    });
    std::optional<intptr_t> results[3];
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) results[i] = loop.Send(Message{kTestMessage, 7, -i}, kWakeBoundMs);
        done.store(true);
    });
    EXPECT_TRUE(TurnUntil(loop, [&] { return done.load(); }));
    worker.join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], std::optional<intptr_t>(7000 - i));
}

TEST(EventLoop, SendOnTheLoopThreadCallsTheHandlerDirectly) {
    HeadlessEventLoop loop;
    int calls = 0;
    loop.SetMessageHandler([&](const Message& m) {
        ++calls;
        return m.lParam + 1;
    });
    EXPECT_EQ(loop.Send(Message{kTestMessage, 0, 41}, 0), std::optional<intptr_t>(42));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST(EventLoop, SendThatTimesOutIsNeverHandledLater) {
    HeadlessEventLoop loop;
    int calls = 0;
    loop.SetMessageHandler([&](const Message&) {
        ++calls;
        return intptr_t{1};
    });
    std::optional<intptr_t> result = 0;
    auto start = SteadyTime::now();
    // The loop does not turn meanwhile, as if its thread were busy.
    std::thread([&] { result = loop.Send(Message{kTestMessage, 0, 0}, 30); }).join();
    EXPECT_GE(SteadyTime::now() - start, 30ms);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(loop.PendingCount(), 0u);
    loop.ProcessPending();
    EXPECT_EQ(calls, 0);
}

TEST(EventLoop, SendEndsWhenStoppedAndIsNeverHandled) {
    HeadlessEventLoop loop;
    int calls = 0;
    loop.SetMessageHandler([&](const Message&) {
        ++calls;
        return intptr_t{1};
    });
    for (bool use_flag : {true, false}) {
        SCOPED_TRACE(use_flag ? "flag" : "event");
        std::atomic<bool> flag{false};
        ManualResetEvent stop_event;
        std::optional<intptr_t> result = 0;
        std::thread worker([&] {
            result = use_flag ? loop.Send(Message{kTestMessage, 0, 0}, kInfinite, flag)
                              : loop.Send(Message{kTestMessage, 0, 0}, kInfinite, stop_event);
        });
        ASSERT_TRUE(WaitForPending(loop, 1));
        if (use_flag) {
            flag.store(true);
        } else {
            stop_event.Set();
        }
        worker.join();
        EXPECT_FALSE(result.has_value());
        loop.ProcessPending();
        EXPECT_EQ(calls, 0);
    }
    // Already stopped: not even queued.
    std::atomic<bool> stopped{true};
    std::thread([&] { EXPECT_FALSE(loop.Send(Message{kTestMessage, 0, 0}, kInfinite, stopped)); }).join();
    EXPECT_EQ(loop.PendingCount(), 0u);
}

TEST(EventLoop, SendWaitsForAHandlerThatOutlastsTheTimeOut) {
    HeadlessEventLoop loop;
    std::atomic<bool> sender_returned{false};
    bool returned_during_handler = true;
    loop.SetMessageHandler([&](const Message& m) {
        // The handler reads the sender's data after the sender's time-out has run out.
        std::this_thread::sleep_for(120ms);
        returned_during_handler = sender_returned.load();
        return *reinterpret_cast<const int*>(m.lParam) * 2;
    });
    std::optional<intptr_t> result;
    std::thread worker([&] {
        int on_stack = 21;
        result = loop.Send(Message{kTestMessage, 0, reinterpret_cast<intptr_t>(&on_stack)}, 50);
        sender_returned.store(true);
    });
    ASSERT_TRUE(WaitForPending(loop, 1));
    loop.ProcessPending();
    worker.join();
    EXPECT_FALSE(returned_during_handler);
    EXPECT_EQ(result, std::optional<intptr_t>(42));
}

// Workers send with short time-outs while the loop turns only now and then: every send is either
// handled and answered, or neither. A send answered "not delivered" that still ran, or one that ran
// twice, breaks the count.
TEST(EventLoop, SendIsHandledExactlyWhenItIsAnswered) {
    constexpr int kWorkers = 4;
    constexpr int kSends = 150;
    HeadlessEventLoop loop;
    int handled = 0;
    loop.SetMessageHandler([&](const Message& m) {
        ++handled;
        return m.lParam;
    });
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kSends; ++i) {
                const intptr_t tag = w * 10000 + i;
                auto r = loop.Send(Message{kTestMessage, 0, tag}, i % 3);
                if (r) {
                    ++answered;
                    if (*r != tag) ++wrong;
                }
            }
            ++finished;
        });
    }
    EXPECT_TRUE(TurnUntil(loop, [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(handled % 7 * 100));
        return finished.load() == kWorkers;
    }));
    for (auto& w : workers) w.join();
    loop.ProcessPending();
    EXPECT_EQ(handled, answered.load());
    EXPECT_EQ(wrong.load(), 0);
}

// The loop thread waits for a worker that, before it can finish, sends to the loop thread.
TEST(EventLoop, WaitServingServesTheSendOfTheWorkerItWaitsFor) {
    HeadlessEventLoop loop;
    std::vector<std::string> order;
    loop.SetMessageHandler([&](const Message& m) {
        order.push_back(m.lParam == 1 ? "post" : "send");
        return intptr_t{99};
    });
    ManualResetEvent worker_done;
    std::optional<intptr_t> result;
    WorkerThread worker("sender", [&] {
        loop.Post(Message{kTestMessage, 0, 1});
        result = loop.Send(Message{kTestMessage, 0, 2}, kInfinite);
        worker_done.Set();
    });
    EXPECT_TRUE(loop.WaitServing(worker_done, kWakeBoundMs));
    worker.Join();
    EXPECT_EQ(result, std::optional<intptr_t>(99));
    // The post waited: nothing but the send ran inside the wait.
    EXPECT_EQ(order, (std::vector<std::string>{"send"}));
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"send", "post"}));
}

TEST(EventLoop, WaitServingEndsOnTimeOutAndOnStop) {
    HeadlessEventLoop loop;
    ManualResetEvent never;
    auto start = SteadyTime::now();
    EXPECT_FALSE(loop.WaitServing(never, 20));
    EXPECT_GE(SteadyTime::now() - start, 20ms);

    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(5ms);
        stop.store(true);
    });
    EXPECT_FALSE(loop.WaitServing(never, kInfinite, stop));
    stopper.join();

    ManualResetEvent already(true);
    EXPECT_TRUE(loop.WaitServing(already, 0));
}

TEST(EventLoop, RunEndsWithTheQuitCode) {
    HeadlessEventLoop loop;
    int posts = 0;
    loop.SetMessageHandler([&](const Message&) {
        ++posts;
        return intptr_t{0};
    });
    std::thread worker([&] {
        loop.Post(Message{kTestMessage, 0, 0});
        loop.Post([&] { loop.Quit(7); });
    });
    EXPECT_EQ(loop.Run(), 7);
    worker.join();
    EXPECT_EQ(posts, 1);
    // Quit from another thread wakes a loop that has nothing to do.
    std::thread quitter([&] {
        std::this_thread::sleep_for(5ms);
        loop.Quit(3);
    });
    EXPECT_EQ(loop.Run(), 3);
    quitter.join();
}

TEST(EventLoop, TimersRepeatUntilKilled) {
    ManualClock clock;
    HeadlessEventLoop loop(&clock);
    int ticks = 0;
    loop.SetTimer(1, 100, [&] { ++ticks; });
    struct Step {
        int advance_ms;
        int ticks_after;
    };
    const Step steps[] = {
        {99, 0}, {1, 1},   {50, 1},
        {50, 2}, {100, 3}, {1000, 4},  // ticks missed while the loop was busy run once
        {99, 4}, {1, 5},
    };
    for (const Step& s : steps) {
        clock.Advance(std::chrono::milliseconds(s.advance_ms));
        loop.ProcessPending();
        EXPECT_EQ(ticks, s.ticks_after) << "after +" << s.advance_ms;
    }
    EXPECT_TRUE(loop.KillTimer(1));
    EXPECT_FALSE(loop.KillTimer(1));
    clock.Advance(1000ms);
    EXPECT_EQ(loop.ProcessPending(), 0);
    EXPECT_EQ(ticks, 5);
}

TEST(EventLoop, TimerResetKillAndMinimumInterval) {
    ManualClock clock;
    HeadlessEventLoop loop(&clock);
    std::vector<int> fired;
    // Killing itself from its callback.
    loop.SetTimer(1, 10, [&] {
        fired.push_back(1);
        loop.KillTimer(1);
    });
    // An interval below the minimum runs at the minimum.
    loop.SetTimer(2, 0, [&] { fired.push_back(2); });
    clock.Advance(9ms);
    loop.ProcessPending();
    EXPECT_TRUE(fired.empty());
    clock.Advance(1ms);
    loop.ProcessPending();
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    clock.Advance(10ms);
    loop.ProcessPending();
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 2}));

    // Setting the same id again replaces the callback and restarts the interval.
    fired.clear();
    clock.Advance(5ms);
    loop.SetTimer(2, 20, [&] { fired.push_back(3); });
    clock.Advance(15ms);
    loop.ProcessPending();
    EXPECT_TRUE(fired.empty());
    clock.Advance(5ms);
    loop.ProcessPending();
    EXPECT_EQ(fired, (std::vector<int>{3}));
}

TEST(EventLoop, TimerOnTheRealClockWakesTheLoop) {
    HeadlessEventLoop loop;
    int ticks = 0;
    loop.SetTimer(5, 10, [&] { ++ticks; });
    auto start = SteadyTime::now();
    EXPECT_TRUE(TurnUntil(loop, [&] { return ticks == 3; }));
    EXPECT_GE(SteadyTime::now() - start, 30ms);
}

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        if (r >= 0) close(r);
        if (w >= 0) close(w);
    }
};

TEST(EventLoop, WatchesAPipe) {
    HeadlessEventLoop loop;
    Pipe pipe;
    ASSERT_GE(pipe.r, 0);
    std::vector<unsigned> events;
    std::string received;
    ASSERT_TRUE(loop.WatchFd(pipe.r, kFdReadable, [&](unsigned ev) {
        events.push_back(ev);
        char buffer[16];
        ssize_t n = read(pipe.r, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }));
    EXPECT_EQ(loop.ProcessPending(), 0);

    std::thread([&] { ASSERT_EQ(write(pipe.w, "ab", 2), 2); }).join();
    EXPECT_TRUE(TurnUntil(loop, [&] { return received == "ab"; }));
    EXPECT_EQ(events, (std::vector<unsigned>{kFdReadable}));
    EXPECT_EQ(loop.ProcessPending(), 0);  // drained: level-triggered callbacks stop

    // No interest: data waits unreported until reading is asked for again.
    ASSERT_TRUE(loop.SetFdInterest(pipe.r, 0));
    ASSERT_EQ(write(pipe.w, "c", 1), 1);
    EXPECT_EQ(loop.ProcessPending(), 0);
    ASSERT_TRUE(loop.SetFdInterest(pipe.r, kFdReadable));
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(received, "abc");

    // The writer goes away: the reader hears of it.
    close(pipe.w);
    pipe.w = -1;
    events.clear();
    EXPECT_EQ(loop.ProcessPending(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0] & kFdHangUp);

    loop.UnwatchFd(pipe.r);
    EXPECT_EQ(loop.ProcessPending(), 0);
    EXPECT_FALSE(loop.SetFdInterest(pipe.r, kFdReadable));
}

TEST(EventLoop, WritableWatchAndUnwatchFromItsOwnCallback) {
    HeadlessEventLoop loop;
    Pipe pipe;
    ASSERT_GE(pipe.w, 0);
    int calls = 0;
    ASSERT_TRUE(loop.WatchFd(pipe.w, kFdWritable, [&](unsigned ev) {
        ++calls;
        EXPECT_EQ(ev, kFdWritable);
        loop.UnwatchFd(pipe.w);
    }));
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(loop.ProcessPending(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.WatchFd(-1, kFdReadable, [](unsigned) {}));
}

TEST(EventLoop, IdleCountsToTheLimitThenRestsUntilTheNextMessage) {
    HeadlessEventLoop loop;
    std::vector<int> counts;
    loop.SetIdleHandler([&](int count) {
        counts.push_back(count);
        return true;
    });
    loop.SetMessageHandler([](const Message&) { return intptr_t{0}; });
    auto expect_counts_up_to = [&](int last) {
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(last + 1));
        for (int i = 0; i <= last; ++i) ASSERT_EQ(counts[i], i);
    };
    for (int i = 0; i < 300; ++i) loop.RunOnce(0);
    expect_counts_up_to(kIdleCountLimit);
    EXPECT_FALSE(loop.RunOnce(0));  // resting

    counts.clear();
    std::thread([&] { loop.Post(Message{kTestMessage, 0, 0}); }).join();
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_TRUE(counts.empty());  // the message first
    for (int i = 0; i < 5; ++i) loop.RunOnce(0);
    expect_counts_up_to(4);

    // A message in the middle starts the count again at 0.
    counts.clear();
    loop.Post([] {});
    loop.RunOnce(0);
    loop.RunOnce(0);
    EXPECT_EQ(counts, (std::vector<int>{0}));
}

TEST(EventLoop, IdleRestsWhenTheHandlerSaysSo) {
    HeadlessEventLoop loop;
    std::vector<int> counts;
    loop.SetIdleHandler([&](int count) {
        counts.push_back(count);
        return count < 3;
    });
    for (int i = 0; i < 20; ++i) loop.RunOnce(0);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3}));
}

TEST(EventLoop, DestructionDropsPendingPostsAndFreesSenders) {
    auto token = std::make_shared<int>(0);
    int handled = 0;
    std::optional<intptr_t> result = 1;
    std::thread sender;
    {
        HeadlessEventLoop loop;
        loop.SetMessageHandler([&](const Message&) {
            ++handled;
            return intptr_t{0};
        });
        for (int i = 0; i < 1000; ++i) loop.Post([token, &handled] { ++handled; });
        loop.Post(Message{kTestMessage, 0, 0});
        sender = std::thread([&] { result = loop.Send(Message{kTestMessage, 0, 0}, kInfinite); });
        EXPECT_TRUE(WaitForPending(loop, 1002));
        EXPECT_EQ(token.use_count(), 1001);
    }
    sender.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace platform
