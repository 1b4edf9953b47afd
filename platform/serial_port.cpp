/*
 * Drives a terminal device through termios, ioctls and poll. Open and Adopt both end in Take,
 * which stores the descriptor, makes an eventfd and records the starting carrier and error
 * counters; reading, writing and waiting answer EBADF while no descriptor is held. A write sets a
 * pending flag that WaitEvent trades for one output-empty event and an output purge withdraws,
 * while carrier events come from comparing the line with the state last reported. Stop sets a flag
 * and makes the eventfd readable, so waits keep ending until ResetStop undoes both. Errors travel
 * as errno values, and Fail puts the path and the failed step in front of their text.
 */
#include "platform/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fs.h"

namespace platform {
namespace {

// The B constants are encodings that need not equal the rate, so both are kept and searched either
// way.
struct SpeedEntry {
    std::uint32_t rate;
    speed_t code;
};

// Every rate termios has a constant for; the line offers 300 .. 115200, adapters go further.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Only an exact match counts: 14400 gives nothing rather than the nearest step, and so does 0,
// because B0 is not in the table.
std::optional<speed_t> SpeedCode(std::uint32_t rate) {
    for (const auto& e : kSpeeds)
        if (e.rate == rate) return e.code;
    return std::nullopt;
}

// B0, which SetDtr uses to drop the line, is not in the table and therefore reads as 0.
std::uint32_t SpeedRate(speed_t code) {
    for (const auto& e : kSpeeds)
        if (e.code == code) return e.rate;
    return 0;
}

// The parts of raw mode that do not depend on the settings.
void MakeRaw(struct termios* t) {
    // Left on, ICRNL would turn a received 0x0D into 0x0A and ISTRIP would cut the eighth bit.
    // IXON and IXOFF are not touched here, so a freshly opened port keeps its flow control until
    // ToTermios sets it.
    t->c_iflag &=
        ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    // A break is counted by the driver as a line error; as a byte it would be a 0 the host never sent.
    t->c_iflag |= IGNBRK;
    // With OPOST off the single output translations have no effect, even where their own bits are
    // still set.
    t->c_oflag &= ~OPOST;
    // EXTPROC stays: a harness on a pseudo-terminal's master may have set it to watch our mode changes.
    t->c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN |
                    NOFLSH | TOSTOP | FLUSHO | PENDIN);
    t->c_cflag |= CREAD | CLOCAL | HUPCL;
    // VMIN 1 with a non-blocking descriptor: a read with nothing to take fails with EAGAIN, so that a
    // read of 0 bytes can only mean a hang-up.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// These two errno values mean that the driver lacks the modem-line call, so callers fall back
// instead of failing; any other value is a real error.
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

// Repeats a call that a signal interrupted. On failure errno is that of the last attempt, and
// callers must read it before they make another call.
int IoctlRetry(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// A queue count by FIONREAD or TIOCOUTQ: errno, or 0. No message is made, for the waits use it.
int QueueCount(int fd, unsigned long request, std::size_t* count) {
    int n = 0;
    if (IoctlRetry(fd, request, &n) < 0) {
        *count = 0;
        return errno;
    }
    *count = static_cast<std::size_t>(std::max(n, 0));
    return 0;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left before `deadline`, for poll; -1 (for ever) when there is no deadline.
int MsLeft(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    // Rounding up keeps a remainder of 0.4 ms as 1, so poll does not end just short of the
    // deadline and send the caller round again without waiting.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A deadline that has passed gives 0, a look without waiting; the cap of 1073741824 keeps the
    // conversion within int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Taken once at the start of a call, so interrupted or repeated waits share one limit instead of
// each starting it anew. A time-out of 0 gives a deadline of now, a negative one gives none.
std::optional<Clock::time_point> DeadlineAfter(int timeout_ms) {
    if (timeout_ms < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The two sets number their bits independently, so each is mapped by name: 9 (kModemCts and
// kModemCarrier) becomes TIOCM_CTS | TIOCM_CD. Unknown bits are dropped.
unsigned ToTiocm(unsigned lines) {
    unsigned m = 0;
    if (lines & kModemCts) m |= TIOCM_CTS;
    if (lines & kModemDsr) m |= TIOCM_DSR;
    if (lines & kModemRing) m |= TIOCM_RNG;
    if (lines & kModemCarrier) m |= TIOCM_CD;
    if (lines & kModemDtr) m |= TIOCM_DTR;
    if (lines & kModemRts) m |= TIOCM_RTS;
    return m;
}

// The reverse of ToTiocm; driver bits without a ModemLine counterpart are ignored.
unsigned FromTiocm(unsigned m) {
    unsigned lines = 0;
    if (m & TIOCM_CTS) lines |= kModemCts;
    if (m & TIOCM_DSR) lines |= kModemDsr;
    if (m & TIOCM_RNG) lines |= kModemRing;
    if (m & TIOCM_CD) lines |= kModemCarrier;
    if (m & TIOCM_DTR) lines |= kModemDtr;
    if (m & TIOCM_RTS) lines |= kModemRts;
    return lines;
}

}  // namespace

std::string SerialErrorText(int error) {
    if (error == 0) return {};
    if (error == ETIMEDOUT) return "the line did not take the bytes within the time-out";
    char buf[256];
    // This is the GNU form, which returns the text and may leave buf unused, so the returned
    // pointer is what must be read. It is copied into the string before buf goes out of scope.
    return strerror_r(error, buf, sizeof buf);
}

// Nothing is checked here: 0 or 12345 passes through unchanged, and ToTermios is what refuses it.
std::uint32_t SpeedFromSetting(std::uint16_t code) {
    return code == kSpeedCode115200 ? 115200u : code;
}

// Searches the same table as ToTermios, so a rate accepted here is not refused there for its
// speed.
bool IsSupportedSerialSpeed(std::uint32_t speed) {
    return SpeedCode(speed).has_value();
}

// Both refusals come before the first change to *t, so a failed call leaves the modes as they
// were. The message carries no path; ApplySettings adds it.
SerialStatus ToTermios(const SerialSettings& s, struct termios* t) {
    auto code = SpeedCode(s.speed);
    if (!code) return {EINVAL, "the speed " + std::to_string(s.speed) + " bit/s is not supported"};
    if (s.dataBits != 7 && s.dataBits != 8)
        return {EINVAL, std::to_string(s.dataBits) + " data bits are not supported"};
    MakeRaw(t);
    // The old framing has to be cleared first: CSIZE is a field of several bits, and setting CS7
    // on top of CS8 would still read as CS8. A leftover CMSPAR would turn odd or even parity into
    // mark or space.
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= s.dataBits == 7 ? CS7 : CS8;
    // PARENB alone means even parity; PARODD is added for odd.
    if (s.parity != Parity::kNone) t->c_cflag |= PARENB;
    if (s.parity == Parity::kOdd) t->c_cflag |= PARODD;
    // One and a half stop bits share this flag with two, so FromTermios gives kTwo for them and
    // the settings read back can differ from those applied.
    if (s.stopBits != StopBits::kOne) t->c_cflag |= CSTOPB;
    if (s.rtsCts) t->c_cflag |= CRTSCTS;
    t->c_iflag &= ~(IXON | IXOFF);
    if (s.xonXoff) t->c_iflag |= IXON | IXOFF;
    t->c_cc[VSTART] = 0x11;
    t->c_cc[VSTOP] = 0x13;
    cfsetispeed(t, *code);
    cfsetospeed(t, *code);
    return {};
}

// Reads the output speed only. Any character size other than CS7 is given as 8 data bits, and
// software flow control counts as on only when it is set in both directions.
SerialSettings FromTermios(const struct termios& t) {
    SerialSettings s;
    s.speed = SpeedRate(cfgetospeed(&t));
    s.dataBits = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    s.parity = !(t.c_cflag & PARENB) ? Parity::kNone : (t.c_cflag & PARODD) ? Parity::kOdd : Parity::kEven;
    s.stopBits = (t.c_cflag & CSTOPB) ? StopBits::kTwo : StopBits::kOne;
    s.rtsCts = (t.c_cflag & CRTSCTS) != 0;
    s.xonXoff = (t.c_iflag & IXON) && (t.c_iflag & IXOFF);
    return s;
}

// Builds "path: step: reason". The error comes in by value, so the string work here cannot disturb
// the errno being reported.
SerialStatus SerialPort::Fail(const char* what, int error) const {
    std::string message = fs::FromNativePath(path_);
    message += ": ";
    message += what;
    message += ": ";
    message += SerialErrorText(error);
    return {error, std::move(message)};
}

// The order matters: the terminal test comes first, so an ordinary file is refused as ENOTTY, and
// the lock comes before the mode change, so a port that another program has locked is not switched
// to raw mode under it.
SerialStatus SerialPort::Open(const std::string& devicePath) {
    Close();
    path_ = devicePath;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from
        // becoming our controlling terminal, and O_CLOEXEC keeps a program we start from
        // inheriting the line and its lock.
        fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail("cannot open the port", errno);

    // fd_ is not set yet, so Close would not release this descriptor. The errno is passed in
    // before close runs, which could overwrite it.
    auto fail = [&](const char* what, int error) {
        close(fd);
        return Fail(what, error);
    };
    struct termios t {};
    if (tcgetattr(fd, &t) < 0) return fail("not a serial device", errno == EINVAL ? ENOTTY : errno);
    // The lock belongs to this opening of the device, so it goes when its last descriptor is
    // closed and needs no unlock of its own.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0)
        return fail("the port is in use", errno == EWOULDBLOCK ? EBUSY : errno);
    if (IoctlRetry(fd, TIOCEXCL, nullptr) < 0) return fail("cannot take the port for this program", errno);
    MakeRaw(&t);
    if (tcsetattr(fd, TCSANOW, &t) < 0) return fail("cannot set raw mode", errno);
    return Take(fd, t, false);
}

// Expects a closed port, as both callers call Close first. `t` supplies only the speed to
// remember; no modes are written here.
SerialStatus SerialPort::Take(int fd, const struct termios& t, bool adopted) {
    // Non-blocking, so that ResetStop can empty the counter even when no Stop came before it.
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        close(fd);
        return Fail("cannot make the wake-up descriptor", error);
    }
    int bits = 0;
    // Asked once per opening. It has to be known, and fd_ set, before ReadCarrier runs below.
    hasModemLines_ = IoctlRetry(fd, TIOCMGET, &bits) == 0;
    fd_ = fd;
    wakeFd_ = wake;
    adopted_ = adopted;
    stop_.store(false);
    outputPending_.store(false);
    // Kept for SetDtr. An unlisted speed is stored as 0, for which SetDtr later takes B9600.
    speed_.store(SpeedRate(cfgetospeed(&t)));
    bool carrier = true;
    int error = 0;
    // The result is not needed: a failed read leaves `carrier` true, so the line starts out as
    // having a carrier.
    ReadCarrier(&carrier, &error);
    carrierSeen_.store(carrier ? 1 : 0);

    std::lock_guard lock(countersMutex_);
    struct serial_icounter_struct c {};
    // The totals at this moment are the baseline, so errors counted before the opening are not
    // reported by the first ClearErrors.
    haveCounters_ = IoctlRetry(fd_, TIOCGICOUNT, &c) == 0;
    lastFrame_ = c.frame;
    lastParity_ = c.parity;
    lastOverrun_ = c.overrun;
    lastBufOverrun_ = c.buf_overrun;
    lastBreak_ = c.brk;
    return {};
}

SerialStatus SerialPort::Adopt(int fd, const std::string& devicePath) {
    Close();
    path_ = devicePath;
    if (fd < 0) return Fail("no descriptor to take over", EBADF);
    auto fail = [&](const char* what, int error) {
        close(fd);
        return Fail(what, error);
    };
    struct termios t {};
    if (tcgetattr(fd, &t) < 0) return fail("not a serial device", errno == EINVAL ? ENOTTY : errno);
    // The reads never wait: the receive thread waits in WaitEvent.
    const int flags = fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags as a whole, so the present ones are read and kept. They
    // belong to the open file, so duplicates of this descriptor become non-blocking too.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail("cannot make it non-blocking", errno);
    return Take(fd, t, true);
}

// A second call does nothing, as both descriptors are -1 by then. The path and the two sources are
// kept, so a source set while the port is closed is already used by the next Take.
void SerialPort::Close() {
    if (fd_ >= 0) {
        // The exclusive mark belongs to the terminal, not to our descriptor: it would outlast us while
        // anyone else still has the device open. One we were handed is its opener's to clear.
        if (!adopted_) IoctlRetry(fd_, TIOCNXCL, nullptr);
        close(fd_);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    adopted_ = false;
}

SerialStatus SerialPort::ApplySettings(const SerialSettings& settings) {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    struct termios t {};
    if (tcgetattr(fd_, &t) < 0) return Fail("cannot read the settings", errno);
    // The status lives until the end of the if statement, so its text is still valid while Fail
    // copies it.
    if (auto s = ToTermios(settings, &t); !s) return Fail(s.message.c_str(), s.error);
    if (tcsetattr(fd_, TCSANOW, &t) < 0) return Fail("the settings were refused", errno);
    // tcsetattr succeeds when the driver took any part of the change; the speed is the part a line
    // cannot do without.
    struct termios now {};
    if (tcgetattr(fd_, &now) < 0) return Fail("cannot read the settings", errno);
    if (cfgetospeed(&now) != cfgetospeed(&t)) return Fail("the speed was refused", EINVAL);
    // Stored only after the read-back agreed, so SetDtr never restores a speed that was refused
    // here.
    speed_.store(settings.speed);
    return {};
}

// On failure *settings is left untouched.
SerialStatus SerialPort::GetSettings(SerialSettings* settings) const {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    struct termios t {};
    if (tcgetattr(fd_, &t) < 0) return Fail("cannot read the settings", errno);
    *settings = FromTermios(t);
    return {};
}

ReadResult SerialPort::Read(void* buffer, std::size_t size) {
    if (fd_ < 0) return {0, EBADF};
    // A read of 0 bytes could return 0, which the loop below would take for a hang-up.
    if (size == 0) return {};
    for (;;) {
        ssize_t n = read(fd_, buffer, size);
        if (n > 0) return {static_cast<std::size_t>(n), 0};
        if (n == 0) return {0, EIO};  // see MakeRaw: only a hung-up terminal reads 0 bytes
        if (errno == EINTR) continue;
        // No bytes and no error: nothing has arrived yet, and the caller waits with WaitEvent.
        if (errno == EAGAIN) return {};
        return {0, errno};
    }
}

// Tries first and waits only when the output is full. For 100 bytes of which the driver takes 60,
// it polls for room and then offers the 40 from offset 60. With a time-out of 0 it returns 60 and
// ETIMEDOUT instead.
WriteResult SerialPort::Write(const void* data, std::size_t size, int timeout_ms) {
    WriteResult result;
    if (fd_ < 0) {
        result.error = EBADF;
        return result;
    }
    auto deadline = DeadlineAfter(timeout_ms);
    const auto* p = static_cast<const unsigned char*>(data);
    while (result.written < size) {
        ssize_t n = write(fd_, p + result.written, size - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
            // Set on every partial write, before waiting for room, so a thread in WaitEvent can
            // already watch the queue.
            outputPending_.store(true, std::memory_order_release);
            if (result.written == size) break;
            // A short write took all the room there was: a write at once would only be refused.
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN) {
            result.error = errno;
            return result;
        }
        struct pollfd pfd = {fd_, POLLOUT, 0};
        int left = MsLeft(deadline);
        int r = left == 0 ? 0 : poll(&pfd, 1, left);
        // Goes back to the write, not to the poll; the time left is worked out anew from the same
        // deadline.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            result.error = errno;
            return result;
        }
        if (r == 0) {
            result.error = ETIMEDOUT;
            return result;
        }
        // When the device also polls writable, the next write is left to find the exact errno.
        if ((pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLOUT)) {
            result.error = EIO;
            return result;
        }
    }
    return result;
}

// A source takes precedence over the device's own lines. Only a failed ioctl returns false, and
// then *carrier keeps the value the caller gave it.
bool SerialPort::ReadCarrier(bool* carrier, int* error) {
    // The acquire pairs with the release in SetModemLineSource, so the object behind the pointer
    // is seen complete.
    if (ModemLineSource* source = source_.load(std::memory_order_acquire)) {
        *carrier = (source->InputLines() & kModemCarrier) != 0;
        return true;
    }
    if (!hasModemLines_) {
        *carrier = true;
        return true;
    }
    int bits = 0;
    if (IoctlRetry(fd_, TIOCMGET, &bits) < 0) {
        *error = errno;
        return false;
    }
    *carrier = (bits & TIOCM_CD) != 0;
    return true;
}

// Each round tests the stop flag, looks at the carrier and the output queue, then polls. Events
// found before the poll are kept and returned together with readability, unless a stop, a hang-up
// or an error takes their place.
WaitResult SerialPort::WaitEvent(unsigned events, int timeout_ms) {
    WaitResult result;
    if (fd_ < 0) {
        result.status = WaitStatus::kError;
        result.error = EBADF;
        return result;
    }
    auto deadline = DeadlineAfter(timeout_ms);
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) {
            result.status = WaitStatus::kStopped;
            return result;
        }
        // The lines and the output queue wake no poll: look at them now, and again after a slice.
        bool slice = false;
        if (events & kEventCarrier) {
            bool carrier = true;
            if (!ReadCarrier(&carrier, &result.error)) {
                result.status = WaitStatus::kError;
                return result;
            }
            int seen = carrierSeen_.load();
            int now = carrier ? 1 : 0;
            // The exchange lets one thread report a change: when two see the carrier go from 1 to
            // 0, the first stores 0 and the second finds 0 there and fails.
            if (seen != now && carrierSeen_.compare_exchange_strong(seen, now))
                result.events |= kEventCarrier;
            // Slices are needed only where the carrier can change; without modem lines or a source
            // the poll may sleep for the full time.
            slice = hasModemLines_ || source_.load(std::memory_order_acquire) != nullptr;
        }
        if ((events & kEventOutputEmpty) && outputPending_.load(std::memory_order_acquire)) {
            std::size_t queued = 0;
            // A queue that cannot be counted is taken as empty, otherwise the event would never
            // come.
            if (QueueCount(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) {
                // The exchange hands the event to one waiter when several watch the queue.
                if (outputPending_.exchange(false)) result.events |= kEventOutputEmpty;
            } else {
                slice = true;
            }
        }

        // Even with no events asked for, poll reports a hang-up or an error on the line, so a wait
        // for the carrier alone notices those too.
        struct pollfd pfds[2] = {{fd_, static_cast<short>((events & kEventReadable) ? POLLIN : 0), 0},
                                 {wakeFd_, POLLIN, 0}};
        int left = MsLeft(deadline);
        // An event is already in hand: poll only looks, to add readability or find a hang-up, and
        // does not delay the answer.
        if (result.events) left = 0;
        // With 25 ms left, successive slices are about 10, 10 and 5 ms; a remainder of 0 stays 0.
        if (slice && (left < 0 || left > kSerialLinePollMs)) left = kSerialLinePollMs;
        int r = poll(pfds, 2, left);
        if (r < 0 && errno != EINTR) {
            result.status = WaitStatus::kError;
            result.error = errno;
            return result;
        }
        if (r > 0) {
            if (pfds[1].revents & POLLIN) continue;  // Stop: the loop's first test answers it
            if (pfds[0].revents & POLLNVAL) {
                result.status = WaitStatus::kError;
                result.error = EBADF;
                return result;
            }
            // A hung-up terminal polls readable for ever; it is a hang-up unless bytes that came
            // before it can still be taken (a hung-up terminal cannot even count them).
            short got = pfds[0].revents;
            if (got & (POLLHUP | POLLERR)) {
                std::size_t queued = 0;
                if (QueueCount(fd_, FIONREAD, &queued) != 0 || queued == 0) {
                    result.status = WaitStatus::kHangUp;
                    // The hang-up outranks whatever was gathered earlier in this round.
                    result.events = 0;
                    return result;
                }
            }
            if (got & POLLIN) result.events |= kEventReadable;
        }
        if (result.events) {
            result.status = WaitStatus::kEvent;
            return result;
        }
        // The clock decides, not a poll that returned 0, since that may be just the end of a
        // slice. An interrupted poll arrives here as well and goes round again if time is left.
        if (deadline && Clock::now() >= *deadline) {
            result.status = WaitStatus::kTimeout;
            return result;
        }
    }
}

// The flag is set before the wake-up, because a woken thread goes back to test it. WaitEvent does
// not read the eventfd, so it stays readable and wakes every waiter, not just one.
void SerialPort::Stop() {
    stop_.store(true, std::memory_order_release);
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        // The counter only has to be non-zero; a full one (never reached) is just as good.
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void SerialPort::ResetStop() {
    stop_.store(false, std::memory_order_release);
    if (wakeFd_ >= 0) {
        uint64_t count;
        // One read sets the counter to 0 however often Stop was called, and fails at once if it
        // was not. Without it later polls would return immediately and WaitEvent would spin.
        [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
    }
}

SerialStatus SerialPort::InputQueue(std::size_t* count) const {
    *count = 0;
    if (fd_ < 0) return {EBADF, "the port is not open"};
    if (int e = QueueCount(fd_, FIONREAD, count)) return Fail("cannot count the received bytes", e);
    return {};
}

SerialStatus SerialPort::OutputQueue(std::size_t* count) const {
    *count = 0;
    if (fd_ < 0) return {EBADF, "the port is not open"};
    if (int e = QueueCount(fd_, TIOCOUTQ, count)) return Fail("cannot count the bytes to send", e);
    return {};
}

// The queues are counted first, so when that fails no line error has been taken and the next call
// still reports it.
SerialStatus SerialPort::ClearErrors(LineStatus* status, QueueCounts counts) {
    *status = {};
    if (counts == QueueCounts::kBoth) {
        if (auto s = InputQueue(&status->inputQueue); !s) return s;
    }
    if (auto s = OutputQueue(&status->outputQueue); !s) return s;
    if (LineErrorSource* source = errorSource_.load(std::memory_order_acquire); source != nullptr) {
        status->errors = source->TakeErrors();
        return {};
    }
    // Comparing and updating under one lock keeps two callers from both reporting the same growth.
    std::lock_guard lock(countersMutex_);
    if (!haveCounters_) return {};
    struct serial_icounter_struct c {};
    if (IoctlRetry(fd_, TIOCGICOUNT, &c) < 0) return Fail("cannot read the line errors", errno);
    // The counters are the driver's totals; only their growth since the last look matters.
    if (c.buf_overrun != lastBufOverrun_) status->errors |= kLineErrorRxOverflow;
    if (c.overrun != lastOverrun_) status->errors |= kLineErrorOverrun;
    if (c.parity != lastParity_) status->errors |= kLineErrorParity;
    if (c.frame != lastFrame_) status->errors |= kLineErrorFrame;
    if (c.brk != lastBreak_) status->errors |= kLineErrorBreak;
    lastFrame_ = c.frame;
    lastParity_ = c.parity;
    lastOverrun_ = c.overrun;
    lastBufOverrun_ = c.buf_overrun;
    lastBreak_ = c.brk;
    return {};
}

SerialStatus SerialPort::Purge(unsigned what) {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    int queue;
    // Other bits are ignored, and with neither flag set the call succeeds without doing anything.
    switch (what & (kPurgeInput | kPurgeOutput)) {
        case kPurgeInput:
            queue = TCIFLUSH;
            break;
        case kPurgeOutput:
            queue = TCOFLUSH;
            break;
        case kPurgeInput | kPurgeOutput:
            queue = TCIOFLUSH;
            break;
        default:
            return {};
    }
    if (tcflush(fd_, queue) < 0) return Fail("cannot purge the queues", errno);
    // The discarded bytes were not sent, so they must not bring an output-empty event.
    if (what & kPurgeOutput) outputPending_.store(false);
    return {};
}

// tcdrain has no time-out of its own, so the queue is watched in short sleeps until it is empty.
// Stop does not end this wait.
SerialStatus SerialPort::Drain(int timeout_ms) {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    auto deadline = DeadlineAfter(timeout_ms);
    for (;;) {
        std::size_t queued = 0;
        if (QueueCount(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) break;  // cannot count: tcdrain alone
        int left = MsLeft(deadline);
        // With a time-out of 0 this fails at once if anything is still queued.
        if (left == 0) return Fail("the output did not drain", ETIMEDOUT);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(left < 0 ? kSerialLinePollMs : std::min(left, kSerialLinePollMs)));
    }
    // The queue is empty: this waits for the last byte to leave the transmitter only.
    int r;
    do {
        r = tcdrain(fd_);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail("cannot drain the output", errno);
    return {};
}

SerialStatus SerialPort::SetDtr(bool on) {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    // The source is told before the device is tried, so it hears of the change even if the device
    // then fails.
    if (ModemLineSource* source = source_.load(std::memory_order_acquire)) source->DtrChanged(on);
    int bits = TIOCM_DTR;
    // These requests set or clear only the bits given, so RTS keeps its state.
    if (IoctlRetry(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return {};
    if (!NoModemLines(errno)) return Fail(on ? "cannot raise DTR" : "cannot drop DTR", errno);
    struct termios t {};
    if (tcgetattr(fd_, &t) < 0) return Fail("cannot read the settings", errno);
    speed_t code = B0;
    if (on) {
        // A speed other than 0 means the line was not dropped this way, so there is nothing to
        // raise.
        if (cfgetospeed(&t) != B0) return {};
        // If 19200 was applied before the drop, B19200 comes back; a remembered speed without a
        // constant gives B9600.
        code = SpeedCode(speed_.load()).value_or(B9600);
    }
    cfsetospeed(&t, code);
    if (on) cfsetispeed(&t, code);
    if (tcsetattr(fd_, TCSANOW, &t) < 0) return Fail(on ? "cannot raise DTR" : "cannot drop DTR", errno);
    return {};
}

SerialStatus SerialPort::SendBreak() {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    if (tcsendbreak(fd_, 0) < 0) return Fail("cannot send a break", errno);
    return {};
}

// Blocks the caller for the whole duration, a negative one counting as 0. If the break cannot
// start, nothing is slept; otherwise the result is that of ending it.
SerialStatus SerialPort::SendBreak(int duration_ms) {
    if (auto s = SetBreak(true); !s) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(duration_ms, 0)));
    return SetBreak(false);
}

SerialStatus SerialPort::SetBreak(bool on) {
    if (fd_ < 0) return {EBADF, "the port is not open"};
    if (IoctlRetry(fd_, on ? TIOCSBRK : TIOCCBRK, nullptr) < 0)
        return Fail(on ? "cannot start a break" : "cannot end a break", errno);
    return {};
}

SerialStatus SerialPort::GetModemLines(ModemLines* lines) {
    *lines = {};
    if (fd_ < 0) return {EBADF, "the port is not open"};
    int bits = 0;
    // The device is asked even when a source is set, since DTR and RTS come from the device in
    // both cases.
    bool got = IoctlRetry(fd_, TIOCMGET, &bits) == 0;
    if (!got && !NoModemLines(errno)) return Fail("cannot read the modem lines", errno);
    if (ModemLineSource* source = source_.load(std::memory_order_acquire)) {
        lines->present = true;
        // The mask lets a source supply inputs only; the outputs are added from the device, or
        // left off when it has none.
        lines->lines = (source->InputLines() & (kModemCts | kModemDsr | kModemRing | kModemCarrier)) |
                       (got ? FromTiocm(bits) & (kModemDtr | kModemRts) : 0);
        return {};
    }
    if (!got) {
        lines->lines = kModemCarrier;
        return {};
    }
    lines->present = true;
    lines->lines = FromTiocm(bits);
    return {};
}

ModemWaitResult SerialPort::WaitModemChange(unsigned lines) {
    if (fd_ < 0) return {ModemWaitStatus::kError, EBADF};
    // The default result is kNotSupported, which sends the caller to polling.
    if (source_.load(std::memory_order_acquire) || !hasModemLines_) return {};
    // TIOCMIWAIT takes the mask itself, not a pointer to it. The call is not repeated after a
    // signal, so that one can end the wait, which then returns kError with EINTR.
    if (ioctl(fd_, TIOCMIWAIT, static_cast<unsigned long>(ToTiocm(lines))) == 0)
        return {ModemWaitStatus::kChanged};
    if (NoModemLines(errno)) return {};
    return {ModemWaitStatus::kError, errno};
}

void SerialPort::SetModemLineSource(ModemLineSource* source) {
    source_.store(source, std::memory_order_release);
    if (fd_ < 0) return;
    bool carrier = true;
    int error = 0;
    // Takes the new source's carrier as already reported, so the switch itself raises no carrier
    // event. A failed read keeps the old state.
    if (ReadCarrier(&carrier, &error)) carrierSeen_.store(carrier ? 1 : 0);
}

// The device's baselines stay as they are, so after a return to nullptr the next ClearErrors also
// reports what the device counted in the meantime.
void SerialPort::SetLineErrorSource(LineErrorSource* source) {
    errorSource_.store(source, std::memory_order_release);
}

// COM1 without a setting gives /dev/ttyS0, as the device numbers start at 0. An empty `lookup`
// function counts as no setting, and whether the path exists is not tested.
std::string ComPortDevicePath(int n, const PortSettingLookup& lookup) {
    if (n < 1) return {};
    if (lookup) {
        if (auto value = lookup("COM" + std::to_string(n)); value && !value->empty())
            return fs::ToNativePath(*value);
    }
    return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace platform
