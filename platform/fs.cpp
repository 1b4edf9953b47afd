/*
 * Carries out file and folder operations on code page 932 paths through POSIX calls that take
 * UTF-8 names. A caller's path passes through Native, which refuses one that would not convert
 * unchanged, before a system call sees it. Failures come back as a Status with an errno value and
 * a message. The lookups of well-known folders stay in native form until FolderFromNative converts
 * the result and sees to its closing slash. Whole-file reads and atomic writes are left to
 * helpers, whose error text is converted on the way back.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/file_read.h"

namespace platform::fs {

namespace {

// user-dirs.dirs is a few lines; anything far larger is not that file.
constexpr std::size_t kUserDirsMaxBytes = 64 * 1024;

// Bytes of the CP932 character at s[i]: a lead byte counts with its trail byte only when one follows,
// so a stray lead byte cannot hide the separator or the end after it.
std::size_t CharAt(std::string_view s, std::size_t i) {
    // The caller must pass an i inside s, as s[i] is read unchecked; the trail byte is read only
    // after its own bounds test.
    if (codepage::IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() &&
        codepage::IsTrailByte(static_cast<uint8_t>(s[i + 1])))
        return 2;
    return 1;
}

std::string ErrorText(int error) {
    char buf[256];
    // strerror_r's text follows the locale, which is UTF-8 where it is not plain ASCII.
    return codepage::FromUtf8(strerror_r(error, buf, sizeof buf));
}

Status Fail(std::string_view path, int error, std::string_view why = {}) {
    Status s;
    s.error = error;
    s.message = std::string(path) + ": " + (why.empty() ? ErrorText(error) : std::string(why));
    return s;
}

// To be called straight after the failing call: errno is read here as an argument, before Fail
// builds strings that could change it.
Status FailErrno(std::string_view path) {
    return Fail(path, errno);
}

// The file system's form of a CP932 path, or a failed status when the conversion would change what the
// path names.
bool Native(std::string_view path, std::string* native, Status* status) {
    // System calls stop at the first NUL, so a path such as "a", NUL, "b" would quietly name "a".
    if (path.find('\0') != std::string_view::npos) {
        *status = Fail(path, EINVAL, "the path holds a NUL byte");
        return false;
    }
    bool lossless = true;
    *native = codepage::ToUtf8(path, &lossless);
    if (!lossless) {
        *status = Fail(path, EILSEQ, "the path holds bytes that are not code page 932 characters");
        return false;
    }
    return true;
}

void FillTimes(const struct stat& st, std::int64_t* seconds, std::uint32_t* nanoseconds) {
    *seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (nanoseconds) *nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
}

// Links are followed: a link is described by its target, and one whose target is gone fails as
// missing.
bool StatNative(const std::string& native, struct stat* st) {
    return ::stat(native.c_str(), st) == 0;
}

// A folder's CP932 result from its native path.
FolderResult FolderFromNative(std::string native) {
    FolderResult r;
    // "/srv/x" becomes "/srv/x/", while "/" stays as it is; an empty name also ends up as "/".
    if (native.empty() || native.back() != '/') native += '/';
    bool lossless = true;
    std::string cp932 = codepage::FromUtf8(native, &lossless);
    if (!lossless) {
        r.status = Fail(cp932, EILSEQ, "the folder's name holds characters that code page 932 does not have");
        return r;
    }
    r.path = std::move(cp932);
    return r;
}

FolderResult FolderFailure(Status s) {
    FolderResult r;
    r.status = std::move(s);
    return r;
}

// Null and the empty string both count as not absolute, so a result of getenv can be passed in
// directly, and a string that passes has at least one character.
bool IsAbsolute(const char* s) {
    return s && s[0] == '/';
}

// The home folder as the file system names it, ending with '/'.
std::optional<std::string> HomeNative(Status* status) {
    std::string home;
    if (const char* env = std::getenv("HOME"); IsAbsolute(env)) {
        home = env;
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it knows no limit; 16384 bytes are then the starting size.
        std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        int e;
        // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB; an ERANGE
        // at that size ends the loop and is reported as the error.
        while ((e = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
               buf.size() < (1u << 20))
            buf.resize(buf.size() * 2);
        // A user without an entry gives e == 0 and a null found, which is why ENOENT has to be
        // supplied here.
        if (e != 0 || !found || !IsAbsolute(found->pw_dir)) {
            *status = Fail("HOME", e != 0 ? e : ENOENT, "the home folder is not known");
            return std::nullopt;
        }
        // pw_dir points into buf, so the text must be copied before buf goes out of scope.
        home = found->pw_dir;
    }
    if (home.back() != '/') home += '/';
    return home;
}

std::optional<std::string> ConfigNative(Status* status) {
    if (const char* env = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(env)) {
        std::string config = env;
        if (config.back() != '/') config += '/';
        return config;
    }
    // The home folder is looked up only when XDG_CONFIG_HOME is of no use, so a missing home does
    // no harm while that variable is set to an absolute path.
    auto home = HomeNative(status);
    if (!home) return std::nullopt;
    return *home + ".config/";
}

// The value of `key` in user-dirs.dirs: lines KEY="$HOME/..." or KEY="/...", read as the shell that
// file is written for would (a backslash keeps the next $ ` " or \ literal; the last assignment holds).
// Any other form is ignored, as the desktop's own readers do.
std::optional<std::string> ParseUserDir(std::string_view text, std::string_view key,
                                        const std::string& home) {
    // Overwritten by each valid assignment, so a malformed line further down leaves the earlier
    // value standing.
    std::optional<std::string> result;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        // Also turns away longer names that merely begin with the key, such as XDG_DOCUMENTS_DIR2.
        if (!line.starts_with("=\"")) continue;
        line.remove_prefix(2);

        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            // An escaped quote is added to the value here and so does not end it. A backslash
            // before another character is kept as an ordinary one.
            if (c == '\\' && i + 1 < line.size() && std::strchr("$`\"\\", line[i + 1])) {
                value.push_back(line[++i]);
                continue;
            }
            value.push_back(c);
        }
        if (!closed) continue;
        // The sixth character is checked so that "$HOMEX/a" is not taken for the home folder; it
        // then fails the test for a leading '/' and is ignored.
        if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
            // home already ends with '/', so the slashes after $HOME are removed: with home
            // "/srv/u/", "$HOME/Docs" gives "/srv/u/Docs", and "$HOME" alone gives "/srv/u/".
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            value = home + rest;
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        result = std::move(value);
    }
    return result;
}

}  // namespace

std::string ToNativePath(std::string_view cp932) {
    return codepage::ToUtf8(cp932);
}

std::string FromNativePath(std::string_view native) {
    return codepage::FromUtf8(native);
}

std::string FromNativePath(std::string_view native, bool* lossless) {
    if (lossless) *lossless = true;
    return codepage::FromUtf8(native, lossless);
}

// False covers more than a missing file: a path that does not convert, or one that stat may not
// reach, gives the same answer.
bool Exists(std::string_view path) {
    std::string native;
    Status s;
    struct stat st {};
    return Native(path, &native, &s) && StatNative(native, &st);
}

bool IsFolder(std::string_view path) {
    std::string native;
    Status s;
    struct stat st {};
    return Native(path, &native, &s) && StatNative(native, &st) && S_ISDIR(st.st_mode);
}

bool IsReadOnlyFile(std::string_view path) {
    std::string native;
    Status s;
    struct stat st {};
    if (!Native(path, &native, &s) || !StatNative(native, &st) || S_ISDIR(st.st_mode)) return false;
    // The mode is looked at first because access grants root writing even to a file of mode 0444.
    // access in turn catches what the bits do not show, such as a read-only file system or another
    // user's file.
    return (st.st_mode & 0222) == 0 || ::access(native.c_str(), W_OK) != 0;
}

Status GetFileInfo(std::string_view path, FileInfo* info) {
    *info = FileInfo{};
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    struct stat st {};
    if (!StatNative(native, &st)) return FailErrno(path);
    // For a folder the size is whatever stat reports, unlike in ListFolder, which gives 0.
    info->isFolder = S_ISDIR(st.st_mode);
    info->size = static_cast<std::uint64_t>(st.st_size);
    FillTimes(st, &info->modifiedTime, &info->modifiedNanoseconds);
    return {};
}

Status SetModifiedTime(std::string_view path, std::int64_t seconds) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    // The first entry is the access time and the second the modification time; both are set to the
    // same whole second.
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) return FailErrno(path);
    return {};
}

// Makes the last folder of the path only. A missing parent and an existing folder are both
// failures here, unlike in CreateFolders. The process's umask narrows mode.
Status CreateFolder(std::string_view path, unsigned mode) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    if (::mkdir(native.c_str(), static_cast<mode_t>(mode)) != 0) return FailErrno(path);
    return {};
}

Status CreateFolders(std::string_view path, unsigned mode) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    if (native.empty()) return Fail(path, ENOENT);
    // Each i that ends a component gives a prefix to create: "/x//y" makes "/x" at i = 2, skips i
    // = 3 and makes "/x//y" at i = 5. Starting at 1 keeps the root's own slash from giving an
    // empty prefix. Folders made before a failure stay.
    for (std::size_t i = 1; i <= native.size(); ++i) {
        if (i < native.size() && native[i] != '/') continue;
        if (native[i - 1] == '/') continue;  // "//" or a trailing '/'
        const std::string prefix = native.substr(0, i);
        if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0) continue;
        // Kept because the stat below may overwrite errno, and mkdir's reason is the one to report
        // when nothing usable is there.
        const int e = errno;
        // An existing folder is what we want, whatever mkdir said about it (EEXIST, or EACCES in a
        // parent we may not write to).
        struct stat st {};
        if (StatNative(prefix, &st)) {
            if (S_ISDIR(st.st_mode)) continue;
            return Fail(FromNativePath(prefix), ENOTDIR);
        }
        return Fail(FromNativePath(prefix), e);
    }
    return {};
}

// A link is removed itself, not the file it points to.
Status RemoveFile(std::string_view path) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    if (::unlink(native.c_str()) != 0) return FailErrno(path);
    return {};
}

Status Rename(std::string_view from, std::string_view to, RenameMode mode) {
    std::string nativeFrom, nativeTo;
    Status s;
    if (!Native(from, &nativeFrom, &s) || !Native(to, &nativeTo, &s)) return s;
    if (mode == RenameMode::kReplace) {
        if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) return FailErrno(from);
        return {};
    }
    if (::renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // EINVAL and ENOSYS may mean that the flag or the call is not supported, so they go on to the
    // fallback. EINVAL also comes from moving a folder into itself, which the plain rename below
    // refuses again. EEXIST is about the target, so the message names that path.
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? FailErrno(to) : FailErrno(from);
    // A file system without the one-step form: check, then rename.
    struct stat st {};
    // lstat rather than stat, so that a link whose target is gone still counts as occupying the
    // name.
    if (::lstat(nativeTo.c_str(), &st) == 0) return Fail(to, EEXIST);
    if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) return FailErrno(from);
    return {};
}

Status WriteFileAtomically(std::string_view path, std::string_view bytes) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    std::string error;
    // Cleared so that a value left by some earlier call is not reported as this failure's cause;
    // EIO stands in when the helper leaves none.
    errno = 0;
    if (platform::WriteFileAtomically(native, bytes, &error)) return {};
    s.error = errno != 0 ? errno : EIO;
    s.message = codepage::FromUtf8(error);
    return s;
}

Status ReadFile(std::string_view path, std::size_t maxBytes, std::string* bytes) {
    bytes->clear();
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    // Checked before opening: opening a FIFO or a device to read could block or have effects.
    struct stat st {};
    if (!StatNative(native, &st)) return FailErrno(path);
    if (S_ISDIR(st.st_mode)) return Fail(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return Fail(path, EINVAL, "not a regular file");
    // Gives this case its own EFBIG and message. ReadFileLimited measures again on the open
    // descriptor, as the file may change in between.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return Fail(path, EFBIG,
                    "the file is too large (" + std::to_string(st.st_size) + " bytes, at most " +
                        std::to_string(maxBytes) + ")");
    }
    std::string error;
    errno = 0;
    switch (ReadFileLimited(native, maxBytes, bytes, &error)) {
        case FileReadResult::kRead:
            return {};
        case FileReadResult::kMissing:
            s.error = ENOENT;
            break;
        case FileReadResult::kFailed:
            // It changed since the check above, or reading failed.
            s.error = errno != 0 ? errno : EFBIG;
            break;
    }
    bytes->clear();
    s.message = codepage::FromUtf8(error);
    return s;
}

// Compares whole names, a character at a time, and goes back only to the last '*'. Earlier stars
// need no second try, since they took the shortest stretch that worked and left the most for what
// follows. With "*b" and "abb", the star first takes "a"; the pattern then ends before the name
// does, so the star takes "ab" and the last "b" matches.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
    // Folds ASCII letters alone. Double-byte characters are compared exactly further down, because
    // a trail byte can have the value of a capital letter.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t p = 0, n = 0;
    // Where the last '*' was, and how much of the name it has taken: on a mismatch it takes one more
    // character and matching resumes after it.
    std::size_t starP = std::string_view::npos, starN = 0;
    for (;;) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (n == name.size()) {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size()) return true;
            // ".*" at the end also stands for "no extension at all".
            std::size_t q = p;
            // "*.*" thus matches "readme": the star takes the whole name and ".*" is left over. A
            // pattern ending in a bare '.' gets no such allowance.
            if (pattern[q] == '.' && q + 1 < pattern.size() && pattern[q + 1] == '*') {
                q += 2;
                while (q < pattern.size() && pattern[q] == '*') ++q;
                if (q == pattern.size()) return true;
            }
            // No return to the star here: letting it take more would leave even less of the name
            // for the rest of the pattern.
            return false;
        }
        if (p < pattern.size()) {
            const std::size_t pl = CharAt(pattern, p);
            const std::size_t nl = CharAt(name, n);
            bool same;
            // '?' stands for a whole character, so it also takes both bytes of a double-byte one.
            if (pl == 1 && pattern[p] == '?') {
                same = true;
            } else if (pl != nl) {
                same = false;
            } else if (pl == 1) {
                same = fold(pattern[p]) == fold(name[n]);
            } else {
                same = pattern.substr(p, 2) == name.substr(n, 2);
            }
            if (same) {
                p += pl;
                n += nl;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        // The star grows by a whole character, so matching does not resume between a lead byte and
        // its trail byte.
        starN += CharAt(name, starN);
        n = starN;
        p = starP;
    }
}

Status ListFolder(std::string_view folder, std::string_view pattern, std::vector<FolderEntry>* entries) {
    entries->clear();
    std::string native;
    Status s;
    if (!Native(folder, &native, &s)) return s;
    // An empty folder path means the current folder, as opendir would refuse an empty name.
    if (native.empty()) native = ".";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), ::closedir);
    if (!dir) return FailErrno(folder);
    const int fd = ::dirfd(dir.get());
    for (;;) {
        // readdir returns null both at the end and on an error; errno tells them apart only if it
        // was zero before the call.
        errno = 0;
        const struct dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) {
                s = FailErrno(folder);
                entries->clear();
                return s;
            }
            break;
        }
        const std::string_view onDisk = d->d_name;
        if (onDisk == "." || onDisk == "..") continue;
        FolderEntry e;
        // The converted name may have lost characters, which lossless records; nativeName below
        // keeps the exact bytes on disk.
        e.name = FromNativePath(onDisk, &e.lossless);
        if (!MatchWildcard(pattern, e.name)) continue;
        e.nativeName = onDisk;
        struct stat st {};
        // The link's target is described first, and the link itself when the target cannot be
        // reached. If both calls fail, perhaps because the entry has just been removed, it is
        // still listed with its default fields.
        if (::fstatat(fd, d->d_name, &st, 0) == 0 ||
            ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.isFolder = S_ISDIR(st.st_mode);
            e.size = e.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
            FillTimes(st, &e.modifiedTime, nullptr);
        }
        entries->push_back(std::move(e));
    }
    // Order is by bytes, not by locale. Different names on disk can convert to the same text, so
    // the native name settles ties and keeps the order independent of readdir's.
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.name != b.name ? a.name < b.name : a.nativeName < b.nativeName;
    });
    return {};
}

FolderResult CurrentFolder() {
    // Given no buffer, getcwd allocates one of the right size with malloc, hence std::free as the
    // deleter.
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    if (!cwd) return FolderFailure(FailErrno("."));
    return FolderFromNative(cwd.get());
}

Status SetCurrentFolder(std::string_view path) {
    std::string native;
    Status s;
    if (!Native(path, &native, &s)) return s;
    // The current folder belongs to the process, so this changes what relative paths mean on its
    // other threads as well.
    if (::chdir(native.c_str()) != 0) return FailErrno(path);
    return {};
}

FolderResult HomeFolder() {
    Status s;
    auto home = HomeNative(&s);
    if (!home) return FolderFailure(std::move(s));
    return FolderFromNative(std::move(*home));
}

FolderResult ConfigFolder() {
    Status s;
    auto config = ConfigNative(&s);
    if (!config) return FolderFailure(std::move(s));
    return FolderFromNative(std::move(*config));
}

FolderResult RuntimeFolder() {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    if (!IsAbsolute(env))
        return FolderFailure(Fail("XDG_RUNTIME_DIR", ENOENT, "the runtime folder is not set"));
    return FolderFromNative(env);
}

FolderResult DocumentsFolder() {
    Status s;
    auto home = HomeNative(&s);
    if (!home) return FolderFailure(std::move(s));
    if (auto config = ConfigNative(&s)) {
        std::string text;
        // A missing, oversized or unreadable file is not an error, and neither is one without a
        // usable entry: the result is then Documents under the home folder.
        if (ReadFileLimited(*config + "user-dirs.dirs", kUserDirsMaxBytes, &text, nullptr) ==
            FileReadResult::kRead) {
            if (auto documents = ParseUserDir(text, "XDG_DOCUMENTS_DIR", *home))
                return FolderFromNative(std::move(*documents));
        }
    }
    return FolderFromNative(*home + "Documents/");
}

FolderResult ProgramFolder() {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
        if (n < 0) return FolderFailure(FailErrno("/proc/self/exe"));
        // readlink cuts a long target without saying so, and a full buffer may be such a cut. A
        // target of exactly 256 bytes is therefore read again with 512; a shorter result is known
        // to be complete.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return FolderFailure(Fail("/proc/self/exe", ENOENT));
    // Keeps the slash: "/opt/app/prog" becomes "/opt/app/".
    target.resize(slash + 1);
    return FolderFromNative(std::move(target));
}

std::string ReduceToLastComponent(std::string_view name) {
    std::size_t start = 0;  // of the component being read
    std::size_t lastBegin = 0, lastEnd = 0;
    for (std::size_t i = 0; i < name.size();) {
        // A trail byte can have the value of '\\', so double-byte characters are stepped over
        // whole and not split in the middle.
        const std::size_t len = CharAt(name, i);
        if (len == 1 && (name[i] == '/' || name[i] == '\\')) {
            // Empty components do not replace the last one found, so trailing separators are
            // ignored: "dir\\a.txt//" gives "a.txt".
            if (i > start) lastBegin = start, lastEnd = i;
            start = i + 1;
        }
        i += len;
    }
    if (name.size() > start) lastBegin = start, lastEnd = name.size();
    std::string component(name.substr(lastBegin, lastEnd - lastBegin));
    // "a/.." gives an empty string and does not fall back to "a", so callers must be ready for an
    // empty result.
    if (component.empty() || component == "." || component == "..") return {};
    // Control bytes are never trail bytes, so each one found here stands alone.
    for (char& c : component) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) c = '_';
    }
    return component;
}

}  // namespace platform::fs
