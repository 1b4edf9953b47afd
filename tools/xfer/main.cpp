// xfer: one XMODEM / YMODEM / ZMODEM / Kermit transfer on a serial device, for tests and benchmarks.
// Prints the engine's messages and why files were refused, then the result and the bytes per second;
// exits 0 only when the transfer succeeded and took every file. SIGINT or SIGTERM cancels the transfer.
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tools/xfer/xfer_session.h"

int main(int argc, char** argv) {
    XferOptions options;
    std::string error;
    if (!ParseXferArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "xfer: %s\n%s", error.c_str(), XferUsage());
        return 2;
    }
    // The signals are taken by a thread of their own, which cancels as the Cancel button would.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // only to end the watcher
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    XferSession session(options);
    std::thread watcher([&session, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0 && sig != SIGUSR1) session.Cancel();
    });
    const XferOutcome outcome = session.Run();
    // Wake the watcher if no signal came.
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    // Why files were refused, and what the engine said on the way.
    for (const std::string& message : outcome.messages) std::printf("xfer: %s\n", message.c_str());
    std::printf("xfer: %s\n", FormatXferOutcome(outcome).c_str());
    return XferSucceeded(outcome) ? 0 : 1;
}
