// The B Plus host model's line code against the protocol's own rules and worked values: if the model
// is wrong, every engine test against it proves nothing.
#include "tests/transfer/models/bplus_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bpmodel::Reader;

std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

TEST(BPlusModelCodec, QuotesByTheSetOrEverything) {
    bpmodel::Quoting initial = bpmodel::InitialQuoting();
    bpmodel::Quoting all = initial;
    all.all = true;
    bpmodel::Quoting high = initial;
    high.highOn = true;
    high.high[0x11] = true;
    struct Case {
        const bpmodel::Quoting* q;
        int byte;
        std::string wire;
    } cases[] = {
        {&initial, 0x03, "\x10" "C"}, {&initial, 0x05, "\x10" "E"}, {&initial, 0x10, "\x10" "P"},
        {&initial, 0x11, "\x10" "Q"}, {&initial, 0x13, "\x10" "S"}, {&initial, 0x15, "\x10" "U"},
        {&initial, 0x01, "\x01"},     {&initial, 0x91, "\x91"},     {&initial, 0x41, "A"},
        {&all, 0x00, "\x10@"},        {&all, 0x1F, "\x10_"},        {&all, 0x80, "\x10`"},
        {&all, 0x9F, "\x10\x7F"},     {&all, 0xA0, "\xA0"},         {&high, 0x91, "\x10q"},
        {&high, 0x93, "\x93"},
    };
    for (const auto& c : cases) {
        std::string out;
        bpmodel::AppendQuoted(out, static_cast<uint8_t>(c.byte), *c.q);
        EXPECT_EQ(out, c.wire) << std::hex << c.byte;
    }
}

TEST(BPlusModelCodec, ChecksByHand) {
    // The B checksum rotates before it adds and folds a carry back in.
    struct Case {
        int sum, byte, want;
    } sums[] = {{0x00, 0x31, 0x31}, {0x31, 0x4E, 0xB0}, {0x80, 0x80, 0x81}, {0xFF, 0x01, 0x01}, {0xC0, 0xC0, 0x42}};
    for (const auto& c : sums) {
        EXPECT_EQ(bpmodel::SumStep(static_cast<uint8_t>(c.sum), static_cast<uint8_t>(c.byte)), c.want) << c.sum;
    }
    uint16_t crc = 0xFFFF;
    for (char ch : std::string("123456789")) crc = bpmodel::CrcStep(crc, static_cast<uint8_t>(ch));
    EXPECT_EQ(crc, 0x29B1);
}

TEST(BPlusModelCodec, PacketOnTheWire) {
    // Sequence "1", "TDB", ETX; the checksum covers "1TDB" and ETX: 0x4E.
    EXPECT_EQ(bpmodel::EncodePacket(1, "TDB", false, bpmodel::InitialQuoting()),
              Bytes({0x10, 'B', '1', 'T', 'D', 'B', 0x03, 0x4E}));
    // A CRC byte that is a control character of the set is quoted like data.
    const std::string crcPacket = bpmodel::EncodePacket(4, "N", true, bpmodel::InitialQuoting());
    uint16_t c = 0xFFFF;
    for (int b : {0x34, 0x4E, 0x03}) c = bpmodel::CrcStep(c, static_cast<uint8_t>(b));
    std::string tail;
    bpmodel::AppendQuoted(tail, static_cast<uint8_t>(c >> 8), bpmodel::InitialQuoting());
    bpmodel::AppendQuoted(tail, static_cast<uint8_t>(c & 0xFF), bpmodel::InitialQuoting());
    EXPECT_EQ(crcPacket, Bytes({0x10, 'B', '4', 'N', 0x03}) + tail);
}

TEST(BPlusModelCodec, QuoteMapsPutTheLowestCharacterInTheTopBit) {
    bpmodel::Quoting q = bpmodel::InitialQuoting();
    EXPECT_EQ(bpmodel::QuoteMaps(q), Bytes({0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0}));
    bpmodel::Quoting merged;
    bpmodel::MergeQuoteMaps(Bytes({0x14, 0x00, 0xD4, 0x00, 0, 0, 0x50, 0}), merged);
    EXPECT_TRUE(merged.low[0x03] && merged.low[0x15] && merged.high[0x11] && merged.high[0x13]);
    EXPECT_FALSE(merged.low[0x00] || merged.low[0x04] || merged.high[0x12]);
}

// Every byte value through the encoder and back through the reader, in both check forms and both
// quoting modes: the reader must give back exactly what was sent.
TEST(BPlusModelCodec, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (bool crc : {false, true}) {
        for (bool quoteAll : {false, true}) {
            bpmodel::Quoting q = bpmodel::InitialQuoting();
            q.all = quoteAll;
            Reader r;
            r.SetCrc(crc);
            r.SetMaxData(300);
            const std::string wire = bpmodel::EncodePacket(7, "N" + all, crc, q);
            std::vector<Reader::Event> events;
            for (char ch : wire) {
                const auto e = r.Feed(static_cast<uint8_t>(ch));
                if (e != Reader::Event::None) events.push_back(e);
            }
            ASSERT_EQ(events, std::vector<Reader::Event>{Reader::Event::Packet}) << crc << quoteAll;
            EXPECT_EQ(r.Seq(), 7);
            EXPECT_EQ(r.Data(), "N" + all);
        }
    }
}

TEST(BPlusModelCodec, ReaderTellsLineElementsApart) {
    const std::string good = bpmodel::EncodePacket(2, "TC", false, bpmodel::InitialQuoting());
    std::string damaged = good;
    damaged[4] = 'X';  // "TC" becomes "TX": the checksum no longer fits
    std::string longOne = bpmodel::EncodePacket(3, std::string(11, 'N'), false, bpmodel::InitialQuoting());
    struct Case {
        std::string wire;
        std::vector<Reader::Event> events;
    } cases[] = {
        {"\x10" "5", {Reader::Event::Ack}},
        {"\x15", {Reader::Event::Nak}},
        {"\x05\x05", {Reader::Event::Enq, Reader::Event::Enq}},
        {"\x10\x05", {Reader::Event::Enq}},
        {"x", {Reader::Event::Other}},
        {good, {Reader::Event::Packet}},
        {damaged, {Reader::Event::Bad}},
        {longOne, {Reader::Event::Bad}},
        {"\x10\x10" "7", {Reader::Event::Ack}},
    };
    for (const auto& c : cases) {
        Reader r;
        r.SetMaxData(10);
        std::vector<Reader::Event> events;
        for (char ch : c.wire) {
            const auto e = r.Feed(static_cast<uint8_t>(ch));
            if (e != Reader::Event::None) events.push_back(e);
        }
        EXPECT_EQ(events, c.events) << testing::PrintToString(c.wire);
    }
}

}  // namespace
