// Several real instances of the start-up (the headless probe), as a user starting the program again and
// again would have them: the hand-over of a document and a macro, instances side by side, a hostile
// file name, a second start while the first is still coming up, and a first one that dies meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/check_folder.h"
#include "platform/registry.h"
#include "resources/string_table.h"

// Spawns the program named by KV_APP_PROBE once or several times per test and judges it from
// outside, by its exit code and the lines it logs. Probe owns one child process, while
// InstancesTest gives the children of a test the same folders and one common log, whose lines
// begin with the writer's pid. A test waits for a known line of the first child before it starts
// the next, since their order would otherwise be left to chance.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Owns one child process: a child that WaitExit has not reaped is killed and reaped when the Probe
// goes, so a test that stops at a failed ASSERT leaves none behind.
class Probe {
  public:
    Probe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& cwd = {}) {
        std::vector<std::string> argv = {KV_APP_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        // posix_spawn wants arrays of char pointers ended by null. They point into the strings of
        // argv, which must therefore neither grow nor go before the spawn.
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        // The given variables replace inherited ones of the same name: the first of two would win.
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view var = *e;
            std::string_view name = var.substr(0, var.find('='));
            bool replaced = false;
            // The equals sign is compared too, so only the whole name counts: an inherited HOME=/u
            // has the name HOME and is dropped for an extra HOME=/t, but not for HOMEX=/t.
            for (const auto& x : extraEnv)
                replaced = replaced || x.compare(0, name.size() + 1, std::string(name) + "=") == 0;
            if (!replaced) env.emplace_back(var);
        }
        std::vector<char*> ev;
        for (auto& e : env) ev.push_back(e.data());
        ev.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // posix_spawn returns an error number and leaves pid_ undefined on failure, so it is set
        // back to -1, which the destructor and Start look for.
        if (::posix_spawn(&pid_, av[0], &actions, nullptr, av.data(), ev.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Probe() {
        // A pid of -1 would make kill reach every process the user may signal, and a reaped pid
        // may already belong to another process; hence both conditions.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit code, or -1 when it did not end in time.
    int WaitExit(int timeoutMs) {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                // A death by signal is told apart from an exit as a shell does it: SIGKILL gives
                // 128 + 9 = 137, which a test expecting 0 or 1 rejects.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool Running() {
        int status = 0;
        return !exited_ && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

class InstancesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_inst_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* d : {"/home", "/config", "/machine", "/run", "/docs"})
            std::filesystem::create_directories(root_ + d);
        // These replace the inherited variables in Probe, so the children get folders below root_
        // instead of those of the user running the tests.
        env_ = {"HOME=" + root_ + "/home", "XDG_CONFIG_HOME=" + root_ + "/config",
                "XDG_RUNTIME_DIR=" + root_ + "/run", "KOVLIN_MACHINE_DIR=" + root_ + "/machine",
                "KV_PROBE_LOG=" + root_ + "/log"};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::unique_ptr<Probe> Start(std::vector<std::string> args, std::vector<std::string> extra = {},
                                 const std::string& cwd = {}) {
        std::vector<std::string> env = env_;
        env.insert(env.end(), extra.begin(), extra.end());
        auto p = std::make_unique<Probe>(args, env, cwd);
        EXPECT_GT(p->Pid(), 0);
        return p;
    }

    // The log's lines of one process, without its pid.
    std::vector<std::string> Lines(const Probe& p) const {
        std::ifstream in(root_ + "/log");
        std::vector<std::string> out;
        // The blank belongs to the prefix: without it pid 12 would also claim the lines of pid
        // 123.
        std::string line, prefix = std::to_string(p.Pid()) + " ";
        while (std::getline(in, line))
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }
    // Compares whole lines, so "main window" is not found in "show main window". It looks once,
    // which is enough only for a line that must already be there or for a process that has ended.
    bool Has(const Probe& p, const std::string& line) const {
        for (const auto& l : Lines(p))
            if (l == line) return true;
        return false;
    }
    // Reads the log again every 20 ms, because the line comes from another process at a time of
    // its own. A line that never comes costs the whole timeout.
    bool WaitFor(const Probe& p, const std::string& line, int timeoutMs = 15000) const {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (Has(p, line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Ends a running instance as the user closing it would, and checks that it ends.
    void Close(Probe& p) {
        p.Signal(SIGTERM);
        EXPECT_EQ(p.WaitExit(15000), 0);
        EXPECT_TRUE(Has(p, "end 0"));
    }
    // Has to run before the first Start, so that the instances find the setting on disk when they
    // come up.
    void AllowSeveral() {
        platform::RegistryHive hive(root_ + "/config/kovlin/", platform::HiveAccess::ReadWrite);
        ASSERT_TRUE(hive.Load());
        platform::RegKey key = hive.CreateKey("Software\\Brasko\\Kovlin\\Settings");
        ASSERT_TRUE(key.SetValue("AllowMultiInst", platform::RegValue::Dword(1)));
        ASSERT_TRUE(key.Close());
    }
    std::string MacroFolder() const { return root_ + "/home/Documents/Kovlin/Macro/"; }
    // A name as the probe's log writes it.
    static std::string Logged(const std::string& s) {
        // A line break in a name would split the log line for getline; written as a backslash and
        // an n it stays on one. The backslash is doubled to keep the two cases apart.
        std::string out;
        for (char c : s) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\\') {
                out += "\\\\";
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    std::string root_;
    std::vector<std::string> env_;
};

TEST_F(InstancesTest, ASecondStartHandsItsDocumentAndMacroToTheFirstAndEnds) {
    const std::string doc = root_ + "/docs/host.kvl";
    std::ofstream(doc) << "";
    auto first = Start({});
    ASSERT_TRUE(WaitFor(*first, "show main window"));

    auto second = Start({doc, "/r", "login.mac"});
    EXPECT_EQ(second->WaitExit(15000), 1);
    EXPECT_FALSE(Has(*second, "show main window"));
    EXPECT_TRUE(WaitFor(*first, "open " + doc));
    EXPECT_TRUE(WaitFor(*first, "start macro " + MacroFolder() + "login.mac"));
    EXPECT_TRUE(Has(*first, "bring to front"));
    Close(*first);
}

TEST_F(InstancesTest, ARelativeNameMeansTheFileInTheSecondStartsWorkingFolder) {
    std::ofstream(root_ + "/docs/rel.kvl") << "";
    auto first = Start({});
    ASSERT_TRUE(WaitFor(*first, "show main window"));
    // Only the second start runs in root_; the first keeps the test's folder, where docs/rel.kvl
    // would mean another file.
    auto second = Start({"docs/rel.kvl"}, {}, root_);
    EXPECT_EQ(second->WaitExit(15000), 1);
    EXPECT_TRUE(WaitFor(*first, "open " + root_ + "/docs/rel.kvl"));
    Close(*first);
}

TEST_F(InstancesTest, WithSeveralAllowedBothRunSideBySide) {
    AllowSeveral();
    auto first = Start({});
    ASSERT_TRUE(WaitFor(*first, "show main window"));
    auto second = Start({});
    ASSERT_TRUE(WaitFor(*second, "show main window"));
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(second->Running());
    EXPECT_FALSE(Has(*first, "bring to front"));
    Close(*second);
    Close(*first);
}

TEST_F(InstancesTest, AHostileFileNameSurvivesTheHandOverUnchanged) {
    // Were the name put between the quotes as it stands, the command would end early and a second one
    // open evil.kvl from the terminal folder.
    const std::string doc = root_ + "/docs/a\")][open(\"evil.kvl\") [x] \"\" \n,(y).kvl";
    std::ofstream(doc) << "";
    std::filesystem::create_directories(root_ + "/home/Documents/Kovlin/Kvl");
    std::ofstream(root_ + "/home/Documents/Kovlin/Kvl/evil.kvl") << "";
    auto first = Start({});
    ASSERT_TRUE(WaitFor(*first, "show main window"));
    auto second = Start({doc});
    EXPECT_EQ(second->WaitExit(15000), 1);
    EXPECT_TRUE(WaitFor(*first, "open " + Logged(doc)));
    Close(*first);
    int opens = 0;
    // The comparison adds 1 for a line beginning with "open" and 0 for others. Counting waits for
    // Close, so a late second open is counted too.
    for (const auto& l : Lines(*first)) opens += l.rfind("open", 0) == 0;
    EXPECT_EQ(opens, 1);
}

TEST_F(InstancesTest, ASecondStartWaitsForAFirstThatHasNoMainWindowYet) {
    const std::string doc = root_ + "/docs/early.kvl";
    std::ofstream(doc) << "";
    auto first = Start({}, {"KV_PROBE_MAIN_WINDOW_DELAY_MS=1500"});
    ASSERT_TRUE(WaitFor(*first, "main window"));  // joined, the window still being made
    auto second = Start({doc});
    EXPECT_EQ(second->WaitExit(15000), 1);
    EXPECT_TRUE(WaitFor(*first, "open " + doc));
    Close(*first);
}

TEST_F(InstancesTest, ASecondStartGoesOnAsTheFirstWhenTheFirstDiesBeforeTakingItsWork) {
    const std::string doc = root_ + "/docs/orphan.kvl";
    std::ofstream(doc) << "";
    auto first = Start({}, {"KV_PROBE_MAIN_WINDOW_DELAY_MS=10000"});
    ASSERT_TRUE(WaitFor(*first, "main window"));
    auto second = Start({doc, "/r", "/m/run.mac"});
    // No log line tells when the second start begins to wait for the first, so a pause gives it
    // time to get there. The 10000 ms delay keeps the first from showing its window before it is
    // killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->Signal(SIGKILL);
    // Reaps the killed child. Until then it stays a zombie whose pid still exists, and to others
    // it could look alive.
    first->WaitExit(5000);
    EXPECT_TRUE(WaitFor(*second, "show main window"));
    EXPECT_TRUE(WaitFor(*second, "open " + doc));
    EXPECT_TRUE(WaitFor(*second, "start macro /m/run.mac"));
    Close(*second);
}

TEST_F(InstancesTest, AHandOverNobodyTakesIsReportedAndNotDroppedSilently) {
    const std::string doc = root_ + "/docs/late.kvl";
    std::ofstream(doc) << "";
    auto first = Start({}, {"KV_PROBE_MAIN_WINDOW_DELAY_MS=10000"});
    ASSERT_TRUE(WaitFor(*first, "main window"));
    auto second = Start({doc}, {"KV_PROBE_HAND_OVER_WAIT_MS=400"});
    // A successful hand-over ends with 1 as well, so the exit code proves nothing here; the logged
    // message does.
    EXPECT_EQ(second->WaitExit(15000), 1);
    std::string expected = "message " + Logged(FormatMessageText(resources::LoadString(18400), doc));
    EXPECT_TRUE(Has(*second, expected)) << expected;
}

TEST_F(InstancesTest, WhileAHandedOverMacroRunsTheNextIsRefusedWithAMessage) {
    auto first = Start({}, {"KV_PROBE_MACROS_KEEP_RUNNING=1"});
    ASSERT_TRUE(WaitFor(*first, "show main window"));
    auto second = Start({"/r", "/m/one.mac"});
    EXPECT_EQ(second->WaitExit(15000), 1);
    // The first macro must be seen started before the next one is offered, or there would be no
    // reason to refuse it.
    ASSERT_TRUE(WaitFor(*first, "start macro /m/one.mac"));
    auto third = Start({"/b", "/m/two.mac"});
    EXPECT_EQ(third->WaitExit(15000), 1);
    std::string refused = "message " + Logged(FormatMessageText(resources::LoadString(18401), "/m/two.mac"));
    EXPECT_TRUE(WaitFor(*first, refused)) << refused;
    EXPECT_FALSE(Has(*first, "start macro /m/two.mac"));
    EXPECT_TRUE(first->Running());
}

}  // namespace
