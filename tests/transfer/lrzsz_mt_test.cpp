// XMODEM and YMODEM against lrzsz (sx / rx, sb / rb) over joined pseudo-terminals, both directions,
// every variant lrzsz speaks, with the real transfer thread, line port and xfer driver. The peers run
// with the preload library that keeps their last bytes (the final ACK) from being flushed away.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/sha256_file.h"
#include "tests/transfer/xfer_rig.h"
#include "tools/xfer/xfer_session.h"

namespace xfertest {
namespace {

// A transfer that has not ended by then has hung; it is cancelled so the test can say so.
constexpr int kTransferBoundMs = 30000;
// The 10 MiB transfers take 20 s and more under the race detector: their bound leaves room for a loaded
// machine.
constexpr int kBigTransferBoundMs = 120000;
constexpr int kPeerExitMs = 15000;
constexpr std::size_t kSmallSizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025};
constexpr std::size_t kBig1K = 1 << 20;
constexpr std::size_t kBig128 = 128 << 10;
// The large file of the variants in 1K blocks and of the streaming ones. The 128-byte variants wait for
// an answer every 128 bytes: 20-35 s each for this much under the sanitizers, so they keep kBig128.
constexpr std::size_t kBig10M = 10 << 20;

bool HaveLrzsz() {
    return !peers::FindProgram("sx").empty() && !peers::FindProgram("rb").empty();
}

// rx and rb throw their input away after each answer, so the bridge holds our reply until the peer
// has done so. This bound is only for an answer no flush follows; one that comes later than this (a
// peer held up on a loaded machine) loses our reply, and the peer asks again after its time-out:
// slower, still correct.
constexpr std::chrono::microseconds kFlushHold(100000);

// The peer on one end, our session on the other. The peer starts once our port is open, for opening a
// port throws away what it holds (the request of a receiver that was quicker).
class Link {
  public:
    // Only a receiving peer throws its input away after it answers; a sending one waits for ours.
    explicit Link(bool peerReceives) : bridge(peerReceives ? kFlushHold : std::chrono::microseconds(0)) {}

    kvtest::TempFolder ours{"xy_ours"};
    kvtest::TempFolder theirs{"xy_peer"};
    PtyBridge bridge;
    peers::PeerProcess peer;
    std::vector<std::string> peerArgv;
    bool peerStarted = false;
    std::atomic<pid_t> peerPid{-1};

    void SetPeer(std::vector<std::string> argv) { peerArgv = std::move(argv); }

    void StartPeer() {
        peers::PeerProcess::Options o;
        o.terminal = bridge.PeerDevice();
        o.workingFolder = theirs.Path();
        o.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
        peerStarted = peer.Start(peerArgv, o);
        EXPECT_TRUE(peerStarted) << peer.Error();
        if (peerStarted) peerPid.store(peer.Pid());
    }

    // Runs our side to its end, cancelling it after kTransferBoundMs; `cancelAfterMs` cancels sooner.
    XferOutcome RunOurs(XferOptions options, int cancelAfterMs = kTransferBoundMs) {
        options.device = bridge.OurDevice();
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
            StartPeer();
            if (!peerStarted) session.Cancel();
        });
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watchdog.join();
        return outcome;
    }

    // The peer's exit code, or -1 when it had to be killed.
    int PeerExit() {
        if (!peerStarted) return -2;
        if (!peer.Wait(kPeerExitMs)) {
            peer.Kill();
            return -1;
        }
        return peer.ExitCode();
    }
};

std::string Describe(const XferOutcome& o) {
    std::string s = FormatXferOutcome(o);
    for (const std::string& m : o.messages) s += "\n  " + m;
    return s;
}

// Both files hold the same bytes, by their SHA-256 digests.
void ExpectSameDigest(const std::string& got, const std::string& sent) {
    const std::string digest = Sha256OfFile(sent);
    ASSERT_EQ(digest.size(), 64u) << "sha256sum could not read " << sent;
    EXPECT_EQ(Sha256OfFile(got), digest) << got << " differs from " << sent;
}

// XMODEM pads the last block with SUB: the data, then only SUB, to a whole block.
void ExpectPadded(const std::string& got, const std::string& data) {
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "data differs";
    EXPECT_EQ(got.find_first_not_of('\x1a', data.size()), std::string::npos);
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_LT(got.size() - data.size(), 1024u);
}

// The same, and the data part also compared by digest, through a copy cut to the data's length.
void ExpectPaddedFile(const std::string& got, const std::string& data, const std::string& gotPath,
                      const std::string& sentPath) {
    ASSERT_GE(got.size(), data.size());
    kvtest::WriteFileBytes(gotPath + ".data", got.substr(0, data.size()));
    ExpectSameDigest(gotPath + ".data", sentPath);
    ExpectPadded(got, data);
}

struct XCase {
    int protocol;
    std::size_t size;
};

std::string XCaseName(const ::testing::TestParamInfo<XCase>& info) {
    static const char* const names[] = {"Sum", "Crc", "OneK"};
    return std::string(names[info.param.protocol]) + "_" + std::to_string(info.param.size);
}

std::vector<XCase> XCases(std::size_t big1K) {
    std::vector<XCase> cases;
    for (int protocol : {int{PROT_XMODEM_SUM}, int{PROT_XMODEM_CRC}, int{PROT_XMODEM_1K}}) {
        for (std::size_t size : kSmallSizes) cases.push_back({protocol, size});
        cases.push_back({protocol, protocol == PROT_XMODEM_1K ? big1K : kBig128});
    }
    return cases;
}

class XmodemWithLrzsz : public ::testing::TestWithParam<XCase> {
  protected:
    void SetUp() override {
        if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    }
};

class XmodemFromLrzsz : public XmodemWithLrzsz {};

TEST_P(XmodemFromLrzsz, ReceivedFromSx) {
    const XCase c = GetParam();
    Link link(/*peerReceives=*/false);
    const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size) + 1);
    kvtest::WriteFileBytes(link.theirs / "data.bin", data);
    std::vector<std::string> argv = {"sx", "-q"};
    if (c.protocol == PROT_XMODEM_1K) argv.push_back("-k");
    argv.push_back("data.bin");
    link.SetPeer(argv);
    XferOptions o;
    o.protocol = c.protocol;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours / "got.bin";
    const XferOutcome outcome = link.RunOurs(o, c.size > kBig1K ? kBigTransferBoundMs : kTransferBoundMs);
    ASSERT_EQ(outcome.result, 0) << Describe(outcome);
    ExpectPaddedFile(kvtest::ReadFileBytes(link.ours / "got.bin"), data, link.ours / "got.bin",
                     link.theirs / "data.bin");
    EXPECT_EQ(link.PeerExit(), 0);
}

TEST_P(XmodemWithLrzsz, SentToRx) {
    const XCase c = GetParam();
    Link link(/*peerReceives=*/true);
    const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size) + 2);
    kvtest::WriteFileBytes(link.ours / "data.bin", data);
    std::vector<std::string> argv = {"rx", "-q"};
    if (c.protocol != PROT_XMODEM_SUM) argv.push_back("-c");
    argv.push_back("data.bin");
    link.SetPeer(argv);
    XferOptions o;
    o.protocol = c.protocol;
    o.direction = XFER_SEND;
    o.files = {link.ours / "data.bin"};
    const XferOutcome outcome = link.RunOurs(o, c.size > kBig1K ? kBigTransferBoundMs : kTransferBoundMs);
    ASSERT_EQ(outcome.result, 0) << Describe(outcome);
    EXPECT_EQ(link.PeerExit(), 0);
    ExpectPaddedFile(kvtest::ReadFileBytes(link.theirs / "data.bin"), data, link.theirs / "data.bin",
                     link.ours / "data.bin");
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemWithLrzsz, ::testing::ValuesIn(XCases(kBig10M)), XCaseName);
INSTANTIATE_TEST_SUITE_P(Sizes, XmodemFromLrzsz, ::testing::ValuesIn(XCases(kBig10M)), XCaseName);

using FileList = std::vector<std::pair<std::string, std::string>>;

// A batch of the given sizes, with names that show each file's place.
FileList BatchFiles(std::initializer_list<std::size_t> sizes, unsigned seed) {
    FileList files;
    for (std::size_t size : sizes) {
        files.emplace_back("f" + std::to_string(size) + ".bin",
                           RandomBytes(size, seed + static_cast<unsigned>(size)));
    }
    return files;
}

// Every small size and one large file.
FileList AllSizes(std::size_t big, unsigned seed) {
    FileList files = BatchFiles({0, 1, 127, 128, 129, 1023, 1024, 1025}, seed);
    if (big > 0) files.emplace_back("big.bin", RandomBytes(big, seed));
    return files;
}

class YmodemWithLrzsz : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    }

    // sb sends the files to our receiver of `protocol`.
    void FromSb(int protocol, FileList files, bool oneK, bool peerEnds) {
        Link link(/*peerReceives=*/false);
        std::vector<std::string> argv = {"sb", "-q"};
        if (oneK) argv.push_back("-k");
        for (const auto& [name, data] : files) {
            kvtest::WriteFileBytes(link.theirs / name, data);
            argv.push_back(name);
        }
        link.SetPeer(argv);
        XferOptions o;
        o.protocol = protocol;
        o.direction = XFER_RECEIVE;
        o.receivePath = link.ours.Path();
        std::size_t largest = 0;
        for (const auto& f : files) largest = std::max(largest, f.second.size());
        const XferOutcome outcome =
            link.RunOurs(o, largest > kBig1K ? kBigTransferBoundMs : kTransferBoundMs);
        ASSERT_EQ(outcome.result, 0) << Describe(outcome);
        for (const auto& [name, data] : files) {
            EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / name) == data) << name << " differs";
            ExpectSameDigest(link.ours / name, link.theirs / name);
        }
        std::size_t total = 0;
        for (const auto& f : files) total += f.second.size();
        EXPECT_EQ(outcome.bytes, static_cast<int64_t>(total));
        if (peerEnds) {
            EXPECT_EQ(link.PeerExit(), 0);
        } else {
            // A single-file receiver stops after one file; the sender's end of the batch finds nobody.
            link.peer.Kill();
        }
    }

    void ToRb(int protocol, FileList files, bool peerEnds) {
        Link link(/*peerReceives=*/true);
        XferOptions o;
        o.protocol = protocol;
        o.direction = XFER_SEND;
        for (const auto& [name, data] : files) {
            kvtest::WriteFileBytes(link.ours / name, data);
            o.files.push_back(link.ours / name);
        }
        link.SetPeer({"rb", "-q"});
        std::size_t total = 0;
        for (const auto& file : files) total += file.second.size();
        const XferOutcome outcome = link.RunOurs(o, total > kBig1K ? kBigTransferBoundMs : kTransferBoundMs);
        ASSERT_EQ(outcome.result, 0) << Describe(outcome);
        if (peerEnds) {
            EXPECT_EQ(link.PeerExit(), 0);
        } else {
            link.peer.Kill();
        }
        for (const auto& [name, data] : files) {
            EXPECT_TRUE(kvtest::ReadFileBytes(link.theirs / name) == data) << name << " differs";
            ExpectSameDigest(link.theirs / name, link.ours / name);
        }
    }
};

TEST_F(YmodemWithLrzsz, BatchFromSbIn1KBlocks) {
    FromSb(PROT_YMODEM_BATCH, AllSizes(kBig10M, 3), true, true);
}

TEST_F(YmodemWithLrzsz, BatchFromSbIn128ByteBlocks) {
    FromSb(PROT_YMODEM_BATCH, AllSizes(kBig128, 4), false, true);
}

TEST_F(YmodemWithLrzsz, StreamingBatchFromSb) {
    FromSb(PROT_YMODEM_G_BATCH, AllSizes(kBig10M, 5), true, true);
}

TEST_F(YmodemWithLrzsz, SingleFileFromSb) {
    FromSb(PROT_YMODEM, {{"one.bin", Pattern(5000, 6)}}, true, false);
    FromSb(PROT_YMODEM_G, {{"one.bin", Pattern(5000, 7)}}, true, false);
}

// rb takes two seconds for each file (it waits a second after each EOT and another before it asks for
// the next header), so the sizes are spread over a few batches that run side by side.
TEST_F(YmodemWithLrzsz, BatchToRbSmallSizes) {
    ToRb(PROT_YMODEM_BATCH, BatchFiles({0, 1, 127, 128}, 8), true);
}

TEST_F(YmodemWithLrzsz, BatchToRbBlockBoundaries) {
    ToRb(PROT_YMODEM_BATCH, BatchFiles({129, 1023, 1024, 1025}, 9), true);
}

TEST_F(YmodemWithLrzsz, BatchToRbLargeFile) {
    ToRb(PROT_YMODEM_BATCH, {{"big.bin", RandomBytes(kBig10M, 10)}}, true);
}

TEST_F(YmodemWithLrzsz, StreamingVariantsFallBackForRbWhichAsksWithC) {
    ToRb(PROT_YMODEM_G_BATCH, BatchFiles({0, 1025, 4000}, 11), true);
}

TEST_F(YmodemWithLrzsz, SingleFileToRb) {
    // YMODEM sends no end of batch: rb waits for more and is stopped by the test.
    ToRb(PROT_YMODEM, {{"one.bin", Pattern(3000, 10)}}, false);
}

// YMODEM cannot refuse one file and go on, but a receiver can take its data and drop them: one file
// of sb's batch that is there already costs its time, not the rest of the batch.
TEST_F(YmodemWithLrzsz, AFileOfTheBatchThatIsThereIsDroppedAndTheRestArrives) {
    for (int protocol : {int{PROT_YMODEM_BATCH}, int{PROT_YMODEM_G_BATCH}}) {
        SCOPED_TRACE(protocol);
        Link link(/*peerReceives=*/false);
        const std::string a = Pattern(5000, 61), b = Pattern(70000, 62), c = Pattern(3000, 63);
        kvtest::WriteFileBytes(link.theirs / "a.txt", a);
        kvtest::WriteFileBytes(link.theirs / "b.txt", b);
        kvtest::WriteFileBytes(link.theirs / "c.txt", c);
        kvtest::WriteFileBytes(link.ours / "b.txt", "ours, not to be replaced");
        link.SetPeer({"sb", "-q", "-k", "a.txt", "b.txt", "c.txt"});
        XferOptions o;
        o.protocol = protocol;
        o.direction = XFER_RECEIVE;
        o.receivePath = link.ours.Path();
        const XferOutcome outcome = link.RunOurs(o);
        EXPECT_EQ(outcome.result, 0) << Describe(outcome);
        EXPECT_NE(std::find(outcome.messages.begin(), outcome.messages.end(),
                            platform::fs::ToNativePath(link.ours / "b.txt") + " exists: not overwritten"),
                  outcome.messages.end())
            << Describe(outcome);
        EXPECT_EQ(link.PeerExit(), 0);
        EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "a.txt") == a);
        EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "b.txt"), "ours, not to be replaced");
        EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "c.txt") == c);
    }
}

TEST_F(YmodemWithLrzsz, OurCancelReachesSx) {
    Link link(/*peerReceives=*/false);
    // Large enough that the cancel at 300 ms lands while the file is still on its way: on a quiet
    // machine 128 KiB of 128-byte blocks arrive whole in less than that.
    kvtest::WriteFileBytes(link.theirs / "data.bin", Pattern(64 * kBig128, 11));
    link.SetPeer({"sx", "-q", "data.bin"});
    XferOptions o;
    o.protocol = PROT_XMODEM_CRC;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours / "got.bin";
    const XferOutcome outcome = link.RunOurs(o, 300);
    EXPECT_NE(outcome.result, 0);
    // The cancel sequence tells sx, which gives up at once with a failure.
    EXPECT_NE(link.PeerExit(), 0);
    EXPECT_FALSE(platform::fs::Exists(link.ours / "got.bin"));
}

TEST_F(YmodemWithLrzsz, TheSendersCancelEndsOurReceive) {
    Link link(/*peerReceives=*/false);
    // Large enough that the interrupt lands while the file is still on its way, however fast the pty.
    kvtest::WriteFileBytes(link.theirs / "data.bin", Pattern(8 * kBig1K, 12));
    link.SetPeer({"sb", "-q", "data.bin"});
    std::thread interrupt([&] {
        for (int i = 0; i < 1000 && link.peerPid.load() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (link.peerPid.load() > 0) kill(link.peerPid.load(), SIGINT);
    });
    XferOptions o;
    o.protocol = PROT_YMODEM_BATCH;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o, 20000);
    interrupt.join();
    EXPECT_NE(outcome.result, 0);
    EXPECT_FALSE(platform::fs::Exists(link.ours / "data.bin"));
    link.PeerExit();
}

}  // namespace
}  // namespace xfertest
