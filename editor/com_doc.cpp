/*
 * Keeps the edited text as a list of lines, each laid out in one or more screen rows, and converts
 * between screen cells and byte offsets in a line. An edit changes its lines, corrects the row
 * total and the lazy row numbering, files an undo record, sets the modified flag and sends the
 * views a hint. The record has to come before the flag, because it stores the flag's earlier
 * state. Undo and redo both go through Replay, which runs the same edits again while a flag steers
 * their records to the other list.
 */
#include "editor/com_doc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/text_utils.h"
#include "editor/editor_ids.h"
#include "platform/codepage.h"

namespace {

// Shared by all documents and not owned here. It is null until SetCurrent is called, so its users
// test it first.
EditClipboard* g_pClipboard = nullptr;

// Where the bytes of a packed character go.
int32_t CharBytes(uint32_t ch) {
    // A double-byte character is packed with its first byte above the second, so 0x82B1 takes 2
    // bytes and 0x41 takes 1.
    return ch >= 256 ? 2 : 1;
}

}  // namespace

EditClipboard* EditClipboard::Current() {
    return g_pClipboard;
}

void EditClipboard::SetCurrent(EditClipboard* clipboard) {
    // Only the pointer is kept: the clipboard must live until another one, or null, is set.
    g_pClipboard = clipboard;
}

CComDoc::CComDoc() {
    DeleteContents();
}

CComDoc::~CComDoc() = default;

std::unique_ptr<CComLine> CComDoc::MakeLine(std::string text, int32_t firstRow) {
    // The line is laid out with the wrap setting of this moment; lines made earlier keep theirs
    // until RewrapAll.
    return std::make_unique<CComLine>(std::move(text), firstRow, m_bWrap);
}

void CComDoc::DeleteContents() {
    m_aLines.clear();
    m_aLines.shrink_to_fit();
    m_listUndo.clear();
    m_listRedo.clear();
    m_bUndoing = m_bRedoing = m_bGroupNext = false;
    // A view hint still waiting for OnIdle is dropped with the contents it belonged to.
    m_pPendingView = nullptr;
    // Every other operation may count on one line at least.
    m_aLines.push_back(MakeLine(std::string(), 0));
    m_nTotalRows = 1;
    m_nNumberedUpTo = 1;
}

bool CComDoc::OnNewDocument() {
    if (!platform::Document::OnNewDocument()) return false;
    // The wrap setting must be known before DeleteContents, which already makes the first line
    // with it.
    m_bWrap = !IsWrapDisabled();
    DeleteContents();
    return true;
}

// Rows ------------------------------------------------------------------------------------------------

void CComDoc::Renumber(int32_t upTo) const {
    upTo = std::min(upTo, LineCount() - 1);
    for (int32_t i = std::max(m_nNumberedUpTo, 1); i <= upTo; ++i) {
        const CComLine& prev = *m_aLines[static_cast<std::size_t>(i - 1)];
        m_aLines[static_cast<std::size_t>(i)]->m_nFirstRow = prev.m_nFirstRow + prev.RowCount();
    }
    m_nNumberedUpTo = std::max(m_nNumberedUpTo, upTo + 1);
}

// Numbers lines only when a row is asked for, so a run of edits does not renumber the text each
// time. An n past the last line gives the row total, one past the last row.
int32_t CComDoc::FirstRow(int32_t n) const {
    if (n >= LineCount()) return m_nTotalRows;
    if (n <= 0) return 0;
    if (n >= m_nNumberedUpTo) Renumber(n);
    return m_aLines[static_cast<std::size_t>(n)]->m_nFirstRow;
}

void CComDoc::LineRowsChanged(int32_t n, int oldRows) {
    const int rows = LineAt(n).RowCount();
    if (rows == oldRows) return;
    m_nTotalRows += rows - oldRows;
    m_nNumberedUpTo = std::min(m_nNumberedUpTo, n + 1);
}

// Takes the total from the last line after numbering everything, instead of adding a difference,
// so it does not depend on the old total being right.
void CComDoc::RenumberRows(int32_t n) {
    n = std::clamp(n, 0, LineCount() - 1);
    m_nNumberedUpTo = std::min(m_nNumberedUpTo, n + 1);
    Renumber(LineCount() - 1);
    const CComLine& last = *m_aLines.back();
    m_nTotalRows = last.m_nFirstRow + last.RowCount();
}

// One pass lays out and numbers all lines, so the whole range is valid afterwards. Undo records
// stay usable, since they hold lines and byte offsets, which wrapping does not change.
void CComDoc::RewrapAll() {
    int32_t row = 0;
    for (auto& line : m_aLines) {
        line->m_nFirstRow = row;
        row += line->Rewrap();
    }
    m_nTotalRows = row;
    m_nNumberedUpTo = LineCount();
    UpdateAllViews(nullptr, HINT_EDIT_REWRAPPED);
}

bool CComDoc::InsertEmptyLine(int32_t n) {
    if (m_nTotalRows > kRowsMax) {
        ShowMessage(editor_ids::kTooManyLines);
        return false;
    }
    n = std::clamp(n, 0, LineCount());
    const bool atEnd = n == LineCount();
    // Asked before the insertion, while n still names the old line. At the end of the text there
    // is no line n, so the last line is asked.
    const LineEnd made = NewLineEnd(atEnd ? n - 1 : n);
    m_aLines.insert(m_aLines.begin() + n, MakeLine(std::string(), n < LineCount() ? FirstRow(n) : 0));
    m_nTotalRows += 1;
    // The new line takes index n, so only the lines before it still have sure row numbers.
    m_nNumberedUpTo = std::min(m_nNumberedUpTo, n);
    // A line put behind the last one becomes the last: the line before it now needs a line end.
    LineAt(atEnd ? n - 1 : n).m_eEnd = made;
    return true;
}

// A new line end copies the line's own, or for the last line, which has none, that of the line
// above. In a text with LF ends a break typed in the last line is therefore LF; a text of one line
// gets CR LF.
LineEnd CComDoc::NewLineEnd(int32_t n) const {
    const LineEnd own = Line(n).m_eEnd;
    if (own != LineEnd::kNone) return own;
    if (n > 0 && Line(n - 1).m_eEnd != LineEnd::kNone) return Line(n - 1).m_eEnd;
    return LineEnd::kCrLf;
}

LineEnd CComDoc::ReplayLineEnd(std::size_t i, LineEnd made) const {
    // The list is set only while Replay runs a record that has one; i counts the line ends the
    // edit makes, from the top. A normal edit, or an index past the list, gets the end chosen by
    // the caller.
    if (!m_pReplayLineEnds || i >= m_pReplayLineEnds->size()) return made;
    const auto end = static_cast<LineEnd>((*m_pReplayLineEnds)[i]);
    // Only a real line end: a line before the last never goes without one.
    return end == LineEnd::kCrLf || end == LineEnd::kLf || end == LineEnd::kCr ? end : made;
}

std::unique_ptr<std::string> CComDoc::LineEndsOf(int32_t from, int32_t to) const {
    if (to <= from) return nullptr;
    auto ends = std::make_unique<std::string>();
    ends->reserve(static_cast<std::size_t>(to - from));
    for (int32_t n = from; n < to; ++n) ends->push_back(static_cast<char>(Line(n).m_eEnd));
    return ends;
}

std::string CComDoc::Text() const {
    std::string text;
    for (std::size_t i = 0; i < m_aLines.size(); ++i) {
        // The separator goes before each line but the first, so the text has no line end after the
        // last line. It is CR LF whatever ends the lines carry.
        if (i) text += "\r\n";
        text += m_aLines[i]->Text();
    }
    return text;
}

// Positions -------------------------------------------------------------------------------------------

TextPos CComDoc::ClampPosition(TextPos pos) const {
    // The line is brought into range first, because the limit of the offset depends on it.
    pos.line = std::clamp(pos.line, 0, LineCount() - 1);
    const CComLine& line = Line(pos.line);
    pos.offset = std::clamp(pos.offset, 0, line.Length());
    // A record replays at the very bytes it was made at: a character typed before a trail byte may have
    // joined it into one, and snapping would then miss the byte the record means.
    if (!m_bUndoing && !m_bRedoing) pos.offset = line.CharStartAt(pos.offset);
    return pos;
}

ScreenPos CComDoc::ScreenFromPosition(TextPos pos) const {
    pos = ClampPosition(pos);
    const CComLine::ColumnRow cr = Line(pos.line).ColumnFromOffset(pos.offset);
    return {cr.column, FirstRow(pos.line) + cr.row};
}

// Mode 1 marks the end of a range: below the last row it gives the end of the text, and a
// character it falls into is taken whole. Callers pass 0 for the start of a range and -1 for a
// single position. A negative lineHint means that no line is known to start the search from.
TextPos CComDoc::PositionFromScreen(int mode, int32_t lineHint, int32_t column, int32_t row) const {
    column = std::max(column, 0);
    row = std::max(row, 0);
    if (row >= m_nTotalRows) {
        if (mode == 1) return {Line(LineCount() - 1).Length(), LineCount() - 1};
        row = m_nTotalRows - 1;
    }
    const int32_t lines = LineCount();
    int32_t n = lineHint >= 0 ? lineHint
                              : static_cast<int32_t>(static_cast<int64_t>(row) * lines / std::max(m_nTotalRows, 1));
    // From the guess the search walks back while the line starts below the row, then forward while
    // the next one starts at or above it. Any hint in range thus gives the same line, and a near
    // one gives it sooner.
    n = std::clamp(n, 0, lines - 1);
    while (n > 0 && FirstRow(n) > row) --n;
    while (n + 1 < lines && FirstRow(n + 1) <= row) ++n;
    const CComLine& line = Line(n);
    int32_t offset = line.OffsetFromColumn(column, row - FirstRow(n), mode);
    offset = std::clamp(offset, 0, line.Length());
    // For a double-byte character at bytes 1 and 2, offset 2 has its start at 1; mode 1 then gives
    // 3 and the other modes give 1.
    const int32_t start = line.CharStartAt(offset);
    // A range end inside a double-byte character takes the whole character; anything else moves to its
    // first byte, so that no range ever cuts a character in two.
    if (start != offset && mode == 1)
        offset = start + static_cast<int32_t>(platform::codepage::CharLength(line.Text(), static_cast<std::size_t>(start)));
    else
        offset = start;
    return {offset, n};
}

ScreenPos CComDoc::SnapScreenPosition(ScreenPos pos) const {
    // Going to a byte position and back leaves only cells where a character can start.
    return ScreenFromPosition(PositionFromScreen(-1, -1, pos.column, pos.row));
}

// The result points into the line's own text, so it holds only until that line changes. A row
// outside the text gives an empty view.
std::string_view CComDoc::RowBytes(int32_t row) const {
    if (row < 0 || row >= m_nTotalRows) return {};
    const TextPos pos = PositionFromScreen(0, -1, 0, row);
    const CComLine& line = Line(pos.line);
    const int k = row - FirstRow(pos.line);
    const int32_t start = line.GetRowStart(k);
    // A negative start means that row k is the line's last, which then runs to the end of the
    // line.
    const int32_t next = line.GetRowStart(k + 1);
    const int32_t end = next < 0 ? line.Length() : next;
    return std::string_view(line.Text()).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string CComDoc::GetRowText(int32_t row) const {
    std::string out;
    GetRowText(row, out);
    return out;
}

void CComDoc::GetRowText(int32_t row, std::string& out) const {
    out.clear();
    // A row may be longer than the bounded expansion takes.
    AppendTabsExpanded(out, RowBytes(row), g_nTabSpace);
}

int32_t CComDoc::GetRowLength(int32_t row) const {
    // As GetRowText would expand it, without making the text.
    int32_t column = 0;
    // The width of a tab depends on the column it starts in, so the running column is passed on.
    // Every other byte counts as one column, which makes a double-byte character two wide.
    for (const char c : RowBytes(row)) column += c == '\t' ? TabAdvance(column, g_nTabSpace) : 1;
    return column;
}

std::string CComDoc::GetRowTail(int32_t row) const {
    if (row < 0 || row >= m_nTotalRows) return {};
    const TextPos pos = PositionFromScreen(0, -1, 0, row);
    const CComLine& line = Line(pos.line);
    return line.GetRowTail(line.GetRowStart(row - FirstRow(pos.line)));
}

bool CComDoc::IsLastRowOfLine(int32_t row) const {
    if (row < 0 || row >= m_nTotalRows) return false;
    const TextPos pos = PositionFromScreen(0, -1, 0, row);
    return row - FirstRow(pos.line) == Line(pos.line).RowCount() - 1;
}

// The ends may come in either order. Running out of memory gives nullopt, which callers can tell
// from an empty text.
GlobalText CComDoc::CopyTextToGlobal(TextPos start, TextPos end) const {
    start = ClampPosition(start);
    end = ClampPosition(end);
    if (end < start) std::swap(start, end);
    try {
        std::string out;
        if (start.line == end.line) {
            out.assign(Line(start.line).Text(), static_cast<std::size_t>(start.offset),
                       static_cast<std::size_t>(end.offset - start.offset));
            return out;
        }
        // Adds up the exact size, so that a large copy allocates once. For lines abcd, ef and ghi
        // from offset 1 of the first to offset 2 of the last it is 3+2, 2+2 and 2, together 11
        // bytes.
        std::size_t size = static_cast<std::size_t>(Line(start.line).Length() - start.offset) + 2;
        for (int32_t n = start.line + 1; n < end.line; ++n) size += static_cast<std::size_t>(Line(n).Length()) + 2;
        size += static_cast<std::size_t>(end.offset);
        out.reserve(size);
        out.append(Line(start.line).Text(), static_cast<std::size_t>(start.offset));
        out += "\r\n";
        for (int32_t n = start.line + 1; n < end.line; ++n) {
            out += Line(n).Text();
            out += "\r\n";
        }
        out.append(Line(end.line).Text(), 0, static_cast<std::size_t>(end.offset));
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

GlobalText CComDoc::CopyRangeToGlobal(ScreenPos start, ScreenPos end) const {
    // The start uses mode 0 and the end mode 1, so a double-byte character under the end is copied
    // whole.
    return CopyTextToGlobal(PositionFromScreen(0, -1, start.column, start.row),
                            PositionFromScreen(1, -1, end.column, end.row));
}

bool CComDoc::CopyRangeToClipboard(ScreenPos start, ScreenPos end) const {
    EditClipboard* clipboard = EditClipboard::Current();
    if (!clipboard) return false;
    const GlobalText text = CopyRangeToGlobal(start, end);
    // Only a failed copy stops here; an empty text still goes to the clipboard.
    return text && clipboard->SetText(*text);
}

GlobalText CComDoc::GetAllText() const {
    return CopyTextToGlobal({0, 0}, {Line(LineCount() - 1).Length(), LineCount() - 1});
}

std::string CComDoc::GetTextRange(ScreenPos start, ScreenPos end) const {
    const TextPos a = PositionFromScreen(0, -1, start.column, start.row);
    const TextPos b = PositionFromScreen(1, -1, end.column, end.row);
    // Gives text only from within one line and at most 79 bytes of it; anything else comes back
    // empty.
    if (a.line != b.line || b.offset < a.offset || b.offset - a.offset >= 80) return {};
    return Line(a.line).Text().substr(static_cast<std::size_t>(a.offset), static_cast<std::size_t>(b.offset - a.offset));
}

// Edits -----------------------------------------------------------------------------------------------

void CComDoc::SendHint(int kind, ScreenPos at, int32_t rows) {
    // The hint lives on the stack, so views have to use it during the call and must not keep its
    // address.
    CEditHint hint(kind, at.column, at.row, rows);
    UpdateAllViews(nullptr, HINT_EDIT_RECORD, &hint);
}

void CComDoc::SendLayout() {
    SendHint(EDITHINT_LAYOUT, {0, 0}, 0);
}

int32_t CComDoc::RowsAfter(TextPos pos) const {
    const CComLine& line = Line(pos.line);
    // Counts the rows of the line below the one that holds pos: in a line of 4 rows with pos in
    // row 1 that is 2.
    return line.RowCount() - 1 - line.ColumnFromOffset(pos.offset).row;
}

TextPos CComDoc::TypeChar(TextPos pos, uint32_t ch) {
    pos = ClampPosition(pos);
    // Taken before the text changes, since the choice of hint compares the caret's row before and
    // after.
    const ScreenPos before = ScreenFromPosition(pos);
    TextPos caret = pos;
    int code;
    if (ch == '\n') {
        // The tail keeps the line's own end; the head gets a new one like it.
        const LineEnd kept = Line(pos.line).m_eEnd;
        const LineEnd made = ReplayLineEnd(0, NewLineEnd(pos.line));
        if (!InsertEmptyLine(pos.line + 1)) return {0, pos.line};
        // InsertEmptyLine has set an end of its own choice; both lines get theirs here, after it.
        LineAt(pos.line).m_eEnd = made;
        LineAt(pos.line + 1).m_eEnd = kept;
        CComLine& line = LineAt(pos.line);
        if (pos.offset < line.Length()) {
            const int oldRows = line.RowCount();
            std::string tail = line.SplitAt(pos.offset);
            LineRowsChanged(pos.line, oldRows);
            CComLine& next = LineAt(pos.line + 1);
            next.SetText(std::move(tail));
            // The new line was empty and took one row, which InsertEmptyLine has already counted,
            // so only rows above one are added.
            LineRowsChanged(pos.line + 1, 1);
        }
        caret = {0, pos.line + 1};
        code = EDITHINT_ROW_RELAYOUT;
    } else {
        CComLine& line = LineAt(pos.line);
        const int oldRows = line.RowCount();
        code = line.InsertChar(caret.offset, ch);
        LineRowsChanged(pos.line, oldRows);
    }
    // All three positions are the caret behind the character, because undo deletes backwards from
    // there.
    AddUndoRecord(UNDO_TYPED_CHAR, ch, nullptr, {}, caret, caret, caret);
    SetModifiedFlag(true);
    const ScreenPos after = ScreenFromPosition(caret);
    // If the caret left its row, by a line break or by wrapping, rows moved and the views get the
    // layout hint instead of the narrow one.
    SendHint(after.row == before.row ? code : EDITHINT_LAYOUT, before, RowsAfter(caret));
    return caret;
}

TextPos CComDoc::Backspace(TextPos pos) {
    return BackspaceBytes(pos, 0);
}

TextPos CComDoc::BackspaceBytes(TextPos pos, int32_t bytes) {
    // With a byte count the position is clamped but not moved to a character start, so exactly the
    // bytes of a typed character go. A count of 0 removes the whole character before pos.
    pos = bytes > 0 ? TextPos{std::clamp(pos.offset, 0, Line(std::clamp(pos.line, 0, LineCount() - 1)).Length()),
                              std::clamp(pos.line, 0, LineCount() - 1)}
                    : ClampPosition(pos);
    // Nothing stands before the start of the text: no record is made and the modified flag stays
    // as it was.
    if (pos.offset == 0 && pos.line == 0) {
        Beep();
        return pos;
    }
    const ScreenPos before = ScreenFromPosition(pos);
    TextPos caret = pos;
    uint32_t ch = 0;
    int code;
    std::unique_ptr<std::string> lineEnds;
    if (pos.offset == 0) {
        CComLine& prev = LineAt(pos.line - 1);
        const int oldRows = prev.RowCount();
        // Read before the append: the old length is where the two texts meet, so joining ab and cd
        // puts the caret at offset 2.
        caret = {prev.Length(), pos.line - 1};
        const int removedRows = Line(pos.line).RowCount();
        // Saved before the joined line takes over the lower line's end, so that undo can put back
        // the one that is lost.
        lineEnds = LineEndsOf(pos.line - 1, pos.line);
        prev.Append(Line(pos.line).Text());
        prev.m_eEnd = Line(pos.line).m_eEnd;
        m_aLines.erase(m_aLines.begin() + pos.line);
        // The removed line's rows go off here, and LineRowsChanged adds what the joined line grew
        // by. Lines of 2 and 1 rows that join into 3 give -1 and +1, and the total stays.
        m_nTotalRows -= removedRows;
        m_nNumberedUpTo = std::min(m_nNumberedUpTo, pos.line);
        LineRowsChanged(pos.line - 1, oldRows);
        ch = '\n';
        code = EDITHINT_FROM_ROW;
    } else {
        CComLine& line = LineAt(pos.line);
        const int oldRows = line.RowCount();
        if (bytes > 0 && pos.offset >= bytes) {
            const auto* p = reinterpret_cast<const uint8_t*>(line.Text().data()) + pos.offset - bytes;
            // A record holds the packed character, so the two bytes are packed in text order
            // before they are deleted.
            ch = bytes == 2 ? PackChar(p[0], p[1]) : p[0];
            caret.offset = pos.offset - bytes;
            line.DeleteRange(caret.offset, pos.offset);
            code = EDITHINT_ROW_RELAYOUT;
        } else {
            code = line.DeleteCharBefore(caret.offset, ch);
        }
        LineRowsChanged(pos.line, oldRows);
    }
    AddUndoRecord(UNDO_BACKSPACE_CHAR, ch, nullptr, {}, caret, caret, caret, std::move(lineEnds));
    SetModifiedFlag(true);
    const ScreenPos after = ScreenFromPosition(caret);
    // If the caret did not simply move left within its row, the line was wrapped anew or joined,
    // and more than this row has to be drawn.
    const bool movedLeft = after.row == before.row && after.column < before.column;
    SendHint(movedLeft ? code : EDITHINT_LAYOUT, after, RowsAfter(caret));
    return caret;
}

TextPos CComDoc::DeleteChar(TextPos pos) {
    pos = ClampPosition(pos);
    CComLine& line = LineAt(pos.line);
    // At the end of the last line there is nothing to delete. At the end of any other line the
    // next one is joined to it, as a backspace at the start of that line would do.
    if (pos.offset >= line.Length() && pos.line == LineCount() - 1) {
        Beep();
        return pos;
    }
    const ScreenPos before = ScreenFromPosition(pos);
    uint32_t ch = 0;
    bool rowsChanged;
    std::unique_ptr<std::string> lineEnds;
    if (pos.offset >= line.Length()) {
        const int oldRows = line.RowCount();
        const int removedRows = Line(pos.line + 1).RowCount();
        lineEnds = LineEndsOf(pos.line, pos.line + 1);
        line.Append(Line(pos.line + 1).Text());
        // The joined line now ends where the lower one did, so it takes that one's end.
        line.m_eEnd = Line(pos.line + 1).m_eEnd;
        m_aLines.erase(m_aLines.begin() + pos.line + 1);
        m_nTotalRows -= removedRows;
        m_nNumberedUpTo = std::min(m_nNumberedUpTo, pos.line + 1);
        LineRowsChanged(pos.line, oldRows);
        ch = '\n';
        rowsChanged = true;
    } else {
        const int oldRows = line.RowCount();
        rowsChanged = line.DeleteChar(pos.offset, ch);
        LineRowsChanged(pos.line, oldRows);
    }
    // The caret does not move, so undo types the character at this same position and leaves the
    // caret in front of it.
    AddUndoRecord(UNDO_DELETE_CHAR, ch, nullptr, {}, pos, pos, pos, std::move(lineEnds));
    SetModifiedFlag(true);
    const ScreenPos after = ScreenFromPosition(pos);
    const int code = after.row > before.row ? EDITHINT_LAYOUT : rowsChanged ? EDITHINT_ROW_RELAYOUT : EDITHINT_ROWS;
    SendHint(code, before, RowsAfter(pos));
    return pos;
}

TextPos CComDoc::InsertText(TextPos pos, std::string_view text) {
    pos = ClampPosition(pos);
    if (text.empty()) return pos;
    const ScreenPos before = ScreenFromPosition(pos);
    TextPos caret = pos;
    int code;
    // Only a CR splits the text. An LF without one before it goes into the line with the bytes
    // around it.
    const std::size_t cr = text.find('\r');
    if (cr == std::string_view::npos) {
        CComLine& line = LineAt(pos.line);
        const int oldRows = line.RowCount();
        code = line.InsertText(caret.offset, text);
        LineRowsChanged(pos.line, oldRows);
    } else {
        CComLine& line = LineAt(pos.line);
        const int oldRows = line.RowCount();
        // The last part carries the line's tail and so its own end; every new line end is like it.
        const LineEnd kept = line.m_eEnd;
        const LineEnd newEnd = NewLineEnd(pos.line);
        int32_t at = pos.offset;
        line.InsertText(at, text.substr(0, cr));
        // InsertText has moved at behind the inserted bytes, so the split takes just the old tail
        // of the line.
        std::string tail = line.SplitAt(at);
        LineRowsChanged(pos.line, oldRows);
        // The new lines are made apart and put in at once, so a long text costs one move of the lines
        // behind it. They are counted against the row limit as they are made.
        std::vector<std::unique_ptr<CComLine>> made;
        int32_t rows = 0;
        std::size_t i = cr;
        bool refused = false;
        // Inserting a CR LF b CR c between X and Y gives the lines Xa, b and cY: b and c are made
        // here, and the tail Y is joined to the last one below. The caret ends two lines down at
        // offset 1.
        while (i < text.size() && text[i] == '\r') {
            ++i;
            // A CR LF ends a line; a lone CR too, and the byte after it is kept.
            if (i < text.size() && text[i] == '\n') ++i;
            // When the limit is reached, the lines made so far go in and the rest of the text is
            // left out.
            if (m_nTotalRows + rows > kRowsMax) {
                refused = true;
                break;
            }
            const std::size_t next = std::min(text.find('\r', i), text.size());
            made.push_back(MakeLine(std::string(text.substr(i, next - i)), 0));
            rows += made.back()->RowCount();
            i = next;
        }
        if (refused) ShowMessage(editor_ids::kTooManyLines);
        if (made.empty()) {
            // Nothing after the first part could be added: the tail goes back where it was.
            CComLine& same = LineAt(pos.line);
            const int rowsBefore = same.RowCount();
            caret = {same.Length(), pos.line};
            same.Append(tail);
            LineRowsChanged(pos.line, rowsBefore);
        } else {
            // Number 0 is the end of the line inserted into, and k + 1 that of made[k], the order
            // in which LineEndsOf stored them.
            LineAt(pos.line).m_eEnd = ReplayLineEnd(0, newEnd);
            for (std::size_t k = 0; k + 1 < made.size(); ++k) made[k]->m_eEnd = ReplayLineEnd(k + 1, newEnd);
            made.back()->m_eEnd = kept;
            CComLine& last = *made.back();
            // Set before the tail is appended, so the caret stands behind the inserted text and
            // not behind the tail.
            caret = {last.Length(), pos.line + static_cast<int32_t>(made.size())};
            const int lastRows = last.RowCount();
            last.Append(tail);
            rows += last.RowCount() - lastRows;
            m_aLines.insert(m_aLines.begin() + pos.line + 1, std::make_move_iterator(made.begin()),
                            std::make_move_iterator(made.end()));
            m_nTotalRows += rows;
            m_nNumberedUpTo = std::min(m_nNumberedUpTo, pos.line + 1);
        }
        code = EDITHINT_ROW_RELAYOUT;
    }
    // The inserted text need not be stored: undo deletes from pos to caret, and that deletion
    // keeps it for redo.
    AddUndoRecord(UNDO_INSERT_TEXT, 0, nullptr, {}, caret, pos, caret);
    SetModifiedFlag(true);
    const ScreenPos at = ScreenFromPosition(pos);
    const int32_t rowsAfter = code == EDITHINT_ROW_RELAYOUT ? 0 : RowsAfter(pos);
    SendHint(at.row == before.row ? code : EDITHINT_LAYOUT, at, rowsAfter);
    return caret;
}

TextPos CComDoc::InsertTextAtScreen(ScreenPos pos, std::string_view text) {
    return InsertText(PositionFromScreen(-1, -1, pos.column, pos.row), text);
}

TextPos CComDoc::InsertGlobalText(TextPos pos, const GlobalText& text) {
    if (!text || text->empty()) return ClampPosition(pos);
    // The block is a NUL-terminated text: what follows a NUL is not part of it.
    const std::string_view view(text->data(), strnlen(text->data(), text->size()));
    return InsertText(pos, view);
}

TextPos CComDoc::PasteClipboard(TextPos pos) {
    EditClipboard* clipboard = EditClipboard::Current();
    if (!clipboard) return ClampPosition(pos);
    return InsertGlobalText(pos, clipboard->GetText());
}

TextPos CComDoc::DeleteText(TextPos start, TextPos end) {
    start = ClampPosition(start);
    end = ClampPosition(end);
    if (end < start) std::swap(start, end);
    if (start == end) return start;
    const ScreenPos before = ScreenFromPosition(start);
    // Copied before anything is removed. The copy has CR LF between all lines, so the real line
    // ends are kept beside it.
    GlobalText removed = CopyTextToGlobal(start, end);
    std::unique_ptr<std::string> lineEnds = removed ? LineEndsOf(start.line, end.line) : nullptr;
    const int32_t rowsBefore = m_nTotalRows;
    CComLine& first = LineAt(start.line);
    const int oldRows = first.RowCount();
    if (start.line == end.line) {
        first.DeleteRange(start.offset, end.offset);
    } else {
        // This view points into the end line, so the joined text must be built before that line is
        // erased.
        const std::string_view tail = std::string_view(Line(end.line).Text()).substr(static_cast<std::size_t>(end.offset));
        std::string joined;
        joined.reserve(static_cast<std::size_t>(start.offset) + tail.size());
        joined.append(first.Text(), 0, static_cast<std::size_t>(start.offset));
        joined.append(tail);
        int32_t removedRows = 0;
        for (int32_t n = start.line + 1; n <= end.line; ++n) removedRows += Line(n).RowCount();
        // For lines abcd, ef and ghi deleted from offset 1 of the first to offset 2 of the last,
        // the first becomes ai and the other two go.
        first.SetText(std::move(joined));
        first.m_eEnd = Line(end.line).m_eEnd;
        m_aLines.erase(m_aLines.begin() + start.line + 1, m_aLines.begin() + end.line + 1);
        m_nTotalRows -= removedRows;
        m_nNumberedUpTo = std::min(m_nNumberedUpTo, start.line + 1);
    }
    LineRowsChanged(start.line, oldRows);
    // A text that cannot be kept cannot be put back: that deletion is not recorded.
    if (removed) {
        // A short text is held in the record itself and a longer one in a string of its own;
        // Replay has a case for each.
        if (removed->size() <= kUndoTextMaxBytes)
            AddUndoRecord(UNDO_DELETE_TEXT, 0, nullptr, std::move(*removed), start, start, start, std::move(lineEnds));
        else
            AddUndoRecord(UNDO_DELETE_TEXT_GLOBAL, 0, std::make_unique<std::string>(std::move(*removed)), {}, start,
                          start, start, std::move(lineEnds));
    }
    SetModifiedFlag(true);
    const ScreenPos after = ScreenFromPosition(start);
    const bool rowsChanged = m_nTotalRows != rowsBefore || LineAt(start.line).RowCount() != oldRows;
    if (after.row == before.row && after.column <= before.column)
        SendHint(rowsChanged ? EDITHINT_ROW_RELAYOUT : EDITHINT_ROWS, before, rowsChanged ? 0 : RowsAfter(start));
    else
        SendLayout();
    return start;
}

TextPos CComDoc::DeleteScreenRange(ScreenPos start, ScreenPos end) {
    return DeleteText(PositionFromScreen(0, -1, start.column, start.row), PositionFromScreen(1, -1, end.column, end.row));
}

void CComDoc::IndentLines(int32_t startLine, TextPos end) {
    end = ClampPosition(end);
    startLine = std::clamp(startLine, 0, LineCount() - 1);
    const int32_t last = end.offset != 0 ? end.line : end.line - 1;
    for (int32_t n = startLine; n <= last; ++n) {
        CComLine& line = LineAt(n);
        if (line.Length() == 0) continue;
        const int oldRows = line.RowCount();
        // InsertChar moves this offset on; it is a local one, so the caller's range stays as it
        // was.
        int32_t at = 0;
        line.InsertChar(at, '\t');
        LineRowsChanged(n, oldRows);
    }
    // The range is all that undo needs, since it takes one leading tab from each line of it.
    AddUndoRecord(UNDO_CONVERT_BLOCK, 0, nullptr, {}, end, {0, startLine}, end);
    SetModifiedFlag(true);
    SendLayout();
}

void CComDoc::IndentBlock(ScreenPos start, ScreenPos end) {
    IndentLines(PositionFromScreen(0, -1, start.column, start.row).line, PositionFromScreen(1, -1, end.column, end.row));
}

void CComDoc::UnindentLines(int32_t startLine, TextPos end) {
    UnindentRange(startLine, end, false);
}

// The unindent, or (tabOnly) the undo of an indent: that takes away just the tab the indent put before
// each line, which with a tab width below 4 is less than the unindent's 4 columns.
void CComDoc::UnindentRange(int32_t startLine, TextPos end, bool tabOnly) {
    end = ClampPosition(end);
    startLine = std::clamp(startLine, 0, LineCount() - 1);
    const int32_t last = end.offset != 0 ? end.line : end.line - 1;
    // The records of all lines are chained so that one undo brings back the whole indent. The
    // earlier setting is put back at the end, as a caller may be building a group too.
    const bool groupBefore = m_bGroupNext;
    bool recorded = false;
    std::string removed;
    for (int32_t n = startLine; n <= last; ++n) {
        CComLine& line = LineAt(n);
        if (line.Length() == 0) continue;
        const int oldRows = line.RowCount();
        if (tabOnly) {
            removed.clear();
            if (line.Text()[0] == '\t') {
                removed = "\t";
                line.DeleteRange(0, 1);
            }
        } else {
            line.RemoveIndent(removed);
        }
        // A line with no indent to remove gets no record, so undo does not touch it.
        if (removed.empty()) continue;
        LineRowsChanged(n, oldRows);
        if (recorded) m_bGroupNext = true;
        AddUndoRecord(UNDO_DELETE_TEXT, 0, nullptr, removed, {0, n}, {0, n}, {0, n});
        recorded = true;
    }
    m_bGroupNext = groupBefore;
    SetModifiedFlag(true);
    SendLayout();
}

void CComDoc::UnindentBlock(ScreenPos start, ScreenPos end) {
    UnindentLines(PositionFromScreen(0, -1, start.column, start.row).line, PositionFromScreen(1, -1, end.column, end.row));
}

std::pair<TextPos, TextPos> CComDoc::MoveText(TextPos drop, TextPos selStart, TextPos selEnd) {
    selStart = ClampPosition(selStart);
    selEnd = ClampPosition(selEnd);
    drop = ClampPosition(drop);
    if (selEnd < selStart) std::swap(selStart, selEnd);
    // A drop inside the selection moves nothing.
    if (!(drop < selStart) && !(selEnd < drop)) return {selStart, selEnd};
    // Copied before either edit, so that a failed copy leaves the document unchanged.
    const GlobalText text = CopyTextToGlobal(selStart, selEnd);
    if (!text) return {selStart, selEnd};
    const bool groupBefore = m_bGroupNext;
    std::pair<TextPos, TextPos> result;
    // The edit further down comes first, so the positions above it stay valid for the second. The
    // group flag between them makes the move a single undo step.
    if (drop < selStart) {
        DeleteText(selStart, selEnd);
        m_bGroupNext = true;
        result = {drop, InsertText(drop, *text)};
    } else {
        TextPos a = drop;
        TextPos b = InsertText(drop, *text);
        m_bGroupNext = true;
        DeleteText(selStart, selEnd);
        // The deletion before them moved the inserted text up by its lines, and on the selection's
        // last line left by its bytes.
        const int32_t removedLines = selEnd.line - selStart.line;
        for (TextPos* p : {&a, &b}) {
            if (p->line == selEnd.line) {
                p->offset = p->offset - selEnd.offset + selStart.offset;
                p->line = selStart.line;
            } else {
                p->line -= removedLines;
            }
        }
        result = {a, b};
    }
    m_bGroupNext = groupBefore;
    return result;
}

void CComDoc::OnIdle() {
    if (!m_pPendingView) return;
    CViewHint hint(m_pPendingView);
    // Cleared before the views are told, so a view set during the update waits for the next idle
    // call instead of being lost.
    m_pPendingView = nullptr;
    UpdateAllViews(nullptr, HINT_EDIT_VIEW, &hint);
}

// Undo ------------------------------------------------------------------------------------------------

void CComDoc::AddUndoRecord(uint32_t kind, uint32_t ch, std::unique_ptr<std::string> memory, std::string text,
                            TextPos caret, TextPos start, TextPos end, std::unique_ptr<std::string> lineEnds) {
    // Reads the flag before the edit sets it, so undoing the first change after a save can show
    // the document as unmodified again.
    if (IsModified()) kind |= UNDO_WAS_MODIFIED;
    if (m_bGroupNext) kind |= UNDO_GROUP_NEXT;
    CUndoRecord record{caret, start, end, kind, ch, std::move(memory), std::move(text), std::move(lineEnds)};
    // What an undo does is filed for redo. A redo files for undo and keeps the remaining redo
    // records, while a fresh edit clears them, as they no longer fit the text.
    if (m_bUndoing) {
        m_listRedo.push_back(std::move(record));
        return;
    }
    if (!m_bRedoing) m_listRedo.clear();
    m_listUndo.push_back(std::move(record));
    // At the limit the oldest record goes.
    if (m_listUndo.size() > kUndoRecordsMax) m_listUndo.pop_front();
}

TextPos CComDoc::Replay(bool redo, TextPos caret) {
    std::deque<CUndoRecord>& list = redo ? m_listRedo : m_listUndo;
    bool more = !list.empty();
    while (more) {
        // Moved out of the list first, because the edits below add records of their own.
        CUndoRecord record = std::move(list.back());
        list.pop_back();
        (redo ? m_bRedoing : m_bUndoing) = true;
        caret = record.m_posCaret;
        // Points into the record, which lives to the end of this turn, and is reset before then.
        m_pReplayLineEnds = record.m_hLineEnds.get();
        switch (record.Kind()) {
        case UNDO_TYPED_CHAR:
            // A typed line break is undone by joining two lines; any other character by removing
            // its exact number of bytes.
            caret = record.m_nChar == '\n' ? Backspace(caret) : BackspaceBytes(caret, CharBytes(record.m_nChar));
            break;
        case UNDO_BACKSPACE_CHAR:
            caret = TypeChar(caret, record.m_nChar);
            break;
        case UNDO_DELETE_CHAR:
            // The result is dropped on purpose: a character deleted in front of the caret comes
            // back with the caret still before it.
            TypeChar(caret, record.m_nChar);
            break;
        case UNDO_INSERT_TEXT:
        case UNDO_INSERT_TEXT2:
            caret = DeleteText(record.m_posStart, record.m_posEnd);
            break;
        case UNDO_DELETE_TEXT:
            caret = InsertText(caret, record.m_strText);
            break;
        case UNDO_DELETE_TEXT_GLOBAL:
            if (record.m_hMemory) caret = InsertText(caret, *record.m_hMemory);
            break;
        case UNDO_CONVERT_BLOCK:
            // The unindent files ordinary deletions, so redoing an indent inserts the tabs as
            // text.
            UnindentRange(record.m_posStart.line, record.m_posEnd, true);
            caret = ClampPosition(record.m_posEnd);
            break;
        default:
            break;
        }
        m_pReplayLineEnds = nullptr;
        m_bUndoing = m_bRedoing = false;
        // Must follow the edit, which has set the flag to true itself.
        SetModifiedFlag((record.m_nKind & UNDO_WAS_MODIFIED) != 0);
        // Chains the records the next turns make. Undoing a group files its last edit first and
        // unchained, and the earlier ones chained on top, so one redo runs through them all in
        // their first order.
        m_bGroupNext = true;
        more = (record.m_nKind & UNDO_GROUP_NEXT) != 0 && !list.empty();
    }
    m_bGroupNext = false;
    return ClampPosition(caret);
}

// After this no undo or redo of the records held now can turn the document back to unmodified.
// Records added later carry the flag of their own moment.
void CComDoc::MarkAllWasModified() {
    for (CUndoRecord& record : m_listUndo) record.m_nKind |= UNDO_WAS_MODIFIED;
    for (CUndoRecord& record : m_listRedo) record.m_nKind |= UNDO_WAS_MODIFIED;
}
