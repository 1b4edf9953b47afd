#include "base/wipe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Exactly the bytes named are cleared, whatever their alignment: those around them stay.
TEST(WipeBytes, ClearsTheRangeAndNothingBesideIt) {
    const struct {
        std::size_t at, size;
    } cases[] = {{0, 0}, {0, 1}, {3, 5}, {1, 63}, {0, 64}, {7, 0}};
    for (const auto& tc : cases) {
        std::vector<uint8_t> bytes(64);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i % 16);
        const std::vector<uint8_t> before = bytes;
        WipeBytes(bytes.data() + tc.at, tc.size);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool inside = i >= tc.at && i < tc.at + tc.size;
            EXPECT_EQ(bytes[i], inside ? 0 : before[i]) << "at " << tc.at << " size " << tc.size << " byte " << i;
        }
    }
}

// Every byte of the buffer is cleared, the spare room behind a shorter text too, and the buffer stays
// where it was: nothing of the secret is copied elsewhere on the way.
TEST(WipeString, ClearsTheWholeBufferInPlaceAndEmptiesTheText) {
    const struct {
        const char* what;
        std::string first;  // what the string held before
        std::string now;    // assigned over it
    } cases[] = {
        {"empty", "", ""},
        {"short, in the string itself", "pw", "pw"},
        {"long", std::string(100, 'p'), std::string(100, 'p')},
        {"a shorter password over a longer one", std::string(200, 'x'), "short secret"},
    };
    for (const auto& tc : cases) {
        std::string text = tc.first;
        text = tc.now;
        const char* bytes = text.data();
        const std::size_t room = text.capacity();
        WipeString(text);
        EXPECT_TRUE(text.empty()) << tc.what;
        EXPECT_EQ(text.data(), bytes) << tc.what;
        EXPECT_EQ(text.capacity(), room) << tc.what;
        for (std::size_t i = 0; i < room; ++i) EXPECT_EQ(bytes[i], 0) << tc.what << " byte " << i;
    }
}

}  // namespace
