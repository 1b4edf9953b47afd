/*
 * Runs one program at a time as a child in its own session, on a terminal or on three pipes, and
 * ends it together with its process group. Start resolves the program through FindProgram, spawns
 * it and stores its pid and the harness's pipe ends. Wait is where the child gets reaped: it
 * stores the status that ExitCode decodes and Kill checks. The pipe ends stay open after Wait, so
 * output can still be read once the peer has ended, until Kill or the next Start closes them.
 */
#include "tests/peers/peer_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace peers {
namespace {

using Clock = std::chrono::steady_clock;

// The GNU strerror_r may return a static string and leave buf untouched, so its result is used and
// not buf.
std::string ErrnoText(const char* what, int error) {
    char buf[256];
    return std::string(what) + ": " + strerror_r(error, buf, sizeof buf);
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is <= so that an empty last entry counts: for "/bin:" the second round starts at
    // 5, the length, finds an empty name and tries ".".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

std::string NoFlushLibraryPath() {
    return KV_NOFLUSH_LIBRARY;
}

bool PeerProcess::Start(const std::vector<std::string>& argv, const Options& options) {
    // Must come before status_ is reset: Kill takes a stored status to mean the pid is already
    // reaped and must not be signalled.
    Kill();
    error_.clear();
    status_.reset();
    if (argv.empty()) {
        error_ = "no program given";
        return false;
    }
    std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        error_ = argv[0] + ": not found";
        return false;
    }

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : options.environment) replaced = replaced || n == name;
        if (!replaced) envStrings.push_back(std::move(entry));
    }
    for (const auto& [n, v] : options.environment) envStrings.push_back(n + "=" + v);
    // Pointers are taken only once envStrings is complete, since its growth would move the
    // strings.
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err})
            for (int i = 0; i < 2; ++i)
                if (p[i] >= 0) close(p[i]);
    };
    bool usePipes = options.terminal.empty();
    // Close-on-exec keeps the pipes' original descriptors out of the peer; the dup2 copies on 0 to
    // 2 lose the flag. Were the peer to hold in[1], CloseStdin would never give it an end of
    // input.
    if (usePipes && (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)) {
        error_ = ErrnoText("pipe", errno);
        closeAll();
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // A session of its own: the group can be killed as one, and a terminal opened below becomes the
    // peer's controlling terminal.
    sigset_t none, all;
    // An ignored or blocked signal would otherwise be inherited by the peer.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (usePipes) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, options.terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    }
    // Descriptors of other tests in this program that were not opened close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc is reported, not errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error_ = ErrnoText(program.c_str(), rc);
        closeAll();
        return false;
    }
    pid_ = pid;
    if (usePipes) {
        // While the harness held the peer's writing ends, its reads would never see the end of the
        // output.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    return true;
}

void PeerProcess::CloseStdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
}

std::string PeerProcess::ReadStderr(int timeout_ms) {
    std::string text;
    if (stderr_ < 0) return text;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Rounded up, so that 0.4 ms left polls for 1 ms and does not spin at 0. Past the deadline
        // a poll of 0 still collects what is already there.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        struct pollfd pfd = {stderr_, POLLIN, 0};
        if (poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return text;
        char buf[4096];
        ssize_t n = read(stderr_, buf, sizeof buf);
        if (n <= 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> PeerProcess::Wait(int timeout_ms) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Seen ended but not yet reaped: its pid still names the group, so what the peer left running
        // in it can be killed without any risk of hitting a process that took the pid over.
        siginfo_t info{};
        // With WNOHANG and nothing ended, si_pid stays 0, hence the comparison. The check precedes
        // the deadline test, so a time-out of 0 still looks once.
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            kill(-pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int PeerProcess::ExitCode() const {
    // A status of 0x0200 gives 2; death by SIGKILL (9) gives -1.
    if (!status_ || !WIFEXITED(*status_)) return -1;
    return WEXITSTATUS(*status_);
}

void PeerProcess::Kill() {
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        Wait(60000);
    }
    // status_ is kept, so ExitCode still answers after a Kill.
    pid_ = -1;
    CloseFds();
}

void PeerProcess::CloseFds() {
    for (int* fd : {&stdin_, &stdout_, &stderr_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace peers
