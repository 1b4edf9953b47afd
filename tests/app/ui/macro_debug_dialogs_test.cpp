// The macro debugger's dialogs on the debugger's own lists: the break-point dialog's add, select and
// delete with their checks and button states, and the watch window's add and delete, which never
// shows a password in the clear.
#include "app/ui/macro_debug_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <fstream>

#include "app/routing/program_macro_host.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace {

// The debugger's dialogs name their widgets by control number too. A control that is missing is
// reported with that number, and the test goes on to the caller with null.
template <class W>
W* Control(QWidget& dialog, int id) {
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

// The least a macro host needs from a main window: no active terminal, and nothing shown or
// opened. Names come back from CompleteMacroPath unchanged, so the paths the tests pass in are the
// paths they find again.
class NoHostWindow : public MacroHostWindow {
  public:
    CKvlDoc* ActiveTerminal() override { return nullptr; }
    std::string CompleteMacroPath(std::string_view name) override { return std::string(name); }
    void ShowMacroStatus(std::string_view, int) override {}
    void ShowMacroError(std::string_view) override {}
    void OpenMacroAt(const std::string&, int) override {}
    void MacroStateChanged(bool, int, const std::string&) override {}
    void ExitAfterMacro() override {}
};

// The watch window, when there is one, gets the debugger's refills as the main window gives them.
class WatchForwarder : public MacroDebugWindow {
  public:
    bool ShowMacroStopLine(const std::string&, int) override { return false; }
    void RepaintMacroRow(const std::string&, int) override {}
    void RefillWatchWindow(const std::vector<std::string>& lines) override {
        // Refills may come with no watch window open, as in the break-point tests, and are dropped
        // then.
        if (watch) watch->Refill(lines);
    }
    // Not owned. The window destroys itself on Close, so the test has to set this back to null.
    CWatchDlg* watch = nullptr;
};

// The order of the members matters: the host is built on the loop and the host window, and the
// debugger on the host and the forwarder. They are destroyed the other way round, so nothing
// outlives what it refers to.
struct Debugging {
    kvtest::TempFolder folder{"macro_dialogs"};
    platform::HeadlessEventLoop loop;
    NoHostWindow hostWindow;
    WatchForwarder window;
    ProgramMacroHost host{loop, hostWindow};
    MacroDebugger debugger{host, window};
};

// Rows are compared in the program's code page, the encoding the expected texts are built in.
std::string Text(QListWidget* list, int row) {
    return platform::codepage::FromUtf16(list->item(row)->text().toStdU16String());
}

TEST(BreakpointDlgTest, AddChecksTheFileAndTheLineAndListsTheBreakPoint) {
    Debugging d;
    const std::string file = d.folder / "a.mac";
    // The file has to exist, because adding looks for it; the missing one among the cases is
    // refused for that reason alone.
    std::ofstream(file) << "END\r\n";
    CBreakpointDlg dialog(d.debugger, file);
    std::vector<unsigned> messages;
    // Takes the place of the message box: the number is recorded and the click returns at once,
    // with nobody needed to answer.
    dialog.showMessage = [&](unsigned id) { messages.push_back(id); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* fileEdit = Control<QLineEdit>(dialog, CBreakpointDlg::IDC_FILE);
    auto* lineEdit = Control<QLineEdit>(dialog, CBreakpointDlg::IDC_LINE);
    auto* list = Control<QListWidget>(dialog, CBreakpointDlg::IDC_LIST);
    auto* add = Control<QPushButton>(dialog, CBreakpointDlg::IDC_ADD);
    auto* del = Control<QPushButton>(dialog, CBreakpointDlg::IDC_DELETE);
    EXPECT_EQ(fileEdit->text().toStdString(), file);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    struct Case {
        std::string file;
        const char* line;
        unsigned message;  // 0: added
    };
    const Case cases[] = {
        {file, "0", 18260}, {file, "-1", 18260}, {file, "40000", 18260}, {d.folder / "none.mac", "3", 18246},
        {file, "3", 0},     {file, "32767", 0},
    };
    for (const Case& c : cases) {
        messages.clear();
        fileEdit->setText(QString::fromStdString(c.file));
        lineEdit->setText(QString::fromUtf8(c.line));
        QTest::mouseClick(add, Qt::LeftButton);
        if (c.message) {
            EXPECT_EQ(messages, std::vector<unsigned>{c.message}) << c.line;
        } else {
            EXPECT_TRUE(messages.empty()) << c.line;
            // The line edit is emptied once the break-point is in, ready for the next number.
            EXPECT_TRUE(lineEdit->text().isEmpty());
        }
    }
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(Text(list, 0), platform::codepage::FromUtf8("3 行目: ") + file);
    ASSERT_EQ(d.debugger.Breakpoints().size(), 2u);
    // The debugger counts lines from 0, so the typed 32767 is kept as 32766, while the list shows
    // the typed number again.
    EXPECT_EQ(d.debugger.Breakpoints()[1].nLine, 32766);
    EXPECT_TRUE(d.host.Context().IsBreakPoint(file, 2));
}

TEST(BreakpointDlgTest, SelectingFillsTheEditsAndDeletingTheFirstOfThreeLeavesNoSelection) {
    Debugging d;
    const std::string a = d.folder / "a.mac", b = d.folder / "b.mac";
    d.debugger.ToggleBreakpoint(a, 0);
    d.debugger.ToggleBreakpoint(b, 4);
    d.debugger.ToggleBreakpoint(a, 9);
    CBreakpointDlg dialog(d.debugger, a);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The focus is checked at the end, and a widget gets it only in an active window.
    dialog.activateWindow();
    auto* fileEdit = Control<QLineEdit>(dialog, CBreakpointDlg::IDC_FILE);
    auto* lineEdit = Control<QLineEdit>(dialog, CBreakpointDlg::IDC_LINE);
    auto* list = Control<QListWidget>(dialog, CBreakpointDlg::IDC_LIST);
    auto* add = Control<QPushButton>(dialog, CBreakpointDlg::IDC_ADD);
    auto* del = Control<QPushButton>(dialog, CBreakpointDlg::IDC_DELETE);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(1);
    EXPECT_EQ(lineEdit->text().toStdString(), "5");
    EXPECT_EQ(fileEdit->text().toStdString(), b);
    // Delete goes with a selection and Add with none, so one of the two buttons is on and the
    // other off in each state checked here.
    EXPECT_TRUE(del->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    // Typing a line drops the selection.
    QTest::keyClick(lineEdit, Qt::Key_7);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(del->isEnabled());
    // The second deleted: the first is selected.
    list->setCurrentRow(1);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(del->isEnabled());
    // The first deleted: no selection, the line edit has the focus.
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(del->isEnabled());
    EXPECT_TRUE(lineEdit->hasFocus() || QApplication::focusWidget() == lineEdit);
    ASSERT_EQ(d.debugger.Breakpoints().size(), 1u);
    EXPECT_EQ(d.debugger.Breakpoints()[0].nLine, 9);
    EXPECT_FALSE(d.host.Context().IsBreakPoint(a, 0));
}

TEST(WatchDlgTest, AddAndDeleteGoToTheWatchesAndAPasswordIsNeverShown) {
    Debugging d;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.m_strPassword = "s3cret";
    {
        platform::DocumentsLocked lock;
        // A watched value is hidden when it matches this document's password, so the context needs
        // the document. The pointer is set under the lock, in a block of its own, so the lock is
        // free again before the dialog works.
        d.host.Context().pDoc = &doc;
    }
    // Made with new because Close destroys it; an object on the stack would be destroyed twice.
    auto* dialog = new CWatchDlg(d.debugger);
    d.window.watch = dialog;
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* name = Control<QLineEdit>(*dialog, CWatchDlg::IDC_NAME);
    // Return in the name adds it once.
    QTest::keyClicks(name, "n");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(name->text().isEmpty());
    ASSERT_EQ(d.debugger.Watches().size(), 1u);
    dialog->AddName("K$");
    // An empty name must add nothing, so two lines follow and not three. Both say that they cannot
    // be watched, since no run has given them values yet.
    dialog->AddName("");
    EXPECT_EQ(dialog->Lines(), (std::vector<std::string>{"n = (cannot watch)", "K$ = (cannot watch)"}));
    // What a stopped run finds.
    d.host.Context().EvaluateWatches([](const std::string& watched, std::string& text, int64_t& value) {
        if (watched == "n") {
            value = 12;
            return static_cast<int>(macro::MVT_INTEGER);
        }
        text = "s3cret";
        return static_cast<int>(macro::MVT_STRING);
    });
    // Sends the new values through the forwarder to the dialog. The password has six letters and
    // the line shows eight stars, so not even its length can be read from it.
    d.debugger.RefreshWatch();
    EXPECT_EQ(dialog->Lines(), (std::vector<std::string>{"n = 12", "K$ = ********"}));
    auto* list = Control<QListWidget>(*dialog, CWatchDlg::IDC_LIST);
    list->setCurrentRow(0);
    QTest::mouseClick(Control<QPushButton>(*dialog, CWatchDlg::IDC_DELETE), Qt::LeftButton);
    // Deleting refills the list from the watches that are left, and the password stays hidden in
    // that refill too.
    EXPECT_EQ(dialog->Lines(), std::vector<std::string>{"K$ = ********"});
    ASSERT_EQ(d.debugger.Watches().size(), 1u);
    EXPECT_EQ(d.debugger.Watches()[0].name, "K$");
    // Closing destroys the window.
    QPointer<CWatchDlg> alive(dialog);
    QTest::mouseClick(Control<QPushButton>(*dialog, CWatchDlg::IDC_CLOSE), Qt::LeftButton);
    // Cleared before the events run, because the window may go during the wait and a refill must
    // not reach it afterwards.
    d.window.watch = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    platform::DocumentsLocked lock;
    // The document is a local made after the debugger, so it is destroyed first. Without this the
    // context would be left pointing at a document that is gone.
    d.host.Context().pDoc = nullptr;
}

}  // namespace
