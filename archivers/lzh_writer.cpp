#include "archivers/lzh_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

// The level 2 header of a stored member; `size` and `crc` are filled in once the data is written.
std::string Level2Header(std::string_view name, uint32_t size, uint32_t time, uint16_t crc) {
    std::string h;
    Put16(h, 0);  // the header's size, below
    h += "-lh0-";
    Put32(h, size);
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

bool WriteLzhArchive(std::string_view archive, const std::vector<LzhSource>& sources, std::string* error) {
    const std::string nativeArchive = platform::fs::ToNativePath(archive);
    for (const LzhSource& s : sources) {
        if (!IsStorableMemberName(s.name)) return Fail(error, "member name refused: " + s.name);
    }
    struct stat existing {};
    if (::lstat(nativeArchive.c_str(), &existing) == 0) return Fail(error, std::string(archive) + ": exists");
    TempFile temp;
    if (!temp.Make(nativeArchive)) return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    std::string buffer(1 << 16, '\0');
    for (const LzhSource& s : sources) {
        const int in = ::open(platform::fs::ToNativePath(s.path).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(error, s.path + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= (int64_t{1} << 32)) {
            ::close(in);
            return Fail(error, s.path + ": not a regular file under 4 GiB");
        }
        const off_t headerAt = ::lseek(temp.fd(), 0, SEEK_CUR);
        const auto time = static_cast<uint32_t>(st.st_mtime);
        std::string header = Level2Header(s.name, 0, time, 0);
        bool ok = headerAt >= 0 && WriteAll(temp.fd(), header.data(), header.size());
        uint16_t crc = 0;
        uint64_t size = 0;
        while (ok) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            crc = LzhCrc16(std::string_view(buffer.data(), static_cast<std::size_t>(n)), crc);
            size += static_cast<uint64_t>(n);
            ok = size < (uint64_t{1} << 32) && WriteAll(temp.fd(), buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(in);
        // The header again with what the data turned out to be (the same length, so it fits).
        header = Level2Header(s.name, static_cast<uint32_t>(size), time, crc);
        ok = ok && ::pwrite(temp.fd(), header.data(), header.size(), headerAt) == static_cast<ssize_t>(header.size());
        if (!ok) return Fail(error, s.path + ": could not be archived");
    }
    const char endMark = 0;
    if (!WriteAll(temp.fd(), &endMark, 1) || !temp.Finish())
        return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    // A name that appeared meanwhile is not replaced.
    if (::link(temp.path().c_str(), nativeArchive.c_str()) != 0)
        return Fail(error, std::string(archive) + ": " + std::strerror(errno));
    const std::string folder = nativeArchive.substr(0, nativeArchive.rfind('/') + 1);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace archivers
