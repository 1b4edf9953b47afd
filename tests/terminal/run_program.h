// Runs a program of the test's choice with an argument vector (never a shell), its standard input from
// bytes, and collects what it writes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kvtest {

struct ProgramResult {
    int status = -1;  // exit status; -1 when it did not run or was killed
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline ProgramResult RunProgramWithInput(std::vector<std::string> args, std::string_view input) {
    ProgramResult result;
    char inPath[] = "/tmp/kv_run_in_XXXXXX";
    char outPath[] = "/tmp/kv_run_out_XXXXXX";
    char errPath[] = "/tmp/kv_run_err_XXXXXX";
    const int fds[] = {::mkstemp(inPath), ::mkstemp(outPath), ::mkstemp(errPath)};
    bool ok = fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0;
    if (ok) ok = ::write(fds[0], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    if (ok) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath, O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_TRUNC, 0);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
            result.out = ReadWholeFile(outPath);
            result.err = ReadWholeFile(errPath);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ::unlink(inPath);
    ::unlink(outPath);
    ::unlink(errPath);
    return result;
}

// Its standard output when it ran and succeeded.
inline std::optional<std::string> RunProgram(std::vector<std::string> args, std::string_view input) {
    ProgramResult r = RunProgramWithInput(std::move(args), input);
    if (r.status != 0) return std::nullopt;
    return r.out;
}

}  // namespace kvtest
