/*
 * Draws the rows of an edited document in fixed-width character cells and turns keys, input-method
 * text and mouse actions into editing calls. Positions are screen rows and columns after wrapping;
 * m_ptTopLeft names the first visible cell and, with the cell size, links them to pixels. Changes
 * come back from the document through OnUpdate, which only marks areas dirty or refreshes the
 * scroll ranges, and paintEvent later redraws them from the document's present state. Scrolling
 * goes through ScrollToPosition, which keeps m_ptTopLeft and both bars in step. The constructor
 * joins the document's view list and the destructor leaves it.
 */
#include "editor/ui/com_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "editor/text_decoders.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

using namespace edit_keys;

// Shared by the views and read at each draw, so a changed colour shows only once a view repaints.
EditColors g_editColors;

namespace {

// Rows the wheel scrolls per notch.
constexpr int kWheelRows = 3;
// The caret's width in pixels.
constexpr int kCaretWidth = 2;
// Message number for a file that could not be encoded; its text takes the path as the one
// argument.
constexpr unsigned kIdsCannotOpen = 18209;

}  // namespace

// The view registers with the document before the first UpdateScrollSizes, which already asks the
// document for its row count.
CComView::CComView(CComDoc& doc, QWidget* parent) : CMyView(parent), CComViewState(doc) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole clip
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    m_pVert = new QScrollBar(Qt::Vertical, this);
    m_pHorz = new QScrollBar(Qt::Horizontal, this);
    // A click on a bar must not take the focus from the text, since the caret and the current-line
    // colour are drawn only with focus.
    m_pVert->setFocusPolicy(Qt::NoFocus);
    m_pHorz->setFocusPolicy(Qt::NoFocus);
    connect(m_pVert, &QScrollBar::valueChanged, this, [this] { SyncFromBars(); });
    connect(m_pHorz, &QScrollBar::valueChanged, this, [this] { SyncFromBars(); });
    doc.AddView(this);
    UpdateScrollSizes();
}

// The document pointer is tested because the view may no longer have a document to leave.
CComView::~CComView() {
    if (platform::Document* doc = GetDocument()) doc->RemoveView(this);
}

// The measured width of the fixed font, or the widget font's average while none is measured. The
// result is at least 1 in the fallback, as callers divide by it.
int CComView::CellWidth() const {
    const int width = g_anCharWidth[kFixedFont];
    return width > 0 ? width : std::max(1, fontMetrics().averageCharWidth());
}

int CComView::LineHeight() const {
    const int height = g_anLineHeight[kFixedFont];
    return height > 0 ? height : std::max(1, fontMetrics().height());
}

// Pixel area of the columns from fromColumn up to, not including, toColumn; a negative toColumn
// means up to the right edge. The + 1 leaves one margin cell at the left: with cells 8 wide and
// nothing scrolled, column 0 starts at x = 8 and column 3 at x = 32. A reversed range gives width
// 0.
QRect CComView::CellsRect(int32_t row, int32_t fromColumn, int32_t toColumn) const {
    const int cw = CellWidth(), lh = LineHeight();
    const int left = (fromColumn - m_ptTopLeft.column + 1) * cw;
    const int right = toColumn < 0 ? width() : (toColumn - m_ptTopLeft.column + 1) * cw;
    return QRect(left, (row - m_ptTopLeft.row) * lh, std::max(right - left, 0), lh);
}

// A selection is the ordinary text with its two colours swapped, so it has no colours of its own;
// unknown kinds get the ordinary pair.
void CComView::KindColors(int kind, QColor& text, QColor& back) {
    const EditColors& c = g_editColors;
    switch (kind) {
        case EDITCOLOR_SELECTION: text = c.textBack; back = c.textText; return;
        case EDITCOLOR_CURLINE: text = c.curLineText; back = c.curLineBack; return;
        case EDITCOLOR_COMMENT: text = c.remText; back = c.remBack; return;
        case EDITCOLOR_KEYWORD: text = c.keywordText; back = c.keywordBack; return;
        case EDITCOLOR_STRING: text = c.quoteText; back = c.quoteBack; return;
        case EDITCOLOR_BREAKPOINT: text = c.breakPointText; back = c.breakPointBack; return;
        case EDITCOLOR_MACRO_CURLINE: text = c.macroCurLineText; back = c.macroCurLineBack; return;
        default: text = c.textText; back = c.textBack; return;
    }
}

// ---- painting ---------------------------------------------------------------------------------------------

int CComView::RowKind(int32_t row) const {
    // The caret's row is highlighted only while the view has the focus, nothing is selected and
    // syntax colouring is off; otherwise the highlight would compete with those colours.
    return row == m_ptCaret.row && hasFocus() && !HasSelection() && !IsSyntaxColored() ? EDITCOLOR_CURLINE
                                                                                       : EDITCOLOR_NORMAL;
}

// Draws one row between two columns, a negative endColumn meaning up to the row's end. Backgrounds
// come first, then the characters run by run, then control bytes and marks over them. clearRight
// also colours the area after the text; paintEvent leaves it off where a selection ends inside the
// row.
void CComView::DrawRow(QPainter& dc, int32_t endColumn, bool marks, bool clearRight, int32_t startColumn,
                       int32_t row, int kind) {
    Doc().GetRowText(row, m_rowText);
    m_nDrawKind = kind;
    const auto length = static_cast<int32_t>(m_rowText.size());
    const bool selection = kind == EDITCOLOR_SELECTION;
    QColor text, back;
    if (clearRight) {
        // A colour set for the whole line wins over the row's kind here, but a selection keeps its
        // own colours.
        const int lineKind = selection ? 0 : GetLineColorKind(row);
        KindColors(lineKind != 0 ? lineKind : kind, text, back);
        // Starts at the later of the text's end and startColumn, so a selection that begins beyond
        // the text does not colour the cells before it.
        dc.fillRect(CellsRect(row, std::max(length, startColumn), -1), back);
        // The margin cell belongs to the row too.
        if (startColumn == 0) dc.fillRect(CellsRect(row, m_ptTopLeft.column - 1, m_ptTopLeft.column), back);
    }
    LayoutRow(row, m_rowText, kind, startColumn, endColumn, m_layout);
    const int lh = LineHeight();
    const int ascent = dc.fontMetrics().ascent();
    const std::string_view view(m_rowText);
    for (const ColorRun& run : m_layout.runs) {
        KindColors(run.kind, text, back);
        dc.fillRect(CellsRect(row, run.column, run.column + run.length), back);
        dc.setPen(text);
        MatchRawFont(dc);
        const int32_t end = run.column + run.length;
        // A run never starts on a trail byte: runs start at character boundaries of the row.
        for (int32_t i = run.column; i < end;) {
            // Steps by whole characters, one or two bytes; the minimum of 1 keeps the loop moving
            // if no length is found.
            const auto n = static_cast<int32_t>(
                std::max<std::size_t>(1, platform::codepage::CharLength(view, static_cast<std::size_t>(i))));
            const auto byte = static_cast<uint8_t>(view[static_cast<std::size_t>(i)]);
            // Spaces need only the background filled above, and control bytes are drawn by the
            // loop further down.
            if (byte != ' ' && byte >= 0x20 && byte != 0x7F) {
                // A two-byte character becomes one code with the lead byte high: 0x82 followed by
                // 0xA0 gives 0x82A0.
                const uint16_t code = n == 2 ? static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(view[static_cast<std::size_t>(i) + 1]))
                                             : byte;
                const char16_t unit = platform::codepage::CharToUtf16(code);
                // Each glyph is placed by its own cell, not by the font's advance, so the columns
                // stay aligned whatever the glyph widths. The y value is the baseline.
                if (unit != 0) QueueGlyph(dc, CellsRect(row, i, i).left(), (row - m_ptTopLeft.row) * lh + ascent, unit);
            }
            i += n;
        }
        // The queue must be empty before the next run sets another pen, because queued glyphs are
        // drawn with the pen in force at the flush.
        FlushGlyphs(dc);
    }
    // Control bytes stand out in reverse video as a visible character.
    for (const ControlCell& cell : m_layout.controls) {
        // The cell takes the colours of the run that covers it, or the row's kind if none does,
        // and then swaps them: text colour as background, background colour as pen.
        const ColorRun* run = nullptr;
        for (const ColorRun& r : m_layout.runs)
            if (cell.column >= r.column && cell.column < r.column + r.length) run = &r;
        KindColors(run ? run->kind : kind, text, back);
        dc.fillRect(CellsRect(row, cell.column, cell.column + 1), text);
        dc.setPen(back);
        DrawGlyph(dc, CellsRect(row, cell.column, cell.column).left(), (row - m_ptTopLeft.row) * lh + ascent,
                  static_cast<char16_t>(static_cast<unsigned char>(cell.glyph)));
    }
    if (!marks) return;
    DrawLineEndMark(dc, row);
    const TextPos pos = Doc().PositionFromScreen(0, -1, 0, row);
    const CComLine& line = Doc().Line(pos.line);
    // Index of this row within its wrapped line: if the line's first row is 10, row 12 gives 2.
    const int k = row - Doc().FirstRow(pos.line);
    const int32_t from = line.GetRowStart(k);
    // A negative start means there is no further row in the line, so this one runs to the line's
    // end.
    const int32_t next = line.GetRowStart(k + 1);
    const int32_t to = next < 0 ? line.Length() : next;
    for (int32_t i = from; i < to; ++i) {
        if (line.Text()[static_cast<std::size_t>(i)] != '\t') continue;
        // Tabs are found by byte offset in the line but drawn by column, so the offset is
        // converted before it is compared with the drawn range.
        const int32_t column = line.ColumnFromOffset(i).column;
        if (column >= startColumn && (endColumn < 0 || column < endColumn)) DrawTabMark(dc, column, row);
    }
}

// Building a raw font is costly, so the last one is kept and rebuilt only when the painter's font
// differs. Being called for each run, it normally returns on the first line.
void CComView::MatchRawFont(const QPainter& dc) {
    if (m_bRawFontSet && m_rawFontOf == dc.font()) return;
    m_rawFontOf = dc.font();
    m_rawFont = QRawFont::fromFont(m_rawFontOf);
    m_bRawFontSet = true;
}

// Collects glyphs so that a run of one colour goes out in a single draw call. Index 0 is the
// font's missing-glyph entry and counts as not found.
void CComView::QueueGlyph(QPainter& dc, int x, int y, char16_t unit) {
    quint32 index = 0;
    int count = 1;
    const QChar ch(unit);
    if (!m_rawFont.isValid() || !m_rawFont.glyphIndexesForChars(&ch, 1, &index, &count) || count != 1 || index == 0) {
        // A character the font has no glyph for is left to Qt's font fallback.
        DrawGlyph(dc, x, y, unit);
        return;
    }
    m_glyphIndexes.push_back(index);
    m_glyphPositions.emplace_back(x, y);
}

void CComView::FlushGlyphs(QPainter& dc) {
    if (m_glyphIndexes.empty()) return;
    m_glyphRun.setRawFont(m_rawFont);
    // setRawData does not copy: the glyph run points into the two vectors, so they may be cleared
    // only after drawGlyphRun. Clearing keeps their storage for the next run.
    m_glyphRun.setRawData(m_glyphIndexes.data(), m_glyphPositions.data(), static_cast<int>(m_glyphIndexes.size()));
    dc.drawGlyphRun(QPointF(0, 0), m_glyphRun);
    m_glyphIndexes.clear();
    m_glyphPositions.clear();
}

// The slower path through Qt's text drawing, used for control cells and for characters the raw
// font lacks; y is the baseline.
void CComView::DrawGlyph(QPainter& dc, int x, int y, char16_t unit) {
    // One string for every glyph: its one unit is overwritten in place, never allocated anew.
    if (m_glyph.size() != 1 || m_glyph.isDetached() == false) m_glyph = QString(1, QChar(u' '));
    m_glyph[0] = QChar(unit);
    dc.drawText(x, y, m_glyph);
}

// Nothing is drawn for line ends or tabs here, though DrawRow still calls both at the proper
// places.
void CComView::DrawLineEndMark(QPainter&, int32_t) {}

void CComView::DrawTabMark(QPainter&, int32_t, int32_t) {}

// Paints only the rows the clip touches. With rows 16 high and row 5 at the top, a clip from y =
// 40 to y = 79 covers rows 7 to 9. Selection, caret and drag caret are laid over the finished rows
// in that order.
void CComView::paintEvent(QPaintEvent* event) {
    QPainter dc(this);
    if (g_afontScreen[0]) dc.setFont(*g_afontScreen[0]);
    const QRect clip = event->rect();
    // Also covers the area below the last row, which no DrawRow call reaches.
    dc.fillRect(clip, g_editColors.textBack);
    const int lh = LineHeight();
    const int32_t first = m_ptTopLeft.row + std::max(clip.top(), 0) / lh;
    const int32_t last = std::min(m_ptTopLeft.row + clip.bottom() / lh, Doc().TotalRows() - 1);
    ScreenPos selStart, selEnd;
    // The class name is needed because the QPoint version declared in this class hides the
    // inherited one.
    CComViewState::GetSelection(selStart, selEnd);
    for (int32_t row = first; row <= last; ++row) {
        DrawRow(dc, -1, true, true, 0, row, RowKind(row));
        if (!HasSelection() || row < selStart.row || row > selEnd.row) continue;
        // The selected part is drawn over the ordinary row. For a selection from row 3 to row 5,
        // row 3 is coloured from the start column to the right edge, row 4 in full and row 5 only
        // up to the end column, leaving the rest of it as already drawn.
        if (selStart.row == selEnd.row) DrawRow(dc, selEnd.column, false, false, selStart.column, row, EDITCOLOR_SELECTION);
        else if (row == selStart.row) DrawRow(dc, -1, true, true, selStart.column, row, EDITCOLOR_SELECTION);
        else if (row < selEnd.row) DrawRow(dc, -1, true, true, 0, row, EDITCOLOR_SELECTION);
        else DrawRow(dc, selEnd.column, false, false, 0, row, EDITCOLOR_SELECTION);
    }
    if (hasFocus()) {
        const QRect cell = CellsRect(m_ptCaret.row, m_ptCaret.column, m_ptCaret.column + 1);
        dc.fillRect(QRect(cell.left(), cell.top(), kCaretWidth, lh), g_editColors.textText);
    }
    if (m_bDragCaret) {
        const QRect cell = CellsRect(m_ptDragCaret.row, m_ptDragCaret.column, m_ptDragCaret.column + 1);
        dc.fillRect(QRect(cell.left(), cell.top(), kCaretWidth, lh), Qt::gray);
    }
}

// Draws part of a screen row at the print cell width, with firstColumn at x = 0; a negative count
// means the rest of the row. Both ends are clamped to the text, so a start beyond it draws
// nothing.
void CComView::DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) {
    const std::string text = Doc().GetRowText(line);
    const auto size = static_cast<int32_t>(text.size());
    const int32_t first = std::clamp(firstColumn, 0, size);
    const int32_t end = count < 0 ? size : std::min(size, first + count);
    const int cellWidth = g_anPrintCharWidth[0] > 0 ? g_anPrintCharWidth[0] : dc.fontMetrics().averageCharWidth();
    const std::string_view row(text);
    for (int32_t i = first; i < end;) {
        const auto n = static_cast<int32_t>(std::max<std::size_t>(1, platform::codepage::CharLength(row, static_cast<std::size_t>(i))));
        if (text[static_cast<std::size_t>(i)] != ' ')
            dc.drawText((i - first) * cellWidth, y + dc.fontMetrics().ascent(),
                        ToQString(row.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n))));
        i += n;
    }
}

// Counts screen rows, not document lines, to match the row number DrawLine takes.
int CComView::GetLineCount() const {
    return Doc().TotalRows();
}

// Columns go into x and rows into y.
void CComView::GetSelection(QPoint& ptStart, QPoint& ptEnd) const {
    ScreenPos start, end;
    CComViewState::GetSelection(start, end);
    ptStart = QPoint(start.column, start.row);
    ptEnd = QPoint(end.column, end.row);
}

// ---- repaint and scrolling ------------------------------------------------------------------------------

void CComView::InvalidateRows(int32_t first, int32_t last) {
    // The ends may come in either order and both are included: rows 4 to 6 with row 2 at the top
    // and rows 16 high give y = 32 and a height of 48.
    if (last < first) std::swap(first, last);
    const int lh = LineHeight();
    update(QRect(0, (first - m_ptTopLeft.row) * lh, width(), (last - first + 1) * lh));
}

void CComView::InvalidateFromRow(int32_t row) {
    const int lh = LineHeight();
    // A row above the window counts as its top edge; a row below it leaves a height of 0 and
    // nothing to repaint.
    const int top = std::max((row - m_ptTopLeft.row) * lh, 0);
    update(QRect(0, top, width(), std::max(height() - top, 0)));
}

// Translates the document's change hints into the smallest repaint that covers them. An edit hint
// whose object is of another type is ignored.
void CComView::OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject* object) {
    if (hint == HINT_EDIT_RECORD) {
        const auto* edit = dynamic_cast<CEditHint*>(object);
        if (!edit) return;
        switch (edit->m_nKind) {
            case EDITHINT_LAYOUT:
                UpdateScrollSizes();
                update();
                return;
            case EDITHINT_ROWS:
                InvalidateRows(edit->m_nRow, edit->m_nRow + edit->m_nRows);
                return;
            case EDITHINT_ROW_RELAYOUT:
                InvalidateRows(edit->m_nRow, edit->m_nRow);
                UpdateScrollSizes();
                // The rows below are marked only after the scroll range is refreshed, since that
                // may clamp the top row from which their pixel position is worked out.
                InvalidateFromRow(edit->m_nRow + 1);
                return;
            case EDITHINT_FROM_ROW:
                InvalidateFromRow(edit->m_nRow);
                return;
            case EDITHINT_ROWS_BEFORE:
                // Starts one row early, or two in the next case; for row 0 the area begins above
                // the window and Qt clips it.
                InvalidateRows(edit->m_nRow - 1, edit->m_nRow + edit->m_nRows);
                return;
            case EDITHINT_ROWS_BEFORE2:
                InvalidateRows(edit->m_nRow - 2, edit->m_nRow + edit->m_nRows);
                return;
            case EDITHINT_ROW_PLAIN:
                InvalidateRows(edit->m_nRow, edit->m_nRow);
                return;
            default:
                return;
        }
    }
    if (hint == HINT_EDIT_SETTINGS) {
        UpdateScrollSizes();
        SetCaret(m_ptCaret, true);
        update();
    } else if (hint == HINT_EDIT_REWRAPPED) {
        // After a new wrap the old row and column numbers point at other text, so selection,
        // scroll position and caret all go back to the start before the ranges are worked out
        // again.
        DropSelection();
        m_ptTopLeft = {0, 0};
        SetCaret({0, 0});
        m_nWantedColumn = -1;
        UpdateScrollSizes();
        EnsureCaretVisible();
        update();
    } else if (hint == HINT_EDIT_VIEW) {
        const auto* view = dynamic_cast<CViewHint*>(object);
        // Only the view named in the hint reacts, and repaint draws at once where update would
        // wait for the event loop.
        if (view && view->m_pView == this) repaint();
    }
}

// The bars are placed first because UpdateScrollSizes subtracts their sizes from the text area.
// Each stops short of the corner so that they do not overlap.
void CComView::resizeEvent(QResizeEvent* event) {
    CMyView::resizeEvent(event);
    const int bar = m_pVert->sizeHint().width();
    const int barH = m_pHorz->sizeHint().height();
    m_pVert->setGeometry(width() - bar, 0, bar, height() - barH);
    m_pHorz->setGeometry(0, height() - barH, width() - bar, barH);
    UpdateScrollSizes();
}

// Recomputes the visible cells, clamps the scroll position and loads both bars. The guard stops a
// nested call. One column is taken off for the margin: 640 pixels of text width with cells 8 wide
// give 79 columns. The vertical range ends at the last row, so that row can be scrolled to the
// top.
void CComView::UpdateScrollSizes() {
    if (m_bInScrollSizes) return;
    m_bInScrollSizes = true;
    const int textWidth = width() - (m_pVert->isVisible() ? m_pVert->width() : 0);
    const int textHeight = height() - (m_pHorz->isVisible() ? m_pHorz->height() : 0);
    m_nVisibleColumns = std::max(textWidth / CellWidth() - 1, 1);
    m_nVisibleRows = std::max(textHeight / LineHeight(), 1);
    const int32_t rows = std::max(Doc().TotalRows() - 1, 0);
    m_ptTopLeft.row = std::clamp(m_ptTopLeft.row, 0, rows);
    m_ptTopLeft.column = std::clamp(m_ptTopLeft.column, 0, kEditColumnsMax);
    // Setting a bar emits valueChanged at once. Without this flag SyncFromBars would run while the
    // horizontal bar still holds its old value and put that back into m_ptTopLeft.
    m_bSyncing = true;
    m_pVert->setPageStep(m_nVisibleRows);
    m_pVert->setRange(0, rows);
    m_pVert->setValue(m_ptTopLeft.row);
    m_pHorz->setPageStep(m_nVisibleColumns);
    m_pHorz->setRange(0, kEditColumnsMax);
    m_pHorz->setValue(m_ptTopLeft.column);
    m_bSyncing = false;
    m_bInScrollSizes = false;
}

void CComView::SyncFromBars() {
    if (m_bSyncing) return;
    ScrollToPosition(m_pHorz->value(), m_pVert->value());
}

// Clamps the target, then moves the bars under m_bSyncing so that they do not call back. An
// unchanged position returns early and costs no repaint.
void CComView::ScrollToPosition(int32_t column, int32_t row) {
    column = std::clamp(column, 0, kEditColumnsMax);
    row = std::clamp(row, 0, std::max(Doc().TotalRows() - 1, 0));
    if (column == m_ptTopLeft.column && row == m_ptTopLeft.row) return;
    m_ptTopLeft = {column, row};
    m_bSyncing = true;
    m_pVert->setValue(row);
    m_pHorz->setValue(column);
    m_bSyncing = false;
    update();
}

// A negative direction goes up. The closing call scrolls again if the caret is left outside the
// visible rows.
void CComView::ScrollPage(int direction) {
    ScrollToPosition(m_ptTopLeft.column, m_ptTopLeft.row + direction * m_nVisibleRows);
    EnsureCaretVisible();
}

// Scrolls rows by the least amount: with 24 visible rows from row 0, a caret on row 30 makes row 7
// the top. Columns move to multiples of 8, so that typing does not scroll at each character: with
// 79 visible columns from 0, a caret at column 100 needs at least 23, rounded up to 24. Going
// left, column 13 scrolls to 8.
void CComView::EnsureCaretVisible() {
    int32_t row = m_ptTopLeft.row;
    if (m_ptCaret.row < row) row = m_ptCaret.row;
    else if (m_ptCaret.row >= row + m_nVisibleRows) row = m_ptCaret.row - m_nVisibleRows + 1;
    int32_t column = m_ptTopLeft.column;
    if (m_ptCaret.column < column) {
        column = m_ptCaret.column / 8 * 8;
    } else if (m_ptCaret.column > column + m_nVisibleColumns - 2) {
        const int32_t least = std::max(m_ptCaret.column - m_nVisibleColumns + 2, 0);
        column = std::min((least + 7) / 8 * 8, kEditColumnsMax);
    }
    ScrollToPosition(column, row);
    // Marks the caret's cell and its two neighbours even when nothing scrolled.
    update(CellsRect(m_ptCaret.row, m_ptCaret.column - 1, m_ptCaret.column + 2));
    UpdateImePosition();
}

void CComView::OnCaretRowChanged() {
    ShowCurrentLine(false);
}

// m_nCurLineRow remembers the highlighted row, INT32_MAX meaning none. The old row is marked too,
// so that it loses its colour when the caret leaves it. With a selection nothing happens unless
// forced.
void CComView::ShowCurrentLine(bool force) {
    if (HasSelection() && !force) return;
    if (m_nCurLineRow != INT32_MAX && m_nCurLineRow != m_ptCaret.row) InvalidateRows(m_nCurLineRow, m_nCurLineRow);
    m_nCurLineRow = m_ptCaret.row;
    InvalidateRows(m_nCurLineRow, m_nCurLineRow);
}

void CComView::HideCurrentLine() {
    if (HasSelection()) return;
    if (m_nCurLineRow != INT32_MAX) InvalidateRows(m_nCurLineRow, m_nCurLineRow);
    m_nCurLineRow = INT32_MAX;
}

// ---- input ----------------------------------------------------------------------------------------------

namespace {

// The editor's key table: a key with its modifiers to a command; 0 for none.
unsigned KeyCommand(int key, Qt::KeyboardModifiers mods) {
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Qt's codes for these keys equal their ASCII characters, so the position in kPad is the
    // offset from the first keypad command: '7' gives 7 and '.' gives 10. The order of the string
    // must therefore match the command numbers. Keypad arrows are not in it and go on to the
    // switch.
    if (mods & Qt::KeypadModifier && !ctrl) {
        static constexpr char kPad[] = "0123456789.+-*/=,";
        for (int i = 0; kPad[i]; ++i)
            if (key == kPad[i]) return ID_KEY_NUMPAD_FIRST + static_cast<unsigned>(i);
    }
    switch (key) {
        // Ctrl is tested before Shift, so Ctrl+Shift+Left is the word move and not a selecting
        // one.
        case Qt::Key_Left: return ctrl ? ID_KEY_WORD_LEFT : shift ? ID_KEY_SHIFT_LEFT : ID_KEY_LEFT;
        case Qt::Key_Right: return ctrl ? ID_KEY_WORD_RIGHT : shift ? ID_KEY_SHIFT_RIGHT : ID_KEY_RIGHT;
        case Qt::Key_Up: return shift ? ID_KEY_SHIFT_UP : ID_KEY_UP;
        case Qt::Key_Down: return shift ? ID_KEY_SHIFT_DOWN : ID_KEY_DOWN;
        case Qt::Key_PageUp: return shift ? ID_KEY_SHIFT_PAGEUP : ID_KEY_PAGEUP;
        case Qt::Key_PageDown: return shift ? ID_KEY_SHIFT_PAGEDOWN : ID_KEY_PAGEDOWN;
        case Qt::Key_Home:
            return ctrl ? (shift ? ID_KEY_SHIFT_TOP : ID_KEY_TOP) : shift ? ID_KEY_SHIFT_HOME : ID_KEY_HOME;
        case Qt::Key_End:
            return ctrl ? (shift ? ID_KEY_SHIFT_BOTTOM : ID_KEY_BOTTOM) : shift ? ID_KEY_SHIFT_END : ID_KEY_END;
        case Qt::Key_Delete: return ID_KEY_DELETE;
        case Qt::Key_Backspace: return ID_KEY_BACKSPACE;
        case Qt::Key_Tab: return shift ? ID_KEY_SHIFT_TAB : ID_KEY_TAB;
        // Qt reports Shift+Tab as a key of its own.
        case Qt::Key_Backtab: return ID_KEY_SHIFT_TAB;
        case Qt::Key_Escape: return ID_KEY_ESCAPE;
        default: break;
    }
    if (!ctrl) return 0;
    switch (key) {
        case Qt::Key_C: return ID_EDIT_COPY2;
        case Qt::Key_X: return ID_EDIT_CUT2;
        case Qt::Key_V: return ID_EDIT_PASTE2;
        case Qt::Key_Y: return ID_EDIT_CUT_ROW;
        case Qt::Key_Z: return ID_EDIT_UNDO2;
        // Ctrl+A is redo here, not select all.
        case Qt::Key_A: return ID_EDIT_REDO2;
        default: return 0;
    }
}

}  // namespace

// Does nothing if no file prompt is installed or the user gives no path.
void CComView::InsertUuencodedFile() {
    const auto& ask = GetEditViewServices().askUuencodeFile;
    if (!ask) return;
    const std::optional<std::string> path = ask(*this);
    if (!path || path->empty()) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<std::string> text = UuencodeFile(*path);
    if (text) InsertText(*text);
    // The wait cursor goes before the message box appears, so the box is not shown under it.
    QGuiApplication::restoreOverrideCursor();
    if (!text)
        GetTerminalHost().MessageBox(FormatLineMessage(kIdsCannotOpen, {*path}), MsgButtons::Ok, MsgIcon::Stop);
    update();
}

// Find commands are tried first, then the two commands handled here, then the editing commands.
// False means that none of them took the id.
bool CComView::OnCommand(unsigned id) {
    if (OnFindCommand(id)) return true;
    if (id == ID_UUENCODE_FILE) {
        InsertUuencodedFile();
        return true;
    }
    if (id == ID_TERM_SEND_TEXT) {
        // The document's whole text, as it stands in the window, edits included.
        const auto& send = GetEditViewServices().sendTextToTerminal;
        // The command counts as handled even when no terminal service is set or there is no text
        // to send.
        if (send) {
            if (GlobalText text = Doc().GetAllText()) send(std::move(*text));
        }
        return true;
    }
    if (!OnKeyCommand(id)) return false;
    update();
    return true;
}

bool CComView::OnUpdateCommand(unsigned id, CommandUi& ui) {
    switch (id) {
        case ID_EDIT_COPY: case ID_EDIT_COPY2: case ID_EDIT_CUT: case ID_EDIT_CUT2:
        case ID_EDIT_PASTE: case ID_EDIT_PASTE2: case ID_EDIT_UNDO: case ID_EDIT_UNDO2:
        case ID_EDIT_REDO: case ID_EDIT_REDO2: case ID_EDIT_SELECT_ALL: case ID_EDIT_CUT_ROW:
            ui.enabled = IsCommandEnabled(id);
            return true;
        case edit_find::ID_EDIT_FIND: case edit_find::ID_EDIT_FIND_KEY: case edit_find::ID_EDIT_REPLACE:
        case edit_find::ID_EDIT_REPLACE_KEY: case edit_find::ID_EDIT_REPEAT: case edit_find::ID_EDIT_REPEAT_BACK:
            ui.enabled = !IsWindowMinimized();
            return true;
        case ID_UUENCODE_FILE:
            ui.enabled = true;
            return true;
        case ID_TERM_SEND_TEXT: {
            const auto& can = GetEditViewServices().canSendTextToTerminal;
            // Enabled only if the service is installed and says that a terminal can take text now.
            ui.enabled = can && can();
            ui.checked = false;
            return true;
        }
        default:
            return false;
    }
}

bool CComView::focusNextPrevChild(bool) {
    // Tab and Shift+Tab are the editor's own keys, never a focus move.
    return false;
}

// The key table comes first; what it does not know is treated as typed text. Keys without text and
// unknown Ctrl combinations go to the base class.
void CComView::keyPressEvent(QKeyEvent* event) {
    if (const unsigned id = KeyCommand(event->key(), event->modifiers())) {
        OnKeyCommand(id);
        update();
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.isEmpty() || event->modifiers() & Qt::ControlModifier) {
        CMyView::keyPressEvent(event);
        return;
    }
    const std::string bytes = platform::codepage::FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    // The text was converted to the code page, so a two-byte character reaches OnChar as two calls
    // in a row, lead byte first.
    for (const char c : bytes) OnChar(static_cast<uint8_t>(c));
    update();
    event->accept();
}

QVariant CComView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        // The same rectangle in which paintEvent draws the caret, so the input method's window
        // opens beside it.
        case Qt::ImCursorRectangle: {
            const QRect cell = CellsRect(m_ptCaret.row, m_ptCaret.column, m_ptCaret.column + 1);
            return QRect(cell.left(), cell.top(), kCaretWidth, cell.height());
        }
        case Qt::ImFont:
            return g_afontScreen[0] ? *g_afontScreen[0] : font();
        default:
            return CMyView::inputMethodQuery(query);
    }
}

// Tells Qt that the caret moved; Qt then asks inputMethodQuery again. Without focus the input
// method belongs to another widget.
void CComView::UpdateImePosition() {
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImFont);
}

void CComView::inputMethodEvent(QInputMethodEvent* event) {
    // A composition starting: the caret comes into sight first, with the composition window at it.
    if (!event->preeditString().isEmpty()) EnsureCaretVisible();
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        const std::string bytes = platform::codepage::FromUtf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
        // Only committed text enters the document, in one insertion and not byte by byte as with
        // typed keys.
        InsertText(bytes);
        update();
    }
    event->accept();
}

void CComView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return CMyView::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const ScreenPos cell = CellFromPoint(at.x(), at.y(), CellWidth(), LineHeight());
    // Set before the early returns below, as mouseMoveEvent ignores moves without it.
    m_bMouseDown = true;
    // The margin cell exists on screen only while the view is not scrolled sideways. A press there
    // selects whole rows, and the first one is kept as the fixed end.
    if (at.x() < CellWidth() && m_ptTopLeft.column == 0) {
        m_bRowMode = true;
        m_nRowModeFirst = std::min(cell.row, Doc().TotalRows() - 1);
        SelectRows(m_nRowModeFirst, m_nRowModeFirst);
        return;
    }
    m_bRowMode = false;
    // A press inside the selection may start a drag; a release without one is a click.
    if (!(event->modifiers() & Qt::ShiftModifier) && IsInSelection(cell)) {
        // Selection and caret stay as they are until the move or the release decides between drag
        // and click.
        m_bDragPending = true;
        m_dragPressAt = at;
        m_dragPressCell = cell;
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // Taken before SetCaret, because without a selection the anchor is the caret's old place.
        const ScreenPos anchor = HasSelection() ? m_ptAnchor : m_ptCaret;
        if (InWordMode()) ExtendWordSelection(cell);
        else {
            SetCaret(cell);
            SetSelection(anchor, m_ptCaret);
        }
        return;
    }
    DropSelection();
    SetCaret(cell);
    update();
}

// Continues the selection in the mode in which the press began: whole rows, whole words or single
// cells.
void CComView::MouseExtend(QPoint at) {
    const ScreenPos cell = CellFromPoint(at.x(), at.y(), CellWidth(), LineHeight());
    if (m_bRowMode) {
        SelectRows(m_nRowModeFirst, std::min(cell.row, Doc().TotalRows() - 1));
        return;
    }
    if (InWordMode()) {
        ExtendWordSelection(cell);
        return;
    }
    const ScreenPos anchor = HasSelection() ? m_ptAnchor : m_ptCaret;
    SetCaret(cell);
    SetSelection(anchor, m_ptCaret);
}

void CComView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bMouseDown || !(event->buttons() & Qt::LeftButton)) return;
    if (m_bDragPending) {
        if ((event->position().toPoint() - m_dragPressAt).manhattanLength() < QApplication::startDragDistance()) return;
        // Both flags are cleared before the drag starts, so moves and a release that still arrive
        // are ignored.
        m_bDragPending = false;
        m_bMouseDown = false;
        StartDrag();
        return;
    }
    MouseExtend(event->position().toPoint());
    EnsureCaretVisible();
}

void CComView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_bMouseDown) return;
    m_bMouseDown = false;
    if (m_bDragPending) {
        m_bDragPending = false;
        // The button came up before the pointer had moved far enough, so no drag took place and
        // the press ends as a click.
        FinishDrag(Qt::IgnoreAction);
        return;
    }
    m_bRowMode = false;
    ShowCurrentLine(false);
}

void CComView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    SelectWordAt(CellFromPoint(at.x(), at.y(), CellWidth(), LineHeight()));
    // Qt sends the double click in place of the second press, so the flag is set here too;
    // otherwise moving on with the button held would not extend the selection.
    m_bMouseDown = true;
}

void CComView::wheelEvent(QWheelEvent* event) {
    // Fine wheels and touchpads send less than the 120 units of a notch, so the rest is carried
    // over: three events of 50 make one notch and leave 30. The remainder keeps its sign, and
    // turning up lowers the row number.
    m_nWheelRemainder += event->angleDelta().y();
    const int notches = m_nWheelRemainder / 120;
    m_nWheelRemainder %= 120;
    if (notches != 0) ScrollToPosition(m_ptTopLeft.column, m_ptTopLeft.row - notches * kWheelRows);
    event->accept();
}

void CComView::focusInEvent(QFocusEvent* event) {
    CMyView::focusInEvent(event);
    SetCaret(m_ptCaret, true);
    ShowCurrentLine(false);
}

// The full repaint removes the caret, which HideCurrentLine does not mark when there is a
// selection.
void CComView::focusOutEvent(QFocusEvent* event) {
    CMyView::focusOutEvent(event);
    HideCurrentLine();
    update();
}
