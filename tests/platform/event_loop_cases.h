// The behaviour every implementation of platform::EventLoop owes its users, as one typed test suite.
// A test program instantiates it with a traits type that says how to make and drive its loop:
//
//   struct Traits {
//       using Loop = ...;  // made on the test's thread, which becomes its owner
//       // Turns the loop, waiting at most about 10 ms a turn, until done() holds; false when it never
//       // does within kWakeBoundMs.
//       static bool TurnUntil(Loop&, const std::function<bool()>& done);
//       // Does what is ready now without waiting and without idle steps; how many of the loop's
//       // handlers and callbacks ran.
//       static int ProcessPending(Loop&);
//       // How many posts and sends wait in the queue.
//       static std::size_t PendingCount(const Loop&);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, EventLoopContract, Traits);
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/sync.h"

namespace platform::event_loop_cases {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

inline constexpr uint32_t kTestMessage = 0x404;
inline constexpr int kWakeBoundMs = 5000;

// Waits until the loop's queue holds n entries, so a test knows a worker's post or send arrived.
template <class Traits>
bool WaitForPending(const typename Traits::Loop& loop, std::size_t n) {
    const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kWakeBoundMs);
    while (Traits::PendingCount(loop) < n) {
        if (SteadyTime::now() > give_up) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Run, ended with -1 instead of hanging when the test's own Quit never comes.
inline int RunBounded(EventLoop& loop) {
    ManualResetEvent returned;
    WorkerThread watchdog("watchdog", [&] {
        if (!returned.Wait(kWakeBoundMs)) loop.Quit(-1);
    });
    const int code = loop.Run();
    returned.Set();
    return code;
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

template <class Traits>
class EventLoopContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(EventLoopContract);

TYPED_TEST_P(EventLoopContract, PostsFromEightThreadsArriveOnceInTheirOrder) {
    using T = TypeParam;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    typename T::Loop loop;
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
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return total == kThreads * kPerThread; }));
    for (auto& w : workers) w.join();
    EXPECT_EQ(T::ProcessPending(loop), 0);  // nothing twice
    EXPECT_TRUE(on_loop_thread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread)) << t;
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TYPED_TEST_P(EventLoopContract, PostsAndClosuresKeepOneOrder) {
    using T = TypeParam;
    typename T::Loop loop;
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
    EXPECT_EQ(T::ProcessPending(loop), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST_P(EventLoopContract, MessagesWithoutAHandlerAreDropped) {
    using T = TypeParam;
    typename T::Loop loop;
    loop.Post(Message{kTestMessage, 0, 0});
    EXPECT_EQ(T::ProcessPending(loop), 1);
    std::optional<intptr_t> result = 1;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = loop.Send(Message{kTestMessage, 0, 0}, kInfinite);
        done.store(true);
    });
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return done.load(); }));
    sender.join();
    EXPECT_FALSE(result.has_value());
}

TYPED_TEST_P(EventLoopContract, SendReturnsTheHandlersResult) {
    using T = TypeParam;
    typename T::Loop loop;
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
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return done.load(); }));
    worker.join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], std::optional<intptr_t>(7000 - i));
}

TYPED_TEST_P(EventLoopContract, SendOnTheLoopThreadCallsTheHandlerDirectly) {
    using T = TypeParam;
    typename T::Loop loop;
    int calls = 0;
    loop.SetMessageHandler([&](const Message& m) {
        ++calls;
        return m.lParam + 1;
    });
    EXPECT_EQ(loop.Send(Message{kTestMessage, 0, 41}, 0), std::optional<intptr_t>(42));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(T::PendingCount(loop), 0u);
}

TYPED_TEST_P(EventLoopContract, SendThatTimesOutIsNeverHandledLater) {
    using T = TypeParam;
    typename T::Loop loop;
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
    EXPECT_EQ(T::PendingCount(loop), 0u);
    T::ProcessPending(loop);
    EXPECT_EQ(calls, 0);
}

TYPED_TEST_P(EventLoopContract, SendEndsWhenStoppedAndIsNeverHandled) {
    using T = TypeParam;
    typename T::Loop loop;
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
        ASSERT_TRUE(WaitForPending<T>(loop, 1));
        if (use_flag) {
            flag.store(true);
        } else {
            stop_event.Set();
        }
        worker.join();
        EXPECT_FALSE(result.has_value());
        T::ProcessPending(loop);
        EXPECT_EQ(calls, 0);
    }
    // Already stopped: not even queued.
    std::atomic<bool> stopped{true};
    std::thread([&] { EXPECT_FALSE(loop.Send(Message{kTestMessage, 0, 0}, kInfinite, stopped)); }).join();
    EXPECT_EQ(T::PendingCount(loop), 0u);
}

// A sender that gives up (its time-out passes, its stop comes) once the handler has begun must wait for
// the handler: the handler may be reading the sender's data. The sender gives up from inside the
// handler, so that the send has surely been taken up when it does, however slowly the loop got to it;
// a time-out of its own could pass on a loaded machine before the loop took the send at all.
TYPED_TEST_P(EventLoopContract, SendWaitsForAHandlerThatOutlastsTheSendersWait) {
    using T = TypeParam;
    typename T::Loop loop;
    std::atomic<bool> sender_returned{false};
    bool returned_during_handler = true;
    platform::ManualResetEvent give_up;
    loop.SetMessageHandler([&](const Message& m) {
        give_up.Set();
        // Time for a sender that did not wait to return, before the handler reads its data.
        std::this_thread::sleep_for(200ms);
        returned_during_handler = sender_returned.load();
        return *reinterpret_cast<const int*>(m.lParam) * 2;
    });
    std::optional<intptr_t> result;
    std::thread worker([&] {
        int on_stack = 21;
        result = loop.Send(Message{kTestMessage, 0, reinterpret_cast<intptr_t>(&on_stack)}, kInfinite, give_up);
        sender_returned.store(true);
    });
    ASSERT_TRUE(WaitForPending<T>(loop, 1));
    T::ProcessPending(loop);
    worker.join();
    EXPECT_FALSE(returned_during_handler);
    EXPECT_EQ(result, std::optional<intptr_t>(42));
}

// Workers send with short time-outs while the loop turns only now and then: every send is either
// handled and answered, or neither. A send answered "not delivered" that still ran, or one that ran
// twice, breaks the count.
TYPED_TEST_P(EventLoopContract, SendIsHandledExactlyWhenItIsAnswered) {
    using T = TypeParam;
    constexpr int kWorkers = 4;
    constexpr int kSends = 150;
    typename T::Loop loop;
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
    EXPECT_TRUE(T::TurnUntil(loop, [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(handled % 7 * 100));
        return finished.load() == kWorkers;
    }));
    for (auto& w : workers) w.join();
    T::ProcessPending(loop);
    EXPECT_EQ(handled, answered.load());
    EXPECT_EQ(wrong.load(), 0);
}

// The loop thread waits for a worker that, before it can finish, sends to the loop thread.
TYPED_TEST_P(EventLoopContract, WaitServingServesTheSendOfTheWorkerItWaitsFor) {
    using T = TypeParam;
    typename T::Loop loop;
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
    EXPECT_EQ(T::ProcessPending(loop), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"send", "post"}));
}

TYPED_TEST_P(EventLoopContract, WaitServingEndsOnTimeOutAndOnStop) {
    using T = TypeParam;
    typename T::Loop loop;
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

TYPED_TEST_P(EventLoopContract, RunEndsWithTheQuitCode) {
    using T = TypeParam;
    typename T::Loop loop;
    int posts = 0;
    loop.SetMessageHandler([&](const Message&) {
        ++posts;
        return intptr_t{0};
    });
    std::thread worker([&] {
        loop.Post(Message{kTestMessage, 0, 0});
        loop.Post([&] { loop.Quit(7); });
    });
    EXPECT_EQ(RunBounded(loop), 7);
    worker.join();
    EXPECT_EQ(posts, 1);
    // Quit from another thread wakes a loop that has nothing to do.
    std::thread quitter([&] {
        std::this_thread::sleep_for(5ms);
        loop.Quit(3);
    });
    EXPECT_EQ(RunBounded(loop), 3);
    quitter.join();
    // A Quit that comes first ends the next Run at once.
    loop.Quit(5);
    EXPECT_EQ(RunBounded(loop), 5);
}

TYPED_TEST_P(EventLoopContract, TimerOnTheRealClockWakesTheLoop) {
    using T = TypeParam;
    typename T::Loop loop;
    int ticks = 0;
    // The clock is read before the timer is set: a thread preempted between the two would otherwise
    // start counting late and see the third tick "early".
    auto start = SteadyTime::now();
    loop.SetTimer(5, 10, [&] { ++ticks; });
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return ticks == 3; }));
    EXPECT_GE(SteadyTime::now() - start, 30ms);
}

// On real time only lower bounds hold: a timer never fires early, however late it may be.
TYPED_TEST_P(EventLoopContract, TimerKillsItselfRunsAtTheMinimumAndRestartsWhenSetAgain) {
    using T = TypeParam;
    typename T::Loop loop;
    std::vector<int> fired;
    std::vector<SteadyTime::duration> at;
    const auto start = SteadyTime::now();
    bool killed_in_callback = false;
    loop.SetTimer(1, 10, [&] {
        fired.push_back(1);
        killed_in_callback = loop.KillTimer(1);
    });
    // An interval below the minimum runs at the minimum.
    loop.SetTimer(2, 0, [&] {
        fired.push_back(2);
        at.push_back(SteadyTime::now() - start);
    });
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return at.size() == 3; }));
    EXPECT_TRUE(killed_in_callback);
    EXPECT_FALSE(loop.KillTimer(1));
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 1), 1);
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], static_cast<int>(i + 1) * 10ms) << i;

    // Setting the same id again replaces the callback and restarts the interval.
    fired.clear();
    const auto reset_at = SteadyTime::now();
    SteadyTime::duration replaced_after{};
    loop.SetTimer(2, 60, [&] {
        fired.push_back(3);
        replaced_after = SteadyTime::now() - reset_at;
    });
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return !fired.empty(); }));
    EXPECT_EQ(fired, (std::vector<int>{3}));
    EXPECT_GE(replaced_after, 60ms);
    EXPECT_TRUE(loop.KillTimer(2));
}

TYPED_TEST_P(EventLoopContract, TicksMissedWhileTheLoopWasBusyRunOnce) {
    using T = TypeParam;
    typename T::Loop loop;
    int ticks = 0;
    loop.SetTimer(1, 10, [&] { ++ticks; });
    std::this_thread::sleep_for(100ms);  // the owner thread busy for ten intervals
    T::ProcessPending(loop);
    EXPECT_EQ(ticks, 1);
    // The next tick keeps to the interval from there.
    const auto after_busy = SteadyTime::now();
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return ticks == 2; }));
    EXPECT_LE(SteadyTime::now() - after_busy, 2s);
}

TYPED_TEST_P(EventLoopContract, WatchesAPipe) {
    using T = TypeParam;
    typename T::Loop loop;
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
    EXPECT_EQ(T::ProcessPending(loop), 0);

    std::thread([&] { ASSERT_EQ(write(pipe.w, "ab", 2), 2); }).join();
    EXPECT_TRUE(T::TurnUntil(loop, [&] { return received == "ab"; }));
    EXPECT_EQ(events, (std::vector<unsigned>{kFdReadable}));
    EXPECT_EQ(T::ProcessPending(loop), 0);  // drained: level-triggered callbacks stop

    // No interest: data waits unreported until reading is asked for again.
    ASSERT_TRUE(loop.SetFdInterest(pipe.r, 0));
    ASSERT_EQ(write(pipe.w, "c", 1), 1);
    EXPECT_EQ(T::ProcessPending(loop), 0);
    ASSERT_TRUE(loop.SetFdInterest(pipe.r, kFdReadable));
    EXPECT_EQ(T::ProcessPending(loop), 1);
    EXPECT_EQ(received, "abc");

    // The writer goes away: the reader hears of it.
    close(pipe.w);
    pipe.w = -1;
    events.clear();
    EXPECT_EQ(T::ProcessPending(loop), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0] & kFdHangUp);

    loop.UnwatchFd(pipe.r);
    EXPECT_EQ(T::ProcessPending(loop), 0);
    EXPECT_FALSE(loop.SetFdInterest(pipe.r, kFdReadable));
}

TYPED_TEST_P(EventLoopContract, WritableWatchAndUnwatchFromItsOwnCallback) {
    using T = TypeParam;
    typename T::Loop loop;
    Pipe pipe;
    ASSERT_GE(pipe.w, 0);
    int calls = 0;
    ASSERT_TRUE(loop.WatchFd(pipe.w, kFdWritable, [&](unsigned ev) {
        ++calls;
        EXPECT_EQ(ev, kFdWritable);
        loop.UnwatchFd(pipe.w);
    }));
    EXPECT_EQ(T::ProcessPending(loop), 1);
    EXPECT_EQ(T::ProcessPending(loop), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(loop.WatchFd(-1, kFdReadable, [](unsigned) {}));
    // Nothing to wait for: a closed descriptor, or a plain file, which is always ready.
    const int closed = dup(pipe.w);
    ASSERT_GE(closed, 0);
    close(closed);
    EXPECT_FALSE(loop.WatchFd(closed, kFdReadable, [](unsigned) {}));
    const int file = memfd_create("plain", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_FALSE(loop.WatchFd(file, kFdReadable, [](unsigned) {}));
    close(file);
}

// A descriptor ready for reading and writing at once is reported in one call with both.
TYPED_TEST_P(EventLoopContract, ReadyBothWaysIsOneCall) {
    using T = TypeParam;
    typename T::Loop loop;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<unsigned> events;
    ASSERT_TRUE(loop.WatchFd(pair[0], kFdReadable | kFdWritable, [&](unsigned ev) { events.push_back(ev); }));
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(T::ProcessPending(loop), 1);
    EXPECT_EQ(events, (std::vector<unsigned>{kFdReadable | kFdWritable}));

    // Watching again replaces the interest and the callback.
    std::vector<unsigned> again;
    ASSERT_TRUE(loop.WatchFd(pair[0], kFdWritable, [&](unsigned ev) { again.push_back(ev); }));
    EXPECT_EQ(T::ProcessPending(loop), 1);
    EXPECT_EQ(again, (std::vector<unsigned>{kFdWritable}));
    EXPECT_EQ(events.size(), 1u);
    loop.UnwatchFd(pair[0]);
    close(pair[0]);
    close(pair[1]);
}

// Through Run, as the program has it: the counts go 0..limit, rest until a message, start again at 0,
// and start again when a post arrives in the middle.
TYPED_TEST_P(EventLoopContract, IdleCountsUnderRunRestAndStartAgain) {
    using T = TypeParam;
    typename T::Loop loop;
    std::vector<int> counts;
    int phase = 0;
    std::thread late_poster;
    std::size_t counts_at_message = 0;
    loop.SetMessageHandler([&](const Message&) {
        counts_at_message = counts.size();
        phase = 2;
        return intptr_t{0};
    });
    loop.SetIdleHandler([&](int count) {
        counts.push_back(count);
        if (phase == 0 && count == kIdleCountLimit) {
            phase = 1;
            // Nothing else comes for a while: the loop must rest meanwhile, not count on.
            late_poster = std::thread([&loop] {
                std::this_thread::sleep_for(60ms);
                loop.Post(Message{kTestMessage, 0, 0});
            });
        } else if (phase == 2 && count == 4) {
            phase = 3;
            loop.Post([] {});
        } else if (phase == 3 && count == 2) {
            loop.Quit(0);
        }
        return true;
    });
    EXPECT_EQ(RunBounded(loop), 0);
    late_poster.join();
    std::vector<int> expected;
    for (int i = 0; i <= kIdleCountLimit; ++i) expected.push_back(i);
    EXPECT_EQ(counts_at_message, expected.size());
    for (int i = 0; i <= 4; ++i) expected.push_back(i);
    for (int i = 0; i <= 2; ++i) expected.push_back(i);
    EXPECT_EQ(counts, expected);
}

TYPED_TEST_P(EventLoopContract, IdleUnderRunRestsWhenTheHandlerSaysSo) {
    using T = TypeParam;
    typename T::Loop loop;
    std::vector<int> counts;
    loop.SetIdleHandler([&](int count) {
        counts.push_back(count);
        return count < 3;
    });
    std::thread quitter([&] {
        std::this_thread::sleep_for(50ms);
        loop.Quit(0);
    });
    EXPECT_EQ(RunBounded(loop), 0);
    quitter.join();
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3}));
}

TYPED_TEST_P(EventLoopContract, DestructionDropsPendingPostsAndFreesSenders) {
    using T = TypeParam;
    auto token = std::make_shared<int>(0);
    int handled = 0;
    std::optional<intptr_t> result = 1;
    std::thread sender;
    {
        typename T::Loop loop;
        loop.SetMessageHandler([&](const Message&) {
            ++handled;
            return intptr_t{0};
        });
        for (int i = 0; i < 1000; ++i) loop.Post([token, &handled] { ++handled; });
        loop.Post(Message{kTestMessage, 0, 0});
        sender = std::thread([&] { result = loop.Send(Message{kTestMessage, 0, 0}, kInfinite); });
        EXPECT_TRUE(WaitForPending<T>(loop, 1002));
        EXPECT_EQ(token.use_count(), 1001);
    }
    sender.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(token.use_count(), 1);
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, PostsFromEightThreadsArriveOnceInTheirOrder,
                            PostsAndClosuresKeepOneOrder, MessagesWithoutAHandlerAreDropped,
                            SendReturnsTheHandlersResult, SendOnTheLoopThreadCallsTheHandlerDirectly,
                            SendThatTimesOutIsNeverHandledLater, SendEndsWhenStoppedAndIsNeverHandled,
                            SendWaitsForAHandlerThatOutlastsTheSendersWait, SendIsHandledExactlyWhenItIsAnswered,
                            WaitServingServesTheSendOfTheWorkerItWaitsFor, WaitServingEndsOnTimeOutAndOnStop,
                            RunEndsWithTheQuitCode, TimerOnTheRealClockWakesTheLoop,
                            TimerKillsItselfRunsAtTheMinimumAndRestartsWhenSetAgain,
                            TicksMissedWhileTheLoopWasBusyRunOnce, WatchesAPipe,
                            WritableWatchAndUnwatchFromItsOwnCallback, ReadyBothWaysIsOneCall,
                            IdleCountsUnderRunRestAndStartAgain, IdleUnderRunRestsWhenTheHandlerSaysSo,
                            DestructionDropsPendingPostsAndFreesSenders);

}  // namespace platform::event_loop_cases
