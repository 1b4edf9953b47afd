#include "base/mbcs.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "base/text_utils.h"
#include "platform/codepage.h"

using platform::codepage::CharLength;
using platform::codepage::IsLeadByte;

namespace {

uint8_t Byte(std::string_view s, std::size_t i) {
    return static_cast<uint8_t>(s[i]);
}

bool IsSpaceClass(int c) {
    return c == kCharClassSpace || c == kCharClassWideSpace;
}

// Display columns of every UTF-16 unit, filled once: the answer needs two table look-ups and a
// round trip, and the screen asks for it for every cell it draws.
std::array<uint8_t, 0x10000> g_abWideCharColumns;
std::once_flag g_wideCharColumnsOnce;

int ComputeWideCharColumns(char16_t ch) {
    const uint16_t code = platform::codepage::Utf16ToChar(ch);
    // Only an exact form counts: iconv also writes approximations (U+2016 as 0x8161, U+00A2 as 0x8191)
    // that stand for other characters and would give a one-column character two columns.
    if (code != 0 && platform::codepage::CharToUtf16(code) == ch) return code < 0x100 ? 1 : 2;
    const bool wide = (ch >= 0x1100 && ch <= 0x11F9) || (ch >= 0x3131 && ch <= 0x318E) ||
                      (ch >= 0x3400 && ch <= 0x9FFF) || (ch >= 0xAC00 && ch <= 0xD7A3) ||
                      (ch >= 0xF900 && ch <= 0xFA2D);
    return wide ? 2 : 1;
}

void BuildWideCharColumns() {
    for (unsigned ch = 0; ch < 0x10000; ++ch)
        g_abWideCharColumns[ch] = static_cast<uint8_t>(ComputeWideCharColumns(static_cast<char16_t>(ch)));
}

bool IsEucByte(uint8_t b) {
    return b >= 0xA1 && b <= 0xFE;
}

uint8_t FoldAscii(uint8_t b) {
    return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + ('a' - 'A')) : b;
}

}  // namespace

int GetByteType(std::string_view s, std::ptrdiff_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= s.size()) return 0;
    const std::size_t target = static_cast<std::size_t>(n);
    std::size_t i = 0;
    for (;;) {
        const std::size_t len = CharLength(s, i);
        if (i + len > target) return len == 1 ? 0 : (i == target ? 1 : 2);
        i += len;
    }
}

const char* FindDisplayColumn(std::string_view line, int column, int tabWidth) {
    long long col = 0;
    std::size_t i = 0;
    while (col < column) {
        if (i >= line.size() || line[i] == '\0') return nullptr;
        const uint8_t b = Byte(line, i);
        std::size_t len = 1;
        long long width = 1;
        if (b == '\t') {
            width = TabAdvance(col, tabWidth);
        } else if (IsLeadByte(b) && (i + 1 >= line.size() || line[i + 1] == '\0')) {
            return nullptr;  // a character cut in two: its width is unknown
        } else {
            len = CharLength(line, i);
            width = static_cast<long long>(len);
        }
        if (col + width > column) return line.data() + i;
        col += width;
        i += len;
    }
    return line.data() + i;
}

int GetCharClass(std::string_view text) {
    if (text.empty() || text[0] == '\0') return kCharClassEnd;
    const uint8_t b = Byte(text, 0);
    if (CharLength(text, 0) == 1) {
        if (b == ' ') return kCharClassSpace;
        // ASCII only: in CP932 every byte from 0x80 is katakana or part of a double-byte character.
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_')
            return kCharClassAlnum;
        return kCharClassSymbol;
    }
    const uint8_t trail = Byte(text, 1);
    switch (b) {
        case 0x81:
            if (trail == 0x40) return kCharClassWideSpace;
            if (trail == 0x5B) return kCharClassKana;
            return kCharClassWideSymbol;
        case 0x82:
            return trail <= 0x9A ? kCharClassWideAlnum : kCharClassKana;
        case 0x83:
            return trail <= 0x96 ? kCharClassKana : kCharClassWideSymbol;
        case 0x84:
        case 0x85:
        case 0x86:
        case 0x87:
            return kCharClassWideSymbol;
        default:
            return kCharClassKanji;
    }
}

const char* FindWordEnd(std::string_view text) {
    const int first = GetCharClass(text);
    if (first == kCharClassEnd) return nullptr;
    std::size_t i = 0;
    if (!IsSpaceClass(first))
        while (i < text.size() && GetCharClass(text.substr(i)) == first) i += CharLength(text, i);
    while (i < text.size() && IsSpaceClass(GetCharClass(text.substr(i)))) i += CharLength(text, i);
    return text.data() + i;
}

const char* FindWordStart(std::string_view line, std::size_t pos) {
    pos = std::min(pos, line.size());
    // Character boundaries are only known from the start of the line, so the words are cut going
    // forwards: a word starts at the line start and at every non-space that follows a space or a
    // character of another class.
    std::size_t wordStart = 0;
    int previous = kCharClassEnd;
    for (std::size_t i = 0; i < pos; i += CharLength(line, i)) {
        const int c = GetCharClass(line.substr(i));
        if (i == 0 || c == kCharClassEnd || (!IsSpaceClass(c) && (IsSpaceClass(previous) || c != previous)))
            wordStart = i;
        previous = c;
    }
    return line.data() + wordStart;
}

int GetWideCharColumns(char16_t ch) {
    std::call_once(g_wideCharColumnsOnce, BuildWideCharColumns);
    return g_abWideCharColumns[ch];
}

char16_t DecGraphicsToUnicode(char16_t ch) {
    switch (ch) {
        case 0x5F:
            return 0x0020;
        case 0x66:
            return 0xFF9F;
        case 0x6A:
            return 0x255D;
        case 0x6B:
            return 0x2557;
        case 0x6C:
            return 0x2554;
        case 0x6D:
            return 0x255A;
        case 0x6E:
            return 0x256C;
        case 0x6F:
        case 0x70:
        case 0x71:
        case 0x72:
            return 0x2550;
        case 0x73:
            return 0x005F;
        case 0x74:
            return 0x2560;
        case 0x75:
            return 0x2563;
        case 0x76:
            return 0x2569;
        case 0x77:
            return 0x2566;
        case 0x78:
            return 0x2551;
        case 0x79:
            return 0x2264;
        case 0x7A:
            return 0x2265;
        case 0x7B:
            return 0x03C0;
        case 0x7C:
            return 0x2260;
        case 0x7D:
            return 0x00A3;
        case 0x7E:
            return 0xFF65;
        default:
            return ch;
    }
}

uint8_t DecGraphicsToAnsi(uint8_t ch) {
    switch (ch) {
        case 0x5F:
            return ' ';
        case 0x66:
            return 0xDF;
        case 0x6E:
            return '+';
        case 0x71:
            return '-';
        case 0x73:
            return '_';
        case 0x78:
            return '|';
        case 0x79:
            return '<';
        case 0x7A:
            return '>';
        case 0x7E:
            return 0xA5;
        default:
            return ch >= 0x6A && ch <= 0x7D ? '*' : ch;
    }
}

std::size_t EucToShiftJis(std::string_view euc, char* out, std::size_t outSize) {
    if (outSize == 0) return 0;
    const std::size_t room = outSize - 1;
    const std::size_t n = euc.size();
    std::size_t w = 0;
    std::size_t i = 0;
    while (i < n) {
        const uint8_t b = Byte(euc, i);
        uint8_t bytes[2];
        std::size_t len = 0;
        if (b == 0x8E) {  // SS2: a half-width katakana follows
            if (i + 1 < n && Byte(euc, i + 1) >= 0xA1 && Byte(euc, i + 1) <= 0xDF) {
                bytes[0] = Byte(euc, i + 1);
                len = 1;
                i += 2;
            } else {
                i += 1;
            }
        } else if (b == 0x8F) {  // SS3: JIS X 0212, which Shift-JIS cannot hold
            i += (i + 2 < n && IsEucByte(Byte(euc, i + 1)) && IsEucByte(Byte(euc, i + 2))) ? 3 : 1;
        } else if (b < 0xA1 || b == 0xFF) {
            bytes[0] = b;
            len = 1;
            i += 1;
        } else if (i + 1 < n && IsEucByte(Byte(euc, i + 1))) {
            const uint16_t sjis = JisToShiftJis(b & 0x7F, Byte(euc, i + 1) & 0x7F);
            if (sjis != 0) {
                bytes[0] = static_cast<uint8_t>(sjis >> 8);
                bytes[1] = static_cast<uint8_t>(sjis & 0xFF);
                len = 2;
            }
            i += 2;
        } else {
            i += 1;  // a lead byte without its trail
        }
        if (w + len > room) break;
        for (std::size_t k = 0; k < len; ++k) out[w++] = static_cast<char>(bytes[k]);
    }
    out[w] = '\0';
    return w;
}

std::string EucToShiftJis(std::string_view euc) {
    std::string out(euc.size() + 1, '\0');
    out.resize(EucToShiftJis(euc, out.data(), out.size()));
    return out;
}

bool IsSameText(std::string_view there, std::string_view text, bool matchCase) {
    if (there.size() != text.size()) return false;
    // Without case, the double-byte-aware comparison: a trail byte (which may look like a letter) never
    // matches a letter of another case.
    return matchCase ? there == text : CompareNoCaseN(there, text, text.size(), true) == 0;
}

int CompareNoCaseN(std::string_view a, std::string_view b, std::size_t n, bool doubleByte) {
    auto at = [](std::string_view s, std::size_t i) -> unsigned { return i < s.size() ? Byte(s, i) : 0u; };
    std::size_t i = 0;
    while (i < n) {
        unsigned va = FoldAscii(static_cast<uint8_t>(at(a, i)));
        unsigned vb = FoldAscii(static_cast<uint8_t>(at(b, i)));
        std::size_t step = 1;
        // A pair cut by the limit is compared by its lead byte alone, as the bytes past n are not ours.
        if (doubleByte && i + 1 < n) {
            if (CharLength(a, i) == 2) va = at(a, i) << 8 | at(a, i + 1);
            if (CharLength(b, i) == 2) vb = at(b, i) << 8 | at(b, i + 1);
            if (va >= 0x100) step = 2;
        }
        if (va != vb) return va < vb ? -1 : 1;
        if (va == 0) return 0;
        i += step;
    }
    return 0;
}
