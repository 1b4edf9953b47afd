/*
 * Carries bytes between a model and its end of the line, and supplies the file, option and text
 * helpers used beside it. Read takes as much as one call yields and hands it out byte by byte from
 * buf_, so Pending counts buffered bytes first and Discard empties the buffer as well as the
 * descriptor. Args splits the command line in its constructor; lookups then mark the items they
 * match, and Unknown lists the rest, so it belongs after the last lookup.
 */
#include "tests/transfer/models/model_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace models {

namespace {

// Pipes and files have no terminal settings and are left as they are. VMIN 1 with VTIME 0 lets a
// read return as soon as one byte is there, however much was asked for.
void MakeRaw(int fd) {
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

Line::Line(const std::string& device) {
    if (device.empty()) {
        in_ = STDIN_FILENO;
        out_ = STDOUT_FILENO;
    } else {
        // One descriptor serves both directions. If open fails both are -1, which Ok() reports and
        // the destructor skips.
        in_ = out_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ownFd_ = true;
    }
    if (in_ >= 0) MakeRaw(in_);
    if (out_ >= 0 && out_ != in_) MakeRaw(out_);
}

Line::~Line() {
    if (ownFd_ && in_ >= 0) close(in_);
}

bool Line::Pending(int timeout_ms) {
    if (pos_ < len_) return true;
    pollfd p{in_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    // A hang-up also makes poll return above zero, so true can mean that the next Read gives -2
    // instead of a byte.
    return r > 0;
}

int Line::Read(int timeout_ms) {
    if (pos_ < len_) return buf_[pos_++];
    // Fixed once, so that interrupted or empty rounds use up the same allowance instead of
    // starting it again.
    const int64_t deadline = NowMs() + timeout_ms;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left < 0) return -1;
        pollfd p{in_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -2;
        if (r == 0) return -1;
        const ssize_t n = read(in_, buf_, sizeof buf_);
        if (n > 0) {
            len_ = static_cast<std::size_t>(n);
            // After a read of 3 bytes the first is returned here and the next two calls are served
            // from buf_ without a poll. Bytes are 0 to 255, so they cannot be confused with -1 or
            // -2.
            pos_ = 1;
            return buf_[0];
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -2;  // end of input, or a hang-up (EIO)
    }
}

bool Line::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(out_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{out_, POLLOUT, 0};
                // The result is not needed: write is tried again whether the descriptor became
                // ready or the 100 ms ran out.
                poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Line::Drain() {
    if (isatty(out_)) tcdrain(out_);
}

void Line::Discard() {
    // Must come before the loop: Pending is true while buffered bytes remain, and the read could
    // then block on a silent line.
    pos_ = len_ = 0;
    while (Pending(0)) {
        // At end of input poll keeps reporting the descriptor as ready, so without this break the
        // loop would not end.
        if (read(in_, buf_, sizeof buf_) <= 0) break;
    }
    pos_ = len_ = 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return out;
}

std::string LastComponent(std::string_view name) {
    const auto cut = name.find_last_of("/\\:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name == "." || name == "..") return {};
    return std::string(name);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    // O_NOFOLLOW: a model only ever writes its own received file, never through a planted link.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return close(fd) == 0;
}

Args::Args(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            bad_ = true;
            items_.push_back({a, "", false});
            continue;
        }
        Item it{a.substr(2), "", false};
        // "--size=5" and "--size 5" give the same item. A following word is taken as the value
        // unless it begins with "--", so "-1" works either way but "--x" needs the "=" form.
        const auto eq = it.name.find('=');
        if (eq != std::string::npos) {
            it.value = it.name.substr(eq + 1);
            it.name.resize(eq);
            it.hasValue = true;
        } else if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) {
            it.value = argv[++i];
            it.hasValue = true;
        }
        items_.push_back(std::move(it));
    }
}

bool Args::Has(std::string_view name) const {
    // No early return: each repeat has to be marked used, or Unknown would list it.
    bool found = false;
    for (const auto& it : items_) {
        if (it.name == name) {
            it.used = true;
            found = true;
        }
    }
    return found;
}

std::optional<std::string> Args::Get(std::string_view name) const {
    std::optional<std::string> v;
    for (const auto& it : items_) {
        if (it.name == name) {
            it.used = true;
            // The last value wins, and a repeat without a value does not erase it: "--x 1 --x"
            // gives "1".
            if (it.hasValue) v = it.value;
        }
    }
    return v;
}

std::vector<std::string> Args::All(std::string_view name) const {
    std::vector<std::string> v;
    for (const auto& it : items_) {
        if (it.name == name) {
            it.used = true;
            if (it.hasValue) v.push_back(it.value);
        }
    }
    return v;
}

std::vector<std::pair<std::string, std::string>> Args::Ordered(std::string_view a, std::string_view b) const {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& it : items_) {
        if (it.name == a || it.name == b) {
            it.used = true;
            if (it.hasValue) v.emplace_back(it.name, it.value);
        }
    }
    return v;
}

long Args::Number(std::string_view name, long fallback, long lo, long hi) {
    const auto v = Get(name);
    if (!v) return fallback;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v->c_str(), &end, 10);
    // strtol reads "" as 0 with end on the terminator, hence the separate test for empty. "12k"
    // stops at the k, and errno catches values too large for a long.
    if (v->empty() || *end != '\0' || errno != 0 || n < lo || n > hi) {
        bad_ = true;
        return fallback;
    }
    return n;
}

std::vector<std::string> Args::Unknown() const {
    std::vector<std::string> v;
    for (const auto& it : items_) {
        if (!it.used) v.push_back(it.name);
    }
    return v;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'x' && i + 2 < text.size()) {
            // Needs two characters after the x: "\x41" gives "A", while the shorter "\x4" falls to
            // the last branch and gives "x4".
            const std::string hex(text.substr(i + 1, 2));
            out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace models
