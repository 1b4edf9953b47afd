// File-system access for code page 932 path strings; names are UTF-8 on disk.
//
// Every path given to or returned by this file is CP932, as the program holds all text; the conversion
// to the file system's names happens here and nowhere else. Paths use '/'; the folders returned here end
// with '/'. Nothing throws: a failure comes back as a Status holding errno and a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// A CP932 path to the UTF-8 bytes the file system sees, and back.
std::string ToNativePath(std::string_view cp932);
std::string FromNativePath(std::string_view native);
// The same, with `lossless` set false when the name holds characters CP932 does not have (they come
// back as stand-ins, so the result no longer names the same file).
std::string FromNativePath(std::string_view native, bool* lossless);

struct Status {
    int error = 0;        // an errno value; 0 for success
    std::string message;  // CP932: the path and what went wrong; empty on success

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
};

// A CP932 path that does not convert to the file system's names unchanged (bytes that are no CP932
// character, or a NUL) is refused with EILSEQ or EINVAL by every function below rather than quietly
// naming some other file.

// True when the path names something (a symbolic link counts by what it points to).
bool Exists(std::string_view path);
bool IsFolder(std::string_view path);
// True when the path names a file (not a folder) that is read-only: one nobody has write permission
// for, as a read-only attribute binds every user elsewhere, or one this process may not write.
bool IsReadOnlyFile(std::string_view path);

struct FileInfo {
    bool isFolder = false;
    std::uint64_t size = 0;
    std::int64_t modifiedTime = 0;  // last write, seconds since 1970-01-01 00:00 UTC
    std::uint32_t modifiedNanoseconds = 0;
};
Status GetFileInfo(std::string_view path, FileInfo* info);
// Sets the last-write (and last-access) time, as a received file takes its sender's time.
Status SetModifiedTime(std::string_view path, std::int64_t seconds);

// One folder; fails with EEXIST when something already has that name. `mode` is masked by the umask.
Status CreateFolder(std::string_view path, unsigned mode = 0777);
// Every missing folder along the path; success when the whole path already is a folder.
Status CreateFolders(std::string_view path, unsigned mode = 0777);
// A file (not a folder).
Status RemoveFile(std::string_view path);

enum class RenameMode {
    kFailIfExists,  // EEXIST when `to` exists, checked and renamed in one step
    kReplace,       // `to` is replaced in one step
};
Status Rename(std::string_view from, std::string_view to, RenameMode mode = RenameMode::kFailIfExists);

// Replaces the file's whole contents so that it is never seen half-written (see platform/atomic_file.h).
Status WriteFileAtomically(std::string_view path, std::string_view bytes);
// A whole regular file, refused with EFBIG when it is longer than `maxBytes`; `bytes` is empty on failure.
Status ReadFile(std::string_view path, std::size_t maxBytes, std::string* bytes);

// Windows-style wildcards on CP932 text: '*' any run of characters, '?' exactly one character, a
// double-byte character counting as one and never split; letters compared without case in ASCII only
// (double-byte characters and half-width kana exactly). A pattern ending in ".*" also matches a name
// without an extension, so "*.*" matches every name as it does on Windows.
bool MatchWildcard(std::string_view pattern, std::string_view name);

struct FolderEntry {
    std::string name;        // CP932
    std::string nativeName;  // the name on disk
    // False when the name on disk has characters CP932 lacks: `name` then holds stand-ins ("?") and
    // does not lead back to the file; use `nativeName`.
    bool lossless = true;
    bool isFolder = false;
    std::uint64_t size = 0;
    std::int64_t modifiedTime = 0;  // seconds since 1970-01-01 00:00 UTC
};
// The entries of `folder` whose CP932 names match `pattern`, sorted by name; "." and ".." are left out.
// An entry whose details cannot be read (a dangling symbolic link) is listed with size and time 0.
Status ListFolder(std::string_view folder, std::string_view pattern, std::vector<FolderEntry>* entries);

// A folder of the user or the program, CP932, ending with '/'. `path` is empty when the status fails,
// which includes a folder whose name CP932 cannot hold (EILSEQ).
struct FolderResult {
    std::string path;
    Status status;

    bool ok() const { return status.ok(); }
};
FolderResult CurrentFolder();
Status SetCurrentFolder(std::string_view path);
// $HOME, else the user's entry in the password database.
FolderResult HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config/.
FolderResult ConfigFolder();
// $XDG_RUNTIME_DIR when it is an absolute path; ENOENT when it is not set.
FolderResult RuntimeFolder();
// XDG_DOCUMENTS_DIR of <config folder>/user-dirs.dirs ("$HOME/..." or an absolute path, in double
// quotes), else ~/Documents/. The folder need not exist.
FolderResult DocumentsFolder();
// The folder of the running program.
FolderResult ProgramFolder();

// A file name that came from the other side of a line (a transfer header, an encoded file, a drop),
// reduced to a name that can only land in the folder it is written to: the last component, with '/'
// and '\' both separators (a trail byte 0x5C is never one) and trailing separators ignored ("a/b/"
// gives "b"); each control byte (below 0x20, and 0x7F) replaced by '_'. Empty when nothing usable is
// left: "", ".", ".." and names that are only separators are refused.
std::string ReduceToLastComponent(std::string_view name);

}  // namespace platform::fs
