// A small language for the emulator's tests: push bytes into a terminal, then expect cells, the
// cursor, ring lines, answers to the host or the text handed back. One case is a few lines:
//
//     kanji sjis
//     push "\e[3;5Hab"
//     cursor 2 6
//     row 2 "    ab"
//
// Commands (one a line; '#' starts a comment; strings take C escapes, \e for ESC, and UTF-8 as is; a
// string may be repeated, "a"*79, and strings side by side are joined):
//   emulation tty|vt100|vt52      kanji sjis|newjis|oldjis|necjis|euc|autosjis|autoeuc|ascii|utf8
//   size ROWS COLS                set NAME on|off (see Setting below)   tab N
//   push "bytes"                  received bytes, one chunk
//   pushsplit "bytes"             the same, one byte a chunk
//   local "bytes"                 shown locally (Shift-JIS as it is);  localconv "bytes": in the line's code
//   sjis "text"                   UTF-8 text pushed as its code page 932 bytes
//   send "bytes"                  each byte through SendConvertedByte
//   setkanji CODE | setemulation EMU
//   row N "text"                  the row's cells as UTF-8, trailing blanks dropped (TTY: ring line N)
//   rowbytes N "bytes"            the same as raw code page 932 bytes
//   ring N "text" | ringlast "text" | ringcol N | ringlines N
//   cursor ROW COL | pending yes|no | region TOP BOTTOM
//   attr ROW COL HEX | font ROW COL N
//   answer "bytes"                what was sent to the host since the last answer/sent check
//   sent "bytes"                  what SendConvertedByte put on the line since the last check
//   out "bytes"                   the text handed back since the last out check
//   log "bytes"                   what reached the log file (after back-space deletions)
//   downloads N | bells N | status N
//   mode NAME yes|no              a live mode: appcursor appkeypad autowrap autorepeat reverse cursor
//                                 keyboard insert localecho sendcrlf swapbsdel
//   attrnow HEX | fontnow N       the attribute and font class the next character gets
//   columns N | working N         the column count; the received side's working code
//   printed "bytes"               what the printer copy was given
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/emulator_link.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal_test_support.h"

namespace kvtest {

// Records everything the emulator asks of the line, the log and the window.
class RecordingLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override {
        if (!telnet) return 0;
        // A minimal command machine: IAC IAC is a data 0xFF, IAC x y a three-byte command. It keeps the
        // document's count of command bytes as the real one does.
        int verdict = 1;
        if (doc.m_nCmdLen == 0) {
            if (b != 0xFF) return 0;
            doc.m_nCmdLen = 1;
        } else if (doc.m_nCmdLen == 1 && b == 0xFF) {
            doc.m_nCmdLen = 0;
            verdict = 2;
        } else if (doc.m_nCmdLen == 1) {
            doc.m_nCmdLen = 2;
        } else {
            doc.m_nCmdLen = 0;
        }
        return verdict;
    }
    bool SendLineString(CKvlDoc&, const char* bytes, int count) override {
        answers.append(bytes, static_cast<std::size_t>(count));
        return !failWrites;
    }
    bool SendLineByte(CKvlDoc&, uint8_t b) override {
        if (failWrites) return false;
        sent.push_back(static_cast<char>(b));
        return true;
    }
    void OnDownload(CKvlDoc&) override { ++downloads; }
    bool IsLogging(CKvlDoc&) override { return logging; }
    void StartLog(CKvlDoc&) override {
        logging = true;
        ++logStarts;
    }
    void StopLog(CKvlDoc&) override {
        logging = false;
        ++logStops;
    }
    void WriteLog(CKvlDoc&, const char* text, int count) override {
        log.append(text, static_cast<std::size_t>(count));
    }
    void LogDeleteLastByte(CKvlDoc&) override {
        if (!log.empty()) log.pop_back();
    }
    bool BeginPrintCopy(CKvlDoc&) override {
        ++printStarts;
        return printer;
    }
    void AppendPrintText(CKvlDoc&, const char* bytes, int count) override {
        printed.append(bytes, static_cast<std::size_t>(count));
    }
    void EndPrintCopy(CKvlDoc&) override { ++printEnds; }
    void ShowStatusMessage(CKvlDoc&, unsigned id, int sound) override {
        statusIds.push_back(id);
        sounds.push_back(sound);
    }
    void SelectFixedFont(CKvlDoc&) override { ++fixedFont; }

    bool telnet = false;
    bool failWrites = false;
    std::string answers;
    std::string sent;
    int downloads = 0;
    bool logging = false;
    int logStarts = 0;
    int logStops = 0;
    std::string log;
    bool printer = false;
    int printStarts = 0;
    int printEnds = 0;
    std::string printed;
    std::vector<unsigned> statusIds;
    std::vector<int> sounds;
    int fixedFont = 0;
};

// A new terminal with a recording link, at 24 x 80 VT100 Shift-JIS unless told otherwise.
class EmulatorTerm {
  public:
    EmulatorTerm() {
        g_nTermTab = 8;
        g_bVisualBell = false;
        doc.Emulator().SetEmulatorLink(&link);
        EXPECT_TRUE(doc.OnNewDocument());
        doc.AddView(&view);
        doc.SetKanjiCode(KANJI_SJIS);
    }
    ~EmulatorTerm() {
        doc.RemoveView(&view);
        doc.RemoveView(&counter);
        doc.Emulator().SetEmulatorLink(nullptr);
    }

    std::string Push(std::string_view bytes, bool local = false, bool convert = false) {
        std::string out(bytes.size() * 2 + 16, '\0');
        const int n = doc.ProcessReceivedBytes(out.data(), static_cast<int>(out.size()),
                                               reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()), local, convert);
        out.resize(static_cast<std::size_t>(n));
        output += out;
        return out;
    }

    // The shown cells of a row as UTF-8, trailing blanks dropped; in TTY the ring line of that index.
    std::string RowUtf8(int row) {
        if (!doc.IsScreenEmulation()) return RingUtf8(row);
        if (doc.IsUtf8()) {
            std::u16string cells(doc.Screen().RowWide(Row(row)),
                                 static_cast<std::size_t>(doc.Screen().ScreenColumns()));
            while (!cells.empty() && cells.back() == u' ') cells.pop_back();
            return platform::codepage::Utf16ToUtf8(cells);
        }
        return platform::codepage::ToUtf8(RowBytes(row));
    }
    std::string RowBytes(int row) {
        if (!doc.IsScreenEmulation()) return RingBytes(row);
        std::string cells(doc.Screen().RowChars(Row(row)),
                          static_cast<std::size_t>(doc.Screen().ScreenColumns()));
        while (!cells.empty() && cells.back() == ' ') cells.pop_back();
        return cells;
    }
    std::string RingBytes(int line) {
        std::string text(doc.Screen().GetLineText(RingLine(line)), kRingLineBytes);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::string RingUtf8(int line) { return platform::codepage::ToUtf8(RingBytes(line)); }

    // Hints are only counted from here on, so that the view allocates nothing.
    void CountHintsOnly() {
        doc.RemoveView(&view);
        doc.AddView(&counter);
    }

    // Counts the hints it is sent.
    class CountingView : public platform::View {
      public:
        void OnUpdate(platform::View*, std::intptr_t, platform::HintObject*) override { ++hints; }
        long hints = 0;
    };

    RecordingHost host;
    RecordingLink link;
    CKvlDoc doc;
    RecordingView view;
    CountingView counter;
    std::string output;
};

// Runs a script (see the top of this file) and reports every expectation that fails, with its line.
class EmulatorScript {
  public:
    explicit EmulatorScript(EmulatorTerm& term) : t_(term) {}

    void Run(std::string_view script) {
        std::istringstream lines{std::string(script)};
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            line_ = number;
            text_ = line;
            std::size_t i = 0;
            SkipBlanks(line, i);
            if (i >= line.size() || line[i] == '#') continue;
            const std::string command = Word(line, i);
            Command(command, line, i);
        }
    }

  private:
    [[nodiscard]] std::string Where() const { return "script line " + std::to_string(line_) + ": " + text_; }

    static void SkipBlanks(const std::string& s, std::size_t& i) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    static std::string Word(const std::string& s, std::size_t& i) {
        SkipBlanks(s, i);
        const std::size_t from = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        return s.substr(from, i - from);
    }
    int Number(const std::string& s, std::size_t& i) {
        const std::string w = Word(s, i);
        if (w.empty()) ADD_FAILURE() << Where() << ": number missing";
        return static_cast<int>(std::strtol(w.c_str(), nullptr, 0));
    }
    bool YesNo(const std::string& s, std::size_t& i) {
        const std::string w = Word(s, i);
        if (w != "on" && w != "off" && w != "yes" && w != "no")
            ADD_FAILURE() << Where() << ": on/off expected";
        return w == "on" || w == "yes";
    }
    // A quoted string with C escapes; \e is ESC.
    std::string Quoted(const std::string& s, std::size_t& i) {
        SkipBlanks(s, i);
        std::string out;
        if (i >= s.size() || s[i] != '"') {
            ADD_FAILURE() << Where() << ": quoted string expected";
            return out;
        }
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] != '\\' || i + 1 >= s.size()) {
                out += s[i];
                continue;
            }
            const char e = s[++i];
            switch (e) {
                case 'e':
                    out += '\x1b';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'x': {
                    int v = 0;
                    for (int k = 0;
                         k < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]));
                         ++k)
                        v = v * 16 + std::stoi(std::string(1, s[++i]), nullptr, 16);
                    out += static_cast<char>(v);
                    break;
                }
                default:
                    out += e;
                    break;
            }
        }
        ++i;
        return out;
    }
    // One or more quoted strings, each optionally repeated ("a"*79 "b").
    std::string Bytes(const std::string& s, std::size_t& i) {
        std::string out = Piece(s, i);
        for (;;) {
            SkipBlanks(s, i);
            if (i >= s.size() || s[i] != '"') return out;
            out += Piece(s, i);
        }
    }
    std::string Piece(const std::string& s, std::size_t& i) {
        std::string piece = Quoted(s, i);
        if (i < s.size() && s[i] == '*') {
            ++i;
            const int times = Number(s, i);
            std::string repeated;
            for (int k = 0; k < times; ++k) repeated += piece;
            return repeated;
        }
        return piece;
    }
    static std::string Hex(std::string_view bytes) {
        std::string out;
        char b[4];
        for (unsigned char c : bytes) {
            std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", c);
            out += b;
        }
        return out;
    }

    static int KanjiByName(const std::string& name) {
        static const char* const names[] = {"sjis",     "newjis",  "oldjis", "necjis", "euc",
                                            "autosjis", "autoeuc", "ascii",  "utf8"};
        for (int k = 0; k < 9; ++k)
            if (name == names[k]) return k;
        return -1;
    }
    static int EmulationByName(const std::string& name) {
        if (name == "tty") return EMU_TTY;
        if (name == "vt100") return EMU_VT100;
        if (name == "vt52") return EMU_VT52;
        return -1;
    }

    // Settings of the terminal a case may change.
    bool Setting(const std::string& name, bool on) {
        CKvlDoc& d = t_.doc;
        if (name == "glitch") {
            d.m_bCrLfGlitch = on;
        } else if (name == "autowrap") {
            d.m_bAutoWrapSetting = d.Emulator().m_bAutoWrap = on;
        } else if (name == "color") {
            d.m_bUseColor = on;
        } else if (name == "siso") {
            d.m_bSiSo = on;
        } else if (name == "widebs") {
            d.m_bWideBsOnce = on;
        } else if (name == "ignorelead") {
            d.m_bIgnoreLeadBeforeCtrl = on;
        } else if (name == "deletelf") {
            d.m_bDeleteReceivedLf = on;
        } else if (name == "crlf") {
            d.m_bReceiveCrLf = on;
        } else if (name == "logging") {
            t_.link.logging = on;
        } else if (name == "logfaithful") {
            d.m_bLogFaithful = on;
        } else if (name == "logdeletebs") {
            d.m_bLogDeleteBs = on;
        } else if (name == "logdeletenul") {
            d.m_bLogDeleteNul = on;
        } else if (name == "logdeletecr") {
            d.m_bLogDeleteLoneCr = on;
        } else if (name == "logskipkeypad") {
            d.m_bLogSkipAppKeypad = on;
        } else if (name == "logprintercontrol") {
            d.m_bLogPrinterControl = on;
        } else if (name == "printercontrol") {
            d.m_bPrintByPrinterControl = on;
        } else if (name == "printer") {
            t_.link.printer = on;
        } else if (name == "autoprotocol") {
            d.m_bAutoProtocol = on;
        } else if (name == "zmodem") {
            d.m_nDownloadProtocol = on ? PROT_ZMODEM : PROT_ASK;
            d.m_bAutoProtocol = on;
        } else if (name == "bplus") {
            d.m_nDownloadProtocol = d.m_nUploadProtocol = on ? PROT_BPLUS : PROT_ASK;
            d.m_bAutoProtocol = on;
        } else if (name == "telnet") {
            d.m_line.bTelnet = on;
            t_.link.telnet = on;
        } else if (name == "telnetbinary") {
            d.m_bTelnetBinaryActive = on;
        } else if (name == "visualbell") {
            g_bVisualBell = on;
        } else if (name == "transfer") {
            d.m_line.bTransfer = on;
        } else {
            return false;
        }
        return true;
    }

    bool LiveMode(const std::string& name) {
        CKvlDoc& d = t_.doc;
        if (name == "appcursor") return d.Emulator().m_bAppCursorMode;
        if (name == "appkeypad") return d.Emulator().m_bAppKeypadMode;
        if (name == "autowrap") return d.Emulator().m_bAutoWrap;
        if (name == "autorepeat") return d.Emulator().m_bAutoRepeat;
        if (name == "reverse") return d.Emulator().m_bReverseScreen;
        if (name == "cursor") return d.Emulator().m_bCursorVisible;
        if (name == "keyboard") return d.Emulator().m_bKeyboardUnlocked;
        if (name == "insert") return d.Emulator().m_bInsertMode;
        if (name == "localecho") return d.m_bLocalEcho;
        if (name == "sendcrlf") return d.m_bSendCrLf;
        if (name == "swapbsdel") return d.m_bSwapBsDel;
        ADD_FAILURE() << Where() << ": unknown mode " << name;
        return false;
    }

    void Command(const std::string& command, const std::string& line, std::size_t& i) {
        EmulatorTerm& t = t_;
        CKvlDoc& d = t.doc;
        if (command == "emulation") {
            const int e = EmulationByName(Word(line, i));
            ASSERT_GE(e, 0) << Where();
            ASSERT_TRUE(d.Emulator().SetEmulation(e)) << Where();
        } else if (command == "kanji" || command == "setkanji") {
            const int k = KanjiByName(Word(line, i));
            ASSERT_GE(k, 0) << Where();
            d.SetKanjiCode(k);
        } else if (command == "setemulation") {
            const int e = EmulationByName(Word(line, i));
            ASSERT_GE(e, 0) << Where();
            EXPECT_TRUE(d.Emulator().SetEmulation(e)) << Where();
        } else if (command == "size") {
            const int rows = Number(line, i);
            const int cols = Number(line, i);
            d.Emulator().SetScreenSize(rows, cols);
            ASSERT_TRUE(d.Emulator().AllocScreenPlanes()) << Where();
        } else if (command == "tab") {
            g_nTermTab = Number(line, i);
            ASSERT_TRUE(d.Emulator().AllocScreenPlanes()) << Where();
        } else if (command == "set") {
            const std::string name = Word(line, i);
            const bool on = YesNo(line, i);
            EXPECT_TRUE(Setting(name, on)) << Where() << ": unknown setting";
        } else if (command == "push") {
            t.Push(Bytes(line, i));
        } else if (command == "pushsplit") {
            for (char b : Bytes(line, i)) t.Push(std::string(1, b));
        } else if (command == "local") {
            t.Push(Bytes(line, i), true, false);
        } else if (command == "localconv") {
            t.Push(Bytes(line, i), true, true);
        } else if (command == "sjis") {
            t.Push(Sjis(Bytes(line, i)));
        } else if (command == "send") {
            for (char b : Bytes(line, i)) d.Emulator().SendConvertedByte(static_cast<uint8_t>(b));
        } else if (command == "row") {
            const int row = Number(line, i);
            EXPECT_EQ(t.RowUtf8(row), Bytes(line, i)) << Where();
        } else if (command == "rowbytes") {
            const int row = Number(line, i);
            EXPECT_EQ(Hex(t.RowBytes(row)), Hex(Bytes(line, i))) << Where();
        } else if (command == "ring") {
            const int n = Number(line, i);
            EXPECT_EQ(t.RingUtf8(n), Bytes(line, i)) << Where();
        } else if (command == "ringbytes") {
            const int n = Number(line, i);
            EXPECT_EQ(Hex(t.RingBytes(n)), Hex(Bytes(line, i))) << Where();
        } else if (command == "ringlast") {
            EXPECT_EQ(t.RingUtf8(d.Screen().RingLastLine()), Bytes(line, i)) << Where();
        } else if (command == "ringcol") {
            EXPECT_EQ(d.Screen().RingColumn(), Number(line, i)) << Where();
        } else if (command == "ringlines") {
            EXPECT_EQ(d.Screen().RingLastLine() + 1, Number(line, i)) << Where();
        } else if (command == "cursor") {
            const int row = Number(line, i);
            const int col = Number(line, i);
            EXPECT_EQ(d.Screen().CursorRow(), row) << Where();
            EXPECT_EQ(d.Screen().CursorCol(), col) << Where();
        } else if (command == "pending") {
            EXPECT_EQ(d.Screen().WrapPending(), YesNo(line, i)) << Where();
        } else if (command == "region") {
            const int top = Number(line, i);
            const int bottom = Number(line, i);
            EXPECT_EQ(d.Screen().ScrollTop(), top) << Where();
            EXPECT_EQ(d.Screen().ScrollBottom(), bottom) << Where();
        } else if (command == "attr") {
            const int row = Number(line, i);
            const int col = Number(line, i);
            EXPECT_EQ(d.Screen().RowAttrs(Row(row))[col], Number(line, i)) << Where();
        } else if (command == "font") {
            const int row = Number(line, i);
            const int col = Number(line, i);
            EXPECT_EQ(d.Screen().RowFontClasses(Row(row))[col], Number(line, i)) << Where();
        } else if (command == "answer") {
            EXPECT_EQ(Hex(t.link.answers), Hex(Bytes(line, i))) << Where();
            t.link.answers.clear();
        } else if (command == "sent") {
            EXPECT_EQ(Hex(t.link.sent), Hex(Bytes(line, i))) << Where();
            t.link.sent.clear();
        } else if (command == "out") {
            EXPECT_EQ(Hex(t.output), Hex(Bytes(line, i))) << Where();
            t.output.clear();
        } else if (command == "log") {
            EXPECT_EQ(Hex(t.link.log), Hex(Bytes(line, i))) << Where();
        } else if (command == "printed") {
            EXPECT_EQ(Hex(t.link.printed), Hex(Bytes(line, i))) << Where();
        } else if (command == "downloads") {
            EXPECT_EQ(t.link.downloads, Number(line, i)) << Where();
        } else if (command == "bells") {
            EXPECT_EQ(static_cast<int>(t.link.statusIds.size()), Number(line, i)) << Where();
            // The status bar shows the bell's text: the table must have it.
            for (unsigned id : t.link.statusIds)
                EXPECT_FALSE(resources::LoadString(id).empty()) << Where() << ": status text " << id;
        } else if (command == "mode") {
            const std::string name = Word(line, i);
            EXPECT_EQ(LiveMode(name), YesNo(line, i)) << Where() << ": mode " << name;
        } else if (command == "fontnow") {
            EXPECT_EQ(d.Screen().m_chFontClass, Number(line, i)) << Where();
        } else if (command == "attrnow") {
            EXPECT_EQ(d.Screen().m_chAttr, Number(line, i)) << Where();
        } else if (command == "columns") {
            EXPECT_EQ(d.Screen().ScreenColumns(), Number(line, i)) << Where();
        } else if (command == "working") {
            EXPECT_EQ(d.Emulator().m_nKanjiWorking, Number(line, i)) << Where();
        } else {
            ADD_FAILURE() << Where() << ": unknown command " << command;
        }
    }

    EmulatorTerm& t_;
    int line_ = 0;
    std::string text_;
};

// One case of a table: its name (a test name) and its script.
struct ScriptCase {
    const char* name;
    const char* script;
};

inline std::string ScriptCaseName(const ::testing::TestParamInfo<ScriptCase>& info) {
    return info.param.name;
}

}  // namespace kvtest
