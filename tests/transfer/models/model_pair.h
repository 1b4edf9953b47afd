// Two far-end models run against each other, one on each end of joined pseudo-terminals: the check
// that a model's two sides agree before either is used to judge an engine.
#pragma once

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"
#include "tests/support/random_bytes.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/zmodem_link.h"

namespace modeltest {

inline std::string ModelPath(const std::string& name) {
    return std::string(KV_BINARY_DIR) + "/tests/transfer/models/" + name;
}

using kvtest::RandomBytes;

struct PairExit {
    int first = -1, second = -1;
};

template <typename Link>
PairExit RunOn(Link& link, const std::vector<std::string>& first, const std::vector<std::string>& second,
               int timeout_ms) {
    peers::PeerProcess a, b;
    peers::PeerProcess::Options oa, ob;
    oa.terminal = link.OurDevice();
    ob.terminal = link.PeerDevice();
    PairExit r;
    if (!a.Start(first, oa) || !b.Start(second, ob)) return r;
    if (a.Wait(timeout_ms)) r.first = a.ExitCode();
    if (b.Wait(5000)) r.second = b.ExitCode();
    return r;
}

// Runs both to their end (at most `timeout_ms`); the exit codes, -1 for one that had to be killed.
inline PairExit RunPair(const std::vector<std::string>& first, const std::vector<std::string>& second,
                        int timeout_ms = 60000) {
    xfertest::PtyBridge bridge;
    return RunOn(bridge, first, second, timeout_ms);
}

// The same through the relay that drops or flips every `every`-th byte in both directions.
inline PairExit RunPairDamaged(const std::vector<std::string>& first, const std::vector<std::string>& second,
                               uint64_t every, uint64_t skip, int timeout_ms = 120000) {
    xfertest::NoisyRelay relay({every, skip}, {every, skip / 3});
    return RunOn(relay, first, second, timeout_ms);
}

}  // namespace modeltest
