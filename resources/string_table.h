// The program's string table: texts by id, as code page 932 bytes.
#pragma once

#include <string_view>

namespace resources {

// The text of string `id`, or an empty view when the table has no such id.
std::string_view LoadString(unsigned id);

}  // namespace resources
