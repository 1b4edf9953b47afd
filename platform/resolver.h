// Host and service look-ups off the user-interface thread: one resolver thread asks the system
// (getaddrinfo: the hosts file, DNS, the services database) and the answer comes back on the event
// loop's owner thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/socket.h"
#include "platform/sync.h"

namespace platform {

// The longest host name taken: a DNS name has at most 253 characters, and the line's settings keep
// 255 bytes. Longer names are refused before any look-up.
inline constexpr std::size_t kMaxHostNameLength = 255;
// The longest service name taken (the system's NI_MAXSERV, counting the terminating 0).
inline constexpr std::size_t kMaxServiceNameLength = 31;

enum class ResolveStatus : uint8_t {
    kOk,               // `addresses` holds at least one address
    kHostNotFound,     // no such host, or no address for it
    kServiceNotFound,  // no such TCP service, or a port outside 1 .. 65535
    kTryAgain,         // the name server gave no answer now; the same look-up may work later
    kInvalidName,      // refused without a look-up: empty host, too long, or with control bytes
    kFailed,           // any other failure; `gaiError` says which
};

struct ResolveResult {
    uint64_t request = 0;
    ResolveStatus status = ResolveStatus::kFailed;
    // getaddrinfo's own code (EAI_...), 0 when it was not asked or succeeded.
    int gaiError = 0;
    // TCP addresses, IPv4 and IPv6, in the system's order of preference.
    std::vector<SocketAddress> addresses;
};

// Threads: everything on the loop's owner thread, which is also where the answers arrive.
class Resolver {
  public:
    using Callback = std::function<void(const ResolveResult&)>;

    // The loop must outlive the resolver. The thread starts with the first request.
    explicit Resolver(EventLoop& loop);
    // Drops every pending request, none of them answered, and waits for the resolver thread, which
    // can only be inside one system look-up: that one is bounded by the system resolver's own time-out
    // (a few seconds for a name server that does not answer; nothing for names the hosts file knows).
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // Looks up the host (a name or a numeric IPv4 or IPv6 address) and the service (a decimal port or
    // a service name such as "telnet") for a TCP connection. Returns the request's id (never 0); the
    // callback later gets the result on the loop thread, never inside Resolve, unless the request is
    // cancelled first. A name refused outright is answered the same way, with kInvalidName.
    uint64_t Resolve(std::string_view host, std::string_view service, Callback callback);
    // The request's result will not be delivered, whether its look-up has run yet or not. False when
    // it was not pending (answered already, cancelled already, or never made).
    bool Cancel(uint64_t request);
    // Requests made and neither answered nor cancelled.
    std::size_t PendingCount() const;

  private:
    struct Job {
        uint64_t request;
        std::string host;
        std::string service;
    };
    // What the loop thread keeps: the callbacks of the pending requests. Work that the resolver thread
    // queues on the loop holds it weakly and finds it gone once the resolver is.
    struct Pending {
        std::unordered_map<uint64_t, Callback> callbacks;
    };

    void RunWorker();
    static void Deliver(const std::weak_ptr<Pending>& pending, ResolveResult& result);
    void Answer(ResolveResult result);

    EventLoop& loop_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    const std::weak_ptr<Pending> pending_weak_ = pending_;
    uint64_t last_request_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    WorkerThread worker_;
};

// The look-up itself, as the resolver thread makes it; blocking. For callers that may wait.
ResolveResult ResolveNow(std::string_view host, std::string_view service);

}  // namespace platform
