// A file being received. It never destroys what was there before a transfer that does not end well:
// a new file (or one that replaces an old one) is written beside its final name and takes that name
// only when it has arrived whole; a file appended to goes back to its old length when the transfer
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TransferContext;

class ReceiveFile {
  public:
    ReceiveFile() = default;
    // A file still open is abandoned.
    ~ReceiveFile() { Abandon(); }
    ReceiveFile(const ReceiveFile&) = delete;
    ReceiveFile& operator=(const ReceiveFile&) = delete;

    // A file for `path` (code page 932) that replaces whatever has that name once Commit is called.
    // The data goes to a temporary file in the same folder until then. False (with Error) when the
    // temporary file cannot be made, or the path names a folder.
    bool Create(std::string_view path);
    // The existing file `path`, to be continued at its end. A DOS end-of-file mark (0x1A) as its last
    // byte is overwritten by the first byte received. False when the file does not exist or cannot be
    // written.
    bool Append(std::string_view path);

    bool IsOpen() const { return fd_ >= 0; }
    // All of `data`, or false with Error.
    bool Write(const void* data, std::size_t size);

    // Keeps what arrived: the file takes its final name, and with `modifiedTime` other than 0 that
    // last-write time (seconds since 1970-01-01 UTC). False (with Error) when that fails; the
    // temporary file is gone then, and an old file of that name is untouched.
    bool Commit(int64_t modifiedTime = 0);
    // Throws away what arrived. Nothing when no file is open.
    void Abandon();

    // The final name, as given.
    const std::string& Path() const { return path_; }
    // errno of the failure and a message naming the file.
    int Error() const { return error_; }
    const std::string& ErrorText() const { return errorText_; }

  private:
    bool Fail(int error, const char* what);
    void CloseDescriptor();

    int fd_ = -1;
    bool appending_ = false;
    std::string path_;        // code page 932, as given
    std::string nativePath_;  // the final name on disk
    std::string tempPath_;    // the temporary file on disk (not when appending)
    // When appending: the length to go back to, and whether its last byte, an end-of-file mark, was
    // overwritten.
    int64_t appendFrom_ = 0;
    bool markOverwritten_ = false;
    int error_ = 0;
    std::string errorText_;
};

// A received file with the sender's time from the file's header (0: none).
struct ReceivedFileControl {
    ReceiveFile file;
    int64_t nFileTime = 0;
};

// Closes a received file at its end: with the sender's time when the transfer receives, keeps file
// times (TransferContext::bKeepFileTime) and the header gave one. Nothing when no file is open. False
// when the file could not be kept.
bool CloseReceivedFile(TransferContext* context, ReceivedFileControl* control);
