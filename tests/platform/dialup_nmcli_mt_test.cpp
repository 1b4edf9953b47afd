// The NetworkManager dial-up back end against a stand-in nmcli that records its arguments (one a line,
// a blank line after each run) and answers from a file: entry names reach it as one argument whatever
// they hold, names that could pass for options never reach it, and its answers become entries,
// connections and dial outcomes.
#include "platform/dialup_nmcli.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

// Each test gets a fresh folder holding the script, its argument log and its answer files, so
// tests steer the answers by writing files and read the log afterwards.
class NmcliTest : public ::testing::Test {
  protected:
    NmcliTest() {
        program = folder / "nmcli";
        // The first matching pattern wins, so --active stands before the general listing that
        // could match the same command. Missing files have defaults: no active connections, and
        // exit status 0 for "connection up".
        kvtest::WriteFileBytes(program,
                               "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (folder / "args") + "'; done\n"
                               "echo >> '" + (folder / "args") + "'\n"
                               "case \"$*\" in\n"
                               "  *--active*) cat '" + (folder / "active") + "' 2>/dev/null ;;\n"
                               "  *'connection show'*) cat '" + (folder / "profiles") + "' ;;\n"
                               "  *'connection up'*) exit $(cat '" + (folder / "up") + "' 2>/dev/null || echo 0) ;;\n"
                               "esac\n"
                               "exit 0\n");
        ::chmod(program.c_str(), 0700);
        // The second profile reads "home\: ppp" in the file, with the colon escaped as in nmcli's
        // terse output, and has to come back as "home: ppp".
        kvtest::WriteFileBytes(folder / "profiles", "office\nhome\\: ppp\n-v\nx; rm -rf y\n");
    }
    // Turns the log into one string per run with "|" between arguments. A blank line ends a run,
    // so an empty argument or one holding a line break would be split wrongly.
    std::vector<std::string> Runs() {
        std::vector<std::string> runs;
        std::string run;
        const std::string text = kvtest::ReadFileBytes(folder / "args");
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty()) {
                runs.push_back(run);
                run.clear();
            } else {
                run += (run.empty() ? "" : "|") + line;
            }
        }
        return runs;
    }

    kvtest::TempFolder folder{"nmcli"};
    std::string program;
};

TEST_F(NmcliTest, EntriesAreTheProfilesThatAreSafeNames) {
    platform::NmcliDialUp service(program);
    EXPECT_EQ(service.Entries(), (std::vector<std::string>{"office", "home: ppp", "x; rm -rf y"}));
    platform::DialUpParams params;
    // "-v" is in the listing, yet it has to be refused because nmcli would take it for an option.
    EXPECT_NE(service.GetEntryParams("-v", params), 0u);
    EXPECT_EQ(service.GetEntryParams("home: ppp", params), 0u);
    EXPECT_TRUE(params.passwordSaved);
    EXPECT_FALSE(platform::NmcliDialUp::Installed(folder / "missing"));
}

TEST_F(NmcliTest, DialAndHangUpPassTheNameAsOneArgument) {
    struct Case {
        const char* up;  // exit status of "connection up"
        bool connects;
    } cases[] = {{"0", true}, {"4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.up);
        kvtest::WriteFileBytes(folder / "up", c.up);
        // Empties the log so that runs[0] is the dial of this case and not of the one before.
        kvtest::WriteFileBytes(folder / "args", "");
        // Written by the callback, which may run on another thread, and declared outside the
        // service's scope so that they outlive it.
        std::atomic<int> outcome{-1};
        std::atomic<uint32_t> error{0};
        platform::DialUpHandle handle = 0;
        {
            platform::NmcliDialUp service(program);
            platform::DialUpParams params;
            params.entry = "x; rm -rf y";
            params.password = "never-on-a-command-line";
            ASSERT_EQ(service.Dial(params,
                                   [&](platform::DialUpHandle, uint32_t state, uint32_t err) {
                                       // Stored before outcome, because the test waits for outcome
                                       // and reads error right after it.
                                       error = err;
                                       outcome = (state & platform::kDialUpConnected) != 0 ? 1 : 0;
                                   },
                                   handle),
                      0u);
            // Waits at most 500 times 10 ms, about five seconds; without an outcome the value
            // stays -1 and the check below fails.
            for (int i = 0; i < 500 && outcome.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(outcome.load(), c.connects ? 1 : 0);
            if (!c.connects) {
                EXPECT_FALSE(service.ErrorText(error.load()).empty());
            }
            kvtest::WriteFileBytes(folder / "active", "x; rm -rf y\n");
            uint32_t state = 0;
            EXPECT_EQ(service.GetStatus(handle, state), 0u);
            EXPECT_EQ(service.HangUp(handle), 0u);
            kvtest::WriteFileBytes(folder / "active", "");
            EXPECT_NE(service.GetStatus(handle, state), 0u);
            EXPECT_EQ(service.Connections().size(), 0u);
        }
        // Read once the service is gone, so its runs for this case are in the log.
        const std::vector<std::string> runs = Runs();
        ASSERT_GE(runs.size(), 2u);
        // The name stands between two bars as a whole; split by a shell it would read
        // "x;|rm|-rf|y".
        EXPECT_EQ(runs[0], "--wait|90|connection|up|id|x; rm -rf y");
        bool down = false;
        for (const std::string& r : runs) {
            down = down || r == "connection|down|id|x; rm -rf y";
            // Arguments can be seen in the process list, so the password may not appear in a
            // single run.
            EXPECT_EQ(r.find("never-on-a-command-line"), std::string::npos);
        }
        EXPECT_TRUE(down);
    }
}

}  // namespace
