// Received bytes from a hostile host, in every emulation and kanji code, with the settings that change
// the emulator's paths chosen from the first input bytes. Never a crash or a sanitizer report; the
// cursor, the region and the ring stay in bounds; the text handed back never outgrows its buffer; and
// the same bytes give the same screen, ring and text whether they come in one chunk or in pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "terminal/emulator_link.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A line with a small telnet command machine, a log and a printer; answers are only counted.
class FuzzLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override {
        if (doc.m_nCmdLen == 0) {
            if (b != 0xFF) return 0;
            doc.m_nCmdLen = 1;
            return 1;
        }
        if (doc.m_nCmdLen == 1 && b == 0xFF) {
            doc.m_nCmdLen = 0;
            return 2;
        }
        doc.m_nCmdLen = doc.m_nCmdLen == 1 ? 2 : 0;
        return 1;
    }
    bool SendLineString(CKvlDoc&, const char*, int count) override {
        Check(count > 0 && count < 64);
        ++answers;
        return true;
    }
    bool SendLineByte(CKvlDoc&, uint8_t) override {
        ++sent;
        return true;
    }
    void OnDownload(CKvlDoc&) override { ++downloads; }
    bool IsLogging(CKvlDoc&) override { return logging; }
    void StartLog(CKvlDoc&) override { logging = true; }
    void StopLog(CKvlDoc&) override { logging = false; }
    void WriteLog(CKvlDoc&, const char* text, int count) override {
        Check(count > 0);
        log.append(text, static_cast<std::size_t>(count));
    }
    void LogDeleteLastByte(CKvlDoc&) override {
        if (!log.empty()) log.pop_back();
    }
    bool BeginPrintCopy(CKvlDoc&) override { return printer; }
    void AppendPrintText(CKvlDoc&, const char*, int count) override { Check(count > 0); }

    bool logging = false;
    bool printer = false;
    int answers = 0;
    int sent = 0;
    int downloads = 0;
    std::string log;
};

struct Setup {
    int emulation;
    int kanji;
    uint8_t flags1;
    uint8_t flags2;
    int rows;
    int cols;
};

// One terminal, kept between inputs (its buffers are large), put back into a known state for each.
struct Terminal {
    Terminal() {
        doc.Emulator().SetEmulatorLink(&link);
        Check(doc.OnNewDocument());
    }
    void Prepare(const Setup& s) {
        link.logging = s.flags2 & 0x01;
        link.printer = s.flags2 & 0x02;
        link.log.clear();
        doc.m_line.bTelnet = s.flags1 & 0x80;
        doc.m_nCmdLen = 0;
        doc.m_bCrLfGlitch = s.flags1 & 0x01;
        doc.m_bAutoWrapSetting = s.flags1 & 0x02;
        doc.m_bSiSo = s.flags1 & 0x04;
        doc.m_bWideBsOnce = s.flags1 & 0x08;
        doc.m_bIgnoreLeadBeforeCtrl = s.flags1 & 0x10;
        doc.m_bDeleteReceivedLf = s.flags1 & 0x20;
        doc.m_bReceiveCrLf = s.flags1 & 0x40;
        doc.m_bLogDeleteBs = s.flags2 & 0x04;
        doc.m_bLogFaithful = s.flags2 & 0x08;
        doc.m_bLogSkipAppKeypad = s.flags2 & 0x10;
        doc.m_bLogPrinterControl = s.flags2 & 0x20;
        doc.m_bUseColor = s.flags2 & 0x40;
        doc.m_bAutoProtocol = true;
        doc.m_nDownloadProtocol = PROT_ZMODEM;
        doc.Emulator().m_bPrinting = false;
        doc.Emulator().SetEmulation(EMU_TTY);
        doc.SetKanjiCode(s.kanji);
        doc.Emulator().SetScreenSize(s.rows, s.cols);
        doc.ClearScreenLog();
        Check(doc.Emulator().SetEmulation(s.emulation));
        if (s.emulation != EMU_TTY) Check(doc.Emulator().AllocScreenPlanes());
        doc.Emulator().m_bInDcs = false;
        doc.Emulator().m_nZmodemDetect = 0;
    }
    FuzzLink link;
    CKvlDoc doc;
};

void CheckBounds(CKvlDoc& doc) {
    Check(doc.Screen().RingColumn() >= 0 && doc.Screen().RingColumn() <= kRingLineBytes);
    Check(doc.Screen().RingLastLine() >= 0 && doc.Screen().RingLastLine() < kRingLineCount);
    Check(doc.Emulator().m_nEscParamCount >= 0 &&
          doc.Emulator().m_nEscParamCount <= TermEmulator::kMaxEscParams);
    for (int p : doc.Emulator().m_anEscParam) Check(p >= 0 && p <= TermEmulator::kMaxEscParamValue);
    if (!doc.IsScreenEmulation()) return;
    Check(doc.Screen().CursorRow() >= 0 && doc.Screen().CursorRow() < doc.Screen().ScreenRows());
    Check(doc.Screen().CursorCol() >= 0 && doc.Screen().CursorCol() < doc.Screen().ScreenColumns());
    Check(doc.Screen().ScrollTop() >= 0 && doc.Screen().ScrollTop() < doc.Screen().ScrollBottom() &&
          doc.Screen().ScrollBottom() <= doc.Screen().ScreenRows());
}

// Everything a chunking could change if the emulator got it wrong.
std::string State(CKvlDoc& doc) {
    std::string s;
    if (doc.IsScreenEmulation()) {
        for (int row = 0; row < doc.Screen().ScreenRows(); ++row) {
            const std::size_t n = static_cast<std::size_t>(doc.Screen().ScreenColumns());
            if (doc.IsUtf8())
                s.append(reinterpret_cast<const char*>(doc.Screen().RowWide(Row(row))), 2 * n);
            else
                s.append(doc.Screen().RowChars(Row(row)), n);
            s.append(reinterpret_cast<const char*>(doc.Screen().RowAttrs(Row(row))), n);
            s.append(reinterpret_cast<const char*>(doc.Screen().RowFontClasses(Row(row))), n);
        }
        s += std::to_string(doc.Screen().CursorRow()) + "," + std::to_string(doc.Screen().CursorCol()) +
             (doc.Screen().WrapPending() ? "p" : "");
    }
    for (int line = 0; line <= doc.Screen().RingLastLine(); ++line)
        s.append(doc.Screen().GetLineText(RingLine(line)), kRingLineBytes);
    s += "/" + std::to_string(doc.Screen().RingColumn());
    return s;
}

std::string Feed(Terminal& t, const uint8_t* data, std::size_t size, std::size_t chunk, bool local) {
    std::string text;
    std::vector<char> out(2 * chunk + 2);
    for (std::size_t at = 0; at < size; at += chunk) {
        const int n = static_cast<int>(std::min(chunk, size - at));
        // A canary after the buffer the emulator is given.
        out[static_cast<std::size_t>(2 * n)] = 'Z';
        const int got = t.doc.ProcessReceivedBytes(out.data(), 2 * n, data + at, n, local, local);
        Check(got >= 0 && got <= 2 * n);
        Check(out[static_cast<std::size_t>(2 * n)] == 'Z');
        text.append(out.data(), static_cast<std::size_t>(got));
        CheckBounds(t.doc);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static Terminal whole;
    static Terminal pieces;
    g_nTermTab = 1 + data[3] % 16;
    const Setup setup{data[0] % 3,
                      data[0] / 3 % 9,
                      data[1],
                      data[2],
                      kMinScreenRows + data[3] / 16 * 3,
                      data[3] & 0x80 ? 132 : 80};
    const bool local = setup.flags2 & 0x80;
    const std::size_t chunk = 1 + data[3] % 7;
    data += 4;
    size -= 4;

    whole.Prepare(setup);
    pieces.Prepare(setup);
    const std::string wholeText = Feed(whole, data, size, 12800, local);
    const std::string piecesText = Feed(pieces, data, size, chunk, local);

    // The printer copy's positions are those of each chunk, so with a printer the pieces may differ.
    if (!whole.link.printer) {
        Check(wholeText == piecesText);
        Check(State(whole.doc) == State(pieces.doc));
        Check(whole.link.downloads == pieces.link.downloads);
        Check(whole.link.answers == pieces.link.answers);
        if (!whole.doc.m_bLogFaithful) Check(whole.link.log == pieces.link.log);
    }

    // The send side: every byte in the line's code.
    for (std::size_t i = 0; i < size; ++i) whole.doc.Emulator().SendConvertedByte(data[i]);
    return 0;
}
