// macrorun FILE: runs a macro without windows. PRINT goes to standard output, the message of a failed
// run to standard error; the exit status tells the result (see MacroExitStatus). SIGINT or SIGTERM
// stops the run as the abort command would.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/macrorun/macrorun_host.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: macrorun FILE\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // only to end the watcher
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    macro::MacroContext context;
    std::thread watcher([&context, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0 && sig != SIGUSR1) {
            context.bAbort.store(true);
            context.hResumeEvent.Set();
        }
    });
    int result = RunMacroFile(argv[1], stdout, stderr, context);
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    return MacroExitStatus(result);
}
