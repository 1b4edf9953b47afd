/*
 * Runs the synchronization primitives from real threads: events, waits on several events, a
 * recursive lock, self-joining threads and thread priorities. The blocking tests share one shape:
 * a helper thread begins a wait, the test thread sleeps a few milliseconds so that the wait has
 * probably started, then signals and joins. Helpers write plain variables that are read only after
 * the join, which is what makes those reads race-free. The priority tests change short-lived
 * threads and then confirm that the calling thread kept its own values.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock;

// A generous bound for waits that must end because something wakes them; a lost wake-up shows as a
// failed test instead of a hung one.
constexpr int kWakeBoundMs = 5000;

// The cast drops the fraction, so 29.9 ms counts as 29 and a lower-bound check never passes
// through rounding.
long ElapsedMs(SteadyTime::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - since).count());
}

TEST(ManualResetEvent, StaysSetUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    // Manual reset: waiting does not consume the signal.
    EXPECT_TRUE(event.Wait(0));
    // Had the wait above consumed the signal, this one would never return.
    EXPECT_TRUE(event.Wait(kInfinite));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));

    ManualResetEvent initially(true);
    EXPECT_TRUE(initially.Wait(0));
}

TEST(ManualResetEvent, TimesOutAfterItsTimeOut) {
    ManualResetEvent event;
    auto start = SteadyTime::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(ElapsedMs(start), 30);
    // A negative time-out other than kInfinite does not wait.
    start = SteadyTime::now();
    // The clock was restarted just above, so the first wait's 30 ms do not count here; the limit
    // below is only slack for scheduling.
    EXPECT_FALSE(event.Wait(-5));
    EXPECT_LT(ElapsedMs(start), 30);
}

TEST(ManualResetEvent, OneSetWakesEveryWaiter) {
    ManualResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(kWakeBoundMs)) ++woken;
        });
    }
    // The sleep makes it likely that all four are blocked, but the result does not depend on it: a
    // waiter that arrives late finds the event still set.
    std::this_thread::sleep_for(5ms);
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(ManualResetEvent, StopFlagEndsAnInfiniteWait) {
    ManualResetEvent event;
    std::atomic<bool> stop{false};
    // Starts as true, so the false expected below has to come from Wait itself.
    bool result = true;
    auto start = SteadyTime::now();
    std::thread waiter([&] { result = event.Wait(kInfinite, stop); });
    std::this_thread::sleep_for(10ms);
    // A plain store notifies nobody, so the wait has to notice the flag without the event ever
    // being set.
    stop.store(true);
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_LT(ElapsedMs(start), kWakeBoundMs);
}

TEST(ManualResetEvent, StopEventEndsAnInfiniteWait) {
    ManualResetEvent event;
    ManualResetEvent stop;
    bool result = true;
    std::thread waiter([&] { result = event.Wait(kInfinite, stop); });
    std::this_thread::sleep_for(5ms);
    stop.Set();
    waiter.join();
    EXPECT_FALSE(result);
}

TEST(ManualResetEvent, RequestedStopWinsOverASetEvent) {
    ManualResetEvent event(true);
    std::atomic<bool> flag{true};
    ManualResetEvent stop_event(true);
    EXPECT_FALSE(event.Wait(kInfinite, flag));
    EXPECT_FALSE(event.Wait(kInfinite, stop_event));
    // Clearing the sources must be enough to make the same waits succeed: a stop is not
    // remembered, and the two refused waits left the event set. A zero time-out therefore
    // suffices.
    flag.store(false);
    stop_event.Reset();
    EXPECT_TRUE(event.Wait(0, flag));
    EXPECT_TRUE(event.Wait(0, stop_event));
}

TEST(WaitAny, ReportsTheLowestSetEventOrWhyItEnded) {
    // One row: which events are set before the wait, which stop source is requested, and the
    // result, either an index into the list or one of the kWait constants.
    struct Case {
        const char* name;
        std::array<bool, 3> set;
        bool stop_flag;
        bool stop_event;
        int expected;
    };
    const Case cases[] = {
        {"none set", {false, false, false}, false, false, kWaitTimeout},
        {"only the last", {false, false, true}, false, false, 2},
        {"lowest of several", {false, true, true}, false, false, 1},
        {"first", {true, true, true}, false, false, 0},
        {"stop flag before events", {true, false, false}, true, false, kWaitStopped},
        {"stop event before events", {false, true, false}, false, true, kWaitStopped},
        {"stop flag with none set", {false, false, false}, true, false, kWaitStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualResetEvent events[3];
        for (int i = 0; i < 3; ++i) {
            if (c.set[i]) events[i].Set();
        }
        std::atomic<bool> flag{c.stop_flag};
        ManualResetEvent stop_event(c.stop_event);
        // Without an assignment the condition asks for no stop. No row requests both sources,
        // because the second assignment would replace the first.
        StopCondition stop;
        if (c.stop_flag) stop = StopCondition(flag);
        if (c.stop_event) stop = StopCondition(stop_event);
        // With a zero time-out this is a poll of the state prepared above. For {false, true, true}
        // the answer is 1, the lower of the two set indexes; with a stop requested, a set event no
        // longer matters.
        EXPECT_EQ(WaitAny({&events[0], &events[1], &events[2]}, 0, stop), c.expected);
    }
}

TEST(WaitAny, WakesForTheEventSetLater) {
    ManualResetEvent events[3];
    int result = kWaitTimeout;
    std::thread waiter([&] { result = WaitAny({&events[0], &events[1], &events[2]}, kWakeBoundMs); });
    std::this_thread::sleep_for(5ms);
    events[2].Set();
    waiter.join();
    EXPECT_EQ(result, 2);
}

TEST(WaitAny, TimesOutAndSkipsMissingEvents) {
    ManualResetEvent event;
    auto start = SteadyTime::now();
    // A null entry neither counts as set nor ends the wait early, hence the lower bound on the
    // elapsed time. It still keeps its place in the list: once the event is set, the second call
    // reports 1, not 0.
    EXPECT_EQ(WaitAny({nullptr, &event}, 20), kWaitTimeout);
    EXPECT_GE(ElapsedMs(start), 20);
    event.Set();
    EXPECT_EQ(WaitAny({nullptr, &event}, 20), 1);
}

TEST(WaitAny, StopWakesAnInfiniteWait) {
    for (bool use_flag : {true, false}) {
        SCOPED_TRACE(use_flag ? "flag" : "event");
        ManualResetEvent event;
        std::atomic<bool> flag{false};
        ManualResetEvent stop_event;
        // 0 would mean that the event was set, which never happens here, so a result left
        // unwritten fails the test.
        int result = 0;
        std::thread waiter([&] {
            result = use_flag ? WaitAny({&event}, kInfinite, flag) : WaitAny({&event}, kInfinite, stop_event);
        });
        std::this_thread::sleep_for(5ms);
        if (use_flag) {
            flag.store(true);
        } else {
            stop_event.Set();
        }
        waiter.join();
        EXPECT_EQ(result, kWaitStopped);
    }
}

TEST(WaitAny, RefusesMoreEventsThanItCanWaitFor) {
    // Sized once and never grown, so the pointers collected below stay valid.
    std::vector<ManualResetEvent> events(kMaxWaitEvents + 1);
    std::vector<const ManualResetEvent*> pointers;
    for (auto& e : events) pointers.push_back(&e);
    EXPECT_THROW(WaitAny(pointers, 0), std::length_error);
    // Now the list is exactly at the limit. Setting only its last event shows that the highest
    // allowed index is really looked at.
    pointers.pop_back();
    events[kMaxWaitEvents - 1].Set();
    EXPECT_EQ(WaitAny(pointers, 0), static_cast<int>(kMaxWaitEvents - 1));
}

// Two threads hand a turn back and forth through events, each waiting with WaitAny on its own event and
// a shared stop event, as a receive thread does. A wake-up lost between the check and the sleep, or a
// link left behind on an event, stalls or corrupts a round.
TEST(WaitAny, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 2000;
    ManualResetEvent ping, pong, stop;
    std::atomic<int> failures{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Index 0 is ping; any other result is a time-out or a stop, and both end this
            // thread's part.
            if (WaitAny({&ping}, kWakeBoundMs, stop) != 0) {
                ++failures;
                return;
            }
            // Reset must come before pong is set. The other way round, the main thread could
            // answer pong with the next ping before this Reset ran, the Reset would wipe that ping
            // out, and both sides would wait for each other.
            ping.Reset();
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        // Here the stop event is an ordinary list entry at index 0, so pong is index 1. Nothing
        // sets stop during the rounds, so anything but 1 is a failure.
        if (WaitAny({&stop, &pong}, kWakeBoundMs) != 1) {
            ++failures;
            break;
        }
        // Safe from the same race because the other thread sets pong again only after the next
        // ping, which comes after this line.
        pong.Reset();
    }
    // After an early break the other thread may still be waiting for a ping; the stop lets it
    // leave at once instead of using up its time-out before the join.
    stop.Set();
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers) {
    CriticalSection section;
    section.Lock();
    {
        // The second lock by the same thread; a lock that is not recursive would block here for
        // ever.
        CriticalSectionGuard again(section);
        bool other_got_it = true;
        // The attempt needs a thread of its own, since the owner would simply be let in again.
        // Joining in the same statement makes the result ready for the next line.
        std::thread([&] { other_got_it = section.TryLock(); }).join();
        EXPECT_FALSE(other_got_it);
    }
    // Still held once: another thread is still shut out.
    bool other_got_it = true;
    std::thread([&] { other_got_it = section.TryLock(); }).join();
    EXPECT_FALSE(other_got_it);
    section.Unlock();
    // Both levels are released now, so the attempt succeeds, and the thread that took the lock
    // must also give it back before it ends.
    std::thread([&] {
        other_got_it = section.TryLock();
        if (other_got_it) section.Unlock();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(CriticalSection, GuardsSharedDataAcrossThreads) {
    CriticalSection section;
    long counter = 0;  // deliberately not atomic: the lock alone must protect it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                CriticalSectionGuard outer(section);
                // Each round holds the lock twice, and the counter is protected until both guards
                // are gone.
                std::scoped_lock inner(section);  // the standard lock names take it too
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 5000 rounds; a lost update would leave a smaller number.
    EXPECT_EQ(counter, 20000);
}

TEST(WorkerThread, IsJoinedWhenItGoesOutOfScope) {
    std::atomic<bool> finished{false};
    {
        // Nothing calls Join, so only the end of the scope can wait for the thread. The 20 ms
        // sleep makes it likely that the body is still running then, and the flag lives outside
        // the block so that the body can still write it.
        WorkerThread worker("kv-test", [&] {
            std::this_thread::sleep_for(20ms);
            finished.store(true);
        });
        EXPECT_TRUE(worker.Joinable());
    }
    EXPECT_TRUE(finished.load());
}

TEST(WorkerThread, StartJoinsTheEarlierThreadAndNamesTheNewOne) {
    std::atomic<int> finished{0};
    std::string name;
    WorkerThread worker;
    EXPECT_FALSE(worker.Joinable());
    worker.Join();  // nothing to join: returns at once
    worker.Start("first", [&] {
        std::this_thread::sleep_for(10ms);
        ++finished;
    });
    // The first body is probably still asleep at this point, so Start has to wait for it before it
    // takes on the new one.
    worker.Start("a-very-long-thread-name", [&] {
        char buffer[32] = {};
        // Linux keeps at most 15 characters of a thread name plus the NUL, which is why the name
        // expected below is cut after "thr".
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        ++finished;
    });
    worker.Join();
    // The Join above covers the second thread only; the count of 2 also relies on Start having
    // waited for the first.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_FALSE(worker.Joinable());
    EXPECT_EQ(name, "a-very-long-thr");

    std::atomic<bool> moved_finished{false};
    WorkerThread other("moved", [&] {
        std::this_thread::sleep_for(10ms);
        moved_finished.store(true);
    });
    // The running thread changes hands, so the Join on worker must now wait for the body that was
    // started through other.
    worker = std::move(other);
    worker.Join();
    EXPECT_TRUE(moved_finished.load());
}

TEST(ThreadNice, LowersOnlyTheCallingThread) {
    // On Linux each thread has its own nice value, and passing a thread id reads that one thread.
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // A higher nice value means a lower priority, which needs no privilege. 19 is the top of the
    // range: from 0 the target is 3, from 18 it is 19.
    const int wanted = std::min(main_nice + 3, 19);
    bool ok = false;
    int seen = 0;
    std::thread([&] {
        ok = SetCurrentThreadNice(wanted);
        seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), main_nice);
}

TEST(ThreadNice, PriorityLevelsMapToNiceValues) {
    // The idle and time-critical levels begin exactly at -15 and 15: the values next to them still
    // fall to the nearest ordinary level.
    const std::pair<int, int> cases[] = {{-15, 19}, {-20, 19}, {-2, 10}, {-1, 5},   {0, 0},   {1, -5},
                                         {2, -10},  {3, -10},  {-5, 10}, {15, -20}, {31, -20},
                                         {-14, 10}, {14, -10}};
    // Values between the levels share a result: -5 and -14 give 10 as -2 does, and 3 and 14 give
    // -10 as 2 does, while 15 and 31 both give -20.
    for (auto [priority, nice] : cases) EXPECT_EQ(NiceForThreadPriority(priority), nice) << priority;
}

TEST(ThreadPriority, LevelsGiveThePolicyAndNiceValueOfTheCallingThreadOnly) {
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    const int main_policy = sched_getscheduler(0);
    struct Case {
        int priority;
        bool from_idle;  // the thread is made by an idle thread, whose policy it takes
        int policy;
        int nice;  // checked for the normal policy
    };
    // Every value from -15 down is the idle level, from any thread; -14, just above it, is the lowest
    // ordinary level, and a thread an idle one made leaves the idle policy for it.
    const Case cases[] = {
        {-15, false, SCHED_IDLE, 0}, {-20, false, SCHED_IDLE, 0}, {-2, false, SCHED_OTHER, 10},
        {-1, false, SCHED_OTHER, 5}, {-1, true, SCHED_OTHER, 5},  {-15, true, SCHED_IDLE, 0},
        {-20, true, SCHED_IDLE, 0},  {-14, false, SCHED_OTHER, 10}, {-14, true, SCHED_OTHER, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.priority << (c.from_idle ? " from an idle thread" : ""));
        // A new thread starts with its creator's nice value. With the main thread at 7, the rows
        // that want 5 are skipped and those that want 10 still run.
        if (c.policy == SCHED_OTHER && c.nice < main_nice) continue;  // raising needs a privilege
        bool ok = false;
        int policy = -1, nice = 0;
        // Runs inside the thread under test and reads back the policy and nice value there, since
        // both belong to the calling thread. The captured variables are read only after the joins.
        auto body = [&] {
            ok = SetCurrentThreadPriority(c.priority);
            policy = sched_getscheduler(0);
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        };
        std::thread([&] {
            if (c.from_idle) {
                // SCHED_IDLE accepts only the static priority 0, which the empty braces give.
                sched_param none{};
                ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &none), 0);
                // A thread made with default attributes inherits the policy of its creator, so
                // body starts out idle here.
                std::thread(body).join();
            } else {
                body();
            }
        }).join();
        // Leaving the idle policy may be refused to a process without the privilege; what it asks
        // for otherwise is always allowed.
        if (c.from_idle && c.policy == SCHED_OTHER && !ok) continue;
        EXPECT_TRUE(ok);
        EXPECT_EQ(policy, c.policy);
        // The idle rows carry 0 as a filler, so their nice value is not compared.
        if (c.policy == SCHED_OTHER) {
            EXPECT_EQ(nice, c.nice);
        }
    }
    EXPECT_EQ(sched_getscheduler(0), main_policy);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), main_nice);
}

}  // namespace
}  // namespace platform
