// The terminal's small dialogs offscreen: what the dropped-file question offers and answers, the
// special-character chooser with its stored category and recent characters, and the password dialogs
// that stay open until the password matches.
#include "terminal/ui/terminal_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/char_chooser.h"
#include "terminal/terminal_host.h"
#include "tests/support/profile_fixture.h"

namespace {

// The returned matcher owns its copy of the password, so it stays valid after this call returns.
// The comparison is exact, byte for byte: case, length and trailing blanks all count.
CPasswordDlgBase::Matcher Is(std::string password) {
    return [password = std::move(password)](std::string_view typed) { return typed == password; };
}

// Finds a control by its numeric id, which the dialogs set as the Qt object name in decimal, so id
// 122 is looked up as "122". A control of another class than W counts as missing too. The check is
// an EXPECT because an ASSERT can't be used in a function that returns a value.
template <class W>
W* Control(QWidget& dialog, int id) {
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

// Records the message boxes the dialogs show; installed for its lifetime.
class MessageHost : public TerminalHost {
  public:
    // The host is one global pointer, and the destructor sets it to null instead of restoring an
    // earlier one, so two of these must not overlap. The tests declare it before their dialog,
    // which makes it outlive the dialog.
    MessageHost() { SetTerminalHost(this); }
    ~MessageHost() override { SetTerminalHost(nullptr); }
    MsgResult MessageBox(std::string_view text, MsgButtons, MsgIcon icon) override {
        // The text arrives in the program's code page. Converting it here lets the tests compare
        // with the UTF-8 literals of this source.
        messages.push_back(platform::codepage::ToUtf8(text));
        icons.push_back(icon);
        // Answering at once keeps a refused password from blocking the test in a nested message
        // box.
        return MsgResult::Ok;
    }
    std::vector<std::string> messages;
    std::vector<MsgIcon> icons;
};

// ---- The dropped file -----------------------------------------------------------------------------------

TEST(FileDropDlg, OffLineOnlyOpenAndWithTheLibraryExtractAreOffered) {
    // The expected states are spelled out beside the inputs instead of being computed from them.
    // The mixed rows catch swapped flags: with true, false, true only the protocol button may be
    // disabled.
    struct Case {
        bool canSendText, canSendProtocol, canExtract;
        bool sendText, sendProtocol, extract;
    };
    const Case cases[] = {
        {false, false, false, false, false, false},  // off line, no archiver: open only
        {false, false, true, false, false, true},    // off line with the archiver
        {true, true, false, true, true, false},
        {true, false, true, true, false, true},  // open but not connected: text only
        {false, true, true, false, true, true},  // each send button follows its own flag
    };
    for (const Case& c : cases) {
        CFileDropDlg dialog(c.canSendText, c.canSendProtocol, c.canExtract);
        dialog.show();
        // Names the failing case by its three flags, so the fourth row is reported as 101.
        SCOPED_TRACE(std::to_string(c.canSendText) + std::to_string(c.canSendProtocol) +
                     std::to_string(c.canExtract));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kovlin"));
        EXPECT_TRUE(Control<QPushButton>(dialog, CFileDropDlg::IDC_OPEN)->isEnabled());
        EXPECT_EQ(Control<QPushButton>(dialog, CFileDropDlg::IDC_SEND_TEXT)->isEnabled(), c.sendText);
        EXPECT_EQ(Control<QPushButton>(dialog, CFileDropDlg::IDC_SEND_PROTOCOL)->isEnabled(), c.sendProtocol);
        EXPECT_EQ(Control<QPushButton>(dialog, CFileDropDlg::IDC_EXTRACT)->isEnabled(), c.extract);
        EXPECT_TRUE(Control<QPushButton>(dialog, CMyDialog::IDCANCEL)->isEnabled());
    }
}

TEST(FileDropDlg, EachButtonEndsTheDialogWithItsOwnId) {
    // All three flags are true below, because a click on a disabled button does nothing and
    // DoModal() would then never return.
    for (const int id : {CFileDropDlg::IDC_OPEN, CFileDropDlg::IDC_SEND_TEXT, CFileDropDlg::IDC_SEND_PROTOCOL,
                         CFileDropDlg::IDC_EXTRACT, CMyDialog::IDCANCEL}) {
        CFileDropDlg dialog(true, true, true);
        // The click has to be queued before DoModal(), which blocks until the dialog ends; the
        // zero timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, &dialog,
                           [&] { QTest::mouseClick(Control<QPushButton>(dialog, id), Qt::LeftButton); });
        EXPECT_EQ(dialog.DoModal(), id);
    }
}

// ---- The special characters -----------------------------------------------------------------------------

class SpecialCharDlgTest : public kvtest::ProfileAppFixture {
  protected:
    platform::RegKey Settings() { return app_->GetSectionKey("Settings"); }
    // Reads the stored list afresh instead of asking a dialog, so the tests see what was really
    // saved.
    std::vector<std::u16string> StoredRecent() { return LoadRecentChars(Settings()); }
    static QString Code(CSpecialCharDlg& dialog) { return Control<QLineEdit>(dialog, 1284)->text(); }
    static QListWidget* List(CSpecialCharDlg& dialog) { return Control<QListWidget>(dialog, 326); }
    static QComboBox* Category(CSpecialCharDlg& dialog) { return Control<QComboBox>(dialog, 1020); }
    // Matches the character code kept in the item's user data, not the visible text. Returns -1
    // when the current category lacks the character, so check the row before selecting it.
    static int RowOf(CSpecialCharDlg& dialog, char16_t ch) {
        for (int row = 0; row < List(dialog)->count(); ++row)
            if (List(dialog)->item(row)->data(Qt::UserRole).toInt() == ch) return row;
        return -1;
    }
};

// The combo box has four entries, indexes 0 to 3, so a stored 7 fits none of them and the dialog
// falls back to index 0.
TEST_F(SpecialCharDlgTest, AStoredCategoryOfSevenOpensTheControls) {
    {
        platform::RegKey key = Settings();
        ASSERT_TRUE(key.SetValue("CharsCategory", platform::RegValue::Dword(7)));
    }
    CSpecialCharDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("特殊文字を送信"));
    ASSERT_EQ(Category(dialog)->count(), 4);
    EXPECT_EQ(Category(dialog)->itemText(0), QStringLiteral("C0 コントロール"));
    EXPECT_EQ(Category(dialog)->itemText(3), QStringLiteral("最近使った文字"));
    EXPECT_EQ(Category(dialog)->currentIndex(), 0);
    ASSERT_EQ(List(dialog)->count(), 30);
    // The first line stands for code 1; there is no line for code 0 ahead of it.
    EXPECT_EQ(List(dialog)->item(0)->text(), QString::fromStdU16String(SpecialCharLine(1)));
}

TEST_F(SpecialCharDlgTest, TypingACodeOutsideTheListSelectsNothingAndChoosesIt) {
    CSpecialCharDlg dialog;
    dialog.show();
    // The rest depends on this category: 0x3A9 is not a C0 control, so no line of the list can
    // match it.
    ASSERT_EQ(Category(dialog)->currentIndex(), 0);
    QLineEdit* code = Control<QLineEdit>(dialog, 1284);
    code->clear();
    // Real key strokes take the field through 3 and 3A before 3A9, so a line matched by a partial
    // code must be deselected again by the end.
    QTest::keyClicks(code, QStringLiteral("3A9"));
    // Selecting a line fills the field with four digits, such as 00E9. Doing that to typed text
    // would change it under the user's hands, so 3A9 must stay three digits.
    EXPECT_EQ(code->text(), QStringLiteral("3A9")) << "what is typed is not written over";
    EXPECT_EQ(List(dialog)->currentRow(), -1);
    EXPECT_TRUE(List(dialog)->selectedItems().isEmpty());
    EXPECT_EQ(dialog.Chosen(), char16_t{0x3A9});

    // A code in the list selects its line.
    code->clear();
    // Lower-case hex digits are accepted as well: 1b is read as 0x1B.
    QTest::keyClicks(code, QStringLiteral("1b"));
    EXPECT_EQ(List(dialog)->currentRow(), RowOf(dialog, 0x1B));
    EXPECT_EQ(dialog.Chosen(), char16_t{0x1B});

    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CMyDialog::IDOK);
    // Only the character confirmed with OK is stored; 0x3A9 was chosen for a while but leaves no
    // trace.
    EXPECT_EQ(StoredRecent(), std::vector<std::u16string>{u"\u001B"});
}

TEST_F(SpecialCharDlgTest, ChoosingTheSameCharacterTwiceLeavesOneEntryAtTheFront) {
    {
        platform::RegKey key = Settings();
        // The character chosen below starts in the middle. The first round must move it to the
        // front, giving E9, 101, C0, and the second must leave that order and the count of three
        // unchanged.
        ASSERT_TRUE(SaveRecentChars(key, {u"\u0101", u"\u00E9", u"\u00C0"}));
    }
    for (int round = 0; round < 2; ++round) {
        // A new dialog each round makes the second one start from what the first stored.
        CSpecialCharDlg dialog;
        dialog.show();
        Category(dialog)->setCurrentIndex(kCharsLatin1);
        const int row = RowOf(dialog, 0xE9);
        ASSERT_GE(row, 0);
        List(dialog)->setCurrentRow(row);
        EXPECT_EQ(Code(dialog), QStringLiteral("00E9"));
        EXPECT_EQ(dialog.Chosen(), char16_t{0xE9});
        QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    }
    EXPECT_EQ(StoredRecent(), (std::vector<std::u16string>{u"\u00E9", u"\u0101", u"\u00C0"}));
    // OK stores the category along with the character.
    EXPECT_EQ(LoadCharsCategory(Settings()), kCharsLatin1);
}

TEST_F(SpecialCharDlgTest, TheMostRecentCharacterIsChosenWhenTheDialogOpens) {
    {
        platform::RegKey key = Settings();
        ASSERT_TRUE(SaveRecentChars(key, {u"\u0152", u"\u00E9"}));
        // Both values are needed: the category makes the dialog open on the recent list, and the
        // list's first entry, 0x152, then becomes the choice.
        ASSERT_TRUE(SaveCharsCategory(key, kCharsRecent));
    }
    CSpecialCharDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.Chosen(), char16_t{0x152});
    EXPECT_EQ(Code(dialog), QStringLiteral("0152"));
    ASSERT_EQ(List(dialog)->count(), 2);
    EXPECT_EQ(List(dialog)->currentRow(), 0);
    // Another category refills the list.
    Category(dialog)->setCurrentIndex(kCharsLatinExt);
    // Both ends of the range are included: 0x17E - 0x100 + 1 is 127 lines.
    EXPECT_EQ(List(dialog)->count(), 0x17E - 0x100 + 1);

    // Cancel stores nothing.
    Category(dialog)->setCurrentIndex(kCharsC0);
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CMyDialog::IDCANCEL);
    // The category was switched twice in the dialog, yet the stored one is still the recent list,
    // since changes are written on OK and not as they happen.
    EXPECT_EQ(LoadCharsCategory(Settings()), kCharsRecent);
    EXPECT_EQ(StoredRecent().size(), 2u);
}

// ---- The passwords --------------------------------------------------------------------------------------

TEST(FilePasswordDlg, WrongPasswordsKeepItOpenAndTheRightOneEndsIt) {
    MessageHost host;
    CFilePasswordDlg dialog("guest", Is("Secret"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kovlin"));
    EXPECT_EQ(Control<QLabel>(dialog, 121)->text(), QStringLiteral("guest"));
    QLineEdit* edit = Control<QLineEdit>(dialog, 122);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // One sample for each way a comparison could be too lax: ignoring case, accepting a prefix,
    // and trimming a trailing space.
    for (const char* wrong : {"secret", "Secre", "Secret "}) {
        edit->setText(QString::fromUtf8(wrong));
        QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible()) << wrong;
        EXPECT_TRUE(edit->text().isEmpty()) << wrong;
    }
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[0], "パスワードが間違っています。");
    EXPECT_EQ(host.icons[0], MsgIcon::Exclamation);

    edit->setText(QStringLiteral("Secret"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), CMyDialog::IDOK);
    // Still three, one for each refusal: the right password closes the dialog without a message.
    EXPECT_EQ(host.messages.size(), 3u);
}

TEST(FilePasswordDlg, AJapanesePasswordIsComparedAsItsCodePageBytes) {
    MessageHost host;
    // The matcher holds code page bytes, while the edit field holds Unicode. The dialog must
    // convert the typed text to the same code page before matching; UTF-8 bytes would differ and
    // be refused.
    CFilePasswordDlg dialog("guest", Is(platform::codepage::FromUtf8("合言葉")));
    dialog.show();
    Control<QLineEdit>(dialog, 122)->setText(QStringLiteral("合言葉"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CMyDialog::IDOK);
    EXPECT_TRUE(host.messages.empty());
}

// The program's answer to the terminal file's reader: a protected file opens only once its password is
// typed, and Cancel makes it fail to open.
class ProtectedFileTest : public kvtest::ProfileAppFixture {
  protected:
    // Builds the protected file in memory, so no file is written to disk. The user id set here is
    // the one the password dialog must show later.
    static std::string ProtectedFile() {
        CKvlDoc doc;
        EXPECT_TRUE(doc.OnNewDocument());
        doc.m_strUserId = "taro";
        doc.m_strPassword = "pw";
        doc.m_bProtectFile = true;
        platform::ArchiveWriter out;
        doc.Serialize(out);
        return out.Bytes();
    }
    // Reading blocks in the password dialog, so the caller must queue its input first. A refusal
    // comes out of Serialize() as an exception and gives false; success also requires the stored
    // password to have been read back.
    static bool Opens(const std::string& bytes) {
        CKvlDoc doc;
        EXPECT_TRUE(doc.OnNewDocument());
        platform::ArchiveReader in(bytes);
        try {
            doc.Serialize(in);
        } catch (const std::exception&) {
            return false;
        }
        return doc.m_strPassword == "pw";
    }
};

TEST_F(ProtectedFileTest, CancelMakesTheFileFailToOpenAndTheRightPasswordOpensIt) {
    MessageHost host;
    const std::string bytes = ProtectedFile();
    // Not named again below: it only has to exist while the files are read. The null parent leaves
    // the password dialog without an owner window.
    DialogTerminalFileHost files([]() -> QWidget* { return nullptr; });
    struct Case {
        std::vector<const char*> typed;  // in turn, each confirmed with OK
        bool cancelAtTheEnd;
        bool opens;
        std::size_t wrongMessages;
    };
    // Each refused entry adds one message, an empty one included: "wrong", "" and "pw" give two
    // messages and then open the file. "PW" is refused because case counts.
    const Case cases[] = {
        {{}, true, false, 0},
        {{"wrong", "PW"}, true, false, 2},
        {{"pw"}, false, true, 0},
        {{"wrong", "", "pw"}, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed.size()) + (c.cancelAtTheEnd ? " cancel" : " ok"));
        // One host serves all cases, so the count has to start from zero in each.
        host.messages.clear();
        std::string shownUserId;
        QTimer::singleShot(0, [&] {
            // The dialog is created inside the reader, out of the test's reach, so it is looked up
            // as the active modal widget once its event loop runs this timer.
            auto* dialog = qobject_cast<CFilePasswordDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shownUserId = Control<QLabel>(*dialog, 121)->text().toStdString();
            for (const char* typed : c.typed) {
                // The same dialog takes all the entries, since a refusal leaves it open. In the
                // table the right password comes last and without a Cancel, so nothing is clicked
                // after it has ended the dialog.
                Control<QLineEdit>(*dialog, 122)->setText(QString::fromUtf8(typed));
                QTest::mouseClick(Control<QPushButton>(*dialog, CMyDialog::IDOK), Qt::LeftButton);
            }
            if (c.cancelAtTheEnd)
                QTest::mouseClick(Control<QPushButton>(*dialog, CMyDialog::IDCANCEL), Qt::LeftButton);
        });
        EXPECT_EQ(Opens(bytes), c.opens);
        EXPECT_EQ(shownUserId, "taro");
        // A refusal after Cancel says nothing more than the wrong passwords did.
        EXPECT_EQ(host.messages.size(), c.wrongMessages);
    }
}

TEST(ConfirmPasswordDlg, TakesAtMost24CharactersAndOnlyTheSamePassword) {
    MessageHost host;
    CConfirmPasswordDlg dialog("abc");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("パスワードの確認"));
    QLineEdit* edit = Control<QLineEdit>(dialog, 122);
    EXPECT_EQ(edit->maxLength(), 24);
    // Same length as the right password and different only in the last character, so a check of
    // length or of the beginning alone would let it through.
    edit->setText(QStringLiteral("abd"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(host.messages.size(), 1u);
    edit->setText(QStringLiteral("abc"));
    QTest::mouseClick(Control<QPushButton>(dialog, CMyDialog::IDOK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CMyDialog::IDOK);
}

}  // namespace
