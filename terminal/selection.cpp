/*
 * Presents the screen or the back-scroll ring as numbered lines, keeps a selection over them,
 * copies the selected text and searches the ring. TermText hides which of the two a line comes
 * from, and TermSelection asks it for widths, byte types and word classes when it places its ends.
 * The ends are kept as an anchor and an active position in either order; copying and searching
 * take them sorted from GetSelection. A search stores its hit as the selection, and the next
 * search goes on from there. Ring positions are line indexes, so LinesDropped has to follow
 * whenever the ring loses its oldest lines.
 */
#include "terminal/selection.h"

#include <algorithm>
#include <array>

#include "base/mbcs.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

// Word classes of a UTF-8 screen's cells, in the document's numbering for the classes that matter.
int WideCharClass(char16_t ch) {
    if (ch == 0) return 0;
    if (ch == u' ') return 1;
    if ((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'_')
        return 3;
    if (ch < 0x80) return 2;
    if (ch == u'\u3000') return 4;
    if ((ch >= 0x3041 && ch <= 0x30FF) || (ch >= 0xFF66 && ch <= 0xFF9F)) return 7;
    // Full-width symbols, letters and digits are not told apart from kanji here: U+FF21 gives 8
    // and joins a kanji beside it in one word, whereas its code page 932 form has class 6.
    return 8;
}

// The needle at `at` of an 80-byte line; without matchCase only single-byte letters fold, never the
// bytes of a double-byte character.
bool MatchAt(const char* line, int at, std::string_view needle, bool matchCase) {
    // Nothing is checked here: the caller must see to it that `at` plus the needle's length stays
    // within the text.
    return IsSameText(std::string_view(line + at, needle.size()), needle, matchCase);
}

// Which bytes of a ring line start a character.
void MarkCharStarts(const char* line, std::array<bool, kRingLineBytes>& starts) {
    starts.fill(false);
    for (int i = 0; i < kRingLineBytes;) {
        starts[static_cast<std::size_t>(i)] = true;
        // A lead byte without a valid trail byte after it, or in the last column, counts as a
        // character of its own, so the scan falls back into step at the next byte. For 0x83 0x41
        // the first byte is marked and the second is not, which keeps a search for "A" from
        // hitting inside the pair.
        const bool lead = platform::codepage::IsLeadByte(static_cast<uint8_t>(line[i])) &&
                          i + 1 < kRingLineBytes &&
                          platform::codepage::IsTrailByte(static_cast<uint8_t>(line[i + 1]));
        i += lead ? 2 : 1;
    }
}

template <typename String>
String Piece(const String& text, int from, int to) {
    const auto size = static_cast<int>(text.size());
    // An offset can exceed the text, as when a selected line ends at column 80 but holds 12
    // characters. Both ends are limited, since substr throws for a start beyond the size; a `to`
    // before `from` gives an empty piece.
    from = std::clamp(from, 0, size);
    to = std::clamp(to, from, size);
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// The copy rules for either kind of text: `lineText` gives a line, `trim` drops its trailing blanks.
template <typename String, typename LineText, typename Trim>
String CopyLines(const TermText& text, const TermSelection& selection, const String& quote, LineText lineText,
                 Trim trim, const String& crlf) {
    String out;
    if (!selection.HasSelection()) return out;
    const auto [from, to] = selection.GetSelection();
    // A selection within one line keeps its trailing blanks and gets no line break.
    if (from.line == to.line) {
        const String piece = Piece(lineText(from.line), from.offset, to.offset);
        if (!piece.empty()) out = quote + piece;
        return out;
    }
    // The last line may be one past the end, as SelectAll leaves it; its text is then empty, and
    // the copy ends with the line break of the line before.
    for (int line = from.line; line <= to.line; ++line) {
        const String whole = lineText(line);
        const auto size = static_cast<int>(whole.size());
        String piece = line == from.line ? Piece(whole, from.offset, size)
                       : line == to.line ? Piece(whole, 0, to.offset)
                                         : whole;
        bool lostBlanks = false;
        // Screen rows are filled up with blank cells, so their trailing blanks are dropped. Ring
        // lines keep theirs.
        if (!text.IsRing()) {
            String trimmed = trim(piece);
            lostBlanks = trimmed.size() != piece.size();
            piece = std::move(trimmed);
        }
        if (line != to.line) {
            out += quote;
            out += piece;
            out += crlf;
            continue;
        }
        if (!piece.empty()) {
            out += quote;
            out += piece;
        }
        // Blanks dropped from the last row mean that the selection went beyond its text, which
        // counts as taking in the line end. With "abc" on the row, an end at column 6 adds a line
        // break and an end at column 3 does not.
        if (lostBlanks) out += crlf;
    }
    return out;
}

}  // namespace

// ---- TermText ----------------------------------------------------------------------------------------

bool TermText::IsWideScreen() const {
    return !ring_ && doc_.IsScreenEmulation() && doc_.IsUtf8();
}

int TermText::LineCount() const {
    return ring_ ? doc_.Screen().RingLastLine() + 1 : doc_.Screen().ScreenRows();
}

int TermText::LineWidth() const {
    return ring_ ? kRingLineBytes : doc_.Screen().ScreenColumns();
}

std::string TermText::LineText(int line) const {
    if (line < 0 || line >= LineCount()) return {};
    if (ring_) {
        const char* text = doc_.Screen().GetLineText(RingLine(line));
        // A ring line ends at its first NUL, or after 80 bytes when it is full and has none.
        const char* end = std::find(text, text + kRingLineBytes, '\0');
        return std::string(text, end);
    }
    // A UTF-8 row converts to at most two bytes a cell.
    std::array<char, 2 * kMaxScreenColumns + 1> buffer{};
    const int n =
        doc_.Screen().GetScreenText(Row(line), Col(0), 2 * LineWidth(), buffer.data(), buffer.size());
    // In code page 932 a cell is one byte, so the doubled count also fetched cells beyond the
    // shown columns: at 80 columns 160 bytes arrive and the first 80 are kept.
    if (!doc_.IsUtf8()) return std::string(buffer.data(), static_cast<std::size_t>(std::min(n, LineWidth())));
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::u16string TermText::LineWide(int line) const {
    if (ring_ || line < 0 || line >= LineCount()) return {};
    const char16_t* cells = doc_.Screen().RowWide(Row(line));
    if (cells == nullptr) return {};
    return std::u16string(cells, static_cast<std::size_t>(LineWidth()));
}

int TermText::ClampCol(int line, int col) const {
    // A column equal to the limit is allowed because selection ends are exclusive. In a ring line
    // of 12 bytes column 50 becomes 12; on the screen a position may stand in the blanks after the
    // text.
    const int limit = ring_ ? static_cast<int>(LineText(line).size()) : LineWidth();
    return std::clamp(col, 0, limit);
}

int TermText::ByteType(int col, int line) const {
    if (ring_) return doc_.Screen().GetByteTypeAt(Col(col), RingLine(line));
    return doc_.Screen().GetByteTypeAt(Col(col), Row(line));
}

int TermText::CharClass(int col, int line) const {
    // The wide cells are classed here, because the screen's own GetCharClass answers 0 for
    // everything in UTF-8 mode.
    if (IsWideScreen()) {
        const char16_t* cells = doc_.Screen().RowWide(Row(line));
        if (cells == nullptr || col < 0 || col >= LineWidth()) return 0;
        return WideCharClass(cells[col]);
    }
    if (ring_) return doc_.Screen().GetCharClass(Col(col), RingLine(line));
    return doc_.Screen().GetCharClass(Col(col), Row(line));
}

// ---- TermSelection -----------------------------------------------------------------------------------

void TermSelection::Clear() {
    m_bSelected = false;
    m_bLineMode = false;
    m_bWordMode = false;
    m_anchor = m_active = TextPos{};
}

TextPos TermSelection::Clamp(const TermText& text, TextPos pos) const {
    // The line is limited first, since the limit of the offset depends on it. The inner max keeps
    // the bounds of std::clamp in order when there are no lines.
    pos.line = std::clamp(pos.line, 0, std::max(text.LineCount() - 1, 0));
    pos.offset = text.ClampCol(pos.line, pos.offset);
    return pos;
}

void TermSelection::Start(const TermText& text, TextPos pos, bool extend) {
    pos = Clamp(text, pos);
    // A position on a trail byte moves back to its lead byte, so that the selection does not split
    // the character.
    if (pos.offset > 0 && text.ByteType(pos.offset, pos.line) == 2) --pos.offset;
    m_bLineMode = false;
    m_bWordMode = false;
    // Extending keeps the old anchor, but with nothing selected there is none to keep and a new
    // selection starts.
    if (!(extend && m_bSelected)) m_anchor = pos;
    m_active = pos;
    m_bSelected = true;
}

void TermSelection::StartLine(const TermText& text, int line) {
    line = std::clamp(line, 0, std::max(text.LineCount() - 1, 0));
    m_bSelected = true;
    m_bWordMode = false;
    m_bLineMode = true;
    m_nLineAnchor = line;
    m_anchor = TextPos{0, line};
    m_active = TextPos{text.LineWidth(), line};
}

// Returns the word as start and exclusive end, empty when the position is past the last column or
// on a cell of class 0. With katakana pairs in columns 4 to 7 between blanks, column 5 steps back
// to 4 and the result is 4 and 8.
std::pair<int, int> TermSelection::WordAt(const TermText& text, TextPos pos) const {
    const int width = text.LineWidth();
    int col = pos.offset;
    if (col > 0 && text.ByteType(col, pos.line) == 2) --col;
    if (col >= width) return {col, col};
    const int cls = text.CharClass(col, pos.line);
    if (cls == 0) return {col, col};
    auto length = [&](int c) { return text.ByteType(c, pos.line) == 1 ? 2 : 1; };
    int start = col;
    while (start > 0) {
        int prev = start - 1;
        // Trail bytes have a class of their own, so the class must be read at the lead byte or the
        // word would end at each double-byte character.
        if (prev > 0 && text.ByteType(prev, pos.line) == 2) --prev;
        if (text.CharClass(prev, pos.line) != cls) break;
        start = prev;
    }
    int end = std::min(col + length(col), width);
    while (end < width && text.CharClass(end, pos.line) == cls) end = std::min(end + length(end), width);
    return {start, end};
}

void TermSelection::StartWord(const TermText& text, TextPos pos) {
    pos = Clamp(text, pos);
    const auto [start, end] = WordAt(text, pos);
    m_bSelected = true;
    m_bLineMode = false;
    m_bWordMode = true;
    // The word's bounds are kept apart from the two ends, because ExtendTo moves the ends and
    // needs the first word again at its next call.
    m_wordStart = m_anchor = TextPos{start, pos.line};
    m_wordEnd = m_active = TextPos{end, pos.line};
}

void TermSelection::ExtendTo(const TermText& text, TextPos pos) {
    if (!m_bSelected) return;
    pos = Clamp(text, pos);
    if (m_bLineMode) {
        const int width = text.LineWidth();
        if (pos.line >= m_nLineAnchor) {
            m_anchor = TextPos{0, m_nLineAnchor};
            m_active = TextPos{width, pos.line};
        } else {
            m_anchor = TextPos{width, m_nLineAnchor};
            m_active = TextPos{0, pos.line};
        }
        return;
    }
    if (m_bWordMode) {
        if (pos < m_wordStart) {
            // Before the first word the anchor is that word's end, after it the word's start. The
            // first word thus stays selected in either direction, and the active end takes in the
            // whole word under the position.
            m_anchor = m_wordEnd;
            m_active = TextPos{WordAt(text, pos).first, pos.line};
        } else if (pos >= m_wordEnd) {
            m_anchor = m_wordStart;
            m_active = TextPos{std::max(WordAt(text, pos).second, pos.offset), pos.line};
        } else {
            m_anchor = m_wordStart;
            m_active = m_wordEnd;
        }
        return;
    }
    if (pos.offset > 0 && text.ByteType(pos.offset, pos.line) == 2) --pos.offset;
    m_active = pos;
}

void TermSelection::SelectAll(const TermText& text) {
    m_bSelected = true;
    m_bLineMode = false;
    m_bWordMode = false;
    m_anchor = TextPos{0, 0};
    m_active = TextPos{0, text.LineCount()};
}

void TermSelection::Select(TextPos from, TextPos to) {
    m_bSelected = true;
    m_bLineMode = false;
    m_bWordMode = false;
    m_anchor = from;
    m_active = to;
}

std::pair<TextPos, TextPos> TermSelection::GetSelection() const {
    return m_anchor <= m_active ? std::pair{m_anchor, m_active} : std::pair{m_active, m_anchor};
}

bool TermSelection::Contains(TextPos pos) const {
    if (!HasSelection()) return false;
    const auto [from, to] = GetSelection();
    return from <= pos && pos < to;
}

void TermSelection::LinesDropped(int count) {
    if (count <= 0) return;
    auto drop = [count](int& line) { line = std::max(line - count, 0); };
    drop(m_anchor.line);
    drop(m_active.line);
    drop(m_nLineAnchor);
    drop(m_wordStart.line);
    drop(m_wordEnd.line);
}

// ---- Copy --------------------------------------------------------------------------------------------

std::string CopySelectionText(const TermText& text, const TermSelection& selection, std::string_view quote) {
    return CopyLines<std::string>(
        text, selection, std::string(quote), [&](int line) { return text.LineText(line); },
        [](const std::string& s) { return TrimRightBlanks(s); }, std::string("\r\n"));
}

std::u16string CopySelectionWide(const TermText& text, const TermSelection& selection,
                                 std::u16string_view quote) {
    // This is for screen text: LineWide is empty for the ring, so a ring selection over several
    // lines would give just quotes and line breaks.
    return CopyLines<std::u16string>(
        text, selection, std::u16string(quote), [&](int line) { return text.LineWide(line); },
        [](const std::u16string& s) { return TrimRightBlanksW(s); }, std::u16string(u"\r\n"));
}

// ---- Find --------------------------------------------------------------------------------------------

std::optional<TextPos> FindInRing(const CKvlDoc& doc, TermSelection& selection, std::string_view needle,
                                  bool down, bool matchCase, const FindStart& start) {
    const int length = static_cast<int>(needle.size());
    // Matches do not run on into the next line, so a needle longer than a line cannot be found.
    if (length == 0 || length > kRingLineBytes) return std::nullopt;
    // The newest line is still being received: it is never searched.
    const int newest = doc.Screen().RingLastLine();
    const int lastStart = kRingLineBytes - length;

    int line = 0;
    int col = 0;
    const TermText ring(doc, true);
    const auto [from, to] = selection.GetSelection();
    const std::string selected = selection.HasSelection() && from.line == to.line
                                     ? Piece(ring.LineText(from.line), from.offset, to.offset)
                                     : "";
    // A selection that already equals the needle is taken as the last hit. The sizes are compared
    // first because MatchAt reads the needle's length from the selected text.
    if (from.line < newest && selected.size() == needle.size() &&
        MatchAt(selected.data(), 0, needle, matchCase)) {
        line = from.line;
        // The search resumes clear of the last hit: for 3 bytes at column 10 it goes on at column
        // 13 downwards or 7 upwards. A column outside the line skips the inner loop, and the next
        // line is searched in full.
        col = down ? from.offset + length : from.offset - length;
    } else if (down) {
        line = start.backScroll || start.hasVertBar ? start.firstVisibleLine : 0;
        col = 0;
    } else {
        line = start.backScroll ? start.firstVisibleLine + start.pageLines : newest - 1;
        col = lastStart;
    }

    std::array<bool, kRingLineBytes> starts{};
    if (down) {
        for (line = std::max(line, 0); line < newest; ++line, col = 0) {
            const char* text = doc.Screen().GetLineText(RingLine(line));
            MarkCharStarts(text, starts);
            for (int c = std::max(col, 0); c <= lastStart; ++c) {
                if (!starts[static_cast<std::size_t>(c)] || !MatchAt(text, c, needle, matchCase)) continue;
                selection.Select(TextPos{c, line}, TextPos{c + length, line});
                return TextPos{c, line};
            }
        }
    } else {
        // The start may lie below the newest line, as the first visible line plus a page can, so
        // it is limited here.
        for (line = std::min(line, newest - 1); line >= 0; --line, col = lastStart) {
            const char* text = doc.Screen().GetLineText(RingLine(line));
            MarkCharStarts(text, starts);
            for (int c = std::min(col, lastStart); c >= 0; --c) {
                if (!starts[static_cast<std::size_t>(c)] || !MatchAt(text, c, needle, matchCase)) continue;
                selection.Select(TextPos{c, line}, TextPos{c + length, line});
                return TextPos{c, line};
            }
        }
    }
    // Without a hit the selection stays as it was.
    return std::nullopt;
}
