// The program's first start, with no settings at all: the main window as the application object shows
// it, in its normal state on the screen, titled "Kovlin", its menu bar with the menus of no document
// window, an empty document area, and the status bar with its seven default panes.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <vector>

#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "tests/app/core/app_test_env.h"

namespace {

class FirstStartTest : public AppTestEnv {};

TEST_F(FirstStartTest, ShowsTheMainWindowWithAnEmptyDocumentAreaAndTheDefaultPanes) {
    ASSERT_FALSE(std::filesystem::exists(Options().userSettingsFolder)) << "not a first start";
    QtEventLoop loop;
    QtAppUi ui(loop);
    AppModules modules;
    CKvlApp app(ui, modules, Options());
    bool checked = false;
    QTimer::singleShot(0, [&] {
        CMainFrame* frame = ui.MainFrame();
        ASSERT_NE(frame, nullptr);
        checked = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

        EXPECT_TRUE(frame->isVisible());
        EXPECT_FALSE(frame->isMinimized());
        EXPECT_FALSE(frame->isMaximized());
        EXPECT_EQ(frame->windowTitle().toStdString(), "Kovlin");
        // The default placement: a window of some size, whole on the screen.
        const QRect available = frame->screen()->availableGeometry();
        EXPECT_GE(frame->width(), 300);
        EXPECT_GE(frame->height(), 200);
        EXPECT_TRUE(available.contains(frame->frameGeometry())) << "window off the screen";

        // The menu bar of no document window, above the document area; its items lead somewhere.
        QMenuBar* menus = frame->menuBar();
        ASSERT_NE(menus, nullptr);
        EXPECT_TRUE(menus->isVisible());
        EXPECT_GT(menus->height(), 0);
        EXPECT_LE(menus->geometry().bottom(), frame->MdiArea()->geometry().top());
        std::vector<std::string> titles;
        for (QAction* menu : menus->actions()) {
            titles.push_back(menu->text().toStdString());
            ASSERT_NE(menu->menu(), nullptr);
            EXPECT_FALSE(menu->menu()->actions().isEmpty()) << titles.back();
        }
        EXPECT_EQ(titles,
                  (std::vector<std::string>{"ファイル(&F)", "マクロ(&M)", "ツール(&T)", "オプション(&O)", "ヘルプ(&H)"}));
        QAction* newItem = frame->MenuItemOf(57600);
        ASSERT_NE(newItem, nullptr);
        EXPECT_TRUE(newItem->isEnabled());

        // The document area fills the window and holds no window: nothing was open at a last exit.
        EXPECT_EQ(frame->centralWidget(), frame->MdiArea());
        EXPECT_TRUE(frame->MdiArea()->isVisible());
        EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());

        // Message, Line, Col, Modem, Log, ConnectTime and Clock, in that order; none of the others.
        CMainStatusBar& bar = frame->StatusBar();
        EXPECT_TRUE(bar.isVisible());
        const std::vector<int> shown = {PANE_MESSAGE, PANE_LINE,        PANE_COL,  PANE_MODEM,
                                        PANE_LOG,     PANE_CONNECTTIME, PANE_CLOCK};
        EXPECT_EQ(bar.m_anVisiblePanes, shown);
        int lastX = -1;
        for (int pane = 0; pane < kStatusPaneCount; ++pane) {
            const bool wanted = std::find(shown.begin(), shown.end(), pane) != shown.end();
            QLabel* label = bar.PaneLabel(pane);
            const bool visible = label && label->isVisible();
            EXPECT_EQ(visible, wanted) << "pane " << pane;
            if (visible && pane != PANE_MESSAGE) {
                EXPECT_GT(label->x(), lastX) << "pane " << pane << " out of order";
                lastX = label->x();
            }
        }
        frame->close();
    });
    const char* argv[] = {"kovlin"};
    EXPECT_EQ(app.Run(1, argv), 0);
    EXPECT_TRUE(checked);
}

}  // namespace
