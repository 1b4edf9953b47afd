// A serial port under a terminal line: termios and poll on a character device.
//
// The line opens "COM n" by the device path the user's settings give it (ComPortDevicePath), applies
// speed, framing and flow control, and then one receive thread reads and waits for events while other
// threads write, look at the queues, purge and switch DTR. Which calls may overlap is said at the class.
//
// A pseudo-terminal stands in for a port in the tests. It takes every termios setting, silently keeps 8
// data bits and no parity, and has no modem lines: the modem-line ioctls fail with ENOTTY, which this
// port reports as "no modem lines" with the carrier on. Tests that need the carrier to rise and fall
// give the port a ModemLineSource.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// errno of a failed call and its text; error 0 is success.
struct SerialStatus {
    int error = 0;
    std::string message;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
};

// The text for an errno value as this file reports it (ETIMEDOUT reads as a time-out of the port).
std::string SerialErrorText(int error);

enum class Parity { kNone, kEven, kOdd };
// Linux knows one and two stop bits only; one and a half is sent as two, which every receiver set to
// one or one and a half reads without a framing error.
enum class StopBits { kOne, kOnePointFive, kTwo };

struct SerialSettings {
    std::uint32_t speed = 9600;  // bits per second; one of SupportedSerialSpeeds
    int dataBits = 8;            // 7 or 8
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    bool rtsCts = false;   // hardware handshake: send while CTS is on, hold RTS off when our input is full
    bool xonXoff = false;  // software flow control both ways, with XON 0x11 and XOFF 0x13

    bool operator==(const SerialSettings&) const = default;
};

// The stored speed setting is 16 bits wide, so 115200 is kept as this code.
inline constexpr std::uint16_t kSpeedCode115200 = 65315;
// The bit rate a stored speed setting stands for: the code above is 115200, any other value the rate
// itself.
std::uint32_t SpeedFromSetting(std::uint16_t code);

// Whether termios has a constant for this rate (50 .. 4000000, the standard steps only).
bool IsSupportedSerialSpeed(std::uint32_t speed);

// The settings written into a terminal's modes, in raw mode: no echo, no line editing, no character
// translated or dropped on the way in or out, VMIN 1 and VTIME 0 (the port's descriptor is non-blocking,
// so its reads never wait, and a read of 0 bytes can only mean a hang-up), the modem lines
// ignored for opening and reading (CLOCAL: a carrier loss is reported, it does not hang the port up),
// and DTR dropped when the port is closed (HUPCL). Parity is generated on output but not checked on
// input, so a byte with a parity error arrives as it was received instead of as a 0. Everything else in
// `modes` (EXTPROC, the control characters besides VSTART/VSTOP/VMIN/VTIME) is kept. EINVAL for a speed
// termios lacks or data bits other than 7 and 8.
SerialStatus ToTermios(const SerialSettings& settings, struct termios* modes);
// What a terminal's modes say; a speed without a known constant reads as 0.
SerialSettings FromTermios(const struct termios& modes);

// The modem lines as bits; the inputs are read, DTR and RTS are our outputs.
enum ModemLine : unsigned {
    kModemCts = 1u << 0,
    kModemDsr = 1u << 1,
    kModemRing = 1u << 2,
    kModemCarrier = 1u << 3,
    kModemDtr = 1u << 4,
    kModemRts = 1u << 5,
};

struct ModemLines {
    // False when the device has no modem lines (a pseudo-terminal); then `lines` holds kModemCarrier
    // only, for a line that cannot report its carrier must not look like one that lost it.
    bool present = false;
    unsigned lines = 0;

    bool Carrier() const { return (lines & kModemCarrier) != 0; }
};

// Modem lines a test makes up for a device that has none. Called from any thread of the port's users.
class ModemLineSource {
  public:
    virtual ~ModemLineSource() = default;
    // The input lines (kModemCts, kModemDsr, kModemRing, kModemCarrier) as they are now.
    virtual unsigned InputLines() const = 0;
    // The port raised or dropped DTR.
    virtual void DtrChanged(bool on) { (void)on; }
};

// Line errors, with the values the program shows in its read- and write-error messages.
enum LineError : unsigned {
    kLineErrorRxOverflow = 0x0001,  // received bytes were lost for want of buffer room
    kLineErrorOverrun = 0x0002,     // the hardware lost a byte before it was taken
    kLineErrorParity = 0x0004,
    kLineErrorFrame = 0x0008,
    kLineErrorBreak = 0x0010,
};

// Line errors a test makes up for a device that has no error counters. Called from any thread of the
// port's users.
class LineErrorSource {
  public:
    virtual ~LineErrorSource() = default;
    // The LineError bits since the last call; the call clears them, as reading the port's own does.
    virtual unsigned TakeErrors() = 0;
};

struct LineStatus {
    unsigned errors = 0;          // LineError bits since the last ClearErrors (or the opening)
    std::size_t inputQueue = 0;   // bytes received and not yet read
    std::size_t outputQueue = 0;  // bytes written and not yet sent
};

// What WaitEvent waits for.
enum SerialEvent : unsigned {
    kEventReadable = 1u << 0,     // bytes wait to be read
    kEventOutputEmpty = 1u << 1,  // the last byte written has left the output queue
    kEventCarrier = 1u << 2,      // the carrier rose or fell
};

enum class WaitStatus {
    kEvent,  // `events` says which
    kTimeout,
    kStopped,  // Stop was called
    kHangUp,   // the device went away (the other end of a pseudo-terminal closed, a USB adapter pulled)
    kError,    // `error` says why
};

struct WaitResult {
    WaitStatus status = WaitStatus::kTimeout;
    unsigned events = 0;  // SerialEvent bits, for kEvent
    int error = 0;        // errno, for kError
};

struct ReadResult {
    std::size_t count = 0;  // bytes read; 0 when none were waiting
    int error = 0;          // errno; EIO when the device hung up

    bool ok() const { return error == 0; }
};

struct WriteResult {
    // Bytes the port took, also when the write was cut short: they are on their way and must not be
    // sent again, and the rest was not sent.
    std::size_t written = 0;
    int error = 0;  // 0 when every byte was taken; ETIMEDOUT when the time-out passed first; else errno

    bool ok() const { return error == 0; }
};

enum class ModemWaitStatus { kChanged, kNotSupported, kError };

struct ModemWaitResult {
    ModemWaitStatus status = ModemWaitStatus::kNotSupported;
    int error = 0;
};

// How often WaitEvent looks at the modem lines and the output queue while it waits for a carrier change
// or for the output to drain: the kernel wakes no poll for either.
inline constexpr int kSerialLinePollMs = 10;

// Threads: Open, Close and SetModemLineSource only while no other thread uses the port. Otherwise one
// thread may read and wait (the receive thread) while others write (one at a time), and any thread may
// call the rest (settings, queues, errors, purge, DTR, break, modem lines, Stop); ApplySettings and
// SetDtr each change the terminal's modes as a whole, so those two belong to one thread.
class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device (a path in the file system's own form) for reading and writing, for this
    // program alone: other programs are kept out by TIOCEXCL and by an exclusive flock, which holds
    // for other opens of ours and for privileged programs that lock too. The device is put into raw
    // mode at once (ToTermios with its current speed and framing), so that nothing it receives is
    // echoed before the settings are applied. A port already open is closed first. Fails with ENOTTY
    // for a path that is no terminal device and EBUSY when someone else holds it.
    SerialStatus Open(const std::string& devicePath);
    // Takes over `fd`, a terminal device that someone else opened, took and set up (a telephony call's
    // data line): the port reads, writes and waits on it as on its own, and closes it, but leaves the
    // device's modes and its exclusive mark alone, which are the opener's. The descriptor is the port's
    // from here on, also when this fails (it is closed then): EBADF for none, ENOTTY for no terminal.
    SerialStatus Adopt(int fd, const std::string& devicePath);
    // Closes the device; DTR falls with it. Nothing when closed.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& DevicePath() const { return path_; }
    int Descriptor() const { return fd_; }

    // Applies the settings, waiting for nothing (what is queued is sent at the new speed). Fails when
    // termios lacks the speed, the driver refuses, or the speed read back differs from the one asked
    // for; framing a driver cannot do (a pseudo-terminal keeps 8N1) is no failure: GetSettings tells.
    SerialStatus ApplySettings(const SerialSettings& settings);
    // The settings as the driver holds them now.
    SerialStatus GetSettings(SerialSettings* settings) const;

    // Takes up to `size` bytes that have arrived, never waiting.
    ReadResult Read(void* buffer, std::size_t size);
    // Writes all of `data` unless `timeout_ms` (kInfinite or negative: no limit) passes with the output
    // still full, or the device fails.
    WriteResult Write(const void* data, std::size_t size, int timeout_ms);

    // Waits up to `timeout_ms` (negative: for ever) for one of the `events` (SerialEvent bits):
    // readable as soon as a byte waits; a carrier change once the carrier differs from the one last
    // reported by a carrier event (at first: the one at the opening), so that a change while nobody
    // waited is reported by the next wait, and each change once (to whichever thread waits first);
    // output empty once after bytes were written, when the queue has drained. Ends at once with
    // kStopped when Stop was called, also when it was called before the wait.
    WaitResult WaitEvent(unsigned events, int timeout_ms);
    WaitResult WaitReadable(int timeout_ms) { return WaitEvent(kEventReadable, timeout_ms); }

    // Ends every wait of WaitEvent at once, now and until ResetStop, from any thread. Writes are not
    // cut short: they end by their own time-out.
    void Stop();
    void ResetStop();
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    // Bytes received and not yet read; bytes written and not yet sent.
    SerialStatus InputQueue(std::size_t* count) const;
    SerialStatus OutputQueue(std::size_t* count) const;
    // The queue counts and the line errors that happened since the last call (reading clears them).
    // A device without error counters (a pseudo-terminal) reports none. A writer, which needs only the
    // output queue, may leave the input queue uncounted (reported as 0).
    enum class QueueCounts { kBoth, kOutputOnly };
    SerialStatus ClearErrors(LineStatus* status, QueueCounts counts = QueueCounts::kBoth);

    enum PurgeFlags : unsigned { kPurgeInput = 1, kPurgeOutput = 2 };
    // Throws away what was received and not yet read, and/or what was written and not yet sent.
    SerialStatus Purge(unsigned what);
    // Waits up to `timeout_ms` (negative: for ever) until everything written has been sent; ETIMEDOUT
    // when it was not, for a line held back by flow control must not hold its caller for ever.
    SerialStatus Drain(int timeout_ms);

    // Raises or drops DTR. Where the device has no modem lines the speed 0 drops it (as a modem hears
    // a hang-up) and the applied speed raises it again, as applying settings then does too.
    SerialStatus SetDtr(bool on);
    // A break of the driver's standard length (0.25 to 0.5 s); one of `duration_ms`; or the break
    // state switched on or off. A pseudo-terminal takes a break and sends nothing.
    SerialStatus SendBreak();
    SerialStatus SendBreak(int duration_ms);
    SerialStatus SetBreak(bool on);

    // CTS, DSR, RING and carrier as they are now, with DTR and RTS; see ModemLines::present.
    SerialStatus GetModemLines(ModemLines* lines);
    // Blocks until one of the `lines` (inputs) changes, by TIOCMIWAIT. Stop does not end it (only a
    // line change or a signal does), so a thread that must stop uses WaitEvent with kEventCarrier
    // instead. kNotSupported where the driver cannot wait so (a pseudo-terminal, a ModemLineSource):
    // the caller then polls GetModemLines.
    ModemWaitResult WaitModemChange(unsigned lines);

    // Tests: modem lines for a device that has none; nullptr returns to the device's own. The carrier
    // it reports now is the one the next carrier event is measured against. The source must outlive
    // its use by the port.
    void SetModemLineSource(ModemLineSource* source);
    // Tests: line errors for a device that has no error counters, in place of the device's own;
    // nullptr returns to the device's. The source must outlive its use by the port.
    void SetLineErrorSource(LineErrorSource* source);

  private:
    SerialStatus Fail(const char* what, int error) const;
    // The set-up Open and Adopt share once the descriptor is a raw, non-blocking serial line; it closes
    // the descriptor when it fails.
    SerialStatus Take(int fd, const struct termios& t, bool adopted);
    // The carrier now: from the source, the device, or on when the device has no modem lines.
    bool ReadCarrier(bool* carrier, int* error);

    int fd_ = -1;
    int wakeFd_ = -1;  // an eventfd that Stop makes readable
    std::string path_;
    // The descriptor came through Adopt: its device's exclusive mark is not ours to clear.
    bool adopted_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<ModemLineSource*> source_{nullptr};
    std::atomic<LineErrorSource*> errorSource_{nullptr};
    // The carrier as the last carrier event reported it (at first: as it was at the opening).
    std::atomic<int> carrierSeen_{1};
    bool hasModemLines_ = false;
    // Set by a write, taken by the output-empty event.
    std::atomic<bool> outputPending_{false};
    // The speed of the last applied settings, for raising DTR again after a speed-0 hang-up.
    std::atomic<std::uint32_t> speed_{0};

    // The error counters at the last ClearErrors.
    std::mutex countersMutex_;
    bool haveCounters_ = false;
    int lastFrame_ = 0, lastParity_ = 0, lastOverrun_ = 0, lastBufOverrun_ = 0, lastBreak_ = 0;
};

// The device for "COM n": the user's setting (section `Ports`, value "COM<n>"), given by `lookup` as a
// code page 932 string, or /dev/ttyS<n-1> when there is none or it is empty. The path comes back in the
// file system's own form. Empty for n below 1.
using PortSettingLookup = std::function<std::optional<std::string>(const std::string& valueName)>;
std::string ComPortDevicePath(int n, const PortSettingLookup& lookup);

}  // namespace platform
