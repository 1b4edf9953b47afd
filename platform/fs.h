// File-system access for code page 932 path strings; names are UTF-8 on disk.
#pragma once

#include <string>
#include <string_view>

namespace platform::fs {

// A CP932 path to the UTF-8 bytes the file system sees, and back.
std::string ToNativePath(std::string_view cp932);
std::string FromNativePath(std::string_view native);

}  // namespace platform::fs
