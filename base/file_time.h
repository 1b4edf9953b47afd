// Conversion between file times (100-nanosecond units since 1601-01-01 UTC, as archive headers and
// transfer protocols carry them) and Unix times (seconds since 1970-01-01 UTC).
#pragma once

#include <cstdint>

// Seconds since 1970, rounded down: a file time between two seconds belongs to the earlier one, also
// before 1970 (negative results).
int64_t FileTimeToUnixTime(int64_t fileTime);
// File time of a Unix time; saturates at the limits of int64_t instead of overflowing.
int64_t UnixTimeToFileTime(int64_t unixTime);
