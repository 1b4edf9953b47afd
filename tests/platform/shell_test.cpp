// Starting a user's program: every argument arrives as it was given, whatever it holds, in the folder
// asked for; a program or folder that is not there is reported; finished programs are collected.
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_folder.h"

namespace {

// A program that writes its working folder and then each argument, NUL-terminated, to $1, and renames
// the file into place only when it is complete.
std::string WriteRecorder(const std::string& folder) {
    const std::string path = folder + "record-args";
    std::ofstream(path) << "#!/bin/sh\n"
                           "out=\"$1\"; shift\n"
                           "{ pwd; printf '%s\\000' \"$@\"; } > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// The recorder's output once it is there (empty after 10 s).
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(ShellTest, ArgumentsArriveExactlyAsGivenWithoutAShell) {
    kvtest::TempFolder temp("shell");
    const std::string folder = temp.Path();
    const std::string recorder = WriteRecorder(folder);
    const std::string out = folder + "out";
    const std::string tricky[] = {
        "/home/u/My Files/a b.txt",  // blanks
        "x; touch " + folder + "pwned",
        "$(touch " + folder + "pwned2) `id` $HOME",
        "\"quoted\" 'single' \\ back",
        "",  // an empty argument stays one
        "\xe6\x97\xa5\xe6\x9c\xac.txt",
    };
    std::vector<std::string> argv = {recorder, out};
    argv.insert(argv.end(), std::begin(tricky), std::end(tricky));
    ASSERT_EQ(platform::shell::SpawnDetached(argv, temp.Path()), 0);
    const std::string got = WaitForFile(out);
    std::string expected = std::filesystem::canonical(temp.Path()).string() + "\n";
    for (const std::string& a : tricky) expected += a + '\0';
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(std::filesystem::exists(folder + "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder + "pwned2"));

    for (int i = 0; i < 500 && platform::shell::ReapFinished() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::shell::ReapFinished(), 0);
}

TEST(ShellTest, TheWindowsFileManagerBecomesTheDesktopsFolderOpener) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> native;
    };
    const Case cases[] = {
        {{"explorer.exe"}, {"xdg-open", "."}},
        {{"EXPLORER.EXE", "/home/u/My Files"}, {"xdg-open", "/home/u/My Files"}},
        {{"C:\\WINDOWS\\Explorer.exe", ""}, {"xdg-open", "."}},
        {{"explorer", "-rf"}, {"xdg-open", "./-rf"}},
        {{"/usr/bin/explorer.exe.sh", "x"}, {"/usr/bin/explorer.exe.sh", "x"}},
        {{"winfile.exe", "x"}, {"winfile.exe", "x"}},
        {{"notepad", "explorer.exe"}, {"notepad", "explorer.exe"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::shell::NativeCommand(c.argv), c.native) << c.argv[0];

    // Started for real: the opener found in PATH gets the folder.
    kvtest::TempFolder temp("shell");
    const std::string folder = temp.Path();
    const std::string out = folder + "opened";
    std::ofstream(folder + "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << out << ".part\" && mv \"" << out
                                       << ".part\" \"" << out << "\"\n";
    ::chmod((folder + "xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (folder + ":" + saved).c_str(), 1);
    const int rc = platform::shell::SpawnDetached({"explorer.exe", "/srv/ログ"});
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(WaitForFile(out), "/srv/ログ");
}

TEST(ShellTest, AMissingProgramOrFolderIsReported) {
    kvtest::TempFolder temp("shell");
    EXPECT_EQ(platform::shell::SpawnDetached({"kovlin-no-such-program-here"}), ENOENT);
    EXPECT_EQ(platform::shell::SpawnDetached({temp / "missing"}), ENOENT);
    EXPECT_NE(platform::shell::SpawnDetached({"/bin/true"}, temp / "no-folder"), 0);
    EXPECT_EQ(platform::shell::SpawnDetached({}), ENOENT);
    EXPECT_EQ(platform::shell::SpawnDetached({""}), ENOENT);
}

}  // namespace
