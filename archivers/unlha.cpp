// The archiver's entry points: the command line parsed into arguments here (no shell ever sees it),
// and one command at a time.
#include "archivers/unlha.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/lzh_archive.h"
#include "archivers/lzh_writer.h"
#include "platform/codepage.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_cursorMode{1};
std::atomic<int> g_backgroundMode{0};

// Blanks separate arguments; double quotes group, "" inside quotes is a quote. Neither a blank nor a
// quote is ever the second byte of a double-byte character, so bytes can be looked at one by one.
std::vector<std::string> SplitArguments(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false, inQuotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inArgument) out.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            continue;
        }
        current.push_back(c);
    }
    if (inArgument) out.push_back(std::move(current));
    return out;
}

void CopyOut(std::string_view text, char* output, uint32_t size) {
    if (output == nullptr || size == 0) return;
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    // Never cut a double-byte character in two.
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = platform::codepage::CharLength(text, i);
        if (i + len > n) break;
        i += len;
    }
    std::memcpy(output, text.data(), i);
    output[i] = '\0';
}

class RunningGuard {
  public:
    RunningGuard() : first_(g_running.fetch_add(1) == 0) {}
    ~RunningGuard() { g_running.fetch_sub(1); }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    bool first() const { return first_; }

  private:
    bool first_;
};

// The name a file is stored under: the last part of its path.
std::string MemberName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "a ARCHIVE FILE...": each file added under its own name. A file counts as added only when the archive
// read back holds exactly its bytes with a good CRC: the caller may delete it on that word.
int Append(const std::vector<std::string>& names, std::string& report) {
    const std::string& archive = names[0];
    std::vector<archivers::LzhSource> sources;
    for (std::size_t i = 1; i < names.size(); ++i) sources.push_back({MemberName(names[i]), names[i]});
    std::string error;
    if (!archivers::AddToLzhArchive(archive, sources, &error)) {
        // The archive as it was is untouched: the writer replaces it only when the new one is whole.
        report = error + "\n";
        return UNLHA_ERROR_WRITE;
    }
    int code = UNLHA_OK;
    const std::string nativeArchive = platform::codepage::ToUtf8(archive);
    for (const archivers::LzhSource& s : sources) {
        const bool held = archivers::ArchiveHoldsFile(nativeArchive, s.name, platform::codepage::ToUtf8(s.path));
        report += s.name + (held ? "\tadded\n" : "\tdamaged: the archive does not hold its bytes\n");
        if (!held) code = UNLHA_ERROR_DAMAGED;
    }
    return code;
}

int Run(std::string_view commandLine, std::string& report) {
    const std::vector<std::string> args = SplitArguments(commandLine);
    if (args.empty()) {
        report = "no command\n";
        return UNLHA_ERROR_COMMAND;
    }
    std::string command = args[0];
    for (char& c : command) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (command != "x" && command != "e" && command != "a") {
        report = "unknown command: " + args[0] + "\n";
        return UNLHA_ERROR_COMMAND;
    }
    std::vector<std::string> names;
    bool switches = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (switches && a == "--") {
            switches = false;
        } else if (switches && a.size() > 1 && a[0] == '-') {
            // -n (no progress window, with or without a level) is the only switch: this library shows
            // no window anyway.
            if (a[1] != 'n' && a[1] != 'N') {
                report = "unknown switch: " + a + "\n";
                return UNLHA_ERROR_COMMAND;
            }
        } else {
            names.push_back(a);
        }
    }
    if (command == "a") {
        if (names.size() < 2 || std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) {
            report = "the command takes an archive and the files to add\n";
            return UNLHA_ERROR_COMMAND;
        }
        return Append(names, report);
    }
    if (names.empty() || names.size() > 2 || names[0].empty()) {
        report = "the command takes an archive and at most a destination folder\n";
        return UNLHA_ERROR_COMMAND;
    }
    const std::string archive = platform::codepage::ToUtf8(names[0]);
    std::string folder = names.size() > 1 ? platform::codepage::ToUtf8(names[1]) : std::string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    archivers::ExtractResult r = archivers::Extract(archive, folder, command == "x");
    report = std::move(r.report);
    return r.code;
}

}  // namespace

KV_EXPORT int Unlha(void* /*window*/, const char* commandLine, char* output, uint32_t outputSize) {
    RunningGuard guard;
    std::string report;
    int code;
    if (!guard.first()) {
        report = "another command is running\n";
        code = UNLHA_ERROR_RUNNING;
    } else {
        code = Run(commandLine ? commandLine : "", report);
    }
    CopyOut(report, output, outputSize);
    return code;
}

KV_EXPORT uint16_t UnlhaGetVersion(void) {
    return kUnlhaVersion;
}

KV_EXPORT int UnlhaGetRunning(void) {
    return g_running.load() > 0 ? 1 : 0;
}

KV_EXPORT int UnlhaCheckArchive(const char* archive, int mode) {
    if (archive == nullptr) return 0;
    return archivers::CheckArchive(platform::codepage::ToUtf8(archive), mode) ? 1 : 0;
}

KV_EXPORT int UnlhaSetCursorMode(int on) {
    g_cursorMode.store(on);
    return 1;
}

KV_EXPORT int UnlhaSetBackGroundMode(int on) {
    g_backgroundMode.store(on);
    return 1;
}
