#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"
#include "platform/sync.h"
#include "tests/support/temp_folder.h"

using namespace macro;
using namespace std::chrono_literals;

namespace {

// Counts the debugger's requests; served on the macro thread as the program would serve them.
class DebugHost : public MacroHost {
  public:
    int OnMacroRequest(int code, intptr_t) override {
        if (code == MRQ_ENTER_BREAK) entered.fetch_add(1);
        return 0;
    }
    int OnMacroRequestString(int, std::string_view) override { return 0; }
    std::string MakeMacroPath(std::string_view name) override { return std::string(name); }
    std::atomic<int> entered{0};
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(MacroThread, AbortStopsAnEndlessLoop) {
    kvtest::TempFolder dir("macro");
    kvtest::WriteFileBytes(dir / "loop.mac", "N = 0\nDO WHILE TRUE\nN = N + 1\nLOOP\n");
    DebugHost host;
    MacroContext ctx;
    ctx.host = &host;
    ctx.szPath = dir / "loop.mac";
    std::atomic<int> result{-1};
    platform::WorkerThread thread("macro", [&] { result.store(MacroThreadProc(&ctx)); });
    std::this_thread::sleep_for(20ms);
    ctx.bAbort.store(true);
    ctx.hResumeEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), IDS_MACRO_ABORTED);
}

TEST(MacroThread, ABreakPointPausesTheLoopAndEveryStepResumesIt) {
    kvtest::TempFolder dir("macro");
    const std::string path = dir / "steps.mac";
    kvtest::WriteFileBytes(path, "N = 0\nDO WHILE TRUE\nN = N + 1\nLOOP\n");
    DebugHost host;
    MacroContext ctx;
    ctx.host = &host;
    ctx.szPath = path;
    ctx.SetBreakPoints({{path, 2}});
    std::atomic<int> result{-1};
    platform::WorkerThread thread("macro", [&] { result.store(MacroThreadProc(&ctx)); });
    ASSERT_TRUE(WaitFor([&] { return ctx.nDebugState.load() == MDS_PAUSED; }));
    EXPECT_EQ(ctx.nCurLine.load(), 2);
    ctx.SetBreakPoints({});
    // Single steps, each sent the moment the run has stopped again: not one of them may be lost.
    for (int step = 0; step < 300; ++step) {
        int before = host.entered.load();
        ctx.nDebugState.store(MDS_STEP);
        ctx.hResumeEvent.Set();
        ASSERT_TRUE(WaitFor([&] {
            return host.entered.load() > before && ctx.nDebugState.load() == MDS_STEPPED;
        })) << "step " << step;
    }
    // Run freely, then stop.
    ctx.nDebugState.store(MDS_RUN);
    ctx.hResumeEvent.Set();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(result.load(), -1);
    ctx.bAbort.store(true);
    ctx.hResumeEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), IDS_MACRO_ABORTED);
}

TEST(MacroThread, BreakPointsChangeWhileTheRunReadsThem) {
    kvtest::TempFolder dir("macro");
    const std::string path = dir / "bp.mac";
    kvtest::WriteFileBytes(path, "N = 0\nDO WHILE TRUE\nN = N + 1\nLOOP\n");
    DebugHost host;
    MacroContext ctx;
    ctx.host = &host;
    ctx.szPath = path;
    std::atomic<int> result{-1};
    platform::WorkerThread thread("macro", [&] { result.store(MacroThreadProc(&ctx)); });
    for (int i = 0; i < 2000; ++i) ctx.SetBreakPoints({{dir / "other.mac", i % 3}, {path, 99}});
    ctx.bAbort.store(true);
    ctx.hResumeEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), IDS_MACRO_ABORTED);
    EXPECT_EQ(host.entered.load(), 0);
}

TEST(MacroThread, WatchesChangeWhileAStoppedRunEvaluatesThem) {
    kvtest::TempFolder dir("macro");
    const std::string path = dir / "w.mac";
    kvtest::WriteFileBytes(path, "N = 41\nS$ = \"x\"\nN = N + 1\nEND\n");
    DebugHost host;
    MacroContext ctx;
    ctx.host = &host;
    ctx.szPath = path;
    ctx.SetBreakPoints({{path, 2}});
    std::atomic<int> result{-1};
    platform::WorkerThread thread("macro", [&] { result.store(MacroThreadProc(&ctx)); });
    // A failed expectation leaves the test with the run stopped: it is ended before the thread is joined.
    struct AbortAtEnd {
        MacroContext& ctx;
        ~AbortAtEnd() { ctx.Abort(); }
    } abortAtEnd{ctx};
    ASSERT_TRUE(WaitFor([&] { return ctx.nDebugState.load() == MDS_PAUSED; }));
    // Every add wakes the stopped run, which evaluates the list while more adds and deletes come.
    for (int i = 0; i < 300; ++i) {
        ctx.AddWatch(i % 2 ? "n" : "s$");
        if (i % 3 == 0) ctx.DeleteWatch(0);
        ctx.hResumeEvent.Set();
    }
    ctx.ClearWatches();
    ctx.AddWatch("n");
    ctx.AddWatch("s");
    ctx.AddWatch("missing");
    ctx.hResumeEvent.Set();
    // The last adds come while the run may be anywhere in its stop: none of them may be missed. A wake
    // taken between two adds evaluates the first ones only; the last Set brings the run round once more.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<MacroWatch> now = ctx.Watches();
        return now.size() == 3 && now[0].type == MVT_INTEGER && now[1].type == MVT_STRING && now[2].type != 0;
    }));
    std::vector<MacroWatch> w = ctx.Watches();
    EXPECT_EQ(w[0].value, 41);
    EXPECT_EQ(w[1].text, "x");
    EXPECT_EQ(w[2].type, MVT_ANY);
    EXPECT_EQ(result.load(), -1);
    ctx.nDebugState.store(MDS_RUN);
    ctx.hResumeEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), MR_END);
}
