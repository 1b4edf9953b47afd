// Two pseudo-terminals joined back to back, so that a program of ours and a peer program each have a
// terminal device of their own, as over a null-modem cable: our serial port opens OurDevice, the peer
// runs on PeerDevice, and a thread copies between the two masters.
//
// A pseudo-terminal delivers in microseconds, which no cable does. lrzsz's receivers write their ACK
// (or their "C") and only then throw their input away, so an answer that arrives within microseconds
// is thrown away with it, and the transfer stalls until a time-out. The bridge can hold what goes to
// the peer back for a while, as a cable's delay would.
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
    explicit PtyBridge(std::chrono::microseconds toPeerDelay = std::chrono::microseconds(0));
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    const std::string& OurDevice() const { return ours_.SlavePath(); }
    const std::string& PeerDevice() const { return theirs_.SlavePath(); }
    // Bytes copied from our side to the peer's and back.
    uint64_t ToPeer() const { return toPeer_.load(); }
    uint64_t FromPeer() const { return fromPeer_.load(); }

  private:
    void Run();

    peers::PtyPair ours_;
    peers::PtyPair theirs_;
    std::chrono::microseconds delay_;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> toPeer_{0}, fromPeer_{0};
    std::thread thread_;
};

}  // namespace xfertest
