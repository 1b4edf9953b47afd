// The settings a serial port is given, checked in the terminal modes they become: a pseudo-terminal
// silently keeps 8N1, so framing can only be seen here.
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// The three other numbers tried, 0 among them, come back unchanged: the conversion rejects nothing
// here, and refusing a rate is left to IsSupportedSerialSpeed and ToTermios.
TEST(SerialSpeed, StoredCodeStandsFor115200) {
    EXPECT_EQ(SpeedFromSetting(kSpeedCode115200), 115200u);
    EXPECT_EQ(SpeedFromSetting(38400), 38400u);
    EXPECT_EQ(SpeedFromSetting(300), 300u);
    EXPECT_EQ(SpeedFromSetting(0), 0u);
}

TEST(SerialSpeed, StandardRatesOnly) {
    for (std::uint32_t rate : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u,
                               230400u, 460800u, 921600u, 4000000u}) {
        EXPECT_TRUE(IsSupportedSerialSpeed(rate)) << rate;
        struct termios t {};
        // Only the speed is set and the rest stays at its defaults, so a failure here can only be
        // about the rate.
        SerialSettings s;
        s.speed = rate;
        ASSERT_TRUE(ToTermios(s, &t)) << rate;
        // Reading the rate back catches a table entry that points at a neighbouring rate's
        // constant, which a successful return would not show.
        EXPECT_EQ(FromTermios(t).speed, rate);
    }
    // The stored code is no rate: a caller that forgets to convert it is told, not given some speed.
    for (std::uint32_t rate : {0u, 12345u, 65315u, 4000001u}) {
        // 4000001 lies one above the highest rate accepted earlier, so rounding to the nearest
        // known rate would be caught.
        EXPECT_FALSE(IsSupportedSerialSpeed(rate)) << rate;
        struct termios t {};
        SerialSettings s;
        s.speed = rate;
        SerialStatus status = ToTermios(s, &t);
        EXPECT_EQ(status.error, EINVAL) << rate;
        EXPECT_NE(status.message.find(std::to_string(rate)), std::string::npos) << status.message;
    }
}

TEST(SerialTermios, DataBitsOtherThanSevenOrEightAreRefused) {
    // 5 and 6 do have termios sizes (CS5, CS6) and are refused all the same; 9 and 0 have none.
    for (int bits : {5, 6, 9, 0}) {
        struct termios t {};
        SerialSettings s;
        s.dataBits = bits;
        EXPECT_EQ(ToTermios(s, &t).error, EINVAL) << bits;
    }
}

TEST(SerialTermios, FramingAndFlowControl) {
    struct Case {
        int dataBits;
        Parity parity;
        StopBits stop;
        bool rtsCts, xonXoff;
        // From here on the fields are the expected flags; rtsCts and xonXoff above serve both as
        // input and as expectation.
        tcflag_t size;
        bool parenb, parodd, cstopb;
    };
    const Case cases[] = {
        {8, Parity::kNone, StopBits::kOne, false, false, CS8, false, false, false},
        {7, Parity::kEven, StopBits::kOne, false, false, CS7, true, false, false},
        {7, Parity::kOdd, StopBits::kTwo, true, false, CS7, true, true, true},
        // One and a half stop bits have no termios form; two are sent.
        {8, Parity::kNone, StopBits::kOnePointFive, false, true, CS8, false, false, true},
        {8, Parity::kOdd, StopBits::kOne, true, true, CS8, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataBits * 100 + static_cast<int>(c.parity) * 10 + static_cast<int>(c.stop));
        // Start from the opposite of every flag, so that a flag left standing shows.
        struct termios t {};
        // CS6 is a size no case asks for. On Linux the sizes share two bits, so OR-ing CS7 (octal
        // 40) onto a leftover CS6 (octal 20) would give CS8 (octal 60): the field has to be
        // cleared first.
        t.c_cflag = CS6 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        t.c_iflag = IXON | IXOFF;
        SerialSettings s;
        s.speed = 19200;
        s.dataBits = c.dataBits;
        s.parity = c.parity;
        s.stopBits = c.stop;
        s.rtsCts = c.rtsCts;
        s.xonXoff = c.xonXoff;
        ASSERT_TRUE(ToTermios(s, &t));
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        // Left standing beside PARENB, this bit would turn odd and even parity into mark and
        // space.
        EXPECT_EQ(t.c_cflag & CMSPAR, 0u);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonXoff);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.xonXoff);
        EXPECT_EQ(cfgetispeed(&t), B19200);
        EXPECT_EQ(cfgetospeed(&t), B19200);

        // The way back must give equal settings, except that 1.5 stop bits return as two, since
        // the flags cannot tell them apart.
        SerialSettings back = FromTermios(t);
        SerialSettings expected = s;
        if (expected.stopBits == StopBits::kOnePointFive) expected.stopBits = StopBits::kTwo;
        EXPECT_EQ(back, expected);
    }
}

TEST(SerialTermios, RawModeKeepsEveryByteAndTheHarnessFlag) {
    // A terminal as a login shell leaves it: line editing, echo, translations, signals, parity checks.
    struct termios t {};
    t.c_iflag = BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IXANY | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG | IEXTEN | EXTPROC;
    t.c_cflag = CS8;
    // With these two values a read would give up after half a second with no bytes; the 1 and 0
    // expected below make it wait for at least one.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    t.c_cc[VINTR] = 3;
    ASSERT_TRUE(ToTermios(SerialSettings{}, &t));
    EXPECT_EQ(t.c_iflag & (BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IXANY | IMAXBEL), 0u);
    // With BRKINT cleared and this flag missing, a break on the line would be read as a zero byte
    // nobody sent.
    EXPECT_TRUE(t.c_iflag & IGNBRK);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG | IEXTEN), 0u);
    // The one local flag set above that has to survive, so ToTermios must clear chosen bits and
    // not zero the whole field.
    EXPECT_TRUE(t.c_lflag & EXTPROC);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // 0x11 and 0x13 are the usual XON and XOFF characters; both slots were zero before the call.
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    EXPECT_EQ(t.c_cc[VINTR], 3);  // kept, and without ISIG it means nothing
}

TEST(ComPortDevicePath, DefaultsAndUserSettings) {
    std::vector<std::string> asked;
    // Notes each name it is asked for, so the test can check the lookups as well as the paths.
    auto store = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        if (name == "COM3") return std::string("/dev/ttyUSB0");
        if (name == "COM4") return std::string();                        // present but empty: the default
        if (name == "COM5") return std::string("/dev/serial/\x83\x65");  // CP932 katakana TE
        return std::nullopt;
    };
    struct Case {
        int n;
        const char* path;
    };
    // Without a stored path, port n becomes ttyS(n-1), so 9 gives /dev/ttyS8. The stored CP932
    // bytes 83 65 must come out as UTF-8 e3 83 86.
    const Case cases[] = {
        {1, "/dev/ttyS0"},   {2, "/dev/ttyS1"}, {9, "/dev/ttyS8"},
        {3, "/dev/ttyUSB0"}, {4, "/dev/ttyS3"}, {5, "/dev/serial/\xe3\x83\x86"},
    };
    for (const Case& c : cases) EXPECT_EQ(ComPortDevicePath(c.n, store), c.path) << c.n;
    // One lookup per call, in the order of the table.
    EXPECT_EQ(asked, (std::vector<std::string>{"COM1", "COM2", "COM9", "COM3", "COM4", "COM5"}));

    // A null store is allowed and leaves the default.
    EXPECT_EQ(ComPortDevicePath(1, nullptr), "/dev/ttyS0");
    // Emptied so that the last check proves the store is not even asked for port numbers below 1.
    asked.clear();
    EXPECT_EQ(ComPortDevicePath(0, store), "");
    EXPECT_EQ(ComPortDevicePath(-2, store), "");
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace platform
