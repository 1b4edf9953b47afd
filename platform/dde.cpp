/*
 * Carries transactions over Unix-domain sockets whose file names hold the spelled service name, a
 * time stamp and the process id. Clients find servers by scanning the folder for that pattern, so
 * the code that builds a name and the code that parses it must change together. On the server,
 * loop callbacks feed received bytes to a frame assembler, Process turns each frame into a filter
 * or handler call, and Queue sends the reply. On the client, a connect frame must be accepted
 * before Transact may trade one frame for one reply.
 */
#include "platform/dde.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform::dde {
namespace {

// The server compares this as text; a connect frame with another version ends the conversation
// without a reply.
constexpr char kProtocolVersion[] = "1";

// Frame kinds besides the transactions.
constexpr uint8_t kConnectFrame = 1;
constexpr uint8_t kReplyFrame = 0x80;

// How long a client gives a server to take up a conversation.
constexpr int kConnectAnswerMs = 3000;

// The service as it appears in socket names: DDE names ignore case, so letters are upper-cased; bytes
// other than letters, digits, '_' and '-' are written %XX so that no name can reach outside the folder
// or be mistaken for another service. Empty when the result is too long.
std::string SpellService(std::string_view service) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : service) {
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            // "my app" becomes MY%20APP. A dot becomes %2E, which leaves the plain dots of a
            // socket name free to separate its parts.
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    // The limit applies to the spelled form, where an escaped byte counts three: 14 spaces give 42
    // bytes and are refused.
    if (out.empty() || out.size() > kMaxServiceNameBytes) return {};
    return out;
}

std::string Prefix(const std::string& spelled) {
    // The closing dot keeps a scan for FOO from matching the sockets of FOOBAR.
    return "dde." + spelled + ".";
}

// Registration stamps that sort in the order servers came up, across processes: boot-time clock
// nanoseconds, zero-padded.
std::string Stamp() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    char buf[32];
    // 5 s and 42 ns give 0000000005000000042. The fixed width makes comparison as text agree with
    // comparison by time.
    std::snprintf(buf, sizeof(buf), "%010lld%09ld", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
    return buf;
}

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Entry {
    std::string stamp;
    long pid;
    std::string path;
};

// Returns the oldest entry first. A folder that cannot be opened counts as one without servers.
std::vector<Entry> ScanFolder(const std::string& folder, const std::string& prefix) {
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return entries;
    while (dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        std::string_view stamp = rest.substr(0, dot);
        // Takes everything after the first dot, so a further suffix fails the digit test below. At
        // most nine digits also keeps std::stol from throwing, as such a number fits a long.
        std::string_view pid = rest.substr(dot + 1);
        // Temporary names carry a further suffix and are not listening yet.
        if (!AllDigits(stamp) || !AllDigits(pid) || pid.size() > 9) continue;
        // The views point into the directory entry, which the next readdir may overwrite, so the
        // entry takes copies.
        entries.push_back({std::string(stamp), std::stol(std::string(pid)), folder + std::string(name)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Equal stamps fall back to the process id, which gives every client the same order.
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.pid < b.pid;
    });
    return entries;
}

// Answers to connect frames and to transactions share this form: kind byte, status field, data
// field.
std::string EncodeReply(const Reply& reply) {
    std::string out(1, static_cast<char>(kReplyFrame));
    local::AppendField(&out, reply.ack ? "1" : "0");
    local::AppendField(&out, reply.data);
    return out;
}

}  // namespace

std::vector<ServerEndpoint> ListServers(std::string_view service) {
    std::vector<ServerEndpoint> servers;
    std::string spelled = SpellService(service);
    std::string folder = local::PrivateRuntimeFolder(nullptr);
    if (spelled.empty() || folder.empty()) return servers;
    for (const Entry& e : ScanFolder(folder, Prefix(spelled))) {
        // Closed at the end of each round. The probed server sees a connection that ends without a
        // frame and drops it.
        local::UniqueFd probe;
        local::ConnectResult r = local::Connect(e.path, 0, &probe);
        if (r == local::ConnectResult::kNoServer) {
            // Servers bind under a temporary name and appear only once they listen, so a socket under
            // its final name that refuses connections belongs to a process that is gone.
            ::unlink(e.path.c_str());
            continue;
        }
        // Left out of the list, but its socket file stays. Results other than these two count as a
        // server.
        if (r == local::ConnectResult::kRefused) continue;
        servers.push_back({e.path, e.pid});
    }
    return servers;
}

// ---- server ---------------------------------------------------------------------------------------------

struct Server::Conversation {
    local::UniqueFd fd;
    local::FrameAssembler in;
    std::string out;
    bool connected = false;
    // Set when Drop or Unregister closes the descriptor. Code returning from a callback checks it
    // before touching the conversation further.
    bool closing = false;
    std::string topic;
};

Server::Server(EventLoop& loop) : loop_(loop) {}

Server::~Server() {
    Unregister();
}

bool Server::Register(std::string_view service, TopicFilter accept, Handler handler, std::string* error) {
    // Comes first, so a failed call leaves the server offering nothing, even if it was registered
    // before.
    Unregister();
    std::string spelled = SpellService(service);
    if (spelled.empty()) {
        if (error) *error = "service name cannot be served";
        return false;
    }
    std::string folder = local::PrivateRuntimeFolder(error);
    if (folder.empty()) return false;
    std::string path = folder + Prefix(spelled) + Stamp() + "." + std::to_string(::getpid());
    local::UniqueFd fd = local::Listen(path, error);
    if (!fd) return false;
    int raw = fd.Get();
    if (!loop_.WatchFd(raw, kFdReadable, [this](unsigned) { OnListenReady(); })) {
        if (error) *error = "the event loop does not watch the socket";
        ::unlink(path.c_str());
        return false;
    }
    // The members are filled only once the socket is both listening and watched, so IsRegistered
    // does not report a half-finished registration.
    listen_ = std::move(fd);
    path_ = std::move(path);
    accept_ = std::move(accept);
    handler_ = std::move(handler);
    return true;
}

void Server::Unregister() {
    if (listen_) {
        // Unwatching comes before closing: a closed descriptor number can be reissued, and the
        // loop would then hold a watch on the wrong file.
        loop_.UnwatchFd(listen_.Get());
        ::unlink(path_.c_str());
        listen_.Reset();
    }
    for (auto& [fd, conv] : conversations_) {
        loop_.UnwatchFd(fd);
        // OnReadable or Process may be further up the stack with its own hold on this
        // conversation; the flag tells it to stop.
        conv->closing = true;
        conv->fd.Reset();
    }
    conversations_.clear();
    path_.clear();
}

void Server::OnListenReady() {
    for (;;) {
        if (!listen_) return;
        local::UniqueFd conn = local::AcceptSameUser(listen_.Get());
        // Nothing more waits, or a peer of another user was turned away; the watch is level-triggered,
        // so a connection still waiting brings the loop back here.
        if (!conn) return;
        if (conversations_.size() >= kMaxConversations) continue;  // closed as `conn` goes
        int fd = conn.Get();
        auto conv = std::make_shared<Conversation>();
        conv->fd = std::move(conn);
        // The callback keeps the number, not the conversation. If OnWritable drops the
        // conversation, OnReadable finds no map entry and returns. A hang-up goes to OnReadable
        // too, where recv reports the end.
        if (!loop_.WatchFd(fd, kFdReadable, [this, fd](unsigned ev) {
                if (ev & kFdWritable) OnWritable(fd);
                if (ev & (kFdReadable | kFdHangUp)) OnReadable(fd);
            })) {
            // The conversation was not stored, so its last reference goes here and the socket
            // closes with it.
            continue;
        }
        conversations_[fd] = std::move(conv);
    }
}

void Server::OnReadable(int fd) {
    auto it = conversations_.find(fd);
    if (it == conversations_.end()) return;
    std::shared_ptr<Conversation> conv = it->second;  // keeps it alive through the handler
    char buf[4096];
    for (;;) {
        // Reads until the socket would block and handles frames only afterwards, so one call may
        // serve several transactions.
        ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) {
            if (!conv->in.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
                Drop(fd);
                return;
            }
            continue;
        }
        if (n == 0) {
            Drop(fd);
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        Drop(fd);
        return;
    }
    std::string payload;
    while (conv->in.Next(&payload)) {
        if (!Process(*conv, payload)) {
            Drop(fd);
            return;
        }
        if (conv->closing) return;  // the handler unregistered the server
    }
    // Checked last, so whole frames that came out before the damage have already been served.
    if (conv->in.Broken()) Drop(fd);
}

void Server::OnWritable(int fd) {
    auto it = conversations_.find(fd);
    if (it == conversations_.end()) return;
    Conversation& conv = *it->second;
    while (!conv.out.empty()) {
        ssize_t n = ::send(fd, conv.out.data(), conv.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // A send may take only part of the buffer; the rest stays at the front and keeps its
            // order.
            conv.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        Drop(fd);
        return;
    }
    // With nothing left to send, write interest must go, or a level-triggered loop would keep
    // calling back for a socket that is simply writable.
    loop_.SetFdInterest(fd, kFdReadable);
}

void Server::Queue(Conversation& conv, std::string_view payload) {
    // Bytes already waiting mean that write interest is set, and OnWritable will reach the new
    // frame after them.
    bool idle = conv.out.empty();
    conv.out += local::EncodeFrame(payload);
    if (idle) {
        int fd = conv.fd.Get();
        loop_.SetFdInterest(fd, kFdReadable | kFdWritable);
        // Sends at once rather than waiting for the loop. A failed send drops the conversation, so
        // the caller must hold a reference to it, as OnReadable does.
        OnWritable(fd);
    }
}

bool Server::Process(Conversation& conv, const std::string& payload) {
    if (payload.empty()) return false;
    const uint8_t kind = static_cast<uint8_t>(payload[0]);
    std::size_t pos = 1;
    // The first frame must be a connect frame. Once connected, another one falls to the default
    // case below and ends the conversation.
    if (!conv.connected) {
        std::string version, service, topic;
        if (kind != kConnectFrame || !local::TakeField(payload, &pos, &version) ||
            !local::TakeField(payload, &pos, &service) || !local::TakeField(payload, &pos, &topic) ||
            pos != payload.size() || version != kProtocolVersion) {
            return false;
        }
        // Without a filter every topic is accepted.
        bool ok = !accept_ || accept_(topic);
        // The filter may have unregistered the server. Returning true leads OnReadable to its
        // closing check instead of a Drop on a number that is already closed.
        if (conv.closing) return true;
        // A refusal is queued before the conversation ends, and Queue tries to send it
        // immediately, so the client can read "0" before the socket closes.
        Queue(conv, EncodeReply({ok, {}}));
        if (!ok) return false;
        conv.connected = true;
        conv.topic = std::move(topic);
        return true;
    }
    Transaction t;
    t.topic = conv.topic;
    // Execute carries one field, poke and request carry two; Transact builds its frames to match.
    switch (kind) {
        case static_cast<uint8_t>(TransactionKind::kExecute):
            t.kind = TransactionKind::kExecute;
            if (!local::TakeField(payload, &pos, &t.data)) return false;
            break;
        case static_cast<uint8_t>(TransactionKind::kPoke):
        case static_cast<uint8_t>(TransactionKind::kRequest):
            t.kind = static_cast<TransactionKind>(kind);
            if (!local::TakeField(payload, &pos, &t.item) || !local::TakeField(payload, &pos, &t.data))
                return false;
            break;
        default:
            return false;
    }
    // Bytes beyond the expected fields make the frame invalid, and the handler is not called.
    if (pos != payload.size()) return false;
    // Without a handler the default reply goes out, which is a refusal.
    Reply reply = handler_ ? handler_(t) : Reply{};
    if (conv.closing) return true;
    Queue(conv, EncodeReply(reply));
    return true;
}

void Server::Drop(int fd) {
    auto it = conversations_.find(fd);
    if (it == conversations_.end()) return;
    loop_.UnwatchFd(fd);
    it->second->closing = true;
    it->second->fd.Reset();
    conversations_.erase(it);
}

// ---- client ---------------------------------------------------------------------------------------------

std::unique_ptr<Conversation> Conversation::Connect(std::string_view service, std::string_view topic,
                                                    int timeoutMs) {
    // The limits in ConnectTo start afresh for each server, so one that does not answer gives way
    // to the next.
    for (const ServerEndpoint& server : ListServers(service)) {
        if (auto conv = ConnectTo(server, service, topic, timeoutMs)) return conv;
    }
    return nullptr;
}

std::unique_ptr<Conversation> Conversation::ConnectTo(const ServerEndpoint& server, std::string_view service,
                                                      std::string_view topic, int timeoutMs) {
    local::UniqueFd fd;
    // With the default of 10000 ms, connecting, writing and reading are each given 3000 ms. A
    // shorter time-out from the caller takes precedence.
    if (local::Connect(server.socketPath, std::min(timeoutMs, kConnectAnswerMs), &fd) !=
        local::ConnectResult::kConnected)
        return nullptr;
    std::string frame(1, static_cast<char>(kConnectFrame));
    local::AppendField(&frame, kProtocolVersion);
    local::AppendField(&frame, service);
    local::AppendField(&frame, topic);
    int wait = std::min(timeoutMs, kConnectAnswerMs);
    if (!local::WriteFrame(fd.Get(), frame, wait)) return nullptr;
    std::string reply;
    if (local::ReadFrame(fd.Get(), &reply, wait) != local::ReadResult::kFrame) return nullptr;
    std::size_t pos = 1;
    std::string status;
    // A refused topic and a malformed reply look alike to the caller: null, with the socket closed
    // by its owner.
    if (reply.empty() || static_cast<uint8_t>(reply[0]) != kReplyFrame ||
        !local::TakeField(reply, &pos, &status) || status != "1")
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<Conversation>(new Conversation(std::move(fd), server.pid));
}

Answer Conversation::Execute(std::string_view command, int timeoutMs) {
    return Transact(TransactionKind::kExecute, {}, command, timeoutMs);
}

Answer Conversation::Poke(std::string_view item, std::string_view data, int timeoutMs) {
    return Transact(TransactionKind::kPoke, item, data, timeoutMs);
}

Answer Conversation::Request(std::string_view item, std::string_view argument, int timeoutMs) {
    return Transact(TransactionKind::kRequest, item, argument, timeoutMs);
}

Answer Conversation::Transact(TransactionKind kind, std::string_view item, std::string_view data,
                              int timeoutMs) {
    Answer answer;
    // A conversation that has ended answers kLost without trying to send.
    if (!fd_) return answer;
    std::string frame(1, static_cast<char>(kind));
    // An execute has no item field; adding an empty one would leave extra bytes and make Process
    // end the conversation.
    if (kind != TransactionKind::kExecute) local::AppendField(&frame, item);
    local::AppendField(&frame, data);
    if (frame.size() > local::kMaxFrameBytes) {
        answer.outcome = Outcome::kNack;  // too long to send; the conversation stays usable
        return answer;
    }
    std::string reply;
    std::string status;
    std::size_t pos = 1;
    // Writing and reading are each given the full time-out. The checks run in order, so a failed
    // write skips the read.
    if (!local::WriteFrame(fd_.Get(), frame, timeoutMs) ||
        local::ReadFrame(fd_.Get(), &reply, timeoutMs) != local::ReadResult::kFrame || reply.empty() ||
        static_cast<uint8_t>(reply[0]) != kReplyFrame || !local::TakeField(reply, &pos, &status) ||
        !local::TakeField(reply, &pos, &answer.data)) {
        // A late answer would be taken for the next transaction's: the conversation ends here.
        fd_.Reset();
        // A lost answer carries no data, whatever the failed step left there.
        answer.data.clear();
        return answer;
    }
    answer.outcome = status == "1" ? Outcome::kAck : Outcome::kNack;
    return answer;
}

}  // namespace platform::dde
