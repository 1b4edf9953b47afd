// A listening socket for tests that play the far end of a connection, on a numeric address of this
// machine (IPv4 or IPv6) at the port the system chose; the accept waits only so long, so that a test
// fails rather than hangs. A listener that could not be set up says so in `ok()` and `Error()`: its
// users check it, since a port of 0 or a descriptor of -1 would only show later as a refused connect or
// an accept that timed out, far from the cause.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace kvtest {

class Listener {
  public:
    explicit Listener(int backlog = 4, const char* host = "127.0.0.1") { Open(backlog, host); }
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return error_.empty() && fd_ >= 0; }
    // Which step failed and why ("bind: Address already in use"); "" while it listens or was closed.
    const std::string& Error() const { return error_; }

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    // Where it listens, with the chosen port.
    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t address_length() const { return length_; }

    // Stops listening: connects to the port are refused from now on.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Waits up to `timeout_ms` for one connection; -1 when none came.
    int Accept(int timeout_ms = 5000) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    void Open(int backlog, const char* host) {
        if (!Want(host)) return;
        fd_ = ::socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return Fail("socket");
        if (::bind(fd_, address(), length_) < 0) return Fail("bind");
        if (::listen(fd_, backlog) < 0) return Fail("listen");
        length_ = sizeof address_;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length_) < 0) return Fail("getsockname");
        port_ = ntohs(address_.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address_)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&address_)->sin_port);
    }
    bool Want(const char* host) {
        in_addr v4{};
        in6_addr v6{};
        if (::inet_pton(AF_INET, host, &v4) == 1) {
            auto* sin = reinterpret_cast<sockaddr_in*>(&address_);
            sin->sin_family = AF_INET;
            sin->sin_addr = v4;
            length_ = sizeof *sin;
        } else if (::inet_pton(AF_INET6, host, &v6) == 1) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&address_);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = v6;
            length_ = sizeof *sin6;
        } else {
            error_ = std::string("not a numeric address: ") + host;
            return false;
        }
        return true;
    }
    void Fail(const char* step) {
        error_ = std::string(step) + ": " + std::strerror(errno);
        Close();
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_storage address_{};
    socklen_t length_ = 0;
    std::string error_;
};

}  // namespace kvtest
