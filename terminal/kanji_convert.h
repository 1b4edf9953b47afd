// The arithmetic between JIS X 0208 and Shift-JIS that the line's codes need, beyond what
// app/util/mbcs.h offers for well-formed text: the received side takes whatever pair the host sends,
// the send side must always put a JIS character on the line.
#pragma once

#include <cstdint>

// A JIS (or EUC: bit 7 of both bytes is ignored) pair to Shift-JIS by the standard arithmetic. The pair
// carries its first byte in the low byte; so does the result. Any pair gives two bytes, a malformed one
// two malformed ones, as the host sent it.
uint16_t JisToSjis(uint16_t pair);

// A Shift-JIS pair to the JIS X 0208 code to send (first byte in the high byte of the result). A
// character whose code has no JIS form (the IBM extensions) goes as its twin that has one: the same
// character in JIS, in NEC row 13 or in the NEC-selected rows 89 to 92; a pair with no JIS form at all
// (the user-defined area, malformed bytes) goes as the geta mark 0x222E.
uint16_t SjisToJisForLine(uint8_t lead, uint8_t trail);

// The JIS code of the geta mark, sent for a character the line's code cannot carry.
inline constexpr uint16_t kJisGetaMark = 0x222E;
