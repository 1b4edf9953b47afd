// A file opened with open(2): read, write, seek and size, closed when the object goes. Errors are kept
// as errno with its message, so a caller can say what went wrong instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class File {
  public:
    // Open flags; combine with |. kCreate makes the file when it is missing and, without kNoTruncate,
    // empties it when it exists. With kAppend every write goes to the end of the file as it is then,
    // so that writers sharing a file never write over each other.
    enum : unsigned {
        kRead = 1,
        kWrite = 2,
        kReadWrite = kRead | kWrite,
        kCreate = 4,
        kNoTruncate = 8,
        kAppend = 16,
    };
    // How a file is held against other writers: a shared hold lets other shared holders write too, an
    // exclusive one keeps every other holder out. Readers are never kept out: the holds are advisory
    // (flock), seen only by those who ask for one.
    enum class Hold { kShared, kExclusive };
    enum class Whence { kBegin, kCurrent, kEnd };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // `path` is a code page 932 path, as the program holds every path; it is converted to the file
    // system's names here. A path that does not convert unchanged is refused (EILSEQ; EINVAL for a NUL)
    // rather than opening some other file. An open file is closed first. False on failure (LastError).
    bool Open(std::string_view path, unsigned flags);
    // The same for a path that is already in the file system's own form (a temporary folder, a path
    // from the environment).
    bool OpenNative(const std::string& nativePath, unsigned flags);
    // The very file `opened` holds, opened again for reading through its descriptor rather than by its
    // path, so that a path changed meanwhile (a link put in its place) cannot name another file. The
    // file's own permissions still apply: one that may not be read fails with EACCES.
    bool OpenForReading(const File& opened);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Up to `size` bytes; 0 at the end of the file, -1 on an error.
    std::ptrdiff_t Read(void* buffer, std::size_t size);
    // All `size` bytes, or false on an error (a short write is continued, not reported as done).
    bool Write(const void* data, std::size_t size);
    // The new position from the start, or -1 on an error.
    int64_t Seek(int64_t offset, Whence whence);
    // The file's length in bytes, or -1 on an error.
    int64_t Size();
    // Cuts the file (or extends it with zeros) to `length` bytes; false on an error.
    bool Truncate(int64_t length);
    // Takes a hold without waiting; false (EWOULDBLOCK) when another holder's hold is in the way. The
    // hold lasts until the file is closed.
    bool TryHold(Hold hold);

    // errno of the last failed call (0 when none failed since the file was opened) and its text.
    int LastError() const { return m_error; }
    std::string LastErrorMessage() const;

    int Descriptor() const { return m_fd; }

  private:
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace platform
