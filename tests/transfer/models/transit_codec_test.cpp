// The TransIt model's line code against worked values of both printable forms and both checks.
#include "tests/transfer/models/transit_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(TransItModelCodec, SixBitForm) {
    struct Case {
        std::string bytes, chars;
    } cases[] = {
        {"ABC", "@D93"},                 // 010000 010100 001001 000011
        {"\xFF", "o3"},                  // a single byte: six bits, then its last two
        {"\x12\x34", "4S4"},             // two bytes: six, six, then the last four
        {"ABC\xFF", "@D93o3"},
        {std::string(3, '\0'), "0000"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timodel::Encode6(c.bytes), c.chars) << testing::PrintToString(c.bytes);
        EXPECT_EQ(timodel::Decode6(c.chars), c.bytes) << c.chars;
    }
}

TEST(TransItModelCodec, SevenBitForm) {
    struct Case {
        std::string bytes, chars;
    } cases[] = {
        {"\xFF", "\xDF\xA0"},            // 1111111, then 1 padded: 1000000
        {std::string(1, '\0'), "00"},
        {"\x80", "\xA0" "0"},            // 1000000 and 0000000
        {std::string(7, '\xFF'), std::string(8, '\xDF')},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timodel::Encode7(c.bytes), c.chars) << testing::PrintToString(c.bytes);
        EXPECT_EQ(timodel::Decode7(c.chars), c.bytes) << testing::PrintToString(c.chars);
    }
    // Every character of the 7-bit form lies in 0x30-0x6F or 0xA0-0xDF.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (char ch : timodel::Encode7(all)) {
        const auto c = static_cast<uint8_t>(ch);
        EXPECT_TRUE((c >= 0x30 && c <= 0x6F) || (c >= 0xA0 && c <= 0xDF)) << int(c);
    }
}

TEST(TransItModelCodec, EveryLengthRoundTrips) {
    std::mt19937 gen(5);
    for (std::size_t n = 0; n <= 120; ++n) {
        std::string b(n, '\0');
        for (auto& c : b) c = static_cast<char>(gen());
        ASSERT_EQ(timodel::Decode6(timodel::Encode6(b)), b) << n;
        ASSERT_EQ(timodel::Decode7(timodel::Encode7(b)), b) << n;
        EXPECT_EQ(timodel::Encode7(b).size(), (8 * n + 6) / 7) << n;
    }
}

TEST(TransItModelCodec, FramesAndChecks) {
    // The "W" packet: length 4, kind 0, sequence 0, "W" 4 "G" 1, and the sum of the seven: 0xA7.
    EXPECT_EQ(timodel::Frame(0, 0, std::string("W\x04G\x01", 4), false), std::string("\x04\x00\x00W\x04G\x01\xA7", 8));
    EXPECT_EQ(timodel::Crc("123456789"), 0x31C3);
    const std::string g = timodel::Frame(1, 9, "A", true);
    const uint16_t c = timodel::Crc(std::string("\x01\x01\x09" "A", 4));
    EXPECT_EQ(g, std::string("\x01\x01\x09" "A", 4) + char(c >> 8) + char(c & 0xFF));
}

TEST(TransItModelCodec, LinesDecodeThroughNoiseButNotThroughDamage) {
    for (bool g : {false, true}) {
        const std::string line = timodel::EncodeLine(1, 200, "payload of a packet", g);
        // Characters outside the alphabet are passed over.
        std::string noisy;
        for (std::size_t i = 0; i < line.size(); ++i) {
            noisy += line[i];
            if (i % 5 == 0) noisy += (i % 2) ? '\x7F' : ' ';
        }
        for (const std::string& l : {line, noisy}) {
            const auto p = timodel::DecodeLine(l, g);
            ASSERT_TRUE(p) << g;
            EXPECT_EQ(p->kind, 1);
            EXPECT_EQ(p->seq, 200);
            EXPECT_EQ(p->payload, "payload of a packet");
        }
        std::string damaged = line;
        damaged[6] = damaged[6] == '1' ? '2' : '1';
        EXPECT_FALSE(timodel::DecodeLine(damaged, g)) << g;
        EXPECT_FALSE(timodel::DecodeLine(line.substr(0, line.size() - 4), g)) << g;
        EXPECT_FALSE(timodel::DecodeLine("000", g)) << g;
        // A line of one form does not pass for the other.
        EXPECT_FALSE(timodel::DecodeLine(line, !g)) << g;
    }
}

}  // namespace
