// Kermit against C-Kermit and gkermit over joined pseudo-terminals, both directions, with the real
// transfer thread, line port and xfer driver: the edges of a packet's data, a megabyte of random bytes,
// every byte value, a batch, a name with spaces, every file compared by its SHA-256; and a relay that
// damages bytes on the way, through which a file arrives whole or the run fails, in bounded time.
//
// C-Kermit runs as tests/transfer/ckermit_peer.h says; gkermit runs on the pseudo-terminal as its
// standard streams, binary (-i), names as they are (-P), quiet (-q).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/transfer/ckermit_peer.h"
#include "tests/transfer/sha256_file.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace xfertest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

enum class PeerKind { kCKermit, kGKermit };

const char* NameOf(PeerKind peer) {
    return peer == PeerKind::kCKermit ? "C-Kermit" : "gkermit";
}

bool Installed(PeerKind peer) {
    return !peers::FindProgram(peer == PeerKind::kCKermit ? "kermit" : "gkermit").empty();
}

std::string EveryByte(std::size_t rounds) {
    std::string s;
    for (std::size_t r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// 0, 1, 93, 94 and 95 bytes (around the 87 data characters of a 94-byte packet, and one more for a
// quoted byte), control and 8-bit bytes of every value, a name with spaces and a megabyte.
Files EdgeBatch(unsigned seed) {
    return {
        {"e0.bin", ""},
        {"e1.bin", RandomBytes(1, seed)},
        {"e93.bin", RandomBytes(93, seed + 1)},
        {"e94.bin", RandomBytes(94, seed + 2)},
        {"e95.bin", RandomBytes(95, seed + 3)},
        {"controls.bin", EveryByte(40)},
        {"name with spaces.bin", RandomBytes(3000, seed + 4)},
        {"mega.bin", RandomBytes(1 << 20, seed + 5)},
    };
}

constexpr int kBoundMs = 120000;

class KermitWithPeers : public ::testing::TestWithParam<PeerKind> {
  protected:
    void SetUp() override {
        if (!Installed(GetParam())) GTEST_SKIP() << NameOf(GetParam()) << " is not installed";
    }

    // The peer started on `link` to send `files` (which the test has put in its folder) or receive.
    bool StartPeer(ZmLink& link, bool peerSends, const Files& files) {
        peers::PeerProcess::Options o;
        o.workingFolder = link.theirs.Path();
        std::vector<std::string> argv;
        if (GetParam() == PeerKind::kCKermit) {
            std::vector<std::string> names;
            for (const auto& f : files) names.push_back(f.first);
            argv = CKermitArgv(link.relay.PeerDevice(), names);
        } else {
            o.terminal = link.relay.PeerDevice();
            argv = {"gkermit", "-q", "-i", "-P", peerSends ? "-s" : "-r"};
            for (const auto& f : files) argv.push_back(f.first);
        }
        const bool started = link.peer.Start(argv, o);
        if (!started) ADD_FAILURE() << link.peer.Error();
        // A receiver throws away what came before it opened its line: our first packet would wait for
        // its time-out.
        if (!peerSends) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return started;
    }

    XferOutcome RunOurs(ZmLink& link, bool weSend, const Files& files) {
        XferOptions o;
        o.protocol = PROT_KERMIT;
        if (weSend) {
            o.direction = XFER_SEND;
            for (const auto& f : files) o.files.push_back(link.ours / f.first);
        } else {
            o.direction = XFER_RECEIVE;
            o.receivePath = link.ours.Path();
        }
        const auto start = std::chrono::steady_clock::now();
        XferOutcome outcome = link.RunOurs(o, kBoundMs);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(kBoundMs - 1000)) << "the transfer hung";
        return outcome;
    }

    void FromPeer(const Files& files) {
        ZmLink link;
        for (const auto& [name, data] : files) kvtest::WriteFileBytes(link.theirs / name, data);
        ASSERT_TRUE(StartPeer(link, true, files));
        const XferOutcome outcome = RunOurs(link, false, files);
        ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
        EXPECT_EQ(link.PeerExit(), 0);
        for (const auto& [name, data] : files)
            EXPECT_EQ(Sha256OfFile(link.ours / name), Sha256OfFile(link.theirs / name)) << name;
    }

    void ToPeer(const Files& files) {
        ZmLink link;
        for (const auto& [name, data] : files) kvtest::WriteFileBytes(link.ours / name, data);
        ASSERT_TRUE(StartPeer(link, false, {}));
        const XferOutcome outcome = RunOurs(link, true, files);
        ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
        EXPECT_EQ(link.PeerExit(), 0);
        for (const auto& [name, data] : files)
            EXPECT_EQ(Sha256OfFile(link.theirs / name), Sha256OfFile(link.ours / name)) << name;
    }
};

TEST_P(KermitWithPeers, ABatchOfEveryEdgeFromThePeer) {
    FromPeer(EdgeBatch(1));
}

TEST_P(KermitWithPeers, ABatchOfEveryEdgeToThePeer) {
    ToPeer(EdgeBatch(2));
}

// Each alone, as the first and only file of a run.
TEST_P(KermitWithPeers, AnEmptyFileAndASingleByteAloneBothWays) {
    for (const Files& files : {Files{{"empty.bin", ""}}, Files{{"one.bin", "\x01"}}}) {
        FromPeer(files);
        ToPeer(files);
    }
}

// The relay drops or flips one byte in 10,000 each way. A damaged packet fails its check and is sent
// again; whatever happens, a file that arrives is the file sent, and the run ends.
TEST_P(KermitWithPeers, ThroughADamagingRelayTheFileArrivesWholeOrTheRunFails) {
    constexpr RelayFaults kFaults = {10000, 500};
    const std::string data = RandomBytes(300000, 7);
    for (const bool weSend : {false, true}) {
        ZmLink link(kFaults, kFaults);
        const Files files = {{"noisy.bin", data}};
        kvtest::WriteFileBytes((weSend ? link.ours : link.theirs) / "noisy.bin", data);
        ASSERT_TRUE(StartPeer(link, !weSend, weSend ? Files{} : files));
        const XferOutcome outcome = RunOurs(link, weSend, files);
        const std::string arrived = (weSend ? link.theirs : link.ours) / "noisy.bin";
        const int peerExit = link.PeerExit();
        const std::string sent = Sha256OfFile((weSend ? link.ours : link.theirs) / "noisy.bin");
        // The side that received says whether the file came; what it kept must then be the file.
        const bool arrivedWhole = weSend ? peerExit == 0 : outcome.result == 0;
        if (arrivedWhole) {
            EXPECT_EQ(Sha256OfFile(arrived), sent) << (weSend ? "to" : "from") << " the peer";
        } else if (!weSend) {
            // Our receiver keeps nothing of a run that failed.
            EXPECT_TRUE(Sha256OfFile(arrived).empty()) << DescribeOutcome(outcome);
        }
        EXPECT_GT(link.relay.DamagedToPeer() + link.relay.DamagedFromPeer(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, KermitWithPeers, ::testing::Values(PeerKind::kCKermit, PeerKind::kGKermit),
                         [](const ::testing::TestParamInfo<PeerKind>& info) {
                             return info.param == PeerKind::kCKermit ? std::string("CKermit")
                                                                     : std::string("GKermit");
                         });

}  // namespace
}  // namespace xfertest
