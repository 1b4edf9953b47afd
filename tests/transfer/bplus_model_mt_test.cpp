// B Plus against the host model (a program of its own, written apart from the engine) over joined
// pseudo-terminals, with the real transfer thread, line port and xfer driver: downloads and uploads
// at the sizes that matter, 1 MB of random bytes, and a cancel from either side. Files compared by
// SHA-256.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/model_link.h"
#include "tests/transfer/xfer_rig.h"

namespace xfertest {
namespace {

// The B Plus host model with its wake-up and its text after the transfers.
class HostLink : public ModelLink {
  public:
    explicit HostLink(RelayFaults toHost = {}, RelayFaults fromHost = {})
        : ModelLink("bplus_host", PROT_BPLUS, toHost, fromHost) {}
    XferOutcome Run(std::vector<std::string> args, XferOptions options, int cancelAfterMs = kTransferBoundMs) {
        std::vector<std::string> all = {"--end-text", "$ ", "--timeout", "60"};
        all.insert(all.end(), args.begin(), args.end());
        return ModelLink::Run(all, std::move(options), cancelAfterMs);
    }
};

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
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ModelLink::kTransferBoundMs))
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
