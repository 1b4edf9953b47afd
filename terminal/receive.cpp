// Received bytes: the per-byte pipeline from the line's code to the screen planes, the ring, the log
// and the text handed back to the caller, the control characters, and the automatic starts of the
// B Plus and ZMODEM downloads. The characters themselves are written in receive_text.cpp, the escape
// sequences are escape.cpp's.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/mbcs.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "terminal/emulator_link.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/receive_chunk.h"

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kVt = 0x0B;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEsc = 0x1B;

// C1 controls that act in the text state.
constexpr uint8_t kC1ReverseIndex = 0x8D;
constexpr uint8_t kC1Dcs = 0x90;
constexpr uint8_t kC1Csi = 0x9B;
constexpr uint8_t kC1St = 0x9C;

// The status text of a received bell and its sound event.
constexpr unsigned kIdsBellReceived = 16845;
constexpr int kSoundBell = 13;

// The B Plus start: our answer to the host's ENQ, and what we say when the host asks who we are.
constexpr char kBPlusAnswer[] = {0x10, '+', '+', 0x10, '0'};
constexpr char kBPlusIdentification[] = "#KOVLIN:1.51:W31,CA,PB,+1446\r";

// ReadLineByte: a telnet host has this long to answer; a serial read waits this long at a time, with
// this pause between tries, within this overall bound (the same as telnet's, so that a silent line
// never holds the window longer than a silent host).
constexpr int kTelnetReadMs = 30000;
constexpr int kSerialReadMs = 3000;
constexpr int kSerialRetryMs = 500;
constexpr int kSerialOverallMs = 30000;

bool UsesSiSo(int code) {
    return code == KANJI_NEW_JIS || code == KANJI_OLD_JIS || code == KANJI_NEC_JIS || code == KANJI_ASCII;
}

bool IsEucCode(int code) {
    return code == KANJI_EUC || code == KANJI_AUTO_EUC;
}

constexpr int kTimedOut = -1;
constexpr int kLineClosed = -2;

// Waits up to `ms` for a byte on `fd`: the byte, kTimedOut, or kLineClosed at the end of the stream or
// on an error.
int ReadOneByte(int fd, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return kTimedOut;
        if (ready < 0) return kLineClosed;
        uint8_t b = 0;
        const ssize_t got = ::read(fd, &b, 1);
        if (got == 1) return b;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (std::chrono::steady_clock::now() >= deadline) return kTimedOut;
            continue;
        }
        return kLineClosed;
    }
}

}  // namespace

void TermEmulator::SetEmulatorLink(EmulatorLink* link) {
    m_pEmulatorLink = link;
}

EmulatorLink& TermEmulator::GetEmulatorLink() const {
    return m_pEmulatorLink ? *m_pEmulatorLink : DefaultEmulatorLink();
}

int TermEmulator::ProcessReceivedBytes(char* out, int outSize, const uint8_t* in, int count, bool local,
                                       bool convert) {
    if (!out || outSize < 0) outSize = 0;
    if (!in || count < 0) count = 0;
    EmulatorLink& link = GetEmulatorLink();
    const int code = local && !convert ? KANJI_SJIS : m_doc.m_nKanjiCode;
    ReceiveChunk c{link, out, outSize, in, count, local, code};
    {
        platform::DocumentsLocked lock;
        const bool logging = link.IsLogging(m_doc);
        if (logging && m_doc.m_bLogFaithful) {
            // The bytes as they came, in runs between the NULs that are to be left out.
            int from = 0;
            for (int i = 0; i <= count; ++i) {
                if (i == count || (m_doc.m_bLogDeleteNul && in[i] == 0)) {
                    if (i > from) link.WriteLog(m_doc, reinterpret_cast<const char*>(in + from), i - from);
                    from = i + 1;
                }
            }
        }
        c.collectLog = logging && !m_doc.m_bLogFaithful;
        m_receivedLog.NoteLogging(c.collectLog);
        c.telnet = !local && m_doc.Line().m_line.bTelnet;
        c.screen = m_doc.IsScreenEmulation() && m_screen.HasScreenPlanes();
        c.siso = m_doc.m_bSiSo && UsesSiSo(code);
        c.zmodem = m_doc.m_nDownloadProtocol == PROT_ZMODEM && m_doc.m_bAutoProtocol;

        m_doc.SetModifiedFlag(true);
        m_screen.BeginHintChunk();
        m_nPrintStart = -1;
        m_nPrintEnd = -1;
        // The view or a macro may have changed the planes since the last chunk.
        m_nDisplayCacheRow = -1;

        // Inside a sequence, a byte from 0x20 up goes straight to the escape machine unless a telnet
        // filter or a 7-bit code may change it first.
        const bool directEscape = !c.telnet && code != KANJI_ASCII && !c.siso;
        // Outside a sequence a control means itself, unless a telnet filter or the shift bytes of a
        // 7-bit code see it first.
        const bool plainControls = !c.telnet && !c.siso;
        while (c.pos < c.count && !c.stop) {
            const uint8_t b = c.in[c.pos];
            if (m_nEscState == 0) {
                // Printable ASCII; on a UTF-8 line the first byte of a longer character, on a Shift-JIS
                // line a lead byte.
                if ((b >= 0x20 && b < 0x7F) || (b >= 0xC2 && b <= 0xF4 && code == KANJI_UTF8) ||
                    (b >= 0x81 && code == KANJI_SJIS)) {
                    if (const int taken = ReceiveTextRun(c); taken > 0) {
                        c.pos += taken;
                        continue;
                    }
                }
                if (b < 0x20 && plainControls && !m_bInDcs && m_chLeadByte == 0) {
                    // A line end or another control between runs of text: what ReceiveByte does with
                    // it there, without the tests for bytes that no control can be.
                    ReceiveControlByte(c, b, true);
                    ++c.pos;
                    continue;
                }
            } else if (b >= 0x20 && directEscape) {
                EscapeByte(c, b);
                ++c.pos;
                continue;
            }
            ReceiveByte(c, b);
            ++c.pos;
        }

        m_screen.EndHintChunk();
        if (c.outLen < c.outSize) c.out[c.outLen] = '\0';
        if (c.collectLog) m_receivedLog.Flush(link, m_doc);
    }
    // After the lock: printing may take its time, and the macro thread need not wait for it.
    FlushPrintSegment(c);
    return c.outLen;
}

void TermEmulator::ShowText(const char* text, int count, bool convert) {
    if (!text || count <= 0) return;
    // In pieces through a fixed output, which the local text's conversion never more than doubles.
    constexpr int kPiece = 2048;
    char out[2 * kPiece + 1];
    for (int done = 0; done < count;) {
        const int n = std::min(kPiece, count - done);
        ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(text + done), n, true,
                             convert);
        done += n;
    }
}

void TermEmulator::ReceiveByte(ReceiveChunk& c, uint8_t b) {
    // Telnet commands never reach the emulator; an escaped 0xFF is data for the caller only.
    if (c.telnet) {
        const int verdict = c.link.HandleTelnetCommand(m_doc, b);
        if (verdict == 2) {
            EmitByte(c, '\xFF');
            return;
        }
        if (verdict != 0) return;
    }

    const bool textState = m_nEscState == 0 && !m_bInDcs;
    // Outside a UTF-8 character, 0x80-0x9F are C1 controls; inside one they continue it.
    if (c.code == KANJI_UTF8 && textState && b >= 0x20 && (m_nUtf8Count > 0 || b < 0x80 || b > 0x9F)) {
        CollectUtf8(c, b);
        return;
    }
    if (c.code == KANJI_ASCII) b &= 0x7F;
    if (c.siso) {
        b &= 0x7F;
        if (b == kSo || b == kSi) {
            m_bShiftIn = b == kSo;
            return;
        }
        // Shifted, the 7-bit line carries half-width katakana; English-only terminals draw the DEC
        // graphics instead.
        if (m_bShiftIn && b >= 0x21 && textState && c.code != KANJI_ASCII) b = static_cast<uint8_t>(b + 0x80);
    }
    if (b < 0x20) {
        ReceiveControlByte(c, b, textState && m_chLeadByte == 0);
        return;
    }

    if (textState) {
        if (m_chLeadByte == 0) {
            const bool afterSs2 = m_bAfterSs2;
            m_bAfterSs2 = false;
            if (!afterSs2) {
                bool lead = false;
                if ((c.code == KANJI_SJIS || c.code == KANJI_AUTO_SJIS) &&
                    platform::codepage::IsLeadByte(b)) {
                    lead = true;
                    if (!c.local && c.code == KANJI_AUTO_SJIS) m_nKanjiWorking = KANJI_SJIS;
                } else if (m_bJisKanji && b >= 0x21 && b <= 0x7E) {
                    lead = true;
                } else if (IsEucCode(c.code) && b >= 0xA1 && b <= 0xFE) {
                    lead = true;
                    if (!c.local) m_nKanjiWorking = KANJI_EUC;
                }
                if (lead) {
                    m_chLeadByte = b;
                    return;
                }
            }
        } else {
            const uint8_t lead = m_chLeadByte;
            m_chLeadByte = 0;
            PutDoubleByte(c, lead, b);
            return;
        }
    }

    if (m_nEscState == 0 && b >= 0x80 && b <= 0x9F) {
        if (!m_bInDcs) {
            switch (b) {
                case kC1Csi:
                    StartEscape(c);
                    StartCsi();
                    return;
                case kC1Dcs:
                    m_bInDcs = true;
                    return;
                case kC1ReverseIndex:
                    if (m_doc.m_nEmulation == EMU_VT100) {
                        m_nDisplayCacheRow = -1;
                        if (c.screen) ReverseIndex();
                        EndRingLine(c);
                    }
                    return;
                default:
                    break;
            }
        }
        if (b == kC1St) {
            m_bInDcs = false;
            return;
        }
    }

    if (m_nEscState != 0) {
        EscapeByte(c, b);
        return;
    }
    PutSingleByte(c, b);
}

void TermEmulator::ReceiveControlByte(ReceiveChunk& c, uint8_t b, bool betweenCharacters) {
    // In the text state a control ends a single shift; between the bytes of a character it drops the
    // lead byte where the settings say so, and otherwise acts with the character left waiting.
    if (betweenCharacters)
        m_bAfterSs2 = false;
    else if (m_nEscState == 0 && !m_bInDcs && m_doc.m_bIgnoreLeadBeforeCtrl)
        m_chLeadByte = 0;
    if (m_screen.m_bWrapPending) {
        m_screen.FlushRowHint();
        m_screen.m_bWrapPending = false;
    }
    ReceiveControl(c, b);
}

void TermEmulator::ReceiveControl(ReceiveChunk& c, uint8_t b) {
    // An ESC only opens a sequence; what the sequence does decides (EscapeByte).
    if (b != kEsc) m_nDisplayCacheRow = -1;
    if (b != kBs) m_bWideBsHalf = false;
    switch (b) {
        case kBel:
            c.link.ShowStatusMessage(m_doc, kIdsBellReceived, kSoundBell);
            if (g_bVisualBell) m_doc.SendHint(term_hint::Make(HINT_TERM_BELL));
            break;
        case kBs:
            ReceiveBackSpace(c);
            break;
        case kTab: {
            if (!KeypadSkips() && m_screen.m_pRingCur) {
                const int tab = std::clamp(g_nTermTab, kTermTabMin, kTermTabMax);
                while (m_screen.m_nRingColumn < kRingLineBytes) {
                    m_screen.PutRingByte(' ');
                    if (m_screen.m_nRingColumn % tab == 0) break;
                }
            }
            EmitByte(c, '\t');
            if (c.screen) {
                const int columns = m_screen.ScreenColumns();
                for (int col = CursorDisplayColumn() + 1; col < columns; ++col) {
                    if (m_screen.IsTabStop(Col(col))) {
                        LocateCursor(Row(m_screen.m_nCursorRow), Col(col));
                        break;
                    }
                }
            }
            break;
        }
        case kLf:
        case kVt:
            if (m_doc.m_bDeleteReceivedLf) break;
            m_screen.NewRingLine();
            if (m_doc.m_bLogDeleteLoneCr) EmitByte(c, '\r');
            EmitByte(c, '\n');
            if (c.screen) ReceiveLineFeed();
            break;
        case kFf:
            m_screen.NewRingLine();
            if (c.collectLog && !KeypadSkips()) {
                // A form feed is logged as itself, after everything before it.
                m_receivedLog.Flush(c.link, m_doc);
                c.link.WriteLog(m_doc, "\f", 1);
            }
            if (c.outLen < c.outSize) c.out[c.outLen++] = '\r';
            if (c.outLen < c.outSize) c.out[c.outLen++] = '\n';
            if (c.screen) {
                m_screen.EraseCells(0, m_screen.ScreenRows() * kPlaneStride);
                m_screen.SetCursorPos(Row(0), Col(0));
            }
            break;
        case kCr:
            m_screen.SetRingColumn(0);
            m_screen.SetRingWideColumn(0);
            if (!m_doc.m_bLogDeleteLoneCr) EmitByte(c, '\r');
            if (c.screen) m_screen.SetCursorPos(Row(m_screen.m_nCursorRow), Col(0));
            if (m_doc.m_bReceiveCrLf || c.local) {
                m_screen.NewRingLine();
                if (c.screen) ReceiveLineFeed();
                if (m_doc.m_bLogDeleteLoneCr) EmitByte(c, '\r');
                EmitByte(c, '\n');
            }
            break;
        case kEsc:
            StartEscape(c);
            break;
        case kEnq:
            AnswerBPlusStart(c);
            break;
        default:
            break;
    }
}

void TermEmulator::ReceiveBackSpace(ReceiveChunk& c) {
    const bool skip = KeypadSkips();
    if (!skip && m_screen.m_nRingColumn > 0 && m_screen.m_pRingCur) {
        char* line = m_screen.LastRingLine();
        const std::string_view written(line, static_cast<std::size_t>(m_screen.m_nRingColumn));
        int n = 1;
        if (m_doc.m_bWideBsOnce && m_screen.m_nRingColumn >= 2 &&
            GetByteType(written, m_screen.m_nRingColumn - 1) == 2)
            n = 2;
        const int from = m_screen.m_nRingColumn - n;
        // The character is gone from the narrow line once its first byte is.
        const bool wholeCharacter = GetByteType(written, from) != 2;
        m_screen.SetRingColumn(from);
        for (int i = from; i < from + n; ++i) {
            line[i] = ' ';
            m_doc.SendHint(term_hint::RingCell(HINT_TERM_ERASE_CHAR, m_screen.m_nRingLines, i));
        }
        if (m_doc.IsUtf8() && wholeCharacter && m_screen.m_nRingWideColumn > 0 && m_screen.m_pWideRingCur) {
            char16_t* wide = m_screen.LastWideRingLine();
            int w = m_screen.m_nRingWideColumn - 1;
            if (w > 0 && wide[w] >= 0xDC00 && wide[w] <= 0xDFFF && wide[w - 1] >= 0xD800 &&
                wide[w - 1] <= 0xDBFF)
                --w;
            std::fill(wide + w, wide + m_screen.m_nRingWideColumn, kBlankWide);
            m_screen.SetRingWideColumn(w);
        }
        if (m_doc.m_bLogDeleteBs && c.collectLog) m_receivedLog.BackSpace(c.link, m_doc, m_doc.m_bWideBsOnce);
    }
    // With the back-space deletion on, no back-space reaches the log.
    if (c.outLen < c.outSize) c.out[c.outLen++] = '\b';
    if (c.collectLog && !skip && !m_doc.m_bLogDeleteBs) m_receivedLog.Append(c.link, m_doc, '\b');

    if (!c.screen || m_screen.m_nCursorCol <= 0) return;
    const Row row(m_screen.m_nCursorRow);
    if (m_doc.IsUtf8()) {
        // A two-column character takes two back-spaces: the first one only remembers it.
        const char16_t before = m_screen.RowWide(row)[m_screen.m_nCursorCol - 1];
        if (GetCachedCharColumns(before) >= 2 && !m_bWideBsHalf) {
            m_bWideBsHalf = true;
            return;
        }
        m_bWideBsHalf = false;
        m_screen.SetCursorPos(row, Col(m_screen.m_nCursorCol - 1));
        return;
    }
    int n = 1;
    if (m_doc.m_bWideBsOnce && m_screen.m_nCursorCol >= 2 &&
        GetByteType(
            std::string_view(m_screen.RowChars(row), static_cast<std::size_t>(m_screen.ScreenColumns())),
            m_screen.m_nCursorCol - 1) == 2)
        n = 2;
    m_screen.SetCursorPos(row, Col(m_screen.m_nCursorCol - n));
}

// Inline: a line feed is as common as any character.
inline void TermEmulator::ReceiveLineFeed() {
    if (m_screen.m_nCursorRow == m_screen.m_nScrollBottom - 1) {
        m_screen.ScrollUp(Row(m_screen.m_nScrollTop), 1);
        return;
    }
    if (m_screen.m_nCursorRow >= m_screen.ScreenRows() - 1) return;
    const int column = CursorDisplayColumn();
    LocateCursor(Row(m_screen.m_nCursorRow + 1), Col(column));
}

void TermEmulator::EmitByte(ReceiveChunk& c, char b) {
    if (c.outLen < c.outSize) c.out[c.outLen++] = b;
    if (c.collectLog && !KeypadSkips()) m_receivedLog.Append(c.link, m_doc, b);
}

void TermEmulator::EmitPair(ReceiveChunk& c, char lead, char trail) {
    // A character is never split at the end of the output: it goes whole or not at all.
    if (c.outLen + 2 <= c.outSize) {
        c.out[c.outLen++] = lead;
        c.out[c.outLen++] = trail;
    }
    if (c.collectLog && !KeypadSkips()) m_receivedLog.AppendPair(c.link, m_doc, lead, trail);
}

void TermEmulator::EndRingLine(ReceiveChunk& c) {
    // Screen-oriented text still reaches the ring and the log line by line.
    m_screen.NewRingLine();
    EmitByte(c, '\r');
    EmitByte(c, '\n');
}

void TermEmulator::PutZmodemDetect(ReceiveChunk& c, uint8_t b) {
    if (!c.zmodem) return;
    // "*", then A, B or C, then ten hex digits 0 or 8: the start of a ZMODEM header (ZRQINIT and the
    // like) whatever came between as control characters (ZDLE).
    if (b == '*') {
        m_nZmodemDetect = 1;
    } else if (m_nZmodemDetect == 1) {
        m_nZmodemDetect = b == 'A' || b == 'B' || b == 'C' ? 2 : 0;
    } else if (m_nZmodemDetect >= 2 && (b == '0' || b == '8')) {
        if (++m_nZmodemDetect >= 12) {
            m_nZmodemDetect = 0;
            c.link.OnDownload(m_doc);
        }
    } else {
        m_nZmodemDetect = 0;
    }
}

void TermEmulator::AnswerBPlusStart(ReceiveChunk& c) {
    // Only a host's ENQ that ends its chunk asks, and only while nobody else uses the line.
    if (c.local || c.pos != c.count - 1 || m_doc.Line().m_line.bTransfer || !m_doc.m_bAutoProtocol ||
        m_doc.m_nDownloadProtocol != PROT_BPLUS || m_doc.m_nUploadProtocol != PROT_BPLUS ||
        m_nBPlusStart != 0)
        return;
    m_nBPlusStart = 1;
    c.link.SendLineString(m_doc, kBPlusAnswer, static_cast<int>(sizeof kBPlusAnswer));
    const char first = ReadLineByte();
    if (first == static_cast<char>(kDle)) {
        if (ReadLineByte() == 'B') {
            m_nBPlusStart = 3;
            c.link.OnDownload(m_doc);
            c.stop = true;
            return;
        }
    } else if (first == static_cast<char>(kEsc)) {
        if (ReadLineByte() == 'I')
            c.link.SendLineString(m_doc, kBPlusIdentification,
                                  static_cast<int>(sizeof kBPlusIdentification - 1));
    }
    m_nBPlusStart = 0;
}

char TermEmulator::ReadLineByte() {
    const LineContext& line = m_doc.Line().m_line;
    if (line.bTelnet) {
        if (line.sock < 0) return 0;
        const int b = ReadOneByte(line.sock, kTelnetReadMs);
        return b < 0 ? '\0' : static_cast<char>(b);
    }
    if (line.hComm < 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSerialOverallMs);
    for (;;) {
        // Before every try: an error that comes while the line is silent is reported by the next one.
        m_doc.Line().ReportReadErrors();
        const int b = ReadOneByte(line.hComm, kSerialReadMs);
        if (b >= 0) return static_cast<char>(b);
        if (b == kLineClosed) return 0;
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(kSerialRetryMs) >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSerialRetryMs));
    }
}

void TermEmulator::EndPrintCopy() {
    GetEmulatorLink().EndPrintCopy(m_doc);
    m_bPrinting = false;
}

void TermEmulator::FlushPrintSegment(ReceiveChunk& c) {
    if (c.local || !m_doc.m_bPrintByPrinterControl) return;
    const int from = m_nPrintStart >= 0 ? m_nPrintStart : 0;
    if (m_nPrintEnd >= 0) {
        if (m_nPrintEnd > from)
            c.link.AppendPrintText(m_doc, reinterpret_cast<const char*>(c.in + from), m_nPrintEnd - from);
        EndPrintCopy();
    } else if (m_bPrinting && c.count > from) {
        c.link.AppendPrintText(m_doc, reinterpret_cast<const char*>(c.in + from), c.count - from);
    }
    m_nPrintStart = -1;
    m_nPrintEnd = -1;
}
