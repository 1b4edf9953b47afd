// Received bytes from a hostile host, in every emulation and kanji code, with the settings that change
// the emulator's paths chosen from the first input bytes. Never a crash or a sanitizer report; the
// cursor, the region and the ring stay in bounds; the text handed back never outgrows its buffer; and
// the same bytes give the same screen, ring and text whether they come in one chunk or in pieces.
//
// One terminal serves every input: a new one allocates and clears megabytes of ring and planes, which
// cost far more than the bytes it is then given. Prepare puts it back into the state a new terminal
// has; every so often a new terminal runs the input beside it, and anything the reused one kept from
// before shows as a difference.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "terminal/emulator_link.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"

namespace {

using kvfuzz::Check;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "emulator fuzz: %s\n", what);
    std::abort();
}

// A line with a small telnet command machine, a log and a printer; answers are only counted.
class FuzzLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override {
        if (doc.Line().m_nCmdLen == 0) {
            if (b != 0xFF) return 0;
            doc.Line().m_nCmdLen = 1;
            return 1;
        }
        if (doc.Line().m_nCmdLen == 1 && b == 0xFF) {
            doc.Line().m_nCmdLen = 0;
            return 2;
        }
        doc.Line().m_nCmdLen = doc.Line().m_nCmdLen == 1 ? 2 : 0;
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

struct Terminal {
    Terminal() {
        doc.Emulator().SetEmulatorLink(&link);
        Check(doc.OnNewDocument());
    }
    // The state a new terminal has, with the input's settings; on a new terminal only the settings
    // change. The document's own resets do most of it; the ring is not cleared as a whole: once its
    // position is back at the first line, only that line can be read, and each later one is blanked
    // as it begins.
    void Prepare(const Setup& s) {
        link.logging = false;
        link.printer = false;
        link.answers = link.sent = link.downloads = 0;
        link.log.clear();
        // A chunk without the log: the text the log kept for a back-space to take back goes.
        doc.ProcessReceivedBytes(nullptr, 0, nullptr, 0, false, false);
        link.logging = s.flags2 & 0x01;
        link.printer = s.flags2 & 0x02;

        doc.Line().m_line.bTelnet = s.flags1 & 0x80;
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
        // The settings the host's mode sequences change.
        doc.m_bLocalEcho = false;
        doc.m_bSendCrLf = false;
        doc.m_bSwapBsDel = false;

        doc.SetKanjiCode(s.kanji);
        doc.Emulator().SetScreenSize(s.rows, s.cols);
        Check(doc.Emulator().SetEmulation(s.emulation));
        // Planes, cursors, region, tab stops, live modes and the code conversion.
        Check(doc.Emulator().AllocScreenPlanes());
        doc.Screen().RestoreRingPosition(0, 0, 0);
        for (int i = 0; i < kRingLineBytes; ++i) {
            doc.Screen().PutRingByte('\0');
            doc.Screen().PutRingWide(u'\0');
        }
        doc.Screen().RestoreRingPosition(0, 0, 0);

        // The escape machine and the automatic starts, which no reset above covers.
        doc.Emulator().m_nEscState = 0;
        doc.Emulator().m_nEscParamCount = 0;
        doc.Emulator().m_anEscParam.fill(0);
        doc.Emulator().m_nEscParamValue = 0;
        doc.Emulator().m_nEscParamScan = 0;
        doc.Emulator().m_bEscParamNegative = false;
        doc.Emulator().m_nVt52Row = 0;
        doc.Emulator().m_abUtf8.fill(0);
        doc.Line().m_nCmdLen = 0;
        doc.Line().m_abCmd.fill(0);
        doc.Emulator().m_nBPlusStart = 0;
        doc.Emulator().m_nZmodemDetect = 0;
        doc.Emulator().m_bPrinting = false;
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

// Everything a chunking could change if the emulator got it wrong, into `s` (whose storage is kept
// from input to input).
void State(CKvlDoc& doc, std::string& s) {
    s.clear();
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
}

// Beyond State, everything of a terminal that the next bytes act on and that can be read from outside:
// a reused terminal that shows the same as a new one here, before and after the same bytes, kept
// nothing from an earlier input that these bytes could find.
std::string Snapshot(CKvlDoc& d) {
    std::string s;
    State(d, s);
    const int values[] = {
        d.Screen().ScreenRows(), d.Screen().ScreenColumns(), d.Screen().ScrollTop(),
        d.Screen().ScrollBottom(), d.Screen().IsAltScreenSaved(), d.Screen().RingTop(),
        d.Screen().RingLastLine(), d.Screen().RingWideColumn(), d.Screen().ConnectRingLine(),
        // Live modes, and the settings the host's mode sequences change.
        d.Emulator().m_bAppCursorMode, d.Emulator().m_bAppKeypadMode, d.Emulator().m_bAutoWrap,
        d.Emulator().m_bAutoRepeat, d.Emulator().m_bReverseScreen, d.Emulator().m_bCursorVisible,
        d.Emulator().m_bKeyboardUnlocked, d.Emulator().m_bInsertMode, d.m_bLocalEcho, d.m_bSendCrLf,
        d.m_bSwapBsDel,
        // Rendition and the saved cursor.
        d.Screen().m_chAttr, d.Screen().m_chFontClass, d.Emulator().m_nSavedRow, d.Emulator().m_nSavedCol,
        d.Emulator().m_chSavedAttr, d.Emulator().m_chSavedFontClass,
        // The code conversion on both sides.
        d.Emulator().m_nKanjiWorking, d.Emulator().m_bShiftIn, d.Emulator().m_bShiftOut,
        d.Emulator().m_bJisKanji, d.Emulator().m_bDecGraphics, d.Emulator().m_chLeadByte,
        d.Emulator().m_bAfterSs2, d.Emulator().m_nUtf8Count, d.Emulator().m_nUtf8Length,
        d.Emulator().m_bWideBsHalf, d.Emulator().m_bSendKanji, d.Emulator().m_chSendLead,
        d.Emulator().m_bTelnetCrPending, d.Line().m_bTelnetBinaryActive,
        // The escape and telnet machines, the automatic starts and the printer copy.
        d.Emulator().m_nEscState, d.Emulator().m_bInDcs, d.Emulator().m_nEscParamCount,
        d.Emulator().m_nEscParamValue, d.Emulator().m_nEscParamScan, d.Emulator().m_bEscParamNegative,
        d.Emulator().m_nVt52Row, d.Line().m_nCmdLen, d.Emulator().m_nBPlusStart, d.Emulator().m_nZmodemDetect,
        d.Emulator().m_bPrinting};
    for (int v : values) s += std::to_string(v) + ",";
    for (int p : d.Emulator().m_anEscParam) s += std::to_string(p) + ",";
    for (int col = 0; col < kMaxScreenColumns; ++col) s += d.Screen().IsTabStop(Col(col)) ? 't' : '.';
    for (int line = 0; line <= d.Screen().RingLastLine(); ++line)
        s.append(reinterpret_cast<const char*>(d.Screen().GetLineWideText(RingLine(line))),
                 2 * kRingLineBytes);
    return s;
}

// The largest chunk the line hands over, and room for its conversion (which never more than doubles
// it) with a canary after it.
constexpr std::size_t kWholeChunk = kReceiveBufferBytes;
std::array<char, 2 * kWholeChunk + 1> g_out;

// The text handed back goes to `text` (whose storage is kept from input to input).
void Feed(Terminal& t, const uint8_t* data, std::size_t size, std::size_t chunk, bool local,
          std::string& text) {
    text.clear();
    for (std::size_t at = 0; at < size; at += chunk) {
        const int n = static_cast<int>(std::min(chunk, size - at));
        const auto room = static_cast<std::size_t>(2 * n);
        g_out[room] = 'Z';
        const int got = t.doc.ProcessReceivedBytes(g_out.data(), 2 * n, data + at, n, local, local);
        Check(got >= 0 && got <= 2 * n);
        Check(g_out[room] == 'Z');
        text.append(g_out.data(), static_cast<std::size_t>(got));
        CheckBounds(t.doc);
    }
}

// A new terminal runs beside the reused one for the first input and one in this many after it.
constexpr unsigned kNewTerminalEvery = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static Terminal reused;
    static unsigned inputs = 0;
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

    static std::string piecesText, piecesState, piecesLog, wholeText, wholeState, freshText;
    reused.Prepare(setup);
    Feed(reused, data, size, chunk, local, piecesText);
    State(reused.doc, piecesState);
    const int piecesDownloads = reused.link.downloads;
    const int piecesAnswers = reused.link.answers;
    piecesLog = reused.link.log;

    // Now and then a new terminal takes the same bytes in one chunk beside the reused one, which has
    // just taken them in pieces: whatever the pieces left behind must be gone before the bytes come,
    // and must make no difference to what they do.
    std::unique_ptr<Terminal> fresh;
    if (inputs++ % kNewTerminalEvery == 0) {
        fresh = std::make_unique<Terminal>();
        fresh->Prepare(setup);
    }
    reused.Prepare(setup);
    if (fresh)
        Check(Snapshot(fresh->doc) == Snapshot(reused.doc), "a reused terminal is not put back as new");
    Feed(reused, data, size, kWholeChunk, local, wholeText);
    State(reused.doc, wholeState);

    // The printer copy's positions are those of each chunk, so with a printer the pieces may differ.
    if (!reused.link.printer) {
        Check(wholeText == piecesText, "the text handed back depends on the chunks");
        Check(wholeState == piecesState, "the screen or the ring depends on the chunks");
        Check(reused.link.downloads == piecesDownloads && reused.link.answers == piecesAnswers,
              "the automatic starts or the answers depend on the chunks");
        if (!reused.doc.m_bLogFaithful) Check(reused.link.log == piecesLog, "the log depends on the chunks");
    }

    if (fresh) {
        Feed(*fresh, data, size, kWholeChunk, local, freshText);
        const FuzzLink& a = fresh->link;
        const FuzzLink& b = reused.link;
        Check(freshText == wholeText && Snapshot(fresh->doc) == Snapshot(reused.doc) &&
                  a.downloads == b.downloads && a.answers == b.answers && a.log == b.log &&
                  a.logging == b.logging,
              "a reused terminal takes the bytes differently from a new one");
    }

    // The send side: every byte in the line's code.
    for (std::size_t i = 0; i < size; ++i) reused.doc.Emulator().SendConvertedByte(data[i]);
    return 0;
}
