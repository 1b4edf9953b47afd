#include "platform/resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>

namespace platform {
namespace {

bool HasControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Names that could steer the look-up somewhere unintended (a line break into a name server query, an
// overlong label) or that no setting holds are turned away before the system sees them.
bool NamesAcceptable(std::string_view host, std::string_view service) {
    return !host.empty() && host.size() <= kMaxHostNameLength && !HasControlBytes(host) &&
           service.size() <= kMaxServiceNameLength && !HasControlBytes(service);
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal port as the look-up should see it: without leading zeros (getaddrinfo reads the text its own
// way), 0 when out of range.
unsigned long DecimalPort(std::string_view digits) {
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return 0;
    }
    return value;
}

ResolveStatus StatusOf(int gai_error) {
    switch (gai_error) {
        case 0:
            return ResolveStatus::kOk;
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return ResolveStatus::kHostNotFound;
        case EAI_SERVICE:
            return ResolveStatus::kServiceNotFound;
        case EAI_AGAIN:
            return ResolveStatus::kTryAgain;
        default:
            return ResolveStatus::kFailed;
    }
}

}  // namespace

ResolveResult ResolveNow(std::string_view host, std::string_view service) {
    ResolveResult result;
    if (!NamesAcceptable(host, service)) {
        result.status = ResolveStatus::kInvalidName;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: it hides the loopback addresses on a machine without other interfaces, and
    // "localhost" must resolve there too.
    std::string service_text;
    if (AllDigits(service)) {
        const unsigned long port = DecimalPort(service);
        if (port == 0) {
            result.status = ResolveStatus::kServiceNotFound;
            return result;
        }
        service_text = std::to_string(port);
        hints.ai_flags |= AI_NUMERICSERV;
    } else if (service.empty()) {
        result.status = ResolveStatus::kServiceNotFound;
        return result;
    } else {
        service_text.assign(service);
    }
    const std::string host_text(host);
    addrinfo* list = nullptr;
    const int error = getaddrinfo(host_text.c_str(), service_text.c_str(), &hints, &list);
    result.gaiError = error;
    result.status = StatusOf(error);
    if (error != 0) return result;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        SocketAddress address = SocketAddress::FromSockaddr(ai->ai_addr, ai->ai_addrlen);
        if (address.IsEmpty()) continue;
        // A hosts file that lists a name twice gives its address twice.
        if (std::find(result.addresses.begin(), result.addresses.end(), address) != result.addresses.end())
            continue;
        result.addresses.push_back(address);
    }
    freeaddrinfo(list);
    if (result.addresses.empty()) {
        result.status = ResolveStatus::kHostNotFound;
    } else if (std::any_of(result.addresses.begin(), result.addresses.end(),
                           [](const SocketAddress& a) { return a.Port() == 0; })) {
        // Port 0 can be connected to nowhere.
        result.addresses.clear();
        result.status = ResolveStatus::kServiceNotFound;
    }
    return result;
}

Resolver::Resolver(EventLoop& loop) : loop_(loop) {}

Resolver::~Resolver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.Join();
}

uint64_t Resolver::Resolve(std::string_view host, std::string_view service, Callback callback) {
    assert(loop_.IsLoopThread());
    const uint64_t request = ++last_request_;
    pending_->callbacks.emplace(request, std::move(callback));
    if (!NamesAcceptable(host, service)) {
        ResolveResult refused;
        refused.request = request;
        refused.status = ResolveStatus::kInvalidName;
        Answer(std::move(refused));
        return request;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{request, std::string(host), std::string(service)});
    }
    wake_.notify_one();
    if (!worker_.Joinable()) worker_.Start("kv-resolver", [this] { RunWorker(); });
    return request;
}

bool Resolver::Cancel(uint64_t request) {
    assert(loop_.IsLoopThread());
    if (pending_->callbacks.erase(request) == 0) return false;
    // Not asked at all when it still waits its turn; otherwise its answer finds no callback.
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(queue_.begin(), queue_.end(), [request](const Job& j) { return j.request == request; });
    if (it != queue_.end()) queue_.erase(it);
    return true;
}

std::size_t Resolver::PendingCount() const {
    assert(loop_.IsLoopThread());
    return pending_->callbacks.size();
}

void Resolver::RunWorker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        ResolveResult result = ResolveNow(job.host, job.service);
        result.request = job.request;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        Answer(std::move(result));
    }
}

void Resolver::Answer(ResolveResult result) {
    loop_.Post([pending = pending_weak_, result = std::move(result)]() mutable { Deliver(pending, result); });
}

void Resolver::Deliver(const std::weak_ptr<Pending>& pending, ResolveResult& result) {
    // Held for the call: the callback may destroy the resolver.
    const std::shared_ptr<Pending> alive = pending.lock();
    if (!alive) return;
    auto it = alive->callbacks.find(result.request);
    if (it == alive->callbacks.end()) return;
    Callback callback = std::move(it->second);
    alive->callbacks.erase(it);
    if (callback) callback(result);
}

}  // namespace platform
