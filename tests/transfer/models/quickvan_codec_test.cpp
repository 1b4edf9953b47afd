// The Quick-VAN model's line code against the protocol's layouts and worked values.
#include "tests/transfer/models/quickvan_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvmodel::BlockReader;
using qvmodel::PacketReader;

TEST(QuickVanModelCodec, BlocksOnTheWire) {
    // Block "0" for window 5: "100511", zero-filled; its sum covers SOH, 0, "0" and the 128 bytes.
    const std::string init = qvmodel::HeaderBlock('0', qvmodel::InitBody(5));
    ASSERT_EQ(init.size(), 132u);
    // The first "0" is the block type and "100511" the body, which leaves 122 of the 128 bytes as
    // fill. The length is given because the NUL would end a plain literal, and the literal is
    // split so that the hex escape does not swallow the digits.
    EXPECT_EQ(init.substr(0, 9), std::string("\x01\x00" "0100511", 9));
    EXPECT_EQ(init.substr(9, 122), std::string(122, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(init[131]), 0x59);
    // A one-byte data block: number, complement, the byte, 127 bytes of 0x1A, the sum of the 128.
    const std::string data = qvmodel::DataBlock(1, "A");
    ASSERT_EQ(data.size(), 132u);
    EXPECT_EQ(data.substr(0, 4), "\x01\x01\xFE" "A");
    EXPECT_EQ(data.substr(4, 127), std::string(127, '\x1A'));
    // 65 for the "A" and 127 times 26 make 3367, which is 39, or 0x27, modulo 256.
    EXPECT_EQ(static_cast<uint8_t>(data[131]), 0x27);
    // Block 256 carries number 0 and complement 255.
    EXPECT_EQ(qvmodel::DataBlock(256, "").substr(0, 3), std::string("\x01\x00\xFF", 3));
    EXPECT_EQ(qvmodel::FileBody(1, "DATA.BIN", 5000, "20261219120000"),
              std::string("01DATA.BIN\0" "5000\0" "20261219120000", 30));
    // 300 is 256 + 44, so only 0x2C is left of the count.
    EXPECT_EQ(qvmodel::EndBody(300), std::string("\x2C" "0"));
}

TEST(QuickVanModelCodec, ControlPacketsCarryASumWithBitSeven) {
    // The check works out by hand: for 'P', 0x02 + 0x50 + 0x80 + 0x37 is 0x109, cut to 0x09 and
    // sent as 0x89 once bit 7 is set.
    struct Case {
        char letter;
        std::string fields, wire;
    } cases[] = {
        {'P', "\x80" "7", "\x02P\x80" "7\x89\r"},
        {'A', qvmodel::BlockField(200), "\x02" "A\xC8\x8B\r"},
        {'A', qvmodel::BlockField(72), "\x02" "A\xC8\x8B\r"},  // seven bits only: 72 and 200 look alike
        {'T', qvmodel::BlockField(3) + "0", "\x02T\x83" "0\x89\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvmodel::Control(c.letter, c.fields), c.wire) << c.letter;
}

TEST(QuickVanModelCodec, CapabilityDigits) {
    struct Case {
        std::string in;  // four digits, '\0' allowed in the fourth
        // nullptr marks digits that must be refused. The four such cases break one position each:
        // first digit 2, second 1, third 9, fourth 2.
        const char* kept;
    } cases[] = {
        {"1011", "1011"}, {"0010", "0010"}, {"0000", "000"}, {"1050", "1010"}, {std::string("101\0", 4), "1010"},
        {"1081", "1011"}, {"2011", nullptr}, {"1111", nullptr}, {"1091", nullptr}, {"1012", nullptr},
    };
    for (const auto& c : cases) {
        const auto kept = qvmodel::CheckDigits(c.in[0], c.in[1], c.in[2], c.in[3]);
        if (c.kept) {
            // Stops the test here, because the next line dereferences the result.
            ASSERT_TRUE(kept) << c.in;
            EXPECT_EQ(*kept, c.kept);
        } else {
            EXPECT_FALSE(kept) << c.in;
        }
    }
}

TEST(QuickVanModelCodec, FileHeaderParses) {
    // The size does not fit in 32 bits, so a parser that narrowed it would fail below.
    std::string body = qvmodel::FileBody(7, "A B.TXT", 123456789012LL, "19991231235959");
    // Fills the body as HeaderBlock would, so the parser has to find the end of the time in front
    // of the zeros.
    body.resize(128, '\0');
    const auto h = qvmodel::ParseFileBody(body);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->seq, 7);
    EXPECT_EQ(h->name, "A B.TXT");
    EXPECT_EQ(h->size, 123456789012LL);
    EXPECT_EQ(h->time, "19991231235959");
    // Each body breaks one rule: a sequence that is not two digits, a size with a letter after it,
    // and no size at all. In the last one the fill supplies both NULs, so it is the empty size
    // that gets it refused.
    for (std::string bad : {std::string("X1NAME\0" "5\0", 9), std::string("01NAME\0" "5x\0", 10), std::string("01NAME", 6)}) {
        bad.resize(128, '\0');
        EXPECT_FALSE(qvmodel::ParseFileBody(bad)) << testing::PrintToString(bad.substr(0, 10));
    }
}

template <typename R>
std::vector<typename R::Event> FeedAll(R& r, const std::string& wire) {
    std::vector<typename R::Event> v;
    for (char c : wire) {
        const auto e = r.Feed(static_cast<uint8_t>(c));
        // None is left out, so the expected lists name only finished events and not one entry per
        // byte. The reader is passed by reference and can still be asked for its parts afterwards.
        if (e != R::Event::None) v.push_back(e);
    }
    return v;
}

TEST(QuickVanModelCodec, ReadersTellBlocksPacketsAndControlBytesApart) {
    using BE = BlockReader::Event;
    std::string badSum = qvmodel::DataBlock(9, "x");
    badSum[131] = static_cast<char>(badSum[131] ^ 1);
    std::string badPair = qvmodel::DataBlock(9, "x");
    // 9 + 0 is not 255, so the reader gives up at the third byte without an event. The rest of
    // that block holds no SOH or control byte and passes unnoticed.
    badPair[2] = 0x00;
    struct BCase {
        std::string wire;
        std::vector<BE> events;
        int number;
    } blocks[] = {
        {qvmodel::DataBlock(9, "x"), {BE::Data}, 9},
        {qvmodel::HeaderBlock('2', qvmodel::EndBody(4)), {BE::Header}, '2'},
        {badSum, {BE::Bad}, 9},
        {badPair + qvmodel::DataBlock(10, "y"), {BE::Data}, 10},  // the reader looks for the next SOH
        {"\x04\x06\x15\x18", {BE::Control, BE::Control, BE::Control, BE::Control}, -1},
        {"noise", {}, -1},
    };
    for (const auto& c : blocks) {
        BlockReader r;
        EXPECT_EQ(FeedAll(r, c.wire), c.events);
        // Cases with -1 finish no block, so there is no number to compare.
        if (c.number >= 0) {
            EXPECT_EQ(r.Number(), c.number);
        }
    }
    using PE = PacketReader::Event;
    std::string badCheck = qvmodel::Control('A', "\x85");
    // Index 3 is the check, after STX, the letter and one field. It changes from 0xC8 to 0xCA,
    // which is still not CR, so the packet ends where it should and fails on the sum alone.
    badCheck[3] = static_cast<char>(badCheck[3] ^ 2);
    struct PCase {
        std::string wire;
        std::vector<PE> events;
    } packets[] = {
        {qvmodel::Control('N', "\x85"), {PE::Packet}},
        {badCheck, {PE::Bad}},
        {"\x18", {PE::Control}},
        {"junk" + qvmodel::Control('T', "\x85" "0"), {PE::Packet}},
    };
    for (const auto& c : packets) {
        PacketReader r;
        EXPECT_EQ(FeedAll(r, c.wire), c.events) << testing::PrintToString(c.wire);
    }
    PacketReader r;
    FeedAll(r, qvmodel::Control('R', "\x80" "1025" "11"));
    EXPECT_EQ(r.Letter(), 'R');
    // Neither the letter nor the check byte may show up among the fields.
    EXPECT_EQ(r.Fields(), "\x80" "102511");
}

}  // namespace
