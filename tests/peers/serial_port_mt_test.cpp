// The serial port on a pseudo-terminal: our side opens the slave as its COM device, the test holds
// the master as the far end of the line.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "tests/peers/pty_pair.h"

namespace platform {
namespace {

using peers::PtyPair;
using Clock = std::chrono::steady_clock;

constexpr int kBoundMs = 5000;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

// Reads from the port until `count` bytes have come, waiting for each as the receive thread does.
std::string ReceiveFromPort(SerialPort& port, std::size_t count) {
    std::string got;
    char buf[4096];
    while (got.size() < count) {
        WaitResult w = port.WaitReadable(kBoundMs);
        if (w.status != WaitStatus::kEvent) break;
        ReadResult r = port.Read(buf, sizeof buf);
        if (!r.ok()) break;
        got.append(buf, r.count);
    }
    return got;
}

class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        SerialStatus s = port.Open(pty.SlavePath());
        ASSERT_TRUE(s) << s.message;
    }
    PtyPair pty;
    SerialPort port;
};

TEST(SerialPortOpen, RefusesWhatIsNoTerminalAndWhatIsMissing) {
    struct Case {
        const char* path;
        int error;
    };
    for (const Case& c : {Case{"/dev/null", ENOTTY}, Case{"/dev/kv-no-such-port", ENOENT}}) {
        SerialPort port;
        SerialStatus s = port.Open(c.path);
        EXPECT_EQ(s.error, c.error) << c.path;
        EXPECT_NE(s.message.find(c.path), std::string::npos) << s.message;
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(SerialPortOnPty, IsHeldForThisProgramAlone) {
    // Another open of ours is kept out by the lock, privileged or not.
    SerialPort second;
    EXPECT_EQ(second.Open(pty.SlavePath()).error, EBUSY);
    // Other programs by TIOCEXCL, which a privileged one passes: try as an unprivileged one.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            _exit(fd < 0 && errno == EBUSY ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        errno = 0;
        EXPECT_LT(open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
        EXPECT_EQ(errno, EBUSY);
    }
    // Closed, it is free again.
    port.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath()));
}

// A telephony call's data line: the port takes over a descriptor that its opener keeps holding the
// device with, and leaves the opener's exclusive mark when it closes.
TEST_F(SerialPortOnPty, AnAdoptedDescriptorIsALineAndLeavesTheOpenersMark) {
    SerialPort adopted;
    const int fd = fcntl(port.Descriptor(), F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    SerialStatus s = adopted.Adopt(fd, "");
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(adopted.Descriptor(), fd);
    ASSERT_TRUE(adopted.Write("to far end", 10, kBoundMs).ok());
    char buf[32];
    std::string heard;
    const auto start = Clock::now();
    while (heard.size() < 10 && ElapsedMs(start) < kBoundMs) {
        const std::ptrdiff_t n = pty.Read(buf, sizeof buf, 50);
        if (n > 0) heard.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(heard, "to far end");
    ASSERT_TRUE(pty.Write("to us", kBoundMs));
    EXPECT_EQ(ReceiveFromPort(adopted, 5), "to us");

    adopted.Close();
    EXPECT_FALSE(adopted.IsOpen());
    int exclusive = 0;
    ASSERT_EQ(ioctl(port.Descriptor(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    // The opener's descriptor still carries the line.
    ASSERT_TRUE(port.Write("still", 5, kBoundMs).ok());
}

TEST(SerialPortAdopt, RefusesWhatIsNoTerminalAndClosesIt) {
    SerialPort port;
    EXPECT_EQ(port.Adopt(-1, "").error, EBADF);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(port.Adopt(fds[0], "").error, ENOTTY);
    EXPECT_FALSE(port.IsOpen());
    // Taken over also when refused: nobody else closes it.
    errno = 0;
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    close(fds[1]);
}

TEST_F(SerialPortOnPty, OpensInRawModeBeforeAnySettings) {
    // A terminal left cooked would echo the far end's bytes straight back to it.
    struct termios t {};
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    ASSERT_TRUE(pty.Write("hello\r", 1000));
    EXPECT_EQ(ReceiveFromPort(port, 6), "hello\r");
    char buf[16];
    EXPECT_EQ(pty.Read(buf, sizeof buf, 100), 0);  // nothing echoed
}

TEST_F(SerialPortOnPty, SettingsTheDriverTakes) {
    struct Case {
        std::uint32_t speed;
        bool rtsCts, xonXoff;
    };
    const Case cases[] = {{300, false, false},   {1200, true, false},   {2400, false, true},
                          {9600, false, false},  {19200, true, true},   {38400, false, false},
                          {57600, false, true},  {115200, true, false}, {230400, false, false},
                          {921600, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        SerialSettings s;
        s.speed = c.speed;
        s.rtsCts = c.rtsCts;
        s.xonXoff = c.xonXoff;
        s.parity = Parity::kEven;  // a pseudo-terminal takes it and keeps 8N1
        s.dataBits = 7;
        SerialStatus status = port.ApplySettings(s);
        ASSERT_TRUE(status) << status.message;
        SerialSettings now;
        ASSERT_TRUE(port.GetSettings(&now));
        EXPECT_EQ(now.speed, c.speed);
        EXPECT_EQ(now.rtsCts, c.rtsCts);
        EXPECT_EQ(now.xonXoff, c.xonXoff);
        // And as the far end's view of the same terminal has it.
        struct termios t {};
        ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
        EXPECT_EQ(FromTermios(t).speed, c.speed);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP | INPCK), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 1);
    }
    // Refused whole: the port keeps what it had.
    SerialSettings bad;
    bad.speed = 12345;
    EXPECT_EQ(port.ApplySettings(bad).error, EINVAL);
    SerialSettings now;
    ASSERT_TRUE(port.GetSettings(&now));
    EXPECT_EQ(now.speed, 921600u);
}

TEST_F(SerialPortOnPty, EveryByteValueBothWays) {
    ASSERT_TRUE(port.ApplySettings(SerialSettings{}));
    // Control characters included: CR, ^C, ^S/^Q, ^D, DEL, 0xFF must pass untouched.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ASSERT_TRUE(pty.Write(all, kBoundMs));
    EXPECT_EQ(ReceiveFromPort(port, all.size()), all);

    WriteResult w = port.Write(all.data(), all.size(), kBoundMs);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.written, all.size());
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, all.size(), kBoundMs));
    EXPECT_EQ(got, all);
}

TEST_F(SerialPortOnPty, AMegabyteArrivesWhole) {
    const std::string data = Pattern(1 << 20);
    std::string got;
    std::thread reader([&] { pty.ReadExactly(&got, data.size(), 30000); });
    // Far more than the pseudo-terminal holds: the write goes out in many pieces as room comes.
    WriteResult w = port.Write(data.data(), data.size(), 30000);
    reader.join();
    EXPECT_TRUE(w.ok()) << SerialErrorText(w.error);
    EXPECT_EQ(w.written, data.size());
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST_F(SerialPortOnPty, AWriteCutShortByItsTimeOutSaysHowMuchWent) {
    const std::string data = Pattern(1 << 20);
    auto start = Clock::now();
    WriteResult w = port.Write(data.data(), data.size(), 300);
    long took = ElapsedMs(start);
    EXPECT_EQ(w.error, ETIMEDOUT);
    EXPECT_GT(w.written, 0u);
    EXPECT_LT(w.written, data.size());
    EXPECT_GE(took, 290);
    EXPECT_LT(took, kBoundMs);
    // Exactly the bytes counted as written reach the far end, and nothing after them.
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, w.written, kBoundMs));
    EXPECT_TRUE(got == data.substr(0, w.written));
    char extra;
    EXPECT_EQ(pty.Read(&extra, 1, 100), 0);
}

TEST_F(SerialPortOnPty, StopWakesAWaitingReaderAtOnce) {
    std::atomic<bool> waiting{false};
    WaitResult result;
    long waited = -1;
    std::thread receiver([&] {
        auto start = Clock::now();
        waiting = true;
        result = port.WaitEvent(kEventReadable | kEventCarrier, kInfinite);
        waited = ElapsedMs(start);
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto stopAt = Clock::now();
    port.Stop();
    receiver.join();
    EXPECT_EQ(result.status, WaitStatus::kStopped);
    EXPECT_GE(waited, 90);
    EXPECT_LT(ElapsedMs(stopAt), 500);

    // Stopped stays stopped, also with bytes waiting, until the stop is taken back.
    ASSERT_TRUE(pty.Write("x", 1000));
    EXPECT_EQ(port.WaitReadable(kBoundMs).status, WaitStatus::kStopped);
    port.ResetStop();
    WaitResult again = port.WaitReadable(kBoundMs);
    EXPECT_EQ(again.status, WaitStatus::kEvent);
    EXPECT_EQ(again.events, static_cast<unsigned>(kEventReadable));
    char c;
    ReadResult r = port.Read(&c, 1);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(port.WaitReadable(50).status, WaitStatus::kTimeout);
}

TEST_F(SerialPortOnPty, ReadWithNothingWaitingTakesNothing) {
    char buf[8];
    ReadResult r = port.Read(buf, sizeof buf);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.count, 0u);
}

TEST_F(SerialPortOnPty, APseudoTerminalHasNoModemLinesAndItsCarrierIsOn) {
    ModemLines lines;
    ASSERT_TRUE(port.GetModemLines(&lines));
    EXPECT_FALSE(lines.present);
    EXPECT_TRUE(lines.Carrier());
    EXPECT_EQ(port.WaitModemChange(kModemCarrier).status, ModemWaitStatus::kNotSupported);
    // And no carrier change ever comes of it.
    EXPECT_EQ(port.WaitEvent(kEventCarrier, 100).status, WaitStatus::kTimeout);
}

class FakeModemLines : public ModemLineSource {
  public:
    unsigned InputLines() const override { return lines.load(); }
    void DtrChanged(bool on) override { dtr.push_back(on); }
    std::atomic<unsigned> lines{kModemCarrier | kModemCts | kModemDsr};
    std::vector<bool> dtr;  // touched by the test's own thread only
};

TEST_F(SerialPortOnPty, CarrierChangesThroughTheInjectedLines) {
    FakeModemLines modem;
    port.SetModemLineSource(&modem);
    ModemLines lines;
    ASSERT_TRUE(port.GetModemLines(&lines));
    EXPECT_TRUE(lines.present);
    EXPECT_EQ(lines.lines, modem.lines.load());
    EXPECT_EQ(port.WaitModemChange(kModemCarrier).status, ModemWaitStatus::kNotSupported);

    // An unchanged carrier is no event.
    EXPECT_EQ(port.WaitEvent(kEventCarrier | kEventReadable, 50).status, WaitStatus::kTimeout);

    // The carrier falls while the receive thread waits.
    WaitResult result;
    std::atomic<bool> waiting{false};
    auto start = Clock::now();
    std::thread receiver([&] {
        waiting = true;
        result = port.WaitEvent(kEventCarrier | kEventReadable, kBoundMs);
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    modem.lines = kModemCts | kModemDsr;
    receiver.join();
    EXPECT_EQ(result.status, WaitStatus::kEvent);
    EXPECT_EQ(result.events, static_cast<unsigned>(kEventCarrier));
    EXPECT_LT(ElapsedMs(start), 50 + 20 * kSerialLinePollMs);
    ASSERT_TRUE(port.GetModemLines(&lines));
    EXPECT_FALSE(lines.Carrier());
    // Reported once.
    EXPECT_EQ(port.WaitEvent(kEventCarrier, 50).status, WaitStatus::kTimeout);

    // A rise while nobody waits is the next wait's news, at once.
    modem.lines = kModemCarrier;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = Clock::now();
    WaitResult rose = port.WaitEvent(kEventCarrier, kBoundMs);
    EXPECT_EQ(rose.status, WaitStatus::kEvent);
    EXPECT_EQ(rose.events, static_cast<unsigned>(kEventCarrier));
    EXPECT_LT(ElapsedMs(start), 100);

    // A wait that does not ask for the carrier leaves a change for one that does.
    modem.lines = 0;
    EXPECT_EQ(port.WaitReadable(50).status, WaitStatus::kTimeout);
    EXPECT_EQ(port.WaitEvent(kEventCarrier, 0).events, static_cast<unsigned>(kEventCarrier));

    // DTR reaches the injected lines, and the pseudo-terminal's own hang-up too (below).
    ASSERT_TRUE(port.SetDtr(false));
    ASSERT_TRUE(port.SetDtr(true));
    EXPECT_EQ(modem.dtr, (std::vector<bool>{false, true}));
    port.SetModemLineSource(nullptr);
}

TEST(SerialPortDtr, WithoutModemLinesSpeedZeroDropsItAndTheFarEndSeesIt) {
    // Packet mode with EXTPROC on the slave: the master is told of every mode change.
    PtyPair pty(/*packetMode=*/true);
    struct termios t {};
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    t.c_lflag |= EXTPROC;
    ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &t), 0);
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    SerialSettings s;
    s.speed = 19200;
    ASSERT_TRUE(port.ApplySettings(s));
    pty.WaitControl(TIOCPKT_IOCTL, 200);
    pty.TakeControl();

    ASSERT_TRUE(port.SetDtr(false));
    EXPECT_TRUE(pty.WaitControl(TIOCPKT_IOCTL, kBoundMs));
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B0);

    ASSERT_TRUE(port.SetDtr(true));
    EXPECT_TRUE(pty.WaitControl(TIOCPKT_IOCTL, kBoundMs));
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    // Raising a raised DTR changes nothing.
    ASSERT_TRUE(port.SetDtr(true));
    EXPECT_FALSE(pty.WaitControl(TIOCPKT_IOCTL, 100));
}

TEST_F(SerialPortOnPty, PurgeThrowsAwayWhatWasNotRead) {
    ASSERT_TRUE(pty.Write("stale", 1000));
    std::size_t queued = 0;
    for (int i = 0; i < 500 && queued < 5; ++i) {
        ASSERT_TRUE(port.InputQueue(&queued));
        if (queued < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(queued, 5u);
    LineStatus status;
    ASSERT_TRUE(port.ClearErrors(&status));
    EXPECT_EQ(status.inputQueue, 5u);
    EXPECT_EQ(status.errors, 0u);  // a pseudo-terminal has no error counters

    ASSERT_TRUE(port.Purge(SerialPort::kPurgeInput | SerialPort::kPurgeOutput));
    ASSERT_TRUE(port.InputQueue(&queued));
    EXPECT_EQ(queued, 0u);
    char buf[16];
    EXPECT_EQ(port.Read(buf, sizeof buf).count, 0u);
    EXPECT_EQ(port.WaitReadable(50).status, WaitStatus::kTimeout);
    // What comes after the purge comes through.
    ASSERT_TRUE(pty.Write("fresh", 1000));
    EXPECT_EQ(ReceiveFromPort(port, 5), "fresh");
}

TEST_F(SerialPortOnPty, OutputEmptyIsReportedOnceAfterAWrite) {
    EXPECT_EQ(port.WaitEvent(kEventOutputEmpty, 50).status, WaitStatus::kTimeout);  // nothing written yet
    ASSERT_TRUE(port.Write("abc", 3, kBoundMs).ok());
    std::string got;
    ASSERT_TRUE(pty.ReadExactly(&got, 3, kBoundMs));
    WaitResult w = port.WaitEvent(kEventOutputEmpty | kEventReadable, kBoundMs);
    EXPECT_EQ(w.status, WaitStatus::kEvent);
    EXPECT_EQ(w.events, static_cast<unsigned>(kEventOutputEmpty));
    EXPECT_EQ(port.WaitEvent(kEventOutputEmpty, 50).status, WaitStatus::kTimeout);
    std::size_t queued = 1;
    ASSERT_TRUE(port.OutputQueue(&queued));
    EXPECT_EQ(queued, 0u);
    EXPECT_TRUE(port.Drain(kBoundMs));
}

TEST_F(SerialPortOnPty, ABreakIsTakenAndReachesNothing) {
    EXPECT_TRUE(port.SendBreak(20));
    EXPECT_TRUE(port.SetBreak(true));
    EXPECT_TRUE(port.SetBreak(false));
    char buf[4];
    EXPECT_EQ(pty.Read(buf, sizeof buf, 50), 0);
}

TEST_F(SerialPortOnPty, TheFarEndClosingIsAHangUp) {
    ASSERT_TRUE(pty.Write("last", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.CloseMaster();
    // Whatever arrived before it is still taken (or was thrown away with the hang-up), then the
    // wait and the read report it instead of spinning on an empty line.
    std::string got;
    WaitResult w;
    char buf[16];
    for (int i = 0; i < 10; ++i) {
        w = port.WaitReadable(kBoundMs);
        if (w.status != WaitStatus::kEvent) break;
        ReadResult r = port.Read(buf, sizeof buf);
        if (!r.ok()) {
            EXPECT_EQ(r.error, EIO);
            break;
        }
        got.append(buf, r.count);
    }
    EXPECT_TRUE(got.empty() || got == "last") << got;
    EXPECT_EQ(port.WaitReadable(kBoundMs).status, WaitStatus::kHangUp);
    EXPECT_EQ(port.Read(buf, sizeof buf).error, EIO);
    EXPECT_FALSE(port.Write("x", 1, 100).ok());
}

TEST(SerialPortClosed, EveryCallSaysSo) {
    SerialPort port;
    char buf[4];
    EXPECT_EQ(port.Read(buf, sizeof buf).error, EBADF);
    EXPECT_EQ(port.Write("x", 1, 10).error, EBADF);
    EXPECT_EQ(port.WaitReadable(10).status, WaitStatus::kError);
    SerialSettings s;
    EXPECT_EQ(port.ApplySettings(s).error, EBADF);
    EXPECT_EQ(port.SetDtr(true).error, EBADF);
    ModemLines lines;
    EXPECT_EQ(port.GetModemLines(&lines).error, EBADF);
    port.Stop();  // harmless
}

}  // namespace
}  // namespace platform
