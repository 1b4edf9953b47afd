#include "resources/string_table.h"

#include <algorithm>
#include <atomic>

#include "resources/string_table_data.h"

namespace resources {
namespace {

// Texts are looked up on worker threads too, and a look-up must not allocate: the record is a fixed
// set of slots claimed with atomics. An id recorded by two threads at once may take two slots, which
// TakeMissingStringIds merges.
std::atomic<unsigned> g_missing[kMaxMissingStringIds];
std::atomic<std::size_t> g_missingCount{0};

void RecordMissing(unsigned id) {
    const std::size_t n = std::min(g_missingCount.load(std::memory_order_acquire), kMaxMissingStringIds);
    for (std::size_t i = 0; i < n; ++i) {
        if (g_missing[i].load(std::memory_order_relaxed) == id) return;
    }
    const std::size_t slot = g_missingCount.fetch_add(1, std::memory_order_acq_rel);
    if (slot < kMaxMissingStringIds) g_missing[slot].store(id, std::memory_order_release);
}

}  // namespace

std::string_view LoadString(unsigned id) {
    const std::span<const unsigned> ids = StringIds();
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) {
        RecordMissing(id);
        return {};
    }
    const auto i = static_cast<std::size_t>(it - ids.begin());
    const std::uint32_t begin = detail::kStringOffsets[i];
    // The next offset counts the NUL after the text.
    return {detail::kStringBytes + begin, detail::kStringOffsets[i + 1] - begin - 1};
}

std::span<const unsigned> StringIds() {
    return {detail::kStringIds, detail::kStringCount};
}

std::vector<unsigned> TakeMissingStringIds() {
    const std::size_t n = std::min(g_missingCount.exchange(0, std::memory_order_acq_rel), kMaxMissingStringIds);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned id = g_missing[i].exchange(0, std::memory_order_acq_rel);
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

}  // namespace resources
