/*
 * Connects TCP sockets without blocking and turns their readiness on an event loop into callbacks.
 * SocketWatcher::Connect walks a list of addresses, one non-blocking connect at a time through
 * Socket, while a timerfd bounds the whole attempt. Once connected, interest in reading and
 * writing is one-shot: an event disarms it, and a Receive or a short Send arms it again. A
 * callback may end the attempt or destroy the watcher, so code that goes on after Deliver must
 * check its result before touching a member.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

// --- SocketAddress ---

SocketAddress SocketAddress::FromSockaddr(const sockaddr* address, socklen_t length) {
    SocketAddress result;
    if (!address) return result;
    socklen_t size = 0;
    if (address->sa_family == AF_INET) {
        size = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6) {
        size = sizeof(sockaddr_in6);
    }
    // An unknown family leaves size at 0, so it ends here like a truncated structure. The stored
    // length is the family's own size, even when the caller's was larger.
    if (size == 0 || length < size) return result;
    std::memcpy(&result.storage_, address, size);
    result.length_ = size;
    return result;
}

SocketAddress SocketAddress::FromNumeric(std::string_view host, uint16_t port) {
    SocketAddress result;
    // inet_pton wants a terminated string; anything longer than an IPv6 text is no address anyway.
    char text[INET6_ADDRSTRLEN];
    // The >= keeps one byte for the terminator: with INET6_ADDRSTRLEN at 46, at most 45 characters
    // pass.
    if (host.empty() || host.size() >= sizeof(text)) return result;
    std::memcpy(text, host.data(), host.size());
    text[host.size()] = '\0';
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        // Kept in network byte order, as connect expects: port 23 is stored as the bytes 0x00
        // 0x17, and Port turns it back.
        v4.sin_port = htons(port);
        return FromSockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4));
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return FromSockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof(v6));
    }
    return result;
}

int SocketAddress::Family() const {
    return IsEmpty() ? AF_UNSPEC : storage_.ss_family;
}

uint16_t SocketAddress::Port() const {
    switch (Family()) {
        case AF_INET:
            return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
        case AF_INET6:
            return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
        default:
            return 0;
    }
}

std::string SocketAddress::HostText() const {
    char text[INET6_ADDRSTRLEN] = "";
    const void* address = nullptr;
    switch (Family()) {
        case AF_INET:
            address = &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr;
            break;
        case AF_INET6:
            address = &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
            break;
        default:
            return {};
    }
    if (!inet_ntop(Family(), address, text, sizeof(text))) return {};
    return text;
}

std::string SocketAddress::ToText() const {
    std::string host = HostText();
    if (host.empty()) return {};
    std::string port = std::to_string(Port());
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (Family() == AF_INET6) return "[" + host + "]:" + port;
    return host + ":" + port;
}

// Compares the fields that name an endpoint rather than the raw storage, so padding and the IPv6
// flow label do not count. The scope id does, because the same link-local address can exist on
// several interfaces.
bool SocketAddress::operator==(const SocketAddress& other) const {
    if (Family() != other.Family()) return false;
    switch (Family()) {
        case AF_INET: {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
            const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage_);
            return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
        }
        case AF_INET6: {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
            const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
            return a->sin6_port == b->sin6_port && a->sin6_scope_id == b->sin6_scope_id &&
                   std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(a->sin6_addr)) == 0;
        }
        default:
            return true;  // both empty
    }
}

// --- Socket ---

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) {
    // Ownership moves with the number; without this reset both destructors would close the same
    // descriptor.
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then forget it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int Socket::StartConnect(const SocketAddress& address) {
    Close();
    if (address.IsEmpty()) return EDESTADDRREQ;
    int fd = socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return errno;
    if (connect(fd, address.Data(), address.Length()) < 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        // An interrupted connect of a non-blocking socket goes on by itself, as one in progress does.
        if (error != EINPROGRESS && error != EINTR) {
            close(fd);
            return error;
        }
    }
    // Stored only once the connect is done or under way, so each failure above leaves the object
    // closed.
    fd_ = fd;
    return 0;
}

int Socket::ConnectError() {
    if (fd_ < 0) return EBADF;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return errno;
    return error;
}

IoResult Socket::Send(const void* data, std::size_t size) {
    if (fd_ < 0) return {IoStatus::kError, 0, EBADF};
    // A default IoResult is kDone with 0 bytes, so an empty send succeeds without a system call.
    if (size == 0) return {};
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone must cost us an error code, not the process.
        const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n >= 0) return {IoStatus::kDone, static_cast<std::size_t>(n), 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWouldBlock, 0, 0};
        return {IoStatus::kError, 0, errno};
    }
}

IoResult Socket::Receive(void* buffer, std::size_t size) {
    if (fd_ < 0) return {IoStatus::kError, 0, EBADF};
    // A read of 0 bytes would return 0, which must not be mistaken for the end of the stream.
    if (size == 0) return {};
    for (;;) {
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n), 0};
        if (n == 0) return {IoStatus::kClosed, 0, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWouldBlock, 0, 0};
        return {IoStatus::kError, 0, errno};
    }
}

// A closed socket, a failed ioctl and a negative count all give 0, which OnConnectedReady takes as
// nothing left to read before the end.
std::size_t Socket::BytesWaiting() const {
    int count = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) < 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

bool Socket::WaitReadable(int timeout_ms) const {
    if (fd_ < 0) return false;
    using Clock = std::chrono::steady_clock;
    // Fixed once, so that signals cannot stretch the wait: if 500 ms were asked for and one
    // interrupts poll after 200, the next poll gets 300.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    // poll waits for ever on a negative time-out, so only kInfinite becomes -1; another negative
    // value becomes 0, a single look without waiting.
    int wait_ms = timeout_ms == kInfinite ? -1 : std::max(timeout_ms, 0);
    for (;;) {
        // POLLRDHUP wakes the wait when the peer shuts down its sending side; poll reports errors
        // and full hang-ups without being asked.
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        const int r = poll(&p, 1, wait_ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
        if (timeout_ms != kInfinite) {
            // Rounded up, so that 0.4 ms left becomes 1 rather than 0 and the wait does not end
            // early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
    }
}

int Socket::SetNoDelay(bool on) {
    if (fd_ < 0) return EBADF;
    const int value = on ? 1 : 0;
    return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) < 0 ? errno : 0;
}

int Socket::SetKeepAlive(bool on) {
    if (fd_ < 0) return EBADF;
    const int value = on ? 1 : 0;
    return setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof(value)) < 0 ? errno : 0;
}

SocketAddress Socket::PeerAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) < 0) return {};
    return SocketAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&storage), length);
}

SocketAddress Socket::LocalAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) < 0) return {};
    return SocketAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&storage), length);
}

int Socket::ShutdownWrite() {
    if (fd_ < 0) return EBADF;
    return shutdown(fd_, SHUT_WR) < 0 ? errno : 0;
}

void Socket::Close() {
    if (fd_ < 0) return;
    // Not retried on EINTR: Linux has released the descriptor either way, and it may be reused already.
    close(fd_);
    fd_ = -1;
}

// --- SocketWatcher ---

SocketWatcher::SocketWatcher(EventLoop& loop, Callback callback)
    : loop_(loop), callback_(std::move(callback)) {}

SocketWatcher::~SocketWatcher() {
    // Takes the timer out of the loop while its descriptor is still open. The descriptor itself is
    // kept from one attempt to the next and is closed only here.
    Close();
    if (timer_fd_ >= 0) close(timer_fd_);
}

uint64_t SocketWatcher::Connect(std::span<const SocketAddress> addresses, int timeout_ms) {
    Close();
    // last_attempt_ survives Close, so a new attempt does not get the number of an earlier one.
    attempt_ = ++last_attempt_;
    addresses_.assign(addresses.begin(), addresses.end());
    next_address_ = 0;
    // What an empty list reports; TryNextAddress replaces it at each failure.
    last_error_ = EDESTADDRREQ;
    state_ = State::kConnecting;
    if (!TryNextAddress()) {
        PostFailure(last_error_);
        return attempt_;
    }
    // Armed once for the whole list, so later addresses share what is left: with 5000 ms and a
    // first address refused after 2000, the others have 3000 together.
    if (const int error = ArmTimer(timeout_ms); error != 0) {
        Unwatch();
        socket_.Close();
        PostFailure(error);
    }
    return attempt_;
}

// Unwatch must come before the socket's Close, which resets the descriptor number that Unwatch
// hands to the loop. Zeroing attempt_ is what makes a pending Deliver return false and a queued
// failure lapse.
void SocketWatcher::Close() {
    DisarmTimer();
    Unwatch();
    socket_.Close();
    state_ = State::kIdle;
    attempt_ = 0;
    addresses_.clear();
    next_address_ = 0;
    read_armed_ = false;
    write_armed_ = false;
    receive_error_ = 0;
}

IoResult SocketWatcher::Send(const void* data, std::size_t size) {
    if (!IsConnected()) return {IoStatus::kError, 0, ENOTCONN};
    const IoResult result = socket_.Send(data, size);
    // Taking 4096 of 10000 bytes counts as short of room just as kWouldBlock does. After the peer
    // has closed nothing is armed, since the socket has left the watch set for good.
    const bool short_of_room =
        result.status == IoStatus::kWouldBlock || (result.status == IoStatus::kDone && result.bytes < size);
    if (state_ == State::kConnected && short_of_room && !write_armed_) {
        write_armed_ = true;
        UpdateInterest();
    }
    return result;
}

IoResult SocketWatcher::Receive(void* buffer, std::size_t size) {
    if (!IsConnected()) return {IoStatus::kError, 0, ENOTCONN};
    const IoResult result = socket_.Receive(buffer, size);
    if (result.status == IoStatus::kError) receive_error_ = result.error;
    // Armed again whatever the receive returned, an error included, so that the loop can go on to
    // report the end. A socket taken out of the set after a hang-up has to be registered anew by
    // Watch, because UpdateInterest does nothing for it.
    if (state_ == State::kConnected && !read_armed_) {
        read_armed_ = true;
        if (watching_) {
            UpdateInterest();
        } else {
            Watch();
        }
    }
    return result;
}

bool SocketWatcher::TryNextAddress() {
    while (next_address_ < addresses_.size()) {
        // The index moves on before the outcome is known, so each address is tried once, also when
        // OnConnectReady resumes the list after a later refusal.
        const int error = socket_.StartConnect(addresses_[next_address_++]);
        if (error != 0) {
            last_error_ = error;
            continue;
        }
        read_armed_ = false;
        write_armed_ = false;
        // Cleared so that a WatchFd that fails without setting errno gives EIO below, not a
        // leftover from an earlier call.
        errno = 0;
        if (Watch()) return true;
        last_error_ = errno != 0 ? errno : EIO;
        socket_.Close();
    }
    return false;
}

bool SocketWatcher::Watch() {
    // While connecting, writable is the connect's end; a refused one also shows as a hang-up.
    const unsigned interest = state_ == State::kConnecting ? unsigned{kFdWritable}
                                                           : (read_armed_ ? unsigned{kFdReadable} : 0u) |
                                                                 (write_armed_ ? unsigned{kFdWritable} : 0u);
    // The callback holds a bare this, so the registration has to end before the watcher does; the
    // destructor sees to that through Close.
    watching_ = loop_.WatchFd(socket_.Descriptor(), interest,
                              [this](unsigned fd_events) { OnSocketReady(fd_events); });
    return watching_;
}

void SocketWatcher::Unwatch() {
    if (!watching_) return;
    loop_.UnwatchFd(socket_.Descriptor());
    watching_ = false;
}

void SocketWatcher::UpdateInterest() {
    // Outside the set only the flags change; Watch builds the interest from them when the socket
    // returns.
    if (!watching_) return;
    const unsigned interest =
        (read_armed_ ? unsigned{kFdReadable} : 0u) | (write_armed_ ? unsigned{kFdWritable} : 0u);
    loop_.SetFdInterest(socket_.Descriptor(), interest);
}

void SocketWatcher::OnSocketReady(unsigned fd_events) {
    switch (state_) {
        case State::kConnecting:
            OnConnectReady();
            break;
        case State::kConnected:
            OnConnectedReady(fd_events);
            break;
        default:
            Unwatch();
            break;
    }
}

void SocketWatcher::OnConnectReady() {
    // The socket's own error decides, not the event bits, because a refused connect can show as
    // writable too.
    const int error = socket_.ConnectError();
    if (error == 0) {
        DisarmTimer();
        state_ = State::kConnected;
        // Reading starts armed, so the first bytes are reported without a Receive before them.
        // State and interest are settled before Deliver, so the callback can send, receive or
        // close at once.
        read_armed_ = true;
        write_armed_ = false;
        UpdateInterest();
        Deliver(SocketEventKind::kConnected, attempt_, 0);
        return;
    }
    // The old socket leaves the loop before the next one is opened, since the system may give the
    // new socket the same descriptor number.
    Unwatch();
    socket_.Close();
    last_error_ = error;
    if (TryNextAddress()) return;
    FailAttempt(last_error_);
}

void SocketWatcher::OnConnectedReady(unsigned fd_events) {
    const uint64_t attempt = attempt_;
    if ((fd_events & kFdWritable) && write_armed_) {
        write_armed_ = false;
        UpdateInterest();
        // Deliver has to stand first: when it returns false the watcher may be gone, and state_
        // must not be read.
        if (!Deliver(SocketEventKind::kWritable, attempt, 0) || state_ != State::kConnected) return;
    }
    // Tested before plain reading, because a hang-up can arrive together with unread bytes. If the
    // peer sends 100 bytes and closes, kReadable goes out first; if the owner leaves them, the
    // next turn takes the socket out of the set. A Receive of 60 puts it back, the 40 left give
    // another kReadable, and once they are taken the count is 0 and kClosed follows.
    if (fd_events & kFdHangUp) {
        // The peer's last bytes come before its end, as they were sent.
        if (socket_.BytesWaiting() > 0) {
            if (read_armed_) {
                read_armed_ = false;
                UpdateInterest();
                Deliver(SocketEventKind::kReadable, attempt, 0);
            } else {
                Unwatch();  // back in the set at the next Receive
            }
            return;
        }
        int error = socket_.ConnectError();
        if (error == 0) error = receive_error_;
        // The hang-up condition lasts, so the socket leaves the set here and kClosed is not
        // repeated. The descriptor stays open for the owner.
        Unwatch();
        state_ = State::kPeerClosed;
        read_armed_ = false;
        write_armed_ = false;
        Deliver(SocketEventKind::kClosed, attempt, error);
        return;
    }
    if ((fd_events & kFdReadable) && read_armed_) {
        // Disarmed before the callback, so that a Receive inside it can arm the next event and is
        // not undone afterwards.
        read_armed_ = false;
        UpdateInterest();
        Deliver(SocketEventKind::kReadable, attempt, 0);
    }
}

// Cleans up before it reports, so the callback can start a new attempt straight away. attempt_
// keeps its number, which lets IsCurrent still accept the failure's event.
void SocketWatcher::FailAttempt(int error) {
    DisarmTimer();
    Unwatch();
    socket_.Close();
    state_ = State::kIdle;
    Deliver(SocketEventKind::kConnected, attempt_, error);
}

void SocketWatcher::PostFailure(int error) {
    DisarmTimer();
    state_ = State::kFailing;
    // Queued rather than called, so that the owner never hears of an attempt inside Connect itself.
    loop_.Post([alive = std::weak_ptr<bool>(alive_), this, attempt = attempt_, error] {
        // alive is tested first because the other tests read members of a watcher that may be
        // gone. A Close or a new Connect in between has changed attempt_, and the old failure is
        // dropped.
        if (alive.expired() || attempt_ != attempt || state_ != State::kFailing) return;
        state_ = State::kIdle;
        Deliver(SocketEventKind::kConnected, attempt, error);
    });
}

int SocketWatcher::ArmTimer(int timeout_ms) {
    if (timeout_ms == kInfinite) return 0;
    if (timer_fd_ < 0) {
        timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_fd_ < 0) return errno;
    }
    // A timerfd set to zero is disarmed instead of firing, hence at least 1 ms. 2500 ms becomes 2
    // s and 500000000 ns; with no interval set it fires once.
    const int ms = std::max(timeout_ms, 1);
    itimerspec spec{};
    spec.it_value.tv_sec = ms / 1000;
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    if (timerfd_settime(timer_fd_, 0, &spec, nullptr) < 0) return errno;
    if (!timer_watched_) {
        errno = 0;
        timer_watched_ = loop_.WatchFd(timer_fd_, kFdReadable, [this](unsigned) { OnTimer(); });
        if (!timer_watched_) {
            const int error = errno != 0 ? errno : EIO;
            // The timer is already running but not watched, and DisarmTimer skips an unwatched
            // timer, so it is stopped here.
            itimerspec off{};
            timerfd_settime(timer_fd_, 0, &off, nullptr);
            return error;
        }
    }
    return 0;
}

void SocketWatcher::DisarmTimer() {
    if (!timer_watched_) return;
    // Setting the timer also forgets an expiry that was not read yet.
    itimerspec off{};
    timerfd_settime(timer_fd_, 0, &off, nullptr);
    loop_.UnwatchFd(timer_fd_);
    timer_watched_ = false;
}

void SocketWatcher::OnTimer() {
    uint64_t expiries = 0;
    // Reading clears the expiry, which would otherwise keep the descriptor readable; being
    // non-blocking, the read returns at once even if nothing is there.
    [[maybe_unused]] const ssize_t n = read(timer_fd_, &expiries, sizeof(expiries));
    if (state_ == State::kConnecting) {
        FailAttempt(ETIMEDOUT);
    } else {
        DisarmTimer();
    }
}

bool SocketWatcher::Deliver(SocketEventKind kind, uint64_t attempt, int error) {
    // This copy lives on the stack and outlasts a watcher destroyed by the callback. The expiry is
    // tested before attempt_, which differs after a Close (0) or a new Connect (a higher number).
    const std::weak_ptr<bool> alive = alive_;
    callback_(SocketEvent{kind, attempt, error});
    return !alive.expired() && attempt_ == attempt;
}

}  // namespace platform
