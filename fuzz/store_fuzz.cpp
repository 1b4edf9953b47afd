// The settings store file is the user's to edit: any bytes must load without a crash, and what loaded must
// save to a text that loads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::RegKeyNode first;
    platform::RegParseStoreText(text, &first, nullptr);
    std::string saved = platform::RegFormatStoreText(first);

    platform::RegKeyNode second;
    platform::StoreProblems problems;
    platform::RegParseStoreText(saved, &second, &problems);
    if (problems.badLines != 0) std::abort();  // our own output must read cleanly
    if (platform::RegFormatStoreText(second) != saved) std::abort();
    return 0;
}
