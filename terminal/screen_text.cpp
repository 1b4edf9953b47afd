// What views and macros read back from the screen and the ring: text, byte types, word classes.
#include <algorithm>
#include <cstring>

#include "base/mbcs.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/screen.h"

int TermScreen::GetScreenText(Row row, Col col, int count, char* out, std::size_t outSize) const {
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    // The smaller value is taken as size_t before the conversion, so an outSize beyond the range
    // of int cannot turn negative. One byte stays free for the NUL.
    const auto room = static_cast<int>(std::min<std::size_t>(outSize - 1, kPlaneCells));
    count = std::min(count, room);
    if (count <= 0) return 0;

    int written = 0;
    if (IsScreenEmulation()) {
        if (!m_bPlanesReady || row.value < 0 || row.value >= kMaxScreenRows) return 0;
        if (col.value < 0 || col.value >= kMaxScreenColumns) return 0;
        // The run ends with the row's 255 cells, because the next row in memory need not be the
        // next one on the screen.
        const int cells = std::min(count, kMaxScreenColumns - col.value);
        const int start = CellAt(row.value, col.value);
        if (IsUtf8()) {
            for (int i = 0; i < cells; ++i) {
                uint16_t code = platform::codepage::Utf16ToChar(m_pScreenWide[start + i]);
                // A result of 0 becomes '?', or the NUL would end the text early for a caller that
                // reads it as a C string.
                if (code == 0) code = '?';
                const int length = code > 0xFF ? 2 : 1;
                // A double-byte character that no longer fits is left out whole: with count 3 and
                // two of them, 2 bytes are written.
                if (written + length > count) break;
                if (length == 2) out[written++] = static_cast<char>(code >> 8);
                out[written++] = static_cast<char>(code & 0xFF);
            }
        } else {
            std::memcpy(out, m_pScreenChars.get() + start, static_cast<std::size_t>(cells));
            written = cells;
        }
    } else {
        if (!m_pRing || row.value < 0 || row.value > m_nRingLines) return 0;
        written = std::min(count, kRingLineBytes);
        std::memcpy(out, GetLineText(RingLine(row.value)), static_cast<std::size_t>(written));
    }
    out[written] = '\0';
    return written;
}

int TermScreen::ByteTypeIn(const char* text, int width, int col) const {
    if (IsUtf8() || !text || col < 0 || col >= width) return 0;
    // In code page 932 a value such as 0x83 can be a lead or a trail byte, depending on what
    // precedes it, so the whole line is passed and not the one byte.
    return GetByteType(std::string_view(text, static_cast<std::size_t>(width)), col);
}

int TermScreen::GetByteTypeAt(Col col, RingLine line) const {
    if (!m_pRing || line.value < 0 || line.value > m_nRingLines) return 0;
    return ByteTypeIn(GetLineText(line), kRingLineBytes, col.value);
}

int TermScreen::GetByteTypeAt(Col col, Row row) const {
    if (!IsScreenEmulation()) return GetByteTypeAt(col, RingLine(row.value));
    return ByteTypeIn(RowChars(row), ScreenColumns(), col.value);
}

int TermScreen::CharClassIn(const char* text, int width, int col) const {
    if (IsUtf8() || !text || col < 0 || col >= width) return 0;
    const int type = ByteTypeIn(text, width, col);
    const auto b = static_cast<uint8_t>(text[col]);
    // Trail bytes are settled before their value is looked at: in the pair 0x83 0x41 the second
    // byte equals 'A' and would otherwise count as a letter.
    if (type == 2) return 9;
    if (type == 1) {
        const auto trail = col + 1 < width ? static_cast<uint8_t>(text[col + 1]) : uint8_t{0};
        switch (b) {
            case 0x81:
                return trail == 0x40 ? 4 : 5;
            case 0x82:
                // Full-width digits and letters lie up to 0x9A, hiragana above: 0x82 0x60 gives 6,
                // 0x82 0xA0 gives 7.
                return trail >= 0x40 && trail <= 0x9A ? 6 : 7;
            case 0x83:
                return trail >= 0x40 && trail <= 0x96 ? 7 : 5;
            case 0x84:
            case 0x85:
            case 0x86:
            case 0x87:
                return 5;
            default:
                return 8;
        }
    }
    if (b == 0) return 0;
    if (b == ' ') return 1;
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') return 3;
    // Half-width katakana, the single bytes 0xA1 to 0xDF, ends here too.
    return 2;
}

int TermScreen::GetCharClass(Col col, RingLine line) const {
    if (!m_pRing || line.value < 0 || line.value > m_nRingLines) return 0;
    return CharClassIn(GetLineText(line), kRingLineBytes, col.value);
}

int TermScreen::GetCharClass(Col col, Row row) const {
    if (!IsScreenEmulation()) return GetCharClass(col, RingLine(row.value));
    return CharClassIn(RowChars(row), ScreenColumns(), col.value);
}
