// What a log window's view does apart from painting: its bars, the text a copy gives, the runs a double
// click takes, the row and word drags and the search over the rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/log_view_state.h"
#include "tests/support/temp_folder.h"

namespace {

class QuietLogDoc : public CLogDoc {
  public:
    ~QuietLogDoc() override { DeleteContents(); }

  protected:
    void ShowMessage(unsigned) override {}
};

// A log document read whole from `text`.
class LogFixture {
  public:
    explicit LogFixture(const std::string& text) : folder_("logview") {
        kvtest::WriteFileBytes(folder_ / "t.log", text);
        EXPECT_TRUE(doc_.OnOpenDocument(folder_ / "t.log"));
        EXPECT_TRUE(doc_.WaitLoaded(10000));
    }
    QuietLogDoc& Doc() { return doc_; }

  private:
    kvtest::TempFolder folder_;
    QuietLogDoc doc_;
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(LogScrollSizes, BarsAppearOnlyWhenNeededAndOneMayCallTheOther) {
    struct Case {
        const char* name;
        int32_t rows;
        int width, height;
        bool horz, vert;
        int32_t vertRange;
    };
    // Cells of 10 x 20 pixels, bars 15 pixels; 82 cells wide shows the margin and all 81 columns.
    const Case cases[] = {
        {"20 rows in 30", 20, 820, 600, false, false, 0},
        {"40 rows in 30", 40, 835, 600, false, true, 10},
        {"narrow", 20, 500, 600, true, false, 0},
        // 30 rows fit exactly, but the horizontal bar takes a row: then the vertical bar is needed too.
        {"horizontal bar calls the vertical", 30, 500, 600, true, true, 1},
        // The vertical bar takes the last column: then the horizontal one is needed too.
        {"vertical bar calls the horizontal", 31, 820, 600, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogScrollSizes s = ComputeLogScrollSizes(c.rows, c.width, c.height, 10, 20, 15, 15);
        EXPECT_EQ(s.horzBar, c.horz);
        EXPECT_EQ(s.vertBar, c.vert);
        EXPECT_EQ(s.vertRange, c.vertRange);
    }
}

TEST(LogViewState, CopyJoinsRowsWithCrLfAndQuotesEveryRow) {
    const std::string row3 = std::string(70, 'a') + "0123456789";
    const std::string row4 = "middle row";
    const std::string row5 = "0123456789tail";
    LogFixture log(Lines({"r0", "r1", "r2", row3, row4, row5}));
    CLogViewState view(log.Doc());
    struct Case {
        const char* name;
        LogPos from, to;
        const char* quote;
        std::string expected;
    };
    const Case cases[] = {
        {"three rows", {3, 70}, {5, 10}, "", "0123456789\r\nmiddle row\r\n0123456789"},
        {"quoted", {3, 70}, {5, 10}, ">", ">0123456789\r\n>middle row\r\n>0123456789"},
        {"backwards drag", {5, 10}, {3, 70}, "", "0123456789\r\nmiddle row\r\n0123456789"},
        {"one row", {4, 2}, {4, 6}, ">", ">ddle"},
        {"ends at column 0", {3, 70}, {5, 0}, ">", ">0123456789\r\n>middle row\r\n"},
        {"past the text", {4, 7}, {4, 80}, "", "row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.SetSelection(c.from, c.to);
        EXPECT_EQ(view.BuildSelectionText(c.quote), c.expected);
    }
    // Select all runs to column 0 after the last row; the file's final CR LF made an empty last row.
    view.SelectAll();
    EXPECT_EQ(view.BuildSelectionText(""), Lines({"r0", "r1", "r2", row3, row4, row5}) + "\r\n");
}

TEST(LogViewState, SplitLineCopiesAsSeveralLines) {
    LogFixture log(std::string(100, 'x') + "\r\nnext");
    CLogViewState view(log.Doc());
    view.SetSelection({0, 75}, {1, 5});
    EXPECT_EQ(view.BuildSelectionText(""), "xxxxx\r\nxxxxx");
}

TEST(LogViewState, DoubleClickTakesTheRunOfOneClass) {
    // "abc  " then two kanji, then "!!".
    LogFixture log("abc  \x8A\xBF\x8E\x9A!!");
    CLogViewState view(log.Doc());
    struct Case {
        const char* name;
        int column;
        int start, end;
    };
    const Case cases[] = {
        {"letters", 1, 0, 3},
        {"spaces", 3, 3, 5},
        {"first byte of a kanji", 5, 5, 9},
        {"second byte of a kanji", 8, 5, 9},
        {"symbols", 9, 9, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.StartWordMode({0, c.column});
        LogPos start, end;
        view.GetSelection(start, end);
        EXPECT_EQ(start, (LogPos{0, c.start}));
        EXPECT_EQ(end, (LogPos{0, c.end}));
    }
    // A drag after the double click grows by whole runs, either way.
    view.StartWordMode({0, 3});
    view.ExtendTo(view.ClampToText(0, 6));
    LogPos start, end;
    view.GetSelection(start, end);
    EXPECT_EQ(start.column, 3);
    EXPECT_EQ(end.column, 9);
    view.StartWordMode({0, 6});
    view.ExtendTo(view.ClampToText(0, 1));
    view.GetSelection(start, end);
    EXPECT_EQ(start.column, 0);
    EXPECT_EQ(end.column, 9);
}

TEST(LogViewState, PointerCellsStayInTheTextAndOffSecondBytes) {
    LogFixture log("ab\x82\xA0z\r\nq");
    CLogViewState view(log.Doc());
    EXPECT_EQ(view.ClampToText(0, 3), (LogPos{0, 2}));  // second byte of the kana
    EXPECT_EQ(view.ClampToText(0, 60), (LogPos{0, 5}));
    EXPECT_EQ(view.ClampToText(9, 4), (LogPos{2, 0}));  // below the last row: the row count
    EXPECT_EQ(view.ClampToText(-3, -1), (LogPos{0, 0}));
}

TEST(LogViewState, RowModeSelectsWholeRowsBothWays) {
    LogFixture log(Lines({"zero", "one", "two", "three"}));
    CLogViewState view(log.Doc());
    view.StartRowMode(1);
    EXPECT_EQ(view.BuildSelectionText(""), "one\r\n");
    view.ExtendTo({2, 1});
    EXPECT_EQ(view.BuildSelectionText(""), "one\r\ntwo\r\n");
    view.ExtendTo({0, 3});
    EXPECT_EQ(view.BuildSelectionText(""), "zero\r\none\r\n");
    view.EndModes();
    // Shift and a press: from the old anchor to the cell.
    view.StartAt({3, 2}, true);
    EXPECT_EQ(view.BuildSelectionText(""), "two\r\nth");
}

TEST(LogViewState, FindWalksRowsFromTheVisibleStartAndNeverWraps) {
    const std::string endsAt80 = std::string(75, '.') + "HELLO";
    LogFixture log(Lines({"hello world", "nothing", endsAt80, "say hello", "\x82\xA0" "A hello"}));
    CLogViewState view(log.Doc());
    const int32_t top = 0, rows = 30;
    // Down from the top, ignoring case: the first row.
    auto hit = view.FindText("HELLO", true, false, top, rows, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (LogPos{0, 0}));
    // With the hit selected the next search goes on after it: the hit that ends at column 80.
    view.SetSelection(*hit, {hit->row, hit->column + 5});
    hit = view.FindText("HELLO", true, false, top, rows, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (LogPos{2, 75}));
    // With case: only the upper-case one, and from there no further hit downwards (no wrap).
    view.ClearSelection();
    hit = view.FindText("HELLO", true, true, top, rows, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (LogPos{2, 75}));
    view.SetSelection(*hit, {2, 80});
    EXPECT_FALSE(view.FindText("HELLO", true, true, top, rows, false));
    // Upwards from the selection in row 3.
    view.SetSelection({3, 4}, {3, 9});
    hit = view.FindText("hello", false, false, top, rows, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (LogPos{2, 75}));
    // "A" in the trail byte of the kana 0x82 0xA0 is no letter (0xA0 is not 'A'), but the real "A" is.
    view.ClearSelection();
    hit = view.FindText("a h", true, false, 4, rows, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (LogPos{4, 2}));
}

// One search from a given window and selection. 0x83 0x41 is a katakana whose second byte is 'A' and
// 0x83 0x61 another whose second byte is 'a': case-blind, neither is the other, nor a letter.
struct FindCase {
    const char* name;
    std::string text;
    bool down, matchCase;
    std::optional<std::pair<LogPos, LogPos>> selection;
    int32_t topRow, visibleRows;
    bool vertBar;
    std::optional<LogPos> hit;
};

TEST(LogViewState, FindTableOfStartsCasesAndSecondBytes) {
    const std::string kanaA = "\x83\x41", kanaSmallA = "\x83\x61";
    LogFixture log(Lines({
        kanaA + " " + kanaSmallA,           // row 0
        kanaSmallA + " " + kanaA,           // row 1
        kanaA + "xA",                       // row 2
        std::string(75, '.') + "HELLO",     // row 3
        "say hello",                        // row 4
    }));
    const std::pair<LogPos, LogPos> smallAInRow0{{0, 3}, {0, 5}}, kanaAInRow0{{0, 0}, {0, 2}},
        smallAInRow1{{1, 0}, {1, 2}}, kanaAInRow1{{1, 3}, {1, 5}}, kanaAInRow2{{2, 0}, {2, 2}},
        helloInRow3{{3, 75}, {3, 80}};
    const FindCase cases[] = {
        {"a letter is never a second byte, with case", "A", true, true, {}, 0, 30, false, LogPos{2, 3}},
        {"a letter is never a second byte, without case", "a", true, false, {}, 0, 30, false, LogPos{2, 3}},
        {"without case a second byte does not fold", kanaA, true, false, {}, 0, 30, false, LogPos{0, 0}},
        {"a selection whose second byte folds to the text's is no hit", kanaA, true, false, smallAInRow0, 0, 30,
         false, LogPos{0, 0}},
        {"upwards too", kanaA, false, false, smallAInRow1, 0, 30, false, LogPos{2, 0}},
        {"the selected hit: down goes on after it", kanaA, true, false, kanaAInRow0, 0, 30, false, LogPos{1, 3}},
        {"the selected hit: up goes on before it", kanaA, false, true, kanaAInRow1, 0, 30, false, LogPos{0, 0}},
        {"a selection out of sight is not the start", kanaA, false, false, kanaAInRow2, 0, 2, true, LogPos{0, 0}},
        {"a selection in sight is the start", kanaA, false, false, kanaAInRow2, 0, 3, true, LogPos{1, 3}},
        {"a hit that ends the row", "hello", true, false, {}, 3, 30, false, LogPos{3, 75}},
        {"up from the last visible row looks at its column 0 alone", "hello", false, false, {}, 0, 5, true,
         LogPos{3, 75}},
        {"with case only the lower-case one", "hello", true, true, {}, 0, 30, false, LogPos{4, 4}},
        {"no wrap past the last hit", "HELLO", true, true, helloInRow3, 0, 30, false, std::nullopt},
        {"without case an upper-case selection is the hit", "hello", true, false, helloInRow3, 0, 30, false,
         LogPos{4, 4}},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLogViewState view(log.Doc());
        if (c.selection) view.SetSelection(c.selection->first, c.selection->second);
        EXPECT_EQ(view.FindText(c.text, c.down, c.matchCase, c.topRow, c.visibleRows, c.vertBar), c.hit);
    }
}

TEST(LogViewState, FindNeverMatchesFromASecondByte) {
    // 0x83 0x41 is a katakana whose second byte is 'A': a search for "A" must skip it.
    LogFixture log("\x83\x41xA");
    CLogViewState view(log.Doc());
    const auto hit = view.FindText("A", true, true, 0, 30, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->column, 3);
    // Upwards from the last row without a selection, only its column 0 is looked at, then earlier rows.
    EXPECT_FALSE(view.FindText("xA", false, true, 0, 30, false));
}

}  // namespace
