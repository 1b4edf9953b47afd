#include "transfer/receive_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/codepage.h"
#include "transfer/xfer_io.h"

namespace {

constexpr uint8_t kEndOfFileMark = 0x1A;
// Room left in a name for the temporary file's decorations within the usual 255-byte limit.
constexpr std::size_t kTempBaseBytes = 200;
constexpr int kTempNameTries = 16;

std::string TempSuffix() {
    static std::atomic<unsigned> counter{0};
    const auto ticks =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long mix =
        ticks ^ (static_cast<unsigned long long>(getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += kDigits[mix % 36];
        mix /= 36;
    }
    return suffix;
}

// How often a name taken while the data arrived is asked about before the file is given up: a new
// answer is normally free, but a name that keeps being taken must not hold the transfer for ever.
constexpr int kTakenNameQuestions = 8;

bool SetTimes(int fd, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fd, times) == 0;
}

std::string FolderOf(const std::string& nativePath) {
    const std::size_t slash = nativePath.rfind('/');
    return slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
}

std::string BaseOf(const std::string& nativePath) {
    const std::size_t slash = nativePath.rfind('/');
    return nativePath.substr(slash == std::string::npos ? 0 : slash + 1);
}

// A new temporary file beside `nativePath`: its descriptor (and name in `tempPath`), or -1 with errno.
int MakeTempFile(const std::string& nativePath, std::string* tempPath) {
    const std::string folder = FolderOf(nativePath);
    const std::string base = BaseOf(nativePath);
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        *tempPath = folder + "." + base.substr(0, kTempBaseBytes) + ".part-" + TempSuffix();
        const int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    tempPath->clear();
    errno = error;
    return -1;
}

// Copies everything of the file `from` to `to` at its position; false with errno.
bool CopyData(int from, int to) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// The one-step forms of rename that some file systems lack.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

}  // namespace

bool ReceiveFile::Fail(int error, const char* what) {
    error_ = error;
    errorText_ = path_ + ": " + what + ": " + std::strerror(error);
    return false;
}

void ReceiveFile::CloseDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ReceiveFile::TakeName(std::string_view path) {
    path_.assign(path);
    error_ = 0;
    errorText_.clear();
    if (path.empty() || path.find('\0') != std::string_view::npos) return Fail(EINVAL, "invalid name");
    bool lossless = true;
    std::string native = platform::codepage::ToUtf8(path, &lossless);
    if (!lossless) return Fail(EILSEQ, "invalid name");
    if (native.back() == '/') return Fail(EISDIR, "cannot create");
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR, "cannot create");
    // The temporary file's name is cut short, the final one is not: a name the folder cannot hold
    // would be found out only after everything had arrived.
    const std::string folder = FolderOf(native);
    const long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (BaseOf(native).size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX))
        return Fail(ENAMETOOLONG, "cannot create");
    nativePath_ = std::move(native);
    replaces_ = {};
    if (::lstat(nativePath_.c_str(), &st) == 0) replaces_ = {true, st.st_dev, st.st_ino, st.st_mode};
    return true;
}

bool ReceiveFile::Create(std::string_view path) {
    Abandon();
    appending_ = false;
    if (!TakeName(path)) return false;
    fd_ = MakeTempFile(nativePath_, &tempPath_);
    if (fd_ < 0) return Fail(errno, "cannot create");
    return true;
}

bool ReceiveFile::Append(std::string_view path) {
    Abandon();
    path_.assign(path);
    error_ = 0;
    errorText_.clear();
    appending_ = true;
    markOverwritten_ = false;
    if (path.empty() || path.find('\0') != std::string_view::npos) return Fail(EINVAL, "invalid name");
    bool lossless = true;
    nativePath_ = platform::codepage::ToUtf8(path, &lossless);
    if (!lossless) return Fail(EILSEQ, "invalid name");
    fd_ = ::open(nativePath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return Fail(errno, "cannot open");
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        CloseDescriptor();
        return Fail(error, "cannot append");
    }
    if (!S_ISREG(st.st_mode)) {
        // A device or a pipe has no end to continue at.
        CloseDescriptor();
        return Fail(EINVAL, "cannot append");
    }
    appendFrom_ = st.st_size;
    uint8_t last = 0;
    if (overwriteMark_ && st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1 &&
        last == kEndOfFileMark) {
        appendFrom_ = st.st_size - 1;
        markOverwritten_ = true;
    }
    if (::lseek(fd_, appendFrom_, SEEK_SET) < 0) {
        const int error = errno;
        CloseDescriptor();
        return Fail(error, "cannot append");
    }
    return true;
}

bool ReceiveFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) return Fail(EBADF, "not open");
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno, "cannot write");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveFile::Commit(int64_t modifiedTime) {
    const bool waiting = fd_ < 0 && !appending_ && !tempPath_.empty();
    if (fd_ < 0 && !waiting) return Fail(EBADF, "not open");
    taken_ = false;
    if (fd_ >= 0) {
        bool ok = true;
        int error = 0;
        if (modifiedTime != 0 && !SetTimes(fd_, modifiedTime)) {
            ok = false;
            error = errno;
        }
        if (::close(fd_) != 0 && ok) {
            ok = false;
            error = errno;
        }
        fd_ = -1;
        if (appending_) return ok ? true : Fail(error, "cannot keep");
        if (!ok) {
            ::unlink(tempPath_.c_str());
            tempPath_.clear();
            return Fail(error, "cannot keep");
        }
    }
    return Place();
}

bool ReceiveFile::Place() {
    auto done = [this] {
        tempPath_.clear();
        return true;
    };
    auto failed = [this](int error) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return Fail(error, "cannot keep");
    };
    auto taken = [this] {
        taken_ = true;
        error_ = EEXIST;
        errorText_ = path_ + ": taken while the file arrived";
        return false;
    };
    // A file replaced keeps its permissions, as an editor's save would.
    if (replaces_.present && S_ISREG(replaces_.mode)) ::chmod(tempPath_.c_str(), replaces_.mode & 07777);

    struct stat st;
    if (::lstat(nativePath_.c_str(), &st) != 0) {
        if (errno != ENOENT) return failed(errno);
        // Nothing there: the name is ours only if nothing takes it before we do.
        if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, nativePath_.c_str(), RENAME_NOREPLACE) == 0)
            return done();
        if (errno == EEXIST) return taken();
        if (!Unsupported(errno)) return failed(errno);
        if (::link(tempPath_.c_str(), nativePath_.c_str()) == 0) {
            ::unlink(tempPath_.c_str());
            return done();
        }
        if (errno == EEXIST) return taken();
        // A file system with neither: the check above is the best there is.
        if (::rename(tempPath_.c_str(), nativePath_.c_str()) == 0) return done();
        return failed(errno);
    }
    if (!replaces_.present || st.st_dev != replaces_.dev || st.st_ino != replaces_.ino) return taken();
    // The file that had the name: swapped for ours in one step, and what came out is checked, for the
    // name may have changed hands since the look.
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, nativePath_.c_str(), RENAME_EXCHANGE) != 0) {
        if (!Unsupported(errno)) return failed(errno);
        if (::rename(tempPath_.c_str(), nativePath_.c_str()) == 0) return done();
        return failed(errno);
    }
    if (::lstat(tempPath_.c_str(), &st) == 0 && st.st_dev == replaces_.dev && st.st_ino == replaces_.ino) {
        ::unlink(tempPath_.c_str());
        return done();
    }
    if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, nativePath_.c_str(), RENAME_EXCHANGE) == 0)
        return taken();
    // Ours has the name and the newcomer sits where ours was: it is left there, not deleted.
    const std::string aside = tempPath_;
    tempPath_.clear();
    error_ = EEXIST;
    errorText_ =
        path_ + ": taken while the file arrived; that file is now " + platform::codepage::FromUtf8(aside);
    return false;
}

bool ReceiveFile::Retarget(std::string_view path) {
    if (fd_ >= 0 || appending_ || tempPath_.empty()) return Fail(EBADF, "not waiting");
    const std::string oldNative = nativePath_;
    if (!TakeName(path)) return false;
    taken_ = false;
    if (FolderOf(oldNative) == FolderOf(nativePath_)) return true;
    // The temporary file must sit in the folder of its name, so that taking the name is one step.
    std::string moved;
    const int to = MakeTempFile(nativePath_, &moved);
    if (to < 0) return Fail(errno, "cannot create");
    const int from = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool copied = from >= 0 && CopyData(from, to);
    const int error = errno;
    if (from >= 0) ::close(from);
    struct stat st;
    if (copied && ::stat(tempPath_.c_str(), &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(to, times);
    }
    if (::close(to) != 0 || !copied) {
        ::unlink(moved.c_str());
        return Fail(copied ? EIO : error, "cannot create");
    }
    ::unlink(tempPath_.c_str());
    tempPath_ = std::move(moved);
    return true;
}

bool ReceiveFile::CommitAppend(int64_t modifiedTime) {
    if (fd_ >= 0 || appending_ || tempPath_.empty()) return Fail(EBADF, "not waiting");
    taken_ = false;
    const std::string temp = std::move(tempPath_);
    tempPath_.clear();
    auto dropTemp = [&] { ::unlink(temp.c_str()); };
    if (!Append(path_)) {
        dropTemp();
        return false;
    }
    const int from = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = from >= 0 && CopyData(from, fd_);
    int error = errno;
    if (from >= 0) ::close(from);
    if (ok && modifiedTime != 0 && !SetTimes(fd_, modifiedTime)) {
        ok = false;
        error = errno;
    }
    dropTemp();
    if (!ok) {
        Abandon();
        return Fail(error, "cannot append");
    }
    if (::close(fd_) != 0) {
        error = errno;
        fd_ = -1;
        return Fail(error, "cannot append");
    }
    fd_ = -1;
    return true;
}

void ReceiveFile::Abandon() {
    taken_ = false;
    if (fd_ < 0) {
        // What waited beside a taken name.
        if (!appending_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return;
    }
    if (appending_) {
        if (::ftruncate(fd_, appendFrom_) == 0 && markOverwritten_) {
            const uint8_t mark = kEndOfFileMark;
            if (::pwrite(fd_, &mark, 1, appendFrom_) != 1) {
                // Nothing more to do: the file lost only its end-of-file mark.
            }
        }
        CloseDescriptor();
        return;
    }
    CloseDescriptor();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

bool CloseReceivedFile(TransferContext* context, ReceivedFileControl* control) {
    if (!control->file.IsOpen()) return true;
    const bool keepTime = context->pLine->nDirection == XFER_RECEIVE && context->bKeepFileTime;
    return control->file.Commit(keepTime ? control->nFileTime : 0);
}

KeepResult KeepReceivedFile(TransferContext* context, ReceivedFileControl* control) {
    ReceiveFile& file = control->file;
    const bool keepTime = context->pLine->nDirection == XFER_RECEIVE && context->bKeepFileTime;
    const int64_t time = keepTime ? control->nFileTime : 0;
    if (CloseReceivedFile(context, control)) return KeepResult::kKept;
    char name[kTransferFileNameBytes];
    // The document named a file that will not be there after all.
    auto notTaken = [&](bool say) {
        if (say) XferMessage(context, file.ErrorText().c_str());
        XferTellNotTaken(context, name);
        file.Abandon();
        return KeepResult::kRefused;
    };
    for (int asked = 0; file.NameTaken(); ++asked) {
        std::snprintf(name, sizeof name, "%s", file.Path().c_str());
        if (asked == kTakenNameQuestions) return notTaken(true);
        // Nothing is left to continue: every byte has arrived, and the file there is another one.
        const TakenAnswer again = XferAskTakenAgain(context, name, XFER_TAKEN_MAY_APPEND);
        if (again != TakenAnswer::kTaken) {
            file.Abandon();
            return again == TakenAnswer::kCancelled ? KeepResult::kCancelled : KeepResult::kRefused;
        }
        const LineContext& line = *context->pLine;
        if (!file.Retarget(name)) return notTaken(true);
        if (line.bAppend ? file.CommitAppend(time) : file.Commit(time)) return KeepResult::kKept;
    }
    return KeepResult::kFailed;
}
