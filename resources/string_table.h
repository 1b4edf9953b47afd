// The program's string table: texts by id, as code page 932 bytes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace resources {

// The text of string `id`, or an empty view when the table has no such id. Every text in the table is
// non-empty, and its bytes are followed by a NUL (not part of the view), so `data()` may be handed to a
// C interface. An id the table lacks is a fault of the program (the user would see an empty text):
// it is recorded, so that a test run can fail on it.
std::string_view LoadString(unsigned id);

// Every id in the table, strictly ascending.
std::span<const unsigned> StringIds();

// The ids asked for since the last TakeMissingStringIds that the table lacks, each once, in the order
// first asked (at most kMaxMissingStringIds are kept). A test that asks for a missing id on purpose
// takes it back with this and may check it.
inline constexpr std::size_t kMaxMissingStringIds = 64;
std::vector<unsigned> TakeMissingStringIds();

}  // namespace resources
