// The terminal template in the program: opening a terminal file makes a terminal document with its
// window and view, new terminals are numbered, closing the last window closes the document, and the
// window layout of the terminals open at exit comes back at the next start.
#include "app/program/text_setup.h"
#include "terminal/ui/terminal_template.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "tests/app/core/app_test_env.h"
#include "tests/terminal/ui/save_question_host.h"

namespace {

using kvtest::SaveQuestionHost;

class TerminalTemplateTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        // A terminal file of length 0 is a new terminal with every default.
        for (const char* name : {"/home/a.kvl", "/home/b.kvl"}) std::ofstream(root_ + name).flush();
    }

    // One run of the program with the terminal template: `during` runs once the start is over, then the
    // main window is closed as the user would.
    int RunProgram(std::vector<std::string> args, const std::function<void(QtAppUi&, CKvlApp&)>& during) {
        // Each start begins as a fresh process would.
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
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        std::vector<const char*> argv = {"kovlin"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        return app.Run(static_cast<int>(argv.size()), argv.data());
    }

    static std::vector<CTermFrame*> TermFrames(QtAppUi& ui) {
        std::vector<CTermFrame*> frames;
        for (QMdiSubWindow* sub : ui.MainFrame()->MdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* f = qobject_cast<CTermFrame*>(sub)) frames.push_back(f);
        return frames;
    }
    static CTermFrame* FrameOf(QtAppUi& ui, const std::string& path) {
        for (CTermFrame* f : TermFrames(ui))
            if (f->GetDocument()->GetPathName() == path) return f;
        return nullptr;
    }

    SaveQuestionHost saveQuestions;
};

TEST_F(TerminalTemplateTest, OpeningAFileMakesATerminalWithItsWindowAndView) {
    const std::string a = root_ + "/home/a.kvl";
    RunProgram({a}, [&](QtAppUi& ui, CKvlApp& app) {
        CTermFrame* frame = FrameOf(ui, a);
        ASSERT_NE(frame, nullptr);
        auto* view = qobject_cast<CKvlView*>(frame->Pane(0));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetDocument(), frame->GetTermDocument());
        EXPECT_EQ(frame->windowTitle(), QStringLiteral("a.kvl"));
        // The main window's status panes find the terminal of the active window.
        EXPECT_EQ(ui.MainFrame()->GetActiveTerminal(), frame->GetTermDocument());
        // The document answers for the terminal, and the template knows it.
        ASSERT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size(), 1u);
        EXPECT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments()[0], frame->GetDocument());
        // Opening it again gives the same document.
        EXPECT_EQ(app.OpenDocumentFile(a), frame->GetDocument());
        EXPECT_EQ(TermFrames(ui).size(), 1u);
        // A second window on it, as a restored layout may ask; opening the file again brings its first
        // window back to the front.
        ASSERT_TRUE(app.Templates()[DOCKIND_TERMINAL]->CreateFrameForDocument(frame->GetDocument()));
        ASSERT_EQ(TermFrames(ui).size(), 2u);
        CTermFrame* second = TermFrames(ui)[1];
        EXPECT_EQ(qobject_cast<CKvlView*>(second->Pane(0))->GetDocument(), frame->GetTermDocument());
        ui.MainFrame()->MdiArea()->setActiveSubWindow(second);
        EXPECT_EQ(app.OpenDocumentFile(a), frame->GetDocument());
        EXPECT_EQ(ui.MainFrame()->MdiArea()->activeSubWindow(), frame);
        // A window that becomes active tells the main window, for its terminal bars.
        std::vector<CTermFrame*> activated;
        CTermFrame::SetActivationHandler([&](CTermFrame& f) { activated.push_back(&f); });
        ui.MainFrame()->MdiArea()->setActiveSubWindow(second);
        CTermFrame::SetActivationHandler({});
        ASSERT_FALSE(activated.empty());
        EXPECT_EQ(activated.back(), second);
        // Closing one of two windows leaves the document open.
        second->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return TermFrames(ui).size() == 1u; }, 2000));
        EXPECT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size(), 1u);

        // New terminals are numbered; closing the last window of one closes the document.
        AppDocument* fresh = app.Templates()[DOCKIND_TERMINAL]->OpenDocumentFile("");
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(TermFrames(ui).size(), 2u);
        CTermFrame* freshFrame = TermFrames(ui)[1];
        EXPECT_TRUE(freshFrame->windowTitle().endsWith(QLatin1Char('1')))
            << freshFrame->windowTitle().toStdString();
        freshFrame->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return TermFrames(ui).size() == 1u; }, 2000));
        EXPECT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size(), 1u);
    });
}

TEST_F(TerminalTemplateTest, AModifiedTerminalAsksBeforeItsWindowClosesAndCancelKeepsIt) {
    const std::string a = root_ + "/home/a.kvl";
    RunProgram({a}, [&](QtAppUi& ui, CKvlApp&) {
        CTermFrame* frame = FrameOf(ui, a);
        ASSERT_NE(frame, nullptr);
        frame->GetTermDocument()->SetModifiedFlag(true);
        saveQuestions.answer = MsgResult::Cancel;
        frame->close();
        QTest::qWait(50);
        EXPECT_EQ(saveQuestions.questions, 1);
        EXPECT_EQ(TermFrames(ui).size(), 1u);
        frame->GetTermDocument()->SetModifiedFlag(false);
    });
}

TEST_F(TerminalTemplateTest, TwoTerminalsOneSplitComeBackWithTheirLayoutAndActivePane) {
    const std::string a = root_ + "/home/a.kvl";
    const std::string b = root_ + "/home/b.kvl";
    int upperHeight = 0;
    QRect geometryA;
    RunProgram({a}, [&](QtAppUi& ui, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(b), nullptr);
        CTermFrame* frameA = FrameOf(ui, a);
        ASSERT_NE(frameA, nullptr);
        ASSERT_NE(FrameOf(ui, b), nullptr);
        frameA->showNormal();
        frameA->setGeometry(10, 20, 500, 400);
        QTest::qWait(10);
        frameA->SplitRow(120);
        ASSERT_EQ(frameA->PaneCount(), 2);
        frameA->SetActiveView(frameA->Pane(1));
        upperHeight = frameA->Splitter()->sizes().value(0);
        geometryA = frameA->geometry();
    });
    ASSERT_GT(upperHeight, 0);
    EXPECT_EQ(OnDisk("Show", "File1").has_value() || OnDisk("Show", "File2").has_value(), true);

    RunProgram({}, [&](QtAppUi& ui, CKvlApp&) {
        ASSERT_EQ(TermFrames(ui).size(), 2u);
        CTermFrame* frameA = FrameOf(ui, a);
        CTermFrame* frameB = FrameOf(ui, b);
        ASSERT_NE(frameA, nullptr);
        ASSERT_NE(frameB, nullptr);
        EXPECT_EQ(frameA->PaneCount(), 2);
        EXPECT_EQ(frameB->PaneCount(), 1);
        EXPECT_EQ(frameA->Splitter()->sizes().value(0), upperHeight);
        EXPECT_EQ(frameA->GetActiveView(), frameA->Pane(1));
        EXPECT_EQ(frameA->geometry(), geometryA);
        // Both panes are terminal views of the one document.
        auto* lower = qobject_cast<CKvlView*>(frameA->Pane(1));
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(lower->GetDocument(), frameA->GetTermDocument());
    });
    EXPECT_EQ(saveQuestions.questions, 0);
}

}  // namespace
