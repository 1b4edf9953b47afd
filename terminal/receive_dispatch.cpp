// Received bytes on the user-interface thread: the emulator, the one consumer that waits for the text,
// the macro's buffer, and the trigger patterns.
#include <cstring>
#include <string>

#include "platform/document.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

// The capture of a modem's reply text stops once it has collected more than this.
constexpr std::size_t kReplyCaptureLimit = 500;

}  // namespace

bool TermLine::ReceiveLineData() {
    LineHost& host = GetLineHost();
    const bool telnet = m_line.bTelnet;
    // An earlier call, further up the stack, is still turning the receive buffer into text (a modal
    // window the emulator opened runs the loop): what arrived waits for the next call. A telnet socket
    // reports it again; a COM line's thread reads on only once that call is done.
    if (m_bReceivingLineData) return true;
    if (telnet) {
        if (m_line.sock < 0) return true;
        if (m_line.bTransfer.load()) {
            ReceiveForTransfer();
            return true;
        }
    }
    // Bytes that arrive while the emulator reads a start sequence itself wait for the next call.
    if (host.IsReadingProtocolStart(m_doc)) {
        if (!telnet) m_line.hReadEnableEvent.Set();
        return true;
    }
    if (m_line.bTransfer.load() || (!telnet && m_line.hComm < 0)) {
        m_line.hReadEnableEvent.Set();
        return true;
    }

    int converted = 0;
    int rawCount = 0;
    m_line.csReceive.Lock();
    if (telnet && m_pLineSocket != nullptr) {
        const std::size_t room = static_cast<std::size_t>(kReceiveBufferBytes - m_line.nReceived);
        // A failed read is no news: a closed connection arrives as its own event.
        const LineSocketResult got = m_pLineSocket->Receive(m_line.abReceive.data() + m_line.nReceived, room);
        if (got.status == LineSocketResult::kDone) m_line.nReceived += static_cast<int>(got.bytes);
    }
    if (m_line.nReceived == 0) {
        m_line.csReceive.Unlock();
        if (!telnet) m_line.hReadEnableEvent.Set();
        return true;
    }
    host.LightReceiveLamp();
    m_bReceivingLineData = true;
    converted = host.ProcessReceivedBytes(m_doc, m_achConverted.data(), kConvertedBytes,
                                          m_line.abReceive.data(), m_line.nReceived, false, false);
    converted = std::clamp(converted, 0, kConvertedBytes);
    const bool macroRunning = host.IsMacroRunning();
    if (macroRunning && m_nMacroBufferMode != 0) {
        for (int i = 0; i < m_line.nReceived; ++i) {
            const uint8_t b = m_line.abReceive[i];
            if (b == 0 && m_nMacroBufferMode != 1) continue;
            m_achMacroRaw[rawCount++] = static_cast<char>(b);
        }
    }
    m_line.nReceived = 0;
    m_bReceivingLineData = false;
    m_line.csReceive.Unlock();

    // The text goes to the first consumer that waits for it, and to no other.
    const char* text = m_achConverted.data();
    if (m_doc.m_bDialling && host.HasConnectingDialog(m_doc)) {
        host.WatchDialReply(m_doc, text, converted);
    } else if (m_doc.m_bAutoLoginRunning) {
        host.AutoLoginReceive(m_doc, text, converted);
    } else if (m_bCaptureReply) {
        if (m_strReplyCapture.size() > kReplyCaptureLimit) {
            m_strReplyCapture.clear();
            m_bCaptureReply = false;
        }
        // Appended either way, so that the capture always ends with the latest text.
        m_strReplyCapture.append(text, static_cast<std::size_t>(converted));
    } else if (host.HasSendTextWindow(m_doc)) {
        host.SendTextReceive(m_doc, text, converted);
    } else if (m_doc.m_bInitModemRunning) {
        host.WatchInitReply(m_doc, text, converted);
    }

    if (macroRunning) {
        if (m_bMacroEchoBack) SendLineString(text, converted, 0);
        platform::DocumentsLocked lock;
        if (host.IsMacroTerminal(&m_doc)) {
            if (m_nMacroBufferMode == 0)
                host.AppendMacroReceiveData(text, converted);
            else
                host.AppendMacroReceiveData(m_achMacroRaw.data(), rawCount);
        }
    }

    if (!telnet) m_line.hReadEnableEvent.Set();
    ActOnTriggers(ScanTriggerPatterns(text, converted));
    return true;
}

void TermLine::ActOnTriggers(int bits) {
    TerminalHost& ui = GetTerminalHost();
    LineHost& host = GetLineHost();
    if ((bits & 1) && !m_bTriggerAsking) {
        bool hangUp = true;
        if (m_doc.m_abTriggerAsk[0]) {
            // A disconnect trigger that comes again while this question is up is ignored.
            m_bTriggerAsking = true;
            hangUp = ui.MessageBox(FormatLineMessage(line_ids::kTriggerDisconnect, {}), MsgButtons::YesNo,
                                   MsgIcon::Exclamation) == MsgResult::Yes;
        }
        if (hangUp) host.HangUp(m_doc, false);
        m_bTriggerAsking = false;
    }
    if (bits & 2) {
        bool start = true;
        if (m_doc.m_abTriggerAsk[1]) {
            bool dontAsk = false;
            start = ui.Confirm(FormatLineMessage(line_ids::kTriggerReceive, {}), &dontAsk);
            if (dontAsk) m_doc.m_abTriggerAsk[1] = false;
        }
        if (start) host.StartDownload(m_doc);
    }
    if (bits & 4) {
        bool start = true;
        if (m_doc.m_abTriggerAsk[2]) {
            bool dontAsk = false;
            start = ui.Confirm(FormatLineMessage(line_ids::kTriggerSend, {}), &dontAsk);
            if (dontAsk) m_doc.m_abTriggerAsk[2] = false;
        }
        if (start) host.StartUpload(m_doc);
    }
}

void TermLine::ReceiveForTransfer() {
    LineHost& host = GetLineHost();
    // Into the free end of the buffer itself: every byte appended is at most one byte received, so the
    // unread bytes can never be overwritten. A full buffer is not read: a read of nothing would only ask
    // the socket to report the waiting bytes again at once; the line waits for the transfer to make room
    // instead.
    FillReceiveBuffer(m_line, [&](uint8_t* free, std::size_t room) -> std::size_t {
        if (m_pLineSocket == nullptr) return 0;
        const LineSocketResult got = m_pLineSocket->Receive(free, room);
        if (got.status != LineSocketResult::kDone || got.bytes == 0) return 0;
        host.LightReceiveLamp();
        std::size_t appended = 0;
        for (std::size_t i = 0; i < got.bytes; ++i) {
            const uint8_t b = free[i];
            // The same telnet command machine as the emulator's, so a command split over the hand-over
            // is still understood.
            const int kind = m_doc.Emulator().GetEmulatorLink().HandleTelnetCommand(m_doc, b);
            if (kind == 0)
                free[appended++] = b;
            else if (kind == 2)
                free[appended++] = 0xFF;
        }
        return appended;
    });
}

void TermLine::ReportReadErrors() {
    platform::LineStatus status;
    if (m_line.port.ClearErrors(&status) && status.errors != 0)
        GetLineHost().ShowStatusText(
            FormatLineMessage(line_ids::kCommReadError, {std::to_string(status.errors)}), kSoundCommError);
}

int TermLine::ScanTriggerPatterns(const char* text, int count) {
    int result = 0;
    for (int n = 0; n < count; ++n) {
        const char ch = text[n];
        for (int k = 0; k < kTriggerCount; ++k) {
            const std::string& pattern = m_doc.m_astrTrigger[k];
            if (pattern.empty()) continue;
            const int length = static_cast<int>(pattern.size());
            int m = m_doc.m_anTriggerPos[k];
            // A pattern changed since the last scan may be shorter than the match so far.
            if (m < 0 || m >= length) m = 0;
            if (ch == pattern[m]) {
                if (++m == length) {
                    result |= 1 << k;
                    m = 0;
                }
            } else {
                // The longest restart: a tail of the matched part that is also the pattern's start and
                // that the byte continues.
                int restart = -1;
                for (int i = 1; i < m; ++i) {
                    if (std::memcmp(pattern.data() + i, pattern.data(), static_cast<std::size_t>(m - i)) ==
                            0 &&
                        ch == pattern[m - i]) {
                        restart = m - i + 1;
                        break;
                    }
                }
                if (restart < 0) restart = ch == pattern[0] ? 1 : 0;
                m = restart;
            }
            m_doc.m_anTriggerPos[k] = m;
        }
    }
    return result;
}
