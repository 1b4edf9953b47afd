// The screen planes: their state after allocation, cursor, region, scrolling, erasing, columns, tab stops
// and what views and macros read back.
#include <algorithm>
#include <string>

#include "terminal/global_settings.h"
#include "terminal_test_support.h"

namespace {

using kvtest::NewTerminal;
using kvtest::RecordingHost;
using kvtest::Sjis;

// Writes text at the cursor without any margin handling.
void Write(CKvlDoc& doc, std::string_view text) {
    for (char c : text) doc.Screen().WriteCell(c);
}

// Fills every shown row with its own letter ('A' for row 0, ...) in attribute 0x12.
void FillRowsWithLetters(CKvlDoc& doc) {
    doc.Screen().m_chAttr = 0x12;
    for (int row = 0; row < doc.Screen().ScreenRows(); ++row) {
        doc.Screen().SetCursorPos(Row(row), Col(0));
        for (int col = 0; col < doc.Screen().ScreenColumns(); ++col)
            doc.Screen().WriteCell(static_cast<char>('A' + row));
    }
    doc.Screen().m_chAttr = kBlankAttr;
    doc.Screen().FlushRowHint();
}

// The shown part of a row as a string.
std::string RowText(const CKvlDoc& doc, int row) {
    return std::string(doc.Screen().RowChars(Row(row)), doc.Screen().ScreenColumns());
}

bool RowIsBlank(const CKvlDoc& doc, int row, int from = 0, int to = kMaxScreenColumns) {
    for (int col = from; col < to; ++col) {
        if (doc.Screen().RowChars(Row(row))[col] != ' ' || doc.Screen().RowAttrs(Row(row))[col] != 7 ||
            doc.Screen().RowFontClasses(Row(row))[col] != 0)
            return false;
    }
    return true;
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        g_nTermTab = 8;
        ASSERT_TRUE(t.doc->Screen().HasScreenPlanes());
    }
    RecordingHost host;
    NewTerminal t;
    CKvlDoc& doc = *t.doc;
};

TEST_F(Screen, AllocatedPlanesHoldBlankCells) {
    for (int row : {0, 23, 159}) {
        EXPECT_TRUE(RowIsBlank(doc, row)) << row;
        EXPECT_EQ(doc.Screen().RowWide(Row(row))[254], u' ');
    }
    EXPECT_EQ(doc.Screen().RowChars(Row(160)), nullptr);
    EXPECT_EQ(doc.Screen().RowChars(Row(-1)), nullptr);
    EXPECT_EQ(doc.Screen().m_chAttr, 7);
    EXPECT_EQ(doc.Screen().m_chFontClass, 0);
}

TEST_F(Screen, ReallocatingReusesThePlanesAndClearsThem) {
    const char* chars = doc.Screen().RowChars(Row(0));
    const uint8_t* attrs = doc.Screen().RowAttrs(Row(0));
    Write(doc, "abc");
    doc.m_bAppCursorSetting = true;
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    EXPECT_EQ(doc.Screen().RowChars(Row(0)), chars);
    EXPECT_EQ(doc.Screen().RowAttrs(Row(0)), attrs);
    EXPECT_TRUE(RowIsBlank(doc, 0));
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    EXPECT_TRUE(doc.Emulator().m_bAppCursorMode);
}

// The wide plane is blanked in copies of its first cells: every cell of every row, to the end of the
// plane, must come back blank.
TEST_F(Screen, ReallocatingBlanksEveryCellOfTheWidePlane) {
    auto* plane = const_cast<char16_t*>(doc.Screen().RowWide(Row(0)));
    ASSERT_NE(plane, nullptr);
    std::fill_n(plane, kPlaneCells, u'x');
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    int unblanked = 0;
    for (int row = 0; row < kMaxScreenRows; ++row) {
        const char16_t* cells = doc.Screen().RowWide(Row(row));
        unblanked += static_cast<int>(
            std::count_if(cells, cells + kPlaneStride, [](char16_t c) { return c != u' '; }));
    }
    EXPECT_EQ(unblanked, 0);
}

TEST_F(Screen, ResetAfterAPendingWrapWritesAtHome) {
    doc.Screen().SetCursorPos(Row(23), Col(79));
    doc.Screen().NextLine(false);  // the glitch holds the line break back
    ASSERT_TRUE(doc.Screen().WrapPending());
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    EXPECT_FALSE(doc.Screen().WrapPending());
}

TEST_F(Screen, CursorIsClampedToTheScreen) {
    struct Case {
        int row, col, expectRow, expectCol;
    };
    const Case cases[] = {{0, 0, 0, 0},   {23, 79, 23, 79},   {29, 99, 23, 79},
                          {-5, -5, 0, 0}, {200, 300, 23, 79}, {10, 40, 10, 40}};
    for (const Case& c : cases) {
        doc.Screen().SetCursorPos(Row(c.row), Col(c.col));
        EXPECT_EQ(doc.Screen().CursorRow(), c.expectRow) << c.row << "," << c.col;
        EXPECT_EQ(doc.Screen().CursorCol(), c.expectCol) << c.row << "," << c.col;
    }
}

TEST_F(Screen, MovingTheCursorEndsDoubleWidthAndHeight) {
    for (uint8_t font : {FONT_DOUBLE_WIDTH, FONT_DOUBLE_HEIGHT_TOP, FONT_DOUBLE_HEIGHT_BOTTOM}) {
        doc.Screen().SetCursorPos(Row(1), Col(1));
        doc.Screen().m_chFontClass = font;
        doc.Screen().SetCursorPos(Row(1), Col(1));  // not a move
        EXPECT_EQ(doc.Screen().m_chFontClass, font);
        doc.Screen().SetCursorPos(Row(2), Col(1));
        EXPECT_EQ(doc.Screen().m_chFontClass, FONT_NORMAL);
    }
    doc.Screen().m_chFontClass = FONT_BOLD;
    doc.Screen().SetCursorPos(Row(3), Col(3));
    EXPECT_EQ(doc.Screen().m_chFontClass, FONT_BOLD);
}

TEST_F(Screen, WritingStopsAtTheLastColumn) {
    doc.Screen().SetCursorPos(Row(0), Col(78));
    Write(doc, "xyz");
    EXPECT_EQ(doc.Screen().RowChars(Row(0))[78], 'x');
    EXPECT_EQ(doc.Screen().RowChars(Row(0))[79], 'y');
    EXPECT_EQ(doc.Screen().RowChars(Row(0))[80], ' ');  // beyond the screen, never written
    EXPECT_EQ(doc.Screen().RowChars(Row(1))[0], ' ');
    EXPECT_EQ(doc.Screen().CursorCol(), 80);
}

TEST_F(Screen, NarrowingFrom132To80ColumnsBlanksTheRestAndPullsTheCursorIn) {
    doc.Screen().SetColumns(132);
    ASSERT_EQ(doc.Screen().ScreenColumns(), 132);
    FillRowsWithLetters(doc);
    doc.Screen().SetCursorPos(Row(5), Col(100));
    t.view.hints.clear();

    doc.Screen().SetColumns(80);
    EXPECT_EQ(doc.Screen().ScreenColumns(), 80);
    EXPECT_EQ(doc.Screen().CursorCol(), 79);
    EXPECT_EQ(doc.Screen().CursorRow(), 5);
    for (int row = 0; row < kMaxScreenRows; ++row) {
        EXPECT_TRUE(RowIsBlank(doc, row, 80, kMaxScreenColumns)) << row;
        if (row < 24) {
            EXPECT_EQ(RowText(doc, row), std::string(80, static_cast<char>('A' + row))) << row;
        }
    }
    ASSERT_FALSE(t.view.hints.empty());
    EXPECT_EQ(t.view.hints.back(), term_hint::Make(HINT_TERM_REDRAW));
}

// Rows that scroll in are blanked as wide as the screen; the columns past it stay blank through
// narrowing, scrolling (up and down, whole screen and region) and writing, so widening shows them blank.
TEST_F(Screen, WideningAfterScrollingShowsBlankColumns) {
    doc.Screen().SetColumns(132);
    FillRowsWithLetters(doc);
    doc.Screen().SetColumns(80);
    for (int i = 0; i < 200; ++i) {
        doc.Screen().ScrollUp(Row(0), 1);
        doc.Screen().SetCursorPos(Row(23), Col(0));
        Write(doc, std::string(80, static_cast<char>('a' + i % 26)));
    }
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(4), Row(12)));
    doc.Screen().ScrollDown(Row(4), 3);
    doc.Screen().SetColumns(132);
    for (int row = 0; row < kMaxScreenRows; ++row) EXPECT_TRUE(RowIsBlank(doc, row, 80, kMaxScreenColumns)) << row;
    EXPECT_EQ(RowText(doc, 23).substr(0, 80), std::string(80, static_cast<char>('a' + 199 % 26)));
}

TEST_F(Screen, ColumnCountsAreClamped) {
    const std::pair<int, int> cases[] = {{0, 5},     {4, 5},    {5, 5},    {255, 255},
                                         {256, 255}, {-100, 5}, {132, 132}};
    for (const auto& [asked, expected] : cases) {
        doc.Screen().SetColumns(asked);
        EXPECT_EQ(doc.Screen().ScreenColumns(), expected) << asked;
    }
}

TEST_F(Screen, TabStopsLieBelowColumn80OnlyEvenOnA132ColumnScreen) {
    doc.Screen().SetColumns(132);
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    std::vector<int> stops;
    for (int col = 0; col < kMaxScreenColumns; ++col) {
        if (doc.Screen().IsTabStop(Col(col))) stops.push_back(col);
    }
    EXPECT_EQ(stops, (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));
    EXPECT_FALSE(doc.Screen().IsTabStop(Col(-1)));
    EXPECT_FALSE(doc.Screen().IsTabStop(Col(255)));
}

TEST_F(Screen, TabStopsFollowTheTabWidth) {
    g_nTermTab = 16;
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    EXPECT_TRUE(doc.Screen().IsTabStop(Col(64)));
    EXPECT_FALSE(doc.Screen().IsTabStop(Col(8)));
    // A width nobody clamped still gives stops (every column) rather than an endless loop.
    g_nTermTab = 0;
    ASSERT_TRUE(doc.Emulator().AllocScreenPlanes());
    EXPECT_TRUE(doc.Screen().IsTabStop(Col(79)));
    EXPECT_FALSE(doc.Screen().IsTabStop(Col(80)));
    g_nTermTab = 8;
}

TEST_F(Screen, ScrollingRows5To9UpBy3MovesOnlyTheRegion) {
    FillRowsWithLetters(doc);
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(5), Row(10)));
    t.view.hints.clear();
    doc.Screen().ScrollUp(Row(5), 3);

    for (int row = 0; row < 5; ++row) EXPECT_EQ(RowText(doc, row), std::string(80, 'A' + row)) << row;
    EXPECT_EQ(RowText(doc, 5), std::string(80, 'I'));  // row 8
    EXPECT_EQ(RowText(doc, 6), std::string(80, 'J'));  // row 9
    for (int row = 7; row < 10; ++row) EXPECT_TRUE(RowIsBlank(doc, row)) << row;
    for (int row = 10; row < 24; ++row) EXPECT_EQ(RowText(doc, row), std::string(80, 'A' + row)) << row;
    EXPECT_EQ(doc.Screen().RowAttrs(Row(5))[0], 0x12);  // attributes move with their characters
    ASSERT_EQ(t.view.hints.size(), 1u);
    EXPECT_EQ(t.view.hints[0], term_hint::Rows(HINT_TERM_SCROLL_UP, 5, 3));
}

TEST_F(Screen, ScrollingDownIsTheMirrorImage) {
    FillRowsWithLetters(doc);
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(5), Row(10)));
    t.view.hints.clear();
    doc.Screen().ScrollDown(Row(6), 2);
    EXPECT_EQ(RowText(doc, 5), std::string(80, 'F'));
    EXPECT_TRUE(RowIsBlank(doc, 6));
    EXPECT_TRUE(RowIsBlank(doc, 7));
    EXPECT_EQ(RowText(doc, 8), std::string(80, 'G'));
    EXPECT_EQ(RowText(doc, 9), std::string(80, 'H'));
    EXPECT_EQ(RowText(doc, 10), std::string(80, 'K'));
    ASSERT_EQ(t.view.hints.size(), 1u);
    EXPECT_EQ(t.view.hints[0], term_hint::Rows(HINT_TERM_SCROLL_DOWN, 6, 2));
}

TEST_F(Screen, ScrollCountsAndRowsAreBoundedByTheRegion) {
    struct Case {
        int row, n;
        int hintRow, hintCount;  // -1: nothing happens
    };
    const Case cases[] = {
        {5, 100, 5, 5},         // more lines than the region holds: the whole part is blanked
        {9, 1, 9, 1},           // the region's last row
        {10, 1, -1, 0},         // below the region
        {-1, 1, -1, 0},         // above the screen
        {5, 0, -1, 0},          // nothing to scroll
        {5, -7, -1, 0},         // a negative count from a file or a macro
        {2, 3, 2, 3},           // from above the region: down to the region's bottom
        {5, 2147483647, 5, 5},  // the largest count
    };
    for (const Case& c : cases) {
        for (bool up : {true, false}) {
            FillRowsWithLetters(doc);
            ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(5), Row(10)));
            t.view.hints.clear();
            if (up)
                doc.Screen().ScrollUp(Row(c.row), c.n);
            else
                doc.Screen().ScrollDown(Row(c.row), c.n);
            for (int row = 10; row < 24; ++row) EXPECT_EQ(RowText(doc, row), std::string(80, 'A' + row));
            if (c.hintRow < 0) {
                EXPECT_TRUE(t.view.hints.empty()) << c.row << " " << c.n;
                for (int row = 0; row < 24; ++row) EXPECT_EQ(RowText(doc, row), std::string(80, 'A' + row));
            } else {
                ASSERT_EQ(t.view.hints.size(), 1u) << c.row << " " << c.n;
                EXPECT_EQ(t.view.hints[0], term_hint::Rows(up ? HINT_TERM_SCROLL_UP : HINT_TERM_SCROLL_DOWN,
                                                           c.hintRow, c.hintCount));
            }
        }
    }
}

TEST_F(Screen, RegionMustLieInsideTheScreen) {
    EXPECT_FALSE(doc.Screen().SetScrollRegion(Row(10), Row(10)));
    EXPECT_FALSE(doc.Screen().SetScrollRegion(Row(12), Row(3)));
    EXPECT_FALSE(doc.Screen().SetScrollRegion(Row(-1), Row(3)));
    EXPECT_FALSE(doc.Screen().SetScrollRegion(Row(0), Row(25)));
    EXPECT_EQ(doc.Screen().ScrollTop(), 0);
    EXPECT_EQ(doc.Screen().ScrollBottom(), 24);
    EXPECT_TRUE(doc.Screen().SetScrollRegion(Row(0), Row(24)));
}

TEST_F(Screen, NextLineScrollsTheRegionAtItsLastRow) {
    FillRowsWithLetters(doc);
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(2), Row(6)));
    doc.Screen().SetCursorPos(Row(5), Col(10));
    doc.Screen().NextLine(true);
    EXPECT_EQ(doc.Screen().CursorRow(), 5);
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    EXPECT_EQ(RowText(doc, 2), std::string(80, 'D'));
    EXPECT_TRUE(RowIsBlank(doc, 5));
    EXPECT_EQ(RowText(doc, 6), std::string(80, 'G'));

    doc.Screen().SetCursorPos(Row(3), Col(10));
    doc.Screen().NextLine(true);
    EXPECT_EQ(doc.Screen().CursorRow(), 4);
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    // Below the region the cursor stops at the screen's last row.
    doc.Screen().SetCursorPos(Row(23), Col(10));
    doc.Screen().NextLine(true);
    EXPECT_EQ(doc.Screen().CursorRow(), 23);
    EXPECT_EQ(RowText(doc, 23), std::string(80, 'X'));
}

TEST_F(Screen, TheGlitchHoldsTheLineBackUnlessForced) {
    doc.m_bCrLfGlitch = true;
    doc.Screen().SetCursorPos(Row(4), Col(79));
    doc.Screen().NextLine(false);
    EXPECT_TRUE(doc.Screen().WrapPending());
    EXPECT_EQ(doc.Screen().CursorRow(), 4);
    doc.Screen().NextLine(true);
    EXPECT_FALSE(doc.Screen().WrapPending());
    EXPECT_EQ(doc.Screen().CursorRow(), 5);

    doc.m_bCrLfGlitch = false;
    doc.Screen().NextLine(false);
    EXPECT_EQ(doc.Screen().CursorRow(), 6);
    EXPECT_FALSE(doc.Screen().WrapPending());
}

TEST_F(Screen, ErasingCellsIsBoundedAndInvalidatesTheRowsTouched) {
    FillRowsWithLetters(doc);
    t.view.hints.clear();
    doc.Screen().EraseCells(CellIndex(Row(2), Col(250)), 10);  // runs on into row 3
    EXPECT_TRUE(RowIsBlank(doc, 3, 0, 5));
    EXPECT_EQ(doc.Screen().RowChars(Row(3))[5], 'D');
    EXPECT_EQ(RowText(doc, 2), std::string(80, 'C'));
    ASSERT_EQ(t.view.hints.size(), 1u);
    EXPECT_EQ(t.view.hints[0], term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 2, 2));

    struct Case {
        int index, count;
        uint32_t hint;  // 0: nothing happens
    };
    const Case cases[] = {
        {kPlaneCells - 3, 1000, term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 159, 1)},
        {-10, 15, term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 0, 1)},
        {0, 2147483647, term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 0, 160)},
        {kPlaneCells, 5, 0},
        {100, 0, 0},
        {100, -4, 0},
        {2147483647, 2147483647, 0},
    };
    for (const Case& c : cases) {
        t.view.hints.clear();
        doc.Screen().EraseCells(c.index, c.count);
        if (c.hint == 0)
            EXPECT_TRUE(t.view.hints.empty()) << c.index << " " << c.count;
        else
            EXPECT_EQ(t.view.hints, std::vector<uint32_t>{c.hint}) << c.index << " " << c.count;
    }
    EXPECT_TRUE(RowIsBlank(doc, 0));
}

TEST_F(Screen, AlternateScreenIsSavedOnceAndRestored) {
    Write(doc, "main");
    doc.Screen().SaveAlternateScreen();
    EXPECT_TRUE(doc.Screen().IsAltScreenSaved());
    doc.Screen().EraseCells(0, kPlaneCells);
    doc.Screen().SetCursorPos(Row(0), Col(0));
    Write(doc, "alt");
    doc.Screen().SaveAlternateScreen();  // already saved: the main screen stays the copy
    t.view.hints.clear();
    EXPECT_TRUE(doc.Screen().RestoreAlternateScreen());
    EXPECT_EQ(std::string(doc.Screen().RowChars(Row(0)), 5), "main ");
    EXPECT_FALSE(doc.Screen().IsAltScreenSaved());
    EXPECT_EQ(t.view.hints, std::vector<uint32_t>{term_hint::Make(HINT_TERM_REDRAW)});
    EXPECT_FALSE(doc.Screen().RestoreAlternateScreen());
}

// Scrolling turns the row index round instead of moving cells: whatever the index has become, every
// reader sees the rows in screen order.
TEST_F(Screen, RowsScrolledManyTimesReadInScreenOrder) {
    // More scrolls than the planes have rows, up and down, over the whole screen and over a region.
    for (int i = 0; i < 300; ++i) {
        doc.Screen().ScrollUp(Row(0), 1);
        doc.Screen().SetCursorPos(Row(23), Col(0));
        Write(doc, "line " + std::to_string(i));
    }
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(4), Row(12)));
    doc.Screen().ScrollDown(Row(4), 3);
    doc.Screen().ScrollUp(Row(6), 2);
    const auto expected = [](int row) -> std::string {
        // Rows 4-5 came in blank with the scroll down, rows 10-11 with the scroll up; rows 6-9 hold what
        // rows 5-8 held.
        if ((row >= 4 && row < 6) || (row >= 10 && row < 12)) return "";
        const int old = row >= 6 && row < 10 ? row - 1 : row;
        return "line " + std::to_string(276 + old);
    };
    for (int row = 0; row < 24; ++row) {
        char text[16] = {};
        doc.Screen().GetScreenText(Row(row), Col(0), 9, text, sizeof text);
        std::string want = expected(row);
        want.resize(9, ' ');
        EXPECT_EQ(std::string(text), want) << row;
        EXPECT_EQ(RowText(doc, row).substr(0, 9), want) << row;
    }
}

TEST_F(Screen, ErasingAfterScrollingBlanksTheCellsInScreenOrder) {
    FillRowsWithLetters(doc);
    doc.Screen().ScrollUp(Row(0), 5);  // rows 0-18 hold F to X, 19-23 are blank
    doc.Screen().EraseCells(CellIndex(Row(2), Col(250)), 10);
    EXPECT_EQ(RowText(doc, 2), std::string(80, 'H'));
    EXPECT_TRUE(RowIsBlank(doc, 3, 0, 5));
    EXPECT_EQ(doc.Screen().RowChars(Row(3))[5], 'I');
    EXPECT_EQ(doc.Screen().RowAttrs(Row(3))[5], 0x12);
    EXPECT_EQ(RowText(doc, 18), std::string(80, 'X'));
    EXPECT_TRUE(RowIsBlank(doc, 19));
}

TEST_F(Screen, AlternateScreenKeepsTheRowOrderOfEachScreen) {
    FillRowsWithLetters(doc);
    doc.Screen().ScrollUp(Row(0), 3);
    doc.Screen().SaveAlternateScreen();
    doc.Screen().EraseCells(0, kPlaneCells);
    doc.Screen().SetCursorPos(Row(0), Col(0));
    Write(doc, "alt");
    doc.Screen().ScrollUp(Row(0), 7);
    ASSERT_TRUE(doc.Screen().RestoreAlternateScreen());
    for (int row = 0; row < 21; ++row) EXPECT_EQ(RowText(doc, row), std::string(80, 'D' + row)) << row;
    for (int row = 21; row < 24; ++row) EXPECT_TRUE(RowIsBlank(doc, row)) << row;
}

TEST_F(Screen, ReceivedEditsAfterScrollingChangeTheRowsShown) {
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "row" + std::to_string(i) + "\r\n";
    // Insert and delete characters, insert a line and erase to the end of the screen, all on rows the
    // index has moved.
    lines += "\x1b[1;1H\x1b[2@\x1b[2;1H\x1b[3P\x1b[4;1H\x1b[L\x1b[6;3H\x1b[J";
    char out[4096];
    doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(lines.data()),
                             static_cast<int>(lines.size()), false, false);
    EXPECT_EQ(RowText(doc, 0).substr(0, 8), "  row17 ");
    EXPECT_EQ(RowText(doc, 1).substr(0, 8), "18      ");
    EXPECT_EQ(RowText(doc, 2).substr(0, 8), "row19   ");
    EXPECT_TRUE(RowIsBlank(doc, 3));
    EXPECT_EQ(RowText(doc, 4).substr(0, 8), "row20   ");
    EXPECT_EQ(RowText(doc, 5).substr(0, 8), "ro      ");
    for (int row = 6; row < 24; ++row) EXPECT_TRUE(RowIsBlank(doc, row)) << row;
}

TEST_F(Screen, ResetModesTakesTheStoredSettings) {
    doc.m_bAutoWrapSetting = false;
    doc.m_bReverseScreenSetting = true;
    doc.m_bAppKeypadSetting = true;
    doc.Emulator().m_bInsertMode = true;
    doc.Emulator().m_bCursorVisible = false;
    doc.Emulator().m_bKeyboardUnlocked = false;
    ASSERT_TRUE(doc.Screen().SetScrollRegion(Row(3), Row(7)));
    doc.Screen().SaveAlternateScreen();
    doc.Emulator().ResetModes();
    EXPECT_FALSE(doc.Emulator().m_bAutoWrap);
    EXPECT_TRUE(doc.Emulator().m_bReverseScreen);
    EXPECT_TRUE(doc.Emulator().m_bAppKeypadMode);
    EXPECT_FALSE(doc.Emulator().m_bInsertMode);
    EXPECT_TRUE(doc.Emulator().m_bCursorVisible);
    EXPECT_TRUE(doc.Emulator().m_bKeyboardUnlocked);
    EXPECT_EQ(doc.Screen().ScrollTop(), 0);
    EXPECT_EQ(doc.Screen().ScrollBottom(), 24);
    EXPECT_FALSE(doc.Screen().IsAltScreenSaved());
}

TEST_F(Screen, SwitchingToOrFromUtf8ErasesTheScreenAndHomesTheCursor) {
    Write(doc, "keep");
    doc.SetKanjiCode(KANJI_EUC);
    EXPECT_EQ(std::string(doc.Screen().RowChars(Row(0)), 4), "keep");
    EXPECT_EQ(doc.Emulator().m_nKanjiWorking, KANJI_EUC);
    doc.SetKanjiCode(KANJI_AUTO_EUC);
    EXPECT_EQ(doc.Emulator().m_nKanjiWorking, KANJI_EUC);
    doc.SetKanjiCode(KANJI_SJIS);
    EXPECT_EQ(std::string(doc.Screen().RowChars(Row(0)), 4), "keep");

    doc.SetKanjiCode(KANJI_UTF8);
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    doc.Screen().WriteWideCell(u'あ');
    doc.SetKanjiCode(KANJI_SJIS);
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    EXPECT_TRUE(RowIsBlank(doc, 0, 0, 80));
    EXPECT_TRUE(doc.IsModified());
}

// ---- reading back ---------------------------------------------------------------------------------------

TEST_F(Screen, GetScreenTextReadsCellsAndStopsAtTheRowsEnd) {
    doc.Screen().SetCursorPos(Row(2), Col(0));
    Write(doc, "hello");
    char out[300];
    struct Case {
        int row, col, count;
        std::string expected;
    };
    const Case cases[] = {
        {2, 0, 5, "hello"}, {2, 1, 3, "ell"}, {2, 3, 4, "lo  "}, {2, 250, 10, "     "},  // never past column
                                                                                         // 255
        {159, 0, 2, "  "},  {160, 0, 5, ""},  // past the last row of the planes
        {-1, 0, 5, ""},     {2, -1, 5, ""},   {2, 255, 5, ""},   {2, 0, 0, ""},         {2, 0, -3, ""},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(out), std::end(out), 'X');
        const int n = doc.Screen().GetScreenText(Row(c.row), Col(c.col), c.count, out, sizeof out);
        EXPECT_EQ(std::string(out), c.expected) << c.row << "," << c.col << "," << c.count;
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    }
    // The output's size bounds the copy.
    char small[4];
    EXPECT_EQ(doc.Screen().GetScreenText(Row(2), Col(0), 80, small, sizeof small), 3);
    EXPECT_STREQ(small, "hel");
    EXPECT_EQ(doc.Screen().GetScreenText(Row(2), Col(0), 80, nullptr, 10), 0);
}

TEST_F(Screen, GetScreenTextConvertsTheWidePlaneOnUtf8Screens) {
    doc.SetKanjiCode(KANJI_UTF8);
    for (char16_t ch : std::u16string(u"aあb")) doc.Screen().WriteWideCell(ch);
    char out[16];
    EXPECT_EQ(doc.Screen().GetScreenText(Row(0), Col(0), 4, out, sizeof out), 4);
    EXPECT_EQ(std::string(out), Sjis("aあb"));
    // Never more than the count: a double-byte character that does not fit is left out whole.
    EXPECT_EQ(doc.Screen().GetScreenText(Row(0), Col(0), 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "a");
    // A cell with no code page 932 form reads as '?'.
    doc.Screen().SetCursorPos(Row(1), Col(0));
    doc.Screen().WriteWideCell(u'\u0E01');
    EXPECT_EQ(doc.Screen().GetScreenText(Row(1), Col(0), 1, out, sizeof out), 1);
    EXPECT_STREQ(out, "?");
}

TEST_F(Screen, GetScreenTextInTtyReadsRingLines) {
    doc.m_nEmulation = EMU_TTY;
    for (char c : std::string("first")) doc.Screen().PutRingByte(c);
    doc.Screen().NewRingLine();
    for (char c : std::string("second")) doc.Screen().PutRingByte(c);
    char out[100];
    EXPECT_EQ(doc.Screen().GetScreenText(Row(0), Col(40), 5, out, sizeof out), 5);  // the column is not used
    EXPECT_STREQ(out, "first");
    EXPECT_EQ(doc.Screen().GetScreenText(Row(1), Col(0), 6, out, sizeof out), 6);
    EXPECT_STREQ(out, "second");
    // Beyond the last line there is nothing.
    EXPECT_EQ(doc.Screen().GetScreenText(Row(2), Col(0), 5, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // At most the 80 bytes of the line.
    EXPECT_EQ(doc.Screen().GetScreenText(Row(1), Col(0), 200, out, sizeof out), 80);
}

TEST_F(Screen, ByteTypesAndCharClassesOfScreenCells) {
    doc.Screen().SetColumns(132);
    doc.Screen().SetCursorPos(Row(1), Col(0));
    Write(doc, "a_ 1!\x81\x40" + Sjis("＠Ａあアーｱ漢"));
    // A double-byte character on both sides of column 80 of a wide screen.
    doc.Screen().SetCursorPos(Row(1), Col(79));
    Write(doc, Sjis("字"));

    struct Case {
        int col;
        int type;
        int cls;
    };
    const Case cases[] = {
        {0, 0, 3},   {1, 0, 3},   {2, 0, 1},  {3, 0, 3}, {4, 0, 2}, {5, 1, 4}, {6, 2, 9},  // full-width blank
        {7, 1, 5},   {9, 1, 6},   // ＠ (symbol), Ａ (letter)
        {11, 1, 7},  {13, 1, 7},  // あ, ア
        {15, 1, 5},               // ー (0x815B)
        {17, 0, 2},               // ｱ, a half-width katakana single byte
        {18, 1, 8},  {19, 2, 9},  // 漢
        {79, 1, 8},  {80, 2, 9},  // 字 across column 80
        {131, 0, 1}, {132, 0, 0}, {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(c.col), Row(1)), c.type) << c.col;
        EXPECT_EQ(doc.Screen().GetCharClass(Col(c.col), Row(1)), c.cls) << c.col;
    }
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(0), Row(160)), 0);
    // UTF-8 screens have no byte types.
    doc.SetKanjiCode(KANJI_UTF8);
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(6), Row(1)), 0);
    EXPECT_EQ(doc.Screen().GetCharClass(Col(6), Row(1)), 0);
}

TEST_F(Screen, ByteTypesOfRingLines) {
    for (char c : Sjis("xあ")) doc.Screen().PutRingByte(c);
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(0), RingLine(0)), 0);
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(1), RingLine(0)), 1);
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(2), RingLine(0)), 2);
    EXPECT_EQ(doc.Screen().GetCharClass(Col(1), RingLine(0)), 7);
    EXPECT_EQ(doc.Screen().GetCharClass(Col(3), RingLine(0)), 0);  // NUL after the text
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(80), RingLine(0)), 0);
    EXPECT_EQ(doc.Screen().GetCharClass(Col(80), RingLine(0)), 0);
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(1), RingLine(1)), 0);  // no such line
    // In TTY a screen row is the ring line of that index.
    doc.m_nEmulation = EMU_TTY;
    EXPECT_EQ(doc.Screen().GetByteTypeAt(Col(2), Row(0)), 2);
    EXPECT_EQ(doc.Screen().GetCharClass(Col(1), Row(0)), 7);
}

TEST(ScreenWithoutPlanes, PrimitivesDoNothingBeforeThePlanesExist) {
    RecordingHost host;
    CKvlDoc doc;  // never allocated
    kvtest::RecordingView view;
    doc.AddView(&view);
    doc.Screen().WriteCell('x');
    doc.Screen().ScrollUp(Row(0), 1);
    doc.Screen().ScrollDown(Row(0), 1);
    doc.Screen().EraseCells(0, 100);
    doc.Screen().SaveAlternateScreen();
    EXPECT_FALSE(doc.Screen().RestoreAlternateScreen());
    doc.Screen().PutRingByte('x');
    doc.Screen().AppendRingLine();
    char out[8];
    EXPECT_EQ(doc.Screen().GetScreenText(Row(0), Col(0), 5, out, sizeof out), 0);
    EXPECT_EQ(doc.Screen().GetLineText(RingLine(0))[0], '\0');
    EXPECT_EQ(doc.Screen().RowChars(Row(0)), nullptr);
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
    EXPECT_EQ(doc.Screen().RingLastLine(), 0);
}

}  // namespace
