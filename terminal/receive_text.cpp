// Received characters: single bytes, double-byte characters in Shift-JIS, JIS and EUC, UTF-8
// characters, and the right-margin rule. Each character goes to the ring's last line, to the text for
// the caller and the log, and in a screen emulation to the cells at the cursor.
#include <algorithm>
#include <cstring>

#include "base/mbcs.h"
#include "platform/codepage.h"
#include "terminal/emulator_link.h"
#include "terminal/kanji_convert.h"
#include "terminal/kvl_doc.h"
#include "terminal/ascii_runs.h"
#include "terminal/receive_chunk.h"

namespace {

bool IsEucCode(int code) {
    return code == KANJI_EUC || code == KANJI_AUTO_EUC;
}

// One byte into the ring's last line, which is broken when it is full.
void PutRingText(TermScreen& screen, char b) {
    // A tab may have filled the line to its end: the character starts the next line instead of being
    // lost.
    if (screen.RingColumn() >= kRingLineBytes) screen.NewRingLine();
    screen.PutRingByte(b);
    if (screen.RingColumn() >= kRingLineBytes) screen.NewRingLine();
}

// The length of a UTF-8 character from its first byte; 0 for a byte no character starts with.
int Utf8Length(uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC0 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xF8 && b <= 0xFB) return 5;
    if (b == 0xFC || b == 0xFD) return 6;
    return 0;
}

// The code point of a complete UTF-8 character; -1 for one that has no Unicode character: an overlong
// form, a surrogate, beyond U+10FFFF, and every five- and six-byte form.
long DecodeUtf8(const uint8_t* bytes, int length) {
    static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr long kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length < 1 || length > 4) return -1;
    long cp = bytes[0] & kLeadBits[length];
    for (int i = 1; i < length; ++i) cp = cp << 6 | (bytes[i] & 0x3F);
    if (cp < kLowest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

}  // namespace

int TermEmulator::ReceiveTextRun(ReceiveChunk& c) {
    // Once per run: the screen is reached through a reference that the copies below would reload.
    TermScreen& screen = m_screen;
    // Only plain text in the text state is taken as a run: no character waiting for its second byte, no
    // shift or designation that changes what a byte means, no telnet command in progress, no ZMODEM
    // start being followed. Each byte of the run then means what it would mean alone.
    if (m_nEscState != 0 || m_bInDcs || m_bDecGraphics) return 0;
    if (c.telnet && m_doc.Line().m_nCmdLen != 0) return 0;
    if (c.zmodem && m_nZmodemDetect != 0) return 0;
    if (c.code == KANJI_UTF8) return ReceiveUtf8Run(c);
    if (m_chLeadByte != 0 || m_bJisKanji) return 0;
    if (c.code == KANJI_SJIS && c.in[c.pos] >= 0x80) return ReceiveSjisRun(c);
    // Shifted, an English-only terminal draws the DEC graphics; a 7-bit line, half-width katakana.
    if (m_bShiftIn && (c.siso || c.code == KANJI_ASCII)) return 0;

    const uint8_t* const begin = c.in + c.pos;
    const uint8_t* const end = c.in + c.count;
    const uint8_t* const p = term_text::PrintableRunEnd(begin, end, c.zmodem);
    const int n = static_cast<int>(p - begin);
    if (n == 0) return 0;
    m_bAfterSs2 = false;
    m_bWideBsHalf = false;
    const char* text = reinterpret_cast<const char*>(begin);

    if (!KeypadSkips()) {
        for (int done = 0; done < n && screen.m_pRingCur;) {
            if (screen.m_nRingColumn >= kRingLineBytes) {
                screen.NewRingLine();
                continue;
            }
            const int k = std::min(n - done, kRingLineBytes - screen.m_nRingColumn);
            std::memcpy(screen.m_pRingCur, text + done, static_cast<std::size_t>(k));
            screen.m_pRingCur += k;
            screen.m_nRingColumn += k;
            done += k;
            if (screen.m_nRingColumn >= kRingLineBytes) screen.NewRingLine();
        }
        const int room = std::min(n, c.outSize - c.outLen);
        if (room > 0) {
            std::memcpy(c.out + c.outLen, text, static_cast<std::size_t>(room));
            c.outLen += room;
        }
        if (c.collectLog) m_receivedLog.AppendText(c.link, m_doc, text, n);
    }

    if (c.screen && !c.Swallowed(*this)) {
        const int columns = screen.ScreenColumns();
        for (int done = 0; done < n;) {
            if (screen.m_bWrapPending) screen.NextLine(true);
            if (screen.m_nCursorCol >= columns) {
                ApplyRightMargin();
                continue;
            }
            const int k = std::min(n - done, columns - screen.m_nCursorCol);
            const int i = screen.CellAt(screen.m_nCursorRow, screen.m_nCursorCol);
            std::memcpy(screen.m_pScreenChars.get() + i, text + done, static_cast<std::size_t>(k));
            std::memset(screen.m_pScreenAttrs.get() + i, screen.m_chAttr, static_cast<std::size_t>(k));
            std::memset(screen.m_pScreenFlags.get() + i, screen.m_chFontClass, static_cast<std::size_t>(k));
            screen.m_nCursorCol += k;
            done += k;
            if (screen.m_nCursorCol < columns) continue;
            ApplyRightMargin();
            if (!m_bAutoWrap && done < n) {
                // Without auto wrap every later character of the run lands on the last column: only the
                // last one stays there.
                const int last = screen.CellAt(screen.m_nCursorRow, columns - 1);
                screen.m_pScreenChars[last] = text[n - 1];
                done = n;
            }
        }
    }
    return n;
}

int TermEmulator::ReceiveSjisRun(ReceiveChunk& c) {
    TermScreen& screen = m_screen;
    // A byte after a single shift 2 is no lead byte; a 7-bit line has none at all.
    if (m_bAfterSs2 || c.siso) return 0;
    const uint8_t* const begin = c.in + c.pos;
    const uint8_t* const end = c.in + c.count;
    const bool ring = !KeypadSkips();
    const bool onScreen = c.screen && !c.Swallowed(*this);
    const int columns = screen.ScreenColumns();
    const int rows = screen.ScreenRows();
    // Only a lead byte with a proper trail byte is taken here; anything else (a trail byte that is a
    // control, 0x7F or beyond 0xFC, which a telnet line may mean as a command) goes the long way.
    const uint8_t* p = begin;
    for (; end - p >= 2; p += 2) {
        const uint8_t lead = p[0];
        const uint8_t trail = p[1];
        if (!platform::codepage::IsLeadByte(lead) || !platform::codepage::IsTrailByte(trail)) break;
        if (onScreen) {
            if (screen.m_bWrapPending) screen.NextLine(true);
            const int col = screen.m_nCursorCol;
            const int row = screen.m_nCursorRow;
            // The last column, where the long way wraps or steps back first.
            if (col < 0 || col > columns - 2 || row < 0 || row >= rows || !screen.m_bPlanesReady) break;
        }
        m_bWideBsHalf = false;
        if (ring) {
            // Characters never split across ring lines.
            if (screen.m_nRingColumn > kRingLineBytes - 2) screen.NewRingLine();
            if (screen.m_pRingCur && screen.m_nRingColumn <= kRingLineBytes - 2) {
                screen.m_pRingCur[0] = static_cast<char>(lead);
                screen.m_pRingCur[1] = static_cast<char>(trail);
                screen.m_pRingCur += 2;
                screen.m_nRingColumn += 2;
            } else {
                screen.PutRingByte(static_cast<char>(lead));
                screen.PutRingByte(static_cast<char>(trail));
            }
            if (screen.m_nRingColumn >= kRingLineBytes) screen.NewRingLine();
            if (c.outLen + 2 <= c.outSize) {
                c.out[c.outLen++] = static_cast<char>(lead);
                c.out[c.outLen++] = static_cast<char>(trail);
            }
            if (c.collectLog)
                m_receivedLog.AppendPair(c.link, m_doc, static_cast<char>(lead), static_cast<char>(trail));
        }
        if (onScreen) {
            const int i = screen.CellAt(screen.m_nCursorRow, screen.m_nCursorCol);
            screen.m_pScreenChars[i] = static_cast<char>(lead);
            screen.m_pScreenChars[i + 1] = static_cast<char>(trail);
            screen.m_pScreenAttrs[i] = screen.m_pScreenAttrs[i + 1] = screen.m_chAttr;
            screen.m_pScreenFlags[i] = screen.m_pScreenFlags[i + 1] = screen.m_chFontClass;
            screen.m_nCursorCol += 2;
            ApplyRightMargin();
        }
    }
    return static_cast<int>(p - begin);
}

void TermEmulator::PutSingleByte(ReceiveChunk& c, uint8_t b) {
    TermScreen& screen = m_screen;
    if (b == 0x7F) return;
    if (c.code == KANJI_UTF8) {
        // Only ASCII gets here on a UTF-8 line (a byte that ended a designation); a C1 byte that no
        // control took is no character there.
        if (b >= 0x80) return;
        const char16_t unit = m_bDecGraphics ? DecGraphicsToUnicode(b) : b;
        PutWideChar(c, &unit, 1);
        PutZmodemDetect(c, b);
        return;
    }
    if (m_bDecGraphics || (c.code == KANJI_ASCII && m_bShiftIn)) b = DecGraphicsToAnsi(b);
    if (IsEucCode(c.code) && b == 0x8E) {
        // Single shift 2: the next byte is a half-width katakana, a single byte as it stands.
        m_bAfterSs2 = true;
        return;
    }
    m_bWideBsHalf = false;
    if (!KeypadSkips()) {
        PutRingText(screen, static_cast<char>(b));
        EmitByte(c, static_cast<char>(b));
    }
    if (c.screen && !m_bInDcs && !c.Swallowed(*this)) {
        if (screen.m_bWrapPending) screen.NextLine(true);
        screen.WriteCell(static_cast<char>(b));
        ApplyRightMargin();
    }
    PutZmodemDetect(c, b);
}

void TermEmulator::PutDoubleByte(ReceiveChunk& c, uint8_t lead, uint8_t trail) {
    TermScreen& screen = m_screen;
    uint8_t first = lead;
    uint8_t second = trail;
    // JIS and EUC pairs become Shift-JIS: everything inside is code page 932.
    if (m_bJisKanji || (m_nKanjiWorking == KANJI_EUC && IsEucCode(c.code))) {
        const uint16_t sjis = JisToSjis(static_cast<uint16_t>(lead | trail << 8));
        first = static_cast<uint8_t>(sjis & 0xFF);
        second = static_cast<uint8_t>(sjis >> 8);
    }
    m_bWideBsHalf = false;
    const bool onScreen = c.screen && !c.Swallowed(*this);
    if (onScreen) {
        if (screen.m_bWrapPending) screen.NextLine(true);
        const int columns = screen.ScreenColumns();
        if (screen.m_nCursorCol >= columns - 1) {
            // No room for two cells in the last column.
            if (m_bAutoWrap) {
                screen.NextLine(true);
            } else {
                int col = columns - 2;
                const std::string_view row(screen.RowChars(Row(screen.m_nCursorRow)),
                                           static_cast<std::size_t>(columns));
                if (col > 0 && GetByteType(row, col) == 2) --col;
                screen.SetCursorPos(Row(screen.m_nCursorRow), Col(col));
            }
        }
    }
    if (!KeypadSkips()) {
        // Characters never split across ring lines.
        if (screen.m_nRingColumn > kRingLineBytes - 2) screen.NewRingLine();
        screen.PutRingByte(static_cast<char>(first));
        screen.PutRingByte(static_cast<char>(second));
        if (screen.m_nRingColumn >= kRingLineBytes) screen.NewRingLine();
        EmitPair(c, static_cast<char>(first), static_cast<char>(second));
    }
    if (onScreen) {
        screen.WriteCell(static_cast<char>(first));
        screen.WriteCell(static_cast<char>(second));
        ApplyRightMargin();
    }
}

void TermEmulator::CollectUtf8(ReceiveChunk& c, uint8_t b) {
    long cp;
    if (m_nUtf8Count > 0 && b >= 0x80 && b <= 0xBF) {
        m_abUtf8[static_cast<std::size_t>(m_nUtf8Count++)] = b;
        if (m_nUtf8Count < m_nUtf8Length) return;
        m_nUtf8Count = 0;
        cp = DecodeUtf8(m_abUtf8.data(), m_nUtf8Length);
        if (cp < 0) return;
    } else {
        // Anything but a continuation byte starts a new character; what was collected is dropped.
        m_nUtf8Count = 0;
        const int length = Utf8Length(b);
        if (length == 0) return;
        if (length > 1) {
            m_abUtf8[0] = b;
            m_nUtf8Count = 1;
            m_nUtf8Length = length;
            return;
        }
        cp = b;
    }
    if (cp == 0x7F) return;
    if (cp < 0x80) {
        const char16_t unit =
            m_bDecGraphics ? DecGraphicsToUnicode(static_cast<char16_t>(cp)) : static_cast<char16_t>(cp);
        PutWideChar(c, &unit, 1);
        // A UTF-8 terminal sees a ZMODEM start as well.
        PutZmodemDetect(c, static_cast<uint8_t>(cp));
        return;
    }
    if (cp < 0x10000) {
        const char16_t unit = static_cast<char16_t>(cp);
        PutWideChar(c, &unit, 1);
        return;
    }
    const long v = cp - 0x10000;
    const char16_t units[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                               static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
    PutWideChar(c, units, 2);
}

// Where the blank cells at the end of a row begin (blank in the wide plane, attribute and font class),
// as far as one text run knows it (row -1: not known). A character whose width differs from the one it
// overwrites moves the cells after it; over a blank tail that move changes nothing and is left out.
struct TermEmulator::BlankTail {
    int row = -1;
    int from = 0;
};

namespace {

// The first cell of the blank stretch that ends the row (`columns` when the last cell is not blank).
int BlankTailFrom(const char16_t* wide, const uint8_t* attrs, const uint8_t* flags, int columns) {
    int from = columns;
    while (from > 0 && wide[from - 1] == kBlankWide && attrs[from - 1] == kBlankAttr &&
           flags[from - 1] == kBlankFontClass)
        --from;
    return from;
}

// Code page 932 has every printable ASCII character as the same single byte, so an ASCII stretch goes
// to the narrow ring as it came; checked once, against the system's table.
bool AsciiIsItsOwnForm() {
    static const bool same = [] {
        for (char16_t u = 0x20; u < 0x7F; ++u)
            if (platform::codepage::Utf16ToChar(u) != u) return false;
        return true;
    }();
    return same;
}

}  // namespace

int TermEmulator::ReceiveUtf8Run(ReceiveChunk& c) {
    // A character being collected is completed (or dropped) by the per-byte path.
    if (m_nUtf8Count != 0) return 0;
    const uint8_t* const begin = c.in + c.pos;
    const uint8_t* const end = c.in + c.count;
    const bool asciiStretches = AsciiIsItsOwnForm();
    const bool onScreen = c.screen && !c.Swallowed(*this);
    // A view that lays the row out itself answers the display columns; then each cell goes the long
    // way.
    const bool fastCells =
        onScreen && c.link.DisplayColumnOf(m_doc, Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol)) < 0;
    BlankTail tail;
    const uint8_t* p = begin;
    while (p < end) {
        const uint8_t b = *p;
        if (b >= 0x20 && b < 0x7F) {
            const uint8_t* const q = term_text::PrintableRunEnd(p, end, c.zmodem);
            if (q == p) break;
            const int n = static_cast<int>(q - p);
            if (asciiStretches) {
                PutUtf8Ascii(c, reinterpret_cast<const char*>(p), n, onScreen, fastCells, tail);
            } else {
                for (int i = 0; i < n; ++i) {
                    const char16_t unit = p[i];
                    PutWideChar(c, &unit, 1);
                }
            }
            p = q;
            // What stopped the stretch below 0x80 (a control, DEL, a ZMODEM start's "*") is the
            // per-byte path's, as it would be on the next turn.
            if (p == end || *p < 0x80) break;
            continue;
        }
        // A whole character of two to four bytes, or the per-byte path takes it from here: a broken or
        // overlong form, one that goes on into the next chunk, a C1 control, DEL.
        const int length = Utf8Length(b);
        if (length < 2 || length > 4 || end - p < length) break;
        bool whole = true;
        for (int i = 1; i < length; ++i) whole = whole && p[i] >= 0x80 && p[i] <= 0xBF;
        if (!whole) break;
        const long cp = DecodeUtf8(p, length);
        if (cp < 0) break;
        p += length;
        if (cp >= 0x10000) {
            const long v = cp - 0x10000;
            const char16_t units[2] = {static_cast<char16_t>(0xD800 + (v >> 10)),
                                       static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
            PutWideChar(c, units, 2);
            tail.row = -1;
            continue;
        }
        const char16_t unit = static_cast<char16_t>(cp);
        m_bWideBsHalf = false;
        const CharForm& form = CachedCharForm(unit);
        PutWideRing(c, &unit, 1, form.code);
        if (!onScreen) continue;
        if (!fastCells || !PutWideCellFast(unit, form.width, tail)) {
            PutWideCells(c, &unit, 1, form.width);
            tail.row = -1;
        }
    }
    return static_cast<int>(p - begin);
}

bool TermEmulator::PutWideCellFast(char16_t unit, int width, BlankTail& tail) {
    TermScreen& screen = m_screen;
    if (screen.m_bWrapPending) return false;
    const int columns = screen.ScreenColumns();
    const int col = screen.m_nCursorCol;
    if (col >= columns) return false;
    const int column = CursorDisplayColumn();
    // No room for it in the row: the long way wraps or steps back.
    if (column + width > columns) return false;
    const int row = screen.m_nCursorRow;
    const int i = screen.CellAt(row, col);
    char16_t* wide = screen.m_pScreenWide.get();
    uint8_t* attrs = screen.m_pScreenAttrs.get();
    uint8_t* flags = screen.m_pScreenFlags.get();
    if (CellColumns(wide[i]) != width && col + 1 < columns) {
        if (tail.row != row) {
            const int rowStart = screen.CellAt(row, 0);
            tail.row = row;
            tail.from = BlankTailFrom(wide + rowStart, attrs + rowStart, flags + rowStart, columns);
        }
        // Cells after it that are not blank must move: the long way moves them.
        if (tail.from > col + 1) return false;
        screen.MarkRowTailDirty();
    }
    if (unit >= 0x80) screen.NoteWideCell(row);
    wide[i] = unit;
    attrs[i] = screen.m_chAttr;
    flags[i] = screen.m_chFontClass;
    screen.m_nCursorCol = col + 1;
    if (tail.row == row) tail.from = std::max(tail.from, col + 1);
    const int end = column + width;
    if (end < columns) {
        m_nDisplayCacheRow = row;
        m_nDisplayCacheCell = col + 1;
        m_nDisplayCacheColumn = end;
        return true;
    }
    m_nDisplayCacheRow = -1;
    tail.row = -1;
    if (m_bAutoWrap && !m_doc.m_bCrLfGlitch) {
        screen.NextLine(true);
        return true;
    }
    // Back onto the character just written.
    screen.m_nCursorCol = col;
    if (m_bAutoWrap)
        screen.NextLine(false);
    else
        screen.MarkRowTailDirty();
    return true;
}

void TermEmulator::StoreAsciiCells(TermScreen& screen, int cell, int row, int col, int column, int n,
                                   BlankTail& tail) {
    std::memset(screen.m_pScreenAttrs.get() + cell, screen.m_chAttr, static_cast<std::size_t>(n));
    std::memset(screen.m_pScreenFlags.get() + cell, screen.m_chFontClass, static_cast<std::size_t>(n));
    screen.m_nCursorCol = col + n;
    if (tail.row == row) tail.from = std::max(tail.from, col + n);
    m_nDisplayCacheRow = row;
    m_nDisplayCacheCell = col + n;
    m_nDisplayCacheColumn = column + n;
}

void TermEmulator::PutUtf8Ascii(ReceiveChunk& c, const char* text, int n, bool onScreen, bool fastCells,
                                BlankTail& tail) {
    TermScreen& screen = m_screen;
    m_bWideBsHalf = false;
    const int row = screen.m_nCursorRow;
    const int col = screen.m_nCursorCol;
    // Most runs land inside a row of ASCII cells, where each cell is its own display column and nothing
    // after the run moves or wraps: then the run goes straight into the cells from here.
    const int cell = onScreen && fastCells && !screen.m_bWrapPending && col + n < screen.ScreenColumns() &&
                             screen.RowCellsAscii(row)
                         ? screen.CellAt(row, col)
                         : -1;
    bool cellsWidened = false;
    if (!KeypadSkips() && screen.m_pRingCur) {
        if (screen.m_nRingColumn + n < kRingLineBytes && screen.m_nRingWideColumn + n < kRingLineBytes) {
            // Most runs fit in what is left of both ring lines, and neither line breaks. The cells take
            // the same widened run, in the same pass.
            std::memcpy(screen.m_pRingCur, text, static_cast<std::size_t>(n));
            if (cell >= 0) {
                term_text::WidenAsciiTwice(text, n, screen.m_pWideRingCur, screen.m_pScreenWide.get() + cell);
                cellsWidened = true;
            } else {
                term_text::WidenAscii(text, n, screen.m_pWideRingCur);
            }
            screen.m_pRingCur += n;
            screen.m_nRingColumn += n;
            screen.m_pWideRingCur += n;
            screen.m_nRingWideColumn += n;
        } else {
            PutUtf8AsciiRing(text, n);
        }
        const int room = std::min(n, c.outSize - c.outLen);
        if (room > 0) {
            std::memcpy(c.out + c.outLen, text, static_cast<std::size_t>(room));
            c.outLen += room;
        }
        if (c.collectLog) m_receivedLog.AppendText(c.link, m_doc, text, n);
    }

    if (!onScreen) return;
    if (!fastCells) {
        for (int done = 0; done < n; ++done) {
            const char16_t unit = static_cast<unsigned char>(text[done]);
            PutWideCells(c, &unit, 1, 1);
        }
        return;
    }
    if (cell < 0) {
        PutUtf8AsciiCells(c, text, n, tail);
        return;
    }
    if (!cellsWidened) term_text::WidenAscii(text, n, screen.m_pScreenWide.get() + cell);
    StoreAsciiCells(screen, cell, row, col, col, n, tail);
}

void TermEmulator::PutUtf8AsciiRing(const char* text, int n) {
    TermScreen& screen = m_screen;
    // Both ring lines take one cell a character; the line breaks when either is full.
    for (int done = 0; done < n;) {
        const int k =
            std::min({n - done, kRingLineBytes - screen.m_nRingColumn, kRingLineBytes - screen.m_nRingWideColumn});
        if (k <= 0) {
            screen.NewRingLine();
            continue;
        }
        std::memcpy(screen.m_pRingCur, text + done, static_cast<std::size_t>(k));
        term_text::WidenAscii(text + done, k, screen.m_pWideRingCur);
        screen.m_pRingCur += k;
        screen.m_nRingColumn += k;
        screen.m_pWideRingCur += k;
        screen.m_nRingWideColumn += k;
        done += k;
        if (screen.m_nRingColumn >= kRingLineBytes) screen.NewRingLine();
    }
}

void TermEmulator::PutUtf8AsciiCells(ReceiveChunk& c, const char* text, int n, BlankTail& tail) {
    TermScreen& screen = m_screen;
    const int columns = screen.ScreenColumns();
    char16_t* wide = screen.m_pScreenWide.get();
    for (int done = 0; done < n;) {
        if (screen.m_bWrapPending) {
            screen.NextLine(true);
            tail.row = -1;
        }
        const int col = screen.m_nCursorCol;
        const int column = col < columns ? CursorDisplayColumn() : columns;
        // The cells overwritten must be one column wide each, or the cells after them would move.
        const int i = screen.CellAt(screen.m_nCursorRow, col);
        const int room = std::min(n - done, columns - column);
        int k = room <= 0 ? 0 : screen.RowCellsAscii(screen.m_nCursorRow) ? room : term_text::AsciiCellCount(wide + i, room);
        while (k < room && CellColumns(wide[i + k]) == 1) ++k;
        // Without auto wrap the last column takes the run's later characters one by one.
        if (!m_bAutoWrap) k = std::min(k, columns - 1 - column);
        if (k <= 0) {
            // The long way: no room, a wider cell to overwrite, or the last column without auto wrap.
            const char16_t unit = static_cast<unsigned char>(text[done]);
            PutWideCells(c, &unit, 1, 1);
            tail.row = -1;
            ++done;
            continue;
        }
        term_text::WidenAscii(text + done, k, wide + i);
        StoreAsciiCells(screen, i, screen.m_nCursorRow, col, column, k, tail);
        done += k;
        if (column + k < columns) continue;
        m_nDisplayCacheRow = -1;
        tail.row = -1;
        if (!m_doc.m_bCrLfGlitch) {
            screen.NextLine(true);
            continue;
        }
        // The glitch: back onto the last character, the line breaks before the next one.
        screen.m_nCursorCol = col + k - 1;
        screen.NextLine(false);
    }
}

const TermEmulator::CharForm& TermEmulator::CachedCharForm(char16_t unit) {
    CharForm& form = m_aCharForms[static_cast<std::size_t>((unit ^ unit >> 8) % kCharForms)];
    if (form.width == 0 || form.unit != unit) {
        const uint16_t code = platform::codepage::Utf16ToChar(unit);
        form.unit = unit;
        form.code = code != 0 ? code : '?';
        form.width = static_cast<uint8_t>(GetCachedCharColumns(unit));
    }
    return form;
}

void TermEmulator::PutWideChar(ReceiveChunk& c, const char16_t* units, int count) {
    m_bWideBsHalf = false;
    // The code page 932 form for the narrow ring and the caller; a character it lacks (and every one
    // beyond the basic plane) is "?".
    int width = 0;
    uint16_t code = '?';
    if (count == 1) {
        const CharForm& form = CachedCharForm(units[0]);
        code = form.code;
        width = form.width;
    } else {
        for (int i = 0; i < count; ++i) width += GetCachedCharColumns(units[i]);
    }
    PutWideRing(c, units, count, code);
    if (!c.screen || m_bInDcs || c.Swallowed(*this)) return;
    PutWideCells(c, units, count, width);
}

void TermEmulator::PutWideRing(ReceiveChunk& c, const char16_t* units, int count, uint16_t code) {
    if (KeypadSkips() || !m_screen.m_pRingCur) return;
    if ((code > 0xFF && m_screen.m_nRingColumn > kRingLineBytes - 2) ||
        m_screen.m_nRingColumn >= kRingLineBytes || m_screen.m_nRingWideColumn + count > kRingLineBytes)
        m_screen.NewRingLine();
    if (code > 0xFF) {
        m_screen.PutRingByte(static_cast<char>(code >> 8));
        m_screen.PutRingByte(static_cast<char>(code & 0xFF));
        EmitPair(c, static_cast<char>(code >> 8), static_cast<char>(code & 0xFF));
    } else {
        m_screen.PutRingByte(static_cast<char>(code));
        EmitByte(c, static_cast<char>(code));
    }
    for (int i = 0; i < count; ++i) m_screen.PutRingWide(units[i]);
    if (m_screen.m_nRingColumn >= kRingLineBytes) m_screen.NewRingLine();
}

void TermEmulator::PutWideCells(ReceiveChunk& c, const char16_t* units, int count, int width) {
    if (m_screen.m_bWrapPending) m_screen.NextLine(true);
    const int columns = m_screen.ScreenColumns();
    int column = CursorDisplayColumn();
    if (width >= 2 && column + width > columns) {
        // A two-column character has no room left in the row.
        if (m_bAutoWrap)
            m_screen.NextLine(true);
        else if (m_screen.m_nCursorCol > 0)
            m_screen.SetCursorPos(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol - 1));
        column = CursorDisplayColumn();
    }
    const Row row(m_screen.m_nCursorRow);
    const char16_t* cells = m_screen.RowWide(row);
    int oldWidth = 0;
    for (int i = 0; i < count; ++i) {
        const int cell = m_screen.m_nCursorCol + i;
        oldWidth += cell < columns ? CellColumns(cells[cell]) : 1;
    }
    for (int i = 0; i < count; ++i) m_screen.WriteWideCell(units[i]);
    // Later columns stay where they are: a wider character takes the cells after it, a narrower one
    // leaves blanks.
    const int change = width - oldWidth;
    if (change != 0 && m_screen.m_nCursorCol < columns) {
        ShiftRowCells(row, Col(m_screen.m_nCursorCol), change > 0 ? change : -change, change < 0);
        m_screen.MarkRowTailDirty();
    }
    int end = column + width;
    const int viewEnd = c.link.DisplayColumnOf(m_doc, row, Col(m_screen.m_nCursorCol));
    if (viewEnd >= 0) end = viewEnd;
    if (end < columns) {
        if (viewEnd < 0) {
            m_nDisplayCacheRow = m_screen.m_nCursorRow;
            m_nDisplayCacheCell = m_screen.m_nCursorCol;
            m_nDisplayCacheColumn = end;
        }
        return;
    }
    m_nDisplayCacheRow = -1;
    if (m_bAutoWrap && !m_doc.m_bCrLfGlitch) {
        m_screen.NextLine(true);
        return;
    }
    // Back onto the character just written.
    m_screen.m_nCursorCol = std::max(m_screen.m_nCursorCol - count, 0);
    if (m_bAutoWrap)
        m_screen.NextLine(false);
    else
        m_screen.MarkRowTailDirty();
}

void TermEmulator::ApplyRightMargin() {
    const int columns = m_screen.ScreenColumns();
    if (m_screen.m_nCursorCol < columns) return;
    if (m_bAutoWrap && !m_doc.m_bCrLfGlitch) {
        m_screen.NextLine(true);
        return;
    }
    m_screen.m_nCursorCol = columns - 1;
    if (m_bAutoWrap)
        m_screen.NextLine(false);  // the glitch: the line breaks before the next character
    else
        m_screen.MarkRowTailDirty();
}

int TermEmulator::CursorDisplayColumn() {
    // The first cell starts the row in every layout: after a carriage return there is nothing to count.
    if (!m_doc.IsUtf8() || !m_screen.m_bPlanesReady || m_screen.m_nCursorCol == 0) return m_screen.m_nCursorCol;
    if (m_nDisplayCacheRow == m_screen.m_nCursorRow && m_nDisplayCacheCell == m_screen.m_nCursorCol)
        return m_nDisplayCacheColumn;
    return DisplayColumnOfCell(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol));
}

int TermEmulator::DisplayColumnOfCell(Row row, Col cell) {
    const int viewColumn = GetEmulatorLink().DisplayColumnOf(m_doc, row, cell);
    if (viewColumn >= 0) return viewColumn;
    const char16_t* cells = m_screen.RowWide(row);
    if (!cells) return cell.value;
    const int end = std::clamp(cell.value, 0, kMaxScreenColumns);
    if (m_screen.RowCellsAscii(row.value)) return end;
    int column = term_text::AsciiCellCount(cells, end);
    for (int i = column; i < end; ++i) column += CellColumns(cells[i]);
    return column;
}

int TermEmulator::CellAtDisplayColumn(Row row, int column, int* cellColumn) {
    if (cellColumn) *cellColumn = -1;
    const int columns = m_screen.ScreenColumns();
    const int viewCell = GetEmulatorLink().CellAtDisplayColumn(m_doc, row, column);
    if (viewCell >= 0) return std::min(viewCell, columns - 1);
    const char16_t* cells = m_screen.RowWide(row);
    if (!cells) return std::clamp(column, 0, columns - 1);
    if (m_screen.RowCellsAscii(row.value)) {
        if (column >= columns) return columns - 1;
        const int cell = std::max(column, 0);
        if (cellColumn) *cellColumn = cell;
        return cell;
    }
    // Only the cells up to the column asked for need be looked at when they are all ASCII.
    const int ascii = term_text::AsciiCellCount(cells, std::clamp(column + 1, 0, columns));
    if (column < ascii) {
        const int cell = std::max(column, 0);
        if (cellColumn) *cellColumn = cell;
        return cell;
    }
    int at = ascii;
    for (int cell = ascii; cell < columns; ++cell) {
        const int width = CellColumns(cells[cell]);
        if (at + width > column) {
            if (cellColumn) *cellColumn = at;
            return cell;
        }
        at += width;
    }
    return columns - 1;
}

void TermEmulator::LocateCursor(Row row, Col col) {
    Col cell = col;
    int r = row.value;
    int cellColumn = -1;
    if (m_doc.IsScreenEmulation() && m_doc.IsUtf8() && m_screen.m_bPlanesReady) {
        r = std::clamp(row.value, 0, m_screen.ScreenRows() - 1);
        cell = Col(CellAtDisplayColumn(Row(r), col.value, &cellColumn));
    }
    m_bWideBsHalf = false;
    m_screen.SetCursorPos(row, cell);
    // The characters that follow start from the display column just found.
    if (cellColumn >= 0 && m_screen.m_nCursorRow == r && m_screen.m_nCursorCol == cell.value) {
        m_nDisplayCacheRow = r;
        m_nDisplayCacheCell = cell.value;
        m_nDisplayCacheColumn = cellColumn;
    }
}
