// Find and replace in the text windows of the whole program: the find dialog's hits selected and shown
// in the middle of the view, a miss in the message pane, the tool bar's search box finding in the active
// text view, the replace dialog's Replace All undone in one step, and the terminal's find sharing the
// dialog and the search with the text views; and the text view's context menu, short phrases included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <string>

#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "editor/ui/text_window.h"
#include "gui/command_menu.h"
#include "gui/find_dialog.h"
#include "gui/sentence_menu.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"

namespace {

constexpr unsigned kFind = 57636, kReplaceKey = 32858, kFindNext = 57640, kFindPrevious = 32982, kUndo = 57643;

class TextFindTest : public AppTestEnv {
  protected:
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        kvtest::RunAssembledProgram(Options(), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            CMainFrame* main = ui.MainFrame();
            main->resize(1000, 800);
            main->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            during(*main, app);
            if (CMyFindReplaceDialog* open = OpenFindDialogNow()) delete open;
        });
    }
    static CTextView* ActiveTextView(CMainFrame& main) {
        auto* frame = qobject_cast<CTextFrame*>(main.MdiArea()->currentSubWindow());
        return frame ? frame->ActiveTextView() : nullptr;
    }
    static std::string Selected(CTextView& view) { return platform::codepage::ToUtf8(view.GetSelectedText()); }
    static void Ask(CMyFindReplaceDialog* dialog, const char* find, const char* button, const char* replace = nullptr) {
        dialog->findChild<QLineEdit*>(QStringLiteral("find"))->setText(QString::fromUtf8(find));
        if (replace) dialog->findChild<QLineEdit*>(QStringLiteral("replace"))->setText(QString::fromUtf8(replace));
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    MsgResult saveAnswer = MsgResult::No;
};

TEST_F(TextFindTest, TheDialogsAndTheSearchBoxFindAndReplaceInTheActiveTextView) {
    const std::string path = root_ + "/home/fruit.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "apple banana Apple\r\n";
        for (int i = 1; i < 100; ++i) out << "line " << i << "\r\n";
        out << platform::codepage::FromUtf8("最後のapple、バナナ");
    }
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        CTextView* view = ActiveTextView(main);
        ASSERT_NE(view, nullptr);
        auto& doc = static_cast<CComDoc&>(view->Doc());
        const std::string original = doc.Text();
        ASSERT_TRUE(main.RouteCommand(kFind));
        CMyFindReplaceDialog* find = OpenFindDialogNow();
        ASSERT_NE(find, nullptr);
        ASSERT_TRUE(find->IsFindOnly());
        // Without case: both spellings, then the last line's, whose row comes to the middle of the view.
        Ask(find, "APPLE", "findNext");
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{0, 0}));
        EXPECT_EQ(Selected(*view), "apple");
        Ask(find, "APPLE", "findNext");
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{13, 0}));
        EXPECT_EQ(view->m_ptTopLeft.row, 0);
        Ask(find, "APPLE", "findNext");
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{6, 100}));
        ASSERT_GT(view->m_nVisibleRows, 2);
        EXPECT_EQ(view->m_ptTopLeft.row, 100 - view->m_nVisibleRows / 2);
        // The search went into the box's history.
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->itemText(0), QStringLiteral("APPLE"));
        // Nothing further: said in the message pane, the hit stays selected.
        Ask(find, "APPLE", "findNext");
        EXPECT_EQ(main.StatusBar().PaneText(0), platform::codepage::FromUtf8("'APPLE' が見つかりません"));
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{6, 100}));
        // The search box's text, upwards and downwards, Japanese too.
        box->setEditText(QString::fromUtf8("バナナ"));
        ASSERT_TRUE(main.RouteCommand(kFindNext));
        EXPECT_EQ(g_strFindText, platform::codepage::FromUtf8("バナナ"));
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{13, 100}));
        EXPECT_EQ(main.StatusBar().PaneText(0), "");
        box->setEditText(QStringLiteral("banana"));
        ASSERT_TRUE(main.RouteCommand(kFindPrevious));
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{6, 0}));
        EXPECT_EQ(view->m_ptTopLeft.row, 0);
        // Ctrl+H: the replace dialog instead of the find dialog, seeded with the selection.
        QPointer<CMyFindReplaceDialog> gone(find);
        QTest::keyClick(view, Qt::Key_H, Qt::ControlModifier);
        EXPECT_TRUE(gone.isNull());
        CMyFindReplaceDialog* replace = OpenFindDialogNow();
        ASSERT_NE(replace, nullptr);
        EXPECT_FALSE(replace->IsFindOnly());
        EXPECT_EQ(replace->FindText(), "banana");
        // From the selection's start to the end of the text.
        Ask(replace, "a", "replaceAll", "[A]");
        EXPECT_EQ(doc.Line(0).Text(), "apple b[A]n[A]n[A] [A]pple");
        EXPECT_EQ(doc.Line(100).Text(), platform::codepage::FromUtf8("最後の[A]pple、バナナ"));
        EXPECT_EQ(g_strReplaceText, "[A]");
        ASSERT_TRUE(main.RouteCommand(kUndo));
        EXPECT_EQ(doc.Text(), original);
        // Find next with the box emptied repeats the last search, the replace dialog's.
        box->setEditText(QString());
        view->DropSelection();
        view->SetCaret({1, 0});
        ASSERT_TRUE(main.RouteCommand(kFindNext));
        EXPECT_EQ(view->m_ptAnchor, (ScreenPos{7, 0}));
    });
}

TEST_F(TextFindTest, TheTerminalsFindSharesTheDialogAndTheSearchWithTheTextViews) {
    const std::string path = root_ + "/home/notes.txt";
    std::ofstream(path, std::ios::binary) << "one needle here";
    Run([&](CMainFrame& main, CKvlApp& app) {
        AppDocument* text = app.OpenDocumentFile(path);
        ASSERT_NE(text, nullptr);
        QMdiSubWindow* textWindow = main.MdiArea()->currentSubWindow();
        ASSERT_NE(app.Templates()[DOCKIND_TERMINAL]->OpenDocumentFile({}), nullptr);
        ASSERT_EQ(main.GetActiveViewKind(), DOCKIND_TERMINAL);
        g_strFindText = "seed";
        ASSERT_TRUE(main.RouteCommand(kFind));
        CMyFindReplaceDialog* find = OpenFindDialogNow();
        ASSERT_NE(find, nullptr);
        EXPECT_TRUE(find->IsFindOnly());
        EXPECT_EQ(find->FindText(), "seed");
        // The empty terminal has no needle: its own report, and the search is everyone's now.
        Ask(find, "NEEDLE", "findNext");
        EXPECT_EQ(g_strFindText, "NEEDLE");
        EXPECT_EQ(main.StatusBar().PaneText(0), platform::codepage::FromUtf8("'NEEDLE' が見つかりません"));
        // The text window repeats it.
        main.MdiArea()->setActiveSubWindow(textWindow);
        CTextView* view = ActiveTextView(main);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(main.RouteCommand(kFindNext));
        EXPECT_EQ(Selected(*view), "needle");
        // One dialog for the program: the text view's replace dialog closes the terminal's find dialog.
        QPointer<CMyFindReplaceDialog> gone(find);
        ASSERT_TRUE(main.RouteCommand(kReplaceKey));
        EXPECT_TRUE(gone.isNull());
        ASSERT_NE(OpenFindDialogNow(), nullptr);
        EXPECT_FALSE(OpenFindDialogNow()->IsFindOnly());
    });
}

TEST_F(TextFindTest, CtrlFGoesToTheSearchBoxWithTheSelectionUnlessAFindDialogIsOpen) {
    const std::string path = root_ + "/home/notes.txt";
    std::ofstream(path, std::ios::binary) << "one needle here";
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        CTextView* view = ActiveTextView(main);
        ASSERT_NE(view, nullptr);
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        // The idle update enables the box while the active window can find.
        main.OnIdleUpdate(0);
        ASSERT_TRUE(box->isEnabled());
        view->SetSelection({4, 0}, {10, 0});
        view->setFocus();
        // A replace dialog gives way; the selection goes into the box, which takes the focus.
        ASSERT_TRUE(main.RouteCommand(kReplaceKey));
        QPointer<CMyFindReplaceDialog> replace(OpenFindDialogNow());
        ASSERT_FALSE(replace.isNull());
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 1000));
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return replace.isNull(); }, 1000));
        EXPECT_EQ(box->itemText(0), QStringLiteral("needle"));
        auto boxHasFocus = [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == box || box->isAncestorOf(focus));
        };
        EXPECT_TRUE(QTest::qWaitFor(boxHasFocus, 1000));
        // An open find dialog is only brought up: the box keeps its history as it is.
        ASSERT_TRUE(main.RouteCommand(kFind));
        QPointer<CMyFindReplaceDialog> find(OpenFindDialogNow());
        ASSERT_FALSE(find.isNull());
        const int entries = box->count();
        view->SetSelection({0, 0}, {3, 0});
        ASSERT_TRUE(main.RouteCommand(32856));
        EXPECT_FALSE(find.isNull());
        EXPECT_EQ(box->count(), entries);
        EXPECT_EQ(box->itemText(0), QStringLiteral("needle"));
    });
}

TEST_F(TextFindTest, TheContextMenuOpensForItsViewUnderTheCaretAndInsertsShortPhrases) {
    const std::string a = root_ + "/home/a.txt", b = root_ + "/home/b.txt";
    std::ofstream(a, std::ios::binary) << "alpha";
    {
        std::ofstream out(b, std::ios::binary);
        for (int i = 0; i < 200; ++i) out << "row " << i << "\r\n";
    }
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(a), nullptr);
        CTextView* behind = ActiveTextView(main);
        ASSERT_NE(app.OpenDocumentFile(b), nullptr);
        CTextView* front = ActiveTextView(main);
        ASSERT_NE(behind, front);
        // A right click on the window behind: the menu opens for that window, without mnemonics.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 10), behind->mapToGlobal(QPoint(30, 10)));
        QApplication::sendEvent(behind, &click);
        QMenu* menu = main.TextContextMenu();
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        EXPECT_EQ(ActiveTextView(main), behind);
        QAction* newText = FindCommandAction(*menu, 32791);
        ASSERT_NE(newText, nullptr);
        EXPECT_EQ(newText->text(), QStringLiteral("テキストの新規作成"));
        QAction* uuencode = FindCommandAction(*menu, 33001);
        ASSERT_NE(uuencode, nullptr);
        EXPECT_EQ(uuencode->text(), QStringLiteral("uuencodeで挿入..."));
        EXPECT_TRUE(uuencode->isEnabled());
        FindCommandAction(*menu, 57642)->trigger();
        EXPECT_TRUE(behind->HasSelection());
        EXPECT_FALSE(front->HasSelection());
        menu->hide();
        // A short phrase replaces the selection.
        main.m_arrSentences = {platform::codepage::FromUtf8("挨拶")};
        QMenu* phrases = nullptr;
        for (QAction* action : menu->actions())
            if (action->menu() && action->text() == QStringLiteral("短文の挿入")) phrases = action->menu();
        ASSERT_NE(phrases, nullptr);
        UpdateCommandMenu(*phrases);
        QAction* first = FindCommandAction(*phrases, ID_SENTENCE_FIRST);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->isEnabled());
        first->trigger();
        EXPECT_EQ(behind->Doc().Text(), platform::codepage::FromUtf8("挨拶"));
        // The context-menu key with the view scrolled down 100 rows: under the caret, inside the window.
        main.MdiArea()->setActiveSubWindow(main.MdiArea()->subWindowList(QMdiArea::CreationOrder).back());
        ASSERT_EQ(ActiveTextView(main), front);
        front->ScrollToPosition(0, 100);
        front->SetCaret({3, 101});
        ASSERT_TRUE(main.RouteCommand(32830));
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        const QRect cell = front->CellsRect(101, 3, 4);
        EXPECT_EQ(front->ContextMenuKeyPoint(), QPoint(cell.left(), cell.bottom() + 1));
        EXPECT_TRUE(front->rect().contains(front->ContextMenuKeyPoint()));
        EXPECT_EQ(menu->pos(), front->mapToGlobal(front->ContextMenuKeyPoint()));
        menu->hide();
    });
}

}  // namespace
