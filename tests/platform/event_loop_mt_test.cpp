/*
 * Runs the shared contract suite against the headless loop, then checks timers and idle calls by
 * stepping that loop by hand. The timer cases move a ManualClock and then call ProcessPending, so
 * time passes only where a test says so. The idle cases call RunOnce(0) and compare the counts
 * their handler recorded. In both, the order is to advance or post first, turn the loop next and
 * look at the result last.
 */
#include "platform/event_loop_headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "tests/platform/event_loop_cases.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using namespace event_loop_cases;  // the shared suite and its constants
using SteadyTime = std::chrono::steady_clock;

struct HeadlessTraits {
    using Loop = HeadlessEventLoop;
    // The condition is tested before the deadline. One that already holds needs no turn, and one
    // met by the last turn still counts even if that turn ran past the deadline.
    static bool TurnUntil(Loop& loop, const std::function<bool()>& done) {
        const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kWakeBoundMs);
        while (!done()) {
            if (SteadyTime::now() > give_up) return false;
            loop.RunOnce(10);
        }
        return true;
    }
    static int ProcessPending(Loop& loop) { return loop.ProcessPending(); }
    static std::size_t PendingCount(const Loop& loop) { return loop.PendingCount(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, EventLoopContract, HeadlessTraits);

// The cases below step the headless loop by hand, on virtual time or one turn at a time.

TEST(EventLoop, TimersRepeatUntilKilled) {
    ManualClock clock;
    HeadlessEventLoop loop(&clock);
    int ticks = 0;
    loop.SetTimer(1, 100, [&] { ++ticks; });
    struct Step {
        int advance_ms;
        int ticks_after;
    };
    // Time adds up over the rows: ticks come at 100, 200 and 300 ms. The step of 1000 ends at 1300
    // and gives one tick instead of ten, and the interval starts anew there, so the next is due at
    // 1400.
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
    // Counted from the start of the test, timer 2 last ran at 20 ms and was set again at 25, so it
    // is due at 45. At 40 ms the old interval, or the new one counted from the last run, would
    // already have fired.
    clock.Advance(15ms);
    loop.ProcessPending();
    EXPECT_TRUE(fired.empty());
    clock.Advance(5ms);
    loop.ProcessPending();
    EXPECT_EQ(fired, (std::vector<int>{3}));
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
    // The join makes sure the message is queued before the loop turns, though it comes from
    // another thread.
    std::thread([&] { loop.Post(Message{kTestMessage, 0, 0}); }).join();
    EXPECT_TRUE(loop.RunOnce(0));
    EXPECT_TRUE(counts.empty());  // the message first
    for (int i = 0; i < 5; ++i) loop.RunOnce(0);
    expect_counts_up_to(4);

    // A message in the middle starts the count again at 0.
    counts.clear();
    loop.Post([] {});
    loop.RunOnce(0);
    // One turn goes to the posted function and one to the idle call. A count that merely carried
    // on would give 5 here.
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

}  // namespace
}  // namespace platform
