#include "archivers/lzh_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "archivers/lh5_encoder.h"
#include "platform/codepage.h"
#include "platform/fs.h"

namespace archivers {

namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The level 2 header of a member; the sizes and `crc` are filled in once the data is written, and
// the method may change then too: the header's length depends on the name alone.
std::string Level2Header(std::string_view name, std::string_view method, uint32_t packed, uint32_t size,
                         uint32_t time, uint16_t crc) {
    std::string h;
    Put16(h, 0);  // the header's size, below
    h += method;
    Put32(h, packed);
    Put32(h, size);
    Put32(h, time);
    h.push_back('\x20');
    h.push_back('\x02');
    Put16(h, crc);
    h.push_back('M');  // names are code page 932, as archives from MS-DOS and Windows keep them
    // One extension, the name: its size counts the type byte, the name and the next size.
    Put16(h, static_cast<uint32_t>(name.size() + 3));
    h.push_back('\x01');
    h += name;
    Put16(h, 0);
    // A header size whose low byte is 0 reads as the end mark to some readers: one byte more.
    if ((h.size() & 0xFF) == 0) h.push_back('\0');
    h[0] = static_cast<char>(h.size() & 0xFF);
    h[1] = static_cast<char>((h.size() >> 8) & 0xFF);
    return h;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class TempFile {
  public:
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    bool Make(const std::string& beside) {
        std::string pattern = beside + ".tmpXXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) return false;
        path_ = pattern;
        return true;
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Flushes and closes; the file stays until Release or the destructor.
    bool Finish() {
        const bool ok = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return ok && closed;
    }
    void Release() { path_.clear(); }

  private:
    int fd_ = -1;
    std::string path_;
};

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

uint16_t LzhCrc16(std::string_view data, uint16_t crc) {
    for (unsigned char b : data) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    return crc;
}

bool IsStorableMemberName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = platform::codepage::CharLength(name, i);
        const char c = name[i];
        if (length == 1 && (c == '/' || c == '\\' || c == ':' || c == '\0' || c == '\xFF')) return false;
        i += length;
    }
    return true;
}

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Reads the whole of `in` from its start, handing each piece to `take`. False on a read error, a file
// of 4 GiB or more, or when `take` says to stop.
template <typename Take>
bool ReadFrom(int in, char* buffer, uint16_t* crc, uint64_t* size, Take&& take) {
    *crc = 0;
    *size = 0;
    if (::lseek(in, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const ssize_t n = ::read(in, buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        const std::string_view piece(buffer, static_cast<std::size_t>(n));
        *crc = LzhCrc16(piece, *crc);
        *size += piece.size();
        if (*size >= (uint64_t{1} << 32) || !take(piece)) return false;
    }
}

// One source as a member at the file's current offset: compressed (-lh5-) when that makes it smaller,
// stored (-lh0-) otherwise. False when it could not be read or written whole.
bool WriteMember(int fd, int in, const LzhSource& s, uint32_t time, uint64_t expected, Lh5Encoder& encoder,
                 char* buffer) {
    const off_t headerAt = ::lseek(fd, 0, SEEK_CUR);
    std::string header = Level2Header(s.name, "-lh5-", 0, 0, time, 0);
    if (headerAt < 0 || !WriteAll(fd, header.data(), header.size())) return false;
    const off_t dataAt = headerAt + static_cast<off_t>(header.size());
    uint16_t crc = 0;
    uint64_t size = 0;
    bool writeFailed = false;
    bool larger = false;
    encoder.Reset();
    auto drain = [&] {
        if (!WriteAll(fd, encoder.Output().data(), encoder.Output().size())) writeFailed = true;
        encoder.ClearOutput();
        return !writeFailed;
    };
    // Compressing stops as soon as it cannot end smaller than the data.
    const bool read = ReadFrom(in, buffer, &crc, &size, [&](std::string_view piece) {
        encoder.Write(piece);
        if (!drain()) return false;
        larger = encoder.TotalOutput() >= std::max(expected, size);
        return !larger;
    });
    if (writeFailed || (!read && !larger)) return false;
    if (!larger) {
        encoder.Finish();
        if (!drain()) return false;
        larger = encoder.TotalOutput() >= size;
    }
    if (!larger) {
        header = Level2Header(s.name, "-lh5-", static_cast<uint32_t>(encoder.TotalOutput()),
                              static_cast<uint32_t>(size), time, crc);
    } else {
        if (::ftruncate(fd, dataAt) != 0 || ::lseek(fd, dataAt, SEEK_SET) != dataAt) return false;
        const bool copied = ReadFrom(in, buffer, &crc, &size, [&](std::string_view piece) {
            return WriteAll(fd, piece.data(), piece.size());
        });
        if (!copied) return false;
        header = Level2Header(s.name, "-lh0-", static_cast<uint32_t>(size), static_cast<uint32_t>(size), time, crc);
    }
    // The header again with what the data turned out to be (the same length, so it fits).
    return ::pwrite(fd, header.data(), header.size(), headerAt) == static_cast<ssize_t>(header.size());
}

// The sources as members at the file's current offset, then the end mark. False with `error`.
bool WriteMembers(int fd, const std::vector<LzhSource>& sources, std::string* error) {
    std::string buffer(kChunk, '\0');
    Lh5Encoder encoder;
    for (const LzhSource& s : sources) {
        const int in = ::open(platform::fs::ToNativePath(s.path).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(error, s.path + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= (int64_t{1} << 32)) {
            ::close(in);
            return Fail(error, s.path + ": not a regular file under 4 GiB");
        }
        const bool ok = WriteMember(fd, in, s, static_cast<uint32_t>(st.st_mtime), static_cast<uint64_t>(st.st_size),
                                    encoder, buffer.data());
        ::close(in);
        if (!ok) return Fail(error, s.path + ": could not be archived");
    }
    const char endMark = 0;
    if (!WriteAll(fd, &endMark, 1)) return Fail(error, std::string("the archive: ") + std::strerror(errno));
    return true;
}

void SyncFolderOf(const std::string& nativePath) {
    const std::string folder = nativePath.substr(0, nativePath.rfind('/') + 1);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

uint32_t Get16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

uint32_t Get32(std::string_view b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// The members of an existing archive, as whole byte ranges with their stored names; false when the
// archive is not one this can copy exactly (no header at its start, level 3, cut short).
struct RawMember {
    std::string_view bytes;
    std::string name;  // empty for a member in a folder: such a member is never replaced
};
bool SplitArchive(std::string_view archive, std::vector<RawMember>& members) {
    std::size_t at = 0;
    while (at < archive.size() && archive[at] != '\0') {
        if (archive.size() - at < 24 || archive[at + 2] != '-' || archive[at + 6] != '-') return false;
        const std::string_view h = archive.substr(at);
        const int level = static_cast<unsigned char>(h[20]);
        std::size_t headerSize;
        std::string name, folder;
        if (level == 0 || level == 1) {
            headerSize = static_cast<unsigned char>(h[0]) + 2u;
            const std::size_t n = static_cast<unsigned char>(h[21]);
            if (22 + n > headerSize || headerSize > h.size()) return false;
            name.assign(h.substr(22, n));
            // Level 1 counts its extensions with the data; a name with a folder in it is kept as it is.
            if (level == 1) folder = "?";
        } else if (level == 2) {
            headerSize = Get16(h, 0);
            if (headerSize < 26 || headerSize > h.size()) return false;
            for (std::size_t ext = 24; ext + 2 <= headerSize;) {
                const std::size_t size = Get16(h, ext);
                if (size < 3 || ext + 2 + size > headerSize) break;
                const char type = h[ext + 2];
                if (type == '\x01') name.assign(h.substr(ext + 3, size - 3));
                if (type == '\x02') folder.assign(h.substr(ext + 3, size - 3));
                ext += size;
            }
        } else {
            return false;
        }
        const uint64_t total = headerSize + static_cast<uint64_t>(Get32(h, 7));
        if (total > h.size()) return false;
        members.push_back({h.substr(0, static_cast<std::size_t>(total)), folder.empty() ? name : std::string()});
        at += static_cast<std::size_t>(total);
    }
    return !members.empty();
}

}  // namespace

bool WriteLzhArchive(std::string_view archive, const std::vector<LzhSource>& sources, std::string* error) {
    const std::string nativeArchive = platform::fs::ToNativePath(archive);
    for (const LzhSource& s : sources) {
        if (!IsStorableMemberName(s.name)) return Fail(error, "member name refused: " + s.name);
    }
    struct stat existing {};
    if (::lstat(nativeArchive.c_str(), &existing) == 0) return Fail(error, std::string(archive) + ": exists");
    TempFile temp;
    if (!temp.Make(nativeArchive)) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    if (!WriteMembers(temp.fd(), sources, error)) return false;
    if (!temp.Finish()) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    // A name that appeared meanwhile is not replaced.
    if (::link(temp.path().c_str(), nativeArchive.c_str()) != 0)
        return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    SyncFolderOf(nativeArchive);
    return true;
}

bool AddToLzhArchive(std::string_view archive, const std::vector<LzhSource>& sources, std::string* error) {
    const std::string nativeArchive = platform::fs::ToNativePath(archive);
    struct stat st {};
    if (::lstat(nativeArchive.c_str(), &st) != 0 && errno == ENOENT) return WriteLzhArchive(archive, sources, error);
    for (const LzhSource& s : sources) {
        if (!IsStorableMemberName(s.name)) return Fail(error, "member name refused: " + s.name);
    }
    if (!S_ISREG(st.st_mode)) return Fail(error, std::string(archive) + ": not a regular file");
    std::string old;
    {
        const int in = ::open(nativeArchive.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
        char chunk[1 << 16];
        ssize_t n;
        while ((n = ::read(in, chunk, sizeof chunk)) > 0) old.append(chunk, static_cast<std::size_t>(n));
        ::close(in);
        if (n < 0) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    }
    std::vector<RawMember> members;
    if (!SplitArchive(old, members)) return Fail(error, std::string(archive) + ": not an archive this can add to");
    TempFile temp;
    if (!temp.Make(nativeArchive)) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    for (const RawMember& m : members) {
        // A member of a name added again is replaced by the new one.
        const bool replaced = !m.name.empty() && std::any_of(sources.begin(), sources.end(),
                                                             [&](const LzhSource& s) { return s.name == m.name; });
        if (!replaced && !WriteAll(temp.fd(), m.bytes.data(), m.bytes.size()))
            return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    }
    if (!WriteMembers(temp.fd(), sources, error)) return false;
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0 || !temp.Finish())
        return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    if (::rename(temp.path().c_str(), nativeArchive.c_str()) != 0)
        return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    temp.Release();
    SyncFolderOf(nativeArchive);
    return true;
}

}  // namespace archivers
