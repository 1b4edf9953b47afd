// TransIt against the far-end model (a program of its own, written apart from the engine) over joined
// pseudo-terminals with the real transfer thread: both directions in the "G" form and in the 6-bit
// form, at the sizes that matter and 1 MB of random bytes; text mode; a cancel from either side; a
// damaged line. Files compared by SHA-256.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/model_link.h"
#include "tests/transfer/xfer_rig.h"

namespace xfertest {
namespace {

struct Case {
    std::size_t size;
    bool g;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.size << (c.g ? " bytes, G" : " bytes, 6-bit");
}

class TransItModelSizes : public ::testing::TestWithParam<Case> {};

TEST_P(TransItModelSizes, ReceiveFromTheModel) {
    const Case c = GetParam();
    ModelLink link("transit_model", PROT_TRANSIT);
    const std::string sent = link.theirs / "file.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(c.size, static_cast<unsigned>(c.size) + 1));
    XferOptions o;
    o.receivePath = link.ours.Path();
    std::vector<std::string> args = {"--send", sent};
    if (!c.g) args.push_back("--no-g");
    const XferOutcome outcome = link.Run(args, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.ours / "file.bin", sent);
}

TEST_P(TransItModelSizes, SendToTheModel) {
    const Case c = GetParam();
    ModelLink link("transit_model", PROT_TRANSIT);
    const std::string sent = link.ours / "up.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(c.size, static_cast<unsigned>(c.size) + 2));
    XferOptions o;
    o.files = {sent};
    std::vector<std::string> args = {"--receive", link.theirs.Path()};
    if (!c.g) args.push_back("--no-g");
    const XferOutcome outcome = link.Run(args, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    ExpectSameDigest(link.theirs / "up.bin", sent);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransItModelSizes,
                         ::testing::Values(Case{0, true}, Case{1, true}, Case{106, true}, Case{107, true},
                                           Case{91, false}, Case{92, false}, Case{1 << 20, true},
                                           Case{300000, false}));

TEST(TransItModel, TextModeWritesCrBeforeEachLf) {
    ModelLink link("transit_model", PROT_TRANSIT);
    const std::string sent = link.theirs / "t.txt";
    kvtest::WriteFileBytes(sent, "one\ntwo\n");
    XferOptions o;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.Run({"--send", sent, "--text"}, o);
    EXPECT_EQ(link.HostExit(), 0) << link.host.ReadStderr(1000);
    ASSERT_TRUE(XferSucceeded(outcome)) << Describe(outcome);
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "t.txt"), "one\r\ntwo\r\n");
}

TEST(TransItModel, EitherSideCancels) {
    for (bool modelCancels : {true, false}) {
        ModelLink link("transit_model", PROT_TRANSIT);
        const std::string sent = link.theirs / "file.bin";
        kvtest::WriteFileBytes(sent, RandomBytes(modelCancels ? 200000 : (32 << 20), 9));
        XferOptions o;
        o.receivePath = link.ours.Path();
        std::vector<std::string> args = {"--send", sent};
        if (modelCancels) args = {"--cancel-after", "40", "--send", sent};
        const auto start = std::chrono::steady_clock::now();
        const XferOutcome outcome = link.Run(args, o, modelCancels ? ModelLink::kTransferBoundMs : 1500);
        link.HostExit();
        EXPECT_NE(outcome.result, 0) << Describe(outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_FALSE(platform::fs::Exists(link.ours / "file.bin"));
    }
}

TEST(TransItModel, ADamagedLineGivesTheFileOrAClearFailure) {
    for (bool receive : {true, false}) {
        ModelLink link("transit_model", PROT_TRANSIT, {10000, 23}, {10000, 5023});
        const std::string data = RandomBytes(256 << 10, receive ? 1 : 2);
        const std::string sent = receive ? link.theirs / "file.bin" : link.ours / "file.bin";
        const std::string got = receive ? link.ours / "file.bin" : link.theirs / "file.bin";
        kvtest::WriteFileBytes(sent, data);
        XferOptions o;
        std::vector<std::string> args;
        if (receive) {
            o.receivePath = link.ours.Path();
            args = {"--send", sent};
        } else {
            o.files = {sent};
            args = {"--receive", link.theirs.Path()};
        }
        const auto start = std::chrono::steady_clock::now();
        const XferOutcome outcome = link.Run(args, o);
        link.HostExit();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ModelLink::kTransferBoundMs));
        EXPECT_GT(link.bridge.DamagedToPeer() + link.bridge.DamagedFromPeer(), 0u);
        if (outcome.result == 0) {
            ExpectSameDigest(got, sent);
        } else if (receive) {
            EXPECT_FALSE(platform::fs::Exists(got)) << Describe(outcome);
        }
    }
}

}  // namespace
}  // namespace xfertest
