// Running a piece of a test in a child process, for calls that may block for ever (opening a FIFO to
// read waits for a writer): the test then fails on a hang instead of hanging itself.
#pragma once

#include <functional>
#include <ostream>

namespace kvtest {

enum class ChildEnd {
    kTrue,     // the body returned true
    kFalse,    // the body returned false
    kHung,     // still running when the time was up: killed
    kCrashed,  // ended by a signal or an exit of its own
};

std::ostream& operator<<(std::ostream& out, ChildEnd end);

// Forks, runs `body` in the child and waits for it at most `timeoutMs`. The child ends with _exit, so
// nothing of the parent's (open files, the test framework) is flushed or run twice; what `body` wants
// the parent to know it must tell through its result or the file system.
ChildEnd RunInChild(const std::function<bool()>& body, int timeoutMs = 5000);

}  // namespace kvtest
