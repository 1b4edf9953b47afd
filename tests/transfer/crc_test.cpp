// The CRC tables against the standard check values and against the bit-by-bit definitions.
#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/xfer_rig.h"
#include "transfer/crc.h"

namespace {

// The reference for the table version, one bit at a time with the top bit first: each byte enters
// at bits 8 to 15, and a 1 shifted out of bit 15 folds in the polynomial 0x1021. The caller gives
// the start value, so a result can be carried on.
uint16_t BitwiseCrc16(const std::string& data, uint16_t crc) {
    for (unsigned char byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// The reflected counterpart: bytes enter at the low end and the register shifts right. It doesn't
// invert anything, so a caller wanting the standard CRC-32 starts with 0xFFFFFFFF and complements
// the result.
uint32_t BitwiseCrc32(const std::string& data, uint32_t crc) {
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc, StandardCheckValuesOverTheNineDigits) {
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16Update(0, digits.data(), digits.size()), 0x31C3);                  // CRC-16/XMODEM
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, digits.data(), digits.size()), 0xCBF43926u);  // CRC-32
}

TEST(Crc, TablesAgreeWithTheBitwiseDefinitionForAnyStartLengthAndAlignment) {
    // Must cover the longest length plus the largest offset, 2990 + 7 = 2997. With less, substr
    // would quietly shorten the reference's copy while the table code still read the full length.
    const std::string data = xfertest::Pattern(3000, 7);
    const uint16_t starts16[] = {0, 0xFFFF, 0x1D0F};
    const uint32_t starts32[] = {0, 0xFFFFFFFFu, 0x12345678u};
    for (std::size_t length : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 127u, 128u, 1024u, 2990u}) {
        for (std::size_t offset : {0u, 1u, 3u, 7u}) {
            const std::string part = data.substr(offset, length);
            const char* p = data.data() + offset;  // unaligned for the eight-byte steps
            for (uint16_t s : starts16) EXPECT_EQ(Crc16Update(s, p, length), BitwiseCrc16(part, s)) << length;
            for (uint32_t s : starts32) EXPECT_EQ(Crc32Update(s, p, length), BitwiseCrc32(part, s)) << length;
        }
    }
}

TEST(Crc, UpdatesChainAndTheBytewiseStepMatches) {
    const std::string data = xfertest::Pattern(500, 3);
    uint16_t c16 = Crc16Update(0, data.data(), 200);
    c16 = Crc16Update(c16, data.data() + 200, 300);
    EXPECT_EQ(c16, Crc16Update(0, data.data(), data.size()));
    uint16_t byteWise = 0;
    for (unsigned char b : data) byteWise = Crc16Byte(byteWise, b);
    EXPECT_EQ(byteWise, c16);
    uint32_t c32 = Crc32Update(0xFFFFFFFFu, data.data(), 333);
    // The first call ends after 333 bytes, 41 eights and 5 over, so the second starts off an
    // eight-byte boundary of the data.
    c32 = Crc32Update(c32, data.data() + 333, 167);
    EXPECT_EQ(c32, Crc32Update(0xFFFFFFFFu, data.data(), data.size()));
    // A receiver runs the CRC-16 over the data and the two check bytes and expects 0.
    std::string withCheck = data;
    // High byte first, the order in which the register shifts out; swapped, the remainder would
    // not generally come to 0.
    withCheck += static_cast<char>(c16 >> 8);
    withCheck += static_cast<char>(c16 & 0xFF);
    EXPECT_EQ(Crc16Update(0, withCheck.data(), withCheck.size()), 0);
}

}  // namespace
