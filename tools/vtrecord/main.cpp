// vtrecord: records what a full-screen program writes to its terminal, for the emulator's replay
// fixtures. The program runs on a pseudo-terminal whose master we hold; a libvterm screen follows the
// output so that the queries the program makes (device attributes, cursor position, status) get the
// answers our emulator would give, with the cursor where a real terminal would have it. A small script
// feeds the keys and cuts the output into one file per screen.
//
// Script lines (a '#' line is a comment; TEXT takes \e \r \n \t \\ and \xHH):
//   until TEXT     wait until the output since the last cut contains TEXT, then until it is quiet
//   quiet MS       wait until nothing has come for MS milliseconds
//   send TEXT      type TEXT
//   save FILE      write the output since the last cut to FILE and start a new cut
//   drop           forget the output since the last cut
//   exit           wait until the program has ended (its last output belongs to the current cut)
//
// Not run by the tests: re-record by hand with tests/terminal/data/vt/record.sh.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// Every wait has a bound so that a program that never shows its prompt fails the recording instead
// of hanging it.
constexpr int kUntilTimeoutMs = 15000;
constexpr int kExitTimeoutMs = 10000;
// Output is taken as finished for a screen once the program has been silent this long.
constexpr int kSettleMs = 300;

struct Recorder {
    int master = -1;
    pid_t child = -1;
    bool childDone = false;
    int childStatus = 0;
    VTerm* vt = nullptr;
    std::string cut;  // output since the last cut
    std::string log;  // what was asked and answered, for the person re-recording
};

std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'e':
                out += '\x1b';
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
            case 'x':
                if (i + 2 < s.size()) {
                    out +=
                        static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void WriteAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::fprintf(stderr, "vtrecord: write to the terminal failed: %s\n", std::strerror(errno));
            return;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
}

// Our emulator answers three queries only: primary device attributes, status and cursor position.
// libvterm knows more (secondary attributes, mode and setting requests); those answers are withheld so
// that the program sees what it would see on our terminal.
bool OurEmulatorAnswers(std::string_view a) {
    if (a == "\x1b[?1;2c" || a == "\x1b[0n") return true;
    if (a.size() >= 6 && a.substr(0, 2) == "\x1b[" && a.back() == 'R') {
        for (char c : a.substr(2, a.size() - 3))
            if (!(c == ';' || (c >= '0' && c <= '9'))) return false;
        return true;
    }
    return false;
}

void OnAnswer(const char* s, size_t len, void* user) {
    auto& r = *static_cast<Recorder*>(user);
    std::string_view a(s, len);
    if (OurEmulatorAnswers(a)) {
        WriteAll(r.master, a);
        r.log += "answered " + Printable(a) + "\n";
    } else {
        r.log += "withheld " + Printable(a) + "\n";
    }
}

// Reads what arrives within `ms`: the byte count, 0 for nothing, -1 once the terminal is closed.
ssize_t Pump(Recorder& r, int ms) {
    pollfd p{r.master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    char buf[4096];
    ssize_t got = read(r.master, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (got <= 0) return -1;  // EIO: every slave descriptor is closed
    r.cut.append(buf, static_cast<size_t>(got));
    vterm_input_write(r.vt, buf, static_cast<size_t>(got));
    return got;
}

int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits until nothing arrived for `ms`. Returns false when the output ended.
bool Quiet(Recorder& r, int ms) {
    size_t seen = r.cut.size();
    auto last = Clock::now();
    while (ElapsedMs(last) < ms) {
        if (Pump(r, ms - ElapsedMs(last)) < 0) return false;
        if (r.cut.size() != seen) {
            seen = r.cut.size();
            last = Clock::now();
        }
    }
    return true;
}

bool Until(Recorder& r, const std::string& text) {
    auto start = Clock::now();
    while (r.cut.find(text) == std::string::npos) {
        if (ElapsedMs(start) > kUntilTimeoutMs) {
            std::fprintf(stderr, "vtrecord: '%s' did not come within %d ms\n", Printable(text).c_str(),
                         kUntilTimeoutMs);
            return false;
        }
        if (Pump(r, 100) < 0) {
            std::fprintf(stderr, "vtrecord: the program ended before '%s'\n", Printable(text).c_str());
            return false;
        }
    }
    Quiet(r, kSettleMs);
    return true;
}

bool WaitExit(Recorder& r) {
    auto start = Clock::now();
    bool open = true;
    while (!r.childDone && ElapsedMs(start) < kExitTimeoutMs) {
        if (open) {
            open = Pump(r, 100) >= 0;
        } else {
            usleep(10000);
        }
        if (waitpid(r.child, &r.childStatus, WNOHANG) == r.child) r.childDone = true;
    }
    // What the program wrote just before it ended may still be waiting in the terminal.
    while (open && Pump(r, 100) > 0) {
    }
    if (!r.childDone) {
        std::fputs("vtrecord: the program did not end\n", stderr);
        return false;
    }
    return true;
}

bool SaveCut(Recorder& r, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(r.cut.data(), static_cast<std::streamsize>(r.cut.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vtrecord: cannot write '%s'\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "vtrecord: %s: %zu bytes\n", path.c_str(), r.cut.size());
    if (!r.log.empty()) std::fprintf(stderr, "%s", r.log.c_str());
    r.log.clear();
    r.cut.clear();
    return true;
}

bool RunScript(Recorder& r, std::istream& script) {
    std::string line;
    int lineNo = 0;
    while (std::getline(script, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find(' ');
        std::string cmd = line.substr(0, sp);
        std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
        bool ok = true;
        if (cmd == "until") {
            ok = Until(r, Unescape(arg));
        } else if (cmd == "quiet") {
            Quiet(r, std::atoi(arg.c_str()));
        } else if (cmd == "send") {
            WriteAll(r.master, Unescape(arg));
        } else if (cmd == "save") {
            ok = SaveCut(r, arg);
        } else if (cmd == "drop") {
            r.cut.clear();
            r.log.clear();
        } else if (cmd == "exit") {
            ok = WaitExit(r);
        } else {
            std::fprintf(stderr, "vtrecord: script line %d: unknown command '%s'\n", lineNo, cmd.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "vtrecord: script line %d failed: %s\n", lineNo, line.c_str());
            return false;
        }
    }
    return true;
}

void Usage() {
    std::fputs(
        "usage: vtrecord [--rows N] [--cols N] [--term NAME] --script FILE -- /PATH/PROGRAM [ARGS...]\n"
        "Runs PROGRAM on a pseudo-terminal, types the script's keys and saves its output screen by screen.\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 24, cols = 80;
    std::string term = "vt100";
    std::string scriptPath;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        if (a == "--rows") {
            rows = std::atoi(argv[++i]);
        } else if (a == "--cols") {
            cols = std::atoi(argv[++i]);
        } else if (a == "--term") {
            term = argv[++i];
        } else if (a == "--script") {
            scriptPath = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (i >= argc || scriptPath.empty() || rows < 2 || rows > 255 || cols < 2 || cols > 255) {
        Usage();
        return 2;
    }
    std::ifstream script(scriptPath);
    if (!script) {
        std::fprintf(stderr, "vtrecord: cannot read '%s'\n", scriptPath.c_str());
        return 2;
    }

    Recorder r;
    r.vt = vterm_new(rows, cols);
    vterm_set_utf8(r.vt, 1);
    vterm_output_set_callback(r.vt, OnAnswer, &r);
    VTermScreen* screen = vterm_obtain_screen(r.vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    r.child = forkpty(&r.master, nullptr, nullptr, &ws);
    if (r.child < 0) {
        std::fprintf(stderr, "vtrecord: forkpty: %s\n", std::strerror(errno));
        return 1;
    }
    if (r.child == 0) {
        // A fixed environment keeps re-recordings comparable: no inherited colours, locale or size.
        std::string termVar = "TERM=" + term;
        const char* home = std::getenv("HOME");
        std::string homeVar = std::string("HOME=") + (home ? home : "/tmp");
        char* env[] = {termVar.data(),
                       const_cast<char*>("LANG=C.UTF-8"),
                       const_cast<char*>("LC_ALL=C.UTF-8"),
                       const_cast<char*>("TZ=UTC"),
                       const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"),
                       homeVar.data(),
                       nullptr};
        execve(argv[i], &argv[i], env);
        std::fprintf(stderr, "vtrecord: cannot run '%s': %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }

    bool ok = RunScript(r, script);
    if (!r.childDone) {
        kill(r.child, SIGHUP);
        WaitExit(r);
        if (!r.childDone) {
            kill(r.child, SIGKILL);
            waitpid(r.child, &r.childStatus, 0);
        }
    }
    if (!r.cut.empty())
        std::fprintf(stderr, "vtrecord: %zu bytes after the last cut not saved\n", r.cut.size());
    close(r.master);
    vterm_free(r.vt);
    return ok ? 0 : 1;
}
