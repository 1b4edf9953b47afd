#include "archivers/lzh_archive.h"

#include <fcntl.h>
#include <lhasa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "archivers/unlha.h"
#include "platform/codepage.h"

namespace archivers {
namespace {

constexpr uint8_t kFolderSeparator = 0xFF;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtFolderName = 0x02;
constexpr std::size_t kCopyChunk = 64 * 1024;
// A name part longer than this cannot be a file name on any of our file systems.
constexpr std::size_t kMaxPartBytes = 255;

// The CRC of LZH data: CRC-16 with the polynomial 0xA001 (reflected), starting at 0.
class Crc16 {
  public:
    Crc16() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = i;
            for (int j = 0; j < 8; ++j) r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
            table_[i] = static_cast<uint16_t>(r);
        }
    }
    void Add(const uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) crc_ = static_cast<uint16_t>(table_[(crc_ ^ p[i]) & 0xFF] ^ (crc_ >> 8));
    }
    uint16_t Value() const { return crc_; }

  private:
    std::array<uint16_t, 256> table_{};
    uint16_t crc_ = 0;
};

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

std::string ToNative(std::string_view stored, bool fromUnix) {
    if (fromUnix && IsValidUtf8(stored)) return std::string(stored);
    return platform::codepage::ToUtf8(stored);
}

std::string ToReport(std::string_view native) {
    return platform::codepage::FromUtf8(native);
}

// Splits stored bytes into parts at the separators; `first` is set when the text began with one (an
// absolute name).
void SplitStored(std::string_view text, bool backslash, std::vector<std::string>& parts, bool* leading) {
    std::string part;
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = platform::codepage::CharLength(text, i);
        const auto b = static_cast<uint8_t>(text[i]);
        const bool separator = n == 1 && (b == '/' || b == kFolderSeparator || (backslash && b == '\\'));
        if (separator) {
            if (!any && part.empty() && leading) *leading = true;
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part.append(text.substr(i, n));
        }
        any = true;
        i += n;
    }
    parts.push_back(std::move(part));
}

// The stored folder and name fields of a member, read from the header's own bytes: liblhasa turns every
// backslash of a name into '/' (the second byte of a double-byte character too) and quietly drops ".."
// parts, and a refusal must see what the archive says.
void StoredNames(const LHAFileHeader& h, std::string* folder, std::string* name) {
    const uint8_t* raw = h.raw_data;
    const std::size_t len = h.raw_data_len;
    std::size_t ext = 0;
    if (h.header_level == 0 || h.header_level == 1) {
        if (len < 22) return;
        const std::size_t n = raw[21];
        if (22 + n > len) return;
        name->assign(reinterpret_cast<const char*>(raw + 22), n);
        if (h.header_level == 0) return;
        ext = raw[0];  // the base header's length: its last two bytes are the first extension's size
    } else if (h.header_level == 2) {
        ext = 24;
    } else {
        // Level 3 is rare and its fields are 32 bits wide: the library's reading is taken as it is.
        if (h.path) folder->assign(h.path);
        if (h.filename) name->assign(h.filename);
        return;
    }
    while (ext + 2 <= len) {
        const std::size_t size = raw[ext] | (static_cast<std::size_t>(raw[ext + 1]) << 8);
        if (size == 0 || size < 3 || ext + 2 + size > len) break;
        const uint8_t type = raw[ext + 2];
        const char* data = reinterpret_cast<const char*>(raw + ext + 3);
        const std::size_t dataLen = size - 3;
        if (type == kExtFileName) name->assign(data, dataLen);
        if (type == kExtFolderName) folder->assign(data, dataLen);
        ext += size;
    }
}

bool IsDrive(std::string_view part) {
    return part.size() == 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// ---- the archive as a stream ------------------------------------------------------------------------

// An archive opened for reading: a regular file only (a FIFO would hold the caller for ever).
class Archive {
  public:
    explicit Archive(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        size_ = static_cast<uint64_t>(st.st_size);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Whether the first member starts at the file's first byte (an archive that does not is one
        // with a program before it, whose end the library finds by itself).
        uint8_t head[7] = {};
        plain_ = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && head[2] == '-' &&
                 head[6] == '-';
        file_ = ::fdopen(fd, "rb");
        if (!file_) {
            ::close(fd);
            return;
        }
        stream_ = lha_input_stream_from_FILE(file_);
        if (stream_) reader_ = lha_reader_new(stream_);
        if (reader_) lha_reader_set_dir_policy(reader_, LHA_READER_DIR_PLAIN);
    }
    ~Archive() {
        if (reader_) lha_reader_free(reader_);
        if (stream_) lha_input_stream_free(stream_);
        if (file_) std::fclose(file_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool ok() const { return reader_ != nullptr; }
    LHAFileHeader* Next() {
        LHAFileHeader* h = lha_reader_next_file(reader_);
        if (h) {
            ++members_;
            end_ += h->raw_data_len + h->compressed_length;
        }
        return h;
    }
    std::size_t Read(uint8_t* buf, std::size_t n) { return lha_reader_read(reader_, buf, n); }
    std::size_t Members() const { return members_; }

    // After Next gave null: whether the archive ended where it should, at the end of the file or at
    // its end mark (a 0 byte), rather than in the middle of a header or a member's data.
    bool EndedCleanly() const {
        if (members_ == 0) return false;
        if (!plain_) return true;
        if (end_ == size_) return true;
        if (end_ > size_) return false;
        uint8_t mark = 1;
        return ::pread(::fileno(file_), &mark, 1, static_cast<off_t>(end_)) == 1 && mark == 0;
    }

  private:
    FILE* file_ = nullptr;
    LHAInputStream* stream_ = nullptr;
    LHAReader* reader_ = nullptr;
    uint64_t size_ = 0;
    uint64_t end_ = 0;
    std::size_t members_ = 0;
    bool plain_ = false;
};

bool IsFolderEntry(const LHAFileHeader& h) {
    return std::strcmp(h.compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
}

// Reads the current member's data, each piece handed to `sink`; true when its length and CRC are right.
template <typename Sink>
bool ReadMember(Archive& archive, const LHAFileHeader& h, std::vector<uint8_t>& buffer, Sink&& sink) {
    Crc16 crc;
    std::size_t total = 0;
    for (;;) {
        const std::size_t n = archive.Read(buffer.data(), buffer.size());
        if (n == 0) break;
        crc.Add(buffer.data(), n);
        total += n;
        if (!sink(buffer.data(), n)) return false;
    }
    return total == h.length && crc.Value() == h.crc;
}

// ---- writing inside the destination -----------------------------------------------------------------

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes it now; false when the close reported an error (a write that did not reach the disk).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// Opens (making them as needed) the folders `parts[0, count)` below `base`, never through a link.
Fd OpenFolders(int base, const std::vector<std::string>& parts, std::size_t count) {
    Fd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < count && current.ok(); ++i) {
        if (::mkdirat(current.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return Fd();
        current = Fd(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

std::string TempName() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".kvlzh%016llx", static_cast<unsigned long long>(random()));
    return name;
}

enum class Written { kDone, kKept, kDamaged, kTaken, kFailed };

// Writes the current member into `name` in the folder `dir`: into a new file beside it, renamed over
// the name only when the data were whole. A regular file already there stays when it is as new as the
// member or newer; anything else by that name (a folder, a link) is left alone and the member refused.
Written WriteFile(Archive& archive, const LHAFileHeader& h, int dir, const std::string& name,
                  std::vector<uint8_t>& buffer) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return Written::kTaken;
        if (st.st_mtime >= static_cast<time_t>(h.timestamp)) return Written::kKept;
    }
    const mode_t mode = LHA_FILE_HAVE_EXTRA(&h, LHA_FILE_UNIX_PERMS) ? (h.unix_perms & 0777) : 0666;
    std::string temp;
    Fd out;
    for (int attempt = 0; attempt < 8 && !out.ok(); ++attempt) {
        temp = TempName();
        out = Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out.ok() && errno != EEXIST) break;
    }
    if (!out.ok()) return Written::kFailed;
    bool writeFailed = false;
    const bool whole = ReadMember(archive, h, buffer, [&](const uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(out.get(), p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                writeFailed = true;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    });
    if (whole && !writeFailed && h.timestamp != 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(h.timestamp), 0}};
        ::futimens(out.get(), times);
    }
    const bool closed = out.Close();
    if (!whole || writeFailed || !closed || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return whole ? Written::kFailed : Written::kDamaged;
    }
    return Written::kDone;
}

void Line(std::string& report, std::string_view name, std::string_view what) {
    report.append(name);
    report.append("\t");
    report.append(what);
    report.append("\n");
}

// The member's name in the report: as it is extracted, or, when it is refused, as the archive has it.
std::string ShownName(const MemberPath& path, std::string_view folder, std::string_view name, bool fromUnix) {
    std::string native;
    if (path.fault == MemberPath::kNone) {
        for (const std::string& part : path.parts) native += (native.empty() ? "" : "/") + part;
    } else {
        std::string stored(folder);
        for (char& c : stored) c = static_cast<uint8_t>(c) == kFolderSeparator ? '/' : c;
        stored.append(name);
        for (char& c : stored) c = c == '\0' ? '?' : c;
        native = ToNative(stored, fromUnix);
    }
    return ToReport(native);
}

}  // namespace

MemberPath SplitMemberPath(std::string_view folder, std::string_view name, bool fromUnix) {
    MemberPath out;
    if (folder.find('\0') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        out.fault = MemberPath::kNul;
        return out;
    }
    std::vector<std::string> stored;
    bool absolute = false;
    if (!folder.empty()) SplitStored(folder, !fromUnix, stored, &absolute);
    bool nameAbsolute = false;
    SplitStored(name, !fromUnix, stored, &nameAbsolute);
    // A name that begins with a separator is absolute only on its own: after a folder it is a part
    // boundary.
    if (folder.empty()) absolute = nameAbsolute;
    if (!stored.empty() && IsDrive(stored.front())) absolute = true;
    if (absolute) {
        out.fault = MemberPath::kAbsolute;
        return out;
    }
    for (std::string& part : stored) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            out.fault = MemberPath::kParent;
            out.parts.clear();
            return out;
        }
        std::string native = ToNative(part, fromUnix);
        if (native.size() > kMaxPartBytes) native.resize(kMaxPartBytes);
        out.parts.push_back(std::move(native));
    }
    if (out.parts.empty()) out.fault = MemberPath::kEmpty;
    return out;
}

bool LinkStaysInside(std::string_view target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t ups = 0;
    bool down = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (down) return false;
            ++ups;
        } else if (!part.empty() && part != ".") {
            down = true;
        }
        start = end + 1;
    }
    return ups <= depth;
}

bool CheckArchive(const std::string& path, int mode) {
    Archive archive(path);
    if (!archive.ok()) return false;
    std::vector<uint8_t> buffer(kCopyChunk);
    while (LHAFileHeader* h = archive.Next()) {
        if (mode == UNLHA_CHECK_RAPID) return true;
        if (mode >= UNLHA_CHECK_FULLCRC && !IsFolderEntry(*h) &&
            !ReadMember(archive, *h, buffer, [](const uint8_t*, std::size_t) { return true; }))
            return false;
    }
    return archive.EndedCleanly();
}

ExtractResult Extract(const std::string& archivePath, const std::string& folder, bool withFolders) {
    ExtractResult result;
    auto fail = [&result](int code) {
        if (result.code == UNLHA_OK) result.code = code;
    };
    Archive archive(archivePath);
    if (!archive.ok()) {
        result.code = UNLHA_ERROR_ARCHIVE;
        Line(result.report, ToReport(archivePath), "not an archive that can be read");
        return result;
    }
    // The destination itself is the caller's choice: it is made, parents and all, when missing.
    {
        std::string made;
        for (std::size_t i = 0; i <= folder.size(); ++i) {
            if (i == folder.size() || (folder[i] == '/' && i > 0)) {
                made = folder.substr(0, i);
                if (!made.empty() && ::mkdir(made.c_str(), 0777) != 0 && errno != EEXIST) break;
            }
        }
    }
    Fd dest(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dest.ok()) {
        result.code = UNLHA_ERROR_FOLDER;
        Line(result.report, ToReport(folder), "the folder cannot be made or opened");
        return result;
    }
    std::vector<uint8_t> buffer(kCopyChunk);
    while (LHAFileHeader* h = archive.Next()) {
        std::string storedFolder, storedName;
        StoredNames(*h, &storedFolder, &storedName);
        const bool fromUnix = h->os_type == LHA_OS_TYPE_UNIX;
        const bool link = h->symlink_target != nullptr;
        std::string storedTarget;
        if (link) {
            // "name|target": the name is what stands before the bar, wherever the archive split it,
            // and the target all after it (the library's own copy has its '/' made '_').
            std::string joined = storedFolder.empty() ? storedName : storedFolder + '/' + storedName;
            const std::size_t bar = joined.find('|');
            storedTarget = bar == std::string::npos ? std::string() : joined.substr(bar + 1);
            for (char& c : storedTarget) c = static_cast<uint8_t>(c) == kFolderSeparator ? '/' : c;
            storedFolder.clear();
            storedName = joined.substr(0, bar);
        }
        MemberPath path = SplitMemberPath(storedFolder, storedName, fromUnix);
        const std::string shown = ShownName(path, storedFolder, storedName, fromUnix);
        if (path.fault == MemberPath::kAbsolute || path.fault == MemberPath::kParent ||
            path.fault == MemberPath::kNul) {
            Line(result.report, shown, "refused: the name leads out of the folder");
            fail(UNLHA_ERROR_REFUSED);
            continue;
        }
        if (path.fault == MemberPath::kEmpty) {
            if (!IsFolderEntry(*h)) {
                Line(result.report, shown, "refused: the member has no name");
                fail(UNLHA_ERROR_REFUSED);
            }
            continue;
        }
        if (IsFolderEntry(*h) && !link) {
            if (!withFolders) continue;
            if (!OpenFolders(dest.get(), path.parts, path.parts.size()).ok()) {
                Line(result.report, shown, "refused: a file or link stands in the folder's way");
                fail(UNLHA_ERROR_REFUSED);
            }
            continue;
        }
        if (!withFolders) path.parts.erase(path.parts.begin(), path.parts.end() - 1);
        const std::size_t depth = path.parts.size() - 1;
        const std::string target = link ? ToNative(storedTarget, fromUnix) : std::string();
        // Judged before anything is made for it.
        if (link && (!withFolders || !LinkStaysInside(target, depth))) {
            Line(result.report, shown, "refused: the link leads out of the folder");
            fail(UNLHA_ERROR_REFUSED);
            continue;
        }
        Fd dir = OpenFolders(dest.get(), path.parts, depth);
        if (!dir.ok()) {
            Line(result.report, shown, "refused: a file or link stands in the folder's way");
            fail(UNLHA_ERROR_REFUSED);
            continue;
        }
        const std::string& leaf = path.parts.back();
        if (link) {
            char existing[4096];
            const ssize_t n = ::readlinkat(dir.get(), leaf.c_str(), existing, sizeof existing);
            if (n >= 0 && std::string_view(existing, static_cast<std::size_t>(n)) == target) {
                Line(result.report, shown, "kept");
                continue;
            }
            if (::symlinkat(target.c_str(), dir.get(), leaf.c_str()) != 0) {
                Line(result.report, shown, errno == EEXIST ? "refused: the name is taken" : "cannot be written");
                fail(errno == EEXIST ? UNLHA_ERROR_REFUSED : UNLHA_ERROR_WRITE);
                continue;
            }
            Line(result.report, shown, "extracted");
            continue;
        }
        switch (WriteFile(archive, *h, dir.get(), leaf, buffer)) {
            case Written::kDone:
                Line(result.report, shown, "extracted");
                break;
            case Written::kKept:
                Line(result.report, shown, "kept: the file there is as new or newer");
                break;
            case Written::kDamaged:
                Line(result.report, shown, "damaged: its data do not match their CRC");
                fail(UNLHA_ERROR_DAMAGED);
                break;
            case Written::kTaken:
                Line(result.report, shown, "refused: a folder or link has its name");
                fail(UNLHA_ERROR_REFUSED);
                break;
            case Written::kFailed:
                Line(result.report, shown, "cannot be written");
                fail(UNLHA_ERROR_WRITE);
                break;
        }
    }
    if (!archive.EndedCleanly()) {
        Line(result.report, ToReport(archivePath), archive.Members() == 0 ? "not an LZH archive"
                                                                          : "damaged: the archive ends too soon");
        fail(archive.Members() == 0 ? UNLHA_ERROR_ARCHIVE : UNLHA_ERROR_DAMAGED);
    }
    return result;
}

bool ArchiveHoldsFile(const std::string& archivePath, std::string_view memberName, const std::string& file) {
    Archive archive(archivePath);
    if (!archive.ok()) return false;
    std::vector<uint8_t> buffer(kCopyChunk);
    std::vector<uint8_t> mine(kCopyChunk);
    bool holds = false;
    while (LHAFileHeader* h = archive.Next()) {
        std::string folder, name;
        StoredNames(*h, &folder, &name);
        if (!folder.empty() || name != memberName || IsFolderEntry(*h)) continue;
        // The last member of that name is the one a reader ends with: it alone decides.
        Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return false;
        bool same = ReadMember(archive, *h, buffer, [&](const uint8_t* p, std::size_t n) {
            while (n > 0) {
                const ssize_t got = ::read(in.get(), mine.data(), std::min(n, mine.size()));
                if (got <= 0 || std::memcmp(mine.data(), p, static_cast<std::size_t>(got)) != 0) return false;
                p += got;
                n -= static_cast<std::size_t>(got);
            }
            return true;
        });
        uint8_t extra = 0;
        holds = same && ::read(in.get(), &extra, 1) == 0;
    }
    return holds && archive.EndedCleanly();
}

}  // namespace archivers
