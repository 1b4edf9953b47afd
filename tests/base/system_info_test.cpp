#include "base/system_info.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr gid_t kNoGroup = 65534;
constexpr uid_t kNobody = 65534;

// Runs IsUserAdministrator in a child that has dropped root for `nobody` with the given extra groups;
// the exit status carries the answer (1 true, 0 false, 2 the identity could not be set up).
int AskAsNobody(const std::vector<gid_t>& groups) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        _exit(IsUserAdministrator() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IsUserAdministrator, RootIsAdministrator) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    EXPECT_TRUE(IsUserAdministrator());
}

TEST(IsUserAdministrator, AnOrdinaryUserOnlyThroughAnAdministratorsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    EXPECT_EQ(AskAsNobody({}), 0);
    group* sudo = getgrnam("sudo");
    if (sudo == nullptr) sudo = getgrnam("wheel");
    if (sudo == nullptr) GTEST_SKIP() << "no sudo or wheel group on this machine";
    EXPECT_EQ(AskAsNobody({sudo->gr_gid}), 1);
    group* other = getgrnam("users");
    if (other != nullptr) {
        EXPECT_EQ(AskAsNobody({other->gr_gid}), 0);
    }
}

TEST(GetWheelScrollLines, ThreeLinesPerNotch) {
    EXPECT_EQ(GetWheelScrollLines(), 3);
}

}  // namespace
