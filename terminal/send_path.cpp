// Everything the terminal sends: the text layer (delays, CR handling, local echo), and the byte layer
// (SO/SI, the send buffer, the writes to the port and the telnet socket).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kShiftOutByte = 0x0E;
constexpr uint8_t kShiftInByte = 0x0F;

// The COM output queue holds this many bytes; a write waits until its bytes fit below it.
constexpr std::size_t kOutputQueueRoom = 12784;

// What the telnet out-queue may hold before a new send is refused: a peer that has stopped reading
// must not make the program grow without bound.
constexpr std::size_t kSocketQueueLimit = std::size_t{4} << 20;
constexpr std::size_t kSocketQueueReserve = std::size_t{64} << 10;

enum class WriteOutcome {
    kSent,    // every byte was taken by the port
    kHeld,    // nothing was written: the line closed or stopped while waiting for room
    kFailed,  // the write failed and the user gave the line up
};

bool IsJisCode(int code) {
    return code == KANJI_NEW_JIS || code == KANJI_OLD_JIS || code == KANJI_NEC_JIS;
}

}  // namespace

void TermLine::ClearSendBuffer() {
    m_pSendNext = m_abSendBuffer.data();
    m_nSendCount = 0;
    m_bSendBuffered = false;
}

void TermLine::SendData(const char* bytes, int count, bool convert) {
    LineHost& host = GetLineHost();
    if (!IsLineOpen()) {
        host.ShowStatusMessage(line_ids::kNotOnline, kSoundNotOnline);
        return;
    }
    if (!CanSend()) return;
    const int delay = m_doc.m_wCharDelay;
    if (delay == 0) m_bSendBuffered = true;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (delay > 0) host.WaitPumpingMessages(delay * 10);
        host.SendConvertedByte(m_doc, b);
        if (m_doc.m_bLocalEcho && delay > 0) host.ShowText(m_doc, bytes + i, 1, false);
        if (m_doc.m_bSendCrLf && b == kCr) host.SendConvertedByte(m_doc, kLf);
    }
    if (delay == 0) {
        if (FlushSendBuffer() && count > 0 && m_doc.m_bLocalEcho) host.ShowText(m_doc, bytes, count, convert);
    }
}

void TermLine::SendWideText(const char16_t* text, int count) {
    if (count <= 0) return;
    const std::string utf8 = platform::codepage::Utf16ToUtf8({text, static_cast<std::size_t>(count)});
    SendData(utf8.data(), static_cast<int>(utf8.size()), true);
}

bool TermLine::SendLineString(const char* bytes, int count, uint16_t delayMs) {
    LineHost& host = GetLineHost();
    if (delayMs == 0) m_bSendBuffered = true;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (delayMs > 0) host.Sleep(b == kCr ? 4 * delayMs : delayMs);
        if (!host.SendConvertedByte(m_doc, b)) {
            // What could not be written is not kept for a later send.
            if (delayMs == 0) ClearSendBuffer();
            return false;
        }
    }
    if (delayMs > 0) return true;
    return FlushSendBuffer();
}

bool TermLine::SendRawBytes(const uint8_t* bytes, int count) {
    const bool siso = m_doc.m_bSiSo;
    m_doc.m_bSiSo = false;
    m_bSendBuffered = true;
    for (int i = 0; i < count; ++i) {
        if (!SendLineByte(bytes[i])) {
            m_doc.m_bSiSo = siso;
            ClearSendBuffer();
            return false;
        }
    }
    m_doc.m_bSiSo = siso;
    return FlushSendBuffer();
}

bool TermLine::SendLineByte(uint8_t byte) {
    LineHost& host = GetLineHost();
    if (m_line.bUseTapi && host.TapiIsBusy()) return false;
    if (!m_line.bTelnet && (m_line.hComm < 0 || m_line.bStop.load() || m_bAskingWriteError)) return false;

    uint8_t out[2];
    int n = 0;
    if (m_doc.m_bSiSo && IsJisCode(m_doc.m_nKanjiCode)) {
        TermEmulator& emulator = m_doc.Emulator();
        if (!emulator.m_bShiftOut && byte >= 0x80) {
            out[n++] = kShiftOutByte;
            out[n++] = byte & 0x7F;
            emulator.m_bShiftOut = true;
        } else if (emulator.m_bShiftOut && byte < 0x80) {
            out[n++] = kShiftInByte;
            out[n++] = byte;
            emulator.m_bShiftOut = false;
        } else {
            out[n++] = emulator.m_bShiftOut ? static_cast<uint8_t>(byte & 0x7F) : byte;
        }
    } else {
        out[n++] = byte;
    }

    if (m_bSendBuffered) {
        if (kSendBufferBytes - m_nSendCount < n) {
            if (!FlushSendBuffer()) return false;
            m_bSendBuffered = true;
        }
        for (int i = 0; i < n; ++i) *m_pSendNext++ = out[i];
        m_nSendCount += n;
        return true;
    }
    host.LightSendLamp();
    if (m_line.bTelnet) return SocketSend(out, n);
    return WritePortBytes(out, n, kOutputQueueRoom) == static_cast<int>(WriteOutcome::kSent);
}

bool TermLine::FlushSendBuffer() {
    if (m_nSendCount == 0) {
        ClearSendBuffer();
        return true;
    }
    const bool telnet = m_line.bTelnet;
    if (!telnet &&
        ((m_line.bUseTapi && GetLineHost().TapiIsBusy()) || m_line.hComm < 0 || m_line.bStop.load()))
        return false;
    // The bytes leave the buffer before they are written: a question asked during the write lets other
    // sends run, and they must find the buffer empty instead of sending these bytes again.
    uint8_t held[kSendBufferBytes];
    const int count = m_nSendCount;
    std::copy_n(m_abSendBuffer.data(), count, held);
    ClearSendBuffer();
    if (telnet) return SocketSend(held, count);

    const auto outcome = static_cast<WriteOutcome>(
        WritePortBytes(held, count, kOutputQueueRoom - static_cast<std::size_t>(count)));
    if (outcome == WriteOutcome::kHeld && m_nSendCount == 0) {
        // Nothing was written: the bytes stay for the next flush.
        std::copy_n(held, count, m_abSendBuffer.data());
        m_nSendCount = count;
        m_pSendNext = m_abSendBuffer.data() + count;
        m_bSendBuffered = true;
    }
    return outcome == WriteOutcome::kSent;
}

// The queue counts, and the driver's error bits since the last look in the status bar; sending goes on.
void TermLine::ReportLineErrors(platform::LineStatus* status) {
    if (m_line.port.ClearErrors(status) && status->errors != 0)
        GetLineHost().ShowStatusText(
            FormatLineMessage(line_ids::kCommWriteError, {std::to_string(status->errors)}), kSoundCommError);
}

bool TermLine::ReportWriteFailure(int error) {
    const std::string text = FormatLineMessage(line_ids::kFatalWriteError, {std::to_string(error)});
    // Sends made while the question is up are refused: they would overtake the bytes not yet written.
    m_bAskingWriteError = true;
    const MsgResult answer = GetTerminalHost().MessageBox(text, MsgButtons::YesNo, MsgIcon::Stop);
    m_bAskingWriteError = false;
    if (answer == MsgResult::Yes) return true;
    ToggleOnline();
    return false;
}

// Writes all the bytes, waiting first while `waitAt` bytes or more are queued. A write the port cuts
// short (its time-out passed, the device failed) never counts as sent: the user is asked, and either
// the rest is written again or the line is given up.
int TermLine::WritePortBytes(const uint8_t* bytes, int count, std::size_t waitAt) {
    platform::LineStatus status;
    ReportLineErrors(&status);
    if (status.outputQueue >= waitAt) {
        while (!WaitOutQueueRoom(count)) {
            if (m_line.hComm < 0 || m_line.bStop.load() || (m_line.bUseTapi && GetLineHost().TapiIsBusy()))
                return static_cast<int>(WriteOutcome::kHeld);
            // The queue did not drain within the write time-out (flow control holds the line).
            if (!ReportWriteFailure(ETIMEDOUT)) return static_cast<int>(WriteOutcome::kFailed);
            if (m_line.hComm < 0) return static_cast<int>(WriteOutcome::kFailed);
        }
    }
    GetLineHost().LightSendLamp();
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(count);
    while (done < total) {
        const platform::WriteResult result =
            m_line.port.Write(bytes + done, total - done, g_nCommWriteTimeout);
        done += result.written;
        if (result.ok()) break;
        if (!ReportWriteFailure(result.error)) return static_cast<int>(WriteOutcome::kFailed);
        if (m_line.hComm < 0 || m_line.bStop.load()) return static_cast<int>(WriteOutcome::kFailed);
    }
    return static_cast<int>(WriteOutcome::kSent);
}

bool TermLine::WaitOutQueueRoom(int count) {
    LineHost& host = GetLineHost();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(g_nCommWriteTimeout, 0));
    for (;;) {
        if ((m_line.bUseTapi && host.TapiIsBusy()) || m_line.hComm < 0 || m_line.bStop.load()) return false;
        platform::LineStatus status;
        ReportLineErrors(&status);
        if (status.outputQueue + static_cast<std::size_t>(std::max(count, 0)) < kOutputQueueRoom) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(platform::kSerialLinePollMs));
    }
}

void TermLine::AttachLineSocket(LineSocket* socket) {
    m_pLineSocket = socket;
    if (socket == nullptr) {
        m_socketOut.clear();
        m_nSocketOutHead = 0;
    }
}

bool TermLine::SocketSend(const uint8_t* bytes, int count) {
    if (m_line.sock < 0 || m_pLineSocket == nullptr) return false;
    if (count <= 0) return true;
    const std::size_t queued = SocketBytesQueued();
    if (queued > 0 && queued + static_cast<std::size_t>(count) > kSocketQueueLimit) return false;
    // Everything goes through the queue, so that bytes leave in the order they were sent, also when a
    // question asked below lets other sends run meanwhile.
    if (m_nSocketOutHead > 0 && m_nSocketOutHead * 2 >= m_socketOut.size()) {
        m_socketOut.erase(m_socketOut.begin(),
                          m_socketOut.begin() + static_cast<std::ptrdiff_t>(m_nSocketOutHead));
        m_nSocketOutHead = 0;
    }
    if (m_socketOut.capacity() == 0) m_socketOut.reserve(kSocketQueueReserve);
    m_socketOut.insert(m_socketOut.end(), bytes, bytes + count);
    if (m_bSocketFlushing) return true;
    return SendSocketQueue();
}

void TermLine::OnSocketWritable() {
    if (m_bSocketFlushing || SocketBytesQueued() == 0) return;
    SendSocketQueue();
}

bool TermLine::SendSocketQueue() {
    m_bSocketFlushing = true;
    bool ok = true;
    while (m_pLineSocket != nullptr && SocketBytesQueued() > 0) {
        const LineSocketResult result =
            m_pLineSocket->Send(m_socketOut.data() + m_nSocketOutHead, SocketBytesQueued());
        if (result.status == LineSocketResult::kDone && result.bytes > 0) {
            m_nSocketOutHead += result.bytes;
            continue;
        }
        if (result.status == LineSocketResult::kDone || result.status == LineSocketResult::kWouldBlock) {
            m_pLineSocket->RequestWritable();
            break;
        }
        // The peer is gone at once; any other error asks whether to go on trying.
        bool retry = false;
        if (result.error != ENOTCONN) {
            const std::string text =
                FormatLineMessage(line_ids::kFatalWriteError, {std::to_string(result.error)});
            retry = GetTerminalHost().MessageBox(text, MsgButtons::YesNo, MsgIcon::Stop) == MsgResult::Yes;
        }
        if (!retry) {
            DropSocket();
            ok = false;
            break;
        }
    }
    if (SocketBytesQueued() == 0) {
        m_socketOut.clear();
        m_nSocketOutHead = 0;
    }
    m_bSocketFlushing = false;
    return ok;
}

void TermLine::DropSocket() {
    LineHost& host = GetLineHost();
    host.Routes().sockets.Remove(m_line.sock);
    host.CloseTelnetSocket(m_doc);
    m_doc.m_bConnected = false;
    m_line.sock = -1;
    m_pLineSocket = nullptr;
    m_socketOut.clear();
    m_nSocketOutHead = 0;
}
