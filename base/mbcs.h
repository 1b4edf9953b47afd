// Code page 932 character tests shared by every subsystem: byte types, word classes, display widths,
// the DEC special-graphics set and EUC-JP to Shift-JIS conversion.
//
// A double-byte character is a lead byte followed by a trail byte (platform::codepage::CharLength); a
// lead byte followed by anything else is a single, invalid byte, as the conversion to Unicode treats it.
// Every function takes the text as a string_view and reads nothing outside it; a NUL byte inside the
// view counts as the end of the text where a function speaks of the end of a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte type of s[n]: 0 single-byte character (also when n is negative or past the end), 1 lead byte,
// 2 trail byte; found by scanning from the start of s.
int GetByteType(std::string_view s, std::ptrdiff_t n);

// The character that starts at display column `column` of `line` (a tab advances to the next multiple
// of `tabWidth`, a double-byte character takes two columns), or the one that straddles that column.
// A column just past the last character gives the end of the line (line.data() + line.size()); nullptr
// when the line ends before the column or a lead byte at its end has no trail byte.
const char* FindDisplayColumn(std::string_view line, int column, int tabWidth);

// Word classes of the character at the front of `text`, for word moves and double-click selection.
enum CharClass : int {
    kCharClassEnd = 0,         // end of the text (or a NUL byte)
    kCharClassSpace = 1,       // " "
    kCharClassSymbol = 2,      // any other single byte, the half-width katakana included
    kCharClassAlnum = 3,       // ASCII letters and digits and "_"
    kCharClassWideSpace = 4,   // the full-width space 0x8140
    kCharClassWideSymbol = 5,  // full-width symbols, Greek, Cyrillic, box drawing, the NEC specials
    kCharClassWideAlnum = 6,   // full-width letters and digits
    kCharClassKana = 7,        // hiragana, katakana and the long vowel mark 0x815B
    kCharClassKanji = 8,       // every other double-byte character
};
int GetCharClass(std::string_view text);

// The end of the word that starts at the front of `text`: the run of characters of the first one's
// class and the spaces (half and full width) after it; a run of spaces takes only spaces. nullptr when
// `text` is at its end. The result points into `text`.
const char* FindWordEnd(std::string_view text);
// The start of the word (as FindWordEnd cuts them) holding the character before line[pos]; line.data()
// when pos is 0. A pos past the end counts as the end.
const char* FindWordStart(std::string_view line, std::size_t pos);

// Display columns (1 or 2) of a UTF-16 unit: the byte count of its exact CP932 form (iconv's
// approximate forms do not count), else 2 for the Hangul and CJK ideograph ranges and 1 for the rest.
int GetWideCharColumns(char16_t ch);

// The DEC special-graphics (line drawing) set, codes 0x5F-0x7E, as UTF-16 and as a CP932 stand-in;
// every other code comes back unchanged.
char16_t DecGraphicsToUnicode(char16_t ch);
uint8_t DecGraphicsToAnsi(uint8_t ch);

// JIS X 0208 code (both bytes 0x21-0x7E) to Shift-JIS (lead << 8 | trail), 0 outside that range.
constexpr uint16_t JisToShiftJis(uint8_t c1, uint8_t c2) {
    if (c1 < 0x21 || c1 > 0x7E || c2 < 0x21 || c2 > 0x7E) return 0;
    unsigned lead = ((c1 - 0x21u) >> 1) + 0x81u;
    if (lead > 0x9F) lead += 0x40;
    unsigned trail;
    if (c1 & 1) {
        trail = c2 + 0x1Fu;
        if (trail >= 0x7F) ++trail;  // Shift-JIS trail bytes skip 0x7F
    } else {
        trail = c2 + 0x7Eu;
    }
    return static_cast<uint16_t>(lead << 8 | trail);
}
// Shift-JIS lead and trail to the JIS X 0208 code (c1 << 8 | c2), 0 when the pair is no Shift-JIS
// double-byte code or lies past JIS row 94 (the user-defined and IBM areas from lead 0xF0).
constexpr uint16_t ShiftJisToJis(uint8_t lead, uint8_t trail) {
    unsigned row;
    if (lead >= 0x81 && lead <= 0x9F)
        row = lead - 0x81u;
    else if (lead >= 0xE0 && lead <= 0xEF)
        row = lead - 0xC1u;
    else
        return 0;
    unsigned c1 = row * 2 + 0x21u;
    unsigned c2;
    if (trail >= 0x40 && trail <= 0x7E)
        c2 = trail - 0x1Fu;
    else if (trail >= 0x80 && trail <= 0x9E)
        c2 = trail - 0x20u;
    else if (trail >= 0x9F && trail <= 0xFC) {
        c2 = trail - 0x7Eu;
        ++c1;
    } else
        return 0;
    return static_cast<uint16_t>(c1 << 8 | c2);
}

// EUC-JP to Shift-JIS: bytes below 0xA1 and 0xFF are copied; SS2 (0x8E) with a half-width katakana
// gives that one byte; a JIS X 0208 pair (two bytes 0xA1-0xFE) gives its Shift-JIS pair. Dropped, having
// no Shift-JIS form: a JIS X 0212 character (SS3 0x8F and two bytes), an SS2 without a katakana after
// it (the next byte is then taken on its own), a lead byte without its trail.
// The buffer form writes at most outSize - 1 bytes and a NUL (never splitting a pair) and returns the
// bytes written before the NUL; the result is never longer than the input, so outSize > euc.size() is
// always enough.
std::size_t EucToShiftJis(std::string_view euc, char* out, std::size_t outSize);
std::string EucToShiftJis(std::string_view euc);

// Case-insensitive comparison of the first n bytes of a and b (less, equal or greater than 0); the end
// of a view counts as a NUL byte and a NUL in both ends the comparison. Only ASCII letters fold. With
// `doubleByte`, a double-byte character is compared as one code and its trail byte never folds.
int CompareNoCaseN(std::string_view a, std::string_view b, std::size_t n, bool doubleByte);
// Whether `there` is the text: byte for byte with `matchCase`, else with ASCII letters folded where they
// are single bytes (the trail byte of a double-byte character never folds).
bool IsSameText(std::string_view there, std::string_view text, bool matchCase);
