#include "resources/string_table.h"

namespace resources {

std::string_view LoadString(unsigned) { return {}; }

}  // namespace resources
