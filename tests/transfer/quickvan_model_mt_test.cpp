// Quick-VAN against the far-end model (a program of its own, written apart from the engine) over
// joined pseudo-terminals with the real transfer thread: our receiver takes the model's batch, our
// sender gives it one file, at the sizes that matter and 1 MB of random bytes; a partial file is
// continued, a refused one skipped. Files compared by SHA-256 (a cancel and a damaged line:
// model_faults_mt_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transfer/model_link.h"
#include "tests/transfer/xfer_rig.h"

namespace xfertest {
namespace {

class QuickVanModelSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(QuickVanModelSizes, ReceiveFromTheModel) {
    const std::size_t size = GetParam();
    ModelLink link("quickvan_model", PROT_QUICKVAN);
    const std::string sent = link.theirs / "file.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(size, static_cast<unsigned>(size) + 1));
    XferOptions o;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.Run({"--send", sent}, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.ours / "file.bin", sent);
}

TEST_P(QuickVanModelSizes, SendToTheModel) {
    const std::size_t size = GetParam();
    ModelLink link("quickvan_model", PROT_QUICKVAN);
    const std::string sent = link.ours / "up.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(size, static_cast<unsigned>(size) + 2));
    XferOptions o;
    o.files = {sent};
    const XferOutcome outcome = link.Run({"--receive", link.theirs.Path()}, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.theirs / "up.bin", sent);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuickVanModelSizes,
                         ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{129},
                                           std::size_t{1} << 20));

TEST(QuickVanModel, ABatchArrivesWhole) {
    ModelLink link("quickvan_model", PROT_QUICKVAN);
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i) {
        const std::string f = link.theirs / ("f" + std::to_string(i) + ".bin");
        kvtest::WriteFileBytes(f, RandomBytes(1000 * (i + 1) + i, static_cast<unsigned>(i)));
        args.push_back("--send");
        args.push_back(f);
    }
    XferOptions o;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.Run(args, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    for (int i = 0; i < 3; ++i)
        ExpectSameDigest(link.ours / ("f" + std::to_string(i) + ".bin"), link.theirs / ("f" + std::to_string(i) + ".bin"));
}

// A file of the name that is there already: continued when shorter (crash recovery), else refused and
// skipped while the rest of the batch comes.
TEST(QuickVanModel, AnExistingFileIsContinuedOrSkipped) {
    {
        ModelLink link("quickvan_model", PROT_QUICKVAN);
        const std::string data = RandomBytes(5000, 3);
        const std::string sent = link.theirs / "r.bin";
        kvtest::WriteFileBytes(sent, data);
        kvtest::WriteFileBytes(link.ours / "r.bin", data.substr(0, 1000));
        XferOptions o;
        o.receivePath = link.ours.Path();
        o.resume = true;
        const XferOutcome outcome = link.Run({"--send", sent}, o);
        EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
        ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
        ExpectSameDigest(link.ours / "r.bin", sent);
        // Only the blocks from byte 896 on moved.
        EXPECT_EQ(outcome.bytes, 5000 - 896);
    }
    {
        ModelLink link("quickvan_model", PROT_QUICKVAN);
        kvtest::WriteFileBytes(link.theirs / "a.bin", RandomBytes(700, 4));
        kvtest::WriteFileBytes(link.theirs / "b.bin", RandomBytes(900, 5));
        kvtest::WriteFileBytes(link.ours / "a.bin", "mine");
        XferOptions o;
        o.receivePath = link.ours.Path();
        const XferOutcome outcome = link.Run({"--send", link.theirs / "a.bin", "--send", link.theirs / "b.bin"}, o);
        EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
        EXPECT_EQ(outcome.result, 0) << Describe(outcome);
        EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "a.bin"), "mine");
        ExpectSameDigest(link.ours / "b.bin", link.theirs / "b.bin");
    }
}

}  // namespace
}  // namespace xfertest
