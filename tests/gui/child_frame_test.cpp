// Document windows: the splitter, the modified mark in the title, and the layout written to section
// Show at exit and given back to a window at the next start.
#include "gui/child_frame.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QSplitter>
#include <QTest>
#include <memory>
#include <string>

#include "app/ui/main_frame.h"
#include "gui/qt_event_loop.h"
#include "base/strings.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Puts document frames into a real main window, with documents and panes simple enough for a test
// to set their state directly. A layout goes from the panes to a numbered slot, is read back from
// section Show once the main window is destroyed, and returns through Parse to a reopened frame.
// Shared globals steer this: g_nLayoutState is -1 at the start, 0 while running and 1 at the exit,
// and has to be set before a frame is activated or destroyed.
class PathDocument : public AppDocument {
  public:
    explicit PathDocument(std::string p) : path(std::move(p)) {}
    DocKind GetDocKind() const override { return DOCKIND_TEXT; }
    std::string GetPathName() const override { return path; }
    void SetPathName(std::string_view p, bool) override { path = p; }
    bool IsModified() const override { return modified; }
    bool SaveModified() override { return true; }
    void OnCloseDocument() override {}
    void UpdateAllViews() override {}
    void OnFileSave() override {}

    std::string path;
    bool modified = false;
};

// A view that keeps what the layout gives it.
class RecordingPane : public QWidget, public LayoutPane {
  public:
    PaneLayout SaveLayout() const override { return layout; }
    void RestoreLayout(const PaneLayout& l) override { layout = l; }
    PaneLayout layout;
};

// Takes its text by value because TakeNextInt removes each number it reads from the front. The
// thirteen are the split flag, the upper pane's height, five values for the upper pane, five for
// the lower, and last a 1 if the lower pane is active.
std::array<int, 13> Parse(std::string text) {
    std::array<int, 13> values{};
    for (int& v : values) v = TakeNextInt(text);
    return values;
}

TEST(LayoutTextTest, FileAndSplitTextsReadBackAsTheStartReadsThem) {
    RestorePlacement p{3, -4, 10, 610, 410, -1, -1};
    // The path comes after exactly seven numbers, so a comma inside it cannot be mistaken for a
    // separator: the reader stops there and keeps the rest.
    const std::string file = FormatLayoutFile(p, "/home/u/a,b.kvl");
    EXPECT_EQ(file, "3,-4,10,610,410,-1,-1,/home/u/a,b.kvl");
    std::string list = file;
    for (int expected : {3, -4, 10, 610, 410, -1, -1}) EXPECT_EQ(TakeNextInt(list), expected);
    EXPECT_EQ(list, "/home/u/a,b.kvl");  // the rest, commas and all

    const std::array<int, 13> layout = {1, 120, 5, 2, 0, 33, 0, 7, 3, 1, 44, 1, 1};
    EXPECT_EQ(FormatLayoutSplit(layout), "1,120,5,2,0,33,0,7,3,1,44,1,1");
    EXPECT_EQ(Parse(FormatLayoutSplit(layout)), layout);
}

class ChildFrameTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        loop = std::make_unique<QtEventLoop>();
        main = std::make_unique<CMainFrame>(*app_, *loop);
        main->resize(1000, 800);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    // The main window was given the loop and the application, so it goes before either. Resetting
    // it again after a test already did is harmless.
    void TearDown() override {
        main.reset();
        loop.reset();
        AppTestEnv::TearDown();
    }
    // Leaves the new frame active, which the tests of slot order and of restoring rely on. The MDI
    // area owns the frame from addSubWindow on, so a test need not delete it.
    CMyChildFrame* Open(PathDocument& doc) {
        auto* frame = new CMyChildFrame(&doc, [] { return new RecordingPane; });
        main->MdiArea()->addSubWindow(frame);
        frame->resize(500, 400);
        frame->ActivateFrame(1);
        main->MdiArea()->setActiveSubWindow(frame);
        return frame;
    }
    static RecordingPane* PaneOf(CMyChildFrame* frame, int i) {
        return static_cast<RecordingPane*>(frame->Pane(i));
    }

    std::unique_ptr<QtEventLoop> loop;
    std::unique_ptr<CMainFrame> main;
};

TEST_F(ChildFrameTest, TitleIsMarkedWhileTheDocumentIsModified) {
    PathDocument doc("/tmp/a.txt");
    CMyChildFrame* frame = Open(doc);
    frame->SetBaseTitle(QStringLiteral("a.txt"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("a.txt"));
    // The field notifies nobody, so the title stays as it was until OnUpdateFrameTitle reads the
    // flag.
    doc.modified = true;
    frame->OnUpdateFrameTitle();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("a.txt *"));
    doc.modified = false;
    frame->OnUpdateFrameTitle();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("a.txt"));
}

TEST_F(ChildFrameTest, SplitMakesTwoHalvesAndNextPaneMovesBetweenThem) {
    PathDocument doc("/tmp/a.txt");
    CMyChildFrame* frame = Open(doc);
    auto state = [&](unsigned id) {
        CommandUi ui;
        EXPECT_TRUE(frame->OnUpdateCommand(id, ui));
        return ui.enabled;
    };
    EXPECT_TRUE(state(CMyChildFrame::ID_WINDOW_SPLIT));
    EXPECT_FALSE(state(CMyChildFrame::ID_NEXT_PANE));
    CommandUi other;
    // An id that is not the frame's own gets false from both calls, meaning not handled, rather
    // than a disabled state.
    EXPECT_FALSE(frame->OnUpdateCommand(57634, other));
    EXPECT_FALSE(frame->OnCommand(57634));

    EXPECT_TRUE(frame->OnCommand(CMyChildFrame::ID_WINDOW_SPLIT));
    ASSERT_EQ(frame->PaneCount(), 2);
    const QList<int> sizes = frame->Splitter()->sizes();
    // An odd height has no equal halves, for example 200 and 201, hence the tolerance.
    EXPECT_LE(std::abs(sizes.value(0) - sizes.value(1)), frame->Splitter()->handleWidth() + 1);
    EXPECT_FALSE(state(CMyChildFrame::ID_WINDOW_SPLIT));
    EXPECT_TRUE(state(CMyChildFrame::ID_NEXT_PANE));

    EXPECT_EQ(frame->GetActiveView(), frame->Pane(0));
    EXPECT_TRUE(frame->OnCommand(CMyChildFrame::ID_NEXT_PANE));
    EXPECT_EQ(frame->GetActiveView(), frame->Pane(1));
    EXPECT_TRUE(frame->OnCommand(CMyChildFrame::ID_NEXT_PANE));
    EXPECT_EQ(frame->GetActiveView(), frame->Pane(0));
}

TEST_F(ChildFrameTest, ASplitWindowWithTheLowerPaneActiveComesBackSoAtTheNextStart) {
    PathDocument plain("/tmp/plain.txt"), split("/tmp/split.txt"), unsaved("");
    CMyChildFrame* first = Open(plain);
    Open(unsaved);
    CMyChildFrame* second = Open(split);
    second->SplitRow(150);
    PaneOf(second, 0)->layout = {5, 2, 0, 33, 0};
    PaneOf(second, 1)->layout = {7, 3, 1, 44, 1};
    second->SetActiveView(second->Pane(1));
    // Read back instead of assuming 150, since the splitter may adjust the height it is asked for.
    const int upper = second->Splitter()->sizes().value(0);
    EXPECT_GT(upper, 100);

    // The exit: every window takes its slot, then the windows go.
    g_nLayoutSlot = 1;
    main->PrepareSaveLayouts();
    EXPECT_EQ(second->m_nLayoutSlot, 1);  // on top, so first in the walk
    EXPECT_EQ(first->m_nLayoutSlot, 2);
    EXPECT_EQ(g_nLayoutSlot, 3);  // the window without a path has no slot
    // The slots have to be handed out before this; the exit state then lets the frames that have
    // one write their layouts as the main window goes.
    g_nLayoutState = 1;
    main.reset();

    std::optional<platform::RegValue> file1 = OnDisk("Show", "File1");
    std::optional<platform::RegValue> split1 = OnDisk("Show", "Split1");
    std::optional<platform::RegValue> file2 = OnDisk("Show", "File2");
    ASSERT_TRUE(file1 && split1 && file2);
    EXPECT_FALSE(OnDisk("Show", "File3"));
    std::string list = file1->data;
    EXPECT_EQ(TakeNextInt(list), 1);
    for (int i = 0; i < 6; ++i) TakeNextInt(list);
    EXPECT_EQ(list, "/tmp/split.txt");
    EXPECT_EQ(split1->data, "1," + std::to_string(upper) + ",5,2,0,33,0,7,3,1,44,1,1");
    // An unsplit window still writes a split text, all zeros, under the slot number of its File
    // text.
    EXPECT_EQ(OnDisk("Show", "Split2")->data, "0,0,0,0,0,0,0,0,0,0,0,0,0");

    // The next start opens the document again and gives its window the layout.
    g_nLayoutState = -1;
    main = std::make_unique<CMainFrame>(*app_, *loop);
    // The same size as before the exit, so that the saved upper height fits again.
    main->resize(1000, 800);
    main->show();
    CMyChildFrame* again = Open(split);
    // Works on the active child, so the document has to be opened first.
    main->RestoreActiveChildLayout(Parse(split1->data));
    ASSERT_EQ(again->PaneCount(), 2);
    EXPECT_EQ(again->GetActiveView(), again->Pane(1));
    EXPECT_EQ(again->Splitter()->sizes().value(0), upper);
    EXPECT_EQ(PaneOf(again, 0)->layout.vScroll, 33);
    EXPECT_EQ(PaneOf(again, 1)->layout.caretOffset, 7);
    EXPECT_EQ(PaneOf(again, 1)->layout.backScroll, 1);
}

TEST_F(ChildFrameTest, AWindowClosedWhileTheProgramRunsWritesNothing) {
    PathDocument doc("/tmp/a.txt");
    CMyChildFrame* frame = Open(doc);
    // With the state at 0 the frame must not write, even though a slot number is there for it to
    // take.
    g_nLayoutState = 0;
    g_nLayoutSlot = 1;
    frame->PrepareSaveLayout();
    delete frame;
    EXPECT_FALSE(OnDisk("Show", "File1"));
}

TEST_F(ChildFrameTest, AWindowOfTheLastRunOpensAtItsPlacement) {
    PathDocument doc("/tmp/a.txt");
    g_nLayoutState = -1;
    // The numbers are the show state, then left, top, right and bottom: 430 - 30 and 340 - 40 give
    // the 400 by 300 expected below.
    g_RestorePlacement = {1, 30, 40, 430, 340, 0, 0};
    auto* frame = new CMyChildFrame(&doc, [] { return new RecordingPane; });
    main->MdiArea()->addSubWindow(frame);
    frame->ActivateFrame();
    EXPECT_EQ(frame->geometry(), QRect(30, 40, 400, 300));
    EXPECT_FALSE(frame->isMaximized());

    // Once the state has left -1 the saved placement no longer applies, and g_nShowTerm decides: 3
    // is maximized, 1 restored.
    g_nLayoutState = 0;
    g_nShowTerm = 3;
    auto* next = new CMyChildFrame(&doc, [] { return new RecordingPane; });
    main->MdiArea()->addSubWindow(next);
    EXPECT_EQ(g_nShowTerm, 3);  // another window taking the focus is no change of size state
    next->ActivateFrame();
    EXPECT_TRUE(next->isMaximized());
    next->showNormal();
    EXPECT_EQ(g_nShowTerm, 1);  // restoring makes the next window open restored
}

}  // namespace
