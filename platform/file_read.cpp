/*
 * Reads a regular file whole into a string, refusing anything longer than the caller's bound. The
 * file is opened first and then examined through its descriptor, so the type and size belong to
 * the very file that is read. Data gathers in a local string and reaches the caller's only on
 * success.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {

namespace {

void SetError(std::string* error, const std::string& nativePath, std::string_view what) {
    if (error) *error = nativePath + ": " + std::string(what);
}

}  // namespace

FileReadResult ReadFileLimited(const std::string& nativePath, std::size_t maxBytes, std::string* bytes,
                               std::string* error) {
    bytes->clear();
    // Without blocking until the type is known: opening a FIFO to read waits for a writer, for ever
    // if none comes.
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, since building the message may change errno before it is compared below.
        int e = errno;
        SetError(error, nativePath, std::strerror(e));
        return e == ENOENT ? FileReadResult::kMissing : FileReadResult::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, nativePath, "not a regular file");
        return FileReadResult::kFailed;
    }
    // Now known to be a regular file, it goes back to ordinary blocking reads; the other status
    // flags are kept.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd);
        SetError(error, nativePath, std::strerror(e));
        return FileReadResult::kFailed;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        SetError(error, nativePath,
                 "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
                     std::to_string(maxBytes) + ")");
        return FileReadResult::kFailed;
    }
    std::string data;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            // At the size fstat gave: a one-byte read tells the end from a file that is still growing,
            // which is then read on, but never past the bound.
            char probe = 0;
            ssize_t n;
            do {
                n = ::read(fd, &probe, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 0) break;
            // A byte found at the bound is one too many: with maxBytes 100, a file of 100 bytes
            // passes and one of 101 fails.
            if (n < 0 || data.size() >= maxBytes) {
                int e = errno;
                ::close(fd);
                SetError(error, nativePath, n < 0 ? std::strerror(e) : "file too large");
                return FileReadResult::kFailed;
            }
            // The buffer grows by at least the probe's byte, as its size is below maxBytes here.
            // From 0 it goes to 4096 and from 3000 to 6000, or to 5000 when that is the bound.
            std::size_t grown = data.size() < 2048 ? 4096 : data.size() * 2;
            data.resize(grown < maxBytes ? grown : maxBytes);
            data[got++] = probe;
            continue;
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            SetError(error, nativePath, std::strerror(e));
            return FileReadResult::kFailed;
        }
        // The end came before the size fstat gave, so the file has shrunk; the resize after the
        // loop drops the unfilled tail.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    *bytes = std::move(data);
    return FileReadResult::kRead;
}

}  // namespace platform
