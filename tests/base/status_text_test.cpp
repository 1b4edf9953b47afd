// The status bar's pane texts and the one-second timer's arithmetic, in virtual time.
#include "base/status_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::tm Local(int year, int month, int day, int wday, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

TEST(StatusTextTest, CaretAndModemPanes) {
    EXPECT_EQ(FormatLinePane(0), "000001");
    EXPECT_EQ(FormatLinePane(41), "000042");
    EXPECT_EQ(FormatLinePane(1234566), "1234567");  // a minimum width, never cut
    EXPECT_EQ(FormatColumnPane(0), "001");
    EXPECT_EQ(FormatColumnPane(79), "080");
    EXPECT_EQ(FormatColumnPane(1000), "1001");

    struct Case {
        bool telnet, telephony;
        int profile;
        const char* text;
    };
    const Case cases[] = {
        {true, true, 2, "[T]"},   {false, true, 2, "[U]"},  {false, false, 0, "[A]"},
        {false, false, 3, "[D]"}, {false, false, 4, "[A]"}, {false, false, -1, "[A]"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatModemPane(c.telnet, c.telephony, c.profile), c.text);
}

TEST(StatusTextTest, ConnectTimeTakesTheHoursModuloAHundred) {
    struct Case {
        uint32_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {61, "00:01:01"},
        {3600 + 62, "01:01:02"},
        {99 * 3600 + 3599, "99:59:59"},
        {100 * 3600, "00:00:00"},  // a connection of 100 hours starts over
        {123 * 3600 + 4, "23:00:04"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatConnectTime(c.seconds), c.text) << c.seconds;
}

TEST(StatusTextTest, TotalTimeWidensPastNineThousandHoursAndWrapsAt65536) {
    EXPECT_EQ(TotalTimeMinutes(119, false, 500), 1u);  // not connected: the present count is not added
    EXPECT_EQ(TotalTimeMinutes(119, true, 1), 2u);
    EXPECT_EQ(TotalTimeMinutes(0, true, 59), 0u);
    struct Case {
        uint32_t minutes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0000:00"},
        {61, "0001:01"},
        {9999 * 60 + 59, "9999:59"},
        {12345 * 60 + 6, "12345:06"},
        {65535u * 60 + 1, "65535:01"},
        {65536u * 60 + 7, "0000:07"},  // the hours are a 16-bit value
        {65537u * 60, "0001:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTotalTime(c.minutes), c.text) << c.minutes;
}

TEST(StatusTextTest, ClockAndLogoutFormats) {
    EXPECT_EQ(FormatClock(Local(2026, 12, 19, 6, 0, 5)), "2026.12.19(Sat) 12:05 AM");
    EXPECT_EQ(FormatClock(Local(2009, 1, 5, 1, 12, 0)), "2009.01.05(Mon) 12:00 PM");
    EXPECT_EQ(FormatClock(Local(2009, 1, 5, 1, 23, 59)), "2009.01.05(Mon) 11:59 PM");
    EXPECT_EQ(FormatClock(Local(2009, 1, 5, 1, 9, 7)), "2009.01.05(Mon) 09:07 AM");
    // Code page 932 text around the conversions passes as it stands; a stray '%' too.
    EXPECT_EQ(FormatTime("\x91\x4f %H:%M %q 100%% %", Local(2000, 2, 3, 4, 13, 4)),
              "\x91\x4f 13:04 %q 100% %");
}

TEST(StatusTextTest, ConnectedSecondsSurviveTheCounterWrapping) {
    EXPECT_EQ(ConnectedSeconds(5000, 1000), 4u);
    EXPECT_EQ(ConnectedSeconds(1999, 1000), 0u);
    EXPECT_EQ(ConnectedSeconds(2500, 0xFFFFFFFFu - 499), 3u);  // wrapped 3 s after the start
}

// Runs the advice over a script of states: each entry is whether the terminal is connected at that tick.
std::vector<int> AdviceTicks(bool armOn, const std::vector<bool>& connected) {
    int on = armOn ? 1 : 0, off = armOn ? 0 : 1;
    std::vector<int> due;
    for (std::size_t t = 0; t < connected.size(); ++t) {
        if (AdvanceCarrierAdvice(connected[t], on, off)) due.push_back(static_cast<int>(t + 1));
    }
    return due;
}

TEST(StatusTextTest, CarrierAdviceComesOnTheFifthTickAfterArmingUnlessTheStateChanged) {
    const std::vector<bool> never(12, false);
    // The modem connected, the carrier never comes: once, at the fifth tick, not again.
    EXPECT_EQ(AdviceTicks(true, never), std::vector<int>{5});
    // The carrier comes at the third tick: no advice.
    EXPECT_EQ(AdviceTicks(true, {false, false, true, true, true, true, true, true}), std::vector<int>{});
    // A hang-up and the carrier stays: advice at the fifth tick; once it drops, none.
    EXPECT_EQ(AdviceTicks(false, std::vector<bool>(9, true)), std::vector<int>{5});
    EXPECT_EQ(AdviceTicks(false, {true, true, true, true, false, false, false}), std::vector<int>{});
    // An unarmed counter never counts.
    int on = 0, off = 0;
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(AdvanceCarrierAdvice(i % 2 == 0, on, off));
    EXPECT_EQ(on, 0);
    EXPECT_EQ(off, 0);
}

}  // namespace
