// The program's macro host on a headless loop: a macro file starts on its own thread, its requests
// are served on the loop's thread, the bound terminal's received bytes reach its buffer, and its end
// is told on the status bar, in a message box and at the failing line as the program tells it.
#include "app/routing/program_macro_host.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/routing/program_line_host.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "tests/app/routing/macro_host_window.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

std::string Message(unsigned id) { return Utf8(resources::LoadString(id)); }

struct Fixture {
    TempFolder folder{"macro_host"};
    platform::HeadlessEventLoop loop;
    ShowingLineHost lines{loop};
    RecordingMacroWindow window{loop, folder.Path()};
    ProgramMacroHost host{loop, window};
    Fixture() { lines.SetMacroHost(&host); }
    ~Fixture() { lines.SetMacroHost(nullptr); }
    std::string Write(const std::string& name, std::string_view text) {
        WriteFileBytes(folder / name, text);
        return folder / name;
    }
};

TEST(ProgramMacroHostTest, TheEndOfARunIsToldAsTheProgramTellsIt) {
    const std::string started = Message(16851) + "|20";
    struct Case {
        const char* name;
        const char* text;            // nullptr: the file is not there
        const char* include;         // a second file, inc.mac, or nullptr
        std::string status;          // the last status text, "%s" for the failing file's path
        bool box;                    // a message box with the same text
        int openedLine;              // the line the failing file is opened at, -1 none
    };
    const Case cases[] = {
        {"end", "A = 1\r\nEND\r\nA = \r\n", nullptr, Message(16853) + "|21", false, -1},
        {"falls off the end", "A = 1\r\n", nullptr, Message(16853) + "|21", false, -1},
        {"syntax on line 2", "A = 1\r\nA = = 1\r\n", nullptr, "%s(2): " + Message(17920) + "|22", true, 1},
        {"break", "PRINT \"x\"\r\nBREAK\r\n", nullptr, "%s(2): " + Message(17924) + "|22", true, 1},
        {"the user's stop", "STOP\r\n", nullptr, "%s(1): " + Message(17928) + "|22", false, -1},
        {"missing file", nullptr, nullptr, "", true, -1},
        {"included file fails on its line 12", "$INCLUDE \"inc.mac\"\r\nEND\r\n",
         "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nA = = 2\r\n", "%s(12): " + Message(17920) + "|22", true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        f.window.active = &doc;
        const std::string path = c.text ? f.Write("run.mac", c.text) : f.folder / "absent.mac";
        const std::string inc = c.include ? f.Write("inc.mac", c.include) : "";
        const std::string failing = c.include ? inc : path;
        ASSERT_TRUE(f.host.StartMacro(c.text ? "run.mac" : "absent.mac", false, nullptr));
        EXPECT_TRUE(f.host.IsMacroRunning());
        EXPECT_EQ(f.host.MacroPath(), path);
        f.loop.Run();
        EXPECT_FALSE(f.host.IsMacroRunning());
        EXPECT_TRUE(f.host.MacroPath().empty());
        ASSERT_EQ(f.window.status.size(), 2u);
        EXPECT_EQ(f.window.status[0], started);
        std::string expected = c.status;
        if (!c.text) {
            expected = Message(18209);
            expected.replace(expected.find("%1"), 2, path);
            expected += "|22";
        } else if (std::size_t at = expected.find("%s"); at != std::string::npos) {
            expected.replace(at, 2, failing);
        }
        EXPECT_EQ(f.window.status[1], expected);
        if (c.box) {
            ASSERT_EQ(f.window.boxes.size(), 1u);
            EXPECT_EQ(f.window.boxes[0] + "|22", expected);
        } else {
            EXPECT_TRUE(f.window.boxes.empty());
        }
        if (c.openedLine >= 0) {
            EXPECT_EQ(f.window.opened, std::vector<std::string>{failing + "@" + std::to_string(c.openedLine)});
        } else {
            EXPECT_TRUE(f.window.opened.empty());
        }
        EXPECT_EQ(f.window.titles.front(), "running " + path);
        EXPECT_EQ(f.window.titles.back(), "idle");
    }
}

TEST(ProgramMacroHostTest, PrintGoesToTheBoundTerminalAndWithoutOneFails) {
    for (bool withTerminal : {true, false}) {
        SCOPED_TRACE(withTerminal ? "terminal" : "none");
        Fixture f;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        // The active terminal is not the one the macro is given: it must act on the one it was given.
        CKvlDoc other;
        ASSERT_TRUE(other.OnNewDocument());
        f.window.active = withTerminal ? &other : nullptr;
        f.Write("p.mac", "PRINT \"ab\"; \"\x83\x7d\"\r\nEND\r\n");
        ASSERT_TRUE(f.host.StartMacro("p.mac", false, withTerminal ? &doc : nullptr));
        EXPECT_EQ(f.host.IsMacroTerminal(&doc), withTerminal);
        EXPECT_FALSE(f.host.IsMacroTerminal(&other));
        f.loop.Run();
        if (withTerminal) {
            EXPECT_EQ(f.lines.shown, "ab\x83\x7d\r");
            EXPECT_FALSE(f.lines.converted);  // the macro's text is already the program's own code
            EXPECT_EQ(f.window.status.back(), Message(16853) + "|21");
        } else {
            EXPECT_EQ(f.lines.shown, "");
            EXPECT_EQ(f.window.status.back(), f.folder / "p.mac" + "(1): " + Message(17947) + "|22");
        }
        EXPECT_FALSE(f.host.IsMacroTerminal(&doc));  // the run is over
    }
}

TEST(ProgramMacroHostTest, OneRunAtATimeAndTheBoundTerminalFeedsItsBuffer) {
    Fixture f;
    CKvlDoc doc, other;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(other.OnNewDocument());
    f.Write("loop.mac", "DO WHILE 1 = 1\r\nLOOP\r\n");
    ASSERT_TRUE(f.host.StartMacro("loop.mac", false, &doc));
    // A second start does nothing: no second thread, no second status text.
    EXPECT_FALSE(f.host.StartMacro("loop.mac", false, &doc));
    EXPECT_FALSE(f.host.StartMacro("", false, nullptr));
    EXPECT_EQ(f.window.status.size(), 1u);
    // What the terminals receive reaches the macro through the program's line host: only the bound
    // terminal's bytes.
    GetLineHost().AppendMacroReceiveData("login:", 6);
    if (GetLineHost().IsMacroTerminal(&other)) GetLineHost().AppendMacroReceiveData("other", 5);
    EXPECT_EQ(f.host.Context().ReceivedData(), "login:");
    EXPECT_TRUE(f.host.Context().hDataEvent.IsSet());
    // The bound terminal closing leaves the run without a terminal.
    f.host.TerminalClosing(&doc);
    EXPECT_FALSE(GetLineHost().IsMacroTerminal(&doc));
    f.host.AbortMacro();
    f.loop.Run();
    EXPECT_EQ(f.window.status.size(), 2u);
    EXPECT_TRUE(f.window.boxes.empty());
    // Another run can start once the last one ended, and its buffer starts empty.
    f.Write("end.mac", "END\r\n");
    ASSERT_TRUE(f.host.StartMacro("end.mac", false, &doc));
    EXPECT_EQ(f.host.Context().ReceivedData(), "");
    f.loop.Run();
    EXPECT_EQ(f.window.status.back(), Message(16853) + "|21");
}

TEST(ProgramMacroHostTest, AppExitStopsTheRunAndAsksForTheExit) {
    Fixture f;
    f.Write("x.mac", "APPEXIT\r\nPRINT \"not reached\"\r\n");
    ASSERT_TRUE(f.host.StartMacro("x.mac", false, nullptr));
    f.loop.Run();
    EXPECT_EQ(f.window.exits, 1);
    EXPECT_TRUE(f.window.boxes.empty());  // a stop, not an error
    EXPECT_NE(f.window.status.back().find(Message(17928)), std::string::npos);
}

TEST(ProgramMacroHostTest, AHostGoingWhileItsMacroWaitsStopsTheRunAndWaitsForIt) {
    // The loop never serves the request the macro sends: the host's end must not hang on it.
    auto f = std::make_unique<Fixture>();
    f->Write("p.mac", "PRINT \"x\"\r\nEND\r\n");
    ASSERT_TRUE(f->host.StartMacro("p.mac", false, nullptr));
    f.reset();
}

// A window whose font question lets a stop in, as a box shown on the way would: the macro's wait
// ends and its record goes before the answer comes.
class StoppingFontWindow : public RecordingMacroWindow {
  public:
    using RecordingMacroWindow::RecordingMacroWindow;
    bool GetScreenFont(int& h, std::string& face) override {
        host->AbortMacro();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!callerGone.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return RecordingMacroWindow::GetScreenFont(h, face);
    }
    ProgramMacroHost* host = nullptr;
    std::atomic<bool> callerGone{false};
};

TEST(ProgramMacroHostTest, AnAnswerAfterAStopNeverReachesTheRecordOfTheCallerThatGaveUp) {
    TempFolder folder{"macro_host"};
    platform::HeadlessEventLoop loop;
    StoppingFontWindow window{loop, folder.Path()};
    ProgramMacroHost host{loop, window};
    window.host = &host;
    char record[macro::kMacroRequestTextMax + 1] = "the caller's own";
    std::atomic<int> result{0};
    std::thread caller([&] {
        result = host.OnMacroRequest(macro::MRQ_GET_FONTNAME, reinterpret_cast<intptr_t>(record));
        // The stopped caller's memory is its own again: it may hold anything now.
        std::strcpy(record, "used again");
        window.callerGone = true;
    });
    // The loop's turn that asked the font question ends only once the answer was written.
    EXPECT_TRUE(RunUntil(loop, [&] { return window.callerGone.load(); }, 10000));
    caller.join();
    EXPECT_EQ(result.load(), macro::IDS_MACRO_ABORTED);
    EXPECT_STREQ(record, "used again");
}

TEST(ProgramMacroHostTest, SettingsStatementsChangeTheBoundTerminalAndReadItBack) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.m_nKanjiCode = 1;
    f.Write("s.mac",
            "COMMDATABITS = 7\r\nCOMMSPEED = 115200\r\nTERMKANJI = 2\r\nPROTUPLOAD = 10\r\nUSERID = \"me\"\r\n"
            "TERMLOCALECHO = 1\r\nPRINT COMMDATABITS; COMMSPEED; PROTUPLOAD; TERMLOCALECHO; USERID\r\n"
            "APHOST 2, \"host.example\"\r\nAPCOMPRESS 2, 5\r\nPRINT APHOST(2); APCOMPRESS(2)\r\n"
            "LOGINCOMMANDSTR 1, \"ab^M\"\r\nIF LOGINCOMMANDSTR(1) = \"ab^M\" THEN PRINT \"back\"\r\n"
            "PUSHSETTINGS\r\nTERMKANJI = 3\r\nCOMMSPEED = 300\r\nPOPSETTINGS\r\nPRINT TERMKANJI; COMMSPEED\r\n"
            "PUSHSETTINGS\r\nTERMKANJI = 4\r\n");
    ASSERT_TRUE(f.host.StartMacro("s.mac", false, &doc));
    f.loop.Run();
    EXPECT_EQ(f.window.status.back(), Message(16853) + "|21");
    EXPECT_EQ(f.lines.shown, " 7 115200 10-1me\rhost.example-1\rback\r 2 115200\r");
    EXPECT_EQ(doc.m_wDataBits, 0);
    EXPECT_EQ(doc.m_wSpeed, 65315);
    EXPECT_EQ(doc.m_nUploadProtocol, 3);
    EXPECT_EQ(doc.m_strUserId, "me");
    EXPECT_EQ(doc.m_astrApHost[1], "host.example");
    EXPECT_EQ(doc.m_anApCompression[1], 1);
    EXPECT_EQ(doc.m_astrLoginCommand[0], "ab^M");  // stored in caret notation
    // Pushed and not popped: the run's end put the kanji code back.
    EXPECT_EQ(doc.m_nKanjiCode, 2);
}

TEST(ProgramMacroHostTest, ThePasswordNeedsTheProgramsAllowance) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        Fixture f;
        f.window.password_allowed = allowed;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        doc.m_strPassword = "old";
        f.Write("p.mac", "PASSWORD = \"new\"\r\nPRINT PASSWORD\r\n");
        ASSERT_TRUE(f.host.StartMacro("p.mac", false, &doc));
        f.loop.Run();
        if (allowed) {
            EXPECT_EQ(doc.m_strPassword, "new");
            EXPECT_EQ(f.lines.shown, "new\r");
        } else {
            EXPECT_EQ(doc.m_strPassword, "old");
            EXPECT_EQ(f.lines.shown, "");
            EXPECT_EQ(f.window.status.back(), f.folder / "p.mac" + "(1): " + Message(18306) + "|22");
        }
    }
}

TEST(ProgramMacroHostTest, TermNewAndTermOpenBindTheTerminalTheyGiveAndAFailureEndsTheRun) {
    struct Case {
        const char* macro;
        bool makes;
        bool endsWell;
        bool onNew;  // the PRINT went to the new terminal
    } cases[] = {
        {"TERMNEW\r\nPRINT \"n\"\r\n", true, true, true},
        {"TERMOPEN \"x.kvl\"\r\nPRINT \"n\"\r\n", true, true, true},
        {"TERMOPEN \"x.kvl\"\r\n", false, false, false},
        {"TERMNEW\r\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        Fixture f;
        CKvlDoc doc, made;
        ASSERT_TRUE(doc.OnNewDocument());
        ASSERT_TRUE(made.OnNewDocument());
        f.window.made = c.makes ? &made : nullptr;
        f.Write("t.mac", c.macro);
        ASSERT_TRUE(f.host.StartMacro("t.mac", false, &doc));
        f.loop.Run();
        if (c.endsWell) {
            EXPECT_EQ(f.window.status.back(), Message(16853) + "|21");
        } else {
            EXPECT_EQ(f.window.status.back(), f.folder / "t.mac" + "(1): " + Message(17929) + "|22");
        }
        EXPECT_EQ(f.lines.shownOn, c.onNew ? &made : nullptr);
        if (std::string(c.macro).find("TERMOPEN") != std::string::npos) {
            EXPECT_EQ(f.window.opened_terminals, std::vector<std::string>{"x.kvl"});
        }
    }
}

TEST(ProgramMacroHostTest, TheScreenFontAndTheChatBarAreTheWindowsAndNeedNoTerminal) {
    Fixture f;
    f.Write("w.mac", "FONTSIZE = 0\r\nFONTSIZE = 14\r\nFONTNAME = \"Mono\"\r\nCHATWINDOW = 3\r\n"
                     "IF FONTSIZE = 14 AND FONTNAME = \"Mono\" AND CHATWINDOW THEN APPEXIT\r\n");
    ASSERT_TRUE(f.host.StartMacro("w.mac", false, nullptr));
    f.loop.Run();
    EXPECT_EQ(f.window.exits, 1);  // every value read back as set
    EXPECT_EQ(f.window.font_changes, 3);
    EXPECT_EQ(f.window.height, 14);
    EXPECT_EQ(f.window.face, "Mono");
    EXPECT_TRUE(f.window.chat);
}

TEST(ProgramMacroHostTest, PrintZonesCountFromTheBoundTerminalsColumn) {
    struct Case {
        const char* name;
        bool tty;
        int ringColumn;  // where the last back-scroll line ends (TTY)
        const char* macro;
        std::string shown;
    };
    const Case cases[] = {
        {"the first column", false, 0, "PRINT \"a\", \"b\"\r\n", "a" + std::string(13, ' ') + "b\r"},
        {"the cursor at column 6", false, 0, "LOCATE 1, 6\r\nPRINT \"a\", \"b\"\r\n",
         "a" + std::string(8, ' ') + "b\r"},
        {"the cursor at column 12", false, 0, "LOCATE 4, 12\r\nPRINT \"a\", \"b\"\r\n", "a  b\r"},
        {"TAB counts from the cursor", false, 0, "LOCATE 1, 6\r\nPRINT TAB(10); \"x\"\r\n", "     x\r"},
        {"TTY: the end of the last line", true, 3, "PRINT \"a\", \"b\"\r\n",
         "a" + std::string(10, ' ') + "b\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        if (c.tty) {
            ASSERT_TRUE(doc.Emulator().SetEmulation(EMU_TTY));
            doc.Screen().SetRingColumn(c.ringColumn);
        }
        f.Write("p.mac", c.macro);
        ASSERT_TRUE(f.host.StartMacro("p.mac", false, &doc));
        f.loop.Run();
        EXPECT_EQ(f.window.status.back(), Message(16853) + "|21");
        EXPECT_EQ(f.lines.shown, c.shown);
    }
}

TEST(ProgramMacroHostTest, TheLineHostLendsTheRunsReceiveLockWhileItRuns) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(GetLineHost().MacroReceiveLock(), nullptr);
    f.Write("loop.mac", "DO WHILE 1 = 1\r\nLOOP\r\n");
    ASSERT_TRUE(f.host.StartMacro("loop.mac", false, &doc));
    platform::CriticalSection* lock = GetLineHost().MacroReceiveLock();
    ASSERT_NE(lock, nullptr);
    // It is the lock the run's buffer is fed and consumed under: while the port's settings change
    // under it, no received text goes in.
    lock->Lock();
    std::atomic<bool> appended{false};
    std::thread feeder([&] {
        f.host.Context().AppendReceiveData("x", 1);
        appended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(appended.load());
    lock->Unlock();
    feeder.join();
    EXPECT_EQ(f.host.Context().ReceivedData(), "x");
    f.host.AbortMacro();
    f.loop.Run();
    EXPECT_EQ(GetLineHost().MacroReceiveLock(), nullptr);
}

// The scheduling policy and nice value of this process's thread of that name, from the kernel's view.
bool ThreadScheduling(const std::string& name, int& policy, int& nice) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses, from the state (the third field) on.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                        std::istream_iterator<std::string>()};
        if (fields.size() < 39) return false;
        nice = std::stoi(fields[19 - 3]);
        policy = std::stoi(fields[41 - 3]);
        return true;
    }
    return false;
}

class ProgramMacroHostPriorityTest : public ProfileAppFixture {};

TEST_F(ProgramMacroHostPriorityTest, TheRunTakesTheSchedulingOfTheStoredPriority) {
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    struct Case {
        const char* name;
        std::optional<int> stored;  // Settings MacroPriority; none: not stored
        int policy;
        int nice;  // for the normal policy
    };
    const Case cases[] = {
        {"not stored: below normal", std::nullopt, SCHED_OTHER, 5},
        {"lowest", -2, SCHED_OTHER, 10},
        {"normal", 0, SCHED_OTHER, 0},
        {"idle", -15, SCHED_IDLE, 0},
        {"below idle: idle", -40, SCHED_IDLE, 0},
        {"above highest: highest", 9, SCHED_OTHER, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            ASSERT_TRUE(app_->WriteProfileInt("Settings", "MacroPriority", *c.stored));
        }
        Fixture f;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        f.Write("p.mac", "PRINT \"go\"\r\nDO WHILE 1 = 1\r\nLOOP\r\n");
        ASSERT_TRUE(f.host.StartMacro("p.mac", false, &doc));
        // The run sets its scheduling before its first statement.
        ASSERT_TRUE(RunUntil(f.loop, [&] { return f.lines.shown == "go\r"; }));
        int policy = -1, nice = 99;
        ASSERT_TRUE(ThreadScheduling("macro", policy, nice));
        // A higher priority than this process has needs a privilege: refused, the run goes on as it is.
        const bool refusable = c.policy == SCHED_OTHER && c.nice < base && geteuid() != 0;
        if (!refusable) {
            EXPECT_EQ(policy, c.policy);
            if (c.policy == SCHED_OTHER) {
                EXPECT_EQ(nice, c.nice);
            }
        }
        f.host.AbortMacro();
        f.loop.Run();
        EXPECT_NE(f.window.status.back().find(Message(17928)), std::string::npos);
    }
}

}  // namespace
}  // namespace kvtest
