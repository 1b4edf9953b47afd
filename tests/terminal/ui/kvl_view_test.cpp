// The terminal view: colours of attributes and modes, runs, what each hint repaints, the pictures of
// the screen and the ring, back-scroll mode, the bell, double width and height, the caret.
#include "terminal/ui/kvl_view.h"

#include <gtest/gtest.h>

#include <QWheelEvent>
#include <array>
#include <vector>

#include "base/find_state.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

// ---- Colours and runs ---------------------------------------------------------------------------------

TEST(TermColorsTest, AttributeBitsPickPaletteEntriesAndInversionSwapsThem) {
    // A default TermColors holds the standard palette. Its values keep red in the low byte and
    // blue in the high one, so 0x0000FF below is red and 0xFF0000 is blue.
    const TermColors colors;
    struct Case {
        // Bits 0 to 2 of the attribute choose the text entry and bits 4 to 6 the background. 0x41
        // gives text 1 and background 4, red on blue; 0x8F masks to text 7 and background 0, the
        // same pair as 0x07.
        uint8_t attr;
        bool inverted;
        uint32_t text, back;
    } cases[] = {
        {0x07, false, 0xFFFFFF, 0x000000},  // the blank cell: white on black
        {0x41, false, 0x0000FF, 0xFF0000},  // red on blue
        {0x41, true, 0xFF0000, 0x0000FF},  {0x8F, false, 0xFFFFFF, 0x000000},  // bits 3 and 7 are not colours
        {0x76, false, 0xFFFF00, 0xFFFFFF},                                     // cyan on white
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttributeColors(colors, c.attr, c.inverted), (CellColors{c.text, c.back}))
            << "attr " << int(c.attr) << " inverted " << c.inverted;
    }
}

TEST(TermColorsTest, EraseColourFollowsModeBackScrollReverseAndFlash) {
    TermColors colors;
    // The default textNormal is 0, as black is, so entries 0 and 7 get values of their own. A
    // colour taken from the palette can then not pass for one of the ring's.
    colors.palette[0] = 0x000011;
    colors.palette[7] = 0x000077;
    struct Case {
        // The order of precedence is what the rows below pin down. Back-scroll wins over the
        // screen mode and ignores reverse; on the screen itself reverse and flash cancel out, so
        // entry 0 is used when both or neither are set, and entry 7 when just one is.
        bool screen, backScroll, reverse, flash;
        uint32_t expected;
    } cases[] = {
        {false, false, false, false, colors.backNormal},
        {false, false, false, true, colors.textNormal},
        {false, true, false, false, colors.backScroll},
        {false, true, false, true, colors.textScroll},
        {true, true, true, false, colors.backScroll},
        {true, false, false, false, 0x000011},
        {true, false, false, true, 0x000077},
        {true, false, true, false, 0x000077},
        {true, false, true, true, 0x000011},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EraseColor(colors, c.screen, c.backScroll, c.reverse, c.flash), c.expected)
            << c.screen << c.backScroll << c.reverse << c.flash;
    }
}

TEST(TermRunsTest, RowsAreCutAtEveryChangeOfAttributeClassOrSelection) {
    // The attributes and classes are given per cell, eight of them, while the runs below count
    // characters, of which there are seven. From the double-byte character on, the two numberings
    // differ by one.
    const uint8_t attrs[] = {7, 7, 1, 1, 1, 7, 7, 7};
    const uint8_t classes[] = {0, 0, 0, 0, 1, 1, 1, 1};
    // Characters: cells 0, 1, 2-3 (a double-byte character), 4, 5, 6, 7.
    const int16_t cells[] = {0, 1, 2, 4, 5, 6, 7};
    TermRun runs[8];
    // The selection, 6 to 7, is in cells with the end excluded. Cell 6 belongs to character 5, so
    // the selected run is 5 to 6 although its neighbours share its attribute and class.
    const int n = CutRuns(attrs, classes, cells, 7, 6, 7, runs, 8);
    const TermRun expected[] = {
        {0, 2, 7, 0, false}, {2, 3, 1, 0, false}, {3, 4, 1, 1, false},
        {4, 5, 7, 1, false}, {5, 6, 7, 1, true},  {6, 7, 7, 1, false},
    };
    // Stops the test on a wrong count, since the loop below reads just the entries that were
    // filled in.
    ASSERT_EQ(n, 6);
    for (int i = 0; i < n; ++i) EXPECT_EQ(runs[i], expected[i]) << i;
    // Out of room: the last run takes the rest.
    ASSERT_EQ(CutRuns(attrs, classes, cells, 7, 0, 0, runs, 2), 2);
    // With room for two runs the first is still cut at character 2, where the attribute changes
    // from 7 to 1. The second then reaches to character 7 over all later changes, so no character
    // is left undrawn.
    EXPECT_EQ(runs[1].end, 7);
}

TEST(TermRunsTest, CodePageCellsDecodeIntoCharactersOfOneOrTwoColumns) {
    TermPainter painter;
    // Seven bytes make six characters, because the kanji takes two. The lone 0x81 is followed by a
    // space, which cannot be a trail byte in Shift-JIS.
    const std::string text = "a" + platform::codepage::FromUtf8("漢") + "\x01" + "\x81" + " b";
    // 'a', the kanji, a control (blank), a lone lead byte before a byte that is no trail byte, ' ', 'b'.
    ASSERT_EQ(painter.LoadCells(text.data(), static_cast<int>(text.size()), false), 6);
    EXPECT_EQ(painter.CharUnit(1), u'漢');
    EXPECT_EQ(painter.CharColumns(1), 2);
    // 'a' takes cell 0 and the kanji cells 1 and 2, so character 2 starts at cell 3.
    EXPECT_EQ(painter.CharCells()[2], 3);
    EXPECT_EQ(painter.CharUnit(2), u' ');
    // The lone lead byte is drawn as a blank of one column and does not swallow the byte after it:
    // the real space is character 4 and 'b' is still found as character 5.
    EXPECT_EQ(painter.CharUnit(3), u' ');
    EXPECT_EQ(painter.CharUnit(5), u'b');
    // A ring line ends at its first NUL.
    const char ring[] = {'x', 'y', 0, 'z'};
    // The last argument marks the bytes as a ring line. Without it the NUL would be one more cell,
    // as the control character above was.
    EXPECT_EQ(painter.LoadCells(ring, 4, true), 2);
}

// ---- Pictures ------------------------------------------------------------------------------------------

class KvlViewTest : public TermViewFixture {};

TEST_F(KvlViewTest, ColouredTextAndCursorMotionShowAsThePlanesHoldThem) {
    SetEmulation(EMU_VT100);
    MakeView();
    // Cursor positions in escape sequences count from 1, rows and columns in the checks from 0.
    // "12;70" is therefore row 11, column 69, and the four letters of "bold" fill columns 69 to
    // 72.
    Feed("\x1b[2J\x1b[H\x1b[31;44mRED\x1b[0m plain \x1b[5;10H\x1b[32mgreen\x1b[12;70H\x1b[1;33mbold");
    const QImage image = ShownPicture(*view);
    EXPECT_EQ(ScreenMismatches(image), 0);
    // The red-on-blue run: its background, and ink in its text colour.
    const QRect red = view->CellsRect(0, 0, 3);
    // Attribute 44 is a blue background, palette entry 4, which is 0xFF0000 in the palette's byte
    // order. The corner of the first cell is read because the letter's ink lies further in.
    EXPECT_EQ(image.pixel(red.left(), red.top()), Rgb(0xFF0000));
    EXPECT_TRUE(ScreenInk(image, 0, 0, 1).textSeen);
    EXPECT_TRUE(ScreenInk(image, 4, 9, 10).textSeen);    // 'g' at row 5, column 10
    EXPECT_EQ(ScreenInk(image, 4, 8, 9).inked, 0);       // nothing before it
    EXPECT_TRUE(ScreenInk(image, 11, 69, 73).textSeen);  // "bold"
}

TEST_F(KvlViewTest, ShiftJisAndUtf8JapaneseTakeTwoCellsEach) {
    SetEmulation(EMU_VT100);
    MakeView();
    // In this mode the kanji arrive as Shift-JIS bytes, two for each character and one cell for
    // each byte. Seven characters fill cells 0 to 13, which puts 'x' in cell 14.
    Feed("\x1b[H" + platform::codepage::FromUtf8("日本語テキスト") + "x");
    QImage image = ShownPicture(*view);
    EXPECT_EQ(ScreenMismatches(image), 0);
    EXPECT_GT(ScreenInk(image, 0, 0, 2).inked, 0);
    EXPECT_TRUE(ScreenInk(image, 0, 14, 15).textSeen);  // 'x' after seven double-byte characters

    doc->SetKanjiCode(KANJI_UTF8);
    // The change of code is followed by a full redraw, so that cells already on view are painted
    // under the new reading before more text arrives.
    doc->SendHint(term_hint::Make(HINT_TERM_REDRAW));
    // The literal goes in as the UTF-8 of the source file, with no conversion. Under this code a
    // wide character takes one cell of the screen's planes but still two columns on view.
    Feed("\x1b[3;1H日本語abc");
    image = ShownPicture(*view);
    EXPECT_EQ(ScreenMismatches(image), 0);
    // Three two-column characters in three cells, then 'a' at display column 6.
    EXPECT_EQ(view->CellsRect(2, 3, 4).left(), view->TextArea().left() + view->Metrics().cellWidth * 7);
    // Cell 3 holds 'a'. Its left edge above is 7 cell widths from the text area's edge and not 6,
    // because column 0 itself starts one cell in.
    EXPECT_TRUE(ScreenInk(image, 2, 3, 4).textSeen);
}

TEST_F(KvlViewTest, AFullScreenOfTextShowsEveryCell) {
    SetEmulation(EMU_VT100);
    MakeView();
    std::string screen = "\x1b[H";
    for (int row = 0; row < 24; ++row) {
        // The letters move on by 7 from one row to the next and the blanks shift by one column, so
        // a row painted one place too high or too low differs from what the screen holds.
        for (int col = 0; col < 80; ++col)
            screen += static_cast<char>((row + col) % 3 == 0 ? ' ' : 'A' + (row * 7 + col) % 26);
        // No line break follows row 23: a line feed there would scroll the first row away before
        // the first comparison.
        if (row < 23) screen += "\r\n";
    }
    Feed(screen);
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
    // And after the whole screen scrolled up by a line feed at the bottom, and an erase of a line.
    Feed("\r\n\x1b[24;1Hlast\x1b[3;1H\x1b[2K");
    // The feed before this scrolled the screen by one, wrote in the last row and blanked row 2.
    // Moved pixels, new text and erased cells are thus all compared in one picture.
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
}

TEST_F(KvlViewTest, OneReceivedCharacterRepaintsOnlyItsCells) {
    SetEmulation(EMU_VT100);
    MakeView();
    Feed("\x1b[5;7H");
    // Paints still pending from creating the view and moving the cursor must be done before the
    // count is taken, or they would be merged with the paint under test.
    Settle();
    const int paints = view->PaintCount();
    Feed("Z");
    Settle();
    ASSERT_EQ(view->PaintCount(), paints + 1);
    // "5;7" is row 4, column 6. The region is compared as a whole, so one pixel outside that cell
    // fails the test.
    EXPECT_EQ(view->LastPaintRegion(), QRegion(view->CellsRect(4, 6, 7)));
    // A double-byte character: its two cells.
    Feed(platform::codepage::FromUtf8("字"));
    Settle();
    // 'Z' moved the cursor on to cell 7, so the character's two bytes fill cells 7 and 8. Both
    // halves have to come in one region.
    EXPECT_EQ(view->LastPaintRegion(), QRegion(view->CellsRect(4, 7, 9)));
}

// Each hint repaints what it covers and nothing else; hints of the other mode repaint nothing.
TEST_F(KvlViewTest, EachHintRepaintsOnlyWhatItCovers) {
    struct Case {
        const char* name;
        int emulation;
        uint32_t hint;
        // The expected region as (line, first, end) cell spans; none for no paint at all.
        std::vector<std::array<int, 3>> spans;
    };
    // One cell more than the widest screen: a hint for whole rows repaints past the last column
    // too.
    const int full = kMaxScreenColumns + 1;
    // A row span is a row, a first cell and an excluded end; Rows takes a first row and a count,
    // so 2 and 3 cover rows 2, 3 and 4. Ring text repaints from its column to the end of the line,
    // while a ring erase repaints the one cell it names.
    const Case cases[] = {
        {"row span", EMU_VT100, term_hint::RowSpan(3, 5, 9), {{3, 5, 9}}},
        {"rows",
         EMU_VT100,
         term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 2, 3),
         {{2, 0, full}, {3, 0, full}, {4, 0, full}}},
        {"ring text on a screen", EMU_VT100, term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 0), {}},
        {"ring erase on a screen", EMU_VT100, term_hint::RingCell(HINT_TERM_ERASE_CHAR, 0, 3), {}},
        {"ring text",
         EMU_TTY,
         term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 2, 4),
         {{2, 4, kRingLineBytes + 1}}},
        {"ring text, scroll bar or not",
         EMU_TTY,
         term_hint::RingCell(HINT_TERM_LINE_TEXT, 1, 0),
         {{1, 0, kRingLineBytes + 1}}},
        {"ring erase", EMU_TTY, term_hint::RingCell(HINT_TERM_ERASE_CHAR, 2, 7), {{2, 7, 8}}},
        {"row span on the ring", EMU_TTY, term_hint::RowSpan(1, 0, 5), {}},
        {"rows on the ring", EMU_TTY, term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, 0, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old view goes before the emulation changes, so each case starts from a new view and
        // not from one that had to switch modes.
        view.reset();
        SetEmulation(c.emulation);
        Feed("a\r\nb\r\nc");
        MakeView(80, 24);
        Settle();
        const int paints = view->PaintCount();
        doc->SendHint(c.hint);
        Settle();
        // An unchanged paint count is the stronger check: the last paint region would still hold
        // the region of an earlier paint.
        if (c.spans.empty()) {
            EXPECT_EQ(view->PaintCount(), paints);
            continue;
        }
        QRegion expected;
        // The spans are joined into one region because hints for several rows must still end in a
        // single paint event.
        for (const auto& span : c.spans) expected += view->CellsRect(span[0], span[1], span[2]);
        ASSERT_EQ(view->PaintCount(), paints + 1);
        EXPECT_EQ(view->LastPaintRegion(), expected);
    }
}

TEST_F(KvlViewTest, RegionScrollsMoveThePixelsAndRepaintOnlyTheUncoveredRows) {
    SetEmulation(EMU_VT100);
    MakeView();
    std::string text = "\x1b[H";
    for (int row = 0; row < 24; ++row)
        text += "\x1b[" + std::to_string(row + 1) + ";1Hrow " + std::to_string(row);
    // Each row carries its own number, so a row moved to the wrong place is seen in the
    // comparison.
    Feed(text);
    Settle();
    // Region rows 5 to 9; a line feed at its bottom scrolls it up by one.
    Feed("\x1b[6;10r\x1b[10;1H\n");
    Settle();
    // Rows 6 to 10 of the sequence are rows 5 to 9 here. Scrolling up leaves row 9 to be painted,
    // while row 2 lies above the region and must be neither moved nor repainted.
    EXPECT_TRUE(view->LastPaintRegion().intersects(view->CellsRect(9, 0, 81)));
    EXPECT_FALSE(view->LastPaintRegion().intersects(view->CellsRect(2, 0, 81)));
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
    // At the top of the region a reverse index scrolls it down instead of moving the cursor. Both
    // come in one feed, so the picture has to be right after two moves in a row.
    Feed("\x1b[6;1H\x1bM\x1bM");  // reverse index twice at the region's top
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
}

TEST_F(KvlViewTest, DoubleWidthAndDoubleHeightCharactersTakeTwoCellsEach) {
    SetEmulation(EMU_VT100);
    MakeView();
    Feed("\x1b[2;1H\x1b#6WIDE\x1b[4;1H\x1b#3Tall\x1b[5;1H\x1b#4Tall");
    const QImage image = ShownPicture(*view);
    const int cw = view->Metrics().cellWidth;
    const int left = view->TextArea().left();
    // Column 2 of a double-width row starts four cells after column 0.
    EXPECT_EQ(view->CellsRect(1, 2, 3).left(), left + cw * 5);
    // Column 2 lies two double cells after column 0. With the one cell before column 0 that makes
    // the factor of 5 above, and the column itself is two cells wide.
    EXPECT_EQ(view->CellsRect(1, 2, 3).width(), 2 * cw);
    // Row 1 is double width; rows 3 and 4 are the upper and lower half of double-height text. Each
    // half has to show ink of its own in all four columns.
    for (int row : {1, 3, 4}) {
        for (int col = 0; col < 4; ++col)
            EXPECT_TRUE(ScreenInk(image, row, col, col + 1).textSeen) << row << "," << col;
        // Column 4 follows the last letter, so ink here would mean that a wide glyph ran over its
        // two cells.
        EXPECT_EQ(ScreenInk(image, row, 4, 5).inked, 0) << row;
    }
}

TEST_F(KvlViewTest, ReverseScreenAndTheVisualBellInvertTheColours) {
    SetEmulation(EMU_VT100);
    MakeView();
    // A cell with no text in it, so its centre shows the background alone.
    const QRect blank = view->CellsRect(10, 40, 41);
    EXPECT_EQ(ShownPicture(*view).pixel(blank.center()), Rgb(0x000000));
    doc->SendHint(term_hint::Make(HINT_TERM_BELL));
    // The flash is on as soon as the hint has been sent, before any event loop runs.
    EXPECT_TRUE(view->IsFlashing());
    EXPECT_EQ(ShownPicture(*view).pixel(blank.center()), Rgb(0xFFFFFF));
    // The view ends the flash by itself. The wait runs the event loop for up to two seconds so
    // that this can happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsFlashing(); }, 2000));
    EXPECT_EQ(ShownPicture(*view).pixel(blank.center()), Rgb(0x000000));

    Feed("\x1b[?5h");  // reverse screen
    // Reverse on its own gives the same white as the flash did, palette entry 7 for the empty
    // cells.
    EXPECT_EQ(ShownPicture(*view).pixel(blank.center()), Rgb(0xFFFFFF));
}

// ---- The ring -------------------------------------------------------------------------------------------

TEST_F(KvlViewTest, TtyShowsTheRingAndFollowsItsEnd) {
    SetEmulation(EMU_TTY);
    MakeView(80, 10);
    for (int i = 0; i < 30; ++i) Feed("line " + std::to_string(i) + "\r\n");
    Feed("tail");
    const QImage image = ShownPicture(*view);
    ASSERT_TRUE(view->HasVertBar());
    // The end is followed: the last line (with "tail") is on the view.
    const int last = doc->Screen().RingLastLine();
    // Following the end means that the last full page is on view: the position is the number of
    // lines less one page.
    EXPECT_EQ(view->VertPos(), view->TotalLines() - view->PageLines());
    const QRgb back = Rgb(TermSettings().colors.backNormal);
    const QRgb text = Rgb(TermSettings().colors.textNormal);
    EXPECT_TRUE(InkIn(image, view->CellsRect(last, 0, 4), back, text).textSeen);
    EXPECT_EQ(InkIn(image, view->CellsRect(last, 4, 5), back, text).inked, 0);
    EXPECT_TRUE(InkIn(image, view->CellsRect(last - 1, 0, 6), back, text).textSeen);
}

TEST_F(KvlViewTest, BackScrollShowsTheRingInItsOwnColoursAndPageDownReturns) {
    SetEmulation(EMU_VT100);
    MakeView(80, 24);
    for (int i = 0; i < 60; ++i) Feed("ring line " + std::to_string(i) + "\r\n");
    // Line up at the top of the screen goes back into the ring.
    ASSERT_EQ(view->VertPos(), 0);
    // On the screen the position is 0 however many lines the ring holds, so one line up from there
    // can only lead into the ring.
    view->ScrollVert(ScrollKind::kLineUp);
    ASSERT_TRUE(view->IsBackScroll());
    const QImage image = ShownPicture(*view);
    const QRgb back = Rgb(TermSettings().colors.backScroll);
    const QRgb text = Rgb(TermSettings().colors.textScroll);
    const int top = view->VertPos();
    // The page may reach past the ring's last line, and GetLineText is asked for lines up to that
    // one only.
    for (int line = top; line < top + view->PageLines() && line <= doc->Screen().RingLastLine(); ++line) {
        // The fed text is ASCII, so the length in bytes is also the number of cells and the index
        // of the first empty cell.
        const int length = static_cast<int>(std::strlen(doc->Screen().GetLineText(RingLine(line))));
        if (length > 0) {
            EXPECT_TRUE(InkIn(image, view->CellsRect(line, 0, 1), back, text).textSeen) << line;
        }
        EXPECT_EQ(InkIn(image, view->CellsRect(line, length, length + 1), back, text).inked, 0) << line;
    }
    int column = 0, line = 0;
    view->GetCaretTextPos(&column, &line);
    // While the ring is shown there is no caret on it, and its line comes back as 0x80000000. The
    // cast is needed because that value is negative as an int.
    EXPECT_EQ(static_cast<unsigned>(line), 0x80000000u);

    // Page down at the end of the ring goes back to the screen; the toggle comes back where it left.
    view->ScrollVert(ScrollKind::kBottom);
    // The position at the ring's end is kept for the toggle: leaving by page down stores it, and
    // the next back-scroll has to start from it.
    const int end = view->VertPos();
    view->ScrollVert(ScrollKind::kPageDown);
    EXPECT_FALSE(view->IsBackScroll());
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
    view->OnBackScroll();
    EXPECT_TRUE(view->IsBackScroll());
    EXPECT_EQ(view->VertPos(), end);
    view->OnBackScroll();
    EXPECT_FALSE(view->IsBackScroll());
}

TEST_F(KvlViewTest, BackScrollWithNothingToShowIsLeftAtOnce) {
    SetEmulation(EMU_VT100);
    MakeView();
    // The ring of a new document holds no text to go back to, so the toggle must leave the view on
    // the screen and not on an empty page.
    view->OnBackScroll();
    EXPECT_FALSE(view->IsBackScroll());
}

TEST_F(KvlViewTest, LinesDroppedFromAFullRingKeepTheSameTextOnView) {
    SetEmulation(EMU_TTY);
    MakeView(80, 10);
    std::string text;
    for (int i = 0; i < kRingLineCount + 5; ++i) text += "L" + std::to_string(i) + "\r\n";
    Feed(text);
    // Five lines more than the ring holds: the oldest are gone and the last index stays at its
    // maximum. From here on each new line drops one.
    ASSERT_EQ(doc->Screen().RingLastLine(), kRingLineCount - 1);
    view->ScrollVert(ScrollKind::kPosition, 3000);
    ASSERT_TRUE(view->IsBackScroll());
    const QImage before = ShownPicture(*view);
    Feed("more 1\r\nmore 2\r\nmore 3\r\n");
    // Three new lines drop three old ones, so the same text is now found three indexes lower: 3000
    // less 3 is 2997. An unchanged position would have let the text slide up on the view.
    EXPECT_EQ(view->VertPos(), 2997);
    EXPECT_EQ(ShownPicture(*view), before);

    // At the end the text moves up with the ring.
    view->ScrollVert(ScrollKind::kBottom);
    // In this mode the ring is the normal view, so reaching its end already leaves back-scroll.
    // With a screen emulation it takes a page down.
    EXPECT_FALSE(view->IsBackScroll());
    Feed("newest\r\n");
    const QImage after = ShownPicture(*view);
    const QRgb back = Rgb(TermSettings().colors.backNormal);
    const QRgb ink = Rgb(TermSettings().colors.textNormal);
    for (int line = view->VertPos(); line <= doc->Screen().RingLastLine(); ++line) {
        const int length = static_cast<int>(std::strlen(doc->Screen().GetLineText(RingLine(line))));
        // From the end of the text to the right edge nothing may be left of a longer line that
        // stood there before the move.
        EXPECT_EQ(InkIn(after, view->CellsRect(line, length, 81), back, ink).inked, 0) << line;
        // The line break after "newest" leaves an empty last line, which has no ink to look for.
        if (length > 0) {
            EXPECT_GT(InkIn(after, view->CellsRect(line, 0, length), back, ink).inked, 0) << line;
        }
    }
}

TEST_F(KvlViewTest, TheWheelScrollsByTheSystemLinesAndKeepsTheRemainder) {
    SetEmulation(EMU_TTY);
    MakeView(80, 10);
    for (int i = 0; i < 50; ++i) Feed("w" + std::to_string(i) + "\r\n");
    const int end = view->VertPos();
    const int lines = QApplication::wheelScrollLines();
    // Qt counts 120 units for one notch of a wheel; a positive value turns it away from the user
    // and scrolls up.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    };
    wheel(60);
    EXPECT_EQ(view->VertPos(), end);  // half a notch: nothing yet
    wheel(60);
    // The two halves add up to 120 and give one notch, so the first 60 must have been kept and not
    // dropped.
    EXPECT_EQ(view->VertPos(), end - lines);
    EXPECT_TRUE(view->IsBackScroll());
    wheel(-120);
    EXPECT_EQ(view->VertPos(), end);
    // Scrolling down to the end by wheel leaves back-scroll in the same way as a jump to the
    // bottom does.
    EXPECT_FALSE(view->IsBackScroll());
}

TEST_F(KvlViewTest, LineCaretIsTwoPixelsAtTheBottomOfTheCursorCell) {
    SetEmulation(EMU_VT100);
    MakeView();
    Feed("\x1b[3;5H");
    view->setFocusPolicy(Qt::StrongFocus);
    // A widget has the focus only while its window is active, so the window is activated first and
    // the wait below lets the platform carry it out.
    view->activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
    QImage image = ShownPicture(*view);
    const QRect cell = view->CellsRect(2, 4, 5);
    const QRgb back = Rgb(0x000000);
    EXPECT_NE(image.pixel(cell.left(), cell.bottom()), back);
    EXPECT_NE(image.pixel(cell.left(), cell.bottom() - 1), back);
    // QRect::bottom() is the last pixel row inside the cell. The caret takes that row and the one
    // above, and the third from the bottom is background again.
    EXPECT_EQ(image.pixel(cell.left(), cell.bottom() - 2), back);

    TermSettings().bLineCaret = false;
    doc->SendHint(term_hint::Make(HINT_TERM_REDRAW));
    // The shape changes while a caret is up, so the focus is dropped and taken again before the
    // next picture. The block caret then reaches the cell's top row, which the line caret left
    // empty.
    view->clearFocus();
    view->setFocus();
    image = ShownPicture(*view);
    EXPECT_NE(image.pixel(cell.left(), cell.top()), back);
}

TEST_F(KvlViewTest, Utf8WithFixedProportionalWidthsKeepsEveryCharacterInItsCells) {
    SetEmulation(EMU_VT100);
    doc->SetKanjiCode(KANJI_UTF8);
    // The font settings are made before the view exists, so it starts out with them.
    TermSettings().bPropFont = true;
    TermSettings().bPropFixed = true;
    MakeView();
    // 'i' is narrow and 'W' wide in a proportional font, so widths taken from the font would push
    // later characters out of their cells. The second row does the same with half-width and
    // full-width Japanese.
    Feed(
        "\x1b[H"
        "iiiiWWWW漢字mm"
        "\x1b[2;1H"
        "ﾃｽﾄ全角");
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
}

TEST_F(KvlViewTest, ColourSettingsRoundTripThroughSectionColor) {
    TermSettings().colors.palette[1] = 0x123456;
    TermSettings().colors.backScroll = 0x654321;
    TermSettings().bLineCaret = false;
    CKvlView::SaveGlobalSettings();
    // Everything goes back to the defaults, so that the values checked after loading can only come
    // from the profile.
    TermSettings() = TermViewSettings{};
    EXPECT_EQ(app_->GetProfileInt("Color", "Red", 0), 0x123456);
    CKvlView::LoadGlobalSettings();
    EXPECT_EQ(TermSettings().colors.palette[1], 0x123456u);
    EXPECT_EQ(TermSettings().colors.backScroll, 0x654321u);
    EXPECT_FALSE(TermSettings().bLineCaret);
    // A colour the test never changed comes back as its default, black.
    EXPECT_EQ(TermSettings().colors.textNormal, 0u);
}

TEST_F(KvlViewTest, TheFindDirectionIsKeptAsSearchDown) {
    // Unset, every view's find starts downwards.
    g_bFindDown = false;
    // The flag was set to false just before, so a true here shows that loading sets it when
    // nothing is stored.
    CKvlView::LoadGlobalSettings();
    EXPECT_TRUE(g_bFindDown);
    g_bFindDown = false;
    CKvlView::SaveGlobalSettings();
    // The default of 7 tells a stored 0 from a key that was never written.
    EXPECT_EQ(app_->GetProfileInt("View", "SearchDown", 7), 0);
    g_bFindDown = true;
    CKvlView::LoadGlobalSettings();
    EXPECT_FALSE(g_bFindDown);
    // The flag is global, so it is set back to its usual value for the tests that follow.
    g_bFindDown = true;
}

}  // namespace
}  // namespace kvtest
