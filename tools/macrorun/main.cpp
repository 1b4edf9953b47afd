// macrorun [--line DEVICE [--speed N] | --telnet HOST[:PORT]] FILE: runs a macro without windows.
// With a line or telnet host the macro has a terminal to send on and receive from. PRINT goes to
// standard output, the message of a failed run to standard error; the exit status tells the result
// (see MacroExitStatus), 1 when the line cannot be opened. SIGINT or SIGTERM stops the run as the
// abort command would.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/macrorun/macrorun_host.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: macrorun [--line DEVICE [--speed N] | --telnet HOST[:PORT]] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device, telnet, file;
    unsigned long speed = 9600;
    bool speed_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--line" || arg == "--telnet" || arg == "--speed") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--line") {
                device = value;
            } else if (arg == "--telnet") {
                telnet = value;
            } else {
                char* end = nullptr;
                speed = std::strtoul(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || speed == 0 || speed > 4000000) return Usage();
                speed_given = true;
            }
        } else if (arg.empty() || arg[0] == '-' || !file.empty()) {
            return Usage();
        } else {
            file = arg;
        }
    }
    if (file.empty() || (!device.empty() && !telnet.empty()) || (speed_given && device.empty())) return Usage();
    MacroLine line;
    const bool has_line = !device.empty() || !telnet.empty();
    if (has_line) {
        std::string error = device.empty() ? line.OpenTelnet(telnet) : line.OpenSerial(device, static_cast<uint32_t>(speed));
        if (!error.empty()) {
            std::fprintf(stderr, "macrorun: %s\n", error.c_str());
            return 1;
        }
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
    int result = RunMacroFile(file, stdout, stderr, context, has_line ? &line : nullptr);
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    return MacroExitStatus(result);
}
