// Writing LZH archives with level 2 headers, which every LZH reader takes: the monthly log archives.
// A member is compressed (-lh5-) when that makes it smaller and stored (-lh0-) otherwise. The archive
// is written beside its final name and takes it only when whole and flushed, so a failure never leaves
// a half archive under that name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archivers {

struct LzhSource {
    // The member's name in the archive (code page 932): one plain name, no folder.
    std::string name;
    // The file whose bytes it holds (code page 932 path).
    std::string path;
};

// The CRC-16 LZH keeps of a member's data (polynomial 0x8005 reflected, starting at 0).
uint16_t LzhCrc16(std::string_view data, uint16_t crc = 0);

// Whether `name` may be stored: not empty, no "." or "..", no NUL or 0xFF (a separator to LZH), and no '/', '\' or ':' outside a
// double-byte character, so that no reader can be led out of its folder by it.
bool IsStorableMemberName(std::string_view name);

// Writes a new archive at `archive` (code page 932) holding the sources in order, each with its file's
// last-write time. Refused (false, `error` saying why) when a name is not storable, a source cannot be
// read or is 4 GiB or more, the archive already exists, or writing fails; nothing is left behind then.
bool WriteLzhArchive(std::string_view archive, const std::vector<LzhSource>& sources, std::string* error);

// The sources added to the archive at `archive`, or a new archive when there is none: the members it
// holds are kept byte for byte, except those of a name added again, which the new member replaces. The
// new archive is written beside the old one and replaces it only when whole; an archive this cannot
// copy exactly (level 3 headers, data cut short, something before the first member) is refused.
bool AddToLzhArchive(std::string_view archive, const std::vector<LzhSource>& sources, std::string* error);

}  // namespace archivers
