/*
 * Checks the conversion between 100-nanosecond file times and Unix seconds in both directions:
 * rounding toward the past, exact round trips for whole seconds, and clamping where the result
 * does not fit 64 bits.
 */
#include "base/file_time.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;

TEST(FileTime, ToUnixTimeRoundsDown) {
    const std::pair<int64_t, int64_t> cases[] = {
        {kUnixEpochAsFileTime, 0},
        {kUnixEpochAsFileTime + 10000000, 1},
        {kUnixEpochAsFileTime + 9999999, 0},
        {kUnixEpochAsFileTime - 1, -1},
        {kUnixEpochAsFileTime - 10000000, -1},
        {kUnixEpochAsFileTime - 10000001, -2},
        {0, -11644473600},
        {-1, -11644473601},
        {125911584000000000, 946684800},  // 2000-01-01 00:00 UTC
    };
    for (const auto& [fileTime, unixTime] : cases)
        EXPECT_EQ(FileTimeToUnixTime(fileTime), unixTime) << fileTime;
    // The extremes convert without overflow.
    EXPECT_EQ(FileTimeToUnixTime(std::numeric_limits<int64_t>::max()), 922337203685 - 11644473600);
    // The minimum is -922337203685.47 seconds, so rounding down gives ...686 where truncation
    // would give ...685.
    EXPECT_EQ(FileTimeToUnixTime(std::numeric_limits<int64_t>::min()), -922337203686 - 11644473600);
}

TEST(FileTime, FromUnixTimeAndBack) {
    // -11644473600 maps to file time 0, the start of 1601.
    const int64_t times[] = {0, 1, -1, 946684800, 4102444800, -11644473600, 253402300799};
    for (int64_t t : times) {
        EXPECT_EQ(UnixTimeToFileTime(t), (t + 11644473600) * 10000000) << t;
        EXPECT_EQ(FileTimeToUnixTime(UnixTimeToFileTime(t)), t) << t;
    }
}

TEST(FileTime, FromUnixTimeSaturates) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(UnixTimeToFileTime(max), max);
    EXPECT_EQ(UnixTimeToFileTime(min), min);
    // 922337203685 is the last whole second since 1601 whose product with 10000000 fits; one more
    // second passes the maximum and is clamped.
    EXPECT_EQ(UnixTimeToFileTime(922337203685 - 11644473600 + 1), max);
    EXPECT_EQ(UnixTimeToFileTime(922337203685 - 11644473600), (922337203685) * 10000000);
}

}  // namespace
