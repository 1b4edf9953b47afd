// Replacing a file so that a crash or a full disk never leaves it half-written: readers see either the old
// content or the new one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `bytes` to a temporary file beside `nativePath`, flushes it to disk, renames it over `nativePath`
// and flushes the folder so the rename itself survives a power cut. An existing file keeps its permission
// bits; a new one gets `newFileMode`. On failure the old file is untouched, no temporary file is left and
// `error` (when given) says what went wrong.
bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes, std::string* error,
                         unsigned newFileMode = 0644);

}  // namespace platform
