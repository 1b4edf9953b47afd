// The checks of the transfer protocols: CRC-16 in the XMODEM form (polynomial 0x1021, most significant
// bit first, no final XOR) and the reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320), both
// table-driven. The caller chooses the start value, and for CRC-32 also whether to invert the result.
// The byte steps use the standard tables; the updates take eight bytes a step with seven more tables
// each, several times faster over a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern const std::array<uint16_t, 256> g_crc16Table;
extern const std::array<uint32_t, 256> g_crc32Table;

inline uint16_t Crc16Byte(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ g_crc16Table[((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t Crc16Update(uint16_t crc, const void* data, std::size_t length);

inline uint32_t Crc32Byte(uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ g_crc32Table[(crc ^ byte) & 0xFF];
}

uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t length);
