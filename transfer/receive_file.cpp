#include "transfer/receive_file.h"

#include <fcntl.h>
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

bool SetTimes(int fd, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fd, times) == 0;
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

bool ReceiveFile::Create(std::string_view path) {
    Abandon();
    path_.assign(path);
    error_ = 0;
    errorText_.clear();
    appending_ = false;
    if (path.empty() || path.find('\0') != std::string_view::npos) return Fail(EINVAL, "invalid name");
    bool lossless = true;
    nativePath_ = platform::codepage::ToUtf8(path, &lossless);
    if (!lossless) return Fail(EILSEQ, "invalid name");
    if (nativePath_.back() == '/') return Fail(EISDIR, "cannot create");
    struct stat st;
    if (::stat(nativePath_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR, "cannot create");

    const std::size_t slash = nativePath_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : nativePath_.substr(0, slash + 1);
    const std::string base = nativePath_.substr(slash == std::string::npos ? 0 : slash + 1);
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        tempPath_ = folder + "." + base.substr(0, kTempBaseBytes) + ".part-" + TempSuffix();
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    tempPath_.clear();
    return Fail(error, "cannot create");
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
    if (st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1 && last == kEndOfFileMark) {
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
    if (fd_ < 0) return Fail(EBADF, "not open");
    bool ok = true;
    int error = 0;
    if (!appending_) {
        // A file replaced keeps its permissions, as an editor's save would.
        struct stat st;
        if (::stat(nativePath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
    }
    if (modifiedTime != 0 && !SetTimes(fd_, modifiedTime)) {
        ok = false;
        error = errno;
    }
    if (::close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (!appending_) {
        if (ok && ::rename(tempPath_.c_str(), nativePath_.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    return ok ? true : Fail(error, "cannot keep");
}

void ReceiveFile::Abandon() {
    if (fd_ < 0) return;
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
