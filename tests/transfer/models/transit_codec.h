// The TransIt model's own line code: the packet with its sum or CRC, and the two printable forms of
// a line (6 bits a character with sums, 7 bits a character in "G" mode). Apart from the engine on
// purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timodel {

// CRC-16 in its XMODEM form: polynomial 0x1021, most significant bit first, starting at 0.
uint16_t Crc(std::string_view bytes);

// Length, kind, sequence, payload, then the sum (one byte) or, in "G" mode, the CRC (high byte first).
std::string Frame(int kind, int seq, std::string_view payload, bool g);

// Three bytes to four characters "0" + value; a short last group gives its bits as one more
// character, their value as it stands (two bits of a single byte, four of a second one).
std::string Encode6(std::string_view bytes);
// Characters outside "0".."o" are passed over; a single character left at the end is dropped.
std::string Decode6(std::string_view chars);
// One stream of 7-bit values, most significant bit first, the last one padded with zero bits;
// values below 64 as "0" + v, the others as v + 0x60.
std::string Encode7(std::string_view bytes);
std::string Decode7(std::string_view chars);

struct Packet {
    int kind = 0;
    int seq = 0;
    std::string payload;
};

// The characters of a line (without its CR) for a packet.
std::string EncodeLine(int kind, int seq, std::string_view payload, bool g);
// The packet of a line, or nothing when it is shorter than four characters, its length does not fit
// or its check fails.
std::optional<Packet> DecodeLine(std::string_view line, bool g);

}  // namespace timodel
