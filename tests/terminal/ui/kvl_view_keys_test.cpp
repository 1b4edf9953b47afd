// The terminal view's input side as a window: key clicks and input-method text reaching the far end
// of the line, the mouse selection copied to the clipboard across double-byte characters (plain,
// quoted, by word), paste, and dropped files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/key_commands.h"
#include "terminal/key_tables.h"
#include "terminal/line_emulator_link.h"
#include "terminal/ui/kvl_view_input.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_test_support.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

// Drives a terminal view as its window system would, with Qt key, mouse, input-method and menu
// events or direct commands, and checks what comes out: bytes at a scripted peer, clipboard text,
// or the view's selection and scroll position. Text goes the other way through Feed, and Settle
// follows before a test reads positions or drags the mouse. Dialogs, file opening and the ISH
// library are reached through the hooks of GetTermViewServices(), which tests replace with
// lambdas. Those hooks are shared by the whole program, so they are reset around each test.
class ViewKeysTest : public TermViewFixture {
  protected:
    // The base fixture comes first because the rest works on its document. The 9 marks the line as
    // open, as against the -1 that the special character test uses for a closed one. The bytes
    // themselves go to the attached peer.
    void SetUp() override {
        TermViewFixture::SetUp();
        ResetKeySequences();
        // A connected telnet line in binary mode: what the view sends is exactly what the peer gets.
        doc->Emulator().SetEmulatorLink(&GetLineEmulatorLink());
        doc->Line().m_line.bTelnet = true;
        doc->Line().m_line.sock = 9;
        doc->m_bConnected = true;
        // Outside binary mode telnet wants a bare carriage return followed by NUL or a line feed,
        // which would be at odds with the lone \r that the key and paste tests expect.
        doc->Line().m_bTelnetBinaryActive = true;
        doc->Line().AttachLineSocket(&peer);
        doc->SetKanjiCode(KANJI_SJIS);
        MakeView();
        GetTermViewServices() = TermViewServices{};
    }
    // Hooks set by a test capture its local variables by reference, and those are gone by now, so
    // the hooks are dropped before anything else runs. The line lets go of the peer before the
    // base fixture takes the terminal down.
    void TearDown() override {
        GetTermViewServices() = TermViewServices{};
        doc->Line().AttachLineSocket(nullptr);
        TermViewFixture::TearDown();
    }

    // The middle of a cell of a visible line.
    QPoint CellCenter(int line, int col) { return view->CellsRect(line, col, col + 1).center(); }
    // Delivers the event synchronously, so its effect can be checked on return. The point is in
    // the view's own coordinates, and held is the button state after the event: left for a press
    // or a move, none for a release.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    // Both ends lie at the left edge of their cell or a pixel inside it: with cells 11 wide, the
    // centre at offset 5 less 4 gives offset 1. The selection therefore starts with col0 and stops
    // before col1, so an end column of 6 takes columns 0 to 5.
    void Drag(int line0, int col0, int line1, int col1) {
        Mouse(QEvent::MouseButtonPress,
              CellCenter(line0, col0) - QPoint(view->Metrics().cellWidth / 2 - 1, 0), Qt::LeftButton);
        const QPoint end = CellCenter(line1, col1) - QPoint(view->Metrics().cellWidth / 2 - 1, 0);
        Mouse(QEvent::MouseMove, end, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, end, Qt::NoButton);
    }
    // The result is UTF-8, so tests compare it with plain literals even where the text was fed in
    // code page 932.
    std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }

    // What is sent piles up over a test, so a test with several steps clears it before the step it
    // wants to see alone.
    ScriptedSocket peer;
};

// The arrow flag makes Up send its escape sequence instead of scrolling the view. Application
// keypad mode is switched on just before the last two keys, which then send ESC O u and ESC O M in
// place of a digit and a return.
TEST_F(ViewKeysTest, KeyClicksReachTheFarEnd) {
    doc->m_bArrowSendsCtrl = true;
    QTest::keyClick(view.get(), Qt::Key_Up);
    QTest::keyClicks(view.get(), "ls");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Tab);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    doc->Emulator().m_bAppKeypadMode = true;
    QTest::keyClick(view.get(), Qt::Key_5, Qt::KeypadModifier);
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(peer.sent, "\x1B[Als\r\t\x01\b\x7F\x1BOu\x1BOM");
}

// The key event has key code 0 and carries only text, so the view must go by the text. In EUC the
// two kanji take two bytes each, and the half-width ｱ becomes its single byte B1 behind the prefix
// 8E.
TEST_F(ViewKeysTest, TypedJapaneseAndInputMethodTextGoInTheLinesCode) {
    doc->SetKanjiCode(KANJI_EUC);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("漢"));
    QApplication::sendEvent(view.get(), &typed);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("字ｱ"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(peer.sent, "\xB4\xC1\xBB\xFA\x8E\xB1");
}

// The first kanji starts at column 2, and three double-byte characters fill columns 0 to 5 of the
// second line, so the drag covers exactly what is expected. Copying also ends the selection, and
// with something selected Ctrl+C must not reach the host as a control character.
TEST_F(ViewKeysTest, CopyOfAMouseSelectionAcrossDoubleByteCharacters) {
    SetEmulation(EMU_TTY);
    Feed(Cp932("ab漢字cd\r\n日本語です\r\n"));
    Settle();
    Drag(0, 2, 1, 6);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);  // a shortcut by default
    EXPECT_EQ(Clipboard(), "漢字cd\r\n日本語");
    EXPECT_EQ(peer.sent, "");
    EXPECT_FALSE(view->m_bSelection);
}

// The quote mark is kept in code page 932 and is itself a double-byte character, so it has to be
// converted along with the text. The drag ends inside the second line, hence no line break after
// it.
TEST_F(ViewKeysTest, QuotedCopyPutsTheQuoteMarkBeforeEveryLine) {
    SetEmulation(EMU_TTY);
    doc->m_strQuoteMark = Cp932("＞");
    Feed(Cp932("一行目\r\n二行目\r\n"));
    Settle();
    Drag(0, 0, 1, 6);
    ASSERT_TRUE(view->Input().OnCommand(term_cmd::kEditQuotedCopy));
    EXPECT_EQ(Clipboard(), "＞一行目\r\n＞二行目");
}

// The three hiragana fill columns 0 to 5 and the kanji columns 6 to 9. The word is the run of
// kanji between the hiragana, and a click on the second half of a character must still take it
// whole. The events follow Qt's order for a double click: press, release, double click, release.
TEST_F(ViewKeysTest, DoubleClickSelectsAJapaneseWord) {
    SetEmulation(EMU_TTY);
    Feed(Cp932("これは漢字です\r\n"));
    Settle();
    const QPoint at = CellCenter(0, 7);  // the trail byte of 漢
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    ASSERT_TRUE(view->Input().Copy(false));
    EXPECT_EQ(Clipboard(), "漢字");
}

// Whole rows copy differently from a drag over columns: the last row keeps its line break too. The
// blanks after "row one" are dropped.
TEST_F(ViewKeysTest, ScreenSelectionAndLineSelectionInTheMargin) {
    Feed(Cp932("row one   \r\nrow two\r\n"));
    Settle();
    // A press in the margin takes the whole row; moving down takes the next one too.
    Mouse(QEvent::MouseButtonPress, QPoint(1, CellCenter(0, 0).y()), Qt::LeftButton);
    Mouse(QEvent::MouseMove, QPoint(1, CellCenter(1, 0).y()), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(1, CellCenter(1, 0).y()), Qt::NoButton);
    ASSERT_TRUE(view->Input().Copy(false));
    EXPECT_EQ(Clipboard(), "row one\r\nrow two\r\n");
}

// New JIS switches to double-byte with ESC $ B, sends 日 as F| and 本 as K\, and must switch back
// with ESC ( B before the carriage return, or the host would read that in the wrong character set.
TEST_F(ViewKeysTest, PasteSendsTheClipboardInTheLinesCode) {
    QApplication::clipboard()->setText(QString::fromUtf8("日本\r"));
    doc->SetKanjiCode(KANJI_NEW_JIS);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(peer.sent, "\x1B$BF|K\\\x1B(J\r");
    // A busy terminal takes no paste.
    peer.sent.clear();
    doc->m_bBusy = true;
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(peer.sent, "");
}

// The number of files decides: a single path goes to dropOneFile with the document, two or more go
// together to openDocuments. Paths arrive in code page 932, not in the UTF-8 of the URL.
TEST_F(ViewKeysTest, DroppedFilesGoToTheDialogOrAllToTheMainWindow) {
    std::vector<std::string> one;
    std::vector<std::string> many;
    GetTermViewServices().dropOneFile = [&](CKvlDoc&, const std::string& path) { one.push_back(path); };
    GetTermViewServices().openDocuments = [&](const std::vector<std::string>& paths) { many = paths; };
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Qt delivers a drop only inside a drag of its own; the view's handler gets it as Qt would pass it.
        view->Input().OnDrop(&event);
        EXPECT_TRUE(event.isAccepted());
    };
    drop({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile(QString::fromUtf8("/tmp/日本.log"))});
    EXPECT_TRUE(one.empty());
    EXPECT_EQ(many, (std::vector<std::string>{"/tmp/a.txt", Cp932("/tmp/日本.log")}));
    drop({QUrl::fromLocalFile("/tmp/b.zip")});
    EXPECT_EQ(one, std::vector<std::string>{"/tmp/b.zip"});
}

// The quote mark is set to show that it stays out of the file, which holds just the selected text.
// With the library absent the call returns false.
TEST_F(ViewKeysTest, IshRestoreHandsTheSelectionOverInAPrivateTemporaryFileRemovedAfterwards) {
    SetEmulation(EMU_TTY);
    doc->m_strQuoteMark = "> ";
    Feed(Cp932("<<< 日本 >>>\r\nline 2\r\n"));
    Settle();
    std::string path;
    std::string contents;
    bool present = false;
    GetTermViewServices().ishLibraryPresent = [&] { return present; };
    // The file has to be read inside the hook, because it no longer exists once the command
    // returns.
    GetTermViewServices().extractArchive = [&](CKvlDoc&, const std::string& file) {
        path = file;
        contents = ReadFileBytes(file);
    };
    Drag(0, 0, 1, 6);
    EXPECT_FALSE(view->Input().IshRestore());  // without the library
    present = true;
    ASSERT_TRUE(view->Input().OnCommand(term_cmd::kIshRestore));
    EXPECT_EQ(contents, Cp932("<<< 日本 >>>\r\nline 2"));
    EXPECT_NE(path.find("/ish"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// With the arrow flag off, Up is a scrolling key. Sixty lines leave history above the screen, and
// the cursor is sent home because Up looks back only from the top row.
TEST_F(ViewKeysTest, KeysThatSendNothingScrollTheView) {
    doc->m_bArrowSendsCtrl = false;
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    Feed(lines + "\x1B[H");
    Settle();
    // At the top of the screen Up looks back into the ring; Page Down at its end returns.
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_TRUE(view->IsBackScroll());
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_FALSE(view->IsBackScroll());
    EXPECT_EQ(peer.sent, "");
}

TEST_F(ViewKeysTest, CtrlPageUpGoesToWhereTheConnectionBegan) {
    SetEmulation(EMU_TTY);
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
    Feed(lines);
    doc->Screen().SetConnectRingLine(40);
    Settle();
    ASSERT_TRUE(view->HasVertBar());
    QTest::keyClick(view.get(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view->VertPos(), 40);
    EXPECT_EQ(peer.sent, "");
}

TEST_F(ViewKeysTest, FindNextAndPreviousSelectTheTextInTheRingAndShowIt) {
    std::string lines;
    for (int i = 0; i < 80; ++i)
        lines += (i == 10 || i == 50 ? "has 漢字 here " : "line ") + std::to_string(i) + "\r\n";
    Feed(Cp932(lines));
    Settle();
    std::string wanted = Cp932("漢字");
    GetTermViewServices().findNextText = [&] { return wanted; };
    // A screen terminal shows the ring to show the match.
    ASSERT_TRUE(view->Input().OnCommand(term_cmd::kEditFindNext));
    EXPECT_TRUE(view->IsBackScroll());
    QPoint from, to;
    view->GetSelection(from, to);
    EXPECT_EQ(from, QPoint(4, 10));
    EXPECT_EQ(to, QPoint(8, 10));
    EXPECT_LE(view->VertPos(), 10);
    EXPECT_GT(view->VertPos() + view->PageLines(), 10);
    ASSERT_TRUE(view->Input().OnCommand(term_cmd::kEditFindNext));
    view->GetSelection(from, to);
    EXPECT_EQ(from, QPoint(4, 50));
    EXPECT_EQ(view->Input().SelectionFirstLine(), wanted);
    ASSERT_TRUE(view->Input().OnCommand(term_cmd::kEditFindPrevious));
    view->GetSelection(from, to);
    EXPECT_EQ(from, QPoint(4, 10));
    // Nothing found: the selection stays.
    wanted = "absent";
    EXPECT_FALSE(view->Input().FindText(wanted, true, true));
    view->GetSelection(from, to);
    EXPECT_EQ(from, QPoint(4, 10));
}

// Copying needs a selection, quoting needs a quote mark as well, and whatever sends to the line
// needs a terminal that is not busy. Each combined command must meet the rules of both its halves,
// so a busy terminal still allows a quoted copy but not a quoted copy and paste.
TEST_F(ViewKeysTest, ClipboardCommandsAreEnabledByTheirRules) {
    using namespace term_cmd;
    SetEmulation(EMU_TTY);
    Feed("some text\r\n");
    Settle();
    QApplication::clipboard()->setText("x");
    // A command without a rule here counts as disabled in this helper, which is why the last check
    // calls IsCommandEnabled directly to tell "no answer" from "no".
    auto enabled = [&](unsigned id) { return view->Input().IsCommandEnabled(id).value_or(false); };
    EXPECT_FALSE(enabled(kEditCopy));
    EXPECT_TRUE(enabled(kEditPaste));
    EXPECT_TRUE(enabled(kBreak));
    doc->m_strQuoteMark.clear();
    Drag(0, 0, 0, 4);
    EXPECT_TRUE(enabled(kEditCopy));
    EXPECT_TRUE(enabled(kEditCopyPaste));
    EXPECT_FALSE(enabled(kEditQuotedCopy));  // no quote mark
    doc->m_strQuoteMark = ">";
    EXPECT_TRUE(enabled(kEditQuotedCopy));
    EXPECT_TRUE(enabled(kEditQuotedCopyPaste));
    EXPECT_FALSE(enabled(kIshRestore));  // no ISH library
    doc->m_bBusy = true;
    EXPECT_FALSE(enabled(kEditPaste));
    EXPECT_FALSE(enabled(kEditCopyPaste));
    EXPECT_TRUE(enabled(kEditQuotedCopy));
    EXPECT_FALSE(enabled(kEditQuotedCopyPaste));
    EXPECT_EQ(view->Input().IsCommandEnabled(kKeyUp), std::nullopt);
}

// The mapping is static and needs no view state. Zero means that the key is no command, as for the
// main Return key, while the keypad's Enter has one. Control keys are numbered by their control
// code: Z is 26 and the left bracket 27, the code of escape.
TEST_F(ViewKeysTest, KeysOfTheTerminalWindowAreItsCommands) {
    using namespace term_cmd;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        unsigned command;
    } cases[] = {
        {Qt::Key_Up, Qt::ShiftModifier, kKeyUp},
        {Qt::Key_Home, Qt::ControlModifier, kKeyTop},
        {Qt::Key_PageUp, Qt::ControlModifier, kKeyConnectLine},
        {Qt::Key_Escape, Qt::ShiftModifier, kBackScroll},
        {Qt::Key_Escape, Qt::NoModifier, kKeyEscape},
        {Qt::Key_Enter, Qt::KeypadModifier, kKeyNumpadEnter},
        {Qt::Key_Comma, Qt::KeypadModifier, kKeyNumpadLast},
        {Qt::Key_Z, Qt::ControlModifier, kKeyCtrlFirst + 26},
        {Qt::Key_BracketLeft, Qt::ControlModifier, kKeyCtrlFirst + 27},
        {Qt::Key_Return, Qt::NoModifier, 0},
        {Qt::Key_F1, Qt::NoModifier, 0},
        {Qt::Key_A, Qt::AltModifier, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKvlViewInput::KeyCommand(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers;
}

// All three conditions must hold, and each of the last three cases breaks just one. A disabled
// command still counts as handled, so OnCommand returns true, but the user is not asked. U+03A9
// goes out as CE A9, while a control character stays one byte.
TEST_F(ViewKeysTest, TheSpecialCharacterIsTypedOnlyIntoAnOpenUtf8ScreenTerminal) {
    using namespace term_cmd;
    struct Case {
        const char* what;
        int kanjiCode;
        int emulation;
        bool open;
        std::optional<char16_t> chosen;
        bool enabled;
        const char* sent;
    } cases[] = {
        {"UTF-8 VT100", KANJI_UTF8, EMU_VT100, true, u'\u03A9', true, "\xCE\xA9"},
        {"UTF-8 VT52", KANJI_UTF8, EMU_VT52, true, u'\u00E9', true, "\xC3\xA9"},
        {"a control character", KANJI_UTF8, EMU_VT100, true, u'\u001B', true, "\x1B"},
        {"cancelled", KANJI_UTF8, EMU_VT100, true, std::nullopt, true, ""},
        {"TTY", KANJI_UTF8, EMU_TTY, true, u'\u03A9', false, ""},
        {"Shift-JIS", KANJI_SJIS, EMU_VT100, true, u'\u03A9', false, ""},
        {"line closed", KANJI_UTF8, EMU_VT100, false, u'\u03A9', false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc->SetKanjiCode(c.kanjiCode);
        SetEmulation(c.emulation);
        doc->Line().m_line.sock = c.open ? 9 : -1;
        int asked = 0;
        GetTermViewServices().chooseSpecialChar = [&](CKvlView& v) {
            EXPECT_EQ(&v, view.get());
            ++asked;
            return c.chosen;
        };
        peer.sent.clear();
        EXPECT_EQ(view->Input().IsCommandEnabled(kSendSpecialChar), std::optional<bool>(c.enabled));
        EXPECT_TRUE(view->Input().OnCommand(kSendSpecialChar));
        EXPECT_EQ(asked, c.enabled ? 1 : 0);
        EXPECT_EQ(peer.sent, c.sent);
    }
    // The last case leaves the line closed, so it is opened again to give TearDown the state that
    // SetUp made.
    doc->Line().m_line.sock = 9;
}

// The hook receives screen coordinates. A menu asked for by key ignores the event's own position
// (0, 0) and opens at (4, 4) in the view, the same place as for the command.
TEST_F(ViewKeysTest, TheContextMenuOpensAtThePointerOrForTheKeyAtTheTopLeftCorner) {
    std::vector<QPoint> shown;
    GetTermViewServices().showContextMenu = [&](CKvlView& v, QPoint at) {
        EXPECT_EQ(&v, view.get());
        shown.push_back(at);
    };
    const QPoint click(40, 30);
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, click, view->mapToGlobal(click));
    QApplication::sendEvent(view.get(), &byMouse);
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(0, 0), view->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(view.get(), &byKey);
    EXPECT_TRUE(view->Input().OnCommand(term_cmd::kContextMenu));
    const std::vector<QPoint> expected = {view->mapToGlobal(click), view->mapToGlobal(QPoint(4, 4)),
                                          view->mapToGlobal(QPoint(4, 4))};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(peer.sent.empty());
}

}  // namespace
}  // namespace kvtest
