// A real peer program started by a test: an argument vector (never a shell), its standard streams on a
// pseudo-terminal slave or on pipes, extra environment. It runs in a session and process group of its
// own, which is killed when the object goes, so that no peer outlives its test.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace peers {

class PeerProcess {
  public:
    struct Options {
        // Where the peer's stdin, stdout and stderr go: the slave path of a pseudo-terminal, opened in
        // the peer after it has its own session, so that it becomes the peer's controlling terminal
        // (closing the master then sends it SIGHUP, as a modem hang-up would); or, when empty, three
        // pipes whose other ends the harness holds.
        std::string terminal;
        // NAME=value entries set on top of the test's own environment (LD_PRELOAD=...).
        std::vector<std::pair<std::string, std::string>> environment;
        // The peer's working folder; empty keeps the test's.
        std::string workingFolder;
    };

    PeerProcess() = default;
    ~PeerProcess() { Kill(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // argv[0] is the program: a path, or a name looked up in PATH. False (with Error()) when it
    // cannot be started; a peer still running from an earlier Start is killed first.
    bool Start(const std::vector<std::string>& argv, const Options& options);

    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !status_; }

    // The pipe ends, -1 when the peer runs on a terminal (or the end was closed).
    int StdinFd() const { return stdin_; }
    int StdoutFd() const { return stdout_; }
    int StderrFd() const { return stderr_; }
    // Gives the peer an end of input.
    void CloseStdin();
    // What the peer wrote to the stderr pipe so far and up to `timeout_ms` more until it closes it.
    std::string ReadStderr(int timeout_ms);

    // Waits up to `timeout_ms` for the peer to end: its wait status (as waitpid gives it), or nullopt
    // while it still runs.
    std::optional<int> Wait(int timeout_ms);
    // The exit code, or -1 when it was ended by a signal or has not ended.
    int ExitCode() const;
    // SIGKILL to the peer's whole process group, then reaped. Nothing when none runs.
    void Kill();

    const std::string& Error() const { return error_; }

  private:
    void CloseFds();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string error_;
};

// The program's path by PATH, or empty when it is not installed.
std::string FindProgram(const std::string& name);

// The preload library that turns a program's output flushes into no-ops, for LD_PRELOAD.
std::string NoFlushLibraryPath();

}  // namespace peers
