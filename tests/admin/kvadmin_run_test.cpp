// The built tool run as a user runs it, with a machine folder of the test's own; the program's next
// start then reads what it wrote.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/core/kvl_app.h"
#include "platform/fs.h"
#include "tests/app/core/app_test_env.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

struct RunResult {
    int status = -1;  // the exit status, or -1 when it did not exit by itself
    std::string errors;
};

// Runs `program` with `args` and our environment changed by `env` ("NAME=value", or "NAME" to remove).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& errorFile) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const std::string& change : env) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) environment.push_back(change);
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    RunResult result;
    int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return result;
    // A dialog left waiting for a click would hang the test: it gets 60 seconds.
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.errors = kvtest::ReadFileBytes(errorFile);
    return result;
}

RunResult RunKvAdmin(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& errorFile) {
    return RunProgram(std::string(KV_BINARY_DIR) + "/kvadmin", args, env, errorFile);
}

class KvAdminRunTest : public AppTestEnv {
  protected:
    std::string Machine() const { return root_ + "/machine/"; }
    RunResult Run(const std::vector<std::string>& args, std::vector<std::string> env) {
        env.push_back("KOVLIN_MACHINE_DIR=" + Machine());
        return RunKvAdmin(args, env, root_ + "/stderr.txt");
    }
    std::string Shared(const char* name) const { return root_ + "/common/shared/" + name; }
    // The machine-wide values of every folder but the macro folder, as an earlier visit left them.
    void SeedMachineFolders() {
        const char* names[] = {"Kovlin", "Text", "Send", "Receive", "Uncompress", "Log", "Macro"};
        for (const char* name : names) WriteMachine("Directory", name, Text(Shared(name)));
    }
};

TEST_F(KvAdminRunTest, OkWritesTheSevenFoldersAndTheSwitchAndTheNextStartUsesThem) {
    SeedMachineFolders();
    RunResult r = Run({"/m", "0"}, {"QT_QPA_PLATFORM=offscreen", "KVADMIN_TEST_PRESS=ok"});
    ASSERT_EQ(r.status, 1) << r.errors;

    platform::RegistryHive hive(Machine(), platform::HiveAccess::ReadOnly);
    ASSERT_TRUE(hive.Load());
    platform::RegKey dir = hive.OpenKey("Software\\Brasko\\Kovlin\\Directory");
    for (const char* name : {"Kovlin", "Text", "Send", "Receive", "Uncompress", "Log", "Macro"})
        EXPECT_EQ(dir.QueryValue(name), Text(Shared(name))) << name;
    EXPECT_EQ(hive.OpenKey("Software\\Brasko\\Kovlin\\Settings").QueryValue("UseLocalMachineDir"), Dword(1));

    // The program's next start: the user has never chosen a set, so the machine's switch decides.
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    EXPECT_EQ(app.m_nDirSet, 1);
    EXPECT_EQ(app.MakeReceivePath("f.bin"), Shared("Receive") + "/f.bin");
    EXPECT_EQ(app.MakeLogPath("0101.LOG"), Shared("Log") + "/0101.LOG");
    EXPECT_EQ(app.MakeMacroPath("m.mac"), Shared("Macro") + "/m.mac");
    EXPECT_TRUE(platform::fs::IsFolder(Shared("Receive")));
}

TEST_F(KvAdminRunTest, OkOnAnEmptyMachineStoresTheDefaultsToo) {
    RunResult r = Run({"/m", "0"}, {"QT_QPA_PLATFORM=offscreen", "KVADMIN_TEST_PRESS=ok"});
    ASSERT_EQ(r.status, 1) << r.errors;
    platform::RegistryHive hive(Machine(), platform::HiveAccess::ReadOnly);
    ASSERT_TRUE(hive.Load());
    platform::RegKey dir = hive.OpenKey("Software\\Brasko\\Kovlin\\Directory");
    EXPECT_EQ(dir.QueryValue("Kovlin"), Text("/srv/Kovlin/Kvl"));
    EXPECT_EQ(dir.QueryValue("Uncompress"), Text("/srv/Kovlin/Extract"));
    EXPECT_EQ(dir.ValueNames().size(), 7u);
}

TEST_F(KvAdminRunTest, CancelWritesNothing) {
    SeedMachineFolders();
    const std::string before = kvtest::ReadFileBytes(Machine() + "registry.reg");
    RunResult r = Run({"/m", "0"}, {"QT_QPA_PLATFORM=offscreen", "KVADMIN_TEST_PRESS=cancel"});
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(kvtest::ReadFileBytes(Machine() + "registry.reg"), before);
    std::filesystem::remove_all(Machine());
    r = Run({"/m", "0"}, {"QT_QPA_PLATFORM=offscreen", "KVADMIN_TEST_PRESS=cancel"});
    EXPECT_EQ(r.status, 1) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(Machine() + "registry.reg"));
}

TEST_F(KvAdminRunTest, WithoutTheOwnerOrWithAnotherSwitchNothingIsShown) {
    // No window system at all: a tool that tried to show its dialog could not start.
    for (std::vector<std::string> args : {std::vector<std::string>{"/m"}, {}, {"/x", "0"}, {"m", "0"}}) {
        RunResult r =
            Run(args, {"QT_QPA_PLATFORM=none-such", "DISPLAY", "WAYLAND_DISPLAY", "KVADMIN_TEST_PRESS=ok"});
        EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]) << r.errors;
        EXPECT_EQ(r.errors, "");
    }
    EXPECT_FALSE(std::filesystem::exists(Machine() + "registry.reg"));
}

TEST_F(KvAdminRunTest, AStoreThatCannotBeWrittenGivesAClearErrorAndStatus) {
    // A file stands where the machine folder's parent should be: no user, root neither, can write there.
    // Its name is not ASCII: the reason names the folder in the file system's own bytes.
    const std::string blocked = root_ + "/machine/\xe5\x85\xb1\xe6\x9c\x89";  // 共有 in UTF-8
    kvtest::WriteFileBytes(blocked, "x");
    RunResult r = RunKvAdmin(
        {"/m", "0"},
        {"QT_QPA_PLATFORM=offscreen", "KVADMIN_TEST_PRESS=ok", "KOVLIN_MACHINE_DIR=" + blocked + "/etc"},
        root_ + "/stderr.txt");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.errors.find("kvadmin: the machine-wide folders were not saved: "), std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find(blocked + "/etc"), std::string::npos) << r.errors;
}

TEST_F(KvAdminRunTest, ACopyThatRunsSetUserIdRefusesToStart) {
    // Only root can give a copy another owner; and a file system mounted nosuid would not honour it.
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(root_.c_str(), &vfs), 0);
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || (vfs.f_flag & ST_NOSUID) != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root, a file system that honours set-user-id and the user nobody";
    const std::string copy = root_ + "/prog/kvadmin";
    std::filesystem::copy_file(std::string(KV_BINARY_DIR) + "/kvadmin", copy);
    ASSERT_EQ(::chown(copy.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    std::filesystem::permissions(root_, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(root_ + "/prog", std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // No window system: a copy that went on to show its dialog could not start.
    RunResult r =
        RunProgram(copy, {"/m", "0"},
                   {"QT_QPA_PLATFORM=none-such", "KVADMIN_TEST_PRESS=ok", "KOVLIN_MACHINE_DIR=" + Machine()},
                   root_ + "/stderr.txt");
    EXPECT_EQ(r.status, 4) << r.errors;
    EXPECT_NE(r.errors.find("kvadmin: refusing to run set-user-id or set-group-id"), std::string::npos)
        << r.errors;
    EXPECT_FALSE(std::filesystem::exists(Machine() + "registry.reg"));
}

}  // namespace
