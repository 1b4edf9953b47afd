/*
 * Runs a table of numbers, area codes, prefixes and own area codes through BuildDialString and
 * compares the space-separated result.
 */
#include "base/dial_string.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildDialString, Cases) {
    struct DialCase {
        const char* number;
        const char* area;
        const char* prefix;
        const char* own;
        const char* dial;
    };
    // In the first row the prefix 0 comes first, then 03 becomes "0 3"; in the second both areas
    // match, so only prefix and number remain.
    const DialCase cases[] = {
        {"1234", "03", "0", "06", "0 0 3 1234"},
        {"1234", "03", "0", "03", "0 1234"},
        {"1234", "03", "", "06", "0 3 1234"},
        {"1234", "3", "", "03", "1234"},  // one leading zero is the trunk prefix on either side
        {"1234", "", "9", "06", "9 1234"},
        {"1234", "", "", "", "1234"},
        {"1234", "045", "", "", "0 45 1234"},
        {"1234", "003", "", "03", "0 03 1234"},  // only one zero is removed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildDialString(c.number, c.area, c.prefix, c.own), c.dial)
            << c.number << " area " << c.area << " prefix " << c.prefix << " own " << c.own;
    }
}

}  // namespace
