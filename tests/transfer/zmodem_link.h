// The ends of a ZMODEM test against lrzsz: two pseudo-terminals joined by a relay that may drop or
// flip bytes at a set rate, the peer on one of them (with the preload library that keeps its last
// bytes, the "OO", from being flushed away), our transfer thread on the other through the xfer driver.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/peer_process.h"
#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tools/xfer/xfer_session.h"

namespace xfertest {

// Faults of one direction of the relay: every `every`-th byte (counted from the first after `skip`
// bytes) is dropped or has a bit flipped, alternately. 0: none.
struct RelayFaults {
    uint64_t every = 0;
    uint64_t skip = 0;
};

// Two pseudo-terminals back to back, copied by a thread: OurDevice for our port, PeerDevice for the
// peer's standard streams.
class NoisyRelay {
  public:
    NoisyRelay(RelayFaults toPeer = {}, RelayFaults fromPeer = {}) {
        lanes_[0].faults = toPeer;
        lanes_[1].faults = fromPeer;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~NoisyRelay() {
        stop_.store(true);
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // The thread also looks at the flag between polls.
        }
        thread_.join();
        close(wake_);
    }
    NoisyRelay(const NoisyRelay&) = delete;
    NoisyRelay& operator=(const NoisyRelay&) = delete;

    const std::string& OurDevice() const { return ours_.SlavePath(); }
    const std::string& PeerDevice() const { return theirs_.SlavePath(); }
    // Bytes damaged so far in each direction.
    uint64_t DamagedToPeer() const { return lanes_[0].damaged.load(); }
    uint64_t DamagedFromPeer() const { return lanes_[1].damaged.load(); }
    // Bytes that reached the peer's side.
    uint64_t ToPeer() const { return lanes_[0].passed.load(); }

  private:
    struct Lane {
        RelayFaults faults;
        uint64_t seen = 0;
        std::string pending;
        std::atomic<uint64_t> damaged{0};
        std::atomic<uint64_t> passed{0};
    };

    // Applies the lane's faults to `data` as it passes, appending what goes on to `pending`.
    static void Pass(Lane& lane, const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            char b = data[i];
            const uint64_t n = lane.seen++;
            if (lane.faults.every != 0 && n >= lane.faults.skip &&
                (n - lane.faults.skip + 1) % lane.faults.every == 0) {
                const uint64_t k = lane.damaged.fetch_add(1);
                if (k % 2 == 0) continue;  // dropped
                b = static_cast<char>(b ^ (1 << (k / 2 % 8)));
            }
            lane.pending.push_back(b);
        }
    }

    void Run() {
        const int from[2] = {ours_.Master(), theirs_.Master()};
        const int to[2] = {theirs_.Master(), ours_.Master()};
        char buffer[65536];
        while (!stop_.load()) {
            pollfd fds[5];
            int n = 0;
            fds[n++] = {wake_, POLLIN, 0};
            int readIndex[2] = {-1, -1};
            for (int i = 0; i < 2; ++i) {
                if (lanes_[i].pending.size() < sizeof buffer) {
                    readIndex[i] = n;
                    fds[n++] = {from[i], POLLIN, 0};
                }
                if (!lanes_[i].pending.empty()) fds[n++] = {to[i], POLLOUT, 0};
            }
            if (poll(fds, static_cast<nfds_t>(n), 100) < 0 && errno != EINTR) return;
            for (int i = 0; i < 2; ++i) {
                Lane& lane = lanes_[i];
                if (readIndex[i] >= 0 && (fds[readIndex[i]].revents & POLLIN)) {
                    const ssize_t got = read(from[i], buffer, sizeof buffer - lane.pending.size());
                    if (got > 0) Pass(lane, buffer, static_cast<std::size_t>(got));
                }
                if (!lane.pending.empty()) {
                    const ssize_t put = write(to[i], lane.pending.data(), lane.pending.size());
                    if (put > 0) {
                        lane.pending.erase(0, static_cast<std::size_t>(put));
                        lane.passed.fetch_add(static_cast<uint64_t>(put));
                    }
                }
            }
        }
    }

    peers::PtyPair ours_;
    peers::PtyPair theirs_;
    Lane lanes_[2];
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A transfer that has not ended by then has hung; it is cancelled so the test can say so.
inline constexpr int kZmTransferBoundMs = 60000;
inline constexpr int kZmPeerExitMs = 20000;

class ZmLink {
  public:
    explicit ZmLink(RelayFaults toPeer = {}, RelayFaults fromPeer = {}) : relay(toPeer, fromPeer) {}

    kvtest::TempFolder ours{"zm_ours"};
    kvtest::TempFolder theirs{"zm_peer"};
    NoisyRelay relay;
    peers::PeerProcess peer;

    bool StartPeer(const std::vector<std::string>& argv, const std::string& terminal = "") {
        peers::PeerProcess::Options o;
        o.terminal = terminal.empty() ? relay.PeerDevice() : terminal;
        o.workingFolder = theirs.Path();
        o.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
        return peer.Start(argv, o);
    }

    // Runs our side to its end, cancelling it after `boundMs`.
    XferOutcome RunOurs(XferOptions options, int boundMs = kZmTransferBoundMs) {
        if (options.device.empty()) options.device = relay.OurDevice();
        XferSession session(options);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return done; }))
                session.Cancel();
        });
        XferOutcome outcome = session.Run();
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        return outcome;
    }

    // The peer's exit code, or -1 when it had to be killed.
    int PeerExit(int timeoutMs = kZmPeerExitMs) {
        if (!peer.Wait(timeoutMs)) {
            peer.Kill();
            return -1;
        }
        return peer.ExitCode();
    }
};

inline std::string DescribeOutcome(const XferOutcome& o) {
    std::string s = FormatXferOutcome(o);
    for (const std::string& m : o.messages) s += "\n  " + m;
    return s;
}

}  // namespace xfertest
