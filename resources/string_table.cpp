#include "resources/string_table.h"

#include <algorithm>

#include "resources/string_table_data.h"

namespace resources {

std::string_view LoadString(unsigned id) {
    const std::span<const unsigned> ids = StringIds();
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return {};
    const auto i = static_cast<std::size_t>(it - ids.begin());
    const std::uint32_t begin = detail::kStringOffsets[i];
    // The next offset counts the NUL after the text.
    return {detail::kStringBytes + begin, detail::kStringOffsets[i + 1] - begin - 1};
}

std::span<const unsigned> StringIds() {
    return {detail::kStringIds, detail::kStringCount};
}

}  // namespace resources
