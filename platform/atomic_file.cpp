/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. The
 * order matters: permissions and content are set and flushed before the rename, so the new name
 * never refers to unflushed data, and the folder is flushed after it. Each step up to the rename
 * runs only if the earlier ones succeeded.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool Fail(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
    return false;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may accept only part of the data, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& nativePath, std::string_view bytes, std::string* error,
                         unsigned newFileMode, AtomicFileMode modeFrom) {
    std::string::size_type slash = nativePath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : nativePath.substr(0, slash + 1);
    if (slash != std::string::npos && slash + 1 == nativePath.size())
        return Fail(error, "cannot write", nativePath, EISDIR);

    mode_t mode = static_cast<mode_t>(newFileMode & 07777);
    struct stat old {};
    if (modeFrom == AtomicFileMode::kKeepExisting && ::stat(nativePath.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    // mkstemp in the target's own folder: rename only replaces atomically within one file system.
    std::string temp = nativePath + ".tmpXXXXXX";
    // mkostemp overwrites the X characters in place, so temp then holds the real name that rename
    // and unlink need.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot create a temporary file in", folder, errno);

    // The first step that fails names itself and the file it failed on; later steps are skipped.
    int err = 0;
    const char* what = nullptr;
    const std::string* on = &temp;
    // mkostemp creates the file with owner-only access, and fchmod, unlike a mode given at
    // creation, is not reduced by the umask.
    if (::fchmod(fd, mode) != 0) {
        err = errno, what = "cannot set the permissions of";
    } else if (!WriteAll(fd, bytes)) {
        err = errno, what = "cannot write";
    } else if (::fsync(fd) != 0) {
        err = errno, what = "cannot flush";
    }
    // The descriptor is closed even after a failure, but a close error counts only if no earlier
    // step has failed.
    if (::close(fd) != 0 && !what) err = errno, what = "cannot write";
    if (!what && ::rename(temp.c_str(), nativePath.c_str()) != 0)
        err = errno, what = "cannot replace", on = &nativePath;
    if (what) {
        ::unlink(temp.c_str());
        return Fail(error, what, *on, err);
    }

    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return Fail(error, "cannot open folder", folder, errno);
    bool synced = ::fsync(dirFd) == 0;
    // Saved before close, which could overwrite errno.
    err = errno;
    ::close(dirFd);
    if (!synced) return Fail(error, "cannot flush folder", folder, err);
    return true;
}

}  // namespace platform
