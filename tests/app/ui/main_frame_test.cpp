// The main window: its title, its placement kept across runs, and the line events the workers post to
// it reaching the terminal document of their port through the program's line host, to which it lends
// its status bar and its macro flag.
#include "app/ui/main_frame.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/routing/program_line_host.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/line_messages.h"
#include "tests/app/core/app_test_env.h"
#include "tests/terminal/line/line_test_support.h"

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

std::string Cp932(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

TEST(MainFrameTitleTest, NamesTheMacroAndItsStateOnlyWhileOneRuns) {
    struct Case {
        bool running;
        MacroDebugState state;
        const char* macro;
        const char* title;
    };
    const Case cases[] = {
        {false, MDS_RUN, "login.mac", "Kovlin"},
        {true, MDS_RUN, "login.mac", "Kovlin [実行] - login.mac"},
        {true, MDS_STEP, "a.mac", "Kovlin [ステップ] - a.mac"},
        {true, MDS_STEPPED, "a.mac", "Kovlin [ステップ - 停止] - a.mac"},
        {true, MDS_PAUSED, "a.mac", "Kovlin [実行 - 停止] - a.mac"},
        {true, MDS_BREAK, "接続.mac", "Kovlin [ブレーク] - 接続.mac"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainFrameTitle(c.running, c.state, Cp932(c.macro)), Cp932(c.title)) << c.title;
    }
}

TEST(FramePlacementTest, KeepsEveryFieldAndRefusesAnythingButFortyFourBytes) {
    FramePlacement p;
    p.flags = 2;
    p.showCmd = FramePlacement::kShowMaximized;
    p.minX = -32000;
    p.maxY = 7;
    p.left = 18;
    p.top = 48;
    p.right = 658;
    p.bottom = 528;
    const std::string bytes = p.Encode();
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x2c\0\0\0", 4));
    std::optional<FramePlacement> back = FramePlacement::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Encode(), bytes);
    EXPECT_EQ(back->minX, -32000);
    EXPECT_EQ(back->bottom, 528);

    std::string wrongLength = bytes;
    wrongLength[0] = 40;
    for (const std::string& bad : {bytes.substr(0, 43), bytes + '\0', wrongLength, std::string()}) {
        EXPECT_FALSE(FramePlacement::Decode(bad)) << bad.size();
    }
}

class MainFrameTest : public AppTestEnv {};

TEST_F(MainFrameTest, TitleIsSetOnlyWhenItChanges) {
    CKvlApp& app = MakeApp();
    QtEventLoop loop;
    CMainFrame frame(app, loop);
    EXPECT_EQ(Utf8(frame.windowTitle()), "Kovlin");
    const int first = frame.TitleWrites();
    frame.OnUpdateFrameTitle();
    frame.OnUpdateFrameTitle();
    EXPECT_EQ(frame.TitleWrites(), first);
    frame.SetMacroTitle(true, MDS_RUN, Cp932("dial.mac"));
    EXPECT_EQ(Utf8(frame.windowTitle()), "Kovlin [実行] - dial.mac");
    EXPECT_EQ(frame.TitleWrites(), first + 1);
    frame.OnUpdateFrameTitle();
    EXPECT_EQ(frame.TitleWrites(), first + 1);
    frame.SetMacroTitle(false, MDS_RUN, {});
    EXPECT_EQ(Utf8(frame.windowTitle()), "Kovlin");
    EXPECT_EQ(frame.TitleWrites(), first + 2);
}

TEST_F(MainFrameTest, PlacementIsSavedAtTheEndAndRestoredAtTheNextStart) {
    const QRect placed(120, 90, 700, 460);
    {
        CKvlApp& app = MakeApp();
        QtEventLoop loop;
        CMainFrame frame(app, loop);
        frame.ShowFromSavedPlacement();  // nothing saved yet: shown where it is
        EXPECT_TRUE(frame.IsVisible());
        frame.setGeometry(placed);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.OnDestroy();
    }
    std::optional<platform::RegValue> saved = OnDisk("Settings", "MainFrame");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, platform::RegType::Binary);
    std::optional<FramePlacement> p = FramePlacement::Decode(saved->data);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->showCmd, FramePlacement::kShowNormal);
    EXPECT_EQ(QRect(QPoint(p->left, p->top), QPoint(p->right - 1, p->bottom - 1)), placed);

    CKvlApp& app = MakeApp();
    QtEventLoop loop;
    CMainFrame frame(app, loop);
    frame.ShowFromSavedPlacement();
    EXPECT_TRUE(frame.IsVisible());
    EXPECT_EQ(frame.geometry(), placed);
}

TEST_F(MainFrameTest, APlacementOfTheWrongSizeIsIgnored) {
    FramePlacement p;
    p.left = 300;
    p.top = 200;
    p.right = 900;
    p.bottom = 700;
    WriteUser("Settings", "MainFrame", platform::RegValue::Binary(p.Encode().substr(0, 43)));
    CKvlApp& app = MakeApp();
    QtEventLoop loop;
    CMainFrame frame(app, loop);
    frame.ShowFromSavedPlacement();
    EXPECT_TRUE(frame.IsVisible());
    EXPECT_NE(frame.geometry(), QRect(300, 200, 600, 500));
}

// Two terminals on COM 2 and COM 5; what a receive thread would post reaches them through the window,
// which hands it to the program's line host.
class MainFrameRoutingTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        loop = std::make_unique<QtEventLoop>();
        lines = std::make_unique<ProgramLineHost>(*loop);
        frame = std::make_unique<CMainFrame>(*app_, *loop, lines.get());
        for (auto* doc : {&onTwo, &onFive}) {
            *doc = std::make_unique<CKvlDoc>();
            ASSERT_TRUE((*doc)->OnNewDocument());
            (*doc)->Line().m_line.bTelnet = false;
            (*doc)->Line().m_line.hComm = 1000;  // stands for an open port; nothing is read from it
        }
        onTwo->Line().m_line.nPort = 2;
        onFive->Line().m_line.nPort = 5;
        // As the line registers a port it opens.
        RegisterPortDocument(&GetLineHost().Routes().ports, 2, onTwo.get());
        RegisterPortDocument(&GetLineHost().Routes().ports, 5, onFive.get());
    }
    void TearDown() override {
        for (auto* doc : {&onTwo, &onFive}) {
            if (*doc) (*doc)->Line().m_line.hComm = -1;
            doc->reset();
        }
        frame.reset();
        lines.reset();
        loop.reset();
        AppTestEnv::TearDown();
    }
    static void Pending(CKvlDoc& doc, const char* text) {
        doc.Line().m_line.nReceived = static_cast<int>(std::strlen(text));
        std::copy_n(text, doc.Line().m_line.nReceived, doc.Line().m_line.abReceive.data());
    }
    void Post(const platform::Message& message) {
        loop->Post(message);
        loop->ProcessPending();
    }
    void PostData(int port) {
        Post(platform::Message{WM_LINENOTIFY, static_cast<uintptr_t>(port), COMM_NOTIFY_DATA});
    }

    kvtest::ScriptedTerminalHost terminals;
    std::unique_ptr<QtEventLoop> loop;
    std::unique_ptr<ProgramLineHost> lines;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CKvlDoc> onTwo, onFive;
};

TEST_F(MainFrameRoutingTest, APostedLineEventReachesOnlyTheDocumentOfItsPort) {
    EXPECT_EQ(&GetLineHost(), lines.get());
    EXPECT_EQ(&lines->Router().Routes(), &GetLineHost().Routes());
    Pending(*onTwo, "two");
    Pending(*onFive, "five");
    PostData(5);
    EXPECT_EQ(onFive->Line().m_line.nReceived, 0);
    EXPECT_TRUE(onFive->Line().m_line.hReadEnableEvent.IsSet());
    EXPECT_EQ(onTwo->Line().m_line.nReceived, 3);
}

TEST_F(MainFrameRoutingTest, AnEventForAClosedDocumentIsDropped) {
    lines->Router().ForgetDocument(onFive.get());
    CKvlDoc* const gone = onFive.get();
    onFive->Line().m_line.hComm = -1;
    onFive.reset();
    EXPECT_EQ(FindPortDocument(&lines->Router().Ports(), 5), nullptr);
    EXPECT_NE(FindPortDocument(&lines->Router().Ports(), 2), gone);
    Pending(*onTwo, "two");
    PostData(5);  // must touch nothing (the sanitizer catches a use of the gone document)
    EXPECT_EQ(onTwo->Line().m_line.nReceived, 3);
    PostData(2);
    EXPECT_EQ(onTwo->Line().m_line.nReceived, 0);
}

// The line's status texts, lamps and macro question reach the window through the host, and only while
// the window is there.
TEST_F(MainFrameRoutingTest, TheLinesStatusTextsLampsAndMacroFlagAreTheWindowsWhileItLasts) {
    EXPECT_EQ(lines->Window(), frame.get());
    CMainStatusBar& bar = frame->StatusBar();
    app_->m_bPromptCommError = true;
    Post(platform::Message{WM_COMMERROR, COMM_ERROR_WRITE, 12});
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("通信書き込みエラー (CE 12) が発生しました"));
    // The window's own rule: a communication error's text is dropped while its reporting is off.
    app_->m_bPromptCommError = false;
    Post(platform::Message{WM_COMMERROR, COMM_ERROR_READ, 3});
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("通信書き込みエラー (CE 12) が発生しました"));
    GetLineHost().ShowStatusMessage(17537, kSoundNone);
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("通信読み込みエラー (CE %1) が発生しました"));

    bar.m_anVisiblePanes.push_back(PANE_RD);
    bar.ApplyStatusPanes();
    frame->OnIdleUpdate(0);
    ASSERT_EQ(bar.PaneText(PANE_RD), "");
    Post(platform::Message{WM_LINENOTIFY, 2, COMM_NOTIFY_RECEIVING});
    EXPECT_EQ(bar.PaneText(PANE_RD), "RD");

    EXPECT_FALSE(GetLineHost().IsMacroRunning());
    frame->SetMacroTitle(true, MDS_RUN, "a.mac");
    EXPECT_TRUE(GetLineHost().IsMacroRunning());

    frame.reset();
    EXPECT_EQ(lines->Window(), nullptr);
    EXPECT_FALSE(GetLineHost().IsMacroRunning());
    GetLineHost().ShowStatusText("late", kSoundNone);  // reaches no window (the sanitizer sees a stale one)
    GetLineHost().LightReceiveLamp();
}

// The macro menu: a file chosen in the box becomes the chosen macro and runs on the active terminal's
// behalf; its end shows on the status bar, an error also in a message box; the run and step items
// name the chosen file; a recent macro whose file is gone is refused and leaves the list.
TEST_F(MainFrameRoutingTest, TheMacroMenuChoosesRunsAndTellsTheEnd) {
    const std::string good = root_ + "/home/good.mac";
    const std::string bad = root_ + "/home/bad.mac";
    std::ofstream(good) << "A = 1\r\nEND\r\n";
    std::ofstream(bad) << "A = 1\r\nA = = 2\r\n";
    std::string chosen;
    int prompts = 0;
    frame->promptMacroFile = [&](std::string& path, const std::vector<FileFilter>& filters, const std::string&,
                                 int&) {
        ++prompts;
        EXPECT_FALSE(filters.empty());
        path = chosen;
        return !chosen.empty();
    };
    CMainStatusBar& bar = frame->StatusBar();
    auto runEnds = [&] { return QTest::qWaitFor([&] { return !frame->IsMacroRunning(); }, 10000); };

    // Run with no chosen macro asks for one; a cancelled box starts nothing.
    ASSERT_TRUE(frame->RouteCommand(ID_MACRO_RUN));
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(frame->IsMacroRunning());
    CommandUi step;
    ASSERT_TRUE(frame->UpdateCommand(ID_MACRO_STEP, step));
    EXPECT_FALSE(step.enabled);

    chosen = good;
    ASSERT_TRUE(frame->RouteCommand(ID_MACRO_SELECT));
    EXPECT_TRUE(frame->IsMacroRunning());
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("マクロが開始しました"));
    CommandUi select;
    ASSERT_TRUE(frame->UpdateCommand(ID_MACRO_SELECT, select));
    EXPECT_FALSE(select.enabled);  // not while a macro runs
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("マクロが終了しました"));
    EXPECT_TRUE(ui_->journal.With("message ").empty());
    EXPECT_EQ(frame->m_strMainMacro, good);
    CommandUi run;
    ASSERT_TRUE(frame->UpdateCommand(ID_MACRO_RUN, run));
    EXPECT_TRUE(run.enabled);
    EXPECT_EQ(run.text.value_or(""), Cp932("実行(&R)\tgood.mac"));

    chosen = bad;
    ASSERT_TRUE(frame->RouteCommand(ID_MACRO_SELECT));
    ASSERT_TRUE(runEnds());
    const std::string error = bad + "(2): " + Cp932("構文エラーです");
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), error);
    EXPECT_EQ(ui_->journal.With("message "), std::vector<std::string>{"message " + error});

    // The recent list has both, the newest first; the first entry's file goes away.
    const CRecentFileList& recent = *frame->m_pRecentMacroList;
    ASSERT_GE(recent.GetSize(), 3);
    EXPECT_EQ(recent[0], bad);
    EXPECT_EQ(recent[1], good);
    EXPECT_EQ(recent[2], "");
    std::filesystem::remove(bad);
    ui_->journal.Clear();
    ASSERT_TRUE(frame->RouteCommand(ID_MACRO_MRU_FIRST));
    EXPECT_FALSE(frame->IsMacroRunning());
    EXPECT_EQ(ui_->journal.With("message "), std::vector<std::string>{"message " + Cp932("ファイルが見つかりません")});
    EXPECT_EQ(recent[0], good);
    EXPECT_EQ(recent[1], "");
    // The remaining entry runs.
    ASSERT_TRUE(frame->RouteCommand(ID_MACRO_MRU_FIRST));
    EXPECT_TRUE(frame->IsMacroRunning());
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(bar.PaneText(PANE_MESSAGE), Cp932("マクロが終了しました"));
}

// A macro still running when the window goes is stopped and waited for.
TEST_F(MainFrameRoutingTest, AMacroRunningWhenTheWindowGoesIsStopped) {
    const std::string loopFile = root_ + "/home/loop.mac";
    std::ofstream(loopFile) << "DO WHILE 1 = 1\r\nLOOP\r\n";
    ASSERT_TRUE(frame->StartMacro(loopFile, false));
    EXPECT_TRUE(frame->IsMacroRunning());
    EXPECT_FALSE(frame->StartMacro(loopFile, false));  // one at a time
    frame.reset();
    EXPECT_FALSE(GetLineHost().IsMacroRunning());
}

}  // namespace

namespace {

// The program's start on the Qt toolkit: the application object makes this window, shows it, and a
// close ends the run with the placement saved.
TEST_F(MainFrameTest, TheApplicationRunsTheWindowUntilItIsClosed) {
    QtEventLoop loop;
    QtAppUi ui(loop);
    AppModules modules;
    CKvlApp app(ui, modules, Options());
    bool shown = false;
    QTimer::singleShot(0, [&] {
        CMainFrame* frame = ui.MainFrame();
        ASSERT_NE(frame, nullptr);
        shown = frame->isVisible();
        EXPECT_EQ(Utf8(frame->windowTitle()), "Kovlin");
        frame->setGeometry(60, 70, 640, 480);
        frame->close();
    });
    const char* argv[] = {"kovlin"};
    EXPECT_EQ(app.Run(1, argv), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ui.MainFrame(), nullptr);  // the application object deleted it at the end
    std::optional<platform::RegValue> saved = OnDisk("Settings", "MainFrame");
    ASSERT_TRUE(saved);
    std::optional<FramePlacement> p = FramePlacement::Decode(saved->data);
    ASSERT_TRUE(p);
    EXPECT_EQ(QRect(QPoint(p->left, p->top), QPoint(p->right - 1, p->bottom - 1)), QRect(60, 70, 640, 480));
}

}  // namespace
