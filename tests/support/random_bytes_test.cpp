#include "tests/support/random_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string (*const kOneByteADraw)(std::size_t, unsigned) = kvtest::RandomBytes<>;

// The first bytes of each sequence for two seeds, as the tests that depend on them were written against:
// a change of engine, byte order or bytes a draw shifts every size bar set on this data.
TEST(RandomBytes, KeepsTheSequencesTheTestsWereSetOn) {
    struct Case {
        std::string (*make)(std::size_t, unsigned);
        unsigned seed;
        std::string bytes;
    };
    const Case cases[] = {
        {kOneByteADraw, 1, "\x25\xeb\x8c\x48\xff\x89\xcb\x85\x4f\xc0\x90\x81"s},
        {kOneByteADraw, 7, "\xaf\xc4\x19\xf6\x43\xd3\x97\x67\x5c\xb9\x8e\x17"s},
        {kvtest::RandomBytes64, 1, "\x68\x6f\x68\xbb\x5f\xbd\x45\x22\x4e\xfa\x18\x23"s},
        {kvtest::RandomBytes64, 7, "\xa7\xd9\x66\xeb\x31\x65\x1f\xc1\x62\xc1\x34\x7a"s},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make(c.bytes.size(), c.seed), c.bytes) << c.seed;
}

// A size that ends inside a draw gives the start of the longer sequence, not bytes of another draw.
TEST(RandomBytes, AShorterSizeIsTheStartOfTheLongerSequence) {
    for (auto make : {kOneByteADraw, kvtest::RandomBytes64}) {
        const std::string whole = make(17, 3);
        ASSERT_EQ(whole.size(), 17u);
        for (std::size_t n = 0; n <= whole.size(); ++n) EXPECT_EQ(make(n, 3), whole.substr(0, n)) << n;
    }
}

}  // namespace
