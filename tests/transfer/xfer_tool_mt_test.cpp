// The xfer program itself against lrzsz: the line it prints and its exit code, which is 0 only on
// success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/peers/peer_process.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/xfer_rig.h"
#include "tools/xfer/xfer_session.h"

namespace xfertest {
namespace {

// Bounds both the idle time while output is read and the wait for the exit, so a hung tool fails
// its test instead of blocking the run.
constexpr int kBoundMs = 30000;
const std::string kXfer = std::string(KV_BINARY_DIR) + "/tools/xfer/xfer";

// Collects output until end of file. Only failed reads use up the time-out, 10 ms each, so 30000
// allows 3000 of them, and data that arrives in between does not reset the count.
std::string ReadAll(int fd, int timeoutMs) {
    std::string out;
    char buffer[4096];
    for (int waited = 0; waited < timeoutMs;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else {
            // A negative result is taken as nothing there yet, whatever the error was.
            usleep(10000);
            waited += 10;
        }
    }
    return out;
}

// An exit code of -1 means the tool did not end in time, which fails a check for 0 as well as one
// for 1.
struct ToolRun {
    std::string out;
    int exitCode = -1;
};

// xfer with `args` on one end; `peerArgv` (empty: none) on the other, started first.
ToolRun RunXfer(const std::vector<std::string>& args, const std::vector<std::string>& peerArgv,
                const kvtest::TempFolder& peerFolder) {
    // Declared before both processes, so it is destroyed after them.
    PtyBridge bridge;
    peers::PeerProcess peer;
    if (!peerArgv.empty()) {
        peers::PeerProcess::Options o;
        o.terminal = bridge.PeerDevice();
        o.workingFolder = peerFolder.Path();
        // The dynamic loader puts this library ahead of the peer's others. The tool under test
        // starts without it.
        o.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
        // A fatal assertion cannot be used in a function that returns a value, so a failed start
        // is recorded and the run goes on.
        EXPECT_TRUE(peer.Start(peerArgv, o)) << peer.Error();
    }
    std::vector<std::string> argv = {kXfer};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--line");
    argv.push_back(bridge.OurDevice());
    peers::PeerProcess tool;
    EXPECT_TRUE(tool.Start(argv, {})) << tool.Error();
    ToolRun run;
    // Output is drained before the wait, because a tool blocked on a full pipe would never exit.
    run.out = ReadAll(tool.StdoutFd(), kBoundMs);
    if (tool.Wait(kBoundMs)) run.exitCode = tool.ExitCode();
    peer.Wait(5000);
    return run;
}

// 100000 bytes are 97 blocks of 1024 and 672 bytes over, so the exact comparison also shows that
// the last block's fill was cut off.
TEST(XferTool, ADownloadFromSbSucceedsAndSaysHowFast) {
    if (peers::FindProgram("sb").empty()) GTEST_SKIP() << "lrzsz is not installed";
    kvtest::TempFolder theirs("xtool_peer"), ours("xtool_ours");
    const std::string data = Pattern(100000, 3);
    kvtest::WriteFileBytes(theirs / "file.bin", data);
    const ToolRun run = RunXfer({"--protocol", "ymodem-batch", "--receive", ours.Path()},
                                {"sb", "-q", "-k", "file.bin"}, theirs);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The text stops before the elapsed time, which differs from run to run.
    EXPECT_NE(run.out.find("xfer: success: 1 file, 100000 bytes in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" bytes/s\n"), std::string::npos) << run.out;
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "file.bin"), data);
}

// Both contents are three bytes long, so only the bytes themselves tell whether the old file was
// kept.
TEST(XferTool, ADownloadThatWouldOverwriteFailsWithExitCode1) {
    if (peers::FindProgram("sb").empty()) GTEST_SKIP() << "lrzsz is not installed";
    kvtest::TempFolder theirs("xtool_peer"), ours("xtool_ours");
    kvtest::WriteFileBytes(theirs / "file.bin", "new");
    kvtest::WriteFileBytes(ours / "file.bin", "old");
    const ToolRun run =
        RunXfer({"--protocol", "ymodem-batch", "--receive", ours.Path()}, {"sb", "-q", "file.bin"}, theirs);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("xfer: failed"), std::string::npos) << run.out;
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "file.bin"), "old");
}

// The refused file is the middle one: c.txt can arrive only if the session goes on after the
// refusal. The totals leave b.txt out, so 4 + 2 bytes give "2 files, 6 bytes".
TEST(XferTool, ARefusedFileIsSaidWhyTheOthersStillComeAndTheExitCodeIs1) {
    if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    kvtest::TempFolder theirs("xtool_peer"), ours("xtool_ours");
    kvtest::WriteFileBytes(theirs / "a.txt", "aaaa");
    kvtest::WriteFileBytes(theirs / "b.txt", "new");
    kvtest::WriteFileBytes(theirs / "c.txt", "cc");
    kvtest::WriteFileBytes(ours / "b.txt", "old");
    const ToolRun run = RunXfer({"--protocol", "zmodem", "--receive", ours.Path()},
                                {"sz", "-q", "a.txt", "b.txt", "c.txt"}, theirs);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("xfer: " + ours / "b.txt" + " exists: not overwritten\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("xfer: failed: 2 files, 6 bytes in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" bytes/s, 1 refused\n"), std::string::npos) << run.out;
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "a.txt"), "aaaa");
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "b.txt"), "old");
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "c.txt"), "cc");
}

// Argument errors go to stderr with exit code 2, while a transfer that fails reports on stdout
// with 1.
TEST(XferTool, BadArgumentsExitWith2AndSayWhy) {
    kvtest::TempFolder f("xtool");
    kvtest::WriteFileBytes(f / "a", "a");
    peers::PeerProcess tool;
    ASSERT_TRUE(tool.Start({kXfer, "--protocol", "nosuch", "--send", f / "a", "--line", "/dev/null"}, {}));
    const std::string err = tool.ReadStderr(kBoundMs);
    ASSERT_TRUE(tool.Wait(kBoundMs));
    EXPECT_EQ(tool.ExitCode(), 2);
    EXPECT_NE(err.find("unknown protocol \"nosuch\""), std::string::npos) << err;
}

// The arguments are valid here, so the failure comes from the device, a regular file, and gives 1
// rather than 2.
TEST(XferTool, ADeviceThatIsNoTerminalFailsClearly) {
    kvtest::TempFolder f("xtool");
    kvtest::WriteFileBytes(f / "a", "a");
    peers::PeerProcess tool;
    ASSERT_TRUE(tool.Start({kXfer, "--protocol", "xmodem-crc", "--send", f / "a", "--line", f / "a"}, {}));
    const std::string out = ReadAll(tool.StdoutFd(), kBoundMs);
    ASSERT_TRUE(tool.Wait(kBoundMs));
    EXPECT_EQ(tool.ExitCode(), 1);
    EXPECT_NE(out.find("xfer: failed: "), std::string::npos) << out;
}

// The start of a hex ZRINIT header, the ZMODEM receiver's request.
const std::string kZrinitStart =
    "**\x18"
    "B01";

// Runs the session inside the test process, where the callback can tie the hang-up to the
// receiver's first request.
TEST(XferTool, ATransferWhoseDeviceHangsUpEndsAtOnce) {
    // The far end goes away while our receive waits for the sender: nothing more can come, and the
    // transfer ends instead of waiting out its retries (a ZMODEM receive would wait minutes).
    struct Case {
        const char* name;
        int protocol;
    };
    const Case cases[] = {{"ZMODEM", PROT_ZMODEM}, {"XMODEM", PROT_XMODEM_CRC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempFolder ours("xtool_ours");
        peers::PtyPair pty;
        XferOptions o;
        o.protocol = c.protocol;
        o.direction = XFER_RECEIVE;
        // A ZMODEM sender names its files, so a folder is enough. XMODEM carries no name and needs
        // the full path.
        o.receivePath = c.protocol == PROT_ZMODEM ? ours.Path() : ours / "got.bin";
        o.device = pty.SlavePath();
        XferSession session(o);
        std::thread hangUp;
        const XferOutcome outcome = session.Run([&] {
            hangUp = std::thread([&] {
                // Once the receive has asked for data (ZRINIT, or "C"): it waits for the sender.
                const std::string request = c.protocol == PROT_ZMODEM ? kZrinitStart : "C";
                std::string seen;
                // Waits for at most 10 s and then closes the master in either case, which the
                // slave side sees as a hang-up.
                pty.ReadUntil(&seen, request, 10000);
                pty.CloseMaster();
            });
        });
        // Relies on the session having called the callback, since joining a thread that was never
        // started throws.
        hangUp.join();
        EXPECT_NE(outcome.result, 0);
        EXPECT_LT(outcome.seconds, 5.0);
    }
}

}  // namespace
}  // namespace xfertest
