#include "tests/transfer/pty_bridge.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace xfertest {

using Clock = std::chrono::steady_clock;

PtyBridge::PtyBridge(std::chrono::microseconds toPeerDelay) : delay_(toPeerDelay) {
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

// One direction: chunks read from one master, each due at the other after the lane's delay.
struct Lane {
    int from;
    int to;
    std::chrono::microseconds delay;
    std::atomic<uint64_t>* counter;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::deque<Chunk> pending;
    std::size_t held = 0;

    bool Due(Clock::time_point now) const { return !pending.empty() && pending.front().due <= now; }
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

}  // namespace

void PtyBridge::Run() {
    Lane lanes[2] = {{ours_.Master(), theirs_.Master(), delay_, &toPeer_, {}, 0},
                     {theirs_.Master(), ours_.Master(), std::chrono::microseconds(0), &fromPeer_, {}, 0}};
    char buffer[65536];
    while (!stop_.load()) {
        const Clock::time_point now = Clock::now();
        pollfd fds[5];
        int n = 0;
        fds[n++] = {wake_, POLLIN, 0};
        int readIndex[2] = {-1, -1};
        int timeoutMs = kIdlePollMs;
        for (int i = 0; i < 2; ++i) {
            Lane& lane = lanes[i];
            // A lane holds a bounded amount: the reader waits for the writer.
            if (lane.held < kLaneBytes) {
                readIndex[i] = n;
                fds[n++] = {lane.from, POLLIN, 0};
            }
            if (lane.Due(now)) {
                fds[n++] = {lane.to, POLLOUT, 0};
            } else if (!lane.pending.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(lane.pending.front().due - now);
                timeoutMs = std::min<int>(timeoutMs, static_cast<int>(wait.count()) + 1);
            }
        }
        if (poll(fds, static_cast<nfds_t>(n), timeoutMs) < 0 && errno != EINTR) return;
        for (int i = 0; i < 2; ++i) {
            Lane& lane = lanes[i];
            if (readIndex[i] >= 0 && (fds[readIndex[i]].revents & POLLIN)) {
                const ssize_t got = read(lane.from, buffer, sizeof buffer);
                if (got > 0) {
                    Trace(i == 0 ? "to peer  " : "from peer", buffer, got);
                    lane.pending.push_back(
                        {Clock::now() + lane.delay, std::string(buffer, static_cast<std::size_t>(got))});
                    lane.held += static_cast<std::size_t>(got);
                }
            }
            while (lane.Due(Clock::now())) {
                std::string& bytes = lane.pending.front().bytes;
                const ssize_t put = write(lane.to, bytes.data(), bytes.size());
                if (put <= 0) break;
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
