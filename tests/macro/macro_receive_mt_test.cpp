/*
 * Checks the macro's receive buffer, which keeps at most 18000 bytes, while one thread appends and
 * another plays the run that consumes. Without the hold an append drops the oldest bytes to fit.
 * With bHoldBuffer set it waits for room instead, but gives up and drops after all when the run is
 * aborted, stopped or itself waiting, when a dialog is open, or when the time bound passes. The
 * tests drive MacroContext directly, with no interpreter and no host.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "macro/macro_context.h"
#include "platform/sync.h"

using namespace macro;
using namespace std::chrono_literals;

namespace {

// The step of 7 shares no factor with 26, so the letters repeat only after 26 bytes and a
// neighbouring seed differs at every position. Lost or shifted bytes therefore show up in a
// comparison.
std::string Bytes(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}

}  // namespace

TEST(MacroReceive, WithoutTheHoldTheNewestBytesStay) {
    struct Case {
        bool hold;
        bool dialog_open;  // hDoneEvent reset
        std::size_t first, second;
    } cases[] = {
        {false, false, 12800, 7200},
        {false, false, 12800, 12800},
        {true, true, 12800, 12800},  // a pending dialog: the hold does not wait, the oldest go
        {false, false, 20000, 0},    // more than the buffer holds in one append
    };
    for (const Case& c : cases) {
        MacroContext ctx;
        ctx.bHoldBuffer.store(c.hold);
        if (c.dialog_open) ctx.hDoneEvent.Reset();
        std::string a = Bytes(c.first, 1), b = Bytes(c.second, 2);
        ctx.AppendReceiveData(a.data(), a.size());
        ctx.AppendReceiveData(b.data(), b.size());
        std::string all = a + b;
        // The expected text is the tail of everything sent: 12800 + 7200 is 20000, so the first
        // 2000 bytes must be gone. The test keeps no record of which append they came from.
        std::string want = all.substr(all.size() > 18000 ? all.size() - 18000 : 0);
        EXPECT_EQ(ctx.ReceivedData(), want) << c.first << "+" << c.second;
        EXPECT_TRUE(ctx.hDataEvent.IsSet());
    }
}

TEST(MacroReceive, TheHoldWaitsForTheMacroToMakeRoomAndLosesNothing) {
    MacroContext ctx;
    ctx.bHoldBuffer.store(true);
    std::string sent, got;
    std::atomic<bool> done{false};
    platform::WorkerThread consumer("consumer", [&] {
        // The order of the two conditions matters: done is stored after the last append, so once
        // it reads true an empty buffer means that nothing more will come.
        while (!done.load() || !ctx.ReceivedData().empty()) {
            ctx.hDataEvent.Wait(50);
            // Reset comes before the read: bytes appended after it set the event again. The other
            // way round, the signal for bytes arriving in between would be wiped out.
            ctx.hDataEvent.Reset();
            std::string now = ctx.ReceivedData();
            got += now;
            // Only the bytes just copied are removed; what was appended since the copy stays for
            // the next pass.
            ctx.ConsumeReceiveData(now.size());
            std::this_thread::sleep_for(1ms);
        }
    });
    // Two chunks make 25600 bytes and do not fit together, so the producer depends on the consumer
    // again and again.
    for (int i = 0; i < 40; ++i) {
        std::string chunk = Bytes(12800, i);
        sent += chunk;
        ctx.AppendReceiveData(chunk.data(), chunk.size());
    }
    done.store(true);
    // The consumer writes to got without a lock, so it may be compared only after the join.
    consumer.Join();
    EXPECT_EQ(got, sent);
}

TEST(MacroReceive, AStoppedRunEndsTheHoldsWait) {
    MacroContext ctx;
    ctx.bHoldBuffer.store(true);
    std::string a = Bytes(12800, 1);
    ctx.AppendReceiveData(a.data(), a.size());
    platform::WorkerThread stopper("stopper", [&] {
        std::this_thread::sleep_for(50ms);
        // Only the flag is stored and no event is set, so the waiting append has to notice it
        // without being woken.
        ctx.bAbort.store(true);
    });
    auto start = std::chrono::steady_clock::now();
    ctx.AppendReceiveData(a.data(), a.size());  // no room, nobody consumes
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(ctx.ReceivedData().size(), 18000u);
}

TEST(MacroReceive, TheHoldNeverKeepsTheProgramWaitingForARunThatCannotMakeRoom) {
    // What happens, 50 ms into the wait, on the run's side; nothing: the wait's own bound.
    enum class Then { kAbort, kStopsInTheDebugger, kWaitsForTheProgram, kNothing };
    struct Case {
        const char* name;
        Then then;
        std::chrono::milliseconds within;
    };
    const Case cases[] = {
        {"the run is stopped", Then::kAbort, 900ms},
        {"the run stands in the debugger", Then::kStopsInTheDebugger, 900ms},
        {"the run waits for the program's thread", Then::kWaitsForTheProgram, 900ms},
        {"the run never consumes", Then::kNothing,
         std::chrono::milliseconds(MacroContext::kHoldWaitMaxMs + 1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacroContext ctx;
        ctx.bHoldBuffer.store(true);
        std::string a = Bytes(12800, 1), b = Bytes(12800, 2);
        ctx.AppendReceiveData(a.data(), a.size());
        platform::WorkerThread side("run", [&] {
            std::this_thread::sleep_for(50ms);
            if (c.then == Then::kAbort) ctx.Abort();
            if (c.then == Then::kStopsInTheDebugger) {
                // The flag is stored before the event is set, so the append that wakes up already
                // finds the reason to give up.
                ctx.bStopped.store(true);
                ctx.hSpaceEvent.Set();
            }
            if (c.then == Then::kWaitsForTheProgram) {
                ctx.nWaitingForProgram.fetch_add(1);
                ctx.hSpaceEvent.Set();
            }
        });
        auto start = std::chrono::steady_clock::now();
        ctx.AppendReceiveData(b.data(), b.size());
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, c.within);
        // The lower bound shows that the append really waited for its full time, with 100 ms of
        // slack for timers.
        if (c.then == Then::kNothing) {
            EXPECT_GE(took, std::chrono::milliseconds(MacroContext::kHoldWaitMaxMs - 100));
        }
        // Given up as without the hold: the newest bytes are kept.
        const std::string kept = ctx.ReceivedData();
        // This has to be an assertion: with fewer than 12800 bytes the subtraction below would
        // wrap around and substr would throw.
        ASSERT_EQ(kept.size(), 18000u);
        EXPECT_EQ(kept.substr(kept.size() - b.size()), b);
    }
}

TEST(MacroAbort, SetsEveryEventARunWaitsOn) {
    MacroContext ctx;
    // The events are cleared first, so that finding them set afterwards is the work of Abort.
    ctx.hResumeEvent.Reset();
    ctx.hDoneEvent.Reset();
    ctx.hSpaceEvent.Reset();
    ctx.Abort();
    EXPECT_TRUE(ctx.bAbort.load());
    EXPECT_TRUE(ctx.hDataEvent.IsSet());
    EXPECT_TRUE(ctx.hResumeEvent.IsSet());
    EXPECT_TRUE(ctx.hDoneEvent.IsSet());
    EXPECT_TRUE(ctx.hSpaceEvent.IsSet());
}
