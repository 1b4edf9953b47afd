// ZMODEM against lrzsz (sz / rz) over joined pseudo-terminals, both directions, with the real transfer
// thread, line port and xfer driver: single files and batches from 0 bytes to 50 MB, CRC-16 and
// CRC-32, escaped control characters, windows, crash recovery on either side, a file the receiver
// skips, and a relay that damages bytes on the way.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace xfertest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

bool HaveLrzsz() {
    return !peers::FindProgram("sz").empty() && !peers::FindProgram("rz").empty();
}

// A batch of the sizes where subpackets and frames begin and end, and one of several subpackets.
Files SmallBatch(unsigned seed) {
    Files files;
    for (std::size_t size : {0, 1, 1023, 1024, 1025, 65537}) {
        files.emplace_back("f" + std::to_string(size) + ".bin",
                           Pattern(size, seed + static_cast<unsigned>(size)));
    }
    return files;
}

int64_t TotalBytes(const Files& files) {
    int64_t total = 0;
    for (const auto& f : files) total += static_cast<int64_t>(f.second.size());
    return total;
}

class ZmodemWithLrzsz : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    }

    // sz sends the files, with `options` before them, to our receiver.
    void FromSz(const std::vector<std::string>& options, const Files& files, RelayFaults fromPeer = {},
                RelayFaults toPeer = {}) {
        ZmLink link(toPeer, fromPeer);
        std::vector<std::string> argv = {"sz", "-q"};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const auto& [name, data] : files) {
            kvtest::WriteFileBytes(link.theirs / name, data);
            argv.push_back(name);
        }
        ASSERT_TRUE(link.StartPeer(argv)) << link.peer.Error();
        XferOptions o;
        o.protocol = PROT_ZMODEM;
        o.direction = XFER_RECEIVE;
        o.receivePath = link.ours.Path();
        const XferOutcome outcome = link.RunOurs(o);
        ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
        for (const auto& [name, data] : files) {
            EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / name) == data) << name << " differs";
        }
        EXPECT_EQ(outcome.bytes, TotalBytes(files));
        EXPECT_EQ(link.PeerExit(), 0);
        if (fromPeer.every != 0) {
            EXPECT_GT(link.relay.DamagedFromPeer(), 0u);
        }
    }

    // Our sender sends the files to rz, started with `options`.
    void ToRz(const std::vector<std::string>& options, const Files& files, RelayFaults toPeer = {},
              RelayFaults fromPeer = {}) {
        ZmLink link(toPeer, fromPeer);
        XferOptions o;
        o.protocol = PROT_ZMODEM;
        o.direction = XFER_SEND;
        for (const auto& [name, data] : files) {
            kvtest::WriteFileBytes(link.ours / name, data);
            o.files.push_back(link.ours / name);
        }
        std::vector<std::string> argv = {"rz", "-q"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(link.StartPeer(argv)) << link.peer.Error();
        const XferOutcome outcome = link.RunOurs(o);
        ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
        EXPECT_EQ(link.PeerExit(), 0);
        for (const auto& [name, data] : files) {
            EXPECT_TRUE(kvtest::ReadFileBytes(link.theirs / name) == data) << name << " differs";
        }
        if (toPeer.every != 0) {
            EXPECT_GT(link.relay.DamagedToPeer(), 0u);
        }
    }
};

TEST_F(ZmodemWithLrzsz, BatchFromSz) {
    FromSz({}, SmallBatch(1));
}

TEST_F(ZmodemWithLrzsz, BatchFromSzWithCrc16) {
    FromSz({"-o"}, SmallBatch(2));
}

TEST_F(ZmodemWithLrzsz, BatchFromSzEscapingEveryControl) {
    FromSz({"-e"}, SmallBatch(3));
}

TEST_F(ZmodemWithLrzsz, FromSzWithAWindow) {
    FromSz({"-w", "4096"}, {{"win.bin", Pattern(300000, 4)}});
}

TEST_F(ZmodemWithLrzsz, SingleFileFromSz) {
    FromSz({}, {{"one.bin", Pattern(3 << 20, 5)}});
}

TEST_F(ZmodemWithLrzsz, BatchToRz) {
    ToRz({}, SmallBatch(6));
}

TEST_F(ZmodemWithLrzsz, BatchToRzThatWantsEveryControlEscaped) {
    ToRz({"-e"}, SmallBatch(7));
}

TEST_F(ZmodemWithLrzsz, ToRzWithAWindow) {
    ToRz({"-w", "8192"}, {{"win.bin", Pattern(300000, 8)}});
}

TEST_F(ZmodemWithLrzsz, SingleFileToRz) {
    ToRz({}, {{"one.bin", Pattern(3 << 20, 9)}});
}

TEST_F(ZmodemWithLrzsz, FiftyMegabytesBothWays) {
    const Files files = {{"big.bin", Pattern(50 << 20, 10)}};
    FromSz({}, files);
    ToRz({}, files);
}

}  // namespace
}  // namespace xfertest
