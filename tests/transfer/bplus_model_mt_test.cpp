// B Plus against the host model (a program of its own, written apart from the engine) over joined
// pseudo-terminals, with the real transfer thread, line port and xfer driver: downloads and uploads
// at the sizes that matter, 1 MB of random bytes, and a cancel from either side. Files compared by
// SHA-256.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/sha256_file.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"
#include "tools/xfer/xfer_session.h"

namespace xfertest {
namespace {

const std::string kHost = std::string(KV_BINARY_DIR) + "/tests/transfer/models/bplus_host";
constexpr int kTransferBoundMs = 90000;
constexpr int kPeerExitMs = 30000;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The host on the far end of a relay that may damage the line.
class HostLink {
  public:
    explicit HostLink(RelayFaults toHost = {}, RelayFaults fromHost = {}) : bridge(toHost, fromHost) {}
    kvtest::TempFolder ours{"bp_ours"};
    kvtest::TempFolder theirs{"bp_host"};
    NoisyRelay bridge;
    peers::PeerProcess host;
    bool hostStarted = false;

    XferOutcome Run(std::vector<std::string> hostArgs, XferOptions options, int cancelAfterMs = kTransferBoundMs) {
        options.protocol = PROT_BPLUS;
        options.device = bridge.OurDevice();
        std::vector<std::string> argv = {kHost, "--line", bridge.PeerDevice(), "--end-text", "$ ",
                                         "--timeout", "60"};
        argv.insert(argv.end(), hostArgs.begin(), hostArgs.end());
        XferSession session(options);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::milliseconds(cancelAfterMs), [&] { return done; }))
                session.Cancel();
        });
        XferOutcome outcome = session.Run([&] {
            peers::PeerProcess::Options o;
            o.workingFolder = theirs.Path();
            hostStarted = host.Start(argv, o);
            EXPECT_TRUE(hostStarted) << host.Error();
            if (!hostStarted) session.Cancel();
        });
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        return outcome;
    }

    int HostExit() {
        if (!hostStarted) return -2;
        if (!host.Wait(kPeerExitMs)) {
            host.Kill();
            return -1;
        }
        return host.ExitCode();
    }
};

std::string Describe(const XferOutcome& o) {
    std::string s = FormatXferOutcome(o);
    for (const std::string& m : o.messages) s += "\n  " + m;
    return s;
}

void ExpectSameDigest(const std::string& got, const std::string& sent) {
    const std::string digest = Sha256OfFile(sent);
    ASSERT_EQ(digest.size(), 64u) << "sha256sum could not read " << sent;
    EXPECT_EQ(Sha256OfFile(got), digest) << got << " differs from " << sent;
}

class BPlusModelSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BPlusModelSizes, DownloadFromTheHost) {
    const std::size_t size = GetParam();
    HostLink link;
    const std::string sent = link.theirs / "file.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(size, static_cast<unsigned>(size) + 1));
    XferOptions o;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.Run({"--download", sent}, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.ours / "file.bin", sent);
}

TEST_P(BPlusModelSizes, UploadToTheHost) {
    const std::size_t size = GetParam();
    HostLink link;
    const std::string sent = link.ours / "up.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(size, static_cast<unsigned>(size) + 2));
    XferOptions o;
    o.files = {sent};
    const XferOutcome outcome = link.Run({"--upload", "up.bin", "--into", link.theirs.Path()}, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.theirs / "up.bin", sent);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BPlusModelSizes,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{1025},
                                           std::size_t{1} << 20));

TEST(BPlusModel, TheHostCancelsAndTheUserCancels) {
    {
        HostLink link;
        const std::string sent = link.theirs / "file.bin";
        kvtest::WriteFileBytes(sent, RandomBytes(200000, 9));
        XferOptions o;
        o.receivePath = link.ours.Path();
        const XferOutcome outcome = link.Run({"--download", sent, "--cancel-after", "20"}, o);
        link.HostExit();
        EXPECT_NE(outcome.result, 0) << Describe(outcome);
        EXPECT_FALSE(platform::fs::Exists(link.ours / "file.bin"));
    }
    {
        HostLink link;
        const std::string sent = link.theirs / "file.bin";
        kvtest::WriteFileBytes(sent, RandomBytes(50 << 20, 10));
        XferOptions o;
        o.receivePath = link.ours.Path();
        const auto start = std::chrono::steady_clock::now();
        const XferOutcome outcome = link.Run({"--download", sent}, o, 1500);
        link.HostExit();
        EXPECT_NE(outcome.result, 0) << Describe(outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_FALSE(platform::fs::Exists(link.ours / "file.bin"));
    }
}

// Flips and drops at 1 in 10,000 both ways: the file arrives identical, or the transfer fails and no
// file is left under its name; and it ends well inside the bound either way.
TEST(BPlusModel, ADamagedLineGivesTheFileOrAClearFailure) {
    for (bool download : {true, false}) {
        for (uint64_t skip : {download ? 0u : 3777u}) {
            HostLink link({10000, skip}, {10000, skip + 5000});
            const std::string data = RandomBytes(512 << 10, static_cast<unsigned>(skip) + (download ? 1 : 2));
            const std::string sent = download ? link.theirs / "file.bin" : link.ours / "file.bin";
            const std::string got = download ? link.ours / "file.bin" : link.theirs / "file.bin";
            kvtest::WriteFileBytes(sent, data);
            XferOptions o;
            std::vector<std::string> args;
            if (download) {
                o.receivePath = link.ours.Path();
                args = {"--download", sent};
            } else {
                o.files = {sent};
                args = {"--upload", "file.bin", "--into", link.theirs.Path()};
            }
            const auto start = std::chrono::steady_clock::now();
            const XferOutcome outcome = link.Run(args, o);
            const int hostExit = link.HostExit();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTransferBoundMs))
                << "hung";
            EXPECT_GT(link.bridge.DamagedToPeer() + link.bridge.DamagedFromPeer(), 0u);
            const std::string what = std::string(download ? "download" : "upload") + " skip " + std::to_string(skip);
            // Our success is the host's whole file: an upload counts only once the host took it all.
            if (outcome.result == 0) {
                ExpectSameDigest(got, sent);
            } else if (download) {
                EXPECT_FALSE(platform::fs::Exists(got)) << what << ": " << Describe(outcome);
            }
            std::printf("%s: ours %s, host exit %d\n", what.c_str(), FormatXferOutcome(outcome).c_str(), hostExit);
        }
    }
}

}  // namespace
}  // namespace xfertest
