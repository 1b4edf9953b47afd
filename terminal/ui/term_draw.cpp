/*
 * Turns stored terminal cells into painted text. Colour helpers map an attribute byte or the view
 * mode to COLORREF values, and CutRuns groups neighbouring characters that look alike. TermPainter
 * works in steps: SetFonts prepares the raw fonts, a Load call decodes one line into member
 * arrays, and the Draw calls paint ranges of that line. Each load overwrites the previous line, so
 * a line must be drawn before the next is loaded. Settings and fonts sit in function-local statics
 * shared by the callers.
 */
#include "terminal/ui/term_draw.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "gui/my_view.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

TermViewSettings& TermSettings() {
    static TermViewSettings settings;
    return settings;
}

// The lowest byte is red, the reverse of the usual RRGGBB notation: 0x000040 becomes red 64, green
// 0, blue 0.
QColor ColorFromRef(uint32_t ref) {
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>(ref >> 8 & 0xFF),
                  static_cast<int>(ref >> 16 & 0xFF));
}

// With the default palette, 0x47 gives foreground entry 7 (white) on background entry 4 (0xFF0000,
// which is blue in this byte order).
CellColors AttributeColors(const TermColors& colors, uint8_t attr, bool inverted) {
    const uint32_t text = colors.palette[attr & kAttrForegroundMask];
    const uint32_t back = colors.palette[(attr & kAttrBackgroundMask) >> 4];
    return inverted ? CellColors{back, text} : CellColors{text, back};
}

CellColors RingColors(const TermColors& colors, bool backScroll, bool inverted) {
    const uint32_t text = backScroll ? colors.textScroll : colors.textNormal;
    const uint32_t back = backScroll ? colors.backScroll : colors.backNormal;
    return inverted ? CellColors{back, text} : CellColors{text, back};
}

// Back-scroll is tested first and so wins over screen mode. Reverse counts in screen mode alone,
// where it cancels against the flash: reverse without flash gives palette 7, both together give
// palette 0.
uint32_t EraseColor(const TermColors& colors, bool screenMode, bool backScroll, bool reverse, bool flash) {
    if (backScroll) return flash ? colors.textScroll : colors.backScroll;
    if (!screenMode) return flash ? colors.textNormal : colors.backNormal;
    if (reverse) flash = !flash;
    return flash ? colors.palette[7] : colors.palette[0];
}

// Only the first cell of a character is looked at. With one font class, no selection, charCell {0,
// 2, 3} and attributes 7, 7, 7, 1, the result is two runs, [0, 2) and [2, 3). A row without
// characters gives 0.
int CutRuns(const uint8_t* attrs, const uint8_t* classes, const int16_t* charCell, int charCount,
            int selFirst, int selEnd, TermRun* runs, int maxRuns) {
    int n = 0;
    for (int i = 0; i < charCount && n < maxRuns; ++i) {
        const int cell = charCell[i];
        // A two-cell character counts as selected by its starting cell: one at cells 2 and 3 stays
        // unselected when the selection begins at 3.
        const TermRun next{i, i + 1, attrs[cell], classes[cell], cell >= selFirst && cell < selEnd};
        if (n > 0) {
            TermRun& last = runs[n - 1];
            if (last.attr == next.attr && last.fontClass == next.fontClass &&
                last.selected == next.selected) {
                last.end = i + 1;
                continue;
            }
        }
        runs[n++] = next;
    }
    // Out of room: the last run takes the rest in its own colours.
    if (n == maxRuns && n > 0) runs[n - 1].end = charCount;
    return n;
}

// ---- Fonts ------------------------------------------------------------------------------------------

namespace {

TermCellMetrics MetricsOf(const QFont& font, int cellWidth, int lineHeight) {
    QFontMetrics fm(font);
    TermCellMetrics m;
    // A width or height of zero or less means "measure the font". The floor of 1 keeps a cell from
    // having no size.
    m.cellWidth = std::max(1, cellWidth > 0 ? cellWidth : fm.horizontalAdvance(QLatin1Char('M')));
    m.lineHeight = std::max(1, lineHeight > 0 ? lineHeight : fm.height() + fm.leading());
    m.ascent = fm.ascent();
    return m;
}

// A face that has the Japanese characters, for a screen font that lacks them.
QString JapaneseFamily() {
    // The search runs once, at the first call, and its answer is kept for the life of the process,
    // so fonts installed later are not noticed. The two named faces are preferred over whatever
    // else supports Japanese.
    static const QString family = [] {
        for (const QString& f : {QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")}) {
            if (QFontDatabase::families().contains(f)) return f;
        }
        const QStringList all = QFontDatabase::families(QFontDatabase::Japanese);
        return all.isEmpty() ? QString() : all.first();
    }();
    return family;
}

}  // namespace

// Returns a reference to one cached set, which a later call may rewrite in place. If the screen
// fonts are absent after a set was made, that last set is returned unchanged.
const TermFonts& CurrentTermFonts() {
    static TermFonts fonts;
    static bool made = false;
    const QFont* fixed = g_afontScreen[ScreenFontIndex(kFixedFont, SCREENFONT_NORMAL)].get();
    const QFont* prop = g_afontScreen[ScreenFontIndex(kPropFont, SCREENFONT_NORMAL)].get();
    if (fixed && prop) {
        // `made` is also true after the default set below, so it is this comparison that lets the
        // real screen fonts replace the defaults.
        if (!made || fonts.fixed != *fixed || fonts.prop != *prop ||
            fonts.metrics[0].cellWidth != g_anCharWidth[0] || fonts.metrics[1].cellWidth != g_anCharWidth[1]) {
            fonts.fixed = *fixed;
            fonts.prop = *prop;
            fonts.metrics[0] = MetricsOf(*fixed, g_anCharWidth[0], g_anLineHeight[0]);
            fonts.metrics[1] = MetricsOf(*prop, g_anCharWidth[1], g_anLineHeight[1]);
            made = true;
        }
    } else if (!made) {
        // Before the view base has built the screen fonts (tests of the view alone): the Japanese faces at
        // twelve points.
        fonts.fixed = QFont(QStringLiteral("IPAGothic"));
        // 16 pixels are twelve points at 96 dpi.
        fonts.fixed.setPixelSize(16);
        fonts.prop = QFont(QStringLiteral("IPAPGothic"));
        fonts.prop.setPixelSize(16);
        fonts.metrics[0] = MetricsOf(fonts.fixed, 0, 0);
        fonts.metrics[1] = MetricsOf(fonts.prop, 0, 0);
        made = true;
    }
    return fonts;
}

// ---- The painter ------------------------------------------------------------------------------------

TermPainter::TermPainter() {
    // Loads fonts at once, so a painter can draw before anyone calls SetFonts; the cells start as
    // those of the fixed font.
    SetFonts(CurrentTermFonts(), 0);
}

// Both fonts are loaded whatever `cells` says, since DrawFixed picks between them per call;
// `cells` settles only the grid they are placed on.
void TermPainter::SetFonts(const TermFonts& fonts, int cells) {
    m_metrics = fonts.metrics[cells == 1 ? 1 : 0];
    m_propFont = fonts.prop;
    const QString japanese = JapaneseFamily();
    const QFont* bases[2] = {&fonts.fixed, &fonts.prop};
    for (int i = 0; i < 2; ++i) {
        const QFont& base = *bases[i];
        QFont bold = base;
        bold.setBold(true);
        QFont twice = base;
        // QFontInfo reports the resolved pixel size even for a font set in points, where
        // QFont::pixelSize() would return -1.
        twice.setPixelSize(std::max(2, QFontInfo(base).pixelSize() * 2));
        const QFont variants[kVariants] = {base, bold, twice};
        for (int v = 0; v < kVariants; ++v) {
            m_fonts[i].primary[v] = QRawFont::fromFont(variants[v]);
            QFont other = variants[v];
            // Only the family changes, so a fallback glyph keeps the weight and size of its
            // neighbours.
            other.setFamily(japanese);
            m_fonts[i].fallback[v] = QRawFont::fromFont(other);
        }
    }
    // Distance of the underline below the ascent: a line height of 16 with ascent 12 gives min(3,
    // 2) = 2, which puts the line at pixel row 14 of the cell.
    m_nUnderline = std::max(1, std::min(m_metrics.lineHeight - m_metrics.ascent - 1, 2));
}

// The bytes 41 82 A0 42 become three characters at cells 0, 1 and 3 with 1, 2 and 1 columns.
int TermPainter::LoadCells(const char* cells, int count, bool stopAtNul) {
    int n = 0;
    for (int i = 0; i < count && n < kMaxChars;) {
        const auto b = static_cast<uint8_t>(cells[i]);
        if (b == 0 && stopAtNul) break;
        const auto k = static_cast<std::size_t>(n);
        m_charCell[k] = static_cast<int16_t>(i);
        // The arrays are reused from line to line, and a leftover value here would be drawn as the
        // second half of a surrogate pair.
        m_low[k] = 0;
        if (platform::codepage::IsLeadByte(b) && i + 1 < count &&
            platform::codepage::IsTrailByte(static_cast<uint8_t>(cells[i + 1]))) {
            const char16_t u = platform::codepage::CharToUtf16(
                static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(cells[i + 1])));
            // A pair with no mapping turns into a blank but keeps its two columns, so the text
            // after it stays aligned.
            m_units[k] = u != 0 ? u : u' ';
            m_columns[k] = 2;
            i += 2;
        } else {
            const char16_t u = b >= 0x20 ? platform::codepage::CharToUtf16(b) : 0;
            m_units[k] = u != 0 ? u : u' ';
            m_columns[k] = 1;
            ++i;
        }
        ++n;
    }
    m_nChars = n;
    return n;
}

// m_charCell counts array entries while m_columns counts screen columns. A wide character fills
// one entry here, so the two can drift apart along the line.
int TermPainter::LoadWideCells(const char16_t* cells, int count, bool stopAtNul) {
    int n = 0;
    for (int i = 0; i < count && n < kMaxChars; ++i) {
        const char16_t u = cells[i];
        if (u == 0 && stopAtNul) break;
        const auto k = static_cast<std::size_t>(n);
        m_charCell[k] = static_cast<int16_t>(i);
        m_low[k] = 0;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && cells[i + 1] >= 0xDC00 && cells[i + 1] <= 0xDFFF) {
            // The pair is one character in its first cell; the second cell shows nothing of its own.
            m_units[k] = u;
            m_low[k] = cells[i + 1];
            m_columns[k] = static_cast<uint8_t>(GetCachedCharColumns(u) + GetCachedCharColumns(cells[i + 1]));
            ++i;
        } else {
            m_units[k] = u < 0x20 ? u' ' : u;
            m_columns[k] = static_cast<uint8_t>(GetCachedCharColumns(u));
        }
        ++n;
    }
    m_nChars = n;
    return n;
}

void TermPainter::DrawGlyphs(QPainter& painter, const QRawFont& font, int count, const QColor& color) {
    if (count <= 0) return;
    m_run.setRawFont(font);
    // setRawData keeps pointers instead of copying, so both arrays must stay unchanged until the
    // draw call below is done. Positions are already absolute, hence the origin (0, 0).
    m_run.setRawData(m_glyphs.data(), m_positions.data(), count);
    painter.setPen(color);
    painter.drawGlyphRun(QPointF(0, 0), m_run);
}

// Uses its own one-glyph buffers because DrawFixed calls it while still filling m_glyphs and
// m_positions.
void TermPainter::DrawSqueezed(QPainter& painter, const QRawFont& font, quint32 glyph, QPointF at,
                               double scale, const QColor& color) {
    painter.save();
    // Moving before scaling makes the glyph shrink towards its own origin; the other order would
    // scale its position on the line as well.
    painter.translate(at);
    painter.scale(scale, 1.0);
    m_oneGlyph = glyph;
    m_onePosition = QPointF(0, 0);
    m_run.setRawFont(font);
    m_run.setRawData(&m_oneGlyph, &m_onePosition, 1);
    painter.setPen(color);
    painter.drawGlyphRun(QPointF(0, 0), m_run);
    painter.restore();
}

void TermPainter::DrawFixed(QPainter& painter, int x, int y, int from, int to, uint8_t fontClass,
                            bool proportional, const QColor& color) {
    // Out-of-range bounds are cut to the loaded line, and a reversed range becomes empty.
    from = std::clamp(from, 0, m_nChars);
    to = std::clamp(to, from, m_nChars);
    if (from == to) return;
    const FontSet& set = m_fonts[proportional ? 1 : 0];
    const bool doubleSize = fontClass == FONT_DOUBLE_HEIGHT_TOP || fontClass == FONT_DOUBLE_HEIGHT_BOTTOM;
    const Variant variant = doubleSize ? kDouble : fontClass == FONT_BOLD ? kBold : kNormal;
    const QRawFont& primary = set.primary[variant];
    const QRawFont& fallback = set.fallback[variant];
    const int scale = CellsPerChar(fontClass);
    const int cell = m_metrics.cellWidth * scale;

    // The baseline: a double-size glyph's upper half shows in the upper row, its lower half below it.
    int baseline = y + m_metrics.ascent;
    if (doubleSize) {
        // Both halves share one baseline. With ascent 12 and line height 16, the upper row at y 0
        // gives 24, and the lower row at y 16 gives 16 + 24 - 16 = 24. No clip is set here, so
        // hiding the other half is up to the caller's clip.
        baseline = y + 2 * m_metrics.ascent;
        if (fontClass == FONT_DOUBLE_HEIGHT_BOTTOM) baseline -= m_metrics.lineHeight;
    }
    // Plain double width stretches the normal glyphs.
    const bool stretch = fontClass == FONT_DOUBLE_WIDTH;

    int nPrimary = 0;
    int nFallback = 0;
    int column = 0;
    for (int i = from; i < to; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const QChar pair[2] = {QChar(m_units[k]), QChar(m_low[k])};
        const int units = m_low[k] != 0 ? 2 : 1;
        // Stretched positions are computed in the halved coordinates of the 2x scale applied
        // later. For x 40, column 3 and width 8, 20 + 24 = 44 lands on pixel 88, the same as 40 +
        // 3 * 16.
        const double px = stretch ? x / 2.0 + column * m_metrics.cellWidth : x + column * cell;
        const QPointF pos(px, baseline);
        // Advanced before any `continue`, so blanks and characters without a glyph still take
        // their room, and the final value gives the underline's width.
        column += m_columns[k];
        if (m_units[k] == u' ') continue;
        quint32 glyph = 0;
        int got = 1;
        const QRawFont* font = nullptr;
        // Glyph 0 is a font's "missing character" box, so it counts as not found and the fallback
        // gets its turn.
        if (primary.isValid() && primary.glyphIndexesForChars(pair, units, &glyph, &got) && got == 1 &&
            glyph != 0) {
            font = &primary;
        } else {
            // `got` is both capacity and result, so it is reset after the first lookup.
            got = 1;
            if (fallback.isValid() && fallback.glyphIndexesForChars(pair, units, &glyph, &got) && got == 1 &&
                glyph != 0)
                font = &fallback;
        }
        if (!font) continue;
        if (proportional) {
            // A proportional glyph wider than its cells is squeezed into them.
            const int room = m_columns[k] * cell;
            QPointF advance;
            if (font->advancesForGlyphIndexes(&glyph, &advance, 1) && advance.x() > room) {
                // `column` has already passed this character, so its columns are taken off again.
                // An advance of 20 in a room of 16 is scaled by 0.8.
                DrawSqueezed(painter, *font, glyph, QPointF(x + (column - m_columns[k]) * cell, baseline),
                             room / advance.x(), color);
                continue;
            }
        }
        if (font == &primary) {
            m_glyphs[static_cast<std::size_t>(nPrimary)] = glyph;
            m_positions[static_cast<std::size_t>(nPrimary++)] = pos;
        } else {
            m_fallbackGlyphs[static_cast<std::size_t>(nFallback)] = glyph;
            m_fallbackPositions[static_cast<std::size_t>(nFallback++)] = pos;
        }
    }
    if (stretch) {
        painter.save();
        painter.scale(2.0, 1.0);
    }
    DrawGlyphs(painter, primary, nPrimary, color);
    if (nFallback > 0) {
        // DrawGlyphs reads only m_glyphs and m_positions; overwriting them is fine now because the
        // primary run has been painted.
        std::copy_n(m_fallbackGlyphs.begin(), nFallback, m_glyphs.begin());
        std::copy_n(m_fallbackPositions.begin(), nFallback, m_positions.begin());
        DrawGlyphs(painter, fallback, nFallback, color);
    }
    if (stretch) painter.restore();
    if (fontClass == FONT_UNDERLINE)
        painter.fillRect(x, y + m_metrics.ascent + m_nUnderline, column * cell, 1, color);
}

// Characters take their natural advances here, so they need not line up with the cell columns.
void TermPainter::DrawLaidOut(QPainter& painter, int x, int y, int width, int from, int to,
                              const QColor& color) {
    from = std::clamp(from, 0, m_nChars);
    to = std::clamp(to, from, m_nChars);
    if (from == to) return;
    // resize(0) keeps the string's capacity, so repeated calls reuse the buffer.
    m_layoutText.resize(0);
    for (int i = from; i < to; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_layoutText.append(QChar(m_units[k]));
        if (m_low[k] != 0) m_layoutText.append(QChar(m_low[k]));
    }
    m_layout.setFont(m_propFont);
    m_layout.setText(m_layoutText);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    // Only one line is created, so its width is made huge to keep the text from wrapping and
    // losing its tail.
    if (line.isValid()) line.setLineWidth(1e6);
    m_layout.endLayout();
    painter.save();
    painter.setClipRect(QRect(x, y, width, m_metrics.lineHeight), Qt::IntersectClip);
    painter.setPen(color);
    const QFontMetrics fm(m_propFont);
    // The layout is placed by its top, so this shifts it to put the baseline at the row's ascent,
    // which may come from the fixed font. Ascents of 12 and 14 start it 2 pixels above y, where
    // the clip trims it.
    m_layout.draw(&painter, QPointF(x, y + m_metrics.ascent - fm.ascent()));
    painter.restore();
}
