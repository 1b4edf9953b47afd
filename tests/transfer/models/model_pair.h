// Two far-end models run against each other, one on each end of joined pseudo-terminals: the check
// that a model's two sides agree before either is used to judge an engine.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"
#include "tests/transfer/pty_bridge.h"

namespace modeltest {

inline std::string ModelPath(const std::string& name) {
    return std::string(KV_BINARY_DIR) + "/tests/transfer/models/" + name;
}

inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

struct PairExit {
    int first = -1, second = -1;
};

// Runs both to their end (at most `timeout_ms`); the exit codes, -1 for one that had to be killed.
inline PairExit RunPair(const std::vector<std::string>& first, const std::vector<std::string>& second,
                        int timeout_ms = 60000) {
    xfertest::PtyBridge bridge;
    peers::PeerProcess a, b;
    peers::PeerProcess::Options oa, ob;
    oa.terminal = bridge.OurDevice();
    ob.terminal = bridge.PeerDevice();
    PairExit r;
    if (!a.Start(first, oa) || !b.Start(second, ob)) return r;
    if (a.Wait(timeout_ms)) r.first = a.ExitCode();
    if (b.Wait(5000)) r.second = b.ExitCode();
    return r;
}

}  // namespace modeltest
