/*
 * Moves the caret, keeps the selection and sends edits to the document for key commands, typed
 * bytes and mouse cells, and cuts a row into colour runs for painting. A place has two forms, a
 * TextPos (line and byte offset) and a ScreenPos (column and screen row); an edit hands back a
 * TextPos, from which the caret's cell is worked out again. Selection ends are kept as cells, so
 * they have to be read before the text under them changes. Virtual hooks carry repaints, scrolling
 * and row changes to a derived window.
 */
#include "editor/com_view_state.h"

#include <algorithm>

#include "base/mbcs.h"
#include "platform/codepage.h"

using namespace edit_keys;

namespace {

// Strict reading order, row before column; equal cells are not before one another, which makes the
// half-open test in IsInSelection work.
bool CellBefore(ScreenPos a, ScreenPos b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// The plain move a Shift command extends by.
unsigned PlainMove(unsigned id) {
    // An id without a Shift form comes back unchanged, and OnKeyCommand takes a changed id as the
    // sign to extend the selection.
    switch (id) {
        case ID_KEY_SHIFT_DOWN: return ID_KEY_DOWN;
        case ID_KEY_SHIFT_UP: return ID_KEY_UP;
        case ID_KEY_SHIFT_RIGHT: return ID_KEY_RIGHT;
        case ID_KEY_SHIFT_LEFT: return ID_KEY_LEFT;
        case ID_KEY_SHIFT_PAGEUP: return ID_KEY_PAGEUP;
        case ID_KEY_SHIFT_PAGEDOWN: return ID_KEY_PAGEDOWN;
        case ID_KEY_SHIFT_HOME: return ID_KEY_HOME;
        case ID_KEY_SHIFT_END: return ID_KEY_END;
        case ID_KEY_SHIFT_TOP: return ID_KEY_TOP;
        case ID_KEY_SHIFT_BOTTOM: return ID_KEY_BOTTOM;
        default: return id;
    }
}

bool IsMove(unsigned id) {
    switch (id) {
        case ID_KEY_LEFT: case ID_KEY_RIGHT: case ID_KEY_WORD_LEFT: case ID_KEY_WORD_RIGHT:
        case ID_KEY_HOME: case ID_KEY_END: case ID_KEY_UP: case ID_KEY_DOWN:
        case ID_KEY_PAGEUP: case ID_KEY_PAGEDOWN: case ID_KEY_TOP: case ID_KEY_BOTTOM:
            return true;
        default:
            return false;
    }
}

bool IsVertical(unsigned move) {
    return move == ID_KEY_UP || move == ID_KEY_DOWN || move == ID_KEY_PAGEUP || move == ID_KEY_PAGEDOWN;
}

// The moves that, dropping a selection, leave the caret at its start rather than its end.
bool MovesToStart(unsigned move) {
    return move == ID_KEY_PAGEUP || move == ID_KEY_LEFT || move == ID_KEY_TOP || move == ID_KEY_UP ||
           move == ID_KEY_HOME || move == ID_KEY_WORD_LEFT;
}

// Indexed by id minus ID_KEY_NUMPAD_FIRST: the 17 characters match the ids 32913 to 32929, so the
// string and the id range must change together.
constexpr char kNumpadText[] = "0123456789.+-*/=,";

// Word classes where a space does not make a word of its own for a double click.
bool IsBlankClass(int cls) {
    return cls == kCharClassEnd || cls == kCharClassSpace || cls == kCharClassWideSpace;
}

}  // namespace

char ControlGlyph(uint8_t byte) {
    // Caret notation: a tab (9) gives 'I' and 0 gives '@'. The result 0 means no glyph, which
    // LayoutRow relies on to skip ordinary bytes.
    if (byte < 30) return static_cast<char>(byte + 64);
    if (byte == 30) return '~';
    if (byte == 31) return '_';
    if (byte == 127) return '?';
    return 0;
}

CComViewState::CComViewState(CComDoc& doc) : m_doc(doc) {}

// The anchor may lie after the moving end, so copies are swapped and the members keep their roles.
// The cells mean something only while m_bHasSelection is set.
void CComViewState::GetSelection(ScreenPos& start, ScreenPos& end) const {
    start = m_ptAnchor;
    end = m_ptSelEnd;
    if (CellBefore(end, start)) std::swap(start, end);
}

bool CComViewState::IsInSelection(ScreenPos cell) const {
    if (!m_bHasSelection) return false;
    ScreenPos start, end;
    GetSelection(start, end);
    return !CellBefore(cell, start) && CellBefore(cell, end);
}

// Clamps first, then derives the cell, so both forms of the caret agree. It leaves the wanted
// column alone and calls no hook; callers do that themselves where needed.
void CComViewState::CaretToText(TextPos pos) {
    m_posCaret = m_doc.ClampPosition(pos);
    m_ptCaret = m_doc.ScreenFromPosition(m_posCaret);
}

// The cell goes through a text position and back, so the caret may land on another cell than the
// one asked for. The old row is read first because CaretToText overwrites it.
void CComViewState::SetCaret(ScreenPos cell, bool keepWanted) {
    const int32_t oldRow = m_ptCaret.row;
    CaretToText(m_doc.PositionFromScreen(-1, -1, cell.column, cell.row));
    if (!keepWanted) m_nWantedColumn = m_ptCaret.column;
    if (m_ptCaret.row != oldRow) OnCaretRowChanged();
}

// The two end cells stay in place, as the repaint still needs them. Word mode ends with the
// selection.
void CComViewState::DropSelection() {
    if (!m_bHasSelection) return;
    m_bHasSelection = false;
    m_bWordMode = false;
    RepaintRows(m_ptAnchor.row, m_ptSelEnd.row);
}

// Equal cells leave no selection. The caret is not moved here, so callers place it themselves, and
// the old rows are repainted as well to wipe highlighting that the new range no longer covers.
void CComViewState::SetSelection(ScreenPos anchor, ScreenPos end) {
    const bool had = m_bHasSelection;
    const ScreenPos oldAnchor = m_ptAnchor, oldEnd = m_ptSelEnd;
    m_ptAnchor = anchor;
    m_ptSelEnd = end;
    m_bHasSelection = anchor != end;
    if (had) RepaintRows(std::min(oldAnchor.row, oldEnd.row), std::max(oldAnchor.row, oldEnd.row));
    RepaintRows(std::min(anchor.row, end.row), std::max(anchor.row, end.row));
}

ScreenPos CComViewState::MoveTarget(unsigned move, ScreenPos from) const {
    const int32_t lastRow = m_doc.TotalRows() - 1;
    // Vertical moves aim at the remembered column: from column 10 across a row of 3 characters the
    // caret sits at 3, then returns to 10 on a longer row. A negative value means none is
    // remembered yet.
    const int32_t wanted = m_nWantedColumn >= 0 ? m_nWantedColumn : from.column;
    TextPos pos = m_doc.ClampPosition(m_posCaret);
    switch (move) {
        case ID_KEY_LEFT:
        case ID_KEY_WORD_LEFT: {
            // With no earlier character in the line, the caret crosses to the end of the previous
            // line; on the first line it stays where it is.
            if (!m_doc.Line(pos.line).PrevCharOffset(pos.offset, move == ID_KEY_WORD_LEFT)) {
                if (pos.line == 0) return from;
                --pos.line;
                pos.offset = m_doc.Line(pos.line).Length();
            }
            return m_doc.ScreenFromPosition(pos);
        }
        case ID_KEY_RIGHT:
        case ID_KEY_WORD_RIGHT: {
            if (!m_doc.Line(pos.line).NextCharOffset(pos.offset, move == ID_KEY_WORD_RIGHT)) {
                if (pos.line + 1 >= m_doc.LineCount()) return from;
                ++pos.line;
                pos.offset = 0;
            }
            return m_doc.ScreenFromPosition(pos);
        }
        case ID_KEY_HOME:
            return {0, from.row};
        case ID_KEY_END: {
            const CComLine& line = m_doc.Line(pos.line);
            // GetRowEnd counts rows within the line, so the line's first screen row is taken off.
            // In a softly broken row the result is the last character's offset, since the break
            // itself belongs to the next row.
            const int k = from.row - m_doc.FirstRow(pos.line);
            return m_doc.ScreenFromPosition({line.GetRowEnd(k), pos.line});
        }
        case ID_KEY_UP:
            return {wanted, std::max(from.row - 1, 0)};
        case ID_KEY_DOWN:
            return {wanted, std::min(from.row + 1, lastRow)};
        case ID_KEY_PAGEUP:
            // A page is at least one row, even when the window shows none, and the target stops at
            // row 0: from row 5 with 20 visible rows it is 0.
            return {wanted, std::max(from.row - std::max(m_nVisibleRows, 1), 0)};
        case ID_KEY_PAGEDOWN:
            return {wanted, std::min(from.row + std::max(m_nVisibleRows, 1), lastRow)};
        case ID_KEY_TOP:
            return {0, 0};
        case ID_KEY_BOTTOM: {
            const int32_t lastLine = m_doc.LineCount() - 1;
            return m_doc.ScreenFromPosition({m_doc.Line(lastLine).Length(), lastLine});
        }
        default:
            return from;
    }
}

void CComViewState::MoveCaret(unsigned move, bool extend) {
    const ScreenPos old = m_ptCaret;
    // The caret can sit on the anchor, as after a find hit, and then the anchor is the end that
    // has to move. This must be settled before SetCaret changes the caret.
    const bool caretAtAnchor = m_bHasSelection && m_ptAnchor == old;
    const ScreenPos target = MoveTarget(move, old);
    const bool vertical = IsVertical(move);
    // A vertical move keeps the wanted column, so a short row on the way does not lose it.
    SetCaret(target, vertical);
    if (move == ID_KEY_PAGEUP) ScrollPage(-1);
    else if (move == ID_KEY_PAGEDOWN) ScrollPage(1);
    else EnsureCaretVisible();
    if (!extend) return;
    if (m_bHasSelection) {
        if (caretAtAnchor) m_ptAnchor = m_ptCaret;
        else m_ptSelEnd = m_ptCaret;
        // Shrinking the selection until both ends meet removes it, so no empty selection is left
        // behind.
        if (m_ptAnchor == m_ptSelEnd) m_bHasSelection = false;
        RepaintRows(old.row, m_ptCaret.row);
    } else if (m_ptCaret != old) {
        m_ptAnchor = old;
        m_ptSelEnd = m_ptCaret;
        m_bHasSelection = true;
        RepaintRows(old.row, m_ptCaret.row);
    }
}

// Needs a selection. Its ends are fetched and it is dropped while the old text still stands;
// afterwards the caret comes from the position the document returns, as the old cells no longer
// apply.
void CComViewState::DeleteSelection() {
    ScreenPos start, end;
    GetSelection(start, end);
    SetCaret(start);
    DropSelection();
    CaretToText(m_doc.DeleteScreenRange(start, end));
    m_nWantedColumn = m_ptCaret.column;
}

void CComViewState::TabCommand(bool unindent) {
    if (m_bHasSelection) {
        ScreenPos start, end;
        GetSelection(start, end);
        const int32_t firstLine = m_doc.PositionFromScreen(0, -1, start.column, start.row).line;
        const TextPos last = m_doc.PositionFromScreen(1, -1, end.column, end.row);
        const int32_t lastLine = last.offset != 0 || last.line == firstLine ? last.line : last.line - 1;
        if (unindent) m_doc.UnindentBlock(start, end);
        else m_doc.IndentBlock(start, end);
        // Indenting shifts columns and may rewrap rows, so the cells are worked out afresh from
        // the line numbers. The new selection covers whole lines, up to the start of the next line
        // or, on the last line, the end of the text.
        const ScreenPos from = m_doc.ScreenFromPosition({0, firstLine});
        const ScreenPos to = lastLine + 1 < m_doc.LineCount()
                                 ? m_doc.ScreenFromPosition({0, lastLine + 1})
                                 : m_doc.ScreenFromPosition({m_doc.Line(lastLine).Length(), lastLine});
        CaretToText(m_doc.PositionFromScreen(-1, -1, to.column, to.row));
        m_nWantedColumn = m_ptCaret.column;
        SetSelection(from, to);
        return;
    }
    if (!unindent) {
        TypeOne('\t');
        return;
    }
    if (m_ptCaret.column == 0) return;
    const int tab = std::max(g_nTabSpace, 1);
    // Without a selection the caret only steps back to the previous tab stop and the text stays as
    // it is. With tabs of 4, column 9 gives 8 and column 8 gives 4.
    SetCaret({(m_ptCaret.column - 1) / tab * tab, m_ptCaret.row});
    EnsureCaretVisible();
}

void CComViewState::TypeOne(uint32_t ch) {
    if (ch == '\r') ch = '\n';
    if (m_bHasSelection) DeleteSelection();
    // Read after the deletion, whose SetCaret has already reported its own row change.
    const int32_t oldRow = m_ptCaret.row;
    CaretToText(ch == 8 ? m_doc.Backspace(m_posCaret) : m_doc.TypeChar(m_posCaret, ch));
    m_nWantedColumn = m_ptCaret.column;
    EnsureCaretVisible();
    if (m_ptCaret.row != oldRow) OnCaretRowChanged();
}

void CComViewState::OnChar(uint32_t ch) {
    // A value above 0xFF is a whole packed character, so a lead byte still waiting can no longer
    // be completed and is discarded.
    if (ch > 0xFF) {
        m_nPendingLead = 0;
        TypeOne(ch);
        return;
    }
    const auto byte = static_cast<uint8_t>(ch);
    // Bytes 0x82 and then 0xA0 become one character, 0xA082. If the second byte is no trail byte,
    // it falls through and is treated as a fresh byte, which may itself be a lead byte.
    if (m_nPendingLead != 0) {
        const uint8_t lead = m_nPendingLead;
        m_nPendingLead = 0;
        if (platform::codepage::IsTrailByte(byte)) {
            TypeOne(PackChar(lead, byte));
            return;
        }
        // A lead byte without its trail byte is no character: it is dropped rather than stored half.
    }
    if (platform::codepage::IsLeadByte(byte)) {
        m_nPendingLead = byte;
        return;
    }
    TypeOne(byte);
}

void CComViewState::InsertText(std::string_view cp932) {
    const bool replaced = m_bHasSelection;
    if (replaced) DeleteSelection();
    // The flag joins the insertion to the deletion just made, giving one undo action. It is put
    // back rather than cleared, because ReplaceAll holds it set across many calls.
    const bool group = m_doc.GroupNext();
    if (replaced) m_doc.SetGroupNext(true);
    CaretToText(m_doc.InsertText(m_posCaret, cp932));
    m_doc.SetGroupNext(group);
    m_nWantedColumn = m_ptCaret.column;
    EnsureCaretVisible();
    OnCaretRowChanged();
}

// Ids without a case count as enabled, which covers the caret moves and cutting a row.
bool CComViewState::IsCommandEnabled(unsigned id) const {
    switch (id) {
        case ID_EDIT_COPY: case ID_EDIT_COPY2: case ID_EDIT_CUT: case ID_EDIT_CUT2:
            return m_bHasSelection;
        case ID_EDIT_PASTE: case ID_EDIT_PASTE2: {
            EditClipboard* clipboard = EditClipboard::Current();
            return clipboard && clipboard->GetText().has_value();
        }
        case ID_EDIT_UNDO: case ID_EDIT_UNDO2:
            return m_doc.CanUndo();
        case ID_EDIT_REDO: case ID_EDIT_REDO2:
            return m_doc.CanRedo();
        default:
            return true;
    }
}

bool CComViewState::OnKeyCommand(unsigned id) {
    if (id >= ID_KEY_NUMPAD_FIRST && id <= ID_KEY_NUMPAD_LAST) {
        TypeOne(static_cast<uint8_t>(kNumpadText[id - ID_KEY_NUMPAD_FIRST]));
        return true;
    }
    const unsigned move = PlainMove(id);
    if (IsMove(move)) {
        const bool extend = move != id;
        if (m_bHasSelection) {
            m_bWordMode = false;
            // A plain move with a selection is used up by dropping it: Left puts the caret at the
            // start and Right at the end, without a further step. The ends are read before the
            // drop.
            if (!extend) {
                ScreenPos start, end;
                GetSelection(start, end);
                DropSelection();
                SetCaret(MovesToStart(move) ? start : end);
                EnsureCaretVisible();
                return true;
            }
        }
        MoveCaret(move, extend);
        return true;
    }
    switch (id) {
        case ID_KEY_DELETE:
            if (m_bHasSelection) {
                DeleteSelection();
            } else {
                CaretToText(m_doc.DeleteChar(m_posCaret));
                m_nWantedColumn = m_ptCaret.column;
            }
            EnsureCaretVisible();
            return true;
        case ID_KEY_BACKSPACE:
            // A selection is deleted alone here; TypeOne(8) would delete it and then also the
            // character before it.
            if (m_bHasSelection) {
                DeleteSelection();
                EnsureCaretVisible();
            } else {
                TypeOne(8);
            }
            return true;
        case ID_KEY_TAB:
            TabCommand(false);
            return true;
        case ID_KEY_SHIFT_TAB:
            TabCommand(true);
            return true;
        case ID_KEY_ESCAPE:
            DropSelection();
            return true;
        case ID_EDIT_COPY:
        case ID_EDIT_COPY2:
            if (m_bHasSelection) {
                ScreenPos start, end;
                GetSelection(start, end);
                m_doc.CopyRangeToClipboard(start, end);
                DropSelection();
            }
            return true;
        case ID_EDIT_CUT:
        case ID_EDIT_CUT2:
            if (m_bHasSelection) {
                ScreenPos start, end;
                GetSelection(start, end);
                // Nothing is deleted that could not be put on the clipboard.
                if (m_doc.CopyRangeToClipboard(start, end)) DeleteSelection();
                EnsureCaretVisible();
            }
            return true;
        case ID_EDIT_PASTE:
        case ID_EDIT_PASTE2: {
            EditClipboard* clipboard = EditClipboard::Current();
            if (!clipboard) return true;
            const GlobalText text = clipboard->GetText();
            // Leaving before InsertText keeps the selection when there is nothing to paste.
            if (!text) return true;
            InsertText(*text);
            return true;
        }
        case ID_EDIT_CUT_ROW: {
            const int32_t row = m_ptCaret.row;
            // The cut runs to the start of the next row, so the last row, having none, is left
            // alone. It works on screen rows: in a softly broken line only the caret's row goes.
            if (row + 1 >= m_doc.TotalRows()) return true;
            DropSelection();
            if (m_doc.CopyRangeToClipboard({0, row}, {0, row + 1})) {
                CaretToText(m_doc.DeleteScreenRange({0, row}, {0, row + 1}));
                m_nWantedColumn = m_ptCaret.column;
            }
            EnsureCaretVisible();
            return true;
        }
        case ID_EDIT_UNDO:
        case ID_EDIT_UNDO2:
        case ID_EDIT_REDO:
        case ID_EDIT_REDO2: {
            const bool redo = id == ID_EDIT_REDO || id == ID_EDIT_REDO2;
            // Checked before the selection is dropped, so an undo or redo with nothing to replay
            // changes nothing.
            if (redo ? !m_doc.CanRedo() : !m_doc.CanUndo()) return true;
            DropSelection();
            CaretToText(m_doc.Replay(redo, m_posCaret));
            m_nWantedColumn = m_ptCaret.column;
            EnsureCaretVisible();
            OnCaretRowChanged();
            return true;
        }
        case ID_EDIT_SELECT_ALL: {
            const int32_t lastLine = m_doc.LineCount() - 1;
            CaretToText({m_doc.Line(lastLine).Length(), lastLine});
            m_nWantedColumn = m_ptCaret.column;
            // The end is column 0 of the row past the last, which takes in the whole last row. The
            // caret stays at the end of the text, so it does not equal the selection's end cell.
            SetSelection({0, 0}, {0, m_doc.TotalRows()});
            return true;
        }
        default:
            return false;
    }
}

// With cells 8 wide, x = 11 gives the left column and x = 12 the next one. Sizes are raised to 1
// to avoid dividing by zero. The cell may lie past the text; SetCaret brings it back inside.
ScreenPos CComViewState::CellFromPoint(int x, int y, int cellWidth, int lineHeight) const {
    cellWidth = std::max(cellWidth, 1);
    lineHeight = std::max(lineHeight, 1);
    // The nearest cell boundary: the margin cell and the left half of the first cell give the left column.
    const int32_t column = m_ptTopLeft.column + (x - cellWidth / 2) / cellWidth;
    const int32_t row = m_ptTopLeft.row + y / lineHeight;
    return {std::max(column, 0), std::max(row, 0)};
}

std::string CComViewState::GetWordAt(TextPos pos) const {
    const auto [start, end] = WordAt(pos);
    const std::string& text = m_doc.Line(pos.line).Text();
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Returns a half-open byte range of characters sharing one class. Only the offset is clamped, so
// the line must exist. In "ab cd", offset 2 is the space: the search steps back to 'b' and gives 0
// to 2. An empty line gives an empty range.
std::pair<int32_t, int32_t> CComViewState::WordAt(TextPos pos) const {
    const std::string& text = m_doc.Line(pos.line).Text();
    const std::string_view view(text);
    const auto size = static_cast<int32_t>(text.size());
    int32_t at = std::clamp(pos.offset, 0, size);
    if (at > 0 && IsBlankClass(GetCharClass(view.substr(static_cast<std::size_t>(at)))))
        at = m_doc.Line(pos.line).PrevCharStart(at);
    const int cls = GetCharClass(view.substr(static_cast<std::size_t>(at)));
    if (cls == kCharClassEnd) return {at, at};
    // Forwards from the character at `at`.
    int32_t end = at;
    while (end < size && GetCharClass(view.substr(static_cast<std::size_t>(end))) == cls)
        end += static_cast<int32_t>(platform::codepage::CharLength(view, static_cast<std::size_t>(end)));
    // Backwards, character by character from known boundaries.
    int32_t start = at;
    while (start > 0) {
        const int32_t prev = m_doc.Line(pos.line).PrevCharStart(start);
        if (GetCharClass(view.substr(static_cast<std::size_t>(prev))) != cls) break;
        start = prev;
    }
    return {start, std::min(end, size)};
}

void CComViewState::SelectWordAt(ScreenPos cell) {
    const TextPos pos = m_doc.PositionFromScreen(-1, -1, cell.column, cell.row);
    const auto [start, end] = WordAt(pos);
    // The two cells are kept as the fixed word from which ExtendWordSelection grows the selection
    // while the mouse is dragged.
    m_ptWordStart = m_doc.ScreenFromPosition({start, pos.line});
    m_ptWordEnd = m_doc.ScreenFromPosition({end, pos.line});
    CaretToText({end, pos.line});
    m_nWantedColumn = m_ptCaret.column;
    SetSelection(m_ptWordStart, m_ptWordEnd);
    m_bWordMode = true;
}

void CComViewState::ExtendWordSelection(ScreenPos cell) {
    if (!m_bWordMode) return;
    const TextPos pos = m_doc.PositionFromScreen(-1, -1, cell.column, cell.row);
    const auto [start, end] = WordAt(pos);
    const ScreenPos ws = m_doc.ScreenFromPosition({start, pos.line});
    const ScreenPos we = m_doc.ScreenFromPosition({end, pos.line});
    // The double-clicked word stays selected; the other end grows by whole words.
    if (CellBefore(ws, m_ptWordStart)) {
        // Going backwards, the anchor becomes the far end of the first word so that it stays
        // covered. In "foo bar baz" with "bar" chosen, a drag to "foo" runs from 7 back to 0, and
        // one to "baz" from 4 to 11.
        SetSelection(m_ptWordEnd, ws);
        CaretToText({start, pos.line});
    } else {
        SetSelection(m_ptWordStart, CellBefore(m_ptWordEnd, we) ? we : m_ptWordEnd);
        CaretToText(m_doc.PositionFromScreen(-1, -1, m_ptSelEnd.column, m_ptSelEnd.row));
    }
    m_bWordMode = true;
    m_nWantedColumn = m_ptCaret.column;
}

// The selection's end is excluded, so the lower row gets one added: rows 2 to 5 run from row 2 to
// row 6, and 5 to 2 from row 6 back to row 2. For the last row that cell is past the text, and
// SetCaret snaps the caret inside.
void CComViewState::SelectRows(int32_t first, int32_t last) {
    const int32_t rows = m_doc.TotalRows();
    first = std::clamp(first, 0, rows - 1);
    last = std::clamp(last, 0, rows - 1);
    if (last < first) {
        SetSelection({0, first + 1}, {0, last});
        SetCaret({0, last});
    } else {
        SetSelection({0, first}, {0, last + 1});
        SetCaret({0, last + 1});
    }
}

// The text is already expanded, so a byte index is also a column. A selection pass gives one run;
// otherwise a line colour beats syntax colours, and those beat the base kind.
void CComViewState::LayoutRow(int32_t row, std::string_view text, int kind, int32_t startColumn,
                              int32_t endColumn, RowLayout& out) const {
    out.runs.clear();
    out.controls.clear();
    const auto size = static_cast<int32_t>(text.size());
    const int32_t end = endColumn < 0 ? size : std::min(endColumn, size);
    const int32_t begin = std::clamp(startColumn, 0, end);
    if (begin >= end) return;
    const bool selection = kind == EDITCOLOR_SELECTION;
    const int lineKind = selection ? 0 : GetLineColorKind(row);
    if (lineKind != 0) {
        out.runs.push_back({begin, end - begin, lineKind});
    } else if (!selection && IsSyntaxColored()) {
        GetColorRuns(text, m_runStarts, m_runKinds);
        // Before the first offset the row's own kind; kind 1 stands for it as well.
        int32_t from = 0;
        int current = kind;
        // Kind i holds from start i on, so each turn emits the stretch before that start in the
        // current kind. Starts 4 and 9 with kinds 5 and 1 give 0 to 4 in the base kind, 4 to 9 in
        // kind 5, and the rest in the base kind again.
        for (std::size_t i = 0; i <= m_runStarts.size(); ++i) {
            // The list ends at a kind of 0 or where either vector runs out; the stretch still open
            // is then drawn to the end.
            const bool last = i == m_runStarts.size() || i >= m_runKinds.size() || m_runKinds[i] == 0;
            const int32_t to = last ? end : std::clamp(m_runStarts[i], from, end);
            const int32_t a = std::max(from, begin), b = std::min(to, end);
            if (a < b) out.runs.push_back({a, b - a, current == EDITCOLOR_NORMAL ? kind : current});
            if (last) break;
            from = to;
            current = m_runKinds[i];
        }
    } else {
        out.runs.push_back({begin, end - begin, kind});
    }
    // Control bytes, walking character by character so that no byte of a double-byte character counts.
    for (int32_t i = 0; i < end;) {
        // The walk starts at 0 even when painting begins later, because `begin` may fall on a
        // trail byte.
        const auto byte = static_cast<uint8_t>(text[static_cast<std::size_t>(i)]);
        const auto len = static_cast<int32_t>(platform::codepage::CharLength(text, static_cast<std::size_t>(i)));
        if (len == 1 && i >= begin) {
            if (const char glyph = ControlGlyph(byte)) out.controls.push_back({i, glyph});
        }
        i += std::max(len, 1);
    }
}

int CComViewState::GetLineColorKind(int32_t /*row*/) const {
    // 0 means the row has no colour of its own, so LayoutRow goes on to syntax colours or the base
    // kind.
    return 0;
}

bool CComViewState::IsSyntaxColored() const {
    return false;
}

void CComViewState::GetColorRuns(std::string_view /*text*/, std::vector<int32_t>& starts, std::vector<int>& kinds) const {
    // Both vectors are reused between rows, so an override must clear them too. Left empty, they
    // make LayoutRow draw the whole stretch in the base kind.
    starts.clear();
    kinds.clear();
}
