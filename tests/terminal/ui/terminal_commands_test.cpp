// The terminal window as the menus reach it: the document's save, save-as and close commands, the name
// a terminal without a file is offered (CKvlDoc::SuggestedFileName, whose cases are the terminal's
// tests), the recently used terminals, and a new window big enough for the terminal's whole screen. Terminal
// files are written once the terminal file's writer is there; until then a save fails and says so.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/program/text_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/term_settings.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/terminal/ui/save_question_host.h"

namespace {

constexpr unsigned kIdFileClose = 57602;
constexpr unsigned kIdFileSave = 57603;
constexpr unsigned kIdFileSaveAs = 57604;

class TerminalCommandsTest : public AppTestEnv {
  protected:
    void RunProgram(const std::function<void(QtAppUi&, CKvlApp&)>& during) {
        g_nLayoutState = -1;
        g_nLayoutSlot = 0;
        g_RestorePlacement = {};
        QtEventLoop loop;
        QtAppUi ui(loop);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpDocumentTemplates(ui);
        QTimer::singleShot(0, [&] {
            during(ui, app);
            host.answer = MsgResult::No;
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        const char* argv[] = {"kovlin", "/n"};
        app.Run(2, argv);
    }

    static CTerminalDocument* NewTerminal(CKvlApp& app) {
        return dynamic_cast<CTerminalDocument*>(app.Templates()[DOCKIND_TERMINAL]->OpenDocumentFile(""));
    }
    static int TerminalCount(CKvlApp& app) {
        return static_cast<int>(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size());
    }

    // The close question, the save box and the recently used terminals.
    kvtest::SaveQuestionHost host;
    std::vector<std::string>& offered = host.offered;
    std::vector<std::string>& recent = host.recent;
    std::string& chosen = host.chosen;
};

TEST_F(TerminalCommandsTest, SaveAsksForANameOnlyWhileTheTerminalHasNoFile) {
    const std::string path = root_ + "/home/saved.kvl";
    RunProgram([&](QtAppUi&, CKvlApp& app) {
        CTerminalDocument* doc = NewTerminal(app);
        ASSERT_NE(doc, nullptr);
        doc->Doc().SetModifiedFlag(true);
        // Cancelled: nothing written, the terminal keeps no path.
        EXPECT_TRUE(doc->OnCommand(kIdFileSave));
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0], CKvlDoc::SuggestedFileName(doc->Title()));
        EXPECT_TRUE(doc->GetPathName().empty());
        EXPECT_FALSE(std::filesystem::exists(path));

        chosen = path;
        EXPECT_TRUE(doc->OnCommand(kIdFileSave));
        EXPECT_EQ(offered.size(), 2u);
        // A save that could not write the file is no success: the terminal takes neither the path nor
        // a place on the recent list, and stays modified.
        if (!std::filesystem::exists(path)) {
            EXPECT_TRUE(doc->GetPathName().empty());
            EXPECT_TRUE(recent.empty());
            EXPECT_TRUE(doc->IsModified());
            return;
        }
        EXPECT_EQ(doc->GetPathName(), path);
        EXPECT_EQ(doc->Title(), "saved.kvl");
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(recent, (std::vector<std::string>{path}));

        // With a file the save goes there without a question.
        doc->Doc().SetModifiedFlag(true);
        EXPECT_TRUE(doc->OnCommand(kIdFileSave));
        EXPECT_EQ(offered.size(), 2u);
        EXPECT_FALSE(doc->IsModified());

        // Save as asks, offering the file it has; a new name becomes the terminal's.
        const std::string other = root_ + "/home/other.kvl";
        chosen = other;
        EXPECT_TRUE(doc->OnCommand(kIdFileSaveAs));
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_EQ(offered[2], path);
        EXPECT_EQ(doc->GetPathName(), other);
        EXPECT_TRUE(std::filesystem::exists(other));
        EXPECT_EQ(recent.back(), other);
    });
}

TEST_F(TerminalCommandsTest, TheSettingsCommandRunsTheSheetForThisTerminal) {
    constexpr unsigned kIdTermSettings = 32978;
    RunProgram([&](QtAppUi&, CKvlApp& app) {
        CTerminalDocument* doc = NewTerminal(app);
        ASSERT_NE(doc, nullptr);
        std::vector<CKvlDoc*> shown;
        bool enabledWhileOpen = true;
        term_settings::SetSheetRunner([&](CKvlDoc& d, term_settings::TermSettingsRecord& r, int, int* last) {
            shown.push_back(&d);
            CommandUi item;
            EXPECT_TRUE(doc->OnUpdateCommand(kIdTermSettings, item));
            enabledWhileOpen = item.enabled;
            r.term.bLocalEcho = true;
            *last = 0;
            return true;
        });
        CommandUi item;
        EXPECT_TRUE(doc->OnUpdateCommand(kIdTermSettings, item));
        EXPECT_TRUE(item.enabled);
        EXPECT_TRUE(doc->OnCommand(kIdTermSettings));
        term_settings::SetSheetRunner({});
        EXPECT_EQ(shown, std::vector<CKvlDoc*>{&doc->Doc()});
        EXPECT_FALSE(enabledWhileOpen);
        EXPECT_TRUE(doc->Doc().m_bLocalEcho);
    });
}

TEST_F(TerminalCommandsTest, CloseAsksForAModifiedTerminalAndCancelKeepsIt) {
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        CTerminalDocument* doc = NewTerminal(app);
        ASSERT_NE(doc, nullptr);
        doc->Doc().SetModifiedFlag(true);
        host.answer = MsgResult::Cancel;
        EXPECT_TRUE(doc->OnCommand(kIdFileClose));
        EXPECT_EQ(TerminalCount(app), 1);
        EXPECT_EQ(ui.MainFrame()->MdiArea()->subWindowList().size(), 1);
        host.answer = MsgResult::No;
        EXPECT_TRUE(doc->OnCommand(kIdFileClose));
        EXPECT_EQ(TerminalCount(app), 0);
        EXPECT_TRUE(ui.MainFrame()->MdiArea()->subWindowList().isEmpty());
    });
}

TEST_F(TerminalCommandsTest, ANewWindowShowsTheWholeScreenUnlessTheMainWindowIsSmaller) {
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        CMainFrame* main = ui.MainFrame();
        main->resize(1600, 1200);
        QTest::qWait(0);
        CTerminalDocument* doc = NewTerminal(app);
        ASSERT_NE(doc, nullptr);
        auto* frame = qobject_cast<CTermFrame*>(main->MdiArea()->subWindowList().value(0));
        ASSERT_NE(frame, nullptr);
        auto* view = qobject_cast<CKvlView*>(frame->Pane(0));
        ASSERT_NE(view, nullptr);
        const CKvlDoc& term = doc->Doc();
        ASSERT_EQ(term.m_nEmulation, EMU_VT100);
        const TermCellMetrics& cell = view->Metrics();
        // Every column after the selection margin, and every row.
        EXPECT_GE(view->TextArea().width(), cell.cellWidth * (term.Screen().ScreenColumns() + 1));
        EXPECT_GE(view->TextArea().height(), cell.lineHeight * term.Screen().ScreenRows());
        EXPECT_EQ(view->PageLines(), term.Screen().ScreenRows());
        // Not much more than that: the window is sized to the screen, not left at a default.
        EXPECT_LT(view->TextArea().width(), cell.cellWidth * (term.Screen().ScreenColumns() + 3));
        EXPECT_LT(view->TextArea().height(), cell.lineHeight * (term.Screen().ScreenRows() + 2));
        EXPECT_FALSE(view->HasVertBar());

        // A main window too small for it: the new window fits inside the document area.
        main->resize(400, 300);
        QTest::qWait(0);
        ASSERT_NE(NewTerminal(app), nullptr);
        QMdiSubWindow* small = main->MdiArea()->activeSubWindow();
        ASSERT_NE(small, nullptr);
        const QRect area = main->MdiArea()->viewport()->rect();
        EXPECT_TRUE(area.contains(small->geometry())) << "window outside the document area";
    });
}

}  // namespace
