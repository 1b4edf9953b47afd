// Replacing a file so that a crash or a full disk never leaves it half-written: readers see either the old
// content or the new one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// How the written file's permission bits are chosen.
enum class AtomicFileMode {
    // Those of the file there now (for a link, its target's); a new file gets the mode given.
    kKeepExisting,
    // The mode given, whatever is there now: for a file whose bits must not come from what a link points at.
    kExactly,
};

// Writes `bytes` to a temporary file beside `nativePath`, flushes it to disk, renames it over `nativePath`
// and flushes the folder so the rename itself survives a power cut. A link at `nativePath` is replaced,
// never written through. On failure the old file is untouched, no temporary file is left and `error`
// (when given) says what went wrong.
bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes, std::string* error,
                         unsigned newFileMode = 0644,
                         AtomicFileMode modeFrom = AtomicFileMode::kKeepExisting);

}  // namespace platform
