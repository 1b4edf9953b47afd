// TransIt against the far-end model (a program of its own, written apart from the engine) over joined
// pseudo-terminals with the real transfer thread: both directions in the "G" form and in the 6-bit
// form, at the sizes that matter and 1 MB of random bytes; text mode. Files compared by SHA-256 (a
// cancel and a damaged line: model_faults_mt_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace xfertest
