/*
 * Forks a child to run a test body and turns the way it ended into a printable result. The parent
 * polls instead of blocking, so that it can kill a child that outlasts the deadline.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kvtest {

std::ostream& operator<<(std::ostream& out, ChildEnd end) {
    switch (end) {
        case ChildEnd::kTrue:
            return out << "returned true";
        case ChildEnd::kFalse:
            return out << "returned false";
        case ChildEnd::kHung:
            return out << "hung";
        case ChildEnd::kCrashed:
            return out << "crashed";
    }
    return out << "?";
}

ChildEnd RunInChild(const std::function<bool()>& body, int timeoutMs) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    // The exit code carries the result: 0 for true, 1 for false.
    if (pid == 0) ::_exit(body() ? 0 : 1);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("cannot wait for the child");
        // Checked after waitpid, so a child that has already ended is not reported as hung.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return ChildEnd::kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An exit code of 2 or more, like a signal, falls through to kCrashed.
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        return WEXITSTATUS(status) == 0 ? ChildEnd::kTrue : ChildEnd::kFalse;
    return ChildEnd::kCrashed;
}

}  // namespace kvtest
