// The screen planes of a terminal: allocation, cursor, region, scrolling, erasing and the row hints.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/mbcs.h"
#include "terminal/ascii_runs.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/screen.h"

namespace {

// Allocates a plane that is still missing; false when it cannot be had.
template <class T>
bool AllocPlane(std::unique_ptr<T[]>& plane) {
    if (!plane) plane.reset(new (std::nothrow) T[kPlaneCells]);
    return plane != nullptr;
}

// Blanks a whole wide plane by doubling copies of its first cells: a store per cell over the 40,800
// cells of each wide plane costs the reset far more than the copies (in an instrumented build
// several times the rest of the reset).
void BlankWidePlane(char16_t* plane) {
    constexpr std::size_t kCells = static_cast<std::size_t>(kPlaneCells);
    constexpr std::size_t kFirst = std::min<std::size_t>(64, kCells);
    std::fill_n(plane, kFirst, kBlankWide);
    for (std::size_t done = kFirst; done < kCells;) {
        const std::size_t n = std::min(done, kCells - done);
        std::memcpy(plane + done, plane, n * sizeof(char16_t));
        done += n;
    }
}

}  // namespace

bool TermScreen::AllocScreenPlanes() {
    m_bPlanesReady = AllocPlane(m_pScreenChars) && AllocPlane(m_pScreenAttrs) && AllocPlane(m_pScreenFlags) &&
                     AllocPlane(m_pScreenWide) && AllocPlane(m_pSavedChars) && AllocPlane(m_pSavedAttrs) &&
                     AllocPlane(m_pSavedFlags) && AllocPlane(m_pSavedWide);
    if (!m_bPlanesReady) return false;

    m_chAttr = kBlankAttr;
    m_chFontClass = kBlankFontClass;
    m_nScrollTop = 0;
    m_nScrollBottom = ScreenRows();
    m_nCursorRow = m_nCursorCol = 0;
    m_nHintStartCol = 0;
    for (char* plane : {m_pScreenChars.get(), m_pSavedChars.get()})
        std::fill_n(plane, kPlaneCells, kBlankChar);
    for (uint8_t* plane : {m_pScreenAttrs.get(), m_pSavedAttrs.get()})
        std::fill_n(plane, kPlaneCells, kBlankAttr);
    for (uint8_t* plane : {m_pScreenFlags.get(), m_pSavedFlags.get()})
        std::fill_n(plane, kPlaneCells, kBlankFontClass);
    for (char16_t* plane : {m_pScreenWide.get(), m_pSavedWide.get()}) BlankWidePlane(plane);
    m_abSlotWide.fill(0);
    m_abSavedSlotWide.fill(0);
    ResetRowIndex();
    RebuildTabStops();
    m_bRowTailDirty = false;
    // A wrap left pending from before would break the line ahead of the first character at home.
    m_bWrapPending = false;
    return true;
}

void TermScreen::RebuildTabStops() {
    m_abTabStops.fill(0);
    // The setting is clamped when it is read; clamp again so that a zero can never stall this loop.
    const int tab = std::clamp(g_nTermTab, kTermTabMin, kTermTabMax);
    for (int col = 0; col < kTabStopLimit; col += tab) m_abTabStops[col] = 1;
}

void TermScreen::ResetRowIndex() {
    m_abRowSlot = IdentityRows();
    m_abSavedRowSlot = IdentityRows();
}

bool TermScreen::IsTabStop(Col col) const {
    return col.value >= 0 && col.value < kMaxScreenColumns && m_abTabStops[col.value] != 0;
}

const char* TermScreen::RowChars(Row row) const {
    if (!m_bPlanesReady || row.value < 0 || row.value >= kMaxScreenRows) return nullptr;
    return m_pScreenChars.get() + CellAt(row.value, 0);
}

const uint8_t* TermScreen::RowAttrs(Row row) const {
    if (!m_bPlanesReady || row.value < 0 || row.value >= kMaxScreenRows) return nullptr;
    return m_pScreenAttrs.get() + CellAt(row.value, 0);
}

const uint8_t* TermScreen::RowFontClasses(Row row) const {
    if (!m_bPlanesReady || row.value < 0 || row.value >= kMaxScreenRows) return nullptr;
    return m_pScreenFlags.get() + CellAt(row.value, 0);
}

const char16_t* TermScreen::RowWide(Row row) const {
    if (!m_bPlanesReady || row.value < 0 || row.value >= kMaxScreenRows) return nullptr;
    return m_pScreenWide.get() + CellAt(row.value, 0);
}

void TermScreen::SetCursorPos(Row row, Col col) {
    // Whatever the move, cells written since the last row hint are hinted first, or nobody would paint
    // them; with nothing pending this sends nothing.
    FlushRowHint();
    const int r = std::clamp(row.value, 0, ScreenRows() - 1);
    const int c = std::clamp(col.value, 0, ScreenColumns() - 1);
    if ((r != m_nCursorRow || c != m_nCursorCol) && m_chFontClass >= FONT_DOUBLE_WIDTH)
        m_chFontClass = FONT_NORMAL;
    m_nCursorRow = r;
    m_nCursorCol = c;
    m_nHintStartCol = c;
}

bool TermScreen::SetScrollRegion(Row top, Row bottom) {
    if (top.value < 0 || top.value >= bottom.value || bottom.value > ScreenRows()) return false;
    m_nScrollTop = top.value;
    m_nScrollBottom = bottom.value;
    return true;
}

void TermScreen::SetColumns(int columns) {
    const int n = std::clamp(columns, kMinScreenColumns, kMaxScreenColumns);
    FlushRowHint();
    const int old = ScreenColumns();
    m_nScreenColumns = n;
    // The cells past the last column are kept blank (nothing writes there), so a row that scrolls in
    // needs blanking only as far as the screen is wide.
    if (n < old && m_bPlanesReady) {
        for (int row = 0; row < kMaxScreenRows; ++row) FillBlank(CellAt(row, n), kPlaneStride - n);
    }
    if (m_nCursorCol > n - 1) SetCursorPos(Row(m_nCursorRow), Col(n - 1));
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
}

void TermScreen::FillBlank(int index, int count) {
    if (IsUtf8())
        term_text::FillCells(m_pScreenWide.get() + index, count, kBlankWide);
    else
        std::fill_n(m_pScreenChars.get() + index, count, kBlankChar);
    std::fill_n(m_pScreenAttrs.get() + index, count, kBlankAttr);
    std::fill_n(m_pScreenFlags.get() + index, count, kBlankFontClass);
}

void TermScreen::ScrollUp(Row row, int n) {
    const int bottom = std::clamp(m_nScrollBottom, 0, ScreenRows());
    const int r = row.value;
    if (!m_bPlanesReady || r < 0 || r >= bottom || n <= 0) return;
    FlushRowHint();
    n = std::min(n, bottom - r);
    // The rows that leave at the top come back blank at the bottom: only the row index moves.
    std::rotate(m_abRowSlot.begin() + r, m_abRowSlot.begin() + r + n, m_abRowSlot.begin() + bottom);
    for (int i = bottom - n; i < bottom; ++i) {
        FillBlank(CellAt(i, 0), ScreenColumns());
        NoteRowBlank(i);
    }
    SendHint(term_hint::Rows(HINT_TERM_SCROLL_UP, r, n));
}

void TermScreen::ScrollDown(Row row, int n) {
    const int bottom = std::clamp(m_nScrollBottom, 0, ScreenRows());
    const int r = row.value;
    if (!m_bPlanesReady || r < 0 || r >= bottom || n <= 0) return;
    FlushRowHint();
    n = std::min(n, bottom - r);
    std::rotate(m_abRowSlot.begin() + r, m_abRowSlot.begin() + bottom - n, m_abRowSlot.begin() + bottom);
    for (int i = r; i < r + n; ++i) {
        FillBlank(CellAt(i, 0), ScreenColumns());
        NoteRowBlank(i);
    }
    SendHint(term_hint::Rows(HINT_TERM_SCROLL_DOWN, r, n));
}

void TermScreen::NextLine(bool force) {
    if (m_doc.m_bCrLfGlitch && !force) {
        m_bWrapPending = true;
        m_bRowTailDirty = false;
        return;
    }
    // Sent while the wrap is still pending, so that the character in the last column is painted.
    FlushRowHint();
    m_bWrapPending = false;
    if (m_nCursorRow == m_nScrollBottom - 1) {
        ScrollUp(Row(m_nScrollTop), 1);
        SetCursorPos(Row(m_nCursorRow), Col(0));
    } else {
        SetCursorPos(Row(m_nCursorRow + 1), Col(0));
    }
}

void TermScreen::EraseCells(int index, int count) {
    if (!m_bPlanesReady || count <= 0) return;
    const long long begin = std::max(index, 0);
    const long long end = std::min<long long>(static_cast<long long>(index) + count, kPlaneCells);
    if (begin >= end) return;
    // Cells written on the cursor row before the erase still need their hint.
    FlushRowHint();
    const int first = static_cast<int>(begin / kPlaneStride);
    const int last = static_cast<int>((end - 1) / kPlaneStride);
    // The run is counted in screen order; each row's part is where the row index keeps it.
    for (int row = first; row <= last; ++row) {
        const int from = row == first ? static_cast<int>(begin % kPlaneStride) : 0;
        const int to = row == last ? static_cast<int>((end - 1) % kPlaneStride) + 1 : kPlaneStride;
        FillBlank(CellAt(row, from), to - from);
        if (from == 0 && to == kPlaneStride) NoteRowBlank(row);
    }
    SendHint(term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, first, last - first + 1));
    m_nHintStartCol = m_nCursorCol;
}

void TermScreen::WriteCell(char ch) {
    if (!m_bPlanesReady || m_nCursorCol < 0 || m_nCursorCol >= ScreenColumns() || m_nCursorRow < 0 ||
        m_nCursorRow >= ScreenRows())
        return;
    const int i = CellAt(m_nCursorRow, m_nCursorCol);
    m_pScreenChars[i] = ch;
    m_pScreenAttrs[i] = m_chAttr;
    m_pScreenFlags[i] = m_chFontClass;
    ++m_nCursorCol;
}

void TermScreen::WriteWideCell(char16_t ch) {
    if (!m_bPlanesReady || m_nCursorCol < 0 || m_nCursorCol >= ScreenColumns() || m_nCursorRow < 0 ||
        m_nCursorRow >= ScreenRows())
        return;
    const int i = CellAt(m_nCursorRow, m_nCursorCol);
    if (ch >= 0x80) NoteWideCell(m_nCursorRow);
    m_pScreenWide[i] = ch;
    m_pScreenAttrs[i] = m_chAttr;
    m_pScreenFlags[i] = m_chFontClass;
    ++m_nCursorCol;
}

void TermScreen::SaveAlternateScreen() {
    if (!m_bPlanesReady || m_bAltSaved) return;
    FlushRowHint();
    if (IsUtf8()) {
        std::copy_n(m_pScreenWide.get(), kPlaneCells, m_pSavedWide.get());
        m_abSavedSlotWide = m_abSlotWide;
    } else
        std::copy_n(m_pScreenChars.get(), kPlaneCells, m_pSavedChars.get());
    std::copy_n(m_pScreenAttrs.get(), kPlaneCells, m_pSavedAttrs.get());
    std::copy_n(m_pScreenFlags.get(), kPlaneCells, m_pSavedFlags.get());
    m_abSavedRowSlot = m_abRowSlot;
    m_bAltSaved = true;
}

bool TermScreen::RestoreAlternateScreen() {
    if (!m_bPlanesReady || !m_bAltSaved) return false;
    if (IsUtf8()) {
        std::copy_n(m_pSavedWide.get(), kPlaneCells, m_pScreenWide.get());
        m_abSlotWide = m_abSavedSlotWide;
    } else
        std::copy_n(m_pSavedChars.get(), kPlaneCells, m_pScreenChars.get());
    std::copy_n(m_pSavedAttrs.get(), kPlaneCells, m_pScreenAttrs.get());
    std::copy_n(m_pSavedFlags.get(), kPlaneCells, m_pScreenFlags.get());
    m_abRowSlot = m_abSavedRowSlot;
    m_bAltSaved = false;
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
    return true;
}

void TermScreen::FlushRowHint() {
    const int columns = ScreenColumns();
    const int start = std::clamp(m_nHintStartCol, 0, columns);
    if (m_bWrapPending || m_bRowTailDirty) {
        if (start < columns) SendHint(term_hint::RowSpan(m_nCursorRow, start, columns));
    } else if (m_nCursorCol > start) {
        SendHint(term_hint::RowSpan(m_nCursorRow, start, std::min(m_nCursorCol, columns)));
    }
    m_nHintStartCol = m_nCursorCol;
    m_bRowTailDirty = false;
}

int GetCachedCharColumns(char16_t ch) {
    return GetWideCharColumns(ch);
}

void FillWideCells(char16_t ch, int count, char16_t* cells) {
    if (count > 0 && cells) std::fill_n(cells, count, ch);
}
