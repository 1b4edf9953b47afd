// The terminal as a picture: the content's size, the picture's own size for a screen size and a font,
// the screen's characters inked in their cells and nowhere else (attribute colours, stretching, UTF-8
// screens), the last 24 lines of a TTY terminal, and the item's data being the document's.
#include "terminal/ui/kvl_srvr_item.h"

#include <gtest/gtest.h>

#include <QFont>
#include <memory>
#include <optional>
#include <string>

#include "gui/my_view.h"
#include "platform/archive.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

class SrvrItemTest : public TermViewFixture {
  protected:
    void SetUp() override {
        TermViewFixture::SetUp();
        item = std::make_unique<CKvlSrvrItem>(*doc);
    }
    void TearDown() override {
        item.reset();
        TermViewFixture::TearDown();
    }

    const TermCellMetrics& Cells() const { return CurrentTermFonts().metrics[0]; }
    // Cells [col, col + count) of a picture row, in an image stretched by (sx, sy).
    QRect Cell(int row, int col, int count = 1, int sx = 1, int sy = 1) const {
        const TermCellMetrics& m = Cells();
        return QRect(col * m.cellWidth * sx, row * m.lineHeight * sy, count * m.cellWidth * sx,
                     m.lineHeight * sy);
    }
    CellInk ScreenCellInk(const QImage& image, int row, int col, int count = 1, int sx = 1, int sy = 1) {
        const CellColors c = AttributeColors(TermSettings().colors, doc->RowAttrs(Row(row))[col], false);
        return InkIn(image, Cell(row, col, count, sx, sy), Rgb(c.back), Rgb(c.text));
    }

    std::unique_ptr<CKvlSrvrItem> item;
};

TEST_F(SrvrItemTest, OnlyTheContentHasASizeAndItIsAlwaysTheSame) {
    struct Case {
        int emulation;
        int rows;
        int columns;
    };
    for (const Case& c : {Case{EMU_VT100, 24, 80}, Case{EMU_VT52, 50, 132}, Case{EMU_TTY, 10, 40}}) {
        ASSERT_TRUE(doc->SetEmulation(c.emulation));
        doc->SetScreenSize(c.rows, c.columns);
        QSize size(-1, -1);
        EXPECT_TRUE(item->OnGetExtent(DrawAspect::kContent, size));
        EXPECT_EQ(size, QSize(10000, 6000));
        for (DrawAspect other : {DrawAspect::kThumbnail, DrawAspect::kIcon, DrawAspect::kDocPrint}) {
            size = QSize(-1, -1);
            EXPECT_FALSE(item->OnGetExtent(other, size));
            EXPECT_EQ(size, QSize(0, 0));
        }
    }
}

TEST_F(SrvrItemTest, ThePictureIsEightyCellsOfTheFixedFontByTheRowsShown) {
    // The screen fonts as the view base builds them: a cell of 11 by 23 pixels.
    const TermFonts before = CurrentTermFonts();
    const int savedWidth = g_anCharWidth[0], savedHeight = g_anLineHeight[0];
    std::unique_ptr<QFont> savedFixed =
        std::move(g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)]);
    std::unique_ptr<QFont> savedProp =
        std::move(g_afontScreen[ScreenFontIndex(kPropFont, SCREENFONT_NORMAL)]);
    auto useFonts = [](const QFont& fixed, const QFont& prop, int width, int height) {
        g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)] = std::make_unique<QFont>(fixed);
        g_afontScreen[ScreenFontIndex(kPropFont, SCREENFONT_NORMAL)] = std::make_unique<QFont>(prop);
        g_anCharWidth[0] = width;
        g_anLineHeight[0] = height;
    };
    useFonts(before.fixed, before.prop, 11, 23);

    struct Case {
        int emulation;
        int rows;
        int columns;
        QSize extent;
    };
    const Case cases[] = {
        {EMU_VT100, 24, 80, QSize(880, 24 * 23)},
        {EMU_VT100, 50, 132, QSize(880, 50 * 23)},
        {EMU_VT52, 10, 40, QSize(880, 10 * 23)},
        // TTY shows 24 lines whatever the screen's size.
        {EMU_TTY, 50, 132, QSize(880, 24 * 23)},
        {EMU_TTY, 5, 20, QSize(880, 24 * 23)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc->SetEmulation(c.emulation));
        doc->SetScreenSize(c.rows, c.columns);
        EXPECT_EQ(item->DrawExtent(), c.extent) << c.emulation << " " << c.rows << "x" << c.columns;
        EXPECT_EQ(item->Render().size(), c.extent);
    }

    // Back to the fonts the other tests use, and to the settings as they were.
    useFonts(before.fixed, before.prop, before.metrics[0].cellWidth, before.metrics[0].lineHeight);
    EXPECT_EQ(CurrentTermFonts().metrics[0].cellWidth, before.metrics[0].cellWidth);
    g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)] = std::move(savedFixed);
    g_afontScreen[ScreenFontIndex(kPropFont, SCREENFONT_NORMAL)] = std::move(savedProp);
    g_anCharWidth[0] = savedWidth;
    g_anLineHeight[0] = savedHeight;
}

TEST_F(SrvrItemTest, AScreenShowsItsCharactersInTheirCellsInTheirAttributeColours) {
    SetEmulation(EMU_VT100);
    doc->SetKanjiCode(KANJI_SJIS);
    // Plain text, a double-byte character, reverse video and a coloured run, and a character past the
    // picture's 80 columns on a wide screen.
    doc->SetScreenSize(24, 132);
    Feed("\x1B[2;3HAB");
    Feed("\x1B[1;10H" + platform::codepage::FromUtf8("漢"));
    Feed("\x1B[5;70H\x1B[7mZ\x1B[0m");
    Feed("\x1B[24;1H\x1B[31;44mred\x1B[0m");
    Feed("\x1B[3;100HQ");
    const QImage image = item->Render();
    ASSERT_EQ(image.width(), 80 * Cells().cellWidth);

    struct Expect {
        int row;
        int col;
        int cells;
        bool inked;
    };
    const Expect expects[] = {
        {1, 2, 1, true},  {1, 3, 1, true},   {1, 1, 1, false},  {1, 4, 1, false},
        {0, 9, 2, true},  {0, 11, 1, false}, {4, 69, 1, true},  {4, 70, 1, false},
        {23, 0, 3, true}, {23, 3, 1, false}, {2, 0, 80, false},  // row 3 holds only the Q beyond the picture
    };
    for (const Expect& e : expects) {
        const CellInk ink = ScreenCellInk(image, e.row, e.col, e.cells);
        EXPECT_EQ(ink.inked > 0 && ink.textSeen, e.inked) << "row " << e.row << " column " << e.col;
        if (!e.inked) {
            EXPECT_EQ(ink.inked, 0) << "row " << e.row << " column " << e.col;
        }
    }
    // The cells around the inverse Z and the red text take their own background, not the screen's.
    const CellColors inverse = AttributeColors(TermSettings().colors, doc->RowAttrs(Row(4))[69], false);
    EXPECT_EQ(image.pixel(Cell(4, 69).topLeft()), Rgb(inverse.back));
    const CellColors red = AttributeColors(TermSettings().colors, doc->RowAttrs(Row(23))[0], false);
    EXPECT_EQ(image.pixel(Cell(23, 0).topLeft()), Rgb(red.back));
    EXPECT_EQ(image.pixel(Cell(10, 40).center()), Rgb(TermSettings().colors.palette[0]));
}

TEST_F(SrvrItemTest, ThePictureStretchesOntoItsTargetAxisByAxis) {
    SetEmulation(EMU_VT100);
    Feed("\x1B[2;3HM");
    const QSize own = item->DrawExtent();
    const QImage image = item->Render(QSize(own.width() * 2, own.height() * 3));
    EXPECT_GT(ScreenCellInk(image, 1, 2, 1, 2, 3).inked, 0);
    EXPECT_TRUE(ScreenCellInk(image, 1, 2, 1, 2, 3).textSeen);
    EXPECT_EQ(ScreenCellInk(image, 1, 3, 1, 2, 3).inked, 0);
    EXPECT_EQ(ScreenCellInk(image, 2, 2, 1, 2, 3).inked, 0);
}

TEST_F(SrvrItemTest, AUtf8ScreenShowsItsWideCharacters) {
    SetEmulation(EMU_VT100);
    doc->SetKanjiCode(KANJI_UTF8);
    Feed("\x1B[3;5H日本");
    const QImage image = item->Render();
    EXPECT_TRUE(ScreenCellInk(image, 2, 4, 4).textSeen);
    EXPECT_EQ(ScreenCellInk(image, 2, 0, 4).inked, 0);
}

TEST_F(SrvrItemTest, TtyShowsTheLastTwentyFourLinesEndingAtTheCurrentOne) {
    SetEmulation(EMU_TTY);
    doc->SetKanjiCode(KANJI_SJIS);
    // Line k holds k + 1 X's, so the length of each row tells which line it is.
    for (int k = 0; k < 30; ++k)
        Feed(std::string(static_cast<std::size_t>(k + 1), 'X') + (k < 29 ? "\r\n" : ""));
    ASSERT_EQ(doc->RingLastLine(), 29);
    const QImage image = item->Render();
    ASSERT_EQ(image.height(), 24 * Cells().lineHeight);
    const TermColors& colors = TermSettings().colors;
    for (int row = 0; row < 24; ++row) {
        const int length = 6 + row + 1;  // line 6 + row
        const CellInk text =
            InkIn(image, Cell(row, length - 1), Rgb(colors.backNormal), Rgb(colors.textNormal));
        const CellInk after =
            InkIn(image, Cell(row, length, 80 - length), Rgb(colors.backNormal), Rgb(colors.textNormal));
        EXPECT_TRUE(text.textSeen) << "row " << row << ": its last X";
        EXPECT_EQ(after.inked, 0) << "row " << row;
    }
}

TEST_F(SrvrItemTest, ATtyTerminalWithFewLinesShowsThemFromTheTop) {
    SetEmulation(EMU_TTY);
    Feed("first\r\nsecond");
    const QImage image = item->Render();
    const TermColors& colors = TermSettings().colors;
    EXPECT_TRUE(InkIn(image, Cell(0, 0, 5), Rgb(colors.backNormal), Rgb(colors.textNormal)).textSeen);
    EXPECT_TRUE(InkIn(image, Cell(1, 0, 6), Rgb(colors.backNormal), Rgb(colors.textNormal)).textSeen);
    EXPECT_EQ(InkIn(image, Cell(2, 0, 80), Rgb(colors.backNormal), Rgb(colors.textNormal)).inked, 0);
}

TEST_F(SrvrItemTest, TheItemsDataIsTheTerminalFile) {
    // Whatever the document writes, the item writes the same; and what it refuses, the item refuses.
    auto outcome = [](auto&& write) -> std::optional<std::string> {
        platform::ArchiveWriter out;
        try {
            write(out);
        } catch (const platform::ArchiveError&) {
            return std::nullopt;
        }
        return out.Bytes();
    };
    EXPECT_EQ(outcome([&](platform::ArchiveWriter& out) { item->Serialize(out); }),
              outcome([&](platform::ArchiveWriter& out) { doc->Serialize(out); }));
    // An empty terminal file is a new terminal.
    platform::ArchiveReader empty(std::string_view{});
    EXPECT_NO_THROW(item->Serialize(empty));
    const std::string junk = "\x30\xFF\x01\x00";
    platform::ArchiveReader damaged(junk);
    CKvlDoc other;
    ASSERT_TRUE(other.OnNewDocument());
    CKvlSrvrItem otherItem(other);
    bool itemThrew = false, docThrew = false;
    try {
        otherItem.Serialize(damaged);
    } catch (const platform::ArchiveError&) {
        itemThrew = true;
    }
    platform::ArchiveReader again(junk);
    try {
        other.Serialize(again);
    } catch (const platform::ArchiveError&) {
        docThrew = true;
    }
    EXPECT_EQ(itemThrew, docThrew);
}

}  // namespace
}  // namespace kvtest
