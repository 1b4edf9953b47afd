// The host starts a ZMODEM download by itself: real sz's start ("rz\r**\x18B00...") reaches a terminal
// document on the line, whose emulator asks for the download, and a receive started on that same
// line then takes the file sz offered.
#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/host_start.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace xfertest {
namespace {

TEST(ZmodemAutoStart, SzStartsTheDownloadAndOurReceiveTakesTheFile) {
    if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    ZmLink link;
    const std::string data = Pattern(200000, 21);
    kvtest::WriteFileBytes(link.theirs / "auto.bin", data);
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "auto.bin"})) << link.peer.Error();

    std::string text;
    ASSERT_EQ(WatchForDownload(link.relay.OurDevice(), PROT_ZMODEM, &text, 10000), 1) << text;
    // What came before the header is the terminal's: sz's "rz" command for a shell.
    EXPECT_EQ(text.substr(0, 2), "rz");

    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o);
    ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "auto.bin") == data);
    EXPECT_EQ(link.PeerExit(), 0);
}

TEST(ZmodemAutoStart, NoStartWhenAnotherProtocolIsTheDownload) {
    if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "auto.bin", "x");
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "auto.bin"}));
    std::string text;
    EXPECT_EQ(WatchForDownload(link.relay.OurDevice(), PROT_YMODEM_BATCH, &text, 1500), 0);
}

}  // namespace
}  // namespace xfertest
