// The built program itself, started as a user starts it the first time: fresh home and settings, no
// display but Qt's offscreen one. It must get as far as its main window (which offers the service that
// later starts reach), so the modem database was found beside it and no start-up error holds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/core/kvl_app.h"
#include "platform/dde.h"
#include "tests/app/core/app_test_env.h"

extern char** environ;

namespace {

class KovlinStartTest : public AppTestEnv {};

TEST_F(KovlinStartTest, AFreshStartReachesItsMainWindowWithTheModemDatabaseBesideIt) {
    const std::string program = std::string(KV_BINARY_DIR) + "/kovlin";
    ASSERT_TRUE(std::filesystem::exists(program));
    EXPECT_TRUE(std::filesystem::exists(std::string(KV_BINARY_DIR) + "/MODEMDAT.INI"));
    EXPECT_TRUE(std::filesystem::exists(std::string(KV_BINARY_DIR) + "/" + kUnlhaLibraryFile));
    ::chmod((root_ + "/run").c_str(), 0700);
    // Nothing of this test's settings: the folders AppTestEnv made are all empty.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(platform::dde::ListServers(kDdeService).empty());

    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("/n"), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    bool up = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !up && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        for (const platform::dde::ServerEndpoint& s : platform::dde::ListServers(kDdeService))
            up = up || s.pid == static_cast<long>(pid);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(up) << (ended ? "the program ended before its main window" : "no main window within 30 s");
}

}  // namespace
