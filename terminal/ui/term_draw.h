// What the terminal view paints with: the program-wide colours and font choices, the cell metrics,
// the mapping of attribute bytes and font classes to colours and fonts, the cutting of a row into
// runs, and a text painter that puts every character on its cell with buffers it keeps (painting is
// on the path of every received character, so nothing here allocates per cell or per row).
#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <cstdint>

class QPainter;

// ---- Program-wide settings ------------------------------------------------------------------------

// Section Color: COLORREF values 0x00BBGGRR.
struct TermColors {
    uint32_t textNormal = 0x000000;
    uint32_t backNormal = 0xFFFFFF;
    uint32_t textScroll = 0x000040;
    uint32_t backScroll = 0xC0C0C0;
    // BackTerm, Red, Green, Yellow, Blue, Magenta, Cyan, TextTerm.
    std::array<uint32_t, 8> palette = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                       0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
};

// The view settings every terminal view shares.
struct TermViewSettings {
    TermColors colors;
    bool bLineCaret = true;   // the caret is a 2-pixel line under the cell
    bool bPropFont = false;   // UTF-8 text in the proportional font
    bool bPropFixed = false;  // ... with every character forced to its cells
};
TermViewSettings& TermSettings();

QColor ColorFromRef(uint32_t colorRef);

// ---- Colours of a cell ----------------------------------------------------------------------------

struct CellColors {
    uint32_t text;
    uint32_t back;
    bool operator==(const CellColors&) const = default;
};
// Foreground palette entry from bits 0-2, background from bits 4-6; inverted swaps them.
CellColors AttributeColors(const TermColors& colors, uint8_t attr, bool inverted);
// Ring colours: TextNormal on BackNormal, or TextScroll on BackScroll in back-scroll mode.
CellColors RingColors(const TermColors& colors, bool backScroll, bool inverted);
// The erase colour of the client area: BackNormal, BackScroll, or palette 0 in screen mode; while the
// visual bell flashes TextNormal, TextScroll or palette 7 (reverse screen swaps flash and normal in
// screen mode).
uint32_t EraseColor(const TermColors& colors, bool screenMode, bool backScroll, bool reverse, bool flash);

// ---- Font classes ---------------------------------------------------------------------------------

// Cells a character of the class takes on the screen: 2 for double width and both double-height
// halves, else 1.
constexpr int CellsPerChar(uint8_t fontClass) {
    return fontClass >= 5 && fontClass <= 7 ? 2 : 1;
}

// ---- Runs -----------------------------------------------------------------------------------------

// A run of characters drawn with one text call: characters [first, end) of a row.
struct TermRun {
    int first;
    int end;
    uint8_t attr;
    uint8_t fontClass;
    bool selected;
    bool operator==(const TermRun&) const = default;
};
// Cuts a row's characters into runs of equal attribute, font class and selection state. Character i
// starts at cell charCell[i] and takes its attribute and class from that cell; the cells selFirst ..
// selEnd - 1 are selected (none when selFirst >= selEnd). Returns the runs written (at most maxRuns;
// the last one then takes the rest).
int CutRuns(const uint8_t* attrs, const uint8_t* classes, const int16_t* charCell, int charCount,
            int selFirst, int selEnd, TermRun* runs, int maxRuns);

// ---- Metrics and fonts ----------------------------------------------------------------------------

struct TermCellMetrics {
    int cellWidth = 8;
    int lineHeight = 16;
    int ascent = 12;
};

// The fonts of the views: the fixed and the proportional screen font, and the cells of each (index 0
// fixed, 1 proportional).
struct TermFonts {
    QFont fixed;
    QFont prop;
    std::array<TermCellMetrics, 2> metrics;
};
// The program's screen fonts as the view base last built them (a default set before it has).
const TermFonts& CurrentTermFonts();

// ---- Painting text --------------------------------------------------------------------------------

// Paints one line at a time: the line's cells are decoded once into characters (LoadCells,
// LoadWideCells), then each run of them is drawn with one call. The buffers live in the painter.
class TermPainter {
  public:
    // More characters than a line can hold (255 cells, 80 ring bytes).
    static constexpr int kMaxChars = 256;

    TermPainter();

    // Takes the fonts (after a font change); the cells are those of font `cells` (0 fixed, 1
    // proportional).
    void SetFonts(const TermFonts& fonts, int cells);

    // Code page 932 cells: a double-byte character is one character of two columns; a byte with no
    // character (a control, a lone lead byte) is a blank. Stops at the first NUL when `stopAtNul`.
    // Returns the characters.
    int LoadCells(const char* cells, int count, bool stopAtNul);
    // UTF-16 cells, each one character of its display width (GetCachedCharColumns); a surrogate pair
    // is one character in its first cell. Stops at the first NUL when `stopAtNul`.
    int LoadWideCells(const char16_t* cells, int count, bool stopAtNul);

    int CharCount() const { return m_nChars; }
    // Cell where character i starts, and its columns.
    const int16_t* CharCells() const { return m_charCell.data(); }
    int CharColumns(int i) const { return m_columns[static_cast<std::size_t>(i)]; }
    char16_t CharUnit(int i) const { return m_units[static_cast<std::size_t>(i)]; }

    // Draws characters [from, to) of the loaded line at fixed advances: each starts at x plus the
    // columns before it times the cell width, times 2 for the double-width classes (5, 6, 7). The line's
    // top is `y`; classes 6 and 7 draw the upper and lower half of a double-size glyph; 1 is bold, 4
    // underlined. Characters that no font has stay blank.
    void DrawFixed(QPainter& painter, int x, int y, int from, int to, uint8_t fontClass, bool proportional,
                   const QColor& color);
    // Characters [from, to) laid out by the text engine in the proportional font from x, clipped to
    // `width` pixels (UTF-8 text in the proportional font without fixed widths).
    void DrawLaidOut(QPainter& painter, int x, int y, int width, int from, int to, const QColor& color);

  private:
    enum Variant { kNormal, kBold, kDouble, kVariants };
    struct FontSet {
        std::array<QRawFont, kVariants> primary;
        std::array<QRawFont, kVariants> fallback;
    };
    void DrawGlyphs(QPainter& painter, const QRawFont& font, int count, const QColor& color);
    void DrawSqueezed(QPainter& painter, const QRawFont& font, quint32 glyph, QPointF at, double scale,
                      const QColor& color);

    std::array<FontSet, 2> m_fonts;  // 0 fixed, 1 proportional
    QFont m_propFont;
    TermCellMetrics m_metrics;
    int m_nUnderline = 1;

    int m_nChars = 0;
    std::array<char16_t, kMaxChars> m_units{};
    std::array<char16_t, kMaxChars> m_low{};  // second unit of a surrogate pair, else 0
    std::array<uint8_t, kMaxChars> m_columns{};
    std::array<int16_t, kMaxChars> m_charCell{};
    // One glyph run's glyphs and positions, and the same again for what the fallback font draws.
    std::array<quint32, kMaxChars> m_glyphs{};
    std::array<QPointF, kMaxChars> m_positions{};
    std::array<quint32, kMaxChars> m_fallbackGlyphs{};
    std::array<QPointF, kMaxChars> m_fallbackPositions{};
    quint32 m_oneGlyph = 0;
    QPointF m_onePosition;
    QGlyphRun m_run;
    QTextLayout m_layout;
    QString m_layoutText;
};
