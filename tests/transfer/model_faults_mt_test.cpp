// Quick-VAN and TransIt against their far-end models (programs of their own, written apart from the
// engines) when a transfer goes wrong: a cancel from either side, and a line that drops or flips a byte
// now and then. Files compared by SHA-256.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/model_link.h"
#include "tests/transfer/xfer_rig.h"

namespace xfertest {
namespace {

struct CancelCase {
    const char* what;
    const char* model;
    int protocol;
    bool modelCancels;
    std::size_t bytes;  // large enough that our cancel comes while the data still arrive
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.what; }

class ModelCancels : public ::testing::TestWithParam<CancelCase> {};

// A cancel ends the transfer as a failure, soon, and leaves no file under the name.
TEST_P(ModelCancels, EitherSideCancels) {
    const CancelCase& c = GetParam();
    ModelLink link(c.model, c.protocol);
    const std::string sent = link.theirs / "file.bin";
    kvtest::WriteFileBytes(sent, RandomBytes(c.bytes, 9));
    XferOptions o;
    o.receivePath = link.ours.Path();
    std::vector<std::string> args = {"--send", sent};
    if (c.modelCancels) args = {"--cancel-after", "40", "--send", sent};
    const auto start = std::chrono::steady_clock::now();
    const XferOutcome outcome = link.Run(args, o, c.modelCancels ? ModelLink::kTransferBoundMs : 1500);
    link.HostExit();
    EXPECT_NE(outcome.result, 0) << Describe(outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(platform::fs::Exists(link.ours / "file.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCancels,
    ::testing::Values(CancelCase{"Quick-VAN, the model cancels", "quickvan_model", PROT_QUICKVAN, true, 200000},
                      CancelCase{"Quick-VAN, we cancel", "quickvan_model", PROT_QUICKVAN, false, 64 << 20},
                      CancelCase{"TransIt, the model cancels", "transit_model", PROT_TRANSIT, true, 200000},
                      CancelCase{"TransIt, we cancel", "transit_model", PROT_TRANSIT, false, 32 << 20}));

struct DamageCase {
    const char* what;
    const char* model;
    int protocol;
    bool receive;
    RelayFaults toModel;
    RelayFaults fromModel;
    std::size_t bytes;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class ModelOnADamagedLine : public ::testing::TestWithParam<DamageCase> {};

// The file arrives identical, or the transfer fails (and a received file is not left under its name);
// either way well inside the bound.
TEST_P(ModelOnADamagedLine, GivesTheFileOrAClearFailure) {
    const DamageCase& c = GetParam();
    ModelLink link(c.model, c.protocol, c.toModel, c.fromModel);
    const std::string data = RandomBytes(c.bytes, c.receive ? 1 : 2);
    const std::string sent = c.receive ? link.theirs / "file.bin" : link.ours / "file.bin";
    const std::string got = c.receive ? link.ours / "file.bin" : link.theirs / "file.bin";
    kvtest::WriteFileBytes(sent, data);
    XferOptions o;
    std::vector<std::string> args;
    if (c.receive) {
        o.receivePath = link.ours.Path();
        args = {"--send", sent};
    } else {
        o.files = {sent};
        args = {"--receive", link.theirs.Path()};
    }
    const auto start = std::chrono::steady_clock::now();
    const XferOutcome outcome = link.Run(args, o);
    link.HostExit();
    std::printf("%s: %s\n", c.what, Describe(outcome).c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ModelLink::kTransferBoundMs));
    EXPECT_GT(link.bridge.DamagedToPeer() + link.bridge.DamagedFromPeer(), 0u);
    if (outcome.result == 0) {
        ExpectSameDigest(got, sent);
    } else if (c.receive) {
        EXPECT_FALSE(platform::fs::Exists(got)) << Describe(outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelOnADamagedLine,
    ::testing::Values(
        DamageCase{"Quick-VAN, receiving", "quickvan_model", PROT_QUICKVAN, true, {10000, 17}, {10000, 5017}, 512 << 10},
        DamageCase{"Quick-VAN, sending", "quickvan_model", PROT_QUICKVAN, false, {10000, 17}, {10000, 5017}, 512 << 10},
        DamageCase{"TransIt, receiving", "transit_model", PROT_TRANSIT, true, {10000, 23}, {10000, 5023}, 256 << 10},
        DamageCase{"TransIt, sending", "transit_model", PROT_TRANSIT, false, {10000, 23}, {10000, 5023}, 256 << 10}));

}  // namespace
}  // namespace xfertest
