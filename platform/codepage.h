// Code page 932 (Shift-JIS with the NEC and IBM extensions) and its conversion to and from Unicode.
// Text is CP932 bytes everywhere inside the program; these functions are used only at the edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::codepage {

// True for the bytes that start a double-byte character: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// True for the bytes that may follow a lead byte: 0x40-0x7E and 0x80-0xFC.
constexpr bool IsTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// One character: the double-byte code (lead << 8 | trail) or a single byte, to its UTF-16 unit,
// or 0 when CP932 has no character there.
char16_t CharToUtf16(uint16_t cp932);
// A UTF-16 unit (a BMP character; CP932 has none outside it) to its CP932 code, or 0 when there is none.
// Where several CP932 codes map to one character the one iconv itself writes is taken.
uint16_t Utf16ToChar(char16_t ch);

// Whole strings. `lossless`, when given, is set false when anything had to be replaced.
std::u16string ToUtf16(std::string_view cp932, bool* lossless = nullptr);
std::string FromUtf16(std::u16string_view utf16, bool* lossless = nullptr);
std::string ToUtf8(std::string_view cp932, bool* lossless = nullptr);
std::string FromUtf8(std::string_view utf8, bool* lossless = nullptr);

}  // namespace platform::codepage
