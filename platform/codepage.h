// Code page 932 (Shift-JIS with the NEC and IBM extensions) and its conversion to and from Unicode.
// Text is CP932 bytes everywhere inside the program; these functions are used only at the edges.
//
// The mapping is glibc's "CP932", read once into tables; after that every call is a table look-up.
// Replacement rules, the same in every function below:
//  - A double-byte character is a lead byte followed by a trail byte. A lead byte followed by anything
//    else, or by nothing, stands alone as an invalid byte and the next byte starts a new character, so
//    a stray lead byte never swallows a line end or an escape.
//  - Going to Unicode, an invalid byte (a lone lead byte, 0x80, 0xA0, 0xFD-0xFF) becomes one U+FFFD,
//    and so does an unmapped lead + trail pair (both bytes, as one character).
//  - Going to CP932, a character with no CP932 form becomes "?" (0x3F); a surrogate pair (every
//    character outside the BMP) counts as one character, a lone surrogate as one. Invalid UTF-8 becomes
//    one "?" per maximal ill-formed subsequence (the Unicode recommendation).
//  - `lossless` is set false when anything was replaced, and also when iconv's approximate forms were
//    used (U+00A5 YEN SIGN to 0x5C, U+2014 EM DASH to 0x815C, ...), since those read back as other
//    characters. The NEC and IBM duplicate codes (0xED40 and 0xFA5C are both U+7E8A) are not a loss:
//    the character survives, only its code changes to the one iconv writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::codepage {

// True for the bytes that start a double-byte character: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for the bytes that may follow a lead byte: 0x40-0x7E and 0x80-0xFC.
constexpr bool IsTrailByte(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Bytes of the character that starts at s[i]: 2 for a lead byte followed by a trail byte, 1 for any
// other byte (a lone lead byte included), 0 when i is at or past the end.
constexpr std::size_t CharLength(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    if (IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() &&
        IsTrailByte(static_cast<uint8_t>(s[i + 1])))
        return 2;
    return 1;
}

// One character: the double-byte code (lead << 8 | trail) or a single byte, to its UTF-16 unit,
// or 0 when CP932 has no character there (and for 0x00 itself, which is U+0000).
char16_t CharToUtf16(uint16_t cp932);
// A UTF-16 unit (a BMP character; CP932 has none outside it) to its CP932 code, or 0 when there is none
// (and for U+0000, which is 0x00). A result below 0x100 is one byte, any other two (lead << 8 | trail).
// Where several CP932 codes map to one character the one iconv itself writes is taken; iconv's
// approximate forms are included (CharToUtf16 of the result then gives another character).
uint16_t Utf16ToChar(char16_t ch);

// Whole strings. `lossless`, when given, is set false when anything had to be replaced (see above) and
// left untouched otherwise.
std::u16string ToUtf16(std::string_view cp932, bool* lossless = nullptr);
std::string FromUtf16(std::u16string_view utf16, bool* lossless = nullptr);
std::string ToUtf8(std::string_view cp932, bool* lossless = nullptr);
std::string FromUtf8(std::string_view utf8, bool* lossless = nullptr);

// ---- Unicode to UTF-8 ------------------------------------------------------------------------------
// The one encoder of the program: every UTF-8 it writes (the code page conversions above, typed and
// sent text, the tools' screens) comes from here, so the rule for what is no character is one rule:
// a surrogate code point (U+D800-U+DFFF, half of a UTF-16 pair, no character by itself) and anything
// past U+10FFFF are written as U+FFFD REPLACEMENT CHARACTER. What comes out is always well-formed.

// The longest UTF-8 form of one code point.
inline constexpr int kMaxUtf8Bytes = 4;

// One code point into out[0..3]; the byte count, 1 to 4. Allocates nothing.
constexpr int EncodeUtf8(char32_t cp, char* out) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// One code point appended to `out`.
void AppendUtf8(char32_t cp, std::string& out);
// UTF-16 appended to `out` as UTF-8: a high surrogate followed by a low one is one character outside
// the BMP; a surrogate without its other half becomes U+FFFD.
void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out);
// The same into a new string, allocated once.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform::codepage
