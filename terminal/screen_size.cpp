// The screen size a terminal is given by its settings.
#include <algorithm>

#include "platform/document.h"
#include "terminal/kvl_doc.h"

void CKvlDoc::SetScreenSize(int rows, int columns) {
    platform::DocumentsLocked lock;
    SetColumns(columns);
    FlushRowHint();
    m_nScreenRows = std::clamp(rows, kMinScreenRows, kMaxScreenRows);
    m_nScrollTop = 0;
    m_nScrollBottom = ScreenRows();
    if (m_nCursorRow >= ScreenRows()) SetCursorPos(Row(ScreenRows() - 1), Col(m_nCursorCol));
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
}
