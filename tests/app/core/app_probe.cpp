// The program's start-up run headless, with stand-in windows and documents, for the tests that start
// several instances. Everything the instance is asked to do is written, one line each, to the file named
// by KV_PROBE_LOG, each line beginning with the process id. SIGTERM asks the instance to close, as the
// user closing the main window would.
//
// KV_PROBE_MAIN_WINDOW_DELAY_MS: the main window takes that long to be made (a slow start).
// KV_PROBE_MACROS_KEEP_RUNNING: a started macro runs until the instance ends.
// KV_PROBE_HAND_OVER_WAIT_MS: how long a second start waits for the running instance.
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/app/core/stand_ins.h"

namespace {

int EnvInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : def;
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    int sfd = ::signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);

    StandInUi ui;
    if (const char* log = std::getenv("KV_PROBE_LOG")) {
        ui.journal.fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ui.journal.prefix = std::to_string(::getpid()) + " ";
    ui.macrosKeepRunning = EnvInt("KV_PROBE_MACROS_KEEP_RUNNING", 0) != 0;
    int delay = EnvInt("KV_PROBE_MAIN_WINDOW_DELAY_MS", 0);
    if (delay > 0)
        ui.beforeMainWindow = [delay] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); };
    RecordingModules modules(ui.journal);

    CKvlApp::Options options;
    options.handOverWaitMs = EnvInt("KV_PROBE_HAND_OVER_WAIT_MS", options.handOverWaitMs);
    CKvlApp app(ui, modules, options);

    if (sfd >= 0) {
        ui.loop.WatchFd(sfd, platform::kFdReadable, [&](unsigned) {
            signalfd_siginfo info;
            while (::read(sfd, &info, sizeof(info)) == sizeof(info)) {
            }
            if (app.GetMainWindow() != nullptr) app.GetMainWindow()->Close();
        });
    }
    ui.journal.Add("start");
    int code = app.Run(argc, argv);
    ui.journal.Add("end " + std::to_string(code));
    return code;
}
