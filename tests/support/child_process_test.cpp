/*
 * Hands small bodies to kvtest::RunInChild and checks which ChildEnd each one comes back as. One
 * table drives the test, and a clock around each call makes sure that even the body that never
 * returns is given up on in under three seconds.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

struct EndCase {
    const char* what;
    bool (*body)();
    kvtest::ChildEnd expected;
};

TEST(RunInChild, TellsHowTheBodyEnded) {
    const EndCase cases[] = {
        {"true", [] { return true; }, kvtest::ChildEnd::kTrue},
        {"false", [] { return false; }, kvtest::ChildEnd::kFalse},
        {"hangs",
         [] {
             // pause returns once a signal handler has run, so only the loop keeps this body from
             // ever ending.
             for (;;) ::pause();
             return true;
         },
         kvtest::ChildEnd::kHung},
        {"aborts",
         []() -> bool {
             // With the default action back in place, a handler set earlier in the test program
             // cannot step in before the abort ends the process.
             std::signal(SIGABRT, SIG_DFL);
             std::abort();
         },
         kvtest::ChildEnd::kCrashed},
        {"exits on its own", []() -> bool { ::_exit(7); }, kvtest::ChildEnd::kCrashed},
    };
    for (const EndCase& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kvtest::RunInChild(c.body, 300), c.expected) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.what;
    }
}

}  // namespace
