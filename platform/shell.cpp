/*
 * Starts programs with posix_spawnp and keeps their process ids until their exits are collected.
 * SpawnDetached passes its arguments through NativeCommand, then, under one mutex, sweeps the
 * finished children and records the new one. ReapFinished runs the same sweep on request.
 */
#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

extern char** environ;

namespace platform::shell {

namespace {

std::mutex g_mutex;
// Programs started and not yet collected.
std::vector<pid_t> g_running;

// The caller holds g_mutex. WNOHANG makes waitpid return 0 for a child still running, so the sweep
// does not block, and waiting by id leaves the process's other children alone.
int ReapLocked() {
    for (auto it = g_running.begin(); it != g_running.end();) {
        int status = 0;
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        // Gone (r == pid) or no longer ours to wait for (someone else collected it): forget it.
        if (r == *it || (r < 0 && errno == ECHILD)) {
            it = g_running.erase(it);
        } else {
            ++it;
        }
    }
    return static_cast<int>(g_running.size());
}

}  // namespace

std::vector<std::string> NativeCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) return argv;
    const std::string& program = argv[0];
    const std::size_t slash = program.find_last_of("/\\");
    std::string name = program.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only ASCII letters change, whatever the locale: "C:\Tools\Explorer.EXE" ends up as
    // "explorer.exe".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name != "explorer.exe" && name != "explorer") return argv;
    std::string target = argv.size() > 1 && !argv[1].empty() ? argv[1] : ".";
    if (target[0] == '-') target = "./" + target;
    return {"xdg-open", target};
}

int SpawnDetached(const std::vector<std::string>& givenArgv, std::string_view folder) {
    if (givenArgv.empty() || givenArgv[0].empty()) return ENOENT;
    const std::vector<std::string> argv = NativeCommand(givenArgv);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The null ends the vector for posix_spawnp; the pointers before it borrow from argv, which
    // must stay unchanged until the call returns.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    const std::string dir(folder);
    if (!dir.empty() && posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    pid_t pid = -1;
    // Held until the new pid is recorded, so a ReapFinished on another thread cannot miss a child
    // just started.
    std::lock_guard<std::mutex> lock(g_mutex);
    ReapLocked();
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    g_running.push_back(pid);
    return 0;
}

int ReapFinished() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ReapLocked();
}

}  // namespace platform::shell
