// The host starts a ZMODEM download by itself: real sz's start ("rz\r**\x18B00...") reaches a terminal
// document on the line, whose emulator asks for the download, and a receive started on that same
// line then takes the file sz offered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_link.h"

namespace xfertest {
namespace {

class DownloadWatch : public EmulatorLink {
  public:
    void OnDownload(CKvlDoc&) override { ++downloads; }
    int downloads = 0;
};

// Feeds what arrives on `device` to the document until it asks for a download, or `timeoutMs`
// passes; the text the emulator made of it goes to `text`.
bool WatchUntilDownload(const std::string& device, CKvlDoc& doc, DownloadWatch& watch, std::string* text,
                        int timeoutMs) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t in[256];
    char out[2 * sizeof in + 1];
    for (int waited = 0; watch.downloads == 0 && waited < timeoutMs;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        // A byte at a time, as a slow line would bring them: the start may be split anywhere.
        const ssize_t got = read(fd, in, 1);
        if (got <= 0) break;
        const int n = doc.ProcessReceivedBytes(out, sizeof out, in, static_cast<int>(got), false, false);
        text->append(out, static_cast<std::size_t>(n));
    }
    close(fd);
    return watch.downloads > 0;
}

TEST(ZmodemAutoStart, SzStartsTheDownloadAndOurReceiveTakesTheFile) {
    if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    ZmLink link;
    const std::string data = Pattern(200000, 21);
    kvtest::WriteFileBytes(link.theirs / "auto.bin", data);
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "auto.bin"})) << link.peer.Error();

    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    DownloadWatch watch;
    doc.Emulator().SetEmulatorLink(&watch);
    doc.m_nDownloadProtocol = PROT_ZMODEM;
    doc.m_bAutoProtocol = true;
    std::string text;
    ASSERT_TRUE(WatchUntilDownload(link.relay.OurDevice(), doc, watch, &text, 10000)) << text;
    EXPECT_EQ(watch.downloads, 1);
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
    doc.Emulator().SetEmulatorLink(nullptr);
}

TEST(ZmodemAutoStart, NoStartWhenAnotherProtocolIsTheDownload) {
    if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "auto.bin", "x");
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "auto.bin"}));
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    DownloadWatch watch;
    doc.Emulator().SetEmulatorLink(&watch);
    doc.m_nDownloadProtocol = PROT_YMODEM_BATCH;
    doc.m_bAutoProtocol = true;
    std::string text;
    EXPECT_FALSE(WatchUntilDownload(link.relay.OurDevice(), doc, watch, &text, 1500));
    EXPECT_EQ(watch.downloads, 0);
    doc.Emulator().SetEmulatorLink(nullptr);
}

}  // namespace
}  // namespace xfertest
