// The macro debugger over the program's macro host on a headless loop, with the windows faked: the
// run stops at break points, steps one statement at a time, shows watches, and stops from every state.
#include "app/routing/macro_debugger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/routing/program_macro_host.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "platform/sync.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// Runs short macro files through the macro host with the debugger attached, and checks where a run
// stops, what the watches show and how it ends. While the loop turns, the run's requests reach two
// recording windows, and the test gives its next command from their callbacks or from a timer. The
// end of the run quits the loop, which brings RunToEnd back to the test. Break points and watches
// can be set before a run starts, but Run, Step, Pause and Abort act only on a running macro.
class HostWindow : public MacroHostWindow {
  public:
    explicit HostWindow(platform::EventLoop& loop) : loop_(loop) {}
    CKvlDoc* ActiveTerminal() override { return terminal; }
    std::string CompleteMacroPath(std::string_view name) override { return std::string(name); }
    void ShowMacroStatus(std::string_view text, int) override { status.push_back(platform::codepage::ToUtf8(text)); }
    void ShowMacroError(std::string_view text) override { boxes.push_back(platform::codepage::ToUtf8(text)); }
    void OpenMacroAt(const std::string&, int) override {}
    void MacroStateChanged(bool running, int, const std::string&) override {
        // This is what lets RunToEnd return; without it the loop would turn until the guard timer
        // fired and then still not quit.
        if (!running) loop_.Quit(0);
    }
    void ExitAfterMacro() override {}
    CKvlDoc* terminal = nullptr;
    std::vector<std::string> status, boxes;

  private:
    platform::EventLoop& loop_;
};

// The debugger's windows: what was marked, repainted and listed; each stop and each refill may run the
// test's next move, posted so that it runs after the request that told it.
class DebugWindow : public MacroDebugWindow {
  public:
    explicit DebugWindow(platform::EventLoop& loop) : loop_(loop) {}
    bool ShowMacroStopLine(const std::string& path, int row) override {
        stops.push_back(row);
        events.push_back("stop " + std::to_string(row));
        stopFiles.push_back(path);
        // The row is copied, but onStop is looked up when the posted call runs, so a handler
        // replaced in the meantime is the one used.
        if (onStop) loop_.Post([this, row] { onStop(row); });
        return true;
    }
    void RepaintMacroRow(const std::string&, int row) override { repainted.push_back(row); }
    void RefillWatchWindow(const std::vector<std::string>& lines) override {
        refills.push_back(lines);
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
        events.push_back(joined);
        // Called directly, unlike onRefill below: the run cannot go on until this returns, so a
        // command given here comes before any later request of the run.
        if (duringRefill) duringRefill();
        if (onRefill) loop_.Post([this, lines] { onRefill(lines); });
    }
    std::function<void(int)> onStop;
    std::function<void(const std::vector<std::string>&)> onRefill;
    // Runs inside the refill, while the run waits for it to be served.
    std::function<void()> duringRefill;
    // The stops and the refills in the order they came.
    std::vector<std::string> events;
    std::vector<int> stops, repainted;
    std::vector<std::string> stopFiles;
    std::vector<std::vector<std::string>> refills;

  private:
    platform::EventLoop& loop_;
};

// The order of the members matters: the windows, the host and the debugger are built with
// references to members above them, and destruction runs the other way round.
struct Fixture {
    TempFolder folder{"macro_debug"};
    platform::HeadlessEventLoop loop;
    HostWindow hostWindow{loop};
    DebugWindow window{loop};
    ProgramMacroHost host{loop, hostWindow};
    MacroDebugger debugger{host, window};

    std::string Write(const std::string& name, std::string_view text) {
        WriteFileBytes(folder / name, text);
        return folder / name;
    }
    // Runs the loop until the run has ended; a run that hangs fails the test instead of the suite.
    void RunToEnd() {
        // Number 99 keeps clear of timer 1, which the tests use. Aborting ends the run, which
        // quits the loop, so a hanging macro still comes back with a recorded failure.
        loop.SetTimer(99, 20000, [this] {
            ADD_FAILURE() << "the run did not end";
            host.AbortMacro();
        });
        loop.Run();
        loop.KillTimer(99);
    }
    std::string Stopped(const std::string& path, int line) const {
        return path + "(" + std::to_string(line + 1) + "): " +
               platform::codepage::ToUtf8(resources::LoadString(macro::IDS_MACRO_ABORTED));
    }
};

TEST(MacroDebuggerTest, ABreakPointStopsTheRunAWatchShowsAtOnceAndEachStepRunsOneStatement) {
    Fixture f;
    const std::string path = f.Write("steps.mac", "N = 7\r\nN = N + 1\r\nN = N + 1\r\nN = N + 1\r\nN = N * 10\r\n");
    // Rows count from 0, so this is the second line. A stop comes before its row is executed,
    // which is why n is still 7 there.
    f.debugger.ToggleBreakpoint(path, 1);
    // At the break point a watch is added; once it shows its value, Step; two steps later, Run.
    std::vector<std::string> expected = {"n = 7", "n = 8", "n = 9"};
    std::size_t next = 0;
    f.window.onStop = [&](int row) {
        if (row == 1) f.debugger.AddWatch("n");
    };
    f.window.onRefill = [&](const std::vector<std::string>& lines) {
        // Any refill that does not show the awaited value is ignored, so a repeated or early one
        // cannot set off an extra command. The sequence is n = 7, Step, n = 8, Step, n = 9, Run.
        if (next >= expected.size() || lines != std::vector<std::string>{expected[next]}) return;
        ++next;
        if (next < expected.size())
            f.debugger.Step();
        else
            f.debugger.Run();
    };
    ASSERT_TRUE(f.host.StartMacro(path, false, nullptr));
    f.RunToEnd();
    EXPECT_EQ(next, expected.size());
    EXPECT_EQ(f.window.stops, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.window.stopFiles.front(), path);
    // Run went on freely to the end: the last value, and no stop mark is left.
    ASSERT_EQ(f.debugger.Watches().size(), 1u);
    // Watches are evaluated at stops, not at the end. After Run the last two rows take n from 9 to
    // 10 and then to 100, but the watch keeps the value of the last stop.
    EXPECT_EQ(f.debugger.Watches()[0].value, 9);
    EXPECT_EQ(f.debugger.BreakLine(), -1);
    // Each row that was marked as the stop line is repainted once when the run leaves it, so the
    // list equals the stops.
    EXPECT_EQ(f.window.repainted, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(f.hostWindow.boxes.empty());
}

// Each stop refills the watch window once, after its stop line shows, with the values of that stop.
// The next move is made inside the refill that follows a stop line: the run goes on only once that
// refill has been served, so that no later one can come for the same stop.
TEST(MacroDebuggerTest, EachStopRefillsTheWatchWindowOnceWithItsOwnValues) {
    Fixture f;
    const std::string path = f.Write("steps.mac", "N = 7\r\nN = N + 1\r\nN = N + 1\r\nN = N + 1\r\nN = N * 10\r\n");
    f.debugger.ToggleBreakpoint(path, 1);
    ASSERT_TRUE(f.debugger.AddWatch("n"));
    // Adding the watch has already refilled the window, and that entry would spoil the exact list
    // compared at the end.
    f.window.events.clear();
    int moves = 0;
    f.window.duringRefill = [&] {
        const std::vector<std::string>& e = f.window.events;
        // Acts only when the entry just before this refill is a stop line, which makes it the
        // first refill of that stop. The size is tested first because subtracting 2 from a smaller
        // unsigned size would wrap round.
        if (e.size() < 2 || e[e.size() - 2].rfind("stop ", 0) != 0) return;
        // The first two refills step and the third runs on, which gives stops at rows 1, 2 and 3.
        if (++moves < 3)
            f.debugger.Step();
        else
            f.debugger.Run();
    };
    ASSERT_TRUE(f.host.StartMacro(path, false, nullptr));
    f.RunToEnd();
    // A second refill for one stop, or one arriving before its stop line, would show up here as an
    // extra or misplaced entry.
    EXPECT_EQ(f.window.events, (std::vector<std::string>{"stop 1", "n = 7", "stop 2", "n = 8", "stop 3", "n = 9"}));
    ASSERT_EQ(f.debugger.Watches().size(), 1u);
    EXPECT_EQ(f.debugger.Watches()[0].value, 9);
}

TEST(MacroDebuggerTest, AMacroStartedSteppingStopsBeforeItsFirstStatementAndStepIsIgnoredWhileRunningFreely) {
    Fixture f;
    // The loop has no exit of its own, so this macro ends only when it is aborted.
    const std::string path = f.Write("loop.mac", "N = 0\r\nDO WHILE TRUE\r\nN = N + 1\r\nLOOP\r\n");
    int stops = 0;
    f.window.onStop = [&](int row) {
        ++stops;
        EXPECT_EQ(row, 0);
        EXPECT_EQ(f.host.Context().nDebugState.load(), macro::MDS_STEPPED);
        EXPECT_FALSE(f.debugger.CanPause());
        EXPECT_TRUE(f.debugger.CanAbort());
        // The first stop lets the macro go; the timer then acts while it is looping, which is the
        // state in which Step must be ignored.
        f.debugger.Run();
        // Running freely: a Step changes nothing, a Pause stops it at its next statement.
        f.loop.SetTimer(1, 30, [&] {
            f.loop.KillTimer(1);
            f.debugger.Step();
            EXPECT_EQ(f.host.Context().nDebugState.load(), macro::MDS_RUN);
            EXPECT_TRUE(f.debugger.CanPause());
            // Replaced from the timer, when the old handler is not running, and before Pause, so
            // that the stop Pause causes finds the new one.
            f.window.onStop = [&](int) {
                ++stops;
                f.debugger.Abort();
            };
            f.debugger.Pause();
        });
    };
    ASSERT_TRUE(f.host.StartMacro(path, true, nullptr));
    EXPECT_EQ(f.host.Context().nDebugState.load(), macro::MDS_STEPPED);
    f.RunToEnd();
    // One stop before the first statement and one from Pause; the ignored Step must not add a
    // third.
    EXPECT_EQ(stops, 2);
    ASSERT_FALSE(f.hostWindow.status.empty());
    EXPECT_NE(f.hostWindow.status.back().find(platform::codepage::ToUtf8(resources::LoadString(macro::IDS_MACRO_ABORTED))),
              std::string::npos);
}

TEST(MacroDebuggerTest, AbortEndsTheRunFromEveryState) {
    enum class How { kFree, kBreak, kStepStart, kPaused, kStepPending };
    struct Case {
        const char* name;
        How how;
    };
    const Case cases[] = {
        {"running freely", How::kFree},       {"stopped at a break point", How::kBreak},
        {"stopped after a step", How::kStepStart}, {"paused", How::kPaused},
        {"a step asked for", How::kStepPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string path = f.Write("loop.mac", "N = 0\r\nDO WHILE TRUE\r\nN = N + 1\r\nLOOP\r\n");
        // Row 2 lies inside the endless loop, so the run is certain to reach it.
        if (c.how == How::kBreak) f.debugger.ToggleBreakpoint(path, 2);
        f.window.onStop = [&](int) {
            // The state is written directly into the context, so that Abort meets a step that has
            // been asked for but not yet taken up by the run.
            if (c.how == How::kStepPending) f.host.Context().nDebugState.store(macro::MDS_STEP);
            f.debugger.Abort();
        };
        // These two cases start running freely, so no stop gives them a cue and a timer acts
        // instead. For kPaused the timer only pauses; the stop that follows calls onStop, which
        // aborts.
        if (c.how == How::kFree || c.how == How::kPaused) {
            f.loop.SetTimer(1, 30, [&] {
                f.loop.KillTimer(1);
                if (c.how == How::kPaused)
                    f.debugger.Pause();
                else
                    f.debugger.Abort();
            });
        }
        ASSERT_TRUE(f.host.StartMacro(path, c.how == How::kStepStart || c.how == How::kStepPending, nullptr));
        f.RunToEnd();
        EXPECT_FALSE(f.host.IsMacroRunning());
        // One status text comes at the start and one at the end. The second begins with the
        // macro's path and contains the abort message.
        ASSERT_EQ(f.hostWindow.status.size(), 2u);
        EXPECT_EQ(f.hostWindow.status[1].substr(0, path.size()), path);
        EXPECT_NE(f.hostWindow.status[1].find(platform::codepage::ToUtf8(resources::LoadString(macro::IDS_MACRO_ABORTED))),
                  std::string::npos);
        EXPECT_TRUE(f.hostWindow.boxes.empty());
        // Whatever stop mark there was is gone.
        EXPECT_EQ(f.debugger.BreakLine(), -1);
        // Holds in each case: every stop has its mark repainted away, and the free run has neither
        // stops nor repaints.
        EXPECT_EQ(f.window.repainted.size(), f.window.stops.size());
        EXPECT_FALSE(f.host.Context().bStopped.load());
    }
}

TEST(MacroDebuggerTest, AWatchAddedWhileRunningFreelyCannotBeWatchedUntilTheNextStop) {
    Fixture f;
    const std::string path = f.Write("loop.mac", "S$ = \"abc\"\r\nN = 0\r\nDO WHILE TRUE\r\nN = N + 1\r\nLOOP\r\n");
    // The timer is set before the macro starts but can fire only once RunToEnd turns the loop, by
    // which time the run is under way.
    f.loop.SetTimer(1, 30, [&] {
        f.loop.KillTimer(1);
        f.debugger.AddWatch("s$");
        // Adding the watch refills the window within the call, so the result can be read at once.
        // A freely running macro gives no value, hence the placeholder.
        EXPECT_EQ(f.window.refills.back(), std::vector<std::string>{"s$ = (cannot watch)"});
        // A stop that does not show the value yet (the run had not passed the assignment, or not taken
        // the new watch) steps on to the next one.
        f.window.onRefill = [&](const std::vector<std::string>& lines) {
            // Stepping goes on until the string's value appears. S$ is set in the first row and
            // not changed after it, so the value stays once it has been seen.
            if (lines == std::vector<std::string>{"s$ = \"abc\""})
                f.debugger.Abort();
            else
                f.debugger.Step();
        };
        // Pause comes after the handler is in place, or the refill of the stop it causes could be
        // missed.
        f.debugger.Pause();
    });
    ASSERT_TRUE(f.host.StartMacro(path, false, nullptr));
    f.RunToEnd();
    ASSERT_EQ(f.debugger.Watches().size(), 1u);
    EXPECT_EQ(f.debugger.Watches()[0].text, "abc");
    // The watches outlive the run.
    EXPECT_EQ(f.debugger.WatchLines(), std::vector<std::string>{"s$ = \"abc\""});
}

TEST(MacroDebuggerTest, WatchLinesShowEachKindAndNeverAPasswordInTheClear) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.m_strPassword = "hunter2";
    {
        // The document pointer is changed only while the documents lock is held, here and again at
        // the end of the test.
        platform::DocumentsLocked lock;
        f.host.Context().pDoc = &doc;
    }
    f.debugger.AddSecret("typed-secret");
    struct Case {
        macro::MacroWatch item;
        const char* line;
    };
    // Values are hidden for two reasons. K$ equals the document's password and T$ a registered
    // secret, while MyPass$ and PWD are hidden for their names, although "open" and 1234 match no
    // secret. For PWD this applies to a number as well.
    const Case cases[] = {
        {{"A", macro::MVT_NONE, 0, ""}, "A = (cannot watch)"},
        {{"B", macro::MVT_ANY, 0, ""}, "B = (cannot watch)"},
        {{"C$", macro::MVT_STRING, 0, "x y"}, "C$ = \"x y\""},
        {{"D", macro::MVT_INTEGER, -42, ""}, "D = -42"},
        {{"E", macro::MVT_DATE, 0, ""}, nullptr},  // the local time of 0: MacroDateText
        {{"K$", macro::MVT_STRING, 0, "hunter2"}, "K$ = ********"},
        {{"T$", macro::MVT_STRING, 0, "typed-secret"}, "T$ = ********"},
        {{"MyPass$", macro::MVT_STRING, 0, "open"}, "MyPass$ = ********"},
        {{"PWD", macro::MVT_INTEGER, 1234, ""}, "PWD = ********"},
    };
    for (const Case& c : cases) {
        f.host.Context().ClearWatches();
        ASSERT_TRUE(f.host.Context().AddWatch(c.item.name));
        // Plays the part of the interpreter: it fills in the text and the value and returns the
        // type, so no macro has to run to produce each kind.
        f.host.Context().EvaluateWatches([&](const std::string&, std::string& text, int64_t& value) {
            text = c.item.text;
            value = c.item.value;
            return c.item.type;
        });
        // The text of a date depends on the local time zone, so the expected line is built with
        // the program's own function instead of a fixed string.
        const std::string expected = c.line ? c.line : "E = " + macro::MacroDateText(0);
        EXPECT_EQ(f.debugger.WatchLines(), std::vector<std::string>{expected}) << c.item.name;
    }
    // T$ was hidden for its value and not for its name, so once the secrets are cleared the same
    // text must show in full.
    f.debugger.ClearSecrets();
    f.host.Context().ClearWatches();
    f.host.Context().AddWatch("T$");
    f.host.Context().EvaluateWatches([](const std::string&, std::string& text, int64_t&) {
        text = "typed-secret";
        return macro::MVT_STRING;
    });
    EXPECT_EQ(f.debugger.WatchLines(), std::vector<std::string>{"T$ = \"typed-secret\""});
    // The document is declared after the fixture and so is destroyed before it; the pointer is
    // cleared first, so the host is never left with the address of a dead document.
    platform::DocumentsLocked lock;
    f.host.Context().pDoc = nullptr;
}

TEST(MacroDebuggerTest, BreakPointsToggleByteExactlyAndColourTheRows) {
    Fixture f;
    // The two names differ only in case and must count as two files, whatever the file system
    // thinks. Neither file is created, so toggling does not require the file to exist.
    const std::string upper = f.folder / "A.mac", lower = f.folder / "a.mac";
    f.debugger.ToggleBreakpoint(upper, 3);
    f.debugger.ToggleBreakpoint(lower, 3);
    ASSERT_EQ(f.debugger.Breakpoints().size(), 2u);
    EXPECT_EQ(f.debugger.GetMacroLineColorKind(upper, 3), kMacroLineBreakpoint);
    EXPECT_EQ(f.debugger.GetMacroLineColorKind(upper, 2), kMacroLinePlain);
    // The run's check follows the same rule.
    EXPECT_TRUE(f.host.Context().IsBreakPoint(lower, 3));
    // The second toggle on the same file and row removes that break point and leaves the one in
    // the other file.
    f.debugger.ToggleBreakpoint(upper, 3);
    ASSERT_EQ(f.debugger.Breakpoints().size(), 1u);
    EXPECT_EQ(f.debugger.Breakpoints()[0].strFile, lower);
    EXPECT_EQ(f.debugger.GetMacroLineColorKind(upper, 3), kMacroLinePlain);
    EXPECT_FALSE(f.host.Context().IsBreakPoint(upper, 3));
    EXPECT_TRUE(f.host.Context().IsBreakPoint(lower, 3));
    // Rows are stored from 0 but shown from 1, so the stored 3 reads as 4.
    EXPECT_EQ(platform::codepage::ToUtf8(MacroDebugger::BreakpointText(f.debugger.Breakpoints()[0])),
              "4 行目: " + lower);
}

TEST(MacroDebuggerTest, TheBreakPointLineIsANumberFrom1To32767AndTheFileMustExist) {
    struct Case {
        const char* text;
        int line;
    };
    // The text counts lines from 1 and the result from 0, so "32767" gives 32766. A result of -1
    // means refused, which covers 0, negative numbers, values above 32767, empty text and trailing
    // letters; spaces around the number are accepted.
    const Case cases[] = {{"1", 0},   {"32767", 32766}, {" 12 ", 11}, {"0", -1},   {"-1", -1},
                          {"40000", -1}, {"32768", -1}, {"", -1},     {"12a", -1}, {"x", -1}};
    for (const Case& c : cases) EXPECT_EQ(MacroDebugger::ParseBreakLine(c.text), c.line) << c.text;

    Fixture f;
    const std::string path = f.Write("b.mac", "END\r\n");
    // A result of 0 means the break point was added. Other results name the reason, and a missing
    // file is told apart from a bad line number.
    EXPECT_EQ(f.debugger.AddBreakpoint(f.folder / "missing.mac", "1"), 18246);
    EXPECT_EQ(f.debugger.AddBreakpoint(path, "0"), 18260);
    EXPECT_EQ(f.debugger.AddBreakpoint(path, "40000"), 18260);
    EXPECT_TRUE(f.debugger.Breakpoints().empty());
    EXPECT_EQ(f.debugger.AddBreakpoint(path, "5"), 0);
    ASSERT_EQ(f.debugger.Breakpoints().size(), 1u);
    EXPECT_EQ(f.debugger.Breakpoints()[0].nLine, 4);
    EXPECT_TRUE(f.host.Context().IsBreakPoint(path, 4));
    // The argument is a position in the list, not a row. Removal must also reach the run's own
    // check, which is asked below.
    f.debugger.DeleteBreakpoint(0);
    EXPECT_FALSE(f.host.Context().IsBreakPoint(path, 4));
}

TEST(MacroDebuggerTest, CommandsWithoutARunningMacroDoNothing) {
    Fixture f;
    f.debugger.Run();
    f.debugger.Step();
    f.debugger.Pause();
    f.debugger.Abort();
    // An Abort with nothing running must leave no request behind in the context, and the state
    // must still be the free-running one after Step and Pause.
    EXPECT_FALSE(f.host.Context().bAbort.load());
    EXPECT_EQ(f.host.Context().nDebugState.load(), macro::MDS_RUN);
    EXPECT_FALSE(f.debugger.CanPause());
    EXPECT_FALSE(f.debugger.CanAbort());
    EXPECT_FALSE(f.debugger.CanWatch());
}

}  // namespace
}  // namespace kvtest
