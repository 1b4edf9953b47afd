// The terminal view's selection without the window: character, word and line selection over the
// ring and the screen, copy and quoted copy across double-byte characters, and the search in the ring.
#include <gtest/gtest.h>

#include <string>

#include "terminal/selection.h"
#include "tests/terminal/terminal_test_support.h"

namespace kvtest {
namespace {

// The tests feed bytes through the document and then select on a TermText view of it. A TextPos
// gives the column first and the line second. In the ring tests a column counts bytes of code page
// 932, so 漢 takes two columns.
class SelectionTest : public ::testing::Test {
  protected:
    void SetUp() override { doc().SetKanjiCode(KANJI_SJIS); }
    CKvlDoc& doc() { return *terminal.doc; }
    // UTF-8 text received as code page 932.
    void Show(std::string_view utf8) { Receive(Sjis(utf8)); }
    // The call needs an output buffer. It is sized at twice the input plus 16, so 10 bytes get 36,
    // and its content is dropped because the tests look at the ring or the screen instead.
    void Receive(const std::string& bytes) {
        std::string out(2 * bytes.size() + 16, '\0');
        doc().ProcessReceivedBytes(out.data(), static_cast<int>(out.size()),
                                   reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int>(bytes.size()), false, true);
    }
    std::string Utf8(const std::string& cp932) { return platform::codepage::ToUtf8(cp932); }

    // Members are built from top to bottom and destroyed in reverse, so the profile and the host
    // exist for the whole life of the terminal.
    TempProfile profile;
    RecordingHost host;
    NewTerminal terminal;
    TermSelection selection;
};

class RingSelection : public SelectionTest {
  protected:
    // This override replaces the base version, so the base must be called by hand or the Shift_JIS
    // setting is lost. If the assertion fails, the framework skips the test body.
    void SetUp() override {
        SelectionTest::SetUp();
        ASSERT_TRUE(doc().Emulator().SetEmulation(EMU_TTY));
    }
};

TEST_F(RingSelection, CopyAcrossLinesKeepsDoubleByteCharactersWhole) {
    Show("ab漢字cd\r\n日本語の行\r\nxyz");
    const TermText ring(doc(), true);
    // From the middle of 漢字's trail byte: the start moves back onto the lead byte.
    selection.Start(ring, TextPos{3, 0}, false);
    selection.ExtendTo(ring, TextPos{2, 2});
    EXPECT_EQ(Utf8(CopySelectionText(ring, selection, "")), "漢字cd\r\n日本語の行\r\nxy");
    EXPECT_EQ(Utf8(CopySelectionText(ring, selection, "> ")), "> 漢字cd\r\n> 日本語の行\r\n> xy");
}

TEST_F(RingSelection, QuotedCopySkipsTheMarkOfALastLineWithoutText) {
    Show("one\r\ntwo\r\n");
    const TermText ring(doc(), true);
    selection.Start(ring, TextPos{1, 0}, false);
    selection.ExtendTo(ring, TextPos{0, 1});
    EXPECT_EQ(CopySelectionText(ring, selection, "> "), "> ne\r\n");
    selection.SelectAll(ring);
    // The newest line, empty here, is a line of its own.
    EXPECT_EQ(CopySelectionText(ring, selection, ">"), ">one\r\n>two\r\n>\r\n");
}

TEST_F(RingSelection, ColumnsStopAtTheLineTextAndLinesAtTheLastRingLine) {
    Show("short\r\nlast");
    const TermText ring(doc(), true);
    selection.Start(ring, TextPos{40, 0}, false);
    selection.ExtendTo(ring, TextPos{70, 9});
    const auto [from, to] = selection.GetSelection();
    EXPECT_EQ(from, (TextPos{5, 0}));
    EXPECT_EQ(to, (TextPos{4, 1}));
    EXPECT_EQ(CopySelectionText(ring, selection, ""), "\r\nlast");
}

TEST_F(RingSelection, AClickMakesNoSelectionAndShiftExtendsTheOldOne) {
    Show("abcdef");
    const TermText ring(doc(), true);
    selection.Start(ring, TextPos{2, 0}, false);
    // A start without an extension leaves both ends at column 2. Even the quoted copy is then
    // empty, not a lone mark.
    EXPECT_FALSE(selection.HasSelection());
    EXPECT_EQ(CopySelectionText(ring, selection, "> "), "");
    selection.ExtendTo(ring, TextPos{4, 0});
    // With the last argument true the old anchor at column 2 stays and the other end moves from 4
    // to 0. A fresh start would leave nothing selected.
    selection.Start(ring, TextPos{0, 0}, true);
    EXPECT_EQ(CopySelectionText(ring, selection, ""), "ab");
    EXPECT_TRUE(selection.Contains(TextPos{1, 0}));
    EXPECT_FALSE(selection.Contains(TextPos{2, 0}));
}

// The line is UTF-8, but col counts bytes after the conversion to code page 932. The name becomes
// part of the test name.
struct WordCase {
    const char* name;
    const char* line;
    int col;
    const char* word;
};

class WordSelection : public RingSelection, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordSelection, DoubleClickSelectsTheRunOfOneClass) {
    const WordCase& c = GetParam();
    Show(c.line);
    const TermText ring(doc(), true);
    selection.StartWord(ring, TextPos{c.col, 0});
    EXPECT_EQ(Utf8(CopySelectionText(ring, selection, "")), c.word);
}

// In これは漢字です the kanji begin at column 6, so column 7 is the trail byte of 漢. In the katakana line
// four half-width bytes and a blank come first, which puts ウ at columns 9 and 10. Full-width
// letters and digits count as one class, as do letters, digits and the underscore in ASCII.
const WordCase kWordCases[] = {
    {"ascii_word", "say hello_42 now", 6, "hello_42"},
    {"kanji_run_from_trail_byte", "これは漢字です", 7, "漢字"},
    {"kana_run", "これは漢字です", 2, "これは"},
    {"katakana_word", "ｶﾀｶﾅ アイウ漢", 10, "アイウ"},
    {"full_width_letters", "ＡＢＣ１２漢", 0, "ＡＢＣ１２"},
    {"full_width_blanks", "漢　　字", 3, "　　"},
    {"symbols", "a+-*b", 2, "+-*"},
};

// Test names must be unique and made of letters, digits and underscores, which binds the name of a
// new case.
INSTANTIATE_TEST_SUITE_P(Cases, WordSelection, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingSelection, WordModeExtendsByWholeWords) {
    Show("alpha 日本語 gamma");
    const TermText ring(doc(), true);
    selection.StartWord(ring, TextPos{1, 0});
    // 日本語 fills columns 6 to 11, so an end at 8 grows to 12, while "alpha" stays selected from its
    // first letter.
    selection.ExtendTo(ring, TextPos{8, 0});  // inside 日本語, on a trail byte
    EXPECT_EQ(Utf8(CopySelectionText(ring, selection, "")), "alpha 日本語");
    // Going backwards, the word first clicked must stay whole: "gamma" keeps its end at column 18
    // and the start grows from 3 back to 0.
    selection.StartWord(ring, TextPos{15, 0});
    selection.ExtendTo(ring, TextPos{3, 0});
    EXPECT_EQ(Utf8(CopySelectionText(ring, selection, "")), "alpha 日本語 gamma");
}

TEST_F(RingSelection, LineModeTakesWholeLinesEitherWay) {
    Show("first\r\nsecond\r\nthird");
    const TermText ring(doc(), true);
    selection.StartLine(ring, 1);
    EXPECT_EQ(CopySelectionText(ring, selection, ""), "second");
    // The column has no effect in line mode. Going up, the line first clicked stays in the
    // selection.
    selection.ExtendTo(ring, TextPos{2, 0});
    EXPECT_EQ(CopySelectionText(ring, selection, "> "), "> first\r\n> second");
    selection.StartLine(ring, 1);
    // A character selection that ends at column 0 would leave out "third"; line mode takes it
    // whole.
    selection.ExtendTo(ring, TextPos{0, 2});
    EXPECT_EQ(CopySelectionText(ring, selection, ""), "second\r\nthird");
}

TEST_F(RingSelection, DroppedRingLinesMoveTheSelectionWithTheText) {
    Show("a\r\nb\r\nc");
    const TermText ring(doc(), true);
    selection.Start(ring, TextPos{0, 1}, false);
    selection.ExtendTo(ring, TextPos{1, 2});
    // The ring itself is not changed here; the call just lowers the line numbers, from 1 and 2 to
    // 0 and 1.
    selection.LinesDropped(1);
    const auto [from, to] = selection.GetSelection();
    EXPECT_EQ(from, (TextPos{0, 0}));
    EXPECT_EQ(to, (TextPos{1, 1}));
    selection.LinesDropped(5);
    EXPECT_EQ(selection.GetSelection().second.line, 0);
}

class ScreenSelection : public SelectionTest {};

TEST_F(ScreenSelection, RowsLoseTrailingBlanksAndALastRowThatLostSomeEndsTheLine) {
    Show("漢字　 \r\n  x  \r\nend");
    const TermText screen(doc(), false);
    selection.Start(screen, TextPos{0, 0}, false);
    // Both rows lose blanks, the first one a full-width blank as well. The second is cut at column
    // 6, behind the x at column 2, and since it lost blanks the copy ends with a line break.
    selection.ExtendTo(screen, TextPos{6, 1});
    EXPECT_EQ(Utf8(CopySelectionText(screen, selection, "")), "漢字\r\n  x\r\n");
    EXPECT_EQ(Utf8(CopySelectionText(screen, selection, "> ")), "> 漢字\r\n>   x\r\n");
    // Within one row the text is taken as it stands.
    selection.Start(screen, TextPos{0, 1}, false);
    selection.ExtendTo(screen, TextPos{4, 1});
    EXPECT_EQ(CopySelectionText(screen, selection, ""), "  x ");
}

TEST_F(ScreenSelection, ScreenColumnsReachTheScreenWidth) {
    doc().Screen().SetColumns(132);
    const TermText screen(doc(), false);
    // The row has no text, yet the column is cut to the width of 132. In the ring it would be cut
    // to the length of the text.
    selection.Start(screen, TextPos{200, 0}, false);
    EXPECT_EQ(selection.GetSelection().first.offset, 132);
}

TEST_F(ScreenSelection, Utf8ScreenCopiesItsWideCells) {
    // The switch must come before the bytes arrive, so that they are decoded as UTF-8.
    doc().SetKanjiCode(KANJI_UTF8);
    Receive("caf\xC3\xA9 \xE2\x82\xAC\r\nnext");
    const TermText screen(doc(), false);
    ASSERT_TRUE(screen.IsWideScreen());
    selection.Start(screen, TextPos{3, 0}, false);
    selection.ExtendTo(screen, TextPos{2, 1});
    EXPECT_EQ(CopySelectionWide(screen, selection, u"> "), u"> é €\r\n> ne");
}

class RingFind : public RingSelection {
  protected:
    // A hit becomes the selection, and the next search goes on from there. Calls in a row
    // therefore depend on each other until the selection is cleared.
    std::optional<TextPos> Find(std::string_view utf8, bool down, bool matchCase, FindStart start = {}) {
        return FindInRing(doc(), selection, Sjis(utf8), down, matchCase, start);
    }
};

TEST_F(RingFind, DownFromTheStartThenOnFromTheFoundText) {
    Show("Alpha beta\r\nalpha ALPHA\r\nalpha (newest)");
    EXPECT_EQ(Find("alpha", true, true), (TextPos{0, 1}));
    EXPECT_EQ(Find("alpha", true, true), std::nullopt);  // the newest line is never searched
    // Clearing makes the next search begin at the first line again instead of behind the last hit.
    selection.Clear();
    EXPECT_EQ(Find("alpha", true, false), (TextPos{0, 0}));
    EXPECT_EQ(Find("alpha", true, false), (TextPos{0, 1}));
    EXPECT_EQ(Find("alpha", true, false), (TextPos{6, 1}));
    EXPECT_EQ(Find("alpha", false, false), (TextPos{0, 1}));
}

TEST_F(RingFind, UpFromTheLineBeforeTheNewest) {
    Show("x target\r\ntarget y\r\ntarget");
    EXPECT_EQ(Find("target", false, true), (TextPos{0, 1}));
    EXPECT_EQ(Find("target", false, true), (TextPos{2, 0}));
    EXPECT_EQ(Find("target", false, true), std::nullopt);
}

TEST_F(RingFind, AMatchNeverStartsOnATrailByteAndCaseFoldsOnlySingleBytes) {
    // 0x8A 0x61 is a double-byte character whose trail byte is 'a'.
    const std::string line = std::string(
                                 "\x8A"
                                 "a"
                                 "b ",
                                 4) +
                             "\r\n\r\n";
    // The literal is split behind \x8A because a and b are hex digits that the escape would
    // swallow. The bytes of "ab" do stand at columns 1 and 2, but a match there would begin on the
    // trail byte.
    Receive(line);
    EXPECT_EQ(FindInRing(doc(), selection, "ab", true, true, {}), std::nullopt);
    Show("ｱA\r\n\r\n");
    EXPECT_EQ(Find("ｱa", true, false), (TextPos{0, 2}));
    EXPECT_EQ(Utf8(CopySelectionText(TermText(doc(), true), selection, "")), "ｱA");
}

// "ア" (0x83 0x41) and "ヂ" (0x83 0x61) differ only in a second byte that looks like a letter of the
// other case: without case they still differ, while the single-byte letters around them fold.
TEST_F(RingFind, ASecondByteThatLooksLikeALetterNeverFolds) {
    struct Case {
        const char* needle;
        bool matchCase;
        std::optional<TextPos> down;  // from the first line
        std::optional<TextPos> up;    // from the line before the newest
    };
    const Case cases[] = {
        {"ア", false, TextPos{0, 1}, TextPos{1, 2}},
        {"ヂ", false, TextPos{0, 0}, TextPos{0, 0}},
        {"アb", false, TextPos{0, 1}, TextPos{0, 1}},
        {"ヂB", false, std::nullopt, std::nullopt},
        {"Xア", false, TextPos{0, 2}, TextPos{0, 2}},
        {"xヂ", false, std::nullopt, std::nullopt},
        {"a", false, std::nullopt, std::nullopt},
        {"b", false, TextPos{2, 1}, TextPos{2, 1}},
        {"アB", true, TextPos{0, 1}, TextPos{0, 1}},
        {"アb", true, std::nullopt, std::nullopt},
    };
    Show("ヂ\r\nアB\r\nxア\r\nnewest");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + (c.matchCase ? " with case" : " without case"));
        // Without clearing, the search would go on from the hit of the previous case or direction.
        selection.Clear();
        EXPECT_EQ(Find(c.needle, true, c.matchCase), c.down);
        selection.Clear();
        EXPECT_EQ(Find(c.needle, false, c.matchCase), c.up);
    }
}

TEST_F(RingFind, BackScrollStartsAtTheFirstVisibleLine) {
    Show("k\r\nk\r\nk\r\nk\r\nnewest");
    FindStart start;
    start.backScroll = true;
    start.firstVisibleLine = 2;
    start.pageLines = 1;
    EXPECT_EQ(Find("k", true, true, start), (TextPos{0, 2}));
    selection.Clear();
    EXPECT_EQ(Find("k", false, true, start), (TextPos{0, 3}));
}

}  // namespace
}  // namespace kvtest
