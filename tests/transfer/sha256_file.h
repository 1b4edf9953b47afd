// File digests for the tests against real peers: coreutils' sha256sum, run on the file with an
// argument vector (no shell), and random file contents.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/fs.h"
#include "tests/support/random_bytes.h"

extern char** environ;

namespace xfertest {

// The SHA-256 of a file (code page 932 path) in hexadecimal, or "" when sha256sum could not read it.
inline std::string Sha256OfFile(const std::string& path) {
    const std::string native = platform::fs::ToNativePath(path);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char program[] = "sha256sum";
    char endOfOptions[] = "--";
    std::string file = native;
    char* argv[] = {program, endOfOptions, file.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return out.size() >= 64 ? out.substr(0, 64) : std::string();
}

// Random file contents, the same for the same seed.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
    return kvtest::RandomBytes64(size, seed);
}

}  // namespace xfertest
