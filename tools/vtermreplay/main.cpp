// vtermreplay: feeds a recorded byte stream through libvterm and prints the screen in the same form as
// termreplay, so that the two can be compared line by line. libvterm stands for a modern xterm-like
// VT100 with UTF-8; it has no VT52, no TTY mode and no Japanese codes, so only those options are taken.
//
// Output: one line per row, each cell converted to UTF-8, trailing blanks removed; the second cell of a
// double-width character prints nothing. Every answer the terminal would send to the host goes to
// standard error as one line of hexadecimal bytes.

#include <vterm.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace {

// The same chunk size as termreplay, so that sequences split across reads are exercised alike.
constexpr size_t kChunk = 4096;
// Our screen holds at most 255 columns; the same bound keeps the two tools' accepted sizes alike.
constexpr int kMaxSize = 255;
// libvterm marks the right half of a double-width character with this value in chars[0].
constexpr uint32_t kWideTail = 0xFFFFFFFFu;

struct Options {
    int rows = 24;
    int cols = 80;
    const char* file = nullptr;
};

void Usage() {
    std::fputs(
        "usage: vtermreplay [--emulation vt100] [--kanji utf8] [--rows N] [--cols N] [FILE]\n"
        "Feeds FILE (or standard input) through libvterm and prints the screen as UTF-8 text.\n",
        stderr);
}

bool ParseSize(std::string_view text, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxSize) {
        return false;
    }
    out = value;
    return true;
}

// Returns 0 on success, else the exit code to end with.
int ParseArgs(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vtermreplay: %.*s needs a value\n", static_cast<int>(name.size()),
                             name.data());
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--emulation") {
            const char* v = value(arg);
            if (!v) return 2;
            if (std::string_view(v) != "vt100") {
                std::fprintf(stderr,
                             "vtermreplay: emulation '%s' is not available: libvterm emulates only vt100\n",
                             v);
                return 2;
            }
        } else if (arg == "--kanji") {
            const char* v = value(arg);
            if (!v) return 2;
            if (std::string_view(v) != "utf8") {
                std::fprintf(stderr,
                             "vtermreplay: kanji code '%s' is not available: convert the input to UTF-8 "
                             "first (iconv) and use --kanji utf8\n",
                             v);
                return 2;
            }
        } else if (arg == "--rows" || arg == "--cols") {
            const char* v = value(arg);
            if (!v) return 2;
            if (!ParseSize(v, arg == "--rows" ? opt.rows : opt.cols)) {
                std::fprintf(stderr, "vtermreplay: %s wants a number from 1 to %d, not '%s'\n", argv[i - 1],
                             kMaxSize, v);
                return 2;
            }
        } else if (arg == "--ring" || arg == "--attrs") {
            std::fprintf(stderr,
                         "vtermreplay: %s is not available: the reference gives the text screen only\n",
                         argv[i]);
            return 2;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 1;
        } else if (arg == "-" || arg.empty() || arg[0] != '-') {
            if (opt.file) {
                std::fputs("vtermreplay: only one input file\n", stderr);
                return 2;
            }
            opt.file = argv[i];
        } else {
            std::fprintf(stderr, "vtermreplay: unknown option '%s'\n", argv[i]);
            Usage();
            return 2;
        }
    }
    return 0;
}

void PrintAnswer(const char* s, size_t len, void*) {
    for (size_t i = 0; i < len; ++i) {
        std::fprintf(stderr, i ? " %02x" : "%02x", static_cast<unsigned char>(s[i]));
    }
    std::fputc('\n', stderr);
}

std::string RowText(const VTermScreen* screen, int row, int cols) {
    std::string line;
    for (int col = 0; col < cols; ++col) {
        VTermScreenCell cell;
        if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &cell)) {
            line += ' ';
            continue;
        }
        if (cell.chars[0] == kWideTail) continue;
        if (cell.chars[0] == 0) {
            line += ' ';
            continue;
        }
        // A cell may carry combining characters after its base; they belong to the same cell.
        // libvterm keeps what F4 90.. and the old 5- and 6-byte forms decode to, past U+10FFFF: such
        // a cell prints nothing, as it always has here.
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
            if (cell.chars[k] <= 0x10FFFF) platform::codepage::AppendUtf8(cell.chars[k], line);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (int rc = ParseArgs(argc, argv, opt)) return rc;

    std::FILE* in = stdin;
    if (opt.file && std::string_view(opt.file) != "-") {
        in = std::fopen(opt.file, "rb");
        if (!in) {
            std::fprintf(stderr, "vtermreplay: cannot open '%s': %s\n", opt.file, std::strerror(errno));
            return 1;
        }
    }

    VTerm* vt = vterm_new(opt.rows, opt.cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, PrintAnswer, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Mode 47 switches screens as an xterm does; the emulator's differences are in the fixtures' notes.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);

    static char buf[kChunk];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) vterm_input_write(vt, buf, n);
    bool failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "vtermreplay: read error on '%s'\n", opt.file ? opt.file : "-");
        vterm_free(vt);
        return 1;
    }
    vterm_screen_flush_damage(screen);

    for (int row = 0; row < opt.rows; ++row) {
        std::string line = RowText(screen, row, opt.cols);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    vterm_free(vt);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
