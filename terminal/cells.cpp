// Cells inserted and deleted in the cursor's row, for the host's insert and delete sequences and for
// UTF-8 characters whose width differs from the one they overwrite.
#include <algorithm>
#include <cstring>

#include "terminal/kvl_doc.h"

void TermEmulator::ShiftRowCells(Row row, Col col, int n, bool insert) {
    const int columns = m_screen.ScreenColumns();
    if (!m_screen.m_bPlanesReady || row.value < 0 || row.value >= m_screen.ScreenRows() || col.value < 0 ||
        col.value >= columns)
        return;
    n = std::min(n, columns - col.value);
    if (n <= 0) return;
    const int start = m_screen.CellAt(row.value, col.value);
    const int kept = columns - col.value - n;
    // Inserting moves the cells from the cursor right by n; deleting moves the cells after the n
    // deleted ones left onto the cursor. Blanks fill what is left open.
    const int from = insert ? start : start + n;
    const int to = insert ? start + n : start;
    const int blank = insert ? start : start + kept;
    const auto count = static_cast<std::size_t>(kept);
    if (m_doc.IsUtf8())
        std::memmove(m_screen.m_pScreenWide.get() + to, m_screen.m_pScreenWide.get() + from,
                     count * sizeof(char16_t));
    else
        std::memmove(m_screen.m_pScreenChars.get() + to, m_screen.m_pScreenChars.get() + from, count);
    std::memmove(m_screen.m_pScreenAttrs.get() + to, m_screen.m_pScreenAttrs.get() + from, count);
    std::memmove(m_screen.m_pScreenFlags.get() + to, m_screen.m_pScreenFlags.get() + from, count);
    m_screen.FillBlank(blank, n);
}

void TermEmulator::InsertCells(int n) {
    if (!m_screen.m_bPlanesReady || n <= 0 || m_screen.m_nCursorCol >= m_screen.ScreenColumns()) return;
    m_screen.FlushRowHint();
    ShiftRowCells(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol), n, true);
    m_doc.SendHint(term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, m_screen.m_nCursorRow, 1));
    m_screen.m_nHintStartCol = m_screen.m_nCursorCol;
}

void TermEmulator::DeleteCells(int n) {
    if (!m_screen.m_bPlanesReady || n <= 0 || m_screen.m_nCursorCol >= m_screen.ScreenColumns()) return;
    m_screen.FlushRowHint();
    ShiftRowCells(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol), n, false);
    m_doc.SendHint(term_hint::Rows(HINT_TERM_INVALIDATE_ROWS, m_screen.m_nCursorRow, 1));
    m_screen.m_nHintStartCol = m_screen.m_nCursorCol;
}
