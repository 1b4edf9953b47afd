/*
 * Wraps a single descriptor, with -1 standing for a closed file, and turns a failed system call
 * into a false or -1 return with its errno kept in m_error. Open checks and converts the path,
 * then hands over to OpenNative; OpenForReading ends there too, with a path under /proc. The calls
 * that need an open file report EBADF without one. A later success does not clear m_error; opening
 * anew does.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace platform {

File::~File() {
    Close();
}

// The source is left at -1, so its destructor has nothing to close and the descriptor keeps a
// single owner.
File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(std::exchange(other.m_error, 0)) {}

File& File::operator=(File&& other) noexcept {
    // Without this test a move onto itself would close the file and then take back the -1 that
    // Close left.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::exchange(other.m_error, 0);
    }
    return *this;
}

bool File::Open(std::string_view path, unsigned flags) {
    // A path that does not convert unchanged would open some other file: refuse it.
    if (path.find('\0') != std::string_view::npos) {
        // Close goes before the assignment because it may store an errno of its own, which would
        // hide EINVAL.
        Close();
        m_error = EINVAL;
        return false;
    }
    bool lossless = true;
    std::string native = codepage::ToUtf8(path, &lossless);
    if (!lossless) {
        Close();
        m_error = EILSEQ;
        return false;
    }
    return OpenNative(native, flags);
}

bool File::OpenNative(const std::string& nativePath, unsigned flags) {
    Close();
    // Cleared after Close, so that trouble closing the previous file is not taken for a failure of
    // this open.
    m_error = 0;
    int oflags = O_CLOEXEC;
    // Both bits are compared, as a plain test would also be true for one of them: flags 3 give
    // O_RDWR, 2 gives O_WRONLY, and 1 or 0 gives O_RDONLY.
    if ((flags & kReadWrite) == kReadWrite) {
        oflags |= O_RDWR;
    } else if (flags & kWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    if (flags & kCreate) {
        oflags |= O_CREAT;
        if (!(flags & kNoTruncate)) oflags |= O_TRUNC;
    }
    if (flags & kAppend) oflags |= O_APPEND;
    int fd;
    do {
        fd = ::open(nativePath.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_fd = fd;
    return true;
}

bool File::OpenForReading(const File& opened) {
    if (opened.m_fd < 0) {
        Close();
        m_error = EBADF;
        return false;
    }
    // The descriptor's entry in /proc is a link to the open file itself, not to whatever its path
    // names now; read-only permission is checked again on the file.
    return OpenNative("/proc/self/fd/" + std::to_string(opened.m_fd), kRead);
}

void File::Close() {
    if (m_fd >= 0) {
        // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
        if (::close(m_fd) != 0) m_error = errno;
        m_fd = -1;
    }
}

std::ptrdiff_t File::Read(void* buffer, std::size_t size) {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

bool File::Write(const void* data, std::size_t size) {
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // With 10 bytes to write and 4 accepted, the next round starts at p + 4 with 6 left. A size of
    // 0 succeeds without a system call. After an error, the bytes already accepted stay written.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = errno;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int64_t File::Seek(int64_t offset, Whence whence) {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    int w = whence == Whence::kBegin ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), w);
    if (pos < 0) {
        m_error = errno;
        return -1;
    }
    return pos;
}

int64_t File::Size() {
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        m_error = errno;
        return -1;
    }
    return st.st_size;
}

bool File::Truncate(int64_t length) {
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    // The file position stays where it was, even when the cut puts it beyond the new end.
    int result;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool File::TryHold(Hold hold) {
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    // The hold belongs to this opening of the file, so a second File opened on the same path
    // competes with it even within one process.
    const int operation = (hold == Hold::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do {
        result = ::flock(m_fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

std::string File::LastErrorMessage() const {
    if (m_error == 0) return {};
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not be in buf.
    return strerror_r(m_error, buf, sizeof buf);
}

}  // namespace platform
