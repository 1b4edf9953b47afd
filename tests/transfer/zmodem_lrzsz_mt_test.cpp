// ZMODEM against lrzsz (sz / rz) over joined pseudo-terminals, both directions, with the real transfer
// thread, line port and xfer driver: single files and batches from 0 bytes to 50 MB, CRC-16 and
// CRC-32, escaped control characters, windows, crash recovery on either side, files either receiver
// skips, names in UTF-8, a file that takes the name while it arrives, and a relay that damages bytes
// on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

TEST_F(ZmodemWithLrzsz, SingleFileToRz) {
    ToRz({}, {{"one.bin", Pattern(3 << 20, 9)}});
}

// The race detector makes every byte dear, and this test finds no race the others miss: there it
// moves less.
#ifdef __SANITIZE_THREAD__
constexpr std::size_t kBigFile = 8 << 20;
#else
constexpr std::size_t kBigFile = 50 << 20;
#endif

TEST_F(ZmodemWithLrzsz, FiftyMegabytesBothWays) {
    const Files files = {{"big.bin", Pattern(kBigFile, 10)}};
    FromSz({}, files);
    ToRz({}, files);
}

// The relay drops or flips one byte in so many: each damaged subpacket is asked for again by ZRPOS,
// each damaged header of the back channel costs a retry, and the file arrives whole.
constexpr RelayFaults kDataFaults = {150001, 20000};
constexpr RelayFaults kAnswerFaults = {211, 30};

TEST_F(ZmodemWithLrzsz, FromSzThroughADamagingRelay) {
    FromSz({}, {{"noisy.bin", Pattern(1 << 20, 11)}}, kDataFaults, kAnswerFaults);
}

TEST_F(ZmodemWithLrzsz, ToRzThroughADamagingRelay) {
    ToRz({}, {{"noisy.bin", Pattern(1 << 20, 12)}}, kDataFaults, kAnswerFaults);
}

TEST_F(ZmodemWithLrzsz, OurCrashRecoveryContinuesAPartialFile) {
    ZmLink link;
    const std::string data = Pattern(400000, 13);
    const std::size_t half = 150001;
    kvtest::WriteFileBytes(link.theirs / "part.bin", data);
    kvtest::WriteFileBytes(link.ours / "part.bin", data.substr(0, half));
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "part.bin"}));
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    o.resume = true;
    const XferOutcome outcome = link.RunOurs(o);
    ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "part.bin") == data);
    // Only the rest came over the line.
    EXPECT_EQ(outcome.bytes, static_cast<int64_t>(data.size() - half));
    EXPECT_EQ(link.PeerExit(), 0);
}

TEST_F(ZmodemWithLrzsz, RzCrashRecoveryMakesUsSendOnlyTheRest) {
    ZmLink link;
    const std::string data = Pattern(400000, 14);
    const std::size_t half = 123457;
    kvtest::WriteFileBytes(link.ours / "part.bin", data);
    // Where the rest starts shows if we sent the wrong part: the partial file holds other bytes.
    kvtest::WriteFileBytes(link.theirs / "part.bin", data.substr(0, half));
    ASSERT_TRUE(link.StartPeer({"rz", "-q", "-r"}));
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_SEND;
    o.files = {link.ours / "part.bin"};
    const XferOutcome outcome = link.RunOurs(o);
    ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_EQ(link.PeerExit(), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(link.theirs / "part.bin") == data);
    // Escaping adds a few per cent; the whole file would be far more.
    EXPECT_LT(link.relay.ToPeer(), (data.size() - half) * 105 / 100 + 4096);
}

TEST_F(ZmodemWithLrzsz, RzSkipsAFileItHasAndTakesTheNext) {
    ZmLink link;
    const std::string kept = "rz's own copy, not to be overwritten";
    kvtest::WriteFileBytes(link.theirs / "have.bin", kept);
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_SEND;
    kvtest::WriteFileBytes(link.ours / "have.bin", Pattern(50000, 15));
    kvtest::WriteFileBytes(link.ours / "new.bin", Pattern(50000, 16));
    o.files = {link.ours / "have.bin", link.ours / "new.bin"};
    ASSERT_TRUE(link.StartPeer({"rz", "-q"}));
    const XferOutcome outcome = link.RunOurs(o);
    ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    link.PeerExit();
    EXPECT_EQ(kvtest::ReadFileBytes(link.theirs / "have.bin"), kept);
    EXPECT_TRUE(kvtest::ReadFileBytes(link.theirs / "new.bin") == Pattern(50000, 16));
    // The skipped file's data never went out.
    EXPECT_LT(link.relay.ToPeer(), 50000u + 8192u);
}

// ---- Files that are not taken ------------------------------------------------------------------

// Every entry of a folder, hidden ones too: a temporary file left behind would show.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool HasMessage(const XferOutcome& outcome, const std::string& part) {
    for (const std::string& m : outcome.messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

XferOptions ReceiveInto(const ZmLink& link, bool resume = false) {
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    o.resume = resume;
    return o;
}

// sz a.txt b.txt c.txt, and b.txt is not taken: the other two still arrive, and sz ends well.
TEST_F(ZmodemWithLrzsz, AMiddleFileNotTakenLetsTheBatchGoOn) {
    struct Case {
        const char* what;
        std::string middle;  // the name of the middle file
        bool there;          // a file of that name is ours already
        const char* why;     // in the messages
    };
    // Our folder's path and the name are more than a request's name holds, though the name itself is
    // one the file system takes.
    const Case cases[] = {
        {"already_there", "b.txt", true, "exists: not overwritten"},
        {"too_long_for_the_folder", std::string(241, 'n') + ".txt", false, "is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZmLink link;
        const std::string a = Pattern(70000, 51), b = Pattern(90000, 52), cc = Pattern(30000, 53);
        kvtest::WriteFileBytes(link.theirs / "a.txt", a);
        kvtest::WriteFileBytes(link.theirs / c.middle, b);
        kvtest::WriteFileBytes(link.theirs / "c.txt", cc);
        if (c.there) kvtest::WriteFileBytes(link.ours / c.middle, "ours, not to be replaced");
        ASSERT_TRUE(link.StartPeer({"sz", "-q", "a.txt", c.middle, "c.txt"})) << link.peer.Error();
        const XferOutcome outcome = link.RunOurs(ReceiveInto(link));
        EXPECT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
        EXPECT_TRUE(HasMessage(outcome, c.why)) << DescribeOutcome(outcome);
        EXPECT_EQ(link.PeerExit(), 0);
        EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "a.txt") == a);
        EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "c.txt") == cc);
        std::vector<std::string> names = {"a.txt", "c.txt"};
        if (c.there) {
            EXPECT_EQ(kvtest::ReadFileBytes(link.ours / c.middle), "ours, not to be replaced");
            names = {"a.txt", "b.txt", "c.txt"};
        }
        EXPECT_EQ(FolderNames(link.ours.Path()), names);
        // The refused file's data never came.
        EXPECT_EQ(outcome.bytes, static_cast<int64_t>(a.size() + cc.size()));
    }
}

// A sender on a system of today names its files in UTF-8; bytes that are no text at all are no reason
// to fail either.
TEST_F(ZmodemWithLrzsz, NamesInUtf8AndStrayBytesAreTaken) {
    ZmLink link;
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt";  // 日本語.txt in UTF-8
    const std::string stray = "a\xff\x81\xfe.txt";
    kvtest::WriteFileBytes(link.theirs / japanese, "nihongo");
    kvtest::WriteFileBytes(link.theirs / stray, "stray");
    kvtest::WriteFileBytes(link.theirs / "plain.txt", "plain");
    ASSERT_TRUE(link.StartPeer({"sz", "-q", japanese, stray, "plain.txt"})) << link.peer.Error();
    const XferOutcome outcome = link.RunOurs(ReceiveInto(link));
    ASSERT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_EQ(link.PeerExit(), 0);
    // On disk the names are UTF-8: 日本語 is the same characters; each byte that is none became '_'.
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / japanese), "nihongo");
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "a___.txt"), "stray");
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "plain.txt"), "plain");
    EXPECT_EQ(FolderNames(link.ours.Path()), (std::vector<std::string>{"a___.txt", "plain.txt", japanese}));
}

// Crash recovery continues only a shorter file: a longer one of the same name is some other file.
TEST_F(ZmodemWithLrzsz, ResumeLeavesALongerFileOfTheNameAlone) {
    ZmLink link;
    const std::string theirs = Pattern(50000, 54);
    const std::string ours = Pattern(80000, 55);
    kvtest::WriteFileBytes(link.theirs / "same.bin", theirs);
    kvtest::WriteFileBytes(link.theirs / "next.bin", "next");
    kvtest::WriteFileBytes(link.ours / "same.bin", ours);
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "same.bin", "next.bin"})) << link.peer.Error();
    const XferOutcome outcome = link.RunOurs(ReceiveInto(link, /*resume=*/true));
    EXPECT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_TRUE(HasMessage(outcome, "same.bin exists: not overwritten")) << DescribeOutcome(outcome);
    EXPECT_EQ(link.PeerExit(), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(link.ours / "same.bin") == ours);
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "next.bin"), "next");
}

// The user writes a file of the received file's name while it arrives: theirs stays. sz is held
// (SIGSTOP) once a megabyte has arrived, so the file is surely written before the transfer ends.
TEST_F(ZmodemWithLrzsz, AFileWrittenAtTheNameWhileItArrivesIsKept) {
    ZmLink link;
    const std::string data = Pattern(20 << 20, 56);
    kvtest::WriteFileBytes(link.theirs / "f.bin", data);
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "f.bin"})) << link.peer.Error();
    std::atomic<bool> written{false};
    std::atomic<bool> stop{false};
    std::thread user([&] {
        while (!stop.load()) {
            for (const std::string& name : FolderNames(link.ours.Path())) {
                struct stat st;
                if (name.rfind(".f.bin.part-", 0) != 0 || stat((link.ours / name).c_str(), &st) != 0 ||
                    st.st_size < (1 << 20))
                    continue;
                kill(link.peer.Pid(), SIGSTOP);
                // Held: the rest of the file cannot come now.
                if (!std::filesystem::exists(link.ours / "f.bin")) {
                    kvtest::WriteFileBytes(link.ours / "f.bin", "the user's own");
                    written.store(true);
                }
                kill(link.peer.Pid(), SIGCONT);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const XferOutcome outcome = link.RunOurs(ReceiveInto(link));
    stop.store(true);
    user.join();
    ASSERT_TRUE(written.load()) << "the file arrived before the user could write";
    EXPECT_EQ(outcome.result, 0) << DescribeOutcome(outcome);
    EXPECT_TRUE(HasMessage(outcome, "f.bin exists: not overwritten")) << DescribeOutcome(outcome);
    EXPECT_EQ(link.PeerExit(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(link.ours / "f.bin"), "the user's own");
    EXPECT_EQ(FolderNames(link.ours.Path()), std::vector<std::string>{"f.bin"});
}

TEST_F(ZmodemWithLrzsz, OurCancelStopsSz) {
    ZmLink link;
    kvtest::WriteFileBytes(link.theirs / "big.bin", Pattern(64 << 20, 17));
    ASSERT_TRUE(link.StartPeer({"sz", "-q", "big.bin"}));
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_RECEIVE;
    o.receivePath = link.ours.Path();
    const XferOutcome outcome = link.RunOurs(o, 400);
    EXPECT_NE(outcome.result, 0);
    EXPECT_NE(link.PeerExit(), 0);
    EXPECT_FALSE(platform::fs::Exists(link.ours / "big.bin"));
}

TEST_F(ZmodemWithLrzsz, TheReceiversCancelEndsOurSend) {
    ZmLink link;
    kvtest::WriteFileBytes(link.ours / "big.bin", Pattern(64 << 20, 18));
    ASSERT_TRUE(link.StartPeer({"rz", "-q"}));
    std::thread interrupt([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(link.peer.Pid(), SIGINT);
    });
    XferOptions o;
    o.protocol = PROT_ZMODEM;
    o.direction = XFER_SEND;
    o.files = {link.ours / "big.bin"};
    const XferOutcome outcome = link.RunOurs(o, 20000);
    interrupt.join();
    EXPECT_NE(outcome.result, 0);
    link.PeerExit();
}

}  // namespace
}  // namespace xfertest
