// The texts of the status bar's indicator panes and the arithmetic of the main window's one-second
// timer: connection and total times, the clock, and the carrier-advice counters. Plain functions, so
// that the rules can be checked without a window and in virtual time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// "%06ld" of row + 1 (rows count from 0).
std::string FormatLinePane(long row);
// "%03d" of column + 1.
std::string FormatColumnPane(int column);
// "[T]" for a telnet terminal, "[U]" for a telephony modem, else "[A]" to "[D]" from the modem profile
// (a profile outside 0..3 is taken as A).
std::string FormatModemPane(bool telnet, bool telephony, int modemProfile);

// "%02u:%02u:%02u": the hours are taken modulo 100, so a connection of 100 hours reads 00:00:00 again.
std::string FormatConnectTime(uint32_t seconds);
// The minutes the total-time pane shows: the stored total plus, while connected, the present
// connection's seconds.
uint32_t TotalTimeMinutes(uint32_t totalSeconds, bool connected, uint32_t connectSeconds);
// "%04u:%02u" of the hours (taken as a 16-bit value) and the minutes; "%04u" is a minimum width, so
// more hours than 9999 show more digits.
std::string FormatTotalTime(uint32_t minutes);

// The local time in the format "%Y.%m.%d(%a) %I:%M %p" with the English day names and AM / PM, as the
// program's C runtime writes them whatever the user's language.
std::string FormatClock(const std::tm& local);
// A code page 932 format with the conversions %Y %m %d %a %I %M %p %H %S and %%; every other byte, and a
// '%' before anything else, stays as it stands.
std::string FormatTime(std::string_view format, const std::tm& local);

// The connection's length in whole seconds between two readings of a 32-bit millisecond counter.
// Unsigned arithmetic, so that the counter's wrap-around between them costs nothing.
inline uint32_t ConnectedSeconds(uint32_t nowTick, uint32_t startTick) {
    return (nowTick - startTick) / 1000u;
}

// One tick of the carrier advice for the active terminal. A connected terminal stops counting toward
// "the carrier never came" (onCheck := 0) and counts toward "the carrier never went" (offCheck), a
// terminal that is not connected the other way round. A counter is armed by setting it to 1; an armed
// counter goes up by one each tick, and once it passes 5 it is disarmed and the advice is due (true):
// the fifth tick after arming, when the state did not change meanwhile.
bool AdvanceCarrierAdvice(bool connected, int& onCheck, int& offCheck);
