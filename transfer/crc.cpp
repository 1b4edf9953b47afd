#include "transfer/crc.h"

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

}  // namespace

// Made by the compiler: constant data from the program's first instruction on, for any thread.
constinit const std::array<uint16_t, 256> g_crc16Table = MakeCrc16Table();
constinit const std::array<uint32_t, 256> g_crc32Table = MakeCrc32Table();

uint16_t Crc16Update(uint16_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) crc = Crc16Byte(crc, p[i]);
    return crc;
}

uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) crc = Crc32Byte(crc, p[i]);
    return crc;
}
