// Code page 932 character tests shared by every subsystem: byte types, word classes, display widths,
// the DEC special-graphics set and EUC-JP to Shift-JIS conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte type of s[n]: 0 single-byte character (also when n is negative or past the end), 1 lead byte,
// 2 trail byte; found by scanning from the start of s.
int GetByteType(std::string_view s, std::ptrdiff_t n);
