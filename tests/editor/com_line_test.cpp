// The line's soft wrap (width, word, kinsoku and face-mark rules) and its offset and column mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/com_line.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

std::string Rep(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// The default Text settings and the default kinsoku sets and face marks.
class LineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nMarginQuote = 78;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = true;
        g_strQuotePrefix = ">";
    }
};

// Runs FindWrapPoint with the Text settings on a buffer of exactly the text's size, so that a read
// past its end is caught by the address sanitizer.
std::vector<uint32_t> Wrap(const std::string& text, int width = 70) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    std::vector<uint32_t> breaks;
    const int rows = FindWrapPoint(std::string_view(exact.get(), text.size()), breaks, width, g_nMarginQuote,
                                   g_strQuotePrefix, g_nTabSpace, g_bWordWrap, g_bFaceWrap, g_bKinsokuWrap);
    EXPECT_EQ(rows, static_cast<int>(breaks.size()) + 1);
    return breaks;
}

struct WrapCase {
    const char* name;
    std::string text;
    std::vector<uint32_t> breaks;
    int width = 70;
};

TEST_F(LineTest, WrapRulesTable) {
    const std::string a = Sj("あ");
    const std::vector<WrapCase> cases = {
        {"empty line", "", {}},
        {"exactly the width", Rep('a', 70), {}},
        {"a word longer than the row is cut at the width", Rep('a', 75), {70}},
        {"a word cut by the width goes whole to the next row", Rep('a', 66) + " " + Rep('b', 8), {67}},
        {"a begin-kinsoku full stop stays on its row", Rep('a', 70) + Sj("。") + "b", {72}},
        {"a begin-kinsoku period stays on its row", Rep('a', 70) + ".b", {71}},
        {"an opening bracket moves to the next row", Rep('a', 68) + Sj("「") + "bc", {68}},
        {"a tab that crosses the width goes whole", Rep('a', 66) + "\tb", {66}},
        {"a double-byte character that straddles goes whole", Rep('a', 69) + a + "x", {69}},
        {"a face mark that straddles goes whole", Rep('a', 66) + " (^_^)x", {67}},
        {"a face mark that begins the row stays", "(^_^)b", {3}, 3},
        {"a quoted line wraps at 78", ">" + Rep('a', 76) + " bbb", {78}},
        {"a quoted line of 77 columns is one row", ">" + Rep('a', 76), {}},
        {"an unquoted line of 77 columns wraps", "x" + Rep('a', 76), {70}},
        {"a line that is only the quote mark is ordinary", ">", {}, 1},
        // A trail byte that reads as a letter ("ア" is 0x83 0x41) belongs to no word.
        {"a trail byte is no letter for the word rule", Rep('a', 60) + " " + Rep('b', 7) + Sj("ア") + "cc", {70}},
        {"a double-byte character wider than the row stays whole", a + a, {2}, 1},
        {"a tab wider than the row stays whole", "\t\t", {1}, 4},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(Wrap(c.text, c.width), c.breaks) << c.name;
    }
}

TEST_F(LineTest, RulesCanBeTurnedOff) {
    g_bWordWrap = false;
    EXPECT_EQ(Wrap(Rep('a', 66) + " " + Rep('b', 8)), std::vector<uint32_t>{70});
    g_bKinsokuWrap = false;
    EXPECT_EQ(Wrap(Rep('a', 70) + Sj("。") + "b"), std::vector<uint32_t>{70});
    g_bFaceWrap = false;
    EXPECT_EQ(Wrap(Rep('a', 66) + " (^_^)x"), std::vector<uint32_t>{70});
}

// Every row of a text of mixed single- and double-byte characters (with trail bytes that look like
// letters, kinsoku characters and face marks) starts on a character boundary, holds at least one
// character, and is no wider than the width plus one kinsoku character.
TEST_F(LineTest, DoubleByteCharactersAtEveryWrapPosition) {
    const std::vector<std::string> pieces = {Sj("あ"), Sj("ア"), Sj("。"), Sj("「"), "(^_^)", "m(__)m", "a", " ", "\t"};
    for (int width : {16, 17, 70, 71}) {
        for (int lead = 0; lead < 80; ++lead) {
            for (const std::string& piece : pieces) {
                std::string text = Rep('x', lead % 7) + " " + Rep('a', lead);
                for (int i = 0; i < 12; ++i) text += piece;
                text += Rep('b', 3);
                const std::vector<uint32_t> breaks = Wrap(text, width);
                std::size_t i = 0;
                std::size_t rowStart = 0;
                int column = 0;
                std::size_t next = 0;
                while (i < text.size()) {
                    if (next < breaks.size() && i == breaks[next]) {
                        ASSERT_GT(i, rowStart) << "empty row";
                        rowStart = i;
                        column = 0;
                        ++next;
                    }
                    const std::size_t n = platform::codepage::CharLength(text, i);
                    column += text[i] == '\t' ? 8 - column % 8 : static_cast<int>(n);
                    ASSERT_LE(column, width + 2) << "row too wide at " << i << " width " << width;
                    i += n;
                }
                ASSERT_EQ(next, breaks.size()) << "a break inside a character, width " << width << " lead " << lead;
            }
        }
    }
}

TEST_F(LineTest, WrapOffIsOneRow) {
    CComLine line(Rep('a', 300), 0, false);
    EXPECT_EQ(line.RowCount(), 1);
    CComLine wrapped(Rep('a', 300), 0, true);
    EXPECT_EQ(wrapped.RowCount(), 5);
}

TEST_F(LineTest, RowsAndColumns) {
    // Row 0: 66 letters; row 1: a tab, "b", then a double-byte character.
    CComLine line(Rep('a', 66) + "\tb" + Sj("あ"), 0, true);
    ASSERT_EQ(line.RowCount(), 2);
    EXPECT_EQ(line.GetRowStart(0), 0);
    EXPECT_EQ(line.GetRowStart(1), 66);
    EXPECT_EQ(line.GetRowStart(2), -1);
    // The caret never stands on the break: the first row ends before its last character.
    EXPECT_EQ(line.GetRowEnd(0), 65);
    EXPECT_EQ(line.GetRowEnd(1), 70);

    struct ColumnCase {
        int32_t offset;
        int32_t column;
        int32_t row;
    };
    for (const ColumnCase& c : std::vector<ColumnCase>{{0, 0, 0}, {65, 65, 0}, {66, 0, 1}, {67, 8, 1}, {68, 9, 1}, {70, 11, 1}, {99, 11, 1}}) {
        const CComLine::ColumnRow cr = line.ColumnFromOffset(c.offset);
        EXPECT_EQ(cr.column, c.column) << c.offset;
        EXPECT_EQ(cr.row, c.row) << c.offset;
    }

    struct OffsetCase {
        int32_t column;
        int row;
        int tabMode;
        int32_t offset;
    };
    for (const OffsetCase& c : std::vector<OffsetCase>{
             {3, 1, -1, 66},   // inside the tab: before it
             {3, 1, 1, 67},    // inside the tab, range end: behind it
             {8, 1, -1, 67},   // the tab's end
             {10, 1, -1, 69},  // the second byte of the double-byte character, counted byte by byte
             {40, 1, -1, 70},  // past the text: its end
             {80, 0, -1, 65},  // past the row: its last caret offset
         }) {
        EXPECT_EQ(line.OffsetFromColumn(c.column, c.row, c.tabMode), c.offset) << c.column << "/" << c.row;
    }
}

TEST_F(LineTest, EditsAndTheirRepaintCodes) {
    CComLine line("abc", 0, true);
    int32_t offset = 1;
    const std::string a = Sj("あ");
    // The lead byte is the value's low byte and is stored first.
    EXPECT_EQ(line.InsertChar(offset, PackChar(static_cast<uint8_t>(a[0]), static_cast<uint8_t>(a[1]))), EDITHINT_ROWS);
    EXPECT_EQ(line.Text(), "a" + a + "bc");
    EXPECT_EQ(offset, 3);
    uint32_t ch = 0;
    EXPECT_EQ(line.DeleteCharBefore(offset, ch), EDITHINT_ROWS);
    EXPECT_EQ(ch, PackChar(static_cast<uint8_t>(a[0]), static_cast<uint8_t>(a[1])));
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(line.Text(), "abc");

    // A character that makes a second row.
    CComLine full(Rep('a', 60) + " " + Rep('b', 9), 0, true);
    offset = 70;
    EXPECT_EQ(full.InsertChar(offset, 'b'), EDITHINT_ROW_RELAYOUT);
    ASSERT_EQ(full.RowCount(), 2);
    EXPECT_EQ(full.GetRowStart(1), 61);
    // A space typed into the word of row 1 makes that row begin later: the edited row moves.
    offset = 62;
    EXPECT_EQ(full.InsertChar(offset, ' '), EDITHINT_ROWS_BEFORE);
    EXPECT_EQ(full.GetRowStart(1), 63);

    // Offsets outside the text are brought inside it.
    CComLine small("xy", 0, true);
    offset = 50;
    small.InsertChar(offset, 'z');
    EXPECT_EQ(small.Text(), "xyz");
    EXPECT_EQ(offset, 3);
    EXPECT_FALSE(small.DeleteRange(5, 9));
    EXPECT_EQ(small.Text(), "xyz");
    EXPECT_EQ(small.SplitAt(99), "");
}

TEST_F(LineTest, CharacterAndWordSteps) {
    // "ab", a double-byte character, two spaces, "cd".
    CComLine line("ab" + Sj("あ") + "  cd", 0, true);
    struct Case {
        int32_t from;
        bool byWord;
        bool forward;
        bool moved;
        int32_t to;
    };
    for (const Case& c : std::vector<Case>{{0, false, true, true, 1},
                                            {2, false, true, true, 4},   // over both bytes
                                            {3, false, true, true, 4},   // from a trail byte: behind it
                                            {8, false, true, false, 8},  // at the end
                                            {0, true, true, true, 2},    // the word "ab"
                                            {2, true, true, true, 6},    // the kana word and its spaces
                                            {6, true, true, true, 8},
                                            {4, false, false, true, 2},  // back over both bytes
                                            {0, false, false, false, 0},
                                            {8, true, false, true, 6},
                                            {6, true, false, true, 2}}) {
        int32_t offset = c.from;
        const bool moved = c.forward ? line.NextCharOffset(offset, c.byWord) : line.PrevCharOffset(offset, c.byWord);
        EXPECT_EQ(moved, c.moved) << c.from << (c.forward ? " forward" : " back") << (c.byWord ? " by word" : "");
        EXPECT_EQ(offset, c.to) << c.from << (c.forward ? " forward" : " back") << (c.byWord ? " by word" : "");
    }
}

TEST_F(LineTest, RemoveIndent) {
    struct Case {
        std::string text;
        std::string removed;
        std::string left;
    };
    for (const Case& c : std::vector<Case>{{"\tx", "\t", "x"},
                                            {"  x", "  ", "x"},
                                            {"      x", "    ", "  x"},
                                            {"  \tx", "  \t", "x"},
                                            {"   ", "", "   "},
                                            {"", "", ""},
                                            {"x", "", "x"}}) {
        CComLine line(c.text, 0, true);
        std::string removed = "junk";
        line.RemoveIndent(removed);
        EXPECT_EQ(removed, c.removed) << c.text;
        EXPECT_EQ(line.Text(), c.left) << c.text;
    }
}

}  // namespace
