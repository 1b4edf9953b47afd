/*
 * Drives NetworkManager connections by running nmcli as a child process and reading its exit
 * status and terse output. Queries run on the caller's thread, while each dial gets a thread that
 * reports through the notifier. Handles are numbers this class assigns to connection names, so
 * calls that take a handle first turn it back into a name. The mutex guards the handle, error and
 * thread tables and is not held while nmcli runs or a notifier is called.
 */
#include "platform/dialup_nmcli.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

namespace {

// Checked before each append, so the kept output may pass it by less than one 4096-byte read.
constexpr std::size_t kOutputLimit = 64 * 1024;
constexpr uint32_t kGone = 6;
constexpr uint32_t kNoEntry = 623;

// nmcli's terse output escapes ':' and '\\' with a backslash.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bytes a\:b become a:b. A lone backslash at the very end is kept.
        if (field[i] == '\\' && i + 1 < field.size()) ++i;
        out += field[i];
    }
    return out;
}

}  // namespace

NmcliDialUp::NmcliDialUp(std::string program) : program_(std::move(program)) {}

NmcliDialUp::~NmcliDialUp() {
    // The threads use this object, so they must finish before its members go. Destruction can
    // therefore wait for a dial still in progress.
    for (std::thread& t : dials_) t.join();
}

// Returns the exit status, or -1 when the program could not be started or did not exit normally.
// The arguments go to it directly, without a shell, so spaces and quotes in a name need no
// escaping.
int NmcliDialUp::Run(const std::vector<std::string>& argv, std::string& out) {
    out.clear();
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made for its
    // standard output stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must be closed before reading, or the read loop would never see the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past the limit is still read and thrown away, since a full pipe would block the
        // child and waitpid would then wait forever.
        if (out.size() < kOutputLimit) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool NmcliDialUp::Installed(const std::string& program) {
    std::string out;
    return Run({program, "--version"}, out) == 0;
}

std::vector<std::string> NmcliDialUp::Names(bool active) {
    std::vector<std::string> argv{program_, "-t", "-f", "NAME", "connection", "show"};
    if (active) argv.push_back("--active");
    std::string out;
    std::vector<std::string> names;
    // A failed run looks like an empty list, so GetEntryParams then answers kNoEntry and GetStatus
    // answers kGone.
    if (Run(argv, out) != 0) return names;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string name = Unescape(std::string_view(out).substr(start, end - start));
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

DialUpHandle NmcliDialUp::HandleOf(const std::string& entry) {
    std::lock_guard lock(mutex_);
    // One name keeps one handle, so dialling an entry again, or finding it active, gives the
    // number handed out before.
    for (const auto& [h, name] : handles_)
        if (name == entry) return h;
    const DialUpHandle h = next_++;
    handles_[h] = entry;
    return h;
}

std::vector<std::string> NmcliDialUp::Entries() {
    std::vector<std::string> out;
    for (std::string& n : Names(false))
        if (DialUpEntryNameIsValid(n)) out.push_back(std::move(n));
    return out;
}

std::vector<DialUpConnection> NmcliDialUp::Connections() {
    std::vector<DialUpConnection> out;
    for (std::string& n : Names(true)) {
        // Active connections that were not dialled here get a handle too, and can be hung up with
        // it.
        const DialUpHandle h = HandleOf(n);
        out.push_back({h, std::move(n)});
    }
    return out;
}

uint32_t NmcliDialUp::GetEntryParams(std::string_view entry, DialUpParams& out) {
    if (!DialUpEntryNameIsValid(entry)) return kNoEntry;
    for (const std::string& n : Names(false)) {
        if (n == entry) {
            out = DialUpParams{};
            out.entry = n;
            // NetworkManager holds the profile's secrets itself.
            out.passwordSaved = true;
            return 0;
        }
    }
    return kNoEntry;
}

uint32_t NmcliDialUp::Dial(const DialUpParams& params, Notifier notifier, DialUpHandle& handle) {
    if (!DialUpEntryNameIsValid(params.entry)) return kNoEntry;
    // HandleOf takes the mutex itself, so it is called before the lock below. The handle is set
    // even if the dial fails later.
    handle = HandleOf(params.entry);
    const DialUpHandle h = handle;
    // Only the entry name is passed on; the user and password in params are not used.
    const std::vector<std::string> argv{program_, "--wait", "90", "connection", "up", "id", params.entry};
    std::lock_guard lock(mutex_);
    dials_.emplace_back([this, argv, h, notifier = std::move(notifier)] {
        std::string out;
        const int status = Run(argv, out);
        if (status == 0) {
            notifier(h, kDialUpConnected, 0);
            return;
        }
        uint32_t error = 0;
        {
            // The lock ends with this block, before the notifier runs, so a notifier may call
            // ErrorText. With nextError_ at 5 and exit status 4, error 1005 gets the text "nmcli:
            // 4".
            std::lock_guard inner(mutex_);
            error = 1000 + nextError_++;
            errors_[error] = "nmcli: " + std::to_string(status);
        }
        notifier(h, 0, error);
    });
    return 0;
}

uint32_t NmcliDialUp::HangUp(DialUpHandle handle) {
    std::string entry;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kGone;
        // Copied out so that the lock is released before nmcli runs.
        entry = it->second;
    }
    std::string out;
    return Run({program_, "connection", "down", "id", entry}, out) == 0 ? 0 : kGone;
}

uint32_t NmcliDialUp::GetStatus(DialUpHandle handle, uint32_t& state) {
    std::string entry;
    {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kGone;
        entry = it->second;
    }
    // Asks nmcli afresh each time, so a connection taken down elsewhere is noticed. The state is
    // written only on success.
    for (const std::string& n : Names(true)) {
        if (n == entry) {
            state = kDialUpConnected;
            return 0;
        }
    }
    return kGone;
}

std::string NmcliDialUp::ErrorText(uint32_t error) {
    std::lock_guard lock(mutex_);
    auto it = errors_.find(error);
    return it == errors_.end() ? std::string() : it->second;
}

}  // namespace platform
