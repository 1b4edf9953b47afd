/*
 * Turns counters, times and modem state into short pane texts, and steps the two carrier counters.
 * The functions keep no state between calls: the carrier counters belong to the caller, and
 * FormatClock is FormatTime with a fixed format.
 */
#include "base/status_text.h"

#include <cstdio>

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Formats must use %lu, since the arguments arrive as unsigned long; surplus ones are ignored. The
// result must fit the buffer, because n counts the untruncated length.
std::string Printf(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void AppendNumber(std::string& out, long value, int width) {
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string FormatLinePane(long row) {
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof buffer, "%06ld", row + 1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string FormatColumnPane(int column) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%03d", column + 1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string FormatModemPane(bool telnet, bool telephony, int modemProfile) {
    char letter = 'A';
    if (telnet) {
        letter = 'T';
    } else if (telephony) {
        letter = 'U';
    } else if (modemProfile >= 0 && modemProfile <= 3) {
        letter = static_cast<char>('A' + modemProfile);
    }
    return std::string{'[', letter, ']'};
}

std::string FormatConnectTime(uint32_t seconds) {
    // 3725 seconds gives 01:02:05.
    return Printf("%02lu:%02lu:%02lu", (seconds / 3600u) % 100u, (seconds / 60u) % 60u, seconds % 60u);
}

uint32_t TotalTimeMinutes(uint32_t totalSeconds, bool connected, uint32_t connectSeconds) {
    // Adding before dividing keeps the odd seconds: 50 stored and 40 connected make 1 minute,
    // where separate divisions would give 0.
    return (totalSeconds + (connected ? connectSeconds : 0u)) / 60u;
}

std::string FormatTotalTime(uint32_t minutes) {
    return Printf("%04lu:%02lu", static_cast<uint16_t>(minutes / 60u), minutes % 60u);
}

std::string FormatClock(const std::tm& local) {
    return FormatTime("%Y.%m.%d(%a) %I:%M %p", local);
}

std::string FormatTime(std::string_view format, const std::tm& local) {
    std::string out;
    out.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Scanning byte by byte suits code page 932, whose trail bytes start at 0x40 and so cannot
        // be mistaken for '%'. A '%' at the very end is copied.
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        // Hours 0 and 12 both read 12, and 13 reads 1.
        const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
        switch (format[i + 1]) {
            case 'Y':
                AppendNumber(out, 1900L + local.tm_year, 4);
                break;
            case 'm':
                AppendNumber(out, local.tm_mon + 1, 2);
                break;
            case 'd':
                AppendNumber(out, local.tm_mday, 2);
                break;
            case 'a':
                // A weekday outside 0..6 adds nothing instead of indexing past the table.
                out += local.tm_wday >= 0 && local.tm_wday < 7 ? kDayNames[local.tm_wday] : "";
                break;
            case 'I':
                AppendNumber(out, hour12, 2);
                break;
            case 'H':
                AppendNumber(out, local.tm_hour, 2);
                break;
            case 'M':
                AppendNumber(out, local.tm_min, 2);
                break;
            case 'S':
                AppendNumber(out, local.tm_sec, 2);
                break;
            case 'p':
                out += local.tm_hour < 12 ? "AM" : "PM";
                break;
            case '%':
                out.push_back('%');
                break;
            default:
                out.push_back('%');
                // Skips the extra step below, so only the '%' has been consumed.
                continue;  // the next byte is read as itself
        }
        ++i;
    }
    return out;
}

bool AdvanceCarrierAdvice(bool connected, int& onCheck, int& offCheck) {
    // Points at the counter for the present state after zeroing the other, so a change of state
    // disarms a count under way.
    int* counter = nullptr;
    if (connected) {
        onCheck = 0;
        counter = &offCheck;
    } else {
        offCheck = 0;
        counter = &onCheck;
    }
    // Zero means disarmed and stays so. From 1, four ticks give 2 to 5 and return false; the fifth
    // reaches 6, resets to 0 and returns true, so the advice comes once per arming.
    if (*counter <= 0) return false;
    ++*counter;
    if (*counter <= 5) return false;
    *counter = 0;
    return true;
}
