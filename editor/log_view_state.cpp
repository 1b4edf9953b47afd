#include "editor/log_view_state.h"

#include <algorithm>
#include <cstring>

#include "base/mbcs.h"

namespace {

char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

LogScrollSizes ComputeLogScrollSizes(int32_t rows, int width, int height, int cellWidth, int lineHeight,
                                     int vertBarWidth, int horzBarHeight) {
    cellWidth = std::max(cellWidth, 1);
    lineHeight = std::max(lineHeight, 1);
    LogScrollSizes s;
    // The one margin cell is not a text column.
    auto columnsIn = [cellWidth](int w) { return std::max(0, w / cellWidth - 1); };
    auto rowsIn = [lineHeight](int h) { return std::max(0, h / lineHeight); };
    int w = width, h = height;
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
    const void* nul = std::memchr(text, 0, kLogRowBytes);
    return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : kLogRowBytes};
}

void CLogViewState::GetSelection(LogPos& start, LogPos& end) const {
    start = std::min(m_anchor, m_moving);
    end = std::max(m_anchor, m_moving);
}

void CLogViewState::SetEnds(LogPos anchor, LogPos moving) {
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
    pos.row = std::clamp(row, 0, std::max(m_doc.GetRowCount(), 0));
    pos.column = std::clamp(column, 0, RowLength(pos.row));
    if (pos.column > 0 && m_doc.GetLogByteType(pos.row, pos.column) == 2) --pos.column;
    return pos;
}

int CLogViewState::GetCharClassAt(int32_t row, int column) const {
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

bool CLogViewState::MatchAt(std::string_view row, int column, std::string_view text, bool matchCase) const {
    if (column < 0 || column + text.size() > row.size()) return false;
    // A hit never starts on a second byte.
    if (GetByteType(row, column) == 2) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char a = row[static_cast<std::size_t>(column) + i], b = text[i];
        if (a == b) continue;
        if (matchCase) return false;
        // Letters fold only where they are single bytes, never inside a double-byte character.
        if (GetByteType(row, column + static_cast<std::ptrdiff_t>(i)) != 0 ||
            GetByteType(text, static_cast<std::ptrdiff_t>(i)) != 0 || FoldAscii(a) != FoldAscii(b))
            return false;
    }
    return true;
}

std::optional<LogPos> CLogViewState::FindText(std::string_view text, bool down, bool matchCase, int32_t topRow,
                                              int32_t visibleRows, bool vertBar) const {
    const int32_t rows = m_doc.GetRowCount();
    const auto n = static_cast<int>(text.size());
    if (n == 0 || rows <= 0) return std::nullopt;
    int32_t row = 0;
    int column = 0;
    // Only column 0 of the start row is looked at (an upward search from the last visible row).
    bool onlyColumnZero = false;
    bool fromSelection = false;
    if (HasSelection()) {
        LogPos start, end;
        GetSelection(start, end);
        const std::string selected = BuildSelectionText({});
        bool same = selected.size() == text.size();
        for (std::size_t i = 0; same && i < text.size(); ++i)
            same = matchCase ? selected[i] == text[i] : FoldAscii(selected[i]) == FoldAscii(text[i]);
        const bool visible = !vertBar || (start.row >= topRow && start.row < topRow + visibleRows);
        if (same && visible) {
            fromSelection = true;
            row = start.row;
            column = start.column + (down ? n : -n);
        }
    }
    if (!fromSelection) {
        if (down) {
            row = std::clamp(topRow, 0, rows - 1);
        } else {
            row = std::min(vertBar ? topRow + visibleRows - 1 : rows - 1, rows - 1);
            onlyColumnZero = true;
        }
        column = 0;
    }
    for (int32_t r = row; down ? r < rows : r >= 0; r += down ? 1 : -1) {
        const std::string_view rowText = RowText(r);
        const int last = static_cast<int>(rowText.size()) - n;
        if (r == row) {
            if (down) {
                for (int c = std::max(column, 0); c <= last; ++c)
                    if (MatchAt(rowText, c, text, matchCase)) return LogPos{r, c};
            } else if (onlyColumnZero) {
                if (MatchAt(rowText, 0, text, matchCase)) return LogPos{r, 0};
            } else {
                for (int c = std::min(column, last); c >= 0; --c)
                    if (MatchAt(rowText, c, text, matchCase)) return LogPos{r, c};
            }
            continue;
        }
        if (down) {
            for (int c = 0; c <= last; ++c)
                if (MatchAt(rowText, c, text, matchCase)) return LogPos{r, c};
        } else {
            for (int c = last; c >= 0; --c)
                if (MatchAt(rowText, c, text, matchCase)) return LogPos{r, c};
        }
    }
    return std::nullopt;
}
