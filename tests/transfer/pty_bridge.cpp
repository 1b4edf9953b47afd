#include "tests/transfer/pty_bridge.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace xfertest {

using Clock = std::chrono::steady_clock;

PtyBridge::PtyBridge(std::chrono::microseconds peerFlushHold) : hold_(peerFlushHold) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

PtyBridge::~PtyBridge() {
    stop_.store(true);
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The thread also looks at the flag between polls.
    }
    thread_.join();
    close(wake_);
}

namespace {

// One direction: chunks read from one master, each to be written to the other.
struct Lane {
    int from;
    int to;
    std::atomic<uint64_t>* counter;
    struct Chunk {
        Clock::time_point read;
        std::string bytes;
    };
    std::deque<Chunk> pending;
    std::size_t held = 0;
};

constexpr std::size_t kLaneBytes = 1 << 20;
constexpr int kIdlePollMs = 100;

// KV_BRIDGE_TRACE=1 in the environment shows every chunk on standard error, with the time and the
// first bytes: what a stalled test against a peer needs to be understood.
void Trace(const char* direction, const char* bytes, ssize_t size) {
    static const bool on = std::getenv("KV_BRIDGE_TRACE") != nullptr;
    if (!on) return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "%10lld %s %5zd:", static_cast<long long>(us % 10000000000LL), direction, size);
    for (ssize_t i = 0; i < size && i < 16; ++i)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, "\n");
}

// What the bridge knows of the peer since it last passed bytes on to it. The peer throws its input
// away after it answers: bytes passed on between its answer and its flush would go with it. A flush
// the bridge has seen since then is the one after the answer (or one before it, after which nothing
// more is thrown away), whichever order the master reports them in.
struct PeerState {
    bool answered = false;
    bool flushed = false;
};

}  // namespace

void PtyBridge::Run() {
    Lane toPeer{ours_.Master(), theirs_.Master(), &toPeer_, {}, 0};
    Lane fromPeer{theirs_.Master(), ours_.Master(), &fromPeer_, {}, 0};
    Lane* const lanes[2] = {&toPeer, &fromPeer};
    PeerState peer;
    char buffer[65536];
    // Whether the first chunk waiting for the peer may go now; else how long it may still wait.
    auto toPeerDue = [&](Clock::time_point now, Clock::duration* wait) {
        if (hold_.count() == 0 || !peer.answered || peer.flushed) return true;
        const Clock::time_point until = toPeer.pending.front().read + hold_;
        if (now >= until) return true;
        *wait = until - now;
        return false;
    };
    while (!stop_.load()) {
        const Clock::time_point now = Clock::now();
        pollfd fds[5];
        int n = 0;
        fds[n++] = {wake_, POLLIN, 0};
        int readIndex[2] = {-1, -1};
        int timeoutMs = kIdlePollMs;
        for (int i = 0; i < 2; ++i) {
            Lane& lane = *lanes[i];
            // A lane holds a bounded amount: the reader waits for the writer.
            if (lane.held < kLaneBytes) {
                readIndex[i] = n;
                fds[n++] = {lane.from, POLLIN, 0};
            }
            if (lane.pending.empty()) continue;
            Clock::duration wait{};
            if (&lane != &toPeer || toPeerDue(now, &wait)) {
                fds[n++] = {lane.to, POLLOUT, 0};
            } else {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
                timeoutMs = std::min<int>(timeoutMs, static_cast<int>(ms) + 1);
            }
        }
        if (poll(fds, static_cast<nfds_t>(n), timeoutMs) < 0 && errno != EINTR) return;
        for (int i = 0; i < 2; ++i) {
            Lane& lane = *lanes[i];
            if (readIndex[i] >= 0 && (fds[readIndex[i]].revents & POLLIN)) {
                const ssize_t got = read(lane.from, buffer, sizeof buffer);
                const char* data = buffer;
                ssize_t size = got;
                if (&lane == &fromPeer && got > 0) {
                    // The peer's master is in packet mode: a status byte leads every read, and a read
                    // that reports a flush or a flow change carries no data.
                    if (buffer[0] != TIOCPKT_DATA) {
                        if (buffer[0] & TIOCPKT_FLUSHREAD) peer.flushed = true;
                        size = 0;
                    } else {
                        ++data;
                        --size;
                        if (size > 0) peer.answered = true;
                    }
                }
                if (size > 0) {
                    Trace(&lane == &toPeer ? "to peer  " : "from peer", data, size);
                    lane.pending.push_back({Clock::now(), std::string(data, static_cast<std::size_t>(size))});
                    lane.held += static_cast<std::size_t>(size);
                }
            }
            while (!lane.pending.empty()) {
                Clock::duration wait{};
                const bool flushSeen = peer.flushed;
                if (&lane == &toPeer && !toPeerDue(Clock::now(), &wait)) break;
                std::string& bytes = lane.pending.front().bytes;
                const ssize_t put = write(lane.to, bytes.data(), bytes.size());
                if (put <= 0) break;
                if (&lane == &toPeer && hold_.count() != 0) {
                    if (peer.answered) (flushSeen ? flushEnded_ : timedOut_).fetch_add(1);
                    peer = PeerState{};
                }
                lane.counter->fetch_add(static_cast<uint64_t>(put));
                lane.held -= static_cast<std::size_t>(put);
                if (static_cast<std::size_t>(put) < bytes.size()) {
                    bytes.erase(0, static_cast<std::size_t>(put));
                    break;
                }
                lane.pending.pop_front();
            }
        }
    }
}

}  // namespace xfertest
