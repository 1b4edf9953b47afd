// The harness itself, against a real peer: lrzsz's sz on a pseudo-terminal, and the preload library
// that keeps a peer's output flushes from eating its last bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/peers/peer_process.h"
#include "tests/peers/pty_pair.h"

namespace peers {
namespace {

constexpr int kPeerBoundMs = 10000;

// A folder of its own for a test's files, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/kv_peers_XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const {
        std::string file = path_ + "/" + name;
        FILE* f = fopen(file.c_str(), "wb");
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        return file;
    }

  private:
    std::string path_;
};

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 when there is no such process.
char ProcessState(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[512] = {};
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    std::string stat(line, n);
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 0;
}

TEST(PtyPair, ClosingTheMasterHangsTheSlaveUp) {
    PtyPair pty;
    ASSERT_TRUE(pty.Write("ab", 1000));
    char buf[8];
    ASSERT_EQ(read(pty.Slave(), buf, sizeof buf), 2);
    ASSERT_EQ(write(pty.Slave(), "xyz", 3), 3);
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, 3, 1000));
    EXPECT_EQ(got, "xyz");
    EXPECT_EQ(pty.Read(buf, sizeof buf, 50), 0);  // nothing more: a time-out, not an end
    pty.CloseMaster();
    // Hung up: the end of the file for reads, POLLHUP for polls.
    struct pollfd pfd = {pty.Slave(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 1000), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);
    EXPECT_EQ(read(pty.Slave(), buf, sizeof buf), 0);
}

TEST(PtyPair, PacketModeShowsTheSlavesFlushesApartFromTheData) {
    PtyPair pty(/*packetMode=*/true);
    ASSERT_EQ(write(pty.Slave(), "data", 4), 4);
    ASSERT_EQ(tcflush(pty.Slave(), TCIFLUSH), 0);
    ASSERT_TRUE(pty.WaitControl(TIOCPKT_FLUSHREAD, 1000));
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, 4, 1000));
    EXPECT_EQ(got, "data");                                // no status byte among the data
    EXPECT_EQ(pty.TakeControl() & TIOCPKT_FLUSHREAD, 0u);  // taken by the wait
}

TEST(PeerProcess, PipesExitCodeAndEnvironment) {
    PeerProcess peer;
    PeerProcess::Options options;
    options.environment = {{"KV_PEER_PROBE", "it's here; $HOME `not run`"}};
    // printenv is given the variable's name as an argument: no shell stands between.
    ASSERT_TRUE(peer.Start({"printenv", "KV_PEER_PROBE"}, options)) << peer.Error();
    ASSERT_TRUE(peer.Wait(kPeerBoundMs).has_value());
    EXPECT_EQ(peer.ExitCode(), 0);
    char buf[256];
    ssize_t n = read(peer.StdoutFd(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "it's here; $HOME `not run`\n");

    EXPECT_FALSE(peer.Start({"kv-no-such-program"}, options));
    EXPECT_NE(peer.Error().find("not found"), std::string::npos);
}

TEST(PeerProcess, KillEndsTheWholeGroup) {
    pid_t grandchild = -1;
    {
        PeerProcess peer;
        // sh only as a peer that leaves a child behind; the test gives it a fixed script.
        ASSERT_TRUE(peer.Start({"sh", "-c", "sleep 60 & echo $!; wait"}, {})) << peer.Error();
        char buf[32] = {};
        ssize_t n = read(peer.StdoutFd(), buf, sizeof buf - 1);
        ASSERT_GT(n, 0);
        grandchild = static_cast<pid_t>(std::stol(buf));
        EXPECT_EQ(kill(grandchild, 0), 0);
        EXPECT_FALSE(peer.Wait(20).has_value());
    }
    // Killed, it is left to whoever reaps orphans here (which may be nobody): a zombie counts as gone.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = kill(grandchild, 0) != 0 || ProcessState(grandchild) == 'Z';
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone);
}

TEST(Lrzsz, SzStartsWithTheZmodemBanner) {
    if (FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    TempFolder folder;
    std::string file = folder.Write("small.txt", "hello\n");
    PtyPair pty;
    PeerProcess sz;
    PeerProcess::Options options;
    options.terminal = pty.SlavePath();
    options.workingFolder = folder.Path();
    ASSERT_TRUE(sz.Start({"sz", "-q", "small.txt"}, options)) << sz.Error();
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, 9, kPeerBoundMs));
    EXPECT_EQ(got, std::string("rz\r**\x18"
                               "B00"));
    // The hex ZRQINIT header goes on and ends with CR and 0x8A.
    EXPECT_TRUE(pty.ReadUntil(&got, "\r\x8a", kPeerBoundMs));
}

// --- the preload library -------------------------------------------------------------------------

struct FlushRun {
    std::string data;
    unsigned control = 0;  // TIOCPKT_* bits the master saw
    int exitCode = -1;
};

// flush_peer on a pseudo-terminal whose master is in packet mode, with or without the preload.
FlushRun RunFlushPeer(const std::string& mode, const std::string& text, bool preload,
                      const std::string& input) {
    FlushRun run;
    PtyPair pty(/*packetMode=*/true);
    PeerProcess peer;
    PeerProcess::Options options;
    options.terminal = pty.SlavePath();
    if (preload) options.environment = {{"LD_PRELOAD", NoFlushLibraryPath()}};
    if (!peer.Start({KV_FLUSH_PEER, mode, text}, options)) {
        ADD_FAILURE() << peer.Error();
        return run;
    }
    if (!input.empty()) {
        EXPECT_TRUE(pty.Write(input, kPeerBoundMs));
    }
    if (!peer.Wait(kPeerBoundMs)) {
        ADD_FAILURE() << "flush_peer " << mode << " did not end";
        return run;
    }
    run.exitCode = peer.ExitCode();
    run.data = pty.ReadQuiet(50, kPeerBoundMs);  // the peer has ended: all it wrote is here
    run.control = pty.TakeControl();
    return run;
}

TEST(NoFlush, OutputFlushesBecomeNoOpsAndInputFlushesStay) {
    ASSERT_EQ(access(NoFlushLibraryPath().c_str(), R_OK), 0) << NoFlushLibraryPath();
    // Enough that a flush which did happen would be likely to catch some of it in flight.
    const std::string text(3000, 'x');
    struct Case {
        const char* mode;
        bool input;  // the flush has an input half, which must still happen
    };
    const Case cases[] = {
        {"tcoflush", false}, {"ioctl-oflush", false}, {"tcioflush", true}, {"ioctl-ioflush", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without the library the master is told of the flush: the check below can see one.
        FlushRun plain = RunFlushPeer(c.mode, text, false, "");
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_TRUE(plain.control & TIOCPKT_FLUSHWRITE);

        for (int i = 0; i < 5; ++i) {
            FlushRun kept = RunFlushPeer(c.mode, text, true, "");
            EXPECT_EQ(kept.exitCode, 0);
            EXPECT_EQ(kept.control & TIOCPKT_FLUSHWRITE, 0u);
            EXPECT_EQ(kept.data.size(), text.size());
            EXPECT_EQ((kept.control & TIOCPKT_FLUSHREAD) != 0, c.input);
        }
    }
    // A pure input flush still throws the input away.
    FlushRun input = RunFlushPeer("iflush-check", "ready", true, "stale bytes");
    EXPECT_EQ(input.exitCode, 0);
    EXPECT_EQ(input.data, "ready");
    EXPECT_TRUE(input.control & TIOCPKT_FLUSHREAD);
}

// --- a scripted ZMODEM receiver for sz ------------------------------------------------------------

std::uint16_t Crc16(const unsigned char* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
    }
    return crc;
}

// A hex header: "**", ZDLE, 'B', type and four bytes and the CRC in lower-case hex, CR LF, and XON
// after all but ZFIN.
std::string HexHeader(unsigned char type, const unsigned char (&p)[4]) {
    unsigned char bytes[5] = {type, p[0], p[1], p[2], p[3]};
    std::uint16_t crc = Crc16(bytes, 5);
    char hex[32];
    snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%04x", type, p[0], p[1], p[2], p[3], crc);
    std::string h = std::string(
                        "**\x18"
                        "B") +
                    hex + "\r\n";
    if (type != 8) h += '\x11';
    return h;
}

constexpr unsigned char kZrinit = 1, kZrpos = 9, kZfin = 8;

// Drives one transfer of `file` by sz and says whether its closing "OO" arrived.
bool SzDeliversOverAndOut(const TempFolder& folder, bool preload) {
    PtyPair pty;
    PeerProcess sz;
    PeerProcess::Options options;
    options.terminal = pty.SlavePath();
    options.workingFolder = folder.Path();
    if (preload) options.environment = {{"LD_PRELOAD", NoFlushLibraryPath()}};
    if (!sz.Start({"sz", "-q", "file.txt"}, options)) {
        ADD_FAILURE() << sz.Error();
        return false;
    }
    const unsigned char canStream[4] = {0, 0, 0, 0x03};  // ZF0: full duplex, can overlap I/O
    const unsigned char zero[4] = {0, 0, 0, 0};
    std::string seen;
    auto expect = [&](std::string_view what, const char* step) {
        bool ok = pty.ReadUntil(&seen, what, kPeerBoundMs);
        EXPECT_TRUE(ok) << step;
        if (ok) seen.erase(0, seen.find(what) + what.size());
        return ok;
    };
    if (!expect("\r\x8a", "ZRQINIT")) return false;
    EXPECT_TRUE(pty.Write(HexHeader(kZrinit, canStream), kPeerBoundMs));
    // ZFILE as a binary header with a 16-bit CRC, then the file's name and size up to ZDLE ZCRCW.
    if (!expect(std::string("*\x18"
                            "A\x04"),
                "ZFILE") ||
        !expect("\x18k", "ZFILE data"))
        return false;
    EXPECT_TRUE(pty.Write(HexHeader(kZrpos, zero), kPeerBoundMs));
    if (!expect(std::string("*\x18"
                            "A\x0b"),
                "ZEOF"))
        return false;
    EXPECT_TRUE(pty.Write(HexHeader(kZrinit, canStream), kPeerBoundMs));
    if (!expect(std::string("**\x18"
                            "B08"),
                "ZFIN"))
        return false;
    EXPECT_TRUE(pty.Write(HexHeader(kZfin, zero), kPeerBoundMs));
    // Without the preload the "OO" may be flushed away; give it a fair while either way.
    bool over = pty.ReadUntil(&seen, "OO", preload ? kPeerBoundMs : 2000);
    if (preload) {
        auto status = sz.Wait(kPeerBoundMs);
        EXPECT_TRUE(status.has_value());
        EXPECT_EQ(sz.ExitCode(), 0);
    }
    return over;
}

TEST(Lrzsz, SzUnderNoFlushDeliversItsLastBytes) {
    if (FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
    TempFolder folder;
    std::string content;
    for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + " of the file\n";
    folder.Write("file.txt", content);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SzDeliversOverAndOut(folder, true)) << "run " << i;
}

}  // namespace
}  // namespace peers
