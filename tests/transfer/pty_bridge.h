// Two pseudo-terminals joined back to back, so that a program of ours and a peer program each have a
// terminal device of their own, as over a null-modem cable: our serial port opens OurDevice, the peer
// runs on PeerDevice, and a thread copies between the two masters.
//
// A pseudo-terminal delivers in microseconds, which no cable does. lrzsz's receivers write their ACK
// (or their "C") and only then throw their input away, so an answer that arrives within microseconds
// is thrown away with it, and the transfer stalls until a time-out. The bridge can hold what goes to
// such a peer after it has answered until it has thrown its input away: it sees the peer's input
// flushes on its side's master (packet mode). For a peer that answers without a flush the hold ends
// after the delay given, as a cable's would.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/peers/pty_pair.h"

namespace xfertest {

class PtyBridge {
  public:
    // `peerFlushHold` 0: what goes to the peer is passed on at once. Otherwise it is held after each
    // answer of the peer until the peer's next input flush, at most this long.
    explicit PtyBridge(std::chrono::microseconds peerFlushHold = std::chrono::microseconds(0));
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    const std::string& OurDevice() const { return ours_.SlavePath(); }
    const std::string& PeerDevice() const { return theirs_.SlavePath(); }
    // Bytes copied from our side to the peer's and back.
    uint64_t ToPeer() const { return toPeer_.load(); }
    uint64_t FromPeer() const { return fromPeer_.load(); }
    // Holds that ended at the peer's flush, and holds that lasted their whole time.
    uint64_t HoldsEndedByFlush() const { return flushEnded_.load(); }
    uint64_t HoldsTimedOut() const { return timedOut_.load(); }

  private:
    void Run();

    peers::PtyPair ours_;
    peers::PtyPair theirs_{/*packetMode=*/true};
    std::chrono::microseconds hold_;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> toPeer_{0}, fromPeer_{0};
    std::atomic<uint64_t> flushEnded_{0}, timedOut_{0};
    std::thread thread_;
};

}  // namespace xfertest
