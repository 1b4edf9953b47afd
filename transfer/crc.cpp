/*
 * Computes CRC-16 and CRC-32 over blocks with tables built at compile time. Row 0 is made bit by
 * bit and each further row from the one before; the updates fold eight bytes a step through all
 * eight rows and leave the last zero to seven to the header's byte steps. Nothing is kept between
 * calls, so a block may be split anywhere if the returned value is passed on.
 */
#include "transfer/crc.h"

namespace {

// Tables for eight bytes at a time: row k gives a byte's effect with k more bytes after it. Row 0 is
// the standard table.
using Crc16Rows = std::array<std::array<uint16_t, 256>, 8>;
using Crc32Rows = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc16Rows MakeCrc16Rows() {
    Crc16Rows rows{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        rows[0][i] = static_cast<uint16_t>(crc);
    }
    for (int k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            // Runs one zero byte through the row before. For i = 1, row 0 holds 0x1021, so row 1
            // gets 0x2100 ^ rows[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
            const uint16_t prev = rows[k - 1][i];
            rows[k][i] = static_cast<uint16_t>((prev << 8) ^ rows[0][prev >> 8]);
        }
    }
    return rows;
}

constexpr Crc32Rows MakeCrc32Rows() {
    Crc32Rows rows{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        rows[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = rows[k - 1][i];
            rows[k][i] = (prev >> 8) ^ rows[0][prev & 0xFF];
        }
    }
    return rows;
}

// Made by the compiler: constant data from the program's first instruction on, for any thread.
constinit const Crc16Rows kCrc16Rows = MakeCrc16Rows();
constinit const Crc32Rows kCrc32Rows = MakeCrc32Rows();

}  // namespace

constinit const std::array<uint16_t, 256> g_crc16Table = MakeCrc16Rows()[0];
constinit const std::array<uint32_t, 256> g_crc32Table = MakeCrc32Rows()[0];

uint16_t Crc16Update(uint16_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    const Crc16Rows& t = kCrc16Rows;
    for (; length >= 8; p += 8, length -= 8) {
        // The 16-bit value reaches only the first two bytes, high half first; the other six index
        // their rows unchanged.
        crc = static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                    t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; length > 0; ++p, --length) crc = Crc16Byte(crc, *p);
    return crc;
}

uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    const Crc32Rows& t = kCrc32Rows;
    for (; length >= 8; p += 8, length -= 8) {
        // Put together with p[0] lowest, so neither the machine's byte order nor the data's
        // alignment matters.
        const uint32_t low = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; length > 0; ++p, --length) crc = Crc32Byte(crc, *p);
    return crc;
}
