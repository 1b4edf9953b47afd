// Reading a whole file into memory with an upper bound, for the parsers of files that may be damaged or
// hostile (profile files, terminal files): a size check before the allocation, not after.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class FileReadResult {
    kRead,
    kMissing,  // the file (or a folder on its path) does not exist
    kFailed,   // not a regular file, unreadable, or larger than the bound
};

// `nativePath` is the file system's own (UTF-8) path. On kMissing and kFailed, `error` (when given) says
// why and `bytes` is empty.
FileReadResult ReadFileLimited(const std::string& nativePath, std::size_t maxBytes, std::string* bytes,
                               std::string* error);

}  // namespace platform
