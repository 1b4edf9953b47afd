/*
 * Builds a name pattern, lets mkstemp create the file, copies the bytes in with a write loop and
 * hands back the path only once close has succeeded too.
 */
#include "terminal/temp_text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

std::string WriteTempTextFile(std::string_view prefix, std::string_view bytes) {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env != nullptr && env[0] == '/' ? env : "/tmp";
    if (folder.back() != '/') folder += '/';
    std::string pattern = folder;
    pattern += prefix;
    pattern += "XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, NUL-terminated buffer; the real
    // path is read back from it.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    const std::string path(name.data());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A delayed write error may surface only at close, so its result counts as well.
    const bool closed = ::close(fd) == 0;
    if (done < bytes.size() || !closed) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}
