/*
 * Passes length-prefixed messages between processes of one user over Unix stream sockets.
 * PrivateRuntimeFolder supplies the folder for socket names, Listen and AcceptSameUser form the
 * server side, and Connect the client side; both sides compare the peer's user id with their own
 * before handing out a connection. WriteFrame and ReadFrame move one whole frame under a single
 * deadline, while FrameAssembler cuts frames out of bytes that arrive in arbitrary pieces.
 * AppendField and TakeField pack several strings into one payload with the same four-byte
 * little-endian length.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform::local {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Creates `path` as a private folder when missing and checks that it is one: a folder, not a link,
// owned by us, closed to everyone else.
bool EnsurePrivateFolder(const std::string& path, std::string* error) {
    // An existing name is no error here; the checks that follow decide whether it may be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = ErrnoText(path, errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(path.c_str(), &st) != 0) {
        if (error) *error = ErrnoText(path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (error) *error = path + ": owned by another user";
        return false;
    }
    // Any permission bit for group or others refuses the folder: 0750 leaves 0050 and fails, 0700
    // leaves 0 and passes.
    if ((st.st_mode & 0077) != 0) {
        if (error) *error = path + ": open to other users";
        return false;
    }
    return true;
}

// Never negative, because poll takes a negative time-out as "wait without limit". Fractions of a
// millisecond are cut off, so 0 can come slightly before the deadline.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The remaining time is worked out anew each round, so signals that interrupt poll cannot
        // stretch the wait.
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, RemainingMs(deadline));
        // This also covers a hang-up or socket error; the recv or send that follows finds out
        // which.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Fails on a path that sun_path cannot hold with its closing zero byte, which the memset provides.
// A NUL inside the path is refused because the system would end the name there, or, at the front,
// take it for an abstract name on Linux.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
    if (path.empty() || path.size() > MaxSocketPathBytes() || path.find('\0') != std::string::npos)
        return false;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

// Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the higher bytes.
uint32_t ReadLe32(const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

// Lowest byte first whatever the machine's byte order: 300 (0x12C) becomes 2C 01 00 00.
void AppendLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads exactly n bytes before the deadline.
ReadResult ReadExactly(int fd, char* buf, std::size_t n, Clock::time_point deadline, bool atStart) {
    std::size_t got = 0;
    while (got < n) {
        if (!WaitFor(fd, POLLIN, deadline)) return ReadResult::kTimeout;
        ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
        } else if (r == 0) {
            // A stream that ends between frames is an orderly close; one that ends after part of a
            // frame, or before the body its header promised, is an error.
            return atStart && got == 0 ? ReadResult::kClosed : ReadResult::kError;
        } else if (errno != EINTR && errno != EAGAIN) {
            return ReadResult::kError;
        }
    }
    return ReadResult::kFrame;
}

}  // namespace

// The result ends in '/', so callers append a file name directly; it is empty on failure. An
// XDG_RUNTIME_DIR that is unset, empty or relative is passed over for the folder under /tmp.
std::string PrivateRuntimeFolder(std::string* error) {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (env != nullptr && env[0] == '/') {
        base = env;
        if (base.back() != '/') base.push_back('/');
        base += "kovlin";
    } else {
        // /tmp is shared: the checks below keep another user's folder of that name from being used.
        base = "/tmp/kovlin-" + std::to_string(::geteuid());
    }
    if (!EnsurePrivateFolder(base, error)) return {};
    return base + "/";
}

std::size_t MaxSocketPathBytes() {
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

// A negative number stands for "no descriptor". The new one must differ from the one held, which
// is closed first.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// The kernel supplies these credentials, so the peer cannot state a user id of its own choosing. A
// failed query counts as a different user.
bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
    return cred.uid == ::geteuid();
}

// Binds and listens under a temporary name and only then links the socket to `path`, so a client
// that finds `path` meets a socket already listening. An existing `path` makes the call fail, even
// if no process listens there any more.
UniqueFd Listen(const std::string& path, std::string* error) {
    // The temporary name stays within the same folder, so the rename is one step.
    std::string temp = path + ".t" + std::to_string(::getpid());
    sockaddr_un addr{};
    // The longer temporary name has to fit as well: with pid 12345 it takes 7 bytes more than
    // `path`.
    if (!FillAddress(temp, &addr)) {
        if (error) *error = path + ": socket path too long";
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        if (error) *error = ErrnoText("socket", errno);
        return UniqueFd();
    }
    ::unlink(temp.c_str());  // left behind by an earlier process of this pid
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (error) *error = ErrnoText(temp, errno);
        return UniqueFd();
    }
    // The folder is private already; the mode only keeps the socket itself closed as well.
    ::chmod(temp.c_str(), 0600);
    if (::listen(fd.Get(), 16) != 0) {
        if (error) *error = ErrnoText(temp, errno);
        ::unlink(temp.c_str());
        return UniqueFd();
    }
    // A hard link fails when the name exists, which a rename would silently replace.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = ErrnoText(path, errno);
        ::unlink(temp.c_str());
        return UniqueFd();
    }
    ::unlink(temp.c_str());
    // The socket file lives on under `path`, its second link, after the temporary name is gone.
    return fd;
}

// An empty result means that nobody is waiting, that accept failed, or that the peer was another
// user and has been dropped. An accepted connection is non-blocking.
UniqueFd AcceptSameUser(int listenFd) {
    for (;;) {
        int c = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) continue;
            return UniqueFd();
        }
        UniqueFd conn(c);
        if (!PeerIsSameUser(conn.Get())) return UniqueFd();
        return conn;
    }
}

// Sets `*out` only on kConnected, and then to a blocking descriptor. The socket starts out
// non-blocking because connect would otherwise sleep in the kernel while the server's backlog is
// full, without regard to the time-out.
ConnectResult Connect(const std::string& path, int timeoutMs, UniqueFd* out) {
    sockaddr_un addr{};
    if (!FillAddress(path, &addr)) return ConnectResult::kFailed;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return ConnectResult::kFailed;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) break;
        if (errno == EINTR) continue;
        // Either the name does not exist, or its socket file remains but nobody listens on it.
        if (errno == ENOENT || errno == ECONNREFUSED) return ConnectResult::kNoServer;
        if (errno == EACCES || errno == EPERM) return ConnectResult::kRefused;
        if (errno != EAGAIN && errno != EINPROGRESS) return ConnectResult::kFailed;
        // The server's backlog is full: it is alive but busy; try again until the time-out.
        if (RemainingMs(deadline) == 0) return ConnectResult::kRefused;
        ::usleep(10000);
    }
    // The client checks the server too, so nothing is sent to a process of another user.
    if (!PeerIsSameUser(fd.Get())) return ConnectResult::kRefused;
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return ConnectResult::kFailed;
    *out = std::move(fd);
    return ConnectResult::kConnected;
}

// The length counts the payload only: "abc" becomes 03 00 00 00 61 62 63. Callers keep the payload
// within kMaxFrameBytes, since the readers refuse more.
std::string EncodeFrame(std::string_view payload) {
    std::string out;
    out.reserve(4 + payload.size());
    AppendLe32(&out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

// After false, part of the frame may already be out; the peer would take a further frame for the
// rest of it, so the connection is of no more use.
bool WriteFrame(int fd, std::string_view payload, int timeoutMs) {
    if (payload.size() > kMaxFrameBytes) return false;
    std::string frame = EncodeFrame(payload);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that ends the
        // process. MSG_DONTWAIT keeps a large frame from blocking past the deadline on a blocking
        // descriptor; what did not fit goes out in the next round.
        ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

ReadResult ReadFrame(int fd, std::string* payload, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    char head[4];
    ReadResult r = ReadExactly(fd, head, 4, deadline, true);
    if (r != ReadResult::kFrame) return r;
    uint32_t len = ReadLe32(head);
    // Checked before the buffer is sized, so a header alone cannot demand a huge allocation. The
    // body stays unread, which leaves the stream out of step.
    if (len > kMaxFrameBytes) return ReadResult::kTooLong;
    payload->assign(len, '\0');
    if (len == 0) return ReadResult::kFrame;
    r = ReadExactly(fd, payload->data(), len, deadline, false);
    return r == ReadResult::kClosed ? ReadResult::kError : r;
}

// Appends bytes of any length, even part of a header. Once an oversized length is seen, `broken_`
// stays set and further input is refused, because the start of the next frame can no longer be
// found.
bool FrameAssembler::Feed(std::string_view bytes) {
    if (broken_) return false;
    // Drop what was consumed before growing, so a long conversation does not keep every frame.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > kMaxFrameBytes) {
        // Erasing moves the unread rest to the front, so it waits until more than kMaxFrameBytes
        // has been consumed rather than happening on every call.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
    if (buffer_.size() - start_ >= 4 && ReadLe32(buffer_.data() + start_) > kMaxFrameBytes) broken_ = true;
    return !broken_;
}

// Call it until it returns false, as one Feed may complete several frames. False means that more
// bytes are needed or that the stream is broken; Feed's result tells which.
bool FrameAssembler::Next(std::string* payload) {
    if (broken_ || buffer_.size() - start_ < 4) return false;
    uint32_t len = ReadLe32(buffer_.data() + start_);
    if (len > kMaxFrameBytes) {
        broken_ = true;
        return false;
    }
    if (buffer_.size() - start_ - 4 < len) return false;
    payload->assign(buffer_, start_ + 4, len);
    // Only the offset moves: a 3-byte payload at offset 0 puts the next header at 7.
    start_ += 4 + len;
    // The next frame's header may already be here and announce too much.
    if (buffer_.size() - start_ >= 4 && ReadLe32(buffer_.data() + start_) > kMaxFrameBytes) broken_ = true;
    // The frame just taken is good even if the header after it has set `broken_`.
    return true;
}

void AppendField(std::string* out, std::string_view field) {
    AppendLe32(out, static_cast<uint32_t>(field.size()));
    out->append(field);
}

// Reads the field at `*pos` and moves `*pos` behind it: "ab" at 0 takes 6 bytes, so the next field
// starts at 6. On false neither `*pos` nor `*field` changes; `*pos` equal to the payload's size
// then means a proper end, anything else a cut-off field.
bool TakeField(std::string_view payload, std::size_t* pos, std::string* field) {
    // The order matters: with `*pos` past the end the unsigned subtraction would wrap to a huge
    // number.
    if (*pos > payload.size() || payload.size() - *pos < 4) return false;
    uint32_t len = ReadLe32(payload.data() + *pos);
    if (payload.size() - *pos - 4 < len) return false;
    field->assign(payload.substr(*pos + 4, len));
    *pos += 4 + len;
    return true;
}

}  // namespace platform::local
