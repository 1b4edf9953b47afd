// The screen size a terminal is given by its settings.
#include <algorithm>

#include "platform/document.h"
#include "terminal/kvl_doc.h"

void TermEmulator::SetScreenSize(int rows, int columns) {
    platform::DocumentsLocked lock;
    m_screen.SetColumns(columns);
    m_screen.FlushRowHint();
    m_screen.m_nScreenRows = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
    m_screen.m_nScrollTop = 0;
    m_screen.m_nScrollBottom = m_screen.ScreenRows();
    // SetCursorPos clamps to the size in force, so the new row count is stored first: going from
    // 30 rows to 24, a cursor on row 29 lands on row 23.
    if (m_screen.m_nCursorRow >= m_screen.ScreenRows())
        m_screen.SetCursorPos(Row(m_screen.ScreenRows() - 1), Col(m_screen.m_nCursorCol));
    m_doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
}
