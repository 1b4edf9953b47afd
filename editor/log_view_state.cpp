/*
 * Works out a log view's scroll ranges and keeps its selection as an anchor and a moving end,
 * either of which may come first in the text. StartRowMode, StartWordMode or StartAt begins a
 * selection and sets the mode that later ExtendTo calls follow; copying and searching then work
 * from the ordered ends. Row text and byte types are fetched from the document at each call, so
 * rows appended by the reader thread meanwhile are picked up.
 */
#include "editor/log_view_state.h"

#include <algorithm>
#include <cstring>

#include "base/mbcs.h"
#include "editor/find_in_line.h"

LogScrollSizes ComputeLogScrollSizes(int32_t rows, int width, int height, int cellWidth, int lineHeight,
                                     int vertBarWidth, int horzBarHeight) {
    cellWidth = std::max(cellWidth, 1);
    lineHeight = std::max(lineHeight, 1);
    LogScrollSizes s;
    // The one margin cell is not a text column.
    auto columnsIn = [cellWidth](int w) { return std::max(0, w / cellWidth - 1); };
    auto rowsIn = [lineHeight](int h) { return std::max(0, h / lineHeight); };
    int w = width, h = height;
    // A bar takes room and can make the other one necessary, hence the repeats. With 10 rows of
    // height 10 in a height of 100, no vertical bar is needed; a horizontal bar of 20 leaves 8
    // rows, so the second pass adds the vertical one and the third settles the columns. Less room
    // never removes a bar, so three passes are enough.
    for (int pass = 0; pass < 3; ++pass) {
        s.visibleColumns = columnsIn(w);
        s.visibleRows = rowsIn(h);
        s.horzRange = std::max(0, kLogColumns - s.visibleColumns);
        s.vertRange = std::max<int32_t>(0, rows - s.visibleRows);
        const bool horz = s.horzRange > 0, vert = s.vertRange > 0;
        if (horz == s.horzBar && vert == s.vertBar && pass > 0) break;
        s.horzBar = horz;
        s.vertBar = vert;
        w = width - (vert ? vertBarWidth : 0);
        h = height - (horz ? horzBarHeight : 0);
    }
    return s;
}

std::string_view CLogViewState::RowText(int32_t row) const {
    const char* text = m_doc.GetLogRow(row);
    // A row that fills all its bytes has no NUL, so the scan is bounded. The returned view points
    // into the document's block and must not outlive it.
    const void* nul = std::memchr(text, 0, kLogRowBytes);
    return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : kLogRowBytes};
}

void CLogViewState::GetSelection(LogPos& start, LogPos& end) const {
    start = std::min(m_anchor, m_moving);
    end = std::max(m_anchor, m_moving);
}

void CLogViewState::SetEnds(LogPos anchor, LogPos moving) {
    // The old ends are taken before they are overwritten, so that rows leaving the selection are
    // repainted too: going from rows 2-5 to rows 4-8 repaints 2 to 8.
    const LogPos oldStart = std::min(m_anchor, m_moving), oldEnd = std::max(m_anchor, m_moving);
    const bool had = HasSelection();
    m_anchor = anchor;
    m_moving = moving;
    m_bSelection = true;
    const LogPos start = std::min(anchor, moving), end = std::max(anchor, moving);
    if (had) RepaintRows(std::min(oldStart.row, start.row), std::max(oldEnd.row, end.row));
    else RepaintRows(start.row, end.row);
}

void CLogViewState::SetSelection(LogPos anchor, LogPos moving) {
    SetEnds(anchor, moving);
}

void CLogViewState::ClearSelection() {
    if (HasSelection()) {
        LogPos start, end;
        GetSelection(start, end);
        RepaintRows(start.row, end.row);
    }
    m_bSelection = false;
    m_anchor = m_moving = LogPos{};
}

void CLogViewState::SelectAll() {
    // The end is column 0 of the row after the last, so BuildSelectionText closes the last row
    // with a line break as well.
    SetEnds(LogPos{0, 0}, LogPos{m_doc.GetRowCount(), 0});
}

bool CLogViewState::IsInSelection(LogPos pos) const {
    if (!HasSelection()) return false;
    LogPos start, end;
    GetSelection(start, end);
    return !(pos < start) && pos < end;
}

std::string CLogViewState::BuildSelectionText(std::string_view quote) const {
    std::string out;
    if (!HasSelection()) return out;
    LogPos start, end;
    GetSelection(start, end);
    auto piece = [this](int32_t row, int from, int to) {
        const std::string_view text = RowText(row);
        const auto size = static_cast<int>(text.size());
        // Selection columns may lie past the text of a short row; they are cut to its length,
        // giving an empty piece at worst.
        from = std::clamp(from, 0, size);
        to = std::clamp(to, from, size);
        return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    if (start.row == end.row) {
        out.append(quote);
        out.append(piece(start.row, start.column, end.column));
        return out;
    }
    for (int32_t row = start.row; row <= end.row; ++row) {
        // An end at column 0 takes nothing from its row, so that row gets no quote mark either.
        if (row == end.row && end.column == 0) break;
        out.append(quote);
        const int from = row == start.row ? start.column : 0;
        const int to = row == end.row ? end.column : kLogRowBytes;
        out.append(piece(row, from, to));
        if (row != end.row) out.append("\r\n");
    }
    return out;
}

LogPos CLogViewState::ClampToText(int32_t row, int column) const {
    LogPos pos;
    // The row count itself is allowed: that row reads as empty, so the column becomes 0.
    pos.row = std::clamp(row, 0, std::max(m_doc.GetRowCount(), 0));
    pos.column = std::clamp(column, 0, RowLength(pos.row));
    // A position on the second byte of a double-byte character moves back to its first.
    if (pos.column > 0 && m_doc.GetLogByteType(pos.row, pos.column) == 2) --pos.column;
    return pos;
}

int CLogViewState::GetCharClassAt(int32_t row, int column) const {
    // Tested first, because a second byte taken alone would be classed as a character of its own.
    if (m_doc.GetLogByteType(row, column) == 2) return kCharClassTrail;
    const std::string_view text = RowText(row);
    if (column < 0 || column >= static_cast<int>(text.size())) return kCharClassEnd;
    return GetCharClass(text.substr(static_cast<std::size_t>(column)));
}

void CLogViewState::RunAt(LogPos pos, LogPos& start, LogPos& end) const {
    pos = ClampToText(pos.row, pos.column);
    start = end = pos;
    const int cls = GetCharClassAt(pos.row, pos.column);
    if (cls == kCharClassEnd) return;
    const int length = RowLength(pos.row);
    // By characters, so that a second byte never starts or ends a run.
    int right = pos.column;
    while (right < length) {
        const int c = GetCharClassAt(pos.row, right);
        if (c != cls && c != kCharClassTrail) break;
        ++right;
    }
    int left = pos.column;
    while (left > 0) {
        int prev = left - 1;
        // Steps over both bytes of a double-byte character, so that its class is taken from the
        // first.
        if (m_doc.GetLogByteType(pos.row, prev) == 2) --prev;
        if (GetCharClassAt(pos.row, prev) != cls) break;
        left = prev;
    }
    start.column = left;
    end.column = right;
}

void CLogViewState::StartRowMode(int32_t row) {
    row = std::clamp(row, 0, std::max(m_doc.GetRowCount() - 1, 0));
    m_bRowMode = true;
    m_bWordMode = false;
    m_nRowModeFirst = row;
    SetEnds(LogPos{row, 0}, LogPos{row + 1, 0});
}

void CLogViewState::StartWordMode(LogPos pos) {
    m_bRowMode = false;
    m_bWordMode = true;
    RunAt(pos, m_wordStart, m_wordEnd);
    SetEnds(m_wordStart, m_wordEnd);
}

void CLogViewState::StartAt(LogPos pos, bool extend) {
    m_bWordMode = false;
    // Extending in row mode stays by rows, but word mode has just been dropped, so a word
    // selection goes on by single positions from its anchor.
    if (extend && m_bSelection) {
        if (m_bRowMode) {
            ExtendTo(pos);
            return;
        }
        SetEnds(m_anchor, pos);
        return;
    }
    m_bRowMode = false;
    ClearSelection();
    // Set although both ends are equal, so that a later call with extend finds this anchor.
    m_bSelection = true;
    m_anchor = m_moving = pos;
}

void CLogViewState::ExtendTo(LogPos pos) {
    if (m_bRowMode) {
        const int32_t row = std::clamp(pos.row, 0, std::max(m_doc.GetRowCount() - 1, 0));
        if (row >= m_nRowModeFirst) SetEnds(LogPos{m_nRowModeFirst, 0}, LogPos{row + 1, 0});
        else SetEnds(LogPos{m_nRowModeFirst + 1, 0}, LogPos{row, 0});
        return;
    }
    if (m_bWordMode) {
        LogPos runStart, runEnd;
        RunAt(pos, runStart, runEnd);
        if (!(pos < m_wordEnd)) SetEnds(m_wordStart, std::max(runEnd, m_wordEnd));
        else if (pos < m_wordStart) SetEnds(m_wordEnd, runStart);
        else SetEnds(m_wordStart, m_wordEnd);
        return;
    }
    SetEnds(m_anchor, pos);
}

std::optional<LogPos> CLogViewState::FindText(std::string_view text, bool down, bool matchCase, int32_t topRow,
                                              int32_t visibleRows, bool vertBar) const {
    const int32_t rows = m_doc.GetRowCount();
    const auto n = static_cast<int32_t>(text.size());
    if (n == 0 || rows <= 0) return std::nullopt;
    int32_t row = 0;
    // Where the start row is looked at from: up from column 0 looks at that column alone.
    int32_t from = 0;
    bool fromSelection = false;
    if (HasSelection()) {
        LogPos start, end;
        GetSelection(start, end);
        const bool visible = !vertBar || (start.row >= topRow && start.row < topRow + visibleRows);
        // A visible selection equal to the text counts as the previous hit, and the search goes on
        // one text length away from its start: "aa" found at column 0 of "aaaa" is next sought
        // from column 2.
        if (visible && IsSameText(BuildSelectionText({}), text, matchCase)) {
            fromSelection = true;
            row = start.row;
            from = start.column + (down ? n : -n);
        }
    }
    if (!fromSelection)
        row = down ? std::clamp(topRow, 0, rows - 1) : std::min(vertBar ? topRow + visibleRows : rows, rows) - 1;
    for (int32_t r = row; r >= 0 && r < rows; r += down ? 1 : -1) {
        // Past the start row, each row is looked at whole.
        const int32_t column = r == row ? from : down ? 0 : kLogRowBytes;
        // Each row is searched alone, so text split over two rows is not found.
        const int32_t hit = FindInLine(RowText(r), text, down, matchCase, column, -1);
        if (hit >= 0) return LogPos{r, hit};
    }
    return std::nullopt;
}
