// Macro windows in the program: a new macro starts with its three-line header and never wraps; a ".mac"
// opened as the File menu opens it becomes a macro window whose rows are coloured by the macro
// tokeniser and marked by the debugger; break here toggles a break point on the caret line (asking for
// a name first in an unsaved macro), and run and select this file are disabled while a macro runs.
#include "editor/ui/mac_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <fstream>
#include <functional>

#include "app/program/macro_setup.h"
#include "app/program/text_setup.h"
#include "app/ui/macro_debug_dialogs.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Expected text is written here as UTF-8, but a macro document's lines hold code page bytes, so a
// literal with Japanese in it must pass through this before it is compared.
std::string Sj(const char* utf8) { return platform::codepage::FromUtf8(utf8); }

class MacroHeaderTest : public ::testing::Test {
  protected:
    void SetUp() override { CKvlDoc::LoadGlobalSettings(); }
    // The services are one global object. Without this reset, the user name function that a test
    // installs would still be in place for the tests after it.
    void TearDown() override { GetMacroViewServices() = MacroViewServices{}; }
};

TEST_F(MacroHeaderTest, ANewMacroHasThreeCommentLinesThenOneEmptyLine) {
    GetMacroViewServices().userName = [] { return std::string("taro"); };
    CMacDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_EQ(doc.LineCount(), 4);
    EXPECT_EQ(doc.Line(0).Text(), Sj("' Kovlin マクロ"));
    EXPECT_EQ(doc.Line(1).Text(), Sj("' 作成者: taro"));
    // The third line depends on today's date, so the expected text is built from the current time
    // instead of being written out.
    const std::vector<std::string> header = MacroHeaderLines("taro", std::time(nullptr));
    EXPECT_EQ(doc.Line(2).Text(), header[2]);
    EXPECT_EQ(doc.Line(3).Text(), "");
    // The header is no edit: nothing to undo, nothing to save.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_TRUE(doc.IsWrapDisabled());
}

TEST_F(MacroHeaderTest, TheHeaderCutsTheNameOnACharacterAndLeavesOutADateItCannotShow) {
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. Noon keeps the time well away
    // from a change of day, and tm_isdst = -1 lets mktime work out summer time for the local zone.
    struct tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 19;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const int64_t saturday = mktime(&day);
    // With 69 bytes before it, a two-byte character would end at byte 71, one past the limit of
    // 70. Cutting at exactly 70 would leave half a character.
    const std::string long69 = std::string(69, 'a');
    struct Case {
        std::string user;
        int64_t now;
        std::string author;
        const char* date;  // nullptr: no third line
    };
    const Case cases[] = {
        {"", saturday, "", "' 作成日: 2026.12.19(土)"},
        {std::string(100, 'b'), saturday, std::string(70, 'b'), "' 作成日: 2026.12.19(土)"},
        // A double-byte character that would end past byte 70 is left out whole.
        {long69 + Sj("漢"), saturday, long69, "' 作成日: 2026.12.19(土)"},
        {"x", -1, "x", nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = MacroHeaderLines(c.user, c.now);
        // A date that cannot be shown removes its line instead of leaving it blank, so the size
        // tells the two cases apart. It is asserted because the checks below index into the
        // vector.
        ASSERT_EQ(lines.size(), c.date ? 3u : 2u);
        EXPECT_EQ(lines[1], Sj("' 作成者: ") + c.author);
        if (c.date) {
            EXPECT_EQ(lines[2], Sj(c.date));
        }
    }
}

TEST_F(MacroHeaderTest, LongLinesAreNeverWrapped) {
    // With wrapping on at 40 columns, the 200 and 90 character lines below would each need several
    // rows in a document that wraps.
    g_nMarginNormal = g_nMarginQuote = 40;
    g_bWordWrap = true;
    CMacDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    // Positions are column first, then row: this is the start of the empty fourth line. The CR LF
    // splits the insertion, so the document ends with five lines, the long one at index 3.
    doc.InsertText({0, 3}, std::string(200, 'x') + "\r\n" + std::string(90, 'y'));
    doc.RewrapAll();
    EXPECT_EQ(doc.TotalRows(), doc.LineCount());
    EXPECT_EQ(doc.GetRowLength(3), 200);
    // The margins and the wrap flag are globals that outlive this test, so the settings are loaded
    // again for whatever runs next.
    CKvlDoc::LoadGlobalSettings();
}

class MacroWindowTest : public AppTestEnv {
  protected:
    // Builds the whole program, runs it, and calls `during` from inside its event loop. The
    // document templates and macro views are registered before Run so that files can be opened as
    // macros. Run blocks until the main frame closes, which is why the locals captured by
    // reference stay valid.
    int RunProgram(const std::function<void(QtAppUi&, CKvlApp&)>& during) {
        // These globals outlive the program built here, so they are set back before each run to
        // keep one run's window layout out of the next.
        g_nLayoutState = -1;
        g_nLayoutSlot = 0;
        g_RestorePlacement = {};
        QtEventLoop loop;
        QtAppUi ui(loop);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpDocumentTemplates(ui);
        ProgramMacroViews views(ui);
        // A zero timer fires only once the event loop is turning. An ASSERT that fails in `during`
        // returns from that callback alone, so the frame is still closed and Run can end.
        QTimer::singleShot(0, [&] {
            during(ui, app);
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        const char* argv[] = {"kovlin"};
        return app.Run(1, argv);
    }
    // Gives null for a null document, one of another kind, or one without a view, so callers
    // assert the result before using it.
    static CMacView* ViewOf(AppDocument* doc) {
        auto* mac = dynamic_cast<CMacDocument*>(doc);
        return mac && !mac->Views().empty() ? mac->Views().front() : nullptr;
    }
};

TEST_F(MacroWindowTest, AnOpenedMacroIsColouredByTheTokeniserAndMarkedByTheDebugger) {
    const std::string path = root_ + "/home/login.mac";
    // Binary mode keeps the CR LF pairs as written on any platform. The comment is row 0, the IF
    // statement row 1 and END row 2.
    std::ofstream(path, std::ios::binary) << "' hello\r\nIF A = 1 THEN PRINT \"x\"\r\nEND\r\n";
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        AppDocument* doc = app.OpenDocumentFile(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetDocKind(), DOCKIND_MACRO);
        CMacView* view = ViewOf(doc);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(ui.MainFrame()->GetActiveViewKind(), DOCKIND_MACRO);
        RowLayout layout;
        const std::string row1 = view->Doc().GetRowText(1);
        view->LayoutRow(1, row1, EDITCOLOR_NORMAL, 0, -1, layout);
        // "IF ", "THEN " and "PRINT " (keywords with their spaces), "A = 1 " (text), "\"x\"" (string).
        std::vector<std::pair<int32_t, int>> runs;
        // A run is compared by its start column and kind, and reaches to the next run's start: "IF
        // " fills columns 0 to 2, "A = 1 " 3 to 8, "THEN " 9 to 13, "PRINT " 14 to 19, and the
        // string starts at 20. Neighbouring keywords stay separate runs.
        for (const ColorRun& run : layout.runs) runs.push_back({run.column, run.kind});
        EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int>>{{0, EDITCOLOR_KEYWORD},
                                                              {3, EDITCOLOR_NORMAL},
                                                              {9, EDITCOLOR_KEYWORD},
                                                              {14, EDITCOLOR_KEYWORD},
                                                              {20, EDITCOLOR_STRING}}));
        view->LayoutRow(0, view->Doc().GetRowText(0), EDITCOLOR_NORMAL, 0, -1, layout);
        // The same layout held five runs a moment ago, so this also shows that LayoutRow replaces
        // the old runs instead of adding to them.
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_EQ(layout.runs[0].kind, EDITCOLOR_COMMENT);

        // Break here on the caret's line marks the whole row; again removes it.
        view->SetCaret({0, 2});
        ASSERT_TRUE(view->OnCommand(mac_cmd::ID_MACRO_BREAK_HERE));
        MacroDebugger* debugger = ui.MainFrame()->Debugger();
        ASSERT_EQ(debugger->Breakpoints().size(), 1u);
        EXPECT_EQ(debugger->Breakpoints()[0].strFile, path);
        // Break point lines count from 0, as the view's rows do: END is the third line of the file
        // and has number 2.
        EXPECT_EQ(debugger->Breakpoints()[0].nLine, 2);
        EXPECT_EQ(view->GetLineColorKind(2), EDITCOLOR_BREAKPOINT);
        view->LayoutRow(2, view->Doc().GetRowText(2), EDITCOLOR_NORMAL, 0, -1, layout);
        // END alone would be a keyword, so a single break point run shows that the debugger's mark
        // takes the place of the tokeniser's colours.
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_EQ(layout.runs[0].kind, EDITCOLOR_BREAKPOINT);
        view->OnCommand(mac_cmd::ID_MACRO_BREAK_HERE);
        EXPECT_TRUE(debugger->Breakpoints().empty());
        // 0 means that the debugger has no mark on the line.
        EXPECT_EQ(view->GetLineColorKind(2), 0);

        // No macro runs: run and select this file are enabled, watch is not and does nothing.
        CommandUi ui1;
        // The return value says that the view handles the command; whether it is available is told
        // separately by `enabled`.
        ASSERT_TRUE(view->OnUpdateCommand(mac_cmd::ID_MACRO_RUN_THIS, ui1));
        EXPECT_TRUE(ui1.enabled);
        CommandUi ui2;
        ASSERT_TRUE(view->OnUpdateCommand(mac_cmd::ID_MACRO_WATCH, ui2));
        EXPECT_FALSE(ui2.enabled);
        // Sending the command directly bypasses the disabled menu item, so the handler itself has
        // to refuse.
        view->OnCommand(mac_cmd::ID_MACRO_WATCH);
        EXPECT_EQ(ui.MainFrame()->WatchWindow(), nullptr);
        // Select this file makes it the chosen macro.
        view->OnCommand(mac_cmd::ID_MACRO_SELECT_THIS);
        EXPECT_EQ(ui.MainFrame()->m_strMainMacro, path);
        EXPECT_EQ(ui.MainFrame()->m_strMainMacroTitle, "login.mac");
    });
}

TEST_F(MacroWindowTest, BreakHereInAnUnsavedMacroAsksForANameFirst) {
    const std::string path = root_ + "/home/new.mac";
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        // An empty path makes a new, untitled macro, which holds only its header and the empty
        // line where the caret is put.
        AppDocument* doc = app.Templates()[DOCKIND_MACRO]->OpenDocumentFile({});
        CMacView* view = ViewOf(doc);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Doc().LineCount(), 4);
        view->SetCaret({0, 3});
        int asked = 0;
        // The prompt is shared by all macro documents. An empty answer stands for Cancel: the
        // document keeps no name, and no break point is set.
        CMacDocument::SetSaveNamePrompt([&](std::string_view) {
            ++asked;
            return std::optional<std::string>();
        });
        view->OnCommand(mac_cmd::ID_MACRO_BREAK_HERE);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(ui.MainFrame()->Debugger()->Breakpoints().empty());
        CMacDocument::SetSaveNamePrompt([&](std::string_view) {
            ++asked;
            return std::optional<std::string>(path);
        });
        view->OnCommand(mac_cmd::ID_MACRO_BREAK_HERE);
        // The prompt captures this callback's locals by reference, so it must be removed before
        // they go out of scope.
        CMacDocument::SetSaveNamePrompt({});
        EXPECT_EQ(asked, 2);
        // A break point is stored with its file's path, so the name has to be settled first. The
        // macro is also written to disk under it, as the last check shows.
        EXPECT_EQ(doc->GetPathName(), path);
        ASSERT_EQ(ui.MainFrame()->Debugger()->Breakpoints().size(), 1u);
        EXPECT_EQ(ui.MainFrame()->Debugger()->Breakpoints()[0].nLine, 3);
        EXPECT_TRUE(std::ifstream(path).good());
    });
}

TEST_F(MacroWindowTest, TheMacroMenusEditOpensTheChosenMacroAndWhileItRunsTheRunningOne) {
    const std::string chosen = root_ + "/home/chosen.mac", running = root_ + "/home/running.mac";
    std::ofstream(chosen, std::ios::binary) << "END\r\n";
    // The loop never ends by itself, so the macro is sure to be still running when Edit is routed
    // the second time.
    std::ofstream(running, std::ios::binary) << "N = 0\r\nDO WHILE TRUE\r\nN = N + 1\r\nLOOP\r\n";
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        CMainFrame* main = ui.MainFrame();
        main->m_strMainMacro = chosen;
        main->RouteCommand(ID_MACRO_EDIT);
        AppDocument* doc = app.FindOpenDocument(chosen);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetDocKind(), DOCKIND_MACRO);
        // Running freely, it stops nowhere, so only Edit opens its file.
        ASSERT_TRUE(main->StartMacroOn(running, false, nullptr));
        EXPECT_EQ(app.FindOpenDocument(running), nullptr);
        main->RouteCommand(ID_MACRO_EDIT);
        EXPECT_NE(app.FindOpenDocument(running), nullptr);
        main->OnMacroAbort();
        // The abort does not have to take effect at once. Waiting for the end keeps the frame from
        // being closed under a running macro.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->IsMacroRunning(); }, 10000));
    });
}

TEST_F(MacroWindowTest, RunAndSelectThisFileAreDisabledWhileAMacroRuns) {
    const std::string path = root_ + "/home/wait.mac";
    std::ofstream(path, std::ios::binary) << "N = 0\r\nDO WHILE TRUE\r\nN = N + 1\r\nLOOP\r\n";
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        // The window is opened before the run starts, so it is there to show the debugger's
        // current line.
        CMacView* view = ViewOf(app.OpenDocumentFile(path));
        ASSERT_NE(view, nullptr);
        CMainFrame* main = ui.MainFrame();
        // The second argument makes the run stop before its first statement; the macro started
        // with false above runs freely.
        ASSERT_TRUE(main->StartMacroOn(path, true, nullptr));
        for (unsigned id : {mac_cmd::ID_MACRO_RUN_THIS, mac_cmd::ID_MACRO_SELECT_THIS}) {
            CommandUi state;
            ASSERT_TRUE(view->OnUpdateCommand(id, state));
            EXPECT_FALSE(state.enabled) << id;
        }
        view->OnCommand(mac_cmd::ID_MACRO_SELECT_THIS);
        // Starting a macro does not choose it, so an empty name here shows that the select command
        // was refused.
        EXPECT_TRUE(main->m_strMainMacro.empty());
        // Stopped before its first statement, the macro's window shows the line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->Debugger()->BreakLine() == 0; }, 10000));
        EXPECT_EQ(view->GetLineColorKind(0), EDITCOLOR_MACRO_CURLINE);
        // Watch of the word at the caret opens the watch window with it.
        view->SetCaret({0, 0});
        view->OnCommand(mac_cmd::ID_MACRO_WATCH);
        ASSERT_NE(main->WatchWindow(), nullptr);
        // The watch window fills in after the command returns, so its lines are waited for before
        // the first is read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->WatchWindow()->Lines().empty(); }, 5000));
        // The run still stands before N = 0, so no statement has given N a value.
        EXPECT_EQ(main->WatchWindow()->Lines()[0], "N = (cannot watch)");
        main->OnMacroAbort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main->IsMacroRunning(); }, 10000));
        EXPECT_EQ(view->GetLineColorKind(0), 0);
        // The watch window closes with the run and is wanted again for the next.
        QTest::qWait(50);
        EXPECT_EQ(main->WatchWindow(), nullptr);
        EXPECT_TRUE(main->m_bWatchWanted);
        main->m_bWatchWanted = false;
    });
}

}  // namespace
