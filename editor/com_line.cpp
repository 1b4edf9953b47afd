/*
 * Breaks one line of text into screen rows and converts between byte offsets, rows and columns in
 * it. FindWrapPoint turns the text and the wrap settings into m_aWrap, the rising offsets at which
 * the rows after the first start, and the row and column queries read that list. The constructor
 * and the methods that change the text finish with Rewrap, so the list fits the text again when
 * they return. Offsets count bytes while a character may have two, so character steps walk forward
 * from a row start, which is a known boundary.
 */
#include "editor/com_line.h"

#include <algorithm>
#include <cstring>

#include "base/mbcs.h"
#include "base/profile.h"
#include "base/text_utils.h"
#include "editor/editor_ids.h"
#include "platform/codepage.h"
#include "terminal/global_settings.h"

// These settings are shared by all lines. Changing one does not rewrap the lines that exist: their
// breaks stay until the next Rewrap, while the column conversions use a new g_nTabSpace at once.
int g_nMarginNormal = 70;
int g_nMarginQuote = 78;
int g_nTabSpace = 8;
bool g_bWordWrap = true;
bool g_bFaceWrap = true;
bool g_bKinsokuWrap = true;
std::string g_strQuotePrefix = ">";

namespace {

using platform::codepage::CharLength;

bool IsAsciiAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The character of `text` at `at` (one or two bytes) is a member of `set`, double-byte members compared
// as pairs. Reads only inside both views.
bool InKinsokuSet(std::string_view set, std::string_view text, std::size_t at) {
    const std::size_t length = CharLength(text, at);
    if (length == 0) return false;
    std::size_t i = 0;
    while (i < set.size()) {
        const std::size_t member = CharLength(set, i);
        // The lengths are compared first, so a single-byte character can't match one half of a
        // double-byte member.
        if (member == length && set.compare(i, member, text, at, length) == 0) return true;
        i += member;
    }
    return false;
}

// The character boundary before `offset`, scanning from `from`, a known boundary at or before it.
std::size_t PrevBoundary(std::string_view text, std::size_t from, std::size_t offset) {
    std::size_t prev = from;
    std::size_t i = from;
    // The walk goes forward because a byte alone does not tell whether it is a trail byte;
    // stepping back one byte could land inside a pair. With `offset` equal to `from` the result is
    // `from` itself.
    while (i < offset) {
        prev = i;
        i += CharLength(text, i);
    }
    return prev;
}

// Walks whole characters from a known boundary and sees whether a step lands exactly on `offset`.
// With a double-byte character at 4, a walk to 5 arrives at 6, so 5 is no boundary.
bool IsBoundary(std::string_view text, std::size_t from, std::size_t offset) {
    std::size_t i = from;
    while (i < offset) i += CharLength(text, i);
    return i == offset;
}

std::string_view FaceMarkAt(int index) {
    const char* mark = g_aszFaceMark[static_cast<std::size_t>(index)].data();
    // The length is bounded because a mark that fills its kFaceMarkBytes has no NUL after it.
    return std::string_view(mark, strnlen(mark, kFaceMarkBytes));
}

}  // namespace

// Returns the number of rows, which is one more than the breaks, so an empty text has one row. For
// each row the width gives a first break, then the word, kinsoku and face mark rules may move it
// in that order, each starting from where the one before left it. The next row is measured from
// the final break.
int FindWrapPoint(std::string_view text, std::vector<uint32_t>& breaks, int normalWidth, int quoteWidth,
                  std::string_view quoteMark, int tabWidth, bool wordRule, bool faceRule, bool kinsokuRule) {
    breaks.clear();
    // A text that is only the quote mark, with nothing after it, gets the normal width.
    const bool quoted = !quoteMark.empty() && text.size() > quoteMark.size() && text.starts_with(quoteMark);
    const int width = quoted ? quoteWidth : normalWidth;
    // Without a usable width the text stays one unbroken row.
    if (width < 1) return 1;
    if (tabWidth < 1) tabWidth = 1;
    const std::size_t end = text.size();

    std::size_t rowStart = 0;
    while (rowStart < end) {
        // Width rule. runStart follows the run of single-byte letters and digits that ends at i.
        int column = 0;
        std::size_t i = rowStart;
        std::size_t runStart = rowStart;
        std::size_t at = end;
        while (i < end) {
            const std::size_t length = CharLength(text, i);
            const uint8_t c = static_cast<uint8_t>(text[i]);
            // A tab's width depends on the column it starts at, and columns begin again at 0 in
            // each row. A double-byte character takes two columns.
            const int columns = c == '\t' ? TabAdvance(column, tabWidth) : static_cast<int>(length);
            if (column + columns > width) {
                // A character wider than a whole row still has to go somewhere: it stays on its own row.
                at = i > rowStart ? i : i + length;
                break;
            }
            column += columns;
            if (!(length == 1 && IsAsciiAlnum(c))) runStart = i + length;
            i += length;
            if (column == width) {
                at = i;
                break;
            }
        }
        // The rest fits, so no break follows: a text of exactly `width` columns is one row and
        // gets no empty second one.
        if (at >= end) break;
        std::size_t brk = at;

        // Word rule: a word cut in two goes whole to the next row, unless it fills the row.
        if (wordRule && brk < end && CharLength(text, brk) == 1 && IsAsciiAlnum(static_cast<uint8_t>(text[brk])) &&
            brk > rowStart && runStart < brk) {
            // With "abc defgh" and a width of 7 the row is full at offset 7, inside "defgh".
            // runStart is 4, so the break moves to 4 and the rows are "abc " and "defgh". A run
            // that starts with the row has nowhere better to go and is cut at the width.
            if (runStart > rowStart) brk = runStart;
        }

        if (kinsokuRule) {
            const std::size_t prev = PrevBoundary(text, rowStart, brk);
            // A character that may not end a row goes down to the next one, unless it is the only
            // character of its row.
            if (prev > rowStart && InKinsokuSet(g_strKinsokuEnd, text, prev)) brk = prev;
            // A character that may not start a row is pulled up instead, so the row may become
            // wider than `width`: a single-byte one at a break of 70 moves the break to 71. Only
            // one character is taken, even if the next is in the set too.
            if (brk < end && InKinsokuSet(g_strKinsokuBegin, text, brk)) brk += CharLength(text, brk);
        }

        if (faceRule && brk < end) {
            for (int m = 0; m < kFaceMarkCount; ++m) {
                const std::string_view mark = FaceMarkAt(m);
                const std::size_t h = mark.size();
                // A mark of one byte can't be cut by a break, and an empty one would make h - 1
                // wrap round.
                if (h < 2) continue;
                // The 2h-2 bytes around the break, cut to the text, so the window never leaves it.
                const std::size_t from = brk >= h - 1 ? brk - (h - 1) : 0;
                // For a mark of 5 bytes and a break at 20 the window is bytes 16 to 23. A mark
                // starting at 15 would end just before the break and one starting at 20 would
                // follow it, so neither is cut.
                const std::size_t to = std::min(end, brk + (h - 1));
                if (to <= from || to - from < h) continue;
                const std::string_view window = text.substr(from, to - from);
                std::size_t found = window.find(mark);
                while (found != std::string_view::npos) {
                    const std::size_t start = from + found;
                    // Only an occurrence that straddles the break, starts after the row start and starts
                    // on a character boundary (not on a trail byte) moves it.
                    if (start < brk && start > rowStart && IsBoundary(text, rowStart, start)) {
                        // Only the search for this mark ends here; the marks after it in the table
                        // are tested against the moved break.
                        brk = start;
                        break;
                    }
                    // Going on by one byte also finds occurrences that overlap the rejected one.
                    found = window.find(mark, found + 1);
                }
            }
        }

        // A break must lie past the row start, or the outer loop would measure the same row for
        // ever.
        if (brk <= rowStart) brk = at;
        // The kinsoku rule may have pulled the last character up; a break at the end would add an
        // empty row.
        if (brk >= end) break;
        breaks.push_back(static_cast<uint32_t>(brk));
        rowStart = brk;
    }
    return static_cast<int>(breaks.size()) + 1;
}

CComLine::CComLine(std::string text, int32_t firstRow, bool wrap)
    : m_bWrap(wrap), m_nFirstRow(firstRow), m_strText(std::move(text)) {
    Rewrap();
}

// Without a profile application the current values stay. Numbers are clamped to their limits as
// they are read, so the wrapping code gets values from the permitted range whatever the profile
// holds.
void CComLine::LoadSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    using namespace editor_ids;
    g_nMarginNormal = std::clamp(GetProfileIntById(*app, kSectionText, kMarginNormal, 70), kMarginMin, kMarginMax);
    g_nMarginQuote = std::clamp(GetProfileIntById(*app, kSectionText, kMarginQuote, 78), kMarginMin, kMarginMax);
    g_nTabSpace = std::clamp(GetProfileIntById(*app, kSectionText, kTabSpace, 8), kTabSpaceMin, kTabSpaceMax);
    g_bWordWrap = GetProfileIntById(*app, kSectionText, kWordWrap, 1) != 0;
    g_bFaceWrap = GetProfileIntById(*app, kSectionText, kFaceWrap, 1) != 0;
    g_bKinsokuWrap = GetProfileIntById(*app, kSectionText, kKinsokuWrap, 1) != 0;
    std::string prefix = GetProfileStringById(*app, kSectionText, kPrefix, ">", false);
    // The customise page keeps the mark to 4 bytes; a longer stored one is cut the same way, never
    // inside a double-byte character.
    std::size_t keep = 0;
    while (keep < prefix.size()) {
        const std::size_t step = CharLength(prefix, keep);
        // Three single-byte characters followed by a double-byte one make 5 bytes; the pair would
        // pass the limit of 4, so 3 bytes are kept.
        if (keep + step > kQuotePrefixMaxBytes) break;
        keep += step;
    }
    prefix.resize(keep);
    g_strQuotePrefix = std::move(prefix);
}

void CComLine::SaveSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    using namespace editor_ids;
    WriteProfileIntById(kSectionText, kMarginNormal, g_nMarginNormal);
    WriteProfileIntById(kSectionText, kMarginQuote, g_nMarginQuote);
    WriteProfileIntById(kSectionText, kTabSpace, g_nTabSpace);
    WriteProfileBoolById(*app, kSectionText, kWordWrap, g_bWordWrap);
    WriteProfileBoolById(*app, kSectionText, kFaceWrap, g_bFaceWrap);
    WriteProfileBoolById(*app, kSectionText, kKinsokuWrap, g_bKinsokuWrap);
    WriteProfileStringById(*app, kSectionText, kPrefix, g_strQuotePrefix);
}

void CComLine::SetText(std::string text) {
    m_strText = std::move(text);
    Rewrap();
}

// Returns the new number of rows. An empty m_aWrap stands for one row, which is how an unwrapped
// line is kept. m_nFirstRow is left alone, so after a change in the count the rows of the
// following lines have to be renumbered elsewhere.
int CComLine::Rewrap() {
    if (!m_bWrap) {
        m_aWrap.clear();
        return 1;
    }
    return FindWrapPoint(m_strText, m_aWrap, g_nMarginNormal, g_nMarginQuote, g_strQuotePrefix, g_nTabSpace,
                         g_bWordWrap, g_bFaceWrap, g_bKinsokuWrap);
}

// Length() itself is allowed, as the position after the last character. The result is only kept
// inside the text, not moved to a character boundary.
int32_t CComLine::Clamp(int32_t offset) const {
    return std::clamp(offset, 0, Length());
}

// With breaks at 4 and 12, rows 0, 1 and 2 start at 0, 4 and 12, and row 3 gives -1. Callers use
// the -1 to see that there is no such row.
int32_t CComLine::GetRowStart(int k) const {
    if (k < 0 || k > static_cast<int>(m_aWrap.size())) return -1;
    return k == 0 ? 0 : static_cast<int32_t>(m_aWrap[static_cast<std::size_t>(k - 1)]);
}

// For a row with another after it, the end is the start of its last character, not the break: the
// break offset already counts as column 0 of the next row. With single-byte text and a break at 4,
// row 0 ends at 3. The last row ends at Length().
int32_t CComLine::GetRowEnd(int k) const {
    if (k < 0) k = 0;
    if (k >= static_cast<int>(m_aWrap.size())) return Length();
    const std::size_t start = static_cast<std::size_t>(GetRowStart(k));
    return static_cast<int32_t>(PrevBoundary(m_strText, start, m_aWrap[static_cast<std::size_t>(k)]));
}

// An offset equal to a break belongs to the row that starts there: with breaks at 4 and 12, offset
// 3 gives 0 and offset 4 gives 4.
int32_t CComLine::RowStartBefore(int32_t offset) const {
    const auto it = std::upper_bound(m_aWrap.begin(), m_aWrap.end(), static_cast<uint32_t>(std::max(offset, 0)));
    return it == m_aWrap.begin() ? 0 : static_cast<int32_t>(*(it - 1));
}

// The row is the number of breaks at or before the offset. Columns are then added up from the row
// start, one for each byte, so a double-byte character counts two, and a tab runs on to its stop.
CComLine::ColumnRow CComLine::ColumnFromOffset(int32_t offset) const {
    offset = Clamp(offset);
    const auto it = std::upper_bound(m_aWrap.begin(), m_aWrap.end(), static_cast<uint32_t>(offset));
    const int32_t row = static_cast<int32_t>(it - m_aWrap.begin());
    const int32_t start = row == 0 ? 0 : static_cast<int32_t>(m_aWrap[static_cast<std::size_t>(row - 1)]);
    const int tab = std::max(g_nTabSpace, 1);
    int32_t column = 0;
    for (int32_t i = start; i < offset; ++i) column += m_strText[static_cast<std::size_t>(i)] == '\t' ? TabAdvance(column, tab) : 1;
    return {column, row};
}

// The way back from ColumnFromOffset. A column past the row gives GetRowEnd, and a row that does
// not exist gives Length(). Bytes are counted, so the result can be the second byte of a pair;
// CharStartAt moves such an offset to the start of its character.
int32_t CComLine::OffsetFromColumn(int32_t column, int row, int tabMode) const {
    const int32_t start = GetRowStart(row);
    if (start < 0) return Length();
    const int32_t end = GetRowEnd(row);
    const int tab = std::max(g_nTabSpace, 1);
    int32_t col = 0;
    int32_t i = start;
    while (i < end && col < column) {
        if (m_strText[static_cast<std::size_t>(i)] == '\t') {
            const int32_t next = col + TabAdvance(col, tab);
            // The column lies inside the tab. With a tab width of 8 and a tab at column 0, column
            // 3 gives the offset after the tab if tabMode is positive, otherwise the tab itself.
            if (column < next) return tabMode > 0 ? std::min(i + 1, end) : i;
            col = next;
        } else {
            ++col;
        }
        ++i;
    }
    return i;
}

int32_t CComLine::PrevCharStart(int32_t offset) const {
    offset = Clamp(offset);
    if (offset == 0) return 0;
    // A row start before the offset is a boundary; start there rather than at the line start.
    int32_t from = RowStartBefore(offset - 1);
    // The row is looked up for offset - 1: an offset that is itself a row start would otherwise be
    // its own starting point, and the walk would not move back at all.
    return static_cast<int32_t>(PrevBoundary(m_strText, static_cast<std::size_t>(from), static_cast<std::size_t>(offset)));
}

int32_t CComLine::CharStartAt(int32_t offset) const {
    offset = Clamp(offset);
    if (offset == 0 || offset == Length()) return offset;
    const std::size_t from = static_cast<std::size_t>(RowStartBefore(offset));
    std::size_t i = from;
    while (true) {
        const std::size_t next = i + CharLength(m_strText, i);
        // The first character that reaches past the offset is the one that covers it: for a pair
        // at 4 and 5, both offsets give 4. The offset is below Length() here, so such a character
        // is found.
        if (next > static_cast<std::size_t>(offset)) return static_cast<int32_t>(i);
        i = next;
    }
}

// Rewraps after an edit and returns how far up the layout changed, the widest change first. The
// old values must be taken before the text is touched. Rows above the edited one can change too,
// as when a shortened word now fits on the row before. Row 0 starts at 0 whatever the edit, so
// there only the row count or the row itself can differ.
int CComLine::RewrapForEdit(int32_t offset, int oldRows, int32_t oldStartBefore, int32_t oldStart, int row) {
    (void)offset;
    const int rows = Rewrap();
    if (rows != oldRows) return EDITHINT_ROW_RELAYOUT;
    if (row >= 1 && GetRowStart(row - 1) != oldStartBefore) return EDITHINT_ROWS_BEFORE2;
    if (GetRowStart(row) != oldStart) return EDITHINT_ROWS_BEFORE;
    return EDITHINT_ROWS;
}

// The state before an edit at `offset` that RewrapForEdit compares with.
#define KV_LINE_EDIT_BEFORE(offset)                                   \
    const int oldRows = RowCount();                                   \
    const int editRow = ColumnFromOffset(offset).row;                 \
    const int32_t oldStartBefore = editRow >= 1 ? GetRowStart(editRow - 1) : 0; \
    const int32_t oldStart = GetRowStart(editRow)

// `offset` moves past the new character. It should be a character boundary on entry, since Clamp
// does not stop an insertion between the two bytes of a pair.
int CComLine::InsertChar(int32_t& offset, uint32_t ch) {
    offset = Clamp(offset);
    KV_LINE_EDIT_BEFORE(offset);
    const std::size_t at = static_cast<std::size_t>(offset);
    if (ch >= 256) {
        // The low byte of `ch` is the first byte in the text: 0xA082 is stored as 0x82, 0xA0.
        const char pair[2] = {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8 & 0xFF)};
        m_strText.insert(at, pair, 2);
        offset += 2;
    } else {
        m_strText.insert(at, 1, static_cast<char>(ch));
        offset += 1;
    }
    return RewrapForEdit(offset, oldRows, oldStartBefore, oldStart, editRow);
}

int CComLine::DeleteCharBefore(int32_t& offset, uint32_t& ch) {
    offset = Clamp(offset);
    ch = 0;
    if (offset == 0) return EDITHINT_ROWS;
    // The row is taken from the offset before the deletion. At the start of a row the character
    // removed is the last one of the row above, which the comparison with oldStartBefore covers.
    KV_LINE_EDIT_BEFORE(offset);
    const int32_t start = PrevCharStart(offset);
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_strText.data());
    ch = offset - start == 2 ? PackChar(bytes[start], bytes[start + 1]) : bytes[start];
    m_strText.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    offset = start;
    return RewrapForEdit(offset, oldRows, oldStartBefore, oldStart, editRow);
}

// The result says whether the number of rows changed, not whether a character was removed; at the
// end of the line nothing is removed. An offset inside a pair removes the whole pair.
bool CComLine::DeleteChar(int32_t offset, uint32_t& ch) {
    offset = CharStartAt(offset);
    ch = 0;
    if (offset >= Length()) return false;
    const int oldRows = RowCount();
    const std::size_t length = CharLength(m_strText, static_cast<std::size_t>(offset));
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_strText.data());
    ch = length == 2 ? PackChar(bytes[offset], bytes[offset + 1]) : bytes[offset];
    m_strText.erase(static_cast<std::size_t>(offset), length);
    return Rewrap() != oldRows;
}

// The bytes go in as they are: a line end among them would stay inside this line, so a text of
// several lines has to be split before.
int CComLine::InsertText(int32_t& offset, std::string_view bytes) {
    offset = Clamp(offset);
    KV_LINE_EDIT_BEFORE(offset);
    m_strText.insert(static_cast<std::size_t>(offset), bytes);
    offset += static_cast<int32_t>(bytes.size());
    return RewrapForEdit(offset, oldRows, oldStartBefore, oldStart, editRow);
}

#undef KV_LINE_EDIT_BEFORE

bool CComLine::DeleteRange(int32_t from, int32_t to) {
    to = Clamp(to);
    // Only `to` is clamped; a `from` outside the text refuses the call. In a line of 10 bytes, 8
    // to 99 removes two bytes. False also means that bytes went but the row count stayed.
    if (from < 0 || from >= Length() || from >= to) return false;
    const int oldRows = RowCount();
    m_strText.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return Rewrap() != oldRows;
}

void CComLine::Append(std::string_view text) {
    m_strText.append(text);
    Rewrap();
}

// Keeps the part before the offset and hands back the rest, which is empty at the end of the line.
// m_eEnd is not touched, so the line ends of the two parts are up to the caller.
std::string CComLine::SplitAt(int32_t offset) {
    offset = Clamp(offset);
    std::string tail = m_strText.substr(static_cast<std::size_t>(offset));
    m_strText.resize(static_cast<std::size_t>(offset));
    Rewrap();
    return tail;
}

std::string CComLine::GetRowTail(int32_t offset) const {
    offset = Clamp(offset);
    const int row = ColumnFromOffset(offset).row;
    // The tail runs to the start of the next row; GetRowEnd would leave out the row's last
    // character. An offset on a break gives the row that starts there.
    const int32_t next = GetRowStart(row + 1);
    const int32_t end = next < 0 ? Length() : next;
    return m_strText.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(end - offset));
}

bool CComLine::NextCharOffset(int32_t& offset, bool byWord) const {
    offset = Clamp(offset);
    if (offset >= Length()) return false;
    if (byWord) {
        const std::string_view rest = std::string_view(m_strText).substr(static_cast<std::size_t>(offset));
        // The view points into m_strText, so the pointer returned can be turned back into an
        // offset of the line. No word end found means the end of the line.
        const char* end = FindWordEnd(rest);
        offset = end ? static_cast<int32_t>(end - m_strText.data()) : Length();
    } else {
        const int32_t start = CharStartAt(offset);
        offset = start + static_cast<int32_t>(CharLength(m_strText, static_cast<std::size_t>(start)));
    }
    offset = Clamp(offset);
    return true;
}

bool CComLine::PrevCharOffset(int32_t& offset, bool byWord) const {
    offset = Clamp(offset);
    if (offset == 0) return false;
    if (byWord) {
        const char* start = FindWordStart(m_strText, static_cast<std::size_t>(offset));
        offset = static_cast<int32_t>(start - m_strText.data());
    } else {
        offset = PrevCharStart(offset);
    }
    return true;
}

// Takes up to four columns of leading blanks off the line and returns them in `removed`, which
// stays empty if the line is unchanged.
void CComLine::RemoveIndent(std::string& removed) {
    removed.clear();
    const int tab = std::max(g_nTabSpace, 1);
    int column = 0;
    std::size_t i = 0;
    // The limit is tested before each blank, so a tab may go beyond it: with a tab width of 8, two
    // spaces and a tab reach column 8 and all three bytes go.
    while (i < m_strText.size() && column < 4) {
        const char c = m_strText[i];
        if (c == ' ')
            column += 1;
        else if (c == '\t')
            column += TabAdvance(column, tab);
        else
            break;
        ++i;
    }
    // A line of nothing but a few blanks keeps them: removing them would leave it empty.
    if (i >= m_strText.size() || i == 0) return;
    removed.assign(m_strText, 0, i);
    m_strText.erase(0, i);
    Rewrap();
}
