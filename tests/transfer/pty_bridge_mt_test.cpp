// The bridge between our port and a peer's terminal: what it holds back for a peer that throws its
// input away after it answers.
#include "tests/transfer/pty_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/serial_port.h"
#include "tests/peers/peer_process.h"

namespace xfertest {
namespace {

using namespace std::chrono_literals;

// Reads from the port until `out` holds `needle`, within `timeout_ms`.
bool ReadUntil(platform::SerialPort& port, std::string* out, const std::string& needle, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out->find(needle) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const platform::WaitResult wait = port.WaitReadable(static_cast<int>(left.count()));
        if (wait.status != platform::WaitStatus::kEvent) continue;
        char buffer[256];
        const platform::ReadResult got = port.Read(buffer, sizeof buffer);
        out->append(buffer, got.count);
    }
    return true;
}

TEST(PtyBridge, AReplyToAPeerIsHeldUntilThePeerHasThrownItsInputAway) {
    // The peer answers, takes 300 ms to throw its input away (long enough that a reply passed on at
    // once is there before it even on a loaded machine under the sanitizers), then echoes what comes. A
    // reply passed on at once goes with the flush; a held one arrives once the flush is seen, long
    // before the hold's bound, which only serves a peer that never flushes.
    struct Case {
        const char* name;
        std::chrono::microseconds hold;
        bool replyArrives;
    };
    const Case cases[] = {{"passed at once", 0us, false}, {"held until the flush", 3s, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyBridge bridge(c.hold);
        platform::SerialPort port;
        ASSERT_TRUE(port.Open(bridge.OurDevice()));
        peers::PeerProcess peer;
        peers::PeerProcess::Options o;
        o.terminal = bridge.PeerDevice();
        ASSERT_TRUE(peer.Start({KV_FLUSH_PEER, "answer-flush", "A"}, o)) << peer.Error();
        std::string seen;
        ASSERT_TRUE(ReadUntil(port, &seen, "A", 5000));
        const auto replied = std::chrono::steady_clock::now();
        ASSERT_TRUE(port.Write("R", 1, 1000).ok());
        const bool echoed = ReadUntil(port, &seen, "AR", 2500);
        const auto elapsed = std::chrono::steady_clock::now() - replied;
        ASSERT_TRUE(peer.Wait(5000));
        EXPECT_EQ(echoed, c.replyArrives) << seen;
        EXPECT_EQ(peer.ExitCode(), c.replyArrives ? 0 : 1);
        if (c.replyArrives) {
            EXPECT_LT(elapsed, 2s);
            EXPECT_EQ(bridge.HoldsEndedByFlush(), 1u);
            EXPECT_EQ(bridge.HoldsTimedOut(), 0u);
        }
    }
}

}  // namespace
}  // namespace xfertest
