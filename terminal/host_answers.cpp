// What the terminal answers when the host asks: device attributes, status and the cursor position.
#include <cstdio>

#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"

namespace {

// A VT100 with the advanced video option.
constexpr char kDeviceAttributes[] = "\x1b[?1;2c";
// "No malfunction."
constexpr char kStatusOk[] = "\x1b[0n";

}  // namespace

void TermEmulator::AnswerDeviceAttributes() {
    GetEmulatorLink().SendLineString(m_doc, kDeviceAttributes,
                                     static_cast<int>(sizeof kDeviceAttributes - 1));
}

void TermEmulator::AnswerStatusReport(int what) {
    if (what == 5) {
        GetEmulatorLink().SendLineString(m_doc, kStatusOk, static_cast<int>(sizeof kStatusOk - 1));
    } else if (what == 6) {
        // 1-based; on UTF-8 screens the column is the one the user sees.
        char report[24];
        const int n = std::snprintf(report, sizeof report, "\x1b[%d;%dR", m_screen.m_nCursorRow + 1,
                                    CursorDisplayColumn() + 1);
        if (n > 0) GetEmulatorLink().SendLineString(m_doc, report, n);
    }
}
