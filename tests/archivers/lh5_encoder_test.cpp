// The -lh5- encoder against liblhasa's decoder: whatever we compress it decodes to the same bytes and
// the same CRC-16, however the data arrived, and text comes out smaller.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archivers/lh5_encoder.h"
#include "archivers/lzh_writer.h"
#include "tests/archivers/lh5_roundtrip.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/random_bytes.h"

namespace {

using kvtest::Lh5Decode;
using kvtest::RandomBytes;

// The whole data through the encoder in pieces of `piece` bytes.
std::string Compress(std::string_view data, std::size_t piece, archivers::Lh5Encoder& encoder) {
    std::string packed = kvtest::Lh5CompressInPieces(data, piece, encoder);
    EXPECT_EQ(encoder.TotalOutput(), packed.size());
    return packed;
}

std::string Compress(std::string_view data, std::size_t piece = 65536) {
    archivers::Lh5Encoder encoder;
    return Compress(data, piece, encoder);
}

// Lines like a terminal's log: prompts, commands, numbers and words that recur, never quite the same.
std::string LogText(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"login:", "guest",  "Password:", "$",     "ls",   "-l",      "mail",
                                         "From",   "Subject:", "re:",     "the",   "line", "modem",   "CONNECT",
                                         "9600",   "OK",     "ATDT",      "\x93\xfa\x96\x7b", "\x83\x8d\x83\x4f"};
    return kvtest::LogText(size, seed, {kWords, 10, " \r\n"});
}

// Runs of 'a' and 'b' in turn, their lengths 100 and up, the length 100 + k as many times as the k-th
// Fibonacci number: the match lengths then come that skewed, and the first `terms` of them make codes
// of 16 bits (20 terms) or a tree too deep for 16 bits that must be flattened (18 terms).
std::string FibonacciRuns(int terms, unsigned seed) {
    std::vector<int> counts = {1, 1};
    while (static_cast<int>(counts.size()) < terms) counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    std::vector<int> lengths;
    for (int k = 0; k < terms; ++k) lengths.insert(lengths.end(), static_cast<std::size_t>(counts[k]), 100 + k);
    std::mt19937 random(seed);
    std::shuffle(lengths.begin(), lengths.end(), random);
    std::string data;
    for (std::size_t i = 0; i < lengths.size(); ++i) data.append(static_cast<std::size_t>(lengths[i]), i % 2 ? 'b' : 'a');
    return data;
}

struct Case {
    const char* name;
    std::string data;
    // Compressed at most this share of the input (0: no bound, the data need not shrink); the bounds
    // are loose, but text coded without its matches would not meet them.
    double atMost;
};

std::vector<Case> Cases() {
    const std::string far = RandomBytes(8191, 7);
    std::string farBack;
    while (farBack.size() < 70000) farBack += far;
    // One random 300-byte piece again and again, each copy from 300 to 8191 bytes after the last: the
    // long distance codes and their extra bits, up to the farthest.
    std::string distances = RandomBytes(300, 8);
    for (std::size_t gap : {0, 1, 2, 3, 5, 9, 17, 100, 1000, 3795, 3796, 3797, 7000, 7890, 7891}) {
        distances += RandomBytes(gap, static_cast<unsigned>(gap)) + distances.substr(distances.size() - 300, 300);
    }
    std::string skewed;
    std::mt19937 random(9);
    // Byte k about twice as often as byte k + 1: long codes for the rare ones.
    while (skewed.size() < 100000) skewed.push_back(static_cast<char>(std::min(std::countr_zero(random() | 1u << 24), 24)));
    return {
        {"one byte", "x", 0},
        {"two bytes next to each other", std::string("\x00\x01", 2), 0},
        {"three bytes", "abc", 0},
        {"every byte once", [] {
             std::string s;
             for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
             return s;
         }(), 0},
        {"a run of one byte", std::string(100000, 'a'), 0.01},
        {"a long run of zeros", std::string(1 << 20, '\0'), 0.01},
        {"a run of two bytes", [] {
             std::string s;
             for (int k = 0; k < 50000; ++k) s += "ab";
             return s;
         }(), 0.01},
        {"text under a window", LogText(8191, 1), 0.35},
        {"text of a window", LogText(8192, 2), 0.35},
        {"text just over a window", LogText(8193, 3), 0.35},
        {"text of several windows", LogText(3 * 8192 + 17, 4), 0.3},
        {"text over the buffer", LogText(300000, 5), 0.3},
        {"random bytes", RandomBytes(100000, 6), 0},
        // Found only through matches 8191 bytes back: without them it would not shrink at all.
        {"random block repeated a window apart", farBack, 0.15},
        {"every distance", distances, 0.92},
        {"skewed bytes", skewed, 0.4},
        {"codes of 16 bits", FibonacciRuns(20, 1), 0.01},
        {"codes flattened to fit 16 bits", FibonacciRuns(18, 16), 0.01},
        {"text after random bytes", RandomBytes(20000, 10) + LogText(100000, 11), 0.45},
    };
}

TEST(Lh5Encoder, LhasaDecodesWhatWeCompress) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string packed = Compress(c.data);
        const kvtest::Lh5Decoded decoded = Lh5Decode(packed, c.data.size());
        EXPECT_TRUE(decoded.data == c.data) << "decoded " << decoded.data.size() << " of " << c.data.size();
        EXPECT_EQ(decoded.crc, archivers::LzhCrc16(c.data));
        EXPECT_LE(decoded.consumed, packed.size());
        if (c.atMost > 0) {
            EXPECT_LE(static_cast<double>(packed.size()), c.atMost * static_cast<double>(c.data.size()));
        }
    }
}

TEST(Lh5Encoder, EmptyDataCompressesToNothing) {
    EXPECT_EQ(Compress(""), "");
}

// The window moves inside the encoder's buffer as data arrives; how the data was cut must change
// nothing, and one encoder serves member after member as a fresh one would.
TEST(Lh5Encoder, OutputDoesNotDependOnHowTheDataArrives) {
    const std::string data = LogText(150000, 12) + RandomBytes(5000, 13) + LogText(150000, 12);
    const std::string whole = Compress(data, data.size());
    for (std::size_t piece : {std::size_t{1}, std::size_t{255}, std::size_t{257}, std::size_t{8192}, std::size_t{131072}}) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(Compress(data, piece) == whole);
    }
    archivers::Lh5Encoder encoder;
    Compress(LogText(200000, 14), 4096, encoder);
    EXPECT_TRUE(Compress(data, 4096, encoder) == whole);
    EXPECT_EQ(Lh5Decode(whole, data.size()).data, data);
}

uint64_t KraftSum(const uint8_t* lengths, int n) {
    uint64_t sum = 0;
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) sum += uint64_t{1} << (16 - lengths[s]);
    }
    return sum;
}

// Decoders build their tables from the lengths: a code over 16 bits or a tree with holes or overlaps
// is an archive they refuse.
TEST(Lh5Encoder, CodeLengthsFitSixteenBitsAndFillTheTree) {
    struct LengthCase {
        const char* name;
        std::vector<uint32_t> freq;
    };
    std::vector<uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t k = 2; k < fibonacci.size(); ++k) fibonacci[k] = fibonacci[k - 1] + fibonacci[k - 2];
    std::vector<uint32_t> powers(30);
    for (std::size_t k = 0; k < powers.size(); ++k) powers[k] = 1u << k;
    std::vector<uint32_t> wide(510, 1);
    wide[0] = 1000000;
    std::vector<uint32_t> sparse(510, 0);
    sparse[3] = 5;
    sparse[509] = 1;
    const LengthCase cases[] = {
        {"fibonacci", fibonacci}, {"powers of two", powers}, {"all codes, one common", wide},
        {"two codes far apart", sparse}, {"equal", std::vector<uint32_t>(19, 7)},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> lengths(c.freq.size(), 99);
        const int n = static_cast<int>(c.freq.size());
        const int used = archivers::Lh5CodeLengths(c.freq.data(), n, lengths.data());
        EXPECT_EQ(used, static_cast<int>(std::count_if(c.freq.begin(), c.freq.end(), [](uint32_t f) { return f != 0; })));
        EXPECT_EQ(KraftSum(lengths.data(), n), uint64_t{1} << 16);
        for (int s = 0; s < n; ++s) {
            EXPECT_LE(lengths[s], 16);
            EXPECT_EQ(lengths[s] == 0, c.freq[s] == 0) << s;
        }
    }
    // One code or none: no lengths at all.
    std::vector<uint32_t> one(14, 0);
    one[5] = 3;
    std::vector<uint8_t> lengths(14, 99);
    EXPECT_EQ(archivers::Lh5CodeLengths(one.data(), 14, lengths.data()), 1);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 0), 14);
}

}  // namespace
