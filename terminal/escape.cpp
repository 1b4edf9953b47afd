// The escape-sequence machine: the sequences each emulation understands (VT100 with ANSI, VT52, the JIS
// kanji designations in every emulation), what they do to the screen, the modes and the code state.
//
// States (m_nEscState) and their limits: a sequence keeps at most kMaxEscParams parameters and each
// saturates at kMaxEscParamValue, and no parameter text is stored, so a host that never ends a sequence
// costs nothing but its time. A sequence never times out; control characters act inside it
// (receive.cpp) and ESC starts a new one.
#include <algorithm>
#include <array>

#include "platform/document.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/receive_chunk.h"

namespace {

enum EscapeState : int {
    ESC_TEXT = 0,
    ESC_AFTER_ESC = 1,
    ESC_CSI = 2,
    ESC_CSI_PRIVATE = 3,  // after CSI ?
    ESC_VT52_ROW = 5,     // ESC Y: the row byte next
    ESC_VT52_COLUMN = 6,  // then the column byte
    ESC_KANJI_IN = 10,    // after ESC $
    ESC_SKIP_ONE = 11,    // ESC $ +: one byte more
    ESC_G0 = 20,          // after ESC (
    ESC_G1 = 21,          // ESC ): its final is dropped
    ESC_FONT = 30,        // after ESC #
    ESC_CSI_BANG = 40,    // after CSI !
    ESC_G2 = 50,          // ESC *: its final is dropped
    ESC_G3 = 60,          // ESC .: its final is dropped
};

// How far the parameter being collected has been read: it is taken as a C library decimal conversion
// takes text (leading blanks, a sign, digits; everything after the digits ignored).
enum ParamScan : uint8_t {
    SCAN_LEADING = 0,
    SCAN_AFTER_SIGN = 1,
    SCAN_DIGITS = 2,
    SCAN_DONE = 3,
};

// VT52 cursor addresses are offset by a blank.
constexpr int kVt52AddressBias = 32;

// What a byte means inside CSI, looked up once per byte.
enum CsiClass : uint8_t {
    CSI_TEXT = 0,  // parameter text that ends the number being read
    CSI_DIGIT,
    CSI_BLANK,
    CSI_SIGN,
    CSI_SEPARATOR,  // ';'
    CSI_PRIVATE,    // '?'
    CSI_BANG,       // '!'
    CSI_FINAL,      // 'A' to 'Z', 'a' to 'z'
    CSI_FINAL_AT,   // '@': a final except after '?'
};

constexpr std::array<uint8_t, 256> MakeCsiClasses() {
    std::array<uint8_t, 256> t{};
    for (int b = '0'; b <= '9'; ++b) t[static_cast<std::size_t>(b)] = CSI_DIGIT;
    for (int b = 'A'; b <= 'Z'; ++b) t[static_cast<std::size_t>(b)] = CSI_FINAL;
    for (int b = 'a'; b <= 'z'; ++b) t[static_cast<std::size_t>(b)] = CSI_FINAL;
    t[' '] = CSI_BLANK;
    t['+'] = CSI_SIGN;
    t['-'] = CSI_SIGN;
    t[';'] = CSI_SEPARATOR;
    t['?'] = CSI_PRIVATE;
    t['!'] = CSI_BANG;
    t['@'] = CSI_FINAL_AT;
    return t;
}
constexpr std::array<uint8_t, 256> kCsiClasses = MakeCsiClasses();

}  // namespace

void TermEmulator::StartEscape(ReceiveChunk& c) {
    m_nEscState = ESC_AFTER_ESC;
    c.seqStart = c.pos;
}

void TermEmulator::StartCsi() {
    m_nEscState = ESC_CSI;
    m_nEscParamCount = 0;
    m_nEscParamValue = 0;
    m_nEscParamScan = SCAN_LEADING;
    m_bEscParamNegative = false;
}

void TermEmulator::CloseEscParam() {
    // A negative count is no count: it reads as 0 (the default).
    const int value = m_bEscParamNegative ? 0 : m_nEscParamValue;
    if (m_nEscParamCount < kMaxEscParams) m_anEscParam[static_cast<std::size_t>(m_nEscParamCount++)] = value;
    m_nEscParamValue = 0;
    m_nEscParamScan = SCAN_LEADING;
    m_bEscParamNegative = false;
}

int TermEmulator::EscParam(int i) const {
    return i >= 0 && i < m_nEscParamCount ? m_anEscParam[static_cast<std::size_t>(i)] : 0;
}

int TermEmulator::EscCount() const {
    const int n = EscParam(0);
    return n == 0 ? 1 : n;
}

void TermEmulator::EscapeByte(ReceiveChunk& c, uint8_t b) {
    // The display column of the cursor stays known through the opening of a control sequence, its
    // parameters and a rendition: none of them moves the cursor or changes a cell. Any other byte may.
    const bool keepsCells = (m_nEscState == ESC_AFTER_ESC && b == '[') ||
                            (m_nEscState == ESC_CSI && ((b >= '0' && b <= '9') || b == ';' || b == 'm'));
    if (!keepsCells) m_nDisplayCacheRow = -1;
    m_bWideBsHalf = false;
    switch (m_nEscState) {
        case ESC_AFTER_ESC:
            AfterEscape(c, b);
            return;
        case ESC_CSI:
        case ESC_CSI_PRIVATE:
            CsiByte(c, b);
            return;
        case ESC_VT52_ROW:
            m_nVt52Row = b - kVt52AddressBias;
            m_nEscState = ESC_VT52_COLUMN;
            return;
        case ESC_VT52_COLUMN:
            m_nEscState = ESC_TEXT;
            if (c.screen) LocateCursor(Row(m_nVt52Row), Col(b - kVt52AddressBias));
            return;
        case ESC_KANJI_IN:
            // Only while a code conversion applies; otherwise the byte is text.
            if (c.code != KANJI_SJIS) {
                if (b == 'B' || b == '@') {
                    m_bJisKanji = true;
                    m_nKanjiWorking = b == 'B' ? KANJI_NEW_JIS : KANJI_OLD_JIS;
                    m_bDecGraphics = false;
                    m_nEscState = ESC_TEXT;
                    return;
                }
                if (b == '(') return;
                if (b == '+') {
                    m_nEscState = ESC_SKIP_ONE;
                    return;
                }
            }
            m_nEscState = ESC_TEXT;
            PutSingleByte(c, b);
            return;
        case ESC_G0:
            m_nEscState = ESC_TEXT;
            if (b == 'B' || b == 'H' || b == 'I' || b == 'J') {
                m_bJisKanji = false;
                m_bDecGraphics = false;
            } else if (b == '0') {
                m_bJisKanji = false;
                m_bDecGraphics = true;
                m_chLeadByte = 0;
            }
            return;
        case ESC_FONT:
            m_nEscState = ESC_TEXT;
            switch (b) {
                case '3':
                    m_screen.m_chFontClass = FONT_DOUBLE_HEIGHT_TOP;
                    break;
                case '4':
                    m_screen.m_chFontClass = FONT_DOUBLE_HEIGHT_BOTTOM;
                    break;
                case '5':
                    m_screen.m_chFontClass = FONT_NORMAL;
                    break;
                case '6':
                    m_screen.m_chFontClass = FONT_DOUBLE_WIDTH;
                    break;
                default:
                    break;
            }
            return;
        case ESC_CSI_BANG:
            m_nEscState = ESC_TEXT;
            if (b == 'p' && m_doc.m_nEmulation == EMU_VT100) {
                ResetModes();
                m_doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
            }
            return;
        default:
            // ESC_SKIP_ONE, ESC_G1, ESC_G2, ESC_G3, and a state set from outside that is none of ours.
            m_nEscState = ESC_TEXT;
            return;
    }
}

void TermEmulator::AfterEscape(ReceiveChunk& c, uint8_t b) {
    m_nEscState = ESC_TEXT;
    switch (b) {
        case '[':
            if (m_doc.m_nEmulation == EMU_VT100) StartCsi();
            return;
        case '$':
            m_nEscState = ESC_KANJI_IN;
            return;
        case '(':
            m_nEscState = ESC_G0;
            return;
        case ')':
            m_nEscState = ESC_G1;
            return;
        case '*':
            m_nEscState = ESC_G2;
            return;
        case '.':
            m_nEscState = ESC_G3;
            return;
        case '#':
            m_nEscState = ESC_FONT;
            return;
        case 'P':
            m_bInDcs = true;
            return;
        case '\\':
            m_bInDcs = false;
            return;
        case 'H':
            // The NEC kanji-out; VT52 homes the cursor instead.
            if (m_doc.m_nEmulation != EMU_VT52) {
                m_bJisKanji = false;
                return;
            }
            break;
        case 'K':
            // The NEC kanji-in; VT52 erases the rest of the row instead.
            if (m_doc.m_nEmulation != EMU_VT52) {
                if (c.code != KANJI_SJIS) {
                    m_bJisKanji = true;
                    m_nKanjiWorking = KANJI_NEC_JIS;
                }
                return;
            }
            break;
        default:
            break;
    }
    if (m_doc.m_nEmulation == EMU_VT100)
        Vt100Escape(c, b);
    else if (m_doc.m_nEmulation == EMU_VT52 && c.screen)
        Vt52Escape(b);
}

void TermEmulator::Vt100Escape(ReceiveChunk& c, uint8_t b) {
    switch (b) {
        case '7':
            m_nSavedCol = m_screen.m_nCursorCol;
            m_nSavedRow = m_screen.m_nCursorRow;
            m_chSavedAttr = m_screen.m_chAttr;
            m_chSavedFontClass = m_screen.m_chFontClass;
            EndRingLine(c);
            return;
        case '8':
            if (c.screen) m_screen.SetCursorPos(Row(m_nSavedRow), Col(m_nSavedCol));
            m_screen.m_chAttr = m_chSavedAttr;
            m_screen.m_chFontClass = m_chSavedFontClass;
            return;
        case '=':
            m_bAppKeypadMode = true;
            return;
        case '>':
            m_bAppKeypadMode = false;
            return;
        case 'D':
            if (c.screen) IndexDown();
            EndRingLine(c);
            return;
        case 'E':
            if (c.screen) {
                IndexDown();
                m_screen.SetCursorPos(Row(m_screen.m_nCursorRow), Col(0));
            }
            EndRingLine(c);
            return;
        case 'M':
            if (c.screen) ReverseIndex();
            EndRingLine(c);
            return;
        case 'c':
            if (AllocScreenPlanes()) m_doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
            EndRingLine(c);
            return;
        default:
            return;
    }
}

void TermEmulator::Vt52Escape(uint8_t b) {
    switch (b) {
        case 'A':
            MoveCursorBy(-1, 0);
            return;
        case 'B':
            MoveCursorBy(1, 0);
            return;
        case 'C':
            MoveCursorBy(0, 1);
            return;
        case 'D':
            MoveCursorBy(0, -1);
            return;
        case 'H':
            m_screen.SetCursorPos(Row(0), Col(0));
            return;
        case 'I':
            ReverseIndex();
            return;
        case 'J': {
            const int from = CellIndex(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol));
            m_screen.EraseCells(from, CellIndex(Row(m_screen.ScreenRows()), Col(0)) - from);
            return;
        }
        case 'K':
            m_screen.EraseCells(CellIndex(Row(m_screen.m_nCursorRow), Col(m_screen.m_nCursorCol)),
                                m_screen.ScreenColumns() - m_screen.m_nCursorCol);
            return;
        case 'Y':
            m_nEscState = ESC_VT52_ROW;
            return;
        default:
            return;
    }
}

void TermEmulator::CsiByte(ReceiveChunk& c, uint8_t b) {
    const bool privateMode = m_nEscState == ESC_CSI_PRIVATE;
    switch (kCsiClasses[b]) {
        case CSI_DIGIT:
            // Read as a decimal conversion reads text: digits after leading blanks and a sign, nothing
            // after the first other byte.
            if (m_nEscParamScan != SCAN_DONE) {
                m_nEscParamValue = std::min(m_nEscParamValue * 10 + (b - '0'), kMaxEscParamValue);
                m_nEscParamScan = SCAN_DIGITS;
            }
            return;
        case CSI_SEPARATOR:
            CloseEscParam();
            return;
        case CSI_FINAL_AT:
            if (privateMode) break;
            [[fallthrough]];
        case CSI_FINAL:
            CloseEscParam();
            m_nEscState = ESC_TEXT;
            if (m_doc.m_nEmulation != EMU_VT100) return;
            if (privateMode) {
                if (c.screen) DispatchPrivateMode(b);
            } else {
                DispatchCsi(c, b);
            }
            return;
        case CSI_PRIVATE:
            m_nEscState = ESC_CSI_PRIVATE;
            return;
        case CSI_BANG:
            if (privateMode) break;
            m_nEscState = ESC_CSI_BANG;
            return;
        case CSI_BLANK:
            if (m_nEscParamScan == SCAN_LEADING) return;
            break;
        case CSI_SIGN:
            if (m_nEscParamScan == SCAN_LEADING) {
                m_bEscParamNegative = b == '-';
                m_nEscParamScan = SCAN_AFTER_SIGN;
                return;
            }
            break;
        default:
            break;
    }
    // Any other byte is parameter text that ends the number.
    m_nEscParamScan = SCAN_DONE;
}

void TermEmulator::DispatchCsi(ReceiveChunk& c, uint8_t final) {
    // Modes, renditions, printer control and the answers mean the same with or without screen planes.
    switch (final) {
        case 'm':
            SelectGraphicRendition();
            return;
        case 'h':
        case 'l':
            SetAnsiModes(final == 'h');
            return;
        case 'i':
            if (EscParam(0) == 5 || EscParam(0) == 4) PrinterControl(c, EscParam(0) == 5);
            return;
        case 'c':
            if (EscParam(0) == 0) AnswerDeviceAttributes();
            return;
        case 'n':
            AnswerStatusReport(EscParam(0));
            return;
        default:
            break;
    }
    // Everything else works on the screen planes.
    if (!c.screen) return;
    const int n = EscCount();
    const int rows = m_screen.ScreenRows();
    const int columns = m_screen.ScreenColumns();
    const int row = m_screen.m_nCursorRow;
    const int col = m_screen.m_nCursorCol;
    const int here = CellIndex(Row(row), Col(col));
    const bool inRegion = row >= m_screen.m_nScrollTop && row < m_screen.m_nScrollBottom;
    switch (final) {
        case 'A':
            MoveCursorBy(-n, 0);
            EndRingLine(c);
            return;
        case 'B':
            MoveCursorBy(n, 0);
            EndRingLine(c);
            return;
        case 'C':
            MoveCursorBy(0, n);
            EndRingLine(c);
            return;
        case 'D':
            MoveCursorBy(0, -n);
            EndRingLine(c);
            return;
        case 'H':
        case 'f':
            LocateCursor(Row(std::max(EscParam(0), 1) - 1), Col(std::max(EscParam(1), 1) - 1));
            EndRingLine(c);
            return;
        case '@':
            InsertCells(n);
            EndRingLine(c);
            return;
        case 'P':
            DeleteCells(n);
            EndRingLine(c);
            return;
        case 'L':
            // Counts are the host's: never more than the region below the cursor holds.
            if (inRegion) m_screen.ScrollDown(Row(row), std::min(n, m_screen.m_nScrollBottom - row));
            return;
        case 'M':
            if (inRegion) m_screen.ScrollUp(Row(row), std::min(n, m_screen.m_nScrollBottom - row));
            EndRingLine(c);
            return;
        case 'J':
            switch (EscParam(0)) {
                case 0:
                    m_screen.EraseCells(here, CellIndex(Row(rows), Col(0)) - here);
                    return;
                case 1:
                    m_screen.EraseCells(0, here + 1);
                    return;
                case 2:
                    m_screen.EraseCells(0, rows * kPlaneStride);
                    m_screen.SetCursorPos(Row(0), Col(0));
                    EndRingLine(c);
                    return;
                default:
                    return;
            }
        case 'K':
            switch (EscParam(0)) {
                case 0:
                    m_screen.EraseCells(here, columns - col);
                    return;
                case 1:
                    m_screen.EraseCells(CellIndex(Row(row), Col(0)), col + 1);
                    return;
                case 2:
                    m_screen.EraseCells(CellIndex(Row(row), Col(0)), columns);
                    m_screen.SetCursorPos(Row(row), Col(0));
                    EndRingLine(c);
                    return;
                default:
                    return;
            }
        case 'X':
            m_screen.EraseCells(here, std::min(n, columns - col));
            return;
        case 'r': {
            const int top = std::clamp(EscParam(0) - 1, 0, rows);
            const int bottom = EscParam(1) == 0 ? rows : std::clamp(EscParam(1), 0, rows);
            if (top < bottom) m_screen.SetScrollRegion(Row(top), Row(bottom));
            m_screen.SetCursorPos(Row(0), Col(0));
            return;
        }
        case 's':
            m_nSavedCol = col;
            m_nSavedRow = row;
            m_chSavedAttr = m_screen.m_chAttr;
            m_chSavedFontClass = m_screen.m_chFontClass;
            return;
        case 'u':
            m_screen.SetCursorPos(Row(m_nSavedRow), Col(m_nSavedCol));
            m_screen.m_chAttr = m_chSavedAttr;
            m_screen.m_chFontClass = m_chSavedFontClass;
            EndRingLine(c);
            return;
        default:
            return;
    }
}

void TermEmulator::DispatchPrivateMode(uint8_t final) {
    const bool set = final == 'h';
    const bool reset = final == 'l';
    switch (EscParam(0)) {
        case 1:
            m_bAppCursorMode = set;
            return;
        case 3:
            if (set || reset) m_screen.SetColumns(set ? 132 : 80);
            return;
        case 5:
            if (!set && !reset) return;
            m_bReverseScreen = set;
            m_doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
            return;
        case 7:
            if (set || reset) m_bAutoWrap = set;
            return;
        case 8:
            if (set || reset) m_bAutoRepeat = set;
            return;
        case 25:
            if (set || reset) m_bCursorVisible = set;
            return;
        case 47:
            // The planes are copied aside and back; the cursor stays where it is.
            if (set)
                m_screen.SaveAlternateScreen();
            else if (reset)
                m_screen.RestoreAlternateScreen();
            return;
        case 67:
            if (set || reset) m_doc.m_bSwapBsDel = set;
            return;
        default:
            return;
    }
}

void TermEmulator::SetAnsiModes(bool set) {
    for (int i = 0; i < std::max(m_nEscParamCount, 1); ++i) {
        switch (EscParam(i)) {
            case 2:
                m_bKeyboardUnlocked = !set;
                break;
            case 4:
                m_bInsertMode = set;
                break;
            case 12:
                m_doc.m_bLocalEcho = !set;
                break;
            case 20:
                m_doc.m_bSendCrLf = set;
                break;
            default:
                break;
        }
    }
}

// Inline: the rendition of every parameter of a received SGR goes through here.
inline void TermEmulator::ApplyRendition(int mode) {
    switch (mode) {
        case 0:
            m_screen.m_chAttr = kBlankAttr;
            m_screen.m_chFontClass = FONT_NORMAL;
            break;
        case 1:
        case 5:
            m_screen.m_chFontClass = FONT_BOLD;
            break;
        case 2:
        case 4:
            m_screen.m_chFontClass = FONT_UNDERLINE;
            break;
        case 7: {
            const int fg = m_screen.m_chAttr & kAttrForegroundMask;
            const int bg = (m_screen.m_chAttr & kAttrBackgroundMask) >> 4;
            m_screen.m_chAttr = static_cast<uint8_t>(
                (m_screen.m_chAttr & ~(kAttrForegroundMask | kAttrBackgroundMask)) | fg << 4 | bg);
            break;
        }
        case 8: {
            const int bg = (m_screen.m_chAttr & kAttrBackgroundMask) >> 4;
            m_screen.m_chAttr = static_cast<uint8_t>((m_screen.m_chAttr & ~kAttrForegroundMask) | bg);
            break;
        }
        default:
            break;
    }
}

void TermEmulator::SelectGraphicRendition() {
    TermScreen& screen = m_screen;
    for (int i = 0; i < std::max(m_nEscParamCount, 1); ++i) {
        const int p = EscParam(i);
        if (p >= 30 && p <= 37) {
            if (m_doc.m_bUseColor)
                screen.m_chAttr = static_cast<uint8_t>((screen.m_chAttr & ~kAttrForegroundMask) | (p - 30));
        } else if (p >= 40 && p <= 47) {
            if (m_doc.m_bUseColor)
                screen.m_chAttr =
                    static_cast<uint8_t>((screen.m_chAttr & ~kAttrBackgroundMask) | (p - 40) << 4);
        } else {
            ApplyRendition(p);
        }
    }
}

void TermEmulator::SetTextAttribute(int mode, int foreground, int background) {
    ApplyRendition(mode);
    if (foreground >= 0 && foreground <= 7)
        m_screen.m_chAttr = static_cast<uint8_t>((m_screen.m_chAttr & ~kAttrForegroundMask) | foreground);
    if (background >= 0 && background <= 7)
        m_screen.m_chAttr =
            static_cast<uint8_t>((m_screen.m_chAttr & ~kAttrBackgroundMask) | background << 4);
}

void TermEmulator::PrinterControl(ReceiveChunk& c, bool on) {
    // The printer controller is the host's: locally shown text never switches it.
    if (c.local) return;
    const bool logControl = m_doc.m_bLogPrinterControl && !m_doc.m_bLogFaithful;
    if (on) {
        if (logControl && !c.collectLog) {
            // The log begins after the sequence: nothing before it belongs to this log.
            c.link.StartLog(m_doc);
            c.collectLog = c.link.IsLogging(m_doc);
            m_receivedLog.NoteLogging(c.collectLog);
        }
        if (m_doc.m_bPrintByPrinterControl) {
            // A copy that ended earlier in this chunk is printed before the next one begins.
            if (m_nPrintEnd >= 0) FlushPrintSegment(c);
            if (c.link.BeginPrintCopy(m_doc)) {
                m_bPrinting = true;
                m_nPrintStart = c.pos + 1;
                m_nPrintEnd = -1;
            }
        }
        return;
    }
    if (logControl) {
        if (c.collectLog) m_receivedLog.Flush(c.link, m_doc);
        c.link.StopLog(m_doc);
        c.collectLog = false;
        m_receivedLog.NoteLogging(false);
    }
    if (m_doc.m_bPrintByPrinterControl && m_bPrinting && m_nPrintEnd < 0) m_nPrintEnd = c.seqStart;
}

void TermEmulator::MoveCursorBy(int rows, int columns) {
    // Limited by the screen, not by the region.
    const long long row = static_cast<long long>(m_screen.m_nCursorRow) + rows;
    const long long column = static_cast<long long>(CursorDisplayColumn()) + columns;
    LocateCursor(Row(static_cast<int>(std::clamp<long long>(row, 0, m_screen.ScreenRows() - 1))),
                 Col(static_cast<int>(std::clamp<long long>(column, 0, m_screen.ScreenColumns() - 1))));
}

void TermEmulator::IndexDown() {
    if (m_screen.m_nCursorRow == m_screen.m_nScrollBottom - 1)
        m_screen.ScrollUp(Row(m_screen.m_nScrollTop), 1);
    else if (m_screen.m_nCursorRow < m_screen.ScreenRows() - 1)
        MoveCursorBy(1, 0);
}

void TermEmulator::ReverseIndex() {
    if (m_screen.m_nCursorRow == m_screen.m_nScrollTop)
        m_screen.ScrollDown(Row(m_screen.m_nScrollTop), 1);
    else if (m_screen.m_nCursorRow > 0)
        MoveCursorBy(-1, 0);
}
