// The main window's commands in the program: the keys of each window kind and the terminal's Ctrl keys
// through the one route, the context menu of the terminal view, new and open, the fonts, help, the
// window menu, dropped files, open log, the time panes of the terminal that becomes active, and the
// settings the main window keeps, and the modem sheet of the terminal settings.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "app/core/app_commands.h"
#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/app_command_target.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/find_dialog.h"
#include "gui/font_dialog.h"
#include "gui/my_view.h"
#include "gui/property_sheet.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/global_settings.h"
#include "terminal/term_transfer.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"
#include "terminal/ui/term_draw.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_dialogs.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "tests/peers/pty_pair.h"

namespace {

// The number serves twice: the profile entry "COM6" names the pty, and the document's nPort
// selects the same port. Both come from this constant so that they cannot drift apart.
constexpr int kPort = 6;

// toStdString encodes as UTF-8, so the result can be compared with the Japanese literals and
// printed in a failure message.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Each test passes its checks to Run, which starts the whole program and hands over the main
// window and the application while the program is live. Font settings kept in globals outlive such
// a run, so the fixture copies them before the test and puts them back afterwards. The static
// helpers find documents and views again on each call, because the active window changes during a
// test.
class MainWindowCommandsTest : public AppTestEnv {
  protected:
    // The base goes first, since root_ is used to build the paths below.
    void SetUp() override {
        AppTestEnv::SetUp();
        savedFonts_ = TermSettings();
        savedFont_ = g_lfFont;
        // Opening the stream creates the file and the temporary closes it at the end of the
        // statement. The two files stay empty: the tests need only a path that opens as a terminal
        // document.
        std::ofstream(root_ + "/home/a.kvl").flush();
        std::ofstream(root_ + "/home/b.kvl").flush();
    }
    // The fonts go back before the base tears its environment down, in the reverse order of SetUp.
    // Without this, the height of -21 chosen in the font test would carry over to the next test in
    // the process.
    void TearDown() override {
        TermSettings() = savedFonts_;
        g_lfFont = savedFont_;
        AppTestEnv::TearDown();
    }

    // One run of the program as it is put together; `during` runs once it has started, with the main
    // window shown and active.
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        // The save answer has to be read at the moment the question comes up, not copied at the
        // start: the exit test changes the member from Cancel to No in the middle of one run and
        // expects the second answer to count.
        kvtest::RunAssembledProgram(Options(), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            CMainFrame* main = ui.MainFrame();
            main->resize(1200, 900);
            main->activateWindow();
            // Qt reports a focus widget only while one of the application's windows is active, and
            // the search box test reads it. A failed ASSERT here leaves this lambda alone, so
            // `during` is skipped and the run still ends.
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            // Terminals and texts are both made new: Ctrl+N here makes a terminal.
            kvtest::PickNewKind(*main, "ターミナル");
            during(*main, app);
        });
    }

    // Counts documents, not windows: a second window on the same document does not raise the
    // number.
    static int Terminals(CKvlApp& app) {
        return static_cast<int>(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size());
    }
    // Null when no window is current or when the current one is not a terminal frame, such as a
    // text window. currentSubWindow keeps its answer while the application is inactive, where
    // activeSubWindow would give null.
    static CTermFrame* ActiveTermFrame(CMainFrame& main) {
        return qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
    }
    // The null of ActiveTermFrame is passed on, so callers check the result before they use the
    // view.
    static CKvlView* ActiveView(CMainFrame& main) {
        CTermFrame* frame = ActiveTermFrame(main);
        return frame ? frame->ActiveTermView() : nullptr;
    }
    // Which buttons of the dropped-file dialog are enabled.
    struct DropOffer {
        // The order matters: OfferOfDrop fills the struct by position, so the four button states
        // there must follow the order of these fields.
        bool open, sendText, sendProtocol, extract;
    };
    // What the dropped-file dialog that `drop` shows offers; it is answered with the button `answer`.
    // None when no dialog showed.
    static std::optional<DropOffer> OfferOfDrop(int answer, const std::function<void()>& drop) {
        // The answer is queued first because drop() blocks in the dialog's own event loop, and
        // that loop is what runs the timer. The locals captured by reference are still alive then,
        // as drop() has not returned. If no dialog of this type is up, offer stays empty and the
        // caller's ASSERT fails.
        std::optional<DropOffer> offer;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CFileDropDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // The dialog's buttons carry their control id in decimal as object name, which is how
            // a button is found from its id constant.
            auto button = [&](int id) { return dialog->findChild<QPushButton*>(QString::number(id)); };
            offer = DropOffer{button(CFileDropDlg::IDC_OPEN)->isEnabled(),
                              button(CFileDropDlg::IDC_SEND_TEXT)->isEnabled(),
                              button(CFileDropDlg::IDC_SEND_PROTOCOL)->isEnabled(),
                              button(CFileDropDlg::IDC_EXTRACT)->isEnabled()};
            // The click comes last, since it ends the dialog whose buttons were just read.
            // `answer` must name an enabled button: a disabled one ignores the click, and drop()
            // would go on waiting.
            QTest::mouseClick(button(answer), Qt::LeftButton);
        });
        drop();
        return offer;
    }

    // Modified terminals are not kept at the exit unless a test says otherwise.
    MsgResult saveAnswer = MsgResult::No;
    TermViewSettings savedFonts_;
    LogFont savedFont_;
};

// The same key is tried in three states: on the main window with no terminal, on a view that
// leaves Ctrl keys to the program, and on a view that sends them to the host. The count of
// terminals goes 1, 2 and then stays at 2.
TEST_F(MainWindowCommandsTest, CtrlNMakesATerminalFromTheMainWindowAndFromATerminalThatKeepsItsCtrlKeys) {
    peers::PtyPair pty;
    // The user's port table maps COM6 to the slave end of the pty, so what the terminal writes to
    // port 6 can be read back through `pty`.
    WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
    Run([&](CMainFrame& main, CKvlApp& app) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Terminals(app), 1);
        EXPECT_EQ(main.CurrentMenuKind(), MenuKind::kTerminal);
        CKvlView* view = ActiveView(main);
        ASSERT_NE(view, nullptr);
        // The terminal's Ctrl+N is a command while Ctrl keys are not sent (the default)...
        ASSERT_TRUE(view->GetDocument()->m_bNoCtrlKeySend);
        // The key now goes to the view instead of the main window, so the view itself has to pass
        // it on as a command.
        QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(Terminals(app), 2);
        // ... and a control character for the host once they are: no window, SO on the line.
        CKvlView* second = ActiveView(main);
        ASSERT_NE(second, nullptr);
        // The terminal just made has become the active one, and only this document is switched
        // over. With telnet off and nPort at 6, ToggleOnline opens the pty as its line.
        CKvlDoc& doc = *second->GetDocument();
        doc.m_bNoCtrlKeySend = false;
        doc.Line().m_line.bTelnet = false;
        doc.Line().m_line.nPort = kPort;
        ASSERT_TRUE(doc.ToggleOnline());
        QTest::keyClick(second, Qt::Key_N, Qt::ControlModifier);
        std::string got;
        // A Ctrl key sends the low five bits of its letter: N is 0x4E, and 0x4E & 0x1F is 0x0E,
        // the SO character waited for here.
        EXPECT_TRUE(pty.ReadUntil(&got, "\x0e", 5000));
        EXPECT_EQ(Terminals(app), 2);
        doc.Line().ClosePort();
    });
}

// The steps build on each other: two new texts and one opened file make three text windows, and
// the later menu positions and counts rely on that number.
TEST_F(MainWindowCommandsTest, NewAsksForTheKindAndTextFilesOpenAsTextWindowsThatTheRecentFilesKeep) {
    const std::string notes = root_ + "/home/notes.txt";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the program starts.
    std::ofstream(notes, std::ios::binary) << "line";
    Run([&](CMainFrame& main, CKvlApp& app) {
        auto texts = [&] { return static_cast<int>(app.Templates()[DOCKIND_TEXT]->GetDocuments().size()); };
        std::vector<std::string> offered;
        // Cancelled: nothing is made.
        kvtest::PickNewKind(main, "", &offered);
        // The command counts as handled even though the choice was cancelled; only the document
        // counts show that nothing came of it.
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_FILE_NEW));
        EXPECT_EQ(offered, (std::vector<std::string>{"ターミナル", "テキスト"}));
        EXPECT_EQ(Terminals(app) + texts(), 0);
        // A text: its window, with the text window's menus and tool bars.
        kvtest::PickNewKind(main, "テキスト");
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_FILE_NEW));
        ASSERT_EQ(texts(), 1);
        EXPECT_EQ(Terminals(app), 0);
        EXPECT_EQ(main.GetActiveViewKind(), DOCKIND_TEXT);
        EXPECT_EQ(main.CurrentMenuKind(), MenuKind::kText);
        EXPECT_EQ(main.ToolBarKind(), 2);
        // The item is fetched by its command id. Its text holds the label and, after the tab, the
        // shortcut shown beside it; a text nobody has edited has nothing to undo, hence the
        // disabled state.
        QAction* undo = main.MenuItemOf(57643);
        ASSERT_NE(undo, nullptr);
        EXPECT_EQ(Utf8(undo->text()), "元に戻す(&U)\tCtrl+Z");
        EXPECT_FALSE(undo->isEnabled());
        // The text menu's own new text asks nothing.
        offered.clear();
        EXPECT_TRUE(main.RouteCommand(ID_FILE_NEW_TEXT));
        EXPECT_TRUE(offered.empty());
        EXPECT_EQ(texts(), 2);
        // A ".txt" from the text open box is a text window, and the first of the recently used files.
        std::string offeredPath = "unset";
        // This hook takes the place of the file box. The path comes in as the suggestion and goes
        // out as the choice, and true means a file was chosen. Starting from "unset" tells a hook
        // called with an empty path from one that was not called.
        main.AppCommands().promptOpenText = [&](std::string& path) {
            offeredPath = path;
            path = notes;
            return true;
        };
        EXPECT_TRUE(main.RouteCommand(ID_FILE_OPEN_TEXT));
        EXPECT_EQ(offeredPath, "");
        ASSERT_EQ(texts(), 3);
        AppDocument* doc = main.ActiveDocument();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetPathName(), notes);
        EXPECT_EQ(doc->GetDocKind(), DOCKIND_TEXT);
        QAction* recent = main.MenuItemOf(ID_FILE_MRU_FILE1);
        ASSERT_NE(recent, nullptr);
        EXPECT_NE(Utf8(recent->text()).find("notes.txt"), std::string::npos) << Utf8(recent->text());
        // The window menu lists the text windows; the entry of the file's window is checked.
        QAction* third = main.MenuItemOf(ID_WINDOW_FIRST_CHILD + 2);
        // The window entries count from zero: the two new texts hold +0 and +1, so the opened
        // file, third to be made, is at +2.
        ASSERT_NE(third, nullptr);
        EXPECT_TRUE(third->isChecked());
        EXPECT_NE(Utf8(third->text()).find("notes.txt"), std::string::npos) << Utf8(third->text());
        // Closed and opened again from the recently used files.
        EXPECT_TRUE(main.RouteCommand(57602));
        // One document is gone, 3 down to 2, but the file's entry stays first in the recent list,
        // which the next command depends on.
        EXPECT_EQ(texts(), 2);
        EXPECT_TRUE(main.RouteCommand(ID_FILE_MRU_FILE1));
        ASSERT_EQ(texts(), 3);
        EXPECT_EQ(main.ActiveDocument()->GetPathName(), notes);
        // The new texts are unmodified: closing all asks nothing.
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_WINDOW_CLOSE_ALL));
        // Polled for up to two seconds with events running in between, so windows that finish
        // closing through the event loop are counted as closed too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return texts() == 0; }, 2000));
    });
}

// The search box moves from disabled to filled and focused on the first Ctrl+F. Once a find dialog
// is open, the same key must leave the box's entries alone.
TEST_F(MainWindowCommandsTest, ATerminalsCtrlFGoesToTheSearchBoxWithTheSelectionsFirstLine) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlView* view = ActiveView(main);
        ASSERT_NE(view, nullptr);
        CKvlDoc& doc = *view->GetDocument();
        ASSERT_TRUE(doc.m_bNoCtrlKeySend);
        // Two lines are needed: with everything selected, the text before the line break, "first
        // line", must be what reaches the box.
        const std::string shown = "first line\r\nsecond";
        char out[256];
        // The bytes go straight into the document as if a host had sent them, so no line has to be
        // opened for the view to have text.
        doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(shown.data()),
                                 static_cast<int>(shown.size()), false, true);
        QApplication::processEvents();
        ASSERT_TRUE(main.RouteCommand(57642));  // select all
        // The idle pass is run by hand, so the check of the box below does not hang on when the
        // event loop next gets to it.
        main.OnIdleUpdate(0);
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        // Nothing searched yet: find next has nothing to look for, the box stands disabled...
        EXPECT_FALSE(box->isEnabled());
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        // ... until Ctrl+F gives it the selection and the focus.
        EXPECT_TRUE(box->isEnabled());
        // trimmed() lets the entry carry blanks around the text; only the text itself is compared.
        EXPECT_EQ(box->itemText(0).trimmed(), QStringLiteral("first line"));
        // The focus may rest on the combo box or on a child such as its edit field, so a
        // descendant counts as well. It is polled because the change can take a few turns of the
        // event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == box || box->isAncestorOf(focus));
        }, 1000));
        // An open find dialog is only brought up: the box's history stays as it is.
        view->setFocus();
        ASSERT_TRUE(main.RouteCommand(57636));
        // A QPointer turns null when its object is deleted, so the later isNull check shows
        // whether the dialog survived the second Ctrl+F.
        QPointer<CMyFindReplaceDialog> find(OpenFindDialogNow());
        ASSERT_FALSE(find.isNull());
        const int entries = box->count();
        box->setEditText(QString());
        // Opening the find dialog may have moved the activation to it. The main window is made
        // active again so that the view can take the focus before the key is sent.
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        EXPECT_FALSE(find.isNull());
        EXPECT_EQ(box->count(), entries);
        // The dialog is removed by hand so that it is not still open when the run ends. Had it
        // gone already, data() would be null and the delete would do nothing.
        delete find.data();
    });
}

// The hook's return value decides the outcome: true means a page was shown, false brings up the
// message box. The first half uses the key and the second the command, so both ways in are
// covered.
TEST_F(MainWindowCommandsTest, F1ShowsTheHelpPageOrSaysThereIsNone) {
    Run([&](CMainFrame& main, CKvlApp&) {
        int shown = 0;
        main.AppCommands().showHelp = [&] {
            ++shown;
            return true;
        };
        QTest::keyClick(&main, Qt::Key_F1);
        EXPECT_EQ(shown, 1);
        // None installed: the message says so.
        main.AppCommands().showHelp = [] { return false; };
        std::string said;
        // Queued before the command because the message box blocks in its own event loop, where
        // this callback reads the text and closes it. If no box is up, `said` stays empty and the
        // comparison below fails.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said = Utf8(box->text());
                static_cast<QDialog*>(box)->accept();  // the OK button's path
            }
        });
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_HELP));
        EXPECT_EQ(said, "ヘルプを起動できませんでした。");
    });
}

// With two terminals open, the click lands on the one that is not current. The test then follows
// the menu's target from the activated window to the view that the chosen item acts on.
TEST_F(MainWindowCommandsTest, TheViewsContextMenuOpensForItsWindowAndTellsItsRulesSo) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/b.kvl"), nullptr);
        // A right click on the window behind: the menu opens for that window.
        CTermFrame* behind = nullptr;
        // b.kvl was opened last and is current, so the one window that differs from the current
        // one is a.kvl's.
        for (QMdiSubWindow* sub : main.MdiArea()->subWindowList())
            if (sub != main.MdiArea()->currentSubWindow()) behind = qobject_cast<CTermFrame*>(sub);
        ASSERT_NE(behind, nullptr);
        CKvlView* view = behind->ActiveTermView();
        // The event carries the position twice, in the view and on the screen, and both are made
        // from the same point so that they agree.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(view, &click);
        QMenu* menu = main.TerminalContextMenu();
        // The menu is up only after the event loop has run, and sendEvent has returned by then, so
        // it is awaited here and not answered from a timer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        EXPECT_EQ(main.MdiArea()->currentSubWindow(), behind);
        QAction* connect = FindCommandAction(*menu, 32770);
        ASSERT_NE(connect, nullptr);
        EXPECT_EQ(Utf8(connect->text()), "接続する");
        // Its items reach that view and no other.
        CKvlView* other = nullptr;
        // The click has made `behind` current, so the view for comparison is the window that is
        // not `behind`. The cast needs no check since both windows are terminal frames.
        for (QMdiSubWindow* sub : main.MdiArea()->subWindowList())
            if (sub != behind) other = qobject_cast<CTermFrame*>(sub)->ActiveTermView();
        // Select all serves as the probe because its effect is a flag on the view: m_bSelection
        // must be set on the clicked view and stay clear on the other.
        FindCommandAction(*menu, 57642)->trigger();
        EXPECT_TRUE(view->m_bSelection);
        EXPECT_FALSE(other->m_bSelection);
        // An open popup takes the mouse and the keyboard, so it is closed before the run ends.
        menu->hide();
    });
}

// Both ids of the open command are run with a replaced file box. Then the main window is hidden,
// and the same command has to be refused before the box is asked.
TEST_F(MainWindowCommandsTest, OpenTakesTheChosenFileAndDoesNothingWhileTheWindowIsHidden) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        std::string offered = "unset";
        main.AppCommands().promptOpenFile = [&](std::string& path) {
            offered = path;
            path = root_ + "/home/a.kvl";
            return true;
        };
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_FILE_OPEN));
        EXPECT_EQ(offered, "");
        ASSERT_EQ(Terminals(app), 1);
        EXPECT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments()[0]->GetPathName(), root_ + "/home/a.kvl");
        // The alias id is the same command.
        main.AppCommands().promptOpenFile = [&](std::string& path) {
            path = root_ + "/home/b.kvl";
            return true;
        };
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_FILE_OPEN_ALIAS));
        EXPECT_EQ(Terminals(app), 2);

        // Resetting `offered` lets the check after the refused commands show that no file box was
        // asked; the hook set for the alias id does not write it, so the document count is checked
        // as well.
        main.hide();
        offered = "unset";
        // False means the route did not take the command. New is refused in the same way, with no
        // document made.
        EXPECT_FALSE(main.RouteCommand(app_cmd::ID_FILE_OPEN));
        EXPECT_FALSE(main.RouteCommand(app_cmd::ID_FILE_NEW));
        EXPECT_EQ(offered, "unset");
        EXPECT_EQ(Terminals(app), 2);
        // Shown again so that the run ends with the window as the other tests leave it.
        main.show();
    });
}

// Three things are covered in turn: the commands that switch the font flags, the terminal states
// that enable the proportional choices, and the font dialog with its accepted and cancelled
// answers.
TEST_F(MainWindowCommandsTest, FontChoicesSwitchTheViewsFontsAndTheProportionalOnesFollowTheTerminal) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        // Both flags start as false, so the first step has something to change whatever the
        // settings were before.
        TermSettings().bPropFont = TermSettings().bPropFixed = false;
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlDoc& doc = *ActiveView(main)->GetDocument();
        // Gives the two flags expected after the command, not the change it makes; the steps run
        // one after another on the same settings.
        struct Step {
            unsigned command;
            bool prop, fixed;
        };
        // The flags go from (false, false) to (true, false), then (true, true), and the fixed font
        // clears both at once back to (false, false).
        for (const Step& s : {Step{app_cmd::ID_SELECT_PROP_FONT, true, false},
                              Step{app_cmd::ID_PROP_FONT_FIXED_WIDTH, true, true},
                              Step{app_cmd::ID_SELECT_FIXED_FONT, false, false}}) {
            // Cleared before each command, so a true afterwards comes from this step and not from
            // the one before.
            app.m_bRefreshViews = false;
            // Sent to the command target directly: for this terminal's character code the menu
            // item stands disabled, as the check after the loop shows.
            EXPECT_TRUE(main.AppCommands().OnCommand(s.command));
            EXPECT_EQ(TermSettings().bPropFont, s.prop) << s.command;
            EXPECT_EQ(TermSettings().bPropFixed, s.fixed) << s.command;
            EXPECT_TRUE(app.m_bRefreshViews) << s.command;
        }
        // The proportional choices are for VT100 UTF-8 terminals only.
        EXPECT_FALSE(main.MenuItemOf(app_cmd::ID_SELECT_PROP_FONT)->isEnabled());
        // The item is fetched again after each change, since its state depends on the document:
        // UTF-8 with VT100 enables it, and UTF-8 with the TTY emulation does not.
        doc.m_nKanjiCode = KANJI_UTF8;
        EXPECT_TRUE(main.MenuItemOf(app_cmd::ID_SELECT_PROP_FONT)->isEnabled());
        doc.m_nEmulation = EMU_TTY;
        EXPECT_FALSE(main.MenuItemOf(app_cmd::ID_PROP_FONT_FIXED_WIDTH)->isEnabled());
        doc.m_nEmulation = EMU_VT100;
        // Back to VT100 and Shift JIS, so the font dialog part does not run on the altered
        // terminal.
        doc.m_nKanjiCode = KANJI_SJIS;

        // A font chosen in the dialog is the views' from then on; a cancelled one changes nothing.
        unsigned flags = 0;
        // The hook edits the font in place and returns true for OK. The flags are kept to show
        // that the fixed font's dialog is limited to fixed-pitch fonts by CF_FIXEDPITCHONLY.
        main.AppCommands().chooseFont = [&](LogFont& font, unsigned f) {
            flags = f;
            font.lfHeight = -21;
            return true;
        };
        app.m_bRefreshViews = false;
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_CHANGE_FIXED_FONT));
        EXPECT_EQ(g_lfFont.lfHeight, -21);
        EXPECT_NE(flags & CF_FIXEDPITCHONLY, 0u);
        EXPECT_TRUE(app.m_bRefreshViews);
        // The hook alters the font it was handed and then returns false, so the test shows that
        // the return value decides, not what was left in the font.
        main.AppCommands().chooseFont = [&](LogFont& font, unsigned) {
            font.lfHeight = -40;
            return false;
        };
        app.m_bRefreshViews = false;
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_CHANGE_PROP_FONT));
        EXPECT_FALSE(app.m_bRefreshViews);
    });
}

// One run asks for the exit twice on a modified terminal. The first answer is Cancel and keeps
// both window and document; the second is No and lets the program end.
TEST_F(MainWindowCommandsTest, ExitEndsTheRunOnceEveryDocumentAgrees) {
    saveAnswer = MsgResult::Cancel;
    // A failed ASSERT inside the lambda only leaves the lambda. This flag, set on its last line,
    // shows that the checks were run to the end.
    bool ended = false;
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        // The flag is what makes the exit ask; the file itself has not been changed.
        ActiveView(main)->GetDocument()->SetModifiedFlag(true);
        // Cancel at the question: the program stays, the terminal with it.
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_APP_EXIT));
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(Terminals(app), 1);
        saveAnswer = MsgResult::No;
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_APP_EXIT));
        // The window is closed but its object is still there to be asked, because the exit command
        // returns to this lambda before the run is torn down.
        EXPECT_FALSE(main.isVisible());
        EXPECT_EQ(Terminals(app), 0);
        ended = true;
    });
    EXPECT_TRUE(ended);
}

// The tiles must fill the area without a gap, and the window menu's activate, new window and close
// all are then tried on the same two documents.
TEST_F(MainWindowCommandsTest, TilingPutsTheWindowsSideBySideOrOneAboveTheOther) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/b.kvl"), nullptr);
        // Creation order keeps index 0 on a.kvl and index 1 on b.kvl, whichever window is active
        // or in front.
        const QList<QMdiSubWindow*> windows = main.MdiArea()->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(windows.size(), 2);
        const QRect area = main.MdiArea()->viewport()->rect();
        EXPECT_TRUE(main.RouteCommand(ID_WINDOW_TILE_VERT));
        // Halves are rounded down and the second window takes the rest. In an area 1001 wide the
        // first spans 0 to 499 and the second starts at 500 and ends at 1000, which is what
        // QRect's right() gives for that width.
        EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
        EXPECT_EQ(windows[1]->geometry().left(), area.width() / 2);
        EXPECT_EQ(windows[1]->geometry().right(), area.right());
        EXPECT_TRUE(main.RouteCommand(ID_WINDOW_TILE_HORZ));
        EXPECT_EQ(windows[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
        EXPECT_EQ(windows[1]->geometry().top(), area.height() / 2);
        EXPECT_EQ(windows[1]->geometry().bottom(), area.bottom());
        // The window list activates the window it names; a new window opens on the active document.
        EXPECT_TRUE(main.RouteCommand(ID_WINDOW_FIRST_CHILD));
        // The first entry of the window list is the first window made, a.kvl's, although b.kvl was
        // opened after it.
        EXPECT_EQ(main.MdiArea()->currentSubWindow(), windows[0]);
        EXPECT_TRUE(main.RouteCommand(ID_WINDOW_NEW));
        // Three windows on two documents: the new window is another view of the active terminal.
        EXPECT_EQ(main.MdiArea()->subWindowList().size(), 3);
        EXPECT_EQ(Terminals(app), 2);
        // Close all closes every document.
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_WINDOW_CLOSE_ALL));
        EXPECT_EQ(Terminals(app), 0);
    });
}

// The number of files and the presence of the hook decide the way: one file with a hook goes to
// the hook, while several files, or one file without a hook, are opened directly.
TEST_F(MainWindowCommandsTest, DroppedFilesOpenAndOneGoesToTheDroppedFileDialogWhenThereIsOne) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        const std::string a = root_ + "/home/a.kvl", b = root_ + "/home/b.kvl";
        std::vector<std::string> one;
        // Replaces the program's own handler, so the dropped path is recorded here and no dialog
        // comes up.
        main.m_dropOneFile = [&](const std::string& path) { one.push_back(path); };
        main.OnDropFiles({a});
        EXPECT_EQ(one, (std::vector<std::string>{a}));
        EXPECT_EQ(Terminals(app), 0);
        // Two files open even though the hook is still set, which takes the count from 0 to 2.
        main.OnDropFiles({a, b});
        EXPECT_EQ(Terminals(app), 2);
        main.m_dropOneFile = {};
        // Brings the count back to 0, so that the single terminal after the next drop can only be
        // the dropped file.
        EXPECT_TRUE(main.RouteCommand(app_cmd::ID_WINDOW_CLOSE_ALL));
        main.OnDropFiles({a});
        EXPECT_EQ(Terminals(app), 1);
    });
}

// One file dropped on the main window or on a terminal that is off line: the dropped-file dialog offers
// open and no sending; its answer is carried out.
TEST_F(MainWindowCommandsTest, OneDroppedFileIsAskedAboutAndTheAnswerCarriedOut) {
    // terminalsAfter includes the terminal dropped on: with a.kvl open, Open adds b.kvl and gives
    // 2, while Cancel leaves the 1 that was there.
    struct Case {
        bool onTerminal;
        int button;
        int terminalsAfter;
    };
    const Case cases[] = {
        {false, CFileDropDlg::IDC_OPEN, 1},
        {false, CMyDialog::IDCANCEL, 0},
        {true, CFileDropDlg::IDC_OPEN, 2},
        {true, CMyDialog::IDCANCEL, 1},
    };
    // A new run for each case, so windows opened by one do not add to the count of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.onTerminal) + " " + std::to_string(c.button));
        Run([&](CMainFrame& main, CKvlApp& app) {
            const std::string b = root_ + "/home/b.kvl";
            // Here the hook must be the one the assembled program sets; the test only checks that
            // it is there.
            ASSERT_TRUE(main.m_dropOneFile);
            CKvlDoc* terminal = nullptr;
            if (c.onTerminal) {
                ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
                ASSERT_NE(ActiveView(main), nullptr);
                terminal = ActiveView(main)->GetDocument();
                ASSERT_NE(terminal, nullptr);
                ASSERT_TRUE(GetTermViewServices().dropOneFile);
            }
            // The two places of a drop enter by different doors: the main window through
            // OnDropFiles, a terminal through the view services with its document. Both must end
            // in the same dialog.
            const std::optional<DropOffer> offer = OfferOfDrop(c.button, [&] {
                if (terminal)
                    GetTermViewServices().dropOneFile(*terminal, b);
                else
                    main.OnDropFiles({b});
            });
            ASSERT_TRUE(offer);
            EXPECT_TRUE(offer->open);
            EXPECT_FALSE(offer->sendText);
            EXPECT_FALSE(offer->sendProtocol);
            // Compared with the application's own answer, so the test holds whether or not
            // archives can be extracted on the machine.
            EXPECT_EQ(offer->extract, app.CanExtractArchive());
            EXPECT_EQ(Terminals(app), c.terminalsAfter);
        });
    }
}

// The dropped-file dialog offers sending exactly when the terminal's own send would go: a connected
// terminal whose host has locked the keyboard still takes text, a busy one takes nothing.
TEST_F(MainWindowCommandsTest, TheDroppedFileDialogOffersSendingAsTheTerminalsSendDecides) {
    // `offered` is expected of both send buttons. The keyboard is locked in all three cases, so
    // the connected and busy flags alone make the difference.
    struct Case {
        const char* name;
        bool connected;
        bool busy;
        bool offered;
    };
    const Case cases[] = {
        {"connected, the keyboard locked", true, false, true},
        {"connected, the keyboard locked, busy", true, true, false},
        {"off line, the keyboard locked", false, false, false},
    };
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        ASSERT_NE(ActiveView(main), nullptr);
        CKvlDoc& terminal = *ActiveView(main)->GetDocument();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The flags are set by hand and no line is opened; the state a case describes is in
            // place just before the drop.
            terminal.Emulator().m_bKeyboardUnlocked = false;
            terminal.m_bConnected = c.connected;
            terminal.m_bBusy = c.busy;
            // The line takes no keys here: a send offered can come of the connection alone.
            ASSERT_FALSE(terminal.CanSend());
            // Cancel is the answer in every case: the buttons are only read and nothing is sent,
            // so the next case starts from the same terminal.
            const std::optional<DropOffer> offer = OfferOfDrop(
                CMyDialog::IDCANCEL, [&] { GetTermViewServices().dropOneFile(terminal, root_ + "/home/b.kvl"); });
            ASSERT_TRUE(offer);
            EXPECT_EQ(offer->sendText, c.offered);
            EXPECT_EQ(offer->sendProtocol, c.offered);
        }
        // The terminal is put back off line before the run ends, since no real connection stands
        // behind these flags.
        terminal.m_bConnected = false;
        terminal.m_bBusy = false;
        terminal.Emulator().m_bKeyboardUnlocked = true;
    });
}

// Each send button of the dropped-file dialog follows its own send: text goes out on a line that takes
// keys, a protocol transfer only on a connected one, so an open line that is not connected is offered
// text alone.
TEST_F(MainWindowCommandsTest, TheDroppedFileDialogOffersEachSendOnItsOwnTest) {
    // The first four flags are the state of the line and the last two the expected buttons. Taking
    // the carrier as always there is what turns the protocol button on for an open line that is
    // not connected: compare the third row with the fourth.
    struct Case {
        const char* name;
        bool open, connected, keyboardUnlocked, cdAlwaysOn;
        bool sendText, sendProtocol;
    };
    const Case cases[] = {
        {"connected", true, true, true, false, true, true},
        {"connected, the keyboard locked by the host", true, true, false, false, true, true},
        {"open but not connected", true, false, true, false, true, false},
        {"open but not connected, the carrier taken as always there", true, false, true, true, true, true},
        {"closed", false, false, true, false, false, false},
    };
    int fds[2];
    // A socket pair gives the line a real descriptor to count as open without any host. The other
    // end is held open until the test is over.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        ASSERT_NE(ActiveView(main), nullptr);
        CKvlDoc& terminal = *ActiveView(main)->GetDocument();
        // Kept because the loop overwrites a setting of the document itself.
        const bool cdAlwaysOn = terminal.m_aModem.bCdAlwaysOn;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A descriptor in sock makes the line open and -1 makes it closed; the connected flag
            // is set apart from it, which is how the half-open cases come about.
            terminal.Line().m_line.sock = c.open ? fds[0] : -1;
            terminal.m_bConnected = c.connected;
            terminal.Emulator().m_bKeyboardUnlocked = c.keyboardUnlocked;
            terminal.m_aModem.bCdAlwaysOn = c.cdAlwaysOn;
            const std::optional<DropOffer> offer = OfferOfDrop(
                CMyDialog::IDCANCEL, [&] { GetTermViewServices().dropOneFile(terminal, root_ + "/home/b.kvl"); });
            ASSERT_TRUE(offer);
            EXPECT_EQ(offer->sendText, c.sendText);
            EXPECT_EQ(offer->sendProtocol, c.sendProtocol);
            // What is not offered, the upload itself refuses as not connected.
            if (!c.sendProtocol) {
                EXPECT_EQ(terminal.StartUpload(root_ + "/home/b.kvl", -1),
                          static_cast<int>(transfer_ids::kLineNotConnected));
            }
        }
        // The line gives the descriptor back before the run ends. It belongs to the test, which
        // closes both ends itself further down.
        terminal.Line().m_line.sock = -1;
        terminal.m_bConnected = false;
        terminal.Emulator().m_bKeyboardUnlocked = true;
        terminal.m_aModem.bCdAlwaysOn = cdAlwaysOn;
    });
    close(fds[0]);
    close(fds[1]);
}

// The log box is asked twice, first with no terminal and then with one that has a log name, and
// the filter lists are compared. The second call also shows that the filter index is kept between
// calls.
TEST_F(MainWindowCommandsTest, OpenLogOffersTheLogFolderWithTheActiveTerminalsOwnLogsFirst) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        std::vector<FileFilter> filters;
        std::string folder;
        int shownIndex = 0;
        // The hook records what it is offered and sets the index to 2 as if the user had picked
        // that filter. It leaves the path empty, so no log is named to open.
        main.promptOpenLog = [&](std::string& path, const std::vector<FileFilter>& f, const std::string& d,
                                 int& index) {
            filters = f;
            folder = d;
            shownIndex = index;
            index = 2;
            path.clear();
            return true;
        };
        // The labels are held in the program's code page, so the expected UTF-8 literals are
        // converted before they are compared.
        const auto cp = [](const char* utf8) { return platform::codepage::FromUtf8(utf8); };
        EXPECT_TRUE(main.RouteCommand(ID_FILE_OPEN_LOG));
        // MakeLogPath with an empty name gives the log folder with its closing slash, while the
        // box gets the folder without one.
        EXPECT_EQ(folder + "/", app.MakeLogPath(""));
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0], (FileFilter{cp("ログ ファイル (*.LOG) "), "*.LOG"}));
        EXPECT_EQ(shownIndex, 1);

        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        // The terminal's filter takes the last part of this path: "/var/log/host" gives
        // "host*.LOG". Its label starts with "a", from a.kvl, and it is put ahead of the general
        // filter, so the list grows from 2 to 3.
        ActiveView(main)->GetDocument()->m_strLogName = "/var/log/host";
        EXPECT_TRUE(main.RouteCommand(ID_FILE_OPEN_LOG));
        ASSERT_EQ(filters.size(), 3u);
        EXPECT_EQ(filters[0], (FileFilter{cp("a ログ (host*.LOG) "), "host*.LOG"}));
        EXPECT_EQ(filters[1], (FileFilter{cp("ログ ファイル (*.LOG) "), "*.LOG"}));
        // The index chosen last comes back.
        EXPECT_EQ(shownIndex, 2);
    });
}

// The two documents are given different connect times and the windows are switched back and forth.
// The pane has to show the time of the terminal that was just activated.
TEST_F(MainWindowCommandsTest, TheTimePanesFollowTheTerminalThatBecomesActive) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        QMdiSubWindow* first = main.MdiArea()->currentSubWindow();
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/b.kvl"), nullptr);
        QMdiSubWindow* second = main.MdiArea()->currentSubWindow();
        ASSERT_NE(first, second);
        auto* a = qobject_cast<CTermFrame*>(first)->GetTermDocument();
        auto* b = qobject_cast<CTermFrame*>(second)->GetTermDocument();
        // Three hours, 25 minutes and 7 seconds make 10800 + 1500 + 7 = 12307 seconds, set
        // directly without a connection.
        a->Line().m_nConnectSeconds = 3 * 3600 + 25 * 60 + 7;
        b->Line().m_nConnectSeconds = 0;
        QLabel* pane = main.StatusBar().PaneLabel(PANE_CONNECTTIME);
        ASSERT_NE(pane, nullptr);
        main.MdiArea()->setActiveSubWindow(first);
        // Read right after the switch with no waiting, so the pane has to be updated by the
        // activation itself and not by a later tick.
        const QString shownForA = pane->text();
        main.MdiArea()->setActiveSubWindow(second);
        const QString shownForB = pane->text();
        EXPECT_NE(shownForA, shownForB);
        // Only the digit of the hours is looked for, which leaves the pane's exact format free to
        // change.
        EXPECT_TRUE(shownForA.contains(QStringLiteral("3"))) << Utf8(shownForA);
        main.MdiArea()->setActiveSubWindow(first);
        EXPECT_EQ(pane->text(), shownForA);
    });
}

// Two runs share one settings store: the first checks the defaults and changes them, its end
// writes them out, and the second must find them at its start. Every new value differs from its
// default, so a setting that was not stored shows up.
TEST_F(MainWindowCommandsTest, TheMainWindowsOwnSettingsComeBackAtTheNextStart) {
    Run([&](CMainFrame& main, CKvlApp&) {
        // A first start: the defaults.
        EXPECT_TRUE(main.m_bToolTips);
        EXPECT_FALSE(main.m_bFunctionGroup5);
        EXPECT_EQ(main.m_strFunctionFontFace, platform::codepage::FromUtf8("ＭＳ 明朝"));
        EXPECT_EQ(main.m_nFunctionFontSize, 8);
        EXPECT_FALSE(main.m_bChatWanted);
        EXPECT_FALSE(main.m_bWatchWanted);
        EXPECT_EQ(main.m_nCustomizePage, 0);
        EXPECT_EQ(main.m_strMainMacro, "");
        main.m_bToolTips = false;
        main.m_bFunctionGroup5 = true;
        main.m_strFunctionFontFace = "Sans";
        main.m_nFunctionFontSize = 11;
        main.m_bChatWanted = main.m_bWatchWanted = true;
        main.m_nCustomizePage = 4;
        main.m_strMainMacro = root_ + "/home/login.mac";
        main.m_pRecentMacroList->Add(root_ + "/home/dial.mac");
        // Set to true although this run must not store it: the check on disk below looks for the
        // entry's absence.
        g_bDeleteLogAfterCompressed = true;
    });
    // Looked up between the runs, when the first program has ended and the second has not yet
    // started.
    EXPECT_EQ(OnDisk("Settings", "MainMacro")->data, root_ + "/home/login.mac");
    EXPECT_EQ(OnDisk("Settings", "DeleteLogAfterCompressed"), std::nullopt) << "written by TermStatics only";
    Run([&](CMainFrame& main, CKvlApp&) {
        EXPECT_FALSE(main.m_bToolTips);
        EXPECT_TRUE(main.m_bFunctionGroup5);
        EXPECT_EQ(main.m_strFunctionFontFace, "Sans");
        EXPECT_EQ(main.m_nFunctionFontSize, 11);
        EXPECT_TRUE(main.m_bChatWanted);
        EXPECT_TRUE(main.m_bWatchWanted);
        EXPECT_EQ(main.m_nCustomizePage, 4);
        EXPECT_EQ(main.m_strMainMacro, root_ + "/home/login.mac");
        // The title was not set by the first run; it comes from the last part of the macro's path.
        EXPECT_EQ(main.m_strMainMacroTitle, "login.mac");
        EXPECT_EQ((*main.m_pRecentMacroList)[0], root_ + "/home/dial.mac");
    });
    // A global outlives both runs, so it is put back for the tests that follow.
    g_bDeleteLogAfterCompressed = false;
}

// Uses a bare application without a run, so the two static functions can be called on their own
// and their effect on the profile seen directly.
TEST_F(MainWindowCommandsTest, TheLogArchiveStaticsAreReadAtTheStartAndWrittenAtTheEnd) {
    CKvlApp& app = MakeApp();
    // Only one of the two keys is written, so a single InitStatics shows both a stored value and
    // the default for a missing one.
    app.WriteProfileInt("Settings", "DeleteLogAfterUncompressed", 1);
    CMainFrame::InitStatics(app);
    EXPECT_FALSE(g_bDeleteLogAfterCompressed);
    EXPECT_TRUE(g_bDeleteLogAfterUncompressed);
    EXPECT_EQ(g_fontToolBarCombo.pixelSize(), 15);
    // Both values are turned round from what was read, so the profile can match afterwards only if
    // TermStatics wrote them.
    g_bDeleteLogAfterCompressed = true;
    g_bDeleteLogAfterUncompressed = false;
    CMainFrame::TermStatics(app);
    // The fallback in each read is the opposite of the expected value, 0 where 1 is expected and 1
    // where 0 is, so a missing key fails the check.
    EXPECT_EQ(app.GetProfileInt("Settings", "DeleteLogAfterCompressed", 0), 1);
    EXPECT_EQ(app.GetProfileInt("Settings", "DeleteLogAfterUncompressed", 1), 0);
    g_bDeleteLogAfterCompressed = false;
}

}  // namespace

// The program fills the Line page's modem button: it opens the modem sheet over the program's modem
// database, and what that sheet's OK brings back reaches the terminal with the settings sheet's OK.
TEST_F(MainWindowCommandsTest, TheLoginPagesNewPasswordOfAProtectedFileIsTypedOnceMoreInTheProgram) {
    // The settings sheet's page number is a global. It is saved here and put back at the end, so
    // the page used in this test does not affect the next one.
    const int savedPage = g_nPropertyPage;
    Run([&](CMainFrame& main, CKvlApp& app) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Terminals(app), 1);
        CKvlView* view = ActiveView(main);
        ASSERT_NE(view, nullptr);
        CKvlDoc& doc = *view->GetDocument();
        int confirmations = 0;
        // Two modal levels are answered from the inside. This callback runs in the settings
        // sheet's loop and works the sheet; the one it queues runs in the confirmation box's loop.
        // Both must be queued before the call that blocks.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<CMyPropertySheet*>(QApplication::activeModalWidget());
            if (sheet == nullptr) {
                ADD_FAILURE() << "no settings sheet";
                return;
            }
            // The page is made active before its controls are looked up. Controls are found by
            // their id in decimal, as in the dropped-file dialog.
            ASSERT_TRUE(sheet->SetActivePage(3));
            // Typed key by key as a user would; the protect box has to be enabled once the
            // password is in, and only then is it checked.
            QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("122")), QStringLiteral("pw"));
            QCheckBox* protect = sheet->findChild<QCheckBox*>(QStringLiteral("670"));
            ASSERT_TRUE(protect->isEnabled());
            protect->setChecked(true);
            std::function<void()> answer = [&] {
                auto* box = qobject_cast<CConfirmPasswordDlg*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    ADD_FAILURE() << "no confirmation box";
                    return;
                }
                ++confirmations;
                box->findChild<QLineEdit*>()->setText(QStringLiteral("pw"));
                static_cast<QDialog*>(box)->accept();  // the OK button's path
            };
            // Queued before the click on OK, because that click does not return until the
            // confirmation box has been answered.
            QTimer::singleShot(0, answer);
            sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_TRUE(main.RouteCommand(32978));
        // Exactly one confirmation is expected, and the password and the protection reach the
        // document only after the sheet's OK has gone through.
        EXPECT_EQ(confirmations, 1);
        EXPECT_EQ(doc.m_strPassword, "pw");
        EXPECT_TRUE(doc.m_bProtectFile);
    });
    g_nPropertyPage = savedPage;
}

TEST_F(MainWindowCommandsTest, TheLinePagesModemButtonOpensTheModemSheetOverTheProgramsDatabase) {
    // The modem database is replaced with three entries, of which 0 and 1 have no name. The
    // sheet's list is expected to show its own texts for those two and "Program Model" for entry
    // 2.
    std::ofstream(root_ + "/prog/MODEMDAT.INI", std::ios::trunc) << "[Name]\r\n0=\r\n1=\r\n2=Program Model\r\n";
    const std::string savedArea = g_strPlaceAreaCode;
    const int savedPage = g_nPropertyPage;
    Run([&](CMainFrame& main, CKvlApp& app) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Terminals(app), 1);
        CKvlView* view = ActiveView(main);
        ASSERT_NE(view, nullptr);
        CKvlDoc& doc = *view->GetDocument();
        std::vector<std::string> models;
        bool modemShown = false;
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<CMyPropertySheet*>(QApplication::activeModalWidget());
            if (sheet == nullptr) {
                ADD_FAILURE() << "no settings sheet";
                return;
            }
            ASSERT_TRUE(sheet->SetActivePage(0));
            // Chooses the serial connection, as the kind checked at the end shows. It comes first
            // because the modem button must be enabled before it can be clicked.
            sheet->findChild<QRadioButton*>(QStringLiteral("582"))->click();
            auto* button = sheet->findChild<QPushButton*>(QStringLiteral("602"));
            ASSERT_TRUE(button->isEnabled());
            // Queued before the button is clicked, since the modem sheet blocks in a loop of its
            // own where this callback then runs.
            QTimer::singleShot(0, [&, sheet] {
                auto* modem = qobject_cast<CMyPropertySheet*>(QApplication::activeModalWidget());
                // Both sheets have the same class, so the cast alone cannot tell them apart. If
                // the modem sheet did not open, the active modal widget is still the settings
                // sheet, and that counts as a failure.
                if (modem == nullptr || modem == sheet) {
                    ADD_FAILURE() << "no modem sheet";
                    return;
                }
                modemShown = true;
                auto* model = modem->findChild<QComboBox*>(QStringLiteral("259"));
                // A missing combo box leaves the list empty, so the comparison of the models fails
                // in place of a null access here.
                for (int i = 0; model != nullptr && i < model->count(); ++i) models.push_back(Utf8(model->itemText(i)));
                // Entry 16 of the speed list is the one that m_wSpeed is checked against at the
                // end, so a change in that list's order shows up there.
                modem->findChild<QComboBox*>(QStringLiteral("109"))->setCurrentIndex(16);
                modem->findChild<QLineEdit*>(QStringLiteral("603"))->setText(QStringLiteral("06"));
                modem->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            // Returns only when the modem sheet has been closed with its OK. The settings sheet's
            // OK comes after it, as that is what carries the modem sheet's values on to the
            // document.
            button->click();
            sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_TRUE(main.RouteCommand(32978));
        EXPECT_TRUE(modemShown);
        EXPECT_EQ(models, (std::vector<std::string>{"自分で設定", "一覧にない機種", "Program Model"}));
        EXPECT_EQ(doc.GetConnectionKind(), CONN_COM);
        EXPECT_EQ(doc.m_wSpeed, 65315);  // 115200
        EXPECT_EQ(g_strPlaceAreaCode, "06");
    });
    // The area code was changed through the sheet and is a global like the page number, so both
    // get their old values back.
    g_strPlaceAreaCode = savedArea;
    g_nPropertyPage = savedPage;
}
