// termreplay: feeds a recorded byte stream through the terminal emulator (CKvlDoc::ProcessReceivedBytes)
// in chunks of at most 4096 bytes and prints what the terminal shows.
//
// Output: one line per screen row, the cells converted to UTF-8 (a double-byte character is one
// character), trailing blanks removed; on a UTF-8 screen only the cells that fit in the row's display
// width. With --ring the back-scroll ring's lines instead; with --attrs, after the rows, one line per row
// of its attribute bytes in hex. Every answer the terminal sends to the host goes to standard error as
// one line of two-digit hex bytes separated by blanks. Exit status 0, 1 on a read error, 2 on a usage
// error.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"

namespace {

// Sizes both the read buffer and, doubled plus one (8193 bytes), the output buffer given to
// ProcessReceivedBytes. An escape sequence or a character that straddles a 4096-byte boundary
// reaches the emulator in two calls on the same document.
constexpr size_t kChunk = 4096;

// The initial values are what a run without options uses. A null file means standard input, as
// does the name "-".
struct Options {
    int emulation = EMU_VT100;
    int kanji = KANJI_SJIS;
    int rows = kDefaultScreenRows;
    int cols = kDefaultScreenColumns;
    bool ring = false;
    bool attrs = false;
    const char* file = nullptr;
};

// The position in this table is the code itself: ParseArgs stores the index in opt.kanji and main
// hands it to SetKanjiCode, so the order must agree with the KANJI_ constants. "utf8", for
// example, gives 8. The search loop in ParseArgs has the count 9 written out, so a new name needs
// that changed too.
constexpr std::string_view kKanjiNames[] = {"sjis",     "newjis",  "oldjis", "necjis", "euc",
                                            "autosjis", "autoeuc", "ascii",  "utf8"};

void Usage() {
    std::fputs(
        "usage: termreplay [--emulation tty|vt100|vt52]\n"
        "                  [--kanji sjis|newjis|oldjis|necjis|euc|autosjis|autoeuc|ascii|utf8]\n"
        "                  [--rows N] [--cols N] [--ring] [--attrs] [FILE]\n"
        "Feeds FILE (or standard input) through the terminal emulator and prints the screen as UTF-8.\n",
        stderr);
}

// The whole text must be a decimal number: "80x" stops at the x and is refused, as are an empty
// text, a leading plus and a value too big for int. Both bounds are allowed, and out keeps its old
// value on failure.
bool ParseNumber(std::string_view text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

// 0 when the options are good, else the exit status.
int ParseArgs(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures i by reference, so taking the value also moves the loop past it. The next
        // argument is taken whatever it looks like: in "--kanji --ring", "--ring" becomes the
        // kanji name and is then refused as unknown.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "termreplay: %s needs a value\n", argv[i]);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--emulation") {
            const char* v = value();
            if (!v) return 2;
            const std::string_view name = v;
            if (name == "tty") {
                opt.emulation = EMU_TTY;
            } else if (name == "vt100") {
                opt.emulation = EMU_VT100;
            } else if (name == "vt52") {
                opt.emulation = EMU_VT52;
            } else {
                std::fprintf(stderr, "termreplay: unknown emulation '%s' (tty, vt100 or vt52)\n", v);
                return 2;
            }
        } else if (arg == "--kanji") {
            const char* v = value();
            if (!v) return 2;
            // Drops the default first, so that a name not in the table is noticed instead of
            // leaving the earlier code in force.
            opt.kanji = -1;
            for (int k = 0; k < 9; ++k)
                if (kKanjiNames[k] == v) opt.kanji = k;
            if (opt.kanji < 0) {
                std::fprintf(
                    stderr,
                    "termreplay: unknown kanji code '%s' (sjis, newjis, oldjis, necjis, euc, autosjis, "
                    "autoeuc, ascii or utf8)\n",
                    v);
                return 2;
            }
        } else if (arg == "--rows" || arg == "--cols") {
            const bool rows = arg == "--rows";
            const char* v = value();
            if (!v) return 2;
            const int low = rows ? kMinScreenRows : kMinScreenColumns;
            const int high = rows ? kMaxScreenRows : kMaxScreenColumns;
            // The conditional yields a reference to the chosen field, so ParseNumber writes
            // straight into opt.rows or opt.cols.
            if (!ParseNumber(v, low, high, rows ? opt.rows : opt.cols)) {
                std::fprintf(stderr, "termreplay: %s wants a number from %d to %d, not '%s'\n",
                             rows ? "--rows" : "--cols", low, high, v);
                return 2;
            }
        } else if (arg == "--ring") {
            opt.ring = true;
        } else if (arg == "--attrs") {
            opt.attrs = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            // Must not be 0, which main takes as leave to go on and read the input.
            return 1;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (opt.file) {
                std::fputs("termreplay: only one input file\n", stderr);
                return 2;
            }
            opt.file = argv[i];
        } else {
            std::fprintf(stderr, "termreplay: unknown option '%s'\n", argv[i]);
            Usage();
            return 2;
        }
    }
    // Combinations are checked after the loop, so the order of the options on the command line
    // does not matter.
    if (opt.ring && opt.attrs) {
        std::fputs("termreplay: --attrs shows the screen's attributes; the ring has none\n", stderr);
        return 2;
    }
    // For EMU_TTY main allocates no screen planes and prints the ring, so there are no attribute
    // rows to show.
    if (opt.attrs && opt.emulation == EMU_TTY) {
        std::fputs("termreplay: --attrs needs a screen emulation (vt100 or vt52)\n", stderr);
        return 2;
    }
    return 0;
}

// The answers to the host, as vtermreplay prints them.
class AnswerPrinter : public EmulatorLink {
  public:
    bool SendLineString(CKvlDoc&, const char* bytes, int count) override {
        // The blank goes before every byte but the first, so ESC [ c prints as "1b 5b 63". The
        // cast keeps a byte such as 9b from being sign-extended to ffffff9b where char is signed.
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, i ? " %02x" : "%02x", static_cast<unsigned char>(bytes[i]));
        std::fputc('\n', stderr);
        return true;
    }
};

// A row of blanks still prints as an empty line, so output lines keep matching screen rows by
// number.
void TrimAndPrint(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// A UTF-8 screen row: the cells that fit in the display width, surrogate pairs joined.
std::string WideRowText(const CKvlDoc& doc, int row) {
    const char16_t* cells = doc.Screen().RowWide(Row(row));
    const int columns = doc.Screen().ScreenColumns();
    std::string line;
    int width = 0;
    // Two counts run here: cell steps through UTF-16 units, width adds up display columns. On an
    // 80-column row that starts with 40 double-width characters of one cell each, width is 80
    // after 40 cells; the next one-column cell makes it 81 and ends the row.
    for (int cell = 0; cell < columns; ++cell) {
        const char16_t u = cells[cell];
        width += GetCachedCharColumns(u);
        if (width > columns) break;
        // The bound on cell + 1 keeps a high half in the last cell from reading past the row.
        // Worked example: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, in hex.
        if (u >= 0xD800 && u <= 0xDBFF && cell + 1 < columns && cells[cell + 1] >= 0xDC00 &&
            cells[cell + 1] <= 0xDFFF) {
            platform::codepage::AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (cells[cell + 1] - 0xDC00), line);
            // Steps over the low half, so that the loop does not print it again, and still counts
            // its width.
            width += GetCachedCharColumns(cells[++cell]);
            continue;
        }
        platform::codepage::AppendUtf8(u, line);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (const int rc = ParseArgs(argc, argv, opt)) return rc;

    std::FILE* in = stdin;
    if (opt.file && std::string_view(opt.file) != "-") {
        in = std::fopen(opt.file, "rb");
        if (!in) {
            std::fprintf(stderr, "termreplay: cannot open '%s': %s\n", opt.file, std::strerror(errno));
            return 1;
        }
    }

    CKvlDoc doc;
    AnswerPrinter answers;
    doc.Emulator().SetEmulatorLink(&answers);
    if (!doc.OnNewDocument()) {
        std::fputs("termreplay: the terminal could not be set up\n", stderr);
        return 1;
    }
    // A recording is the bytes as a program wrote them, not a telnet stream.
    doc.Line().m_line.bTelnet = false;
    doc.SetKanjiCode(opt.kanji);
    doc.Emulator().SetScreenSize(opt.rows, opt.cols);
    // The screen planes are allocated only once the emulation is set, and not at all for EMU_TTY.
    if (!doc.Emulator().SetEmulation(opt.emulation) ||
        (opt.emulation != EMU_TTY && !doc.Emulator().AllocScreenPlanes())) {
        std::fputs("termreplay: no memory for the screen\n", stderr);
        return 1;
    }

    static uint8_t buf[kChunk];
    static char out[2 * kChunk + 1];
    size_t n;
    // The out buffer is only working space for the call; what gets printed is read from
    // doc.Screen() after the loop. fread returns 0 at the end of the input and on an error alike.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        doc.ProcessReceivedBytes(out, sizeof out, buf, static_cast<int>(n), false, false);
    // Tells an error from the end of input, and has to be asked before fclose, after which the
    // stream may not be used. On an error no part of the screen is printed.
    const bool failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "termreplay: read error on '%s'\n", opt.file ? opt.file : "-");
        return 1;
    }

    // EMU_TTY prints the ring even without --ring. RingLastLine is itself a line to print, hence
    // the <= below.
    if (opt.ring || opt.emulation == EMU_TTY) {
        for (int line = 0; line <= doc.Screen().RingLastLine(); ++line) {
            const char* text = doc.Screen().GetLineText(RingLine(line));
            // Bounds the length at kRingLineBytes, so a line that fills its slot without a
            // terminating NUL is not read beyond it.
            const size_t length = strnlen(text, kRingLineBytes);
            TrimAndPrint(platform::codepage::ToUtf8(std::string_view(text, length)));
        }
    } else {
        for (int row = 0; row < doc.Screen().ScreenRows(); ++row) {
            // A UTF-8 screen is read as 16-bit cells, any other as bytes. The byte row is
            // converted in one call, which keeps the two halves of a double-byte character
            // together.
            if (doc.IsUtf8()) {
                TrimAndPrint(WideRowText(doc, row));
            } else {
                const std::string_view cells(doc.Screen().RowChars(Row(row)),
                                             static_cast<size_t>(doc.Screen().ScreenColumns()));
                TrimAndPrint(platform::codepage::ToUtf8(cells));
            }
        }
        if (opt.attrs) {
            for (int row = 0; row < doc.Screen().ScreenRows(); ++row) {
                const uint8_t* attrs = doc.Screen().RowAttrs(Row(row));
                std::string line;
                // Exactly enough for a blank, two digits and the terminating NUL; an attribute is
                // a uint8_t, so it never needs a third digit.
                char hex[4];
                for (int col = 0; col < doc.Screen().ScreenColumns(); ++col) {
                    std::snprintf(hex, sizeof hex, col ? " %02x" : "%02x", attrs[col]);
                    line += hex;
                }
                line += '\n';
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
        }
    }
    // answers is declared after doc and so is destroyed first; detaching it leaves doc no pointer
    // to a dead object during its own destruction.
    doc.Emulator().SetEmulatorLink(nullptr);
    // Output may still sit in the stdio buffer, so a full disk or closed pipe can show up only at
    // this flush; it then turns the exit status to 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
