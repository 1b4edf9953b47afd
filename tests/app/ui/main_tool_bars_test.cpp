// The main window's tool bars in the program: the bars each kind of window shows and what they remember
// across runs, the buttons' states from the command route, the lists' exchange with the active terminal
// and a rebuild with nothing to show.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <fstream>
#include <functional>

#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "base/kanji_codes.h"
#include "gui/qt_event_loop.h"
#include "line/line_context.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"

namespace {

using Shown = std::array<bool, kToolBarCount>;

// Each test drives the assembled program through Run(). The settings outlive a run within one
// test, so a second Run() sees what the first one saved, and OnDisk() reads them in between.
class MainToolBarsTest : public AppTestEnv {
  protected:
    // An empty file is enough for the program to open a terminal from. The base set-up goes first
    // because root_ belongs to the base class.
    void SetUp() override {
        AppTestEnv::SetUp();
        std::ofstream(root_ + "/home/a.kvl").flush();
    }

    // Starts the program, calls "during" with its main window once that is active, and returns
    // after the run. What is saved at the end can therefore be checked only after this call, and
    // pointers taken inside "during" must not be kept beyond it.
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during, bool resetBarState = false) {
        std::vector<const char*> args = {"kovlin", "/n"};
        if (resetBarState) args.push_back("/ResetBarState");
        kvtest::RunAssembledProgram(Options(), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            CMainFrame* main = ui.MainFrame();
            main->resize(1200, 900);
            main->activateWindow();
            // Qt gives a widget the keyboard focus only in an active window, and several tests
            // depend on the focus. A failure here leaves just this lambda: "during" is skipped,
            // but the test's lines after Run() still execute.
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            during(*main, app);
        }, args);
    }

    // One flag for each bar, at the bar's own number. In the expected lists below place 0 is the
    // standard bar, 1 the terminal bar, and 5 and 6 are BAR_TERMINAL2 and BAR_TERMINAL3.
    static Shown BarsShown(const CMainFrame& main) {
        Shown shown{};
        for (int bar = 0; bar < kToolBarCount; ++bar)
            shown[static_cast<std::size_t>(bar)] = main.ToolBar(bar)->isVisible();
        return shown;
    }
    // qobject_cast turns both no current window and a window of another kind into null, so the
    // caller gets null unless a terminal is in front.
    static CKvlDoc* ActiveTerminal(CMainFrame& main) {
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        return frame ? frame->GetTermDocument() : nullptr;
    }

    // Handed to the program run with the options; the tests here leave it at No.
    MsgResult saveAnswer = MsgResult::No;
};

// Three runs in a row: the first changes the bars, the second must find them as they were left,
// and the third must lose only the docking places.
TEST_F(MainToolBarsTest, EachKindShowsItsBarsAndTheTerminalBarsAreRememberedForTheNextRun) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        // A first start: the standard bar alone; a terminal adds its two bars, Term3Toolbar stays hidden.
        EXPECT_EQ(BarsShown(main), (Shown{true, false, false, false, false, false, false}));
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        // Kind 1 is the terminal's set of bars and kind 0, seen after the close below, the set
        // without a child window.
        EXPECT_EQ(main.ToolBarKind(), 1);
        EXPECT_EQ(BarsShown(main), (Shown{true, true, false, false, false, true, false}));
        // The user swaps the two extra terminal bars.
        main.ToolBar(BAR_TERMINAL2)->hide();
        main.ToolBar(BAR_TERMINAL3)->show();
        main.MdiArea()->closeAllSubWindows();
        // Lets the close finish, so that the window has changed its bars before they are read.
        QApplication::processEvents();
        EXPECT_EQ(main.ToolBarKind(), 0);
        EXPECT_EQ(BarsShown(main), (Shown{true, false, false, false, false, false, false}));
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        // The swap lasts within the run too: the reopened terminal shows place 6 instead of place
        // 5.
        EXPECT_EQ(BarsShown(main), (Shown{true, true, false, false, false, false, true}));
        // A button is hidden from the terminal bar.
        main.ToolBar(BAR_TERMINAL)->Layout().SetVisible(32, false);
        // A changed layout reaches the bar only when it is rebuilt. Slot 32 holds the button of
        // command 32770, which is why that action is gone afterwards.
        main.RefreshToolBars();
        EXPECT_EQ(main.ToolBar(BAR_TERMINAL)->ActionOf(32770), nullptr);
        // And the standard bar is docked at the left.
        main.addToolBar(Qt::LeftToolBarArea, main.ToolBar(BAR_STANDARD));
    });
    // The swap made above, as stored: the second terminal bar off and the third on. The hidden
    // button has a value of its own, Connect, under its bar's section.
    EXPECT_EQ(OnDisk("Term2Toolbar", "Show"), platform::RegValue::Dword(0));
    EXPECT_EQ(OnDisk("Term3Toolbar", "Show"), platform::RegValue::Dword(1));
    EXPECT_EQ(OnDisk("TermToolbar", "Connect"), platform::RegValue::Dword(0));
    ASSERT_TRUE(OnDisk("ControlBars", "BarState"));
    Run([&](CMainFrame& main, CKvlApp& app) {
        // No terminal is open yet, so the terminal bars stay hidden although the third is stored
        // as shown.
        EXPECT_EQ(BarsShown(main), (Shown{true, false, false, false, false, false, false}));
        EXPECT_EQ(main.toolBarArea(main.ToolBar(BAR_STANDARD)), Qt::LeftToolBarArea);
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        EXPECT_EQ(BarsShown(main), (Shown{true, true, false, false, false, false, true}));
        EXPECT_EQ(main.ToolBar(BAR_TERMINAL)->ActionOf(32770), nullptr);
        // Another button of the same bar is still there, so only the hidden one was left out.
        EXPECT_NE(main.ToolBar(BAR_TERMINAL)->ActionOf(32979), nullptr);
    });
    // Asked to forget the bar state, the program docks the bars as at a first start, and keeps the rest.
    Run(
        [&](CMainFrame& main, CKvlApp& app) {
            EXPECT_EQ(main.toolBarArea(main.ToolBar(BAR_STANDARD)), Qt::TopToolBarArea);
            ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
            // Which bars show is stored apart from where they are docked, so the user's swap
            // survives the reset.
            EXPECT_EQ(BarsShown(main), (Shown{true, true, false, false, false, false, true}));
        },
        true);
}

TEST_F(MainToolBarsTest, ADamagedBarStateLeavesTheBarsWhereTheyStart) {
    // One state is too short to be real; the other is 70 * 1024 = 71680 zero bytes, more than 64
    // KiB. Both must be passed over without upsetting the start.
    for (const std::string& damage : {std::string("not a state"), std::string(70 * 1024, '\0')}) {
        {
            // The inner block closes the profile and its key before the program starts and reads
            // them.
            CProfileApp profile;
            platform::RegKey key = profile.GetSectionKey("ControlBars");
            key.SetValue("BarState", platform::RegValue::Binary(damage));
        }
        Run([&](CMainFrame& main, CKvlApp&) {
            EXPECT_EQ(BarsShown(main), (Shown{true, false, false, false, false, false, false}));
            EXPECT_EQ(main.toolBarArea(main.ToolBar(BAR_STANDARD)), Qt::TopToolBarArea);
        });
    }
}

TEST_F(MainToolBarsTest, ButtonsAreEnabledOnlyForCommandsThatRunAndTheirTipsFollowTheTerminal) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        CMainToolBar& standard = *main.ToolBar(BAR_STANDARD);
        // The buttons take their states in the idle update. It is called directly, so the test
        // need not wait for the program to become idle.
        main.OnIdleUpdate(0);
        const struct {
            unsigned command;
            bool enabled;
        } offline[] = {
            {57600, true},   // new
            {57601, true},   // open
            {32842, true},   // run a macro: asks for one while none is chosen
            {57669, false},  // help contents: none
            {32977, true},   // customise
        };
        for (const auto& c : offline) {
            QAction* action = standard.ActionOf(c.command);
            // A command that cannot run keeps its button, only greyed, so the action must exist
            // even where it is expected to be off.
            ASSERT_NE(action, nullptr) << c.command;
            EXPECT_EQ(action->isEnabled(), c.enabled) << c.command;
        }
        // The search box finds nothing while no window finds.
        ASSERT_NE(main.GetSearchBox(), nullptr);
        EXPECT_FALSE(main.GetSearchBox()->isEnabled());

        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        // Asks the command route again, now that a terminal is active.
        main.OnIdleUpdate(0);
        CMainToolBar& terminal = *main.ToolBar(BAR_TERMINAL);
        QAction* connect = terminal.ActionOf(32770);
        ASSERT_NE(connect, nullptr);
        EXPECT_TRUE(connect->isEnabled());
        EXPECT_EQ(connect->toolTip(), QStringLiteral("接続する"));
        EXPECT_TRUE(terminal.ActionOf(32978)->isEnabled());  // its settings
        // This tip is put together from the terminal's state: a new terminal has no download
        // protocol chosen, so the tip ends in 未設定.
        EXPECT_EQ(terminal.ActionOf(32781)->toolTip(), QStringLiteral("ダウンロード 未設定"));
    });
}

TEST_F(MainToolBarsTest, TheListsShowTheActiveTerminalAndHandAChoiceBackWhenTheyLoseTheFocus) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        CMainToolBar& bar = *main.ToolBar(BAR_TERMINAL2);
        main.OnIdleUpdate(0);
        // The bar is hidden while no terminal is open, yet its lists have already been made and
        // can be read.
        ASSERT_TRUE(bar.IsPresent(CTRL_KANJI));
        CToolBarComboBox* kanji = bar.List(CTRL_KANJI);
        ASSERT_NE(kanji, nullptr);
        EXPECT_FALSE(kanji->isEnabled()) << "no terminal";

        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlDoc* term = ActiveTerminal(main);
        ASSERT_NE(term, nullptr);
        main.OnIdleUpdate(0);
        ASSERT_TRUE(kanji->isEnabled());
        // The kanji list's index is the document's code itself, with no conversion between them.
        EXPECT_EQ(kanji->currentIndex(), term->m_nKanjiCode);
        EXPECT_EQ(bar.List(CTRL_DOWNLOAD)->currentIndex(), 0);  // 未設定

        // The user picks EUC: while the list has the focus the idle update keeps the choice.
        QApplication::processEvents();
        kanji->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        // Without the focus the next idle update would be free to put the terminal's own code
        // back, and the check after it would prove nothing.
        ASSERT_TRUE(kanji->hasFocus());
        kanji->setCurrentIndex(KANJI_EUC);
        main.OnIdleUpdate(0);
        EXPECT_EQ(kanji->currentIndex(), KANJI_EUC);
        // So far the choice lives in the list alone; the document takes it when the list loses the
        // focus.
        EXPECT_NE(term->m_nKanjiCode, KANJI_EUC);
        // Clicking into the terminal applies it.
        qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow())
            ->ActiveTermView()
            ->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(term->m_nKanjiCode, KANJI_EUC);

        // A choice from the drop-down: as it closes the view takes the focus back, and the choice goes.
        CToolBarComboBox* upload = bar.List(CTRL_UPLOAD);
        upload->setFocus(Qt::MouseFocusReason);
        // Focus changes are handled by way of the event loop, so each step here is followed by a
        // round of events before anything is checked.
        QApplication::processEvents();
        upload->showPopup();
        QApplication::processEvents();
        ASSERT_TRUE(upload->view()->isVisible());
        upload->setCurrentIndex(8);  // ZMODEM
        upload->hidePopup();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), main.GetActiveChildView());
        // The upload list's index is one above the protocol number: entry 8 stores 7.
        EXPECT_EQ(term->m_nUploadProtocol, 7);
        // The download protocol has a list of its own, which the upload choice must leave alone.
        EXPECT_EQ(term->m_nDownloadProtocol, PROT_ASK);
    });
}

// A rebuild that would leave the bar empty changes nothing and still reports success, so the user
// is not left with a blank bar.
TEST_F(MainToolBarsTest, ARebuildWithNoVisibleSlotKeepsTheButtons) {
    Run([&](CMainFrame& main, CKvlApp&) {
        CMainToolBar& bar = *main.ToolBar(BAR_STANDARD);
        const int before = static_cast<int>(bar.actions().size());
        for (int slot = 0; slot < kToolSlotCount; ++slot) bar.Layout().SetVisible(slot, false);
        EXPECT_TRUE(bar.RebuildLayout());
        // The count is that of the old buttons, although each slot is now marked hidden.
        EXPECT_EQ(static_cast<int>(bar.actions().size()), before);
        EXPECT_NE(bar.ActionOf(57600), nullptr);
        // Only the search box left: the other controls were never made.
        bar.Layout().SetVisible(22, true);
        // Slot 22 is the search box. One visible slot is enough for a real rebuild, and the bar
        // drops to a single action, the one that carries the box.
        EXPECT_TRUE(bar.RebuildLayout());
        EXPECT_EQ(bar.actions().size(), 1);
        EXPECT_TRUE(bar.IsPresent(CTRL_SEARCH));
        EXPECT_EQ(bar.List(CTRL_KANJI), nullptr);
    });
}

TEST_F(MainToolBarsTest, TheSearchHistoryComesBackOnlyWhileTheLayoutIsKept) {
    Run([&](CMainFrame& main, CKvlApp&) {
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        // A repeated text moves to the top instead of being added again: after alpha, beta, alpha
        // the list is alpha, beta.
        for (const char* text : {"alpha", "beta", "alpha"}) box->AddSearchHistory(text);
        EXPECT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(0), QStringLiteral("alpha"));
    });
    // The newest entry is stored under number 0, so the stored order is the order of the list.
    EXPECT_EQ(OnDisk("Search", "History0"), platform::RegValue::String("alpha"));
    EXPECT_EQ(OnDisk("Search", "History1"), platform::RegValue::String("beta"));
    Run([&](CMainFrame& main, CKvlApp&) {
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(1), QStringLiteral("beta"));
        std::string text;
        box->setEditText(QStringLiteral("gamma"));
        // Taking the text also puts it at the top of the history, so gamma becomes entry 0 and is
        // what the end of this run stores.
        EXPECT_TRUE(main.TakeSearchText(text));
        EXPECT_EQ(text, "gamma");
        EXPECT_EQ(box->itemText(0), QStringLiteral("gamma"));
        main.ToolBar(BAR_STANDARD)->hide();
        // A hidden bar offers no search box, so callers have to be ready for null.
        EXPECT_EQ(main.GetSearchBox(), nullptr);
    });
    // Without the layout kept between runs the box starts empty and leaves the stored list alone.
    {
        CProfileApp profile;
        platform::RegKey key = profile.GetSectionKey("Prompt");
        key.SetValue("AutoLoad", platform::RegValue::Dword(0));
    }
    Run([&](CMainFrame& main, CKvlApp& app) {
        // Makes sure the setting written above reached the program, since the checks below depend
        // on it.
        ASSERT_FALSE(app.m_bAutoLoad);
        // The run before ended with this bar hidden, and while it is hidden there is no search box
        // to look at.
        main.ToolBar(BAR_STANDARD)->show();
        ASSERT_NE(main.GetSearchBox(), nullptr);
        EXPECT_EQ(main.GetSearchBox()->count(), 0);
        main.GetSearchBox()->AddSearchHistory("delta");
    });
    // Still the entry from the second run: delta, added while the layout was not kept, was never
    // written.
    EXPECT_EQ(OnDisk("Search", "History0"), platform::RegValue::String("gamma"));
}

TEST_F(MainToolBarsTest, TheSearchBoxKeepsWhatEnterTakesAndEscGivesTheFocusBack) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        // Nothing finds yet, so the box is off; the keys are tried on it as once something finds.
        box->setEnabled(true);
        box->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        // Traced in order: needle makes one entry; pin comes from a held key and is ignored;
        // needle again is a duplicate and the count stays 1; thread makes two.
        const struct {
            const char* typed;
            bool autoRepeat;
            int entries;
        } cases[] = {{"needle", false, 1}, {"pin", true, 1}, {"needle", false, 1}, {"thread", false, 2}};
        for (const auto& c : cases) {
            box->setEditText(QString::fromUtf8(c.typed));
            // Built by hand because the auto-repeat mark has to be set, which QTest::keyClick does
            // not offer.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), c.autoRepeat);
            // Goes to the line edit inside the combo box, the widget that has the keys while the
            // user types.
            QApplication::sendEvent(box->lineEdit(), &enter);
            EXPECT_EQ(box->count(), c.entries) << c.typed;
        }
        EXPECT_EQ(box->itemText(0), QStringLiteral("thread"));
        // N without Ctrl is the box's, not the window's new-terminal key's; Esc gives the view the focus.
        const int before = static_cast<int>(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size());
        QTest::keyClick(box->lineEdit(), Qt::Key_N);
        EXPECT_EQ(static_cast<int>(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size()), before);
        QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), main.GetActiveChildView());
    });
}

TEST_F(MainToolBarsTest, TipsShowOnlyWhileTheyAreSwitchedOn) {
    Run([&](CMainFrame& main, CKvlApp&) {
        QWidget* button =
            main.ToolBar(BAR_STANDARD)->widgetForAction(main.ToolBar(BAR_STANDARD)->ActionOf(57600));
        ASSERT_NE(button, nullptr);
        for (bool on : {false, true}) {
            // Clears a tip that may still be showing, so that the text read below can only come
            // from this pass.
            QToolTip::hideText();
            QApplication::processEvents();
            main.m_bToolTips = on;
            // The switch is only a field; the refresh carries it to the bars.
            main.RefreshToolBars();
            // Looked up again after the refresh, because a rebuilt bar may have made a new widget
            // for the same command.
            button = main.ToolBar(BAR_STANDARD)->widgetForAction(main.ToolBar(BAR_STANDARD)->ActionOf(57600));
            // Stands for the mouse resting on the button, without the delay a real tip has.
            // QToolTip::text() is empty while no tip is visible, which is the result expected with
            // tips off.
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(button, &help);
            EXPECT_EQ(QToolTip::text(), on ? QStringLiteral("新規作成") : QString()) << on;
        }
    });
}

}  // namespace
