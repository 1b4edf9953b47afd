// The telnet command machine over received bytes, the answers to the host's option requests, the
// terminal-type sub-negotiation and the optional trace of the negotiation on the terminal.
#include <algorithm>
#include <string>
#include <utility>

#include "base/profile.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/telnet.h"

namespace {

using namespace telnet;

constexpr std::string_view kSettingsSection = "Settings";
constexpr int kCmdBytes = 80;
// A sub-negotiation keeps being counted past the buffer; the count stops growing here, far beyond any
// command, so that an endless one cannot overflow it.
constexpr int kMaxCmdCount = 1 << 30;

bool IsOptionVerb(uint8_t b) {
    return b == kWill || b == kWont || b == kDo || b == kDont;
}

}  // namespace

std::string_view TelnetVerbName(uint8_t verb) {
    switch (verb) {
        case kWill:
            return "will";
        case kWont:
            return "won't";
        case kDo:
            return "do";
        case kDont:
            return "don't";
        default:
            return "unknown";
    }
}

std::string TelnetOptionName(uint8_t option) {
    switch (option) {
        case 0:
            return "BINARY";
        case 1:
            return "ECHO";
        case 3:
            return "SUPRESS GO AHEAD";
        case 5:
            return "STATUS";
        case 6:
            return "TIMING MARK";
        case 24:
            return "TERMINAL TYPE";
        case 34:
            return "LINE MODE";
        default:
            return std::to_string(option);
    }
}

std::string TelnetTraceLine(uint8_t verb, bool sent, uint8_t option) {
    std::string line = "[";
    line += sent ? "Sent" : "Recv";
    line += ' ';
    line += TelnetVerbName(verb);
    line += ' ';
    line += TelnetOptionName(option);
    line += "]\r";
    return line;
}

int TermLine::HandleTelnetCommand(uint8_t c) {
    if (!m_line.bTelnet) return 0;
    const int n = m_nCmdLen;
    if (n == 0) {
        if (c != kIac) return 0;
        m_nCmdLen = 1;
        return 1;
    }
    TelnetSession& t = Telnet();
    if (n <= kCmdBytes) m_abCmd[static_cast<std::size_t>(n - 1)] = c;
    if (n < kMaxCmdCount) m_nCmdLen = n + 1;

    auto reset = [this, &t] {
        m_nCmdLen = 0;
        m_abCmd.fill(0);
        t.m_bSbIac = false;
    };

    if (n == 1) {
        if (c == kIac) {
            reset();
            return 2;
        }
        // SE, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA: nothing to answer.
        if (c >= kSe && c <= 249) reset();
        return 1;
    }

    const uint8_t first = m_abCmd[0];
    if (first != kSb) {
        // n == 2: the option byte.
        reset();
        if (IsOptionVerb(first)) {
            t.m_bInCommand = true;
            TraceTelnetOption(first, false, c);
            AnswerTelnetOption(first, c);
            t.m_bInCommand = false;
        }
        return 1;
    }

    // Inside a sub-negotiation: IAC IAC is a data byte, IAC SE its end.
    if (!t.m_bSbIac) {
        if (c == kIac) t.m_bSbIac = true;
        return 1;
    }
    t.m_bSbIac = false;
    if (c != kSe) return 1;

    const int stored = std::min(n, kCmdBytes);
    t.m_bInCommand = true;
    if (g_bPrintTelnetOptions) {
        std::string line = "[Recv SB";
        for (int i = 1; i < stored; ++i) {
            const uint8_t b = m_abCmd[static_cast<std::size_t>(i)];
            if (b == kSe)
                line += " SE";
            else if (b != kIac)
                line += " " + std::to_string(b);
        }
        line += "]\r";
        ShowTelnetTrace(line);
    }
    if (stored == 5 && m_abCmd[1] == kOptTerminalType && m_abCmd[2] == kSubSend && m_abCmd[3] == kIac)
        AnswerTerminalType();
    t.m_bInCommand = false;
    reset();
    return 1;
}

void TermLine::AnswerTelnetOption(uint8_t verb, uint8_t option) {
    TelnetSession& t = Telnet();
    const bool offer = verb == kWill || verb == kWont;
    uint8_t answer = 0;
    if (offer) {
        if (option == kOptBinary)
            answer = (m_line.bTransfer.load() || m_doc.m_bTelnetBinary) ? kDo : kDont;
        else if (option == kOptEcho)
            answer = verb == kWill ? kDo : kDont;
        else if (option == kOptSuppressGoAhead)
            answer = kDo;
        else
            answer = kDont;
    } else {
        if (option == kOptTerminalType)
            answer = verb == kDo ? kWill : kWont;
        else if (option == kOptBinary)
            answer = m_doc.m_bTelnetBinary ? kWill : kWont;
        else if (option == kOptSuppressGoAhead)
            answer = kWill;
        else
            answer = kWont;
    }
    uint8_t& pending = offer ? t.m_abOurDo[option] : t.m_abOurWill[option];
    if (answer == pending) {
        // The host answers our own request: nothing goes back.
        pending = 0;
        return;
    }
    // Our binary sending follows what we agree to send, not what the host offers to send us.
    if (option == kOptBinary && !offer) m_bTelnetBinaryActive = answer == kWill;
    SendTelnetOption(answer, option);
}

void TermLine::AnswerTerminalType() {
    const int emulation = m_doc.m_nEmulation;
    const char* key = emulation == EMU_VT100  ? "TelnetTypeVT100"
                      : emulation == EMU_VT52 ? "TelnetTypeVT52"
                                              : "TelnetTypeTTY";
    const char* fallback = emulation == EMU_VT100 ? "VT100" : emulation == EMU_VT52 ? "VT52" : "UNKNOWN";
    std::string name = fallback;
    if (CProfileApp* app = CProfileApp::Current(); app != nullptr)
        name = app->GetProfileString(kSettingsSection, key, fallback);
    if (name.size() >= kMaxTerminalTypeLength) return;
    std::string answer;
    answer.reserve(name.size() + 6);
    answer += static_cast<char>(kIac);
    answer += static_cast<char>(kSb);
    answer += static_cast<char>(kOptTerminalType);
    answer += static_cast<char>(kSubIs);
    answer += name;
    answer += static_cast<char>(kIac);
    answer += static_cast<char>(kSe);
    SendRawBytes(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<int>(answer.size()));
}

bool TermLine::SendTelnetOption(uint8_t verb, uint8_t option) {
    const uint8_t bytes[3] = {kIac, verb, option};
    if (!SendRawBytes(bytes, 3)) return false;
    TraceTelnetOption(verb, true, option);
    TelnetSession& t = Telnet();
    if (verb == kWill || verb == kWont)
        t.m_abOurWill[option] = verb;
    else if (verb == kDo || verb == kDont)
        t.m_abOurDo[option] = verb;
    return true;
}

void TermLine::TraceTelnetOption(uint8_t verb, bool sent, uint8_t option) {
    if (!g_bPrintTelnetOptions) return;
    ShowTelnetTrace(TelnetTraceLine(verb, sent, option));
}

// A trace line made while the emulator is inside a chunk waits until the chunk is done: shown at once,
// it would run the emulator again in the middle of its own work.
void TermLine::ShowTelnetTrace(std::string_view line) {
    TelnetSession& t = Telnet();
    LineHost& host = GetLineHost();
    platform::EventLoop* loop = host.Loop();
    if (!t.m_bInCommand || loop == nullptr) {
        host.ShowText(m_doc, line.data(), static_cast<int>(line.size()), false);
        return;
    }
    if (t.m_nTrace + line.size() > t.m_achTrace.size()) return;
    std::copy(line.begin(), line.end(), t.m_achTrace.begin() + static_cast<std::ptrdiff_t>(t.m_nTrace));
    t.m_nTrace += line.size();
    if (t.m_bTraceFlushPosted) return;
    t.m_bTraceFlushPosted = true;
    loop->Post([this, alive = t.AliveToken()] {
        if (!alive.expired()) FlushTelnetTrace();
    });
}

void TermLine::FlushTelnetTrace() {
    TelnetSession& t = Telnet();
    t.m_bTraceFlushPosted = false;
    const std::size_t count = std::exchange(t.m_nTrace, 0);
    if (count == 0) return;
    char text[sizeof t.m_achTrace];
    std::copy_n(t.m_achTrace.begin(), count, text);
    GetLineHost().ShowText(m_doc, text, static_cast<int>(count), false);
}
