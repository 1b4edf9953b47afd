// The dialogs of the optional libraries and of the extraction: what they show, what they give back,
// and the extraction dialog's folder check, which keeps it open on a folder that fails.
#include "app/ui/library_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/codepage.h"

namespace {

using platform::codepage::FromUtf8;

// Finds a control by its resource number, which the dialogs set in decimal as the Qt object name.
// A missing id and a widget of another type both give null. The check is non-fatal, so the id is
// reported and the null still goes back to the caller.
template <class W>
W* Control(QWidget& dialog, int id) {
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

TEST(DllNotFoundDlgTest, ListsTheLibrariesAndGivesBackItsBox) {
    // One pass leaves the box alone and one ticks it, each on a new dialog, so a flag that is
    // stuck at either value fails one of them.
    for (bool tick : {false, true}) {
        CDllNotFoundDlg dialog("UNLHA32.DLL  ISH32.DLL");
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(Control<QLabel>(dialog, IDC_DLL_LIST)->text().toStdString(), "UNLHA32.DLL  ISH32.DLL");
        EXPECT_EQ(dialog.HelpId(), 151610u);
        // The tick has to come before OK, because the member is read once the dialog has been
        // ended by that click.
        if (tick) QTest::mouseClick(Control<QCheckBox>(dialog, IDC_DONT_SHOW_AGAIN), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
        EXPECT_EQ(dialog.m_bDontShowAgain, tick);
    }
}

TEST(DllVersionDlgTest, ShowsTheNameAndBothVersions) {
    // The version is free text and need not be a number. It goes in through FromUtf8, in the
    // program's own code page, while the label is compared as UTF-8, so the dialog must decode it
    // on the way.
    CDllVersionDlg dialog("UNLHA32.DLL", FromUtf8("不明"), "0.38");
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(Control<QLabel>(dialog, IDC_LIBRARY_NAME)->text().toStdString(), "UNLHA32.DLL");
    EXPECT_EQ(Control<QLabel>(dialog, IDC_LIBRARY_VERSION)->text().toStdString(), "不明");
    EXPECT_EQ(Control<QLabel>(dialog, IDC_LIBRARY_LOWEST)->text().toStdString(), "0.38");
}

// The starting point of the extraction tests: both boxes usable and ticked, and no folder check
// set, so OK takes a typed folder as it is. Each test changes just the fields it is about.
ExtractDialogState State() {
    ExtractDialogState s;
    s.name = FromUtf8("資料.lzh");
    s.folder = FromUtf8("/home/u/Kovlin/Extract/資料/");
    s.toolAvailable = true;
    s.tool = true;
    s.canOpenFolder = true;
    s.openFolder = true;
    return s;
}

TEST(ExtractDlgTest, ShowsTheArchiveAndFolderAndEndsByTheToolBox) {
    struct Case {
        bool tool;
        int result;
    };
    // The result carries the tool choice: OK with the box ticked ends with 1, and OK with it
    // cleared ends with 283.
    for (const Case c : {Case{true, 1}, Case{false, 283}}) {
        ExtractDialogState state = State();
        CExtractDlg dialog(state);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(Control<QLabel>(dialog, IDC_ARCHIVE_NAME)->text().toStdString(), "資料.lzh");
        QLineEdit* folder = Control<QLineEdit>(dialog, IDC_EXTRACT_FOLDER);
        EXPECT_EQ(folder->text().toStdString(), "/home/u/Kovlin/Extract/資料/");
        EXPECT_EQ(folder->maxLength(), 256);
        QCheckBox* tool = Control<QCheckBox>(dialog, IDC_EXTRACT_TOOL);
        EXPECT_TRUE(tool->isChecked());
        // The box starts ticked from State(), so a single click clears it; the other case leaves
        // it as it came.
        if (!c.tool) QTest::mouseClick(tool, Qt::LeftButton);
        folder->setText(QStringLiteral("/tmp/其処/"));
        QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), c.result);
        // The dialog works on the caller's state and OK writes the edits back into it, which is
        // why the state has to outlive the dialog.
        EXPECT_EQ(state.folder, FromUtf8("/tmp/其処/"));
        EXPECT_EQ(state.tool, c.tool);
        EXPECT_TRUE(state.openFolder);
    }
}

TEST(ExtractDlgTest, AFolderThatFailsItsCheckKeepsTheDialogOpen) {
    ExtractDialogState state = State();
    int checks = 0;
    // The check gets the folder by reference, so it can correct it as well as judge it.
    // "relative/place" is refused, and "/abs/place" is accepted and becomes "/abs/place/". The
    // empty test comes first, so back() has a character to read.
    state.checkFolder = [&checks](std::string& folder) {
        ++checks;
        if (folder.empty() || folder[0] != '/') return false;
        if (folder.back() != '/') folder += '/';
        return true;
    };
    CExtractDlg dialog(state);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* folder = Control<QLineEdit>(dialog, IDC_EXTRACT_FOLDER);
    folder->setText(QStringLiteral("relative/place"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    // One click on OK asks the check once; a refusal does not run it again.
    EXPECT_EQ(checks, 1);
    folder->setText(QStringLiteral("/abs/place"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(state.folder, "/abs/place/");  // as the check left it
}

TEST(ExtractDlgTest, BoxesThatCannotBeUsedAreOffAndSelectedTextNamesNoFile) {
    ExtractDialogState state = State();
    // The state still asks for the tool and for opening the folder. The two availability flags
    // must win over that: the boxes come up off and unticked, and OK writes false back for both.
    state.toolAvailable = false;
    state.canOpenFolder = false;
    state.selectedText = true;
    CExtractDlg dialog(state);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The state still holds an archive name here; selectedText makes the dialog show this fixed
    // text in its place.
    EXPECT_EQ(Control<QLabel>(dialog, IDC_ARCHIVE_NAME)->text().toStdString(), "(選択した ISH テキスト)");
    QCheckBox* tool = Control<QCheckBox>(dialog, IDC_EXTRACT_TOOL);
    QCheckBox* open = Control<QCheckBox>(dialog, IDC_EXTRACT_OPEN_FOLDER);
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_FALSE(tool->isChecked());
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(open->isChecked());
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    // A tool that cannot be used ends the dialog the same way as a tool box that was cleared.
    EXPECT_EQ(dialog.result(), 283);
    EXPECT_FALSE(state.tool);
    EXPECT_FALSE(state.openFolder);
    // Cancel gives 2.
    ExtractDialogState again = State();
    CExtractDlg second(again);
    second.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QTest::mouseClick(Control<QPushButton>(second, CMyDialog::IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(second.result(), QDialog::Rejected);
}

}  // namespace
