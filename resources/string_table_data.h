// The generated string table, as the look-up sees it (written by resources/gen at build time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace resources::detail {

// Number of strings.
extern const std::size_t kStringCount;
// The ids, strictly ascending.
extern const unsigned kStringIds[];
// kStringCount + 1 offsets into kStringBytes: string i is [offset i, offset i+1 - 1), followed by a NUL.
extern const std::uint32_t kStringOffsets[];
// Every text in CP932, in id order.
extern const char kStringBytes[];

}  // namespace resources::detail
