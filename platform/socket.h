// TCP connections to a host without blocking the user-interface thread: the socket itself, and a
// watcher that turns the socket's readiness on the event loop into connection events.
//
// A Socket is a plain descriptor: one thread uses it at a time. A SocketWatcher and the socket it holds
// belong to the event loop's owner thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace platform {

// An address a connection can be made to: IPv4 or IPv6, with its port. Empty (family AF_UNSPEC) when
// made from anything else.
class SocketAddress {
  public:
    SocketAddress() = default;
    // From a system socket address of family AF_INET or AF_INET6; empty for any other or a short length.
    static SocketAddress FromSockaddr(const sockaddr* address, socklen_t length);
    // From a numeric address in its standard text form ("127.0.0.1", "::1", no brackets) and a port;
    // empty when the text is no such address. Names are never looked up here.
    static SocketAddress FromNumeric(std::string_view host, uint16_t port);

    bool IsEmpty() const { return length_ == 0; }
    int Family() const;
    uint16_t Port() const;
    const sockaddr* Data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t Length() const { return length_; }

    // The address alone: "127.0.0.1", "::1"; "" when empty.
    std::string HostText() const;
    // With the port: "127.0.0.1:23", "[::1]:23"; "" when empty.
    std::string ToText() const;

    bool operator==(const SocketAddress& other) const;

  private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

enum class IoStatus : uint8_t {
    kDone,        // `bytes` were moved (a send may take fewer than offered: the rest was not sent)
    kWouldBlock,  // nothing could be moved now; not an error
    kClosed,      // a receive found the end of the stream: the peer will send nothing more
    kError,       // `error` says why
};

struct IoResult {
    IoStatus status = IoStatus::kDone;
    std::size_t bytes = 0;
    int error = 0;  // errno, for kError

    bool ok() const { return status == IoStatus::kDone; }
};

class Socket {
  public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes a socket still open, makes a non-blocking stream socket of the address's family and
    // starts connecting it. 0 when the connect is under way (or already done): the socket becomes
    // writable when it ends, and ConnectError tells how. Otherwise the errno of the refusal, and the
    // socket is closed again.
    int StartConnect(const SocketAddress& address);
    // The outcome of the connect once the socket is writable: 0 connected, else its errno (for
    // example ECONNREFUSED). Reading it clears it, as it does any later pending error of the socket.
    int ConnectError();

    // Sends what the socket's buffer takes now. A peer that went away gives kError (EPIPE or
    // ECONNRESET), never a signal.
    IoResult Send(const void* data, std::size_t size);
    // Takes what has arrived, up to `size` bytes. A size of 0 reads nothing and reports kDone.
    IoResult Receive(void* buffer, std::size_t size);
    // Bytes received and not yet taken.
    std::size_t BytesWaiting() const;
    // Waits until bytes wait, the peer closed, or the socket failed: true then; false on time-out
    // (kInfinite waits for ever) or when the socket is closed.
    bool WaitReadable(int timeout_ms) const;

    // Send small writes at once instead of gathering them (TCP_NODELAY); 0 or errno.
    int SetNoDelay(bool on);
    // Let the system probe a connection that has gone quiet (SO_KEEPALIVE); 0 or errno.
    int SetKeepAlive(bool on);

    // The two ends of the connection; empty when unknown or not connected.
    SocketAddress PeerAddress() const;
    SocketAddress LocalAddress() const;

    // Tells the peer that nothing more will be sent; receiving goes on. 0 or errno.
    int ShutdownWrite();
    // Nothing when closed. Bytes already sent still go out.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

  private:
    int fd_ = -1;
};

// What a SocketWatcher reports. The values are those of the socket notification codes the line's window
// messages carry (read 1, write 2, connect 16, close 32).
enum class SocketEventKind : uint16_t {
    kReadable = 1,
    kWritable = 2,
    kConnected = 16,
    kClosed = 32,
};

struct SocketEvent {
    SocketEventKind kind = SocketEventKind::kConnected;
    // The attempt the event belongs to, as Connect returned it.
    uint64_t attempt = 0;
    // kConnected: 0 when connected, else the errno of the failure (ETIMEDOUT when the time-out passed).
    // kClosed: 0 when the peer closed in order, else the errno of the failure (ECONNRESET).
    int error = 0;
};

// One connection attempt at a time and, once connected, its connection, watched on the event loop.
//
// The events follow the rules the line's code was written for:
// - Every attempt ends in exactly one kConnected, unless it is closed or replaced first. A failed or
//   timed-out attempt has already closed its socket when kConnected reports it.
// - kReadable is reported once; the next one comes after the owner has received (Receive, whatever it
//   took), and only while bytes still wait. A line that cannot take bytes now just leaves them.
// - kWritable is reported once after a Send that could not take everything, when room has come back.
// - kClosed is reported once, after every byte that arrived before the end has been reported readable
//   and received. The socket stays open until Close, so a last send still fails in order.
// - Close and Connect end the earlier attempt at once: nothing of it is reported afterwards, not even an
//   event that had already happened, and its socket is closed. Events carry their attempt so that an
//   owner that queues them (as window messages) can drop those of an attempt that has since ended:
//   IsCurrent tells.
// The callback runs on the loop thread, never inside Connect, and may close, reconnect or destroy the
// watcher.
class SocketWatcher {
  public:
    using Callback = std::function<void(const SocketEvent&)>;

    // On the loop's owner thread; the loop must outlive the watcher.
    SocketWatcher(EventLoop& loop, Callback callback);
    ~SocketWatcher();
    SocketWatcher(const SocketWatcher&) = delete;
    SocketWatcher& operator=(const SocketWatcher&) = delete;

    // Starts a new attempt and returns its id (never 0), closing any earlier attempt or connection
    // first. The addresses are tried in their order: when one is refused or unreachable the next is
    // tried, and kConnected reports the first that connects or else the last failure (EDESTADDRREQ for
    // an empty list). `timeout_ms` bounds the whole attempt; kInfinite for none, any other value is at
    // least 1 ms. The time-out runs on its own timer descriptor, so it takes no timer id of the loop.
    uint64_t Connect(std::span<const SocketAddress> addresses, int timeout_ms);
    uint64_t Connect(const SocketAddress& address, int timeout_ms) {
        return Connect({&address, 1}, timeout_ms);
    }

    // Ends the attempt or connection without reporting anything more, and closes its socket.
    void Close();

    // The latest attempt, also after it failed, until Close; 0 when none.
    uint64_t Attempt() const { return attempt_; }
    bool IsCurrent(uint64_t attempt) const { return attempt != 0 && attempt == attempt_; }
    // Connected, also after the peer closed, until Close.
    bool IsConnected() const { return state_ == State::kConnected || state_ == State::kPeerClosed; }

    // Sends on the connection (ENOTCONN before it is connected); see Socket::Send. Arms kWritable when
    // not everything was taken.
    IoResult Send(const void* data, std::size_t size);
    // Receives from the connection (ENOTCONN before it is connected); see Socket::Receive. Arms the next
    // kReadable.
    IoResult Receive(void* buffer, std::size_t size);

    // The socket of the attempt, for its options and addresses. Close it through the watcher only.
    Socket& GetSocket() { return socket_; }
    const Socket& GetSocket() const { return socket_; }

  private:
    enum class State : uint8_t {
        kIdle,        // no attempt
        kConnecting,  // a connect is under way
        kFailing,     // every address was refused at once; the failure is queued for the loop
        kConnected,   // connected
        kPeerClosed,  // kClosed was reported
    };

    bool TryNextAddress();
    void OnSocketReady(unsigned fd_events);
    void OnConnectReady();
    void OnConnectedReady(unsigned fd_events);
    void OnTimer();
    void FailAttempt(int error);
    void PostFailure(int error);
    // 0 or errno.
    int ArmTimer(int timeout_ms);
    void DisarmTimer();
    void UpdateInterest();
    bool Watch();
    void Unwatch();
    // Calls the callback; false when the attempt has ended meanwhile (or the watcher is gone), so the
    // caller must stop.
    bool Deliver(SocketEventKind kind, uint64_t attempt, int error);

    EventLoop& loop_;
    Callback callback_;
    Socket socket_;
    State state_ = State::kIdle;
    uint64_t attempt_ = 0;
    uint64_t last_attempt_ = 0;
    std::vector<SocketAddress> addresses_;
    std::size_t next_address_ = 0;
    int last_error_ = 0;
    // Whether the socket is in the loop's watch set. It leaves the set while the peer has hung up and
    // bytes wait that the owner is not yet taking: a hang-up is reported by the loop whatever the
    // interest, and would otherwise be reported again on every turn.
    bool watching_ = false;
    bool read_armed_ = false;
    bool write_armed_ = false;
    // An error a receive consumed, reported with kClosed since the socket no longer holds it.
    int receive_error_ = 0;
    int timer_fd_ = -1;
    bool timer_watched_ = false;
    // Expires with the watcher, so that work queued on the loop can tell it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
