// Reading LZH archives (through liblhasa) and extracting them into a folder without ever writing
// outside it: the member names are taken from the archive's own header bytes and judged here, and
// every file, folder and link is made relative to a folder descriptor opened without following links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace archivers {

// A member's stored name as parts of a relative path on the disk (native, UTF-8), or why it has none.
struct MemberPath {
    enum Fault { kNone, kEmpty, kAbsolute, kParent, kNul };
    std::vector<std::string> parts;
    Fault fault = kNone;
};

// The name of a member as its header stores it: `folder` the folder field (parts separated by 0xFF,
// or by '/'), `name` the name (whose own separators are '/' and 0xFF, and a backslash unless the
// archive comes from Unix, where it is a character of the name; a backslash that is the second byte of
// a double-byte character is never one). Names from Unix that are UTF-8 stay as they are, all others
// are code page 932 and become UTF-8.
MemberPath SplitMemberPath(std::string_view folder, std::string_view name, bool fromUnix);

// Whether a symbolic link `depth` folders below the destination, pointing at the relative `target`
// (native), resolves inside the destination: the target is not absolute, its ".." parts all come first
// and there are at most `depth` of them. A link made this way can only lead to another inside, so
// following any chain of them stays inside too.
bool LinkStaysInside(std::string_view target, std::size_t depth);

// UnlhaCheckArchive on a native path.
bool CheckArchive(const std::string& archive, int mode);

// Whether the archive (native path) ends cleanly and its last plain member named `memberName` (as
// stored, no folder) holds exactly the bytes of `file` (native), its CRC checking good: what must be
// true before that file may be deleted.
bool ArchiveHoldsFile(const std::string& archivePath, std::string_view memberName, const std::string& file);

struct ExtractResult {
    int code = 0;        // UNLHA_OK or an UNLHA_ERROR_ code
    std::string report;  // one line a member, code page 932
};
// Extracts every member of the archive into `folder` (both native; the folder is made when missing),
// keeping the archive's folders or, without `withFolders`, putting every file straight into `folder`.
ExtractResult Extract(const std::string& archive, const std::string& folder, bool withFolders);

}  // namespace archivers
