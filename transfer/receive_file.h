// A file being received. It never destroys what was there before a transfer that does not end well:
// a new file (or one that replaces an old one) is written beside its final name and takes that name
// only when it has arrived whole; a file appended to goes back to its old length when the transfer
// fails. Nor does it destroy what nobody agreed to lose: only the file that had the name when the
// transfer began is ever replaced, never one that took the name while the data arrived.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TransferContext;

class ReceiveFile {
  public:
    ReceiveFile() = default;
    // A file still open, or waiting beside a taken name, is abandoned.
    ~ReceiveFile() { Abandon(); }
    ReceiveFile(const ReceiveFile&) = delete;
    ReceiveFile& operator=(const ReceiveFile&) = delete;

    // A file for `path` (code page 932) that replaces what has that name now once Commit is called.
    // The data goes to a temporary file in the same folder until then. False (with Error) when the
    // temporary file cannot be made, the path names a folder, or its last part is longer than the
    // folder's file system takes.
    bool Create(std::string_view path);
    // The existing file `path`, to be continued at its end. A DOS end-of-file mark (0x1A) as its last
    // byte is overwritten by the first byte received (unless KeepLastByte). False when the file does
    // not exist or cannot be written.
    bool Append(std::string_view path);
    // From now on appending (Append, CommitAppend) never overwrites the existing file's last byte: for
    // protocols whose files carry no padding, where that byte is data.
    void KeepLastByte() { overwriteMark_ = false; }

    bool IsOpen() const { return fd_ >= 0; }
    // All of `data`, or false with Error.
    bool Write(const void* data, std::size_t size);

    // Keeps what arrived: the file takes its final name, and with `modifiedTime` other than 0 that
    // last-write time (seconds since 1970-01-01 UTC). False (with Error) when that fails; the
    // temporary file is gone then, and an old file of that name is untouched. When the name holds
    // something other than what Create (or Retarget) found there, nothing is replaced: false with
    // NameTaken(), and what arrived waits beside the name for Retarget and Commit again, for
    // CommitAppend, or for Abandon.
    bool Commit(int64_t modifiedTime = 0);
    // The last Commit found the name taken; what arrived waits.
    bool NameTaken() const { return taken_; }
    // While what arrived waits: it is to take `path` (code page 932; the same name again, or another)
    // and may replace what has that name now. False (with Error) as Create; what arrived still waits.
    bool Retarget(std::string_view path);
    // While what arrived waits: it is appended to the file that has the name now, as Append would
    // (an end-of-file mark overwritten), with `modifiedTime` as Commit. False (with Error) when that
    // fails; the file then goes back to its old contents and what arrived is gone.
    bool CommitAppend(int64_t modifiedTime = 0);
    // Throws away what arrived. Nothing when no file is open or waiting.
    void Abandon();

    // The final name, as given.
    const std::string& Path() const { return path_; }
    // errno of the failure and a message naming the file.
    int Error() const { return error_; }
    const std::string& ErrorText() const { return errorText_; }

  private:
    // What a name held when we looked: nothing, or the entry (a file, a link, ...) with this identity.
    struct Occupant {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        mode_t mode = 0;
    };

    bool Fail(int error, const char* what);
    void CloseDescriptor();
    // Takes `path` as the final name: its native form, and what it holds now. False with Error.
    bool TakeName(std::string_view path);
    // Moves the waiting temporary file to the final name, replacing only `replaces_`.
    bool Place();

    int fd_ = -1;
    bool appending_ = false;
    bool taken_ = false;
    std::string path_;        // code page 932, as given
    std::string nativePath_;  // the final name on disk
    std::string tempPath_;    // the temporary file on disk (not when appending)
    // What had the final name when it was given: the one thing Commit may replace.
    Occupant replaces_;
    // When appending: the length to go back to, and whether its last byte, an end-of-file mark, was
    // overwritten.
    int64_t appendFrom_ = 0;
    bool markOverwritten_ = false;
    bool overwriteMark_ = true;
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
// when the file could not be kept, or its name was taken meanwhile (ReceiveFile::NameTaken).
bool CloseReceivedFile(TransferContext* context, ReceivedFileControl* control);

// How KeepReceivedFile ended.
enum class KeepResult {
    kKept,       // the file has its name (the one answered last)
    kRefused,    // its name was taken and the document refused the file: what arrived is gone
    kCancelled,  // the transfer was cancelled while the document was asked
    kFailed,     // the file could not be kept (the engine's write failure)
};
// CloseReceivedFile, and when the name was taken meanwhile, the file-exists question again
// (XferGetTakenName): another name or the same one (what has it now is replaced), appending to what has
// it, or refusing the file. A name taken again is asked about again, a few times at most.
KeepResult KeepReceivedFile(TransferContext* context, ReceivedFileControl* control);
