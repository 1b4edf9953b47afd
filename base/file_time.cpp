#include "base/file_time.h"

#include <limits>

namespace {

// 1601-01-01 to 1970-01-01: 369 years with 89 leap days.
constexpr int64_t kEpochDifferenceSeconds = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;

}  // namespace

int64_t FileTimeToUnixTime(int64_t fileTime) {
    // Floor division: C++ division rounds toward zero, which would give times before 1970 a second too
    // late. Dividing first keeps every input away from overflow.
    int64_t seconds = fileTime / kUnitsPerSecond;
    if (fileTime % kUnitsPerSecond < 0) --seconds;
    return seconds - kEpochDifferenceSeconds;
}

int64_t UnixTimeToFileTime(int64_t unixTime) {
    int64_t seconds;
    int64_t units;
    if (__builtin_add_overflow(unixTime, kEpochDifferenceSeconds, &seconds) ||
        __builtin_mul_overflow(seconds, kUnitsPerSecond, &units)) {
        return unixTime < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return units;
}
