// The program's string table: texts by id, as code page 932 bytes.
#pragma once

#include <span>
#include <string_view>

namespace resources {

// The text of string `id`, or an empty view when the table has no such id. Every text in the table is
// non-empty, and its bytes are followed by a NUL (not part of the view), so `data()` may be handed to a
// C interface.
std::string_view LoadString(unsigned id);

// Every id in the table, strictly ascending.
std::span<const unsigned> StringIds();

}  // namespace resources
