// The user's external programs: the command line split into arguments, the placeholders filled into
// them, and the start reported when the program is not there.
#include "app/core/user_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"

namespace {

using Args = std::vector<std::string>;

TEST(UserToolTest, CommandLinesSplitAtBlanksOutsideQuotes) {
    struct Case {
        const char* command;
        Args args;
    };
    const Case cases[] = {
        {"NOTEPAD.EXE %FILE", {"NOTEPAD.EXE", "%FILE"}},
        {"  edit \t -n  ", {"edit", "-n"}},
        {"\"/opt/my editor/bin/ed\" \"%FILE\"", {"/opt/my editor/bin/ed", "%FILE"}},
        {"a\"b c\"d", {"ab cd"}},
        {"say \"\"\"hi\"\"\" \"\"", {"say", "\"hi\"", ""}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Args got;
        for (const CommandArgument& a : SplitCommandLine(c.command)) got.push_back(a.text);
        EXPECT_EQ(got, c.args) << c.command;
    }
    // Double-byte names pass through whole (no trail byte is ever a blank or a quote).
    const std::string name = platform::codepage::FromUtf8("表示 ソフト");
    EXPECT_EQ(SplitCommandLine(name).size(), 2u);
}

TEST(UserToolTest, TheFileFillsItsPlaceholderAsOneArgumentWhateverItHolds) {
    struct Case {
        const char* command;
        const char* file;
        Args args;
    };
    const Case cases[] = {
        {"NOTEPAD.EXE %FILE", "/h/My Notes/a b.txt", {"NOTEPAD.EXE", "/h/My Notes/a b.txt"}},
        {"ed --file=%FILE -x", "/h/x;rm -rf ~", {"ed", "--file=/h/x;rm -rf ~", "-x"}},
        {"ed \"%FILE\"", "/h/\"q\" $(id).txt", {"ed", "/h/\"q\" $(id).txt"}},
        // Only the first one is filled in, as the command's author wrote it.
        {"diff %FILE %FILE", "/h/a", {"diff", "/h/a", "%FILE"}},
        // A name holding another placeholder is not expanded again.
        {"view %FILE %TODAYLOG", "/h/%TODAYLOG.txt", {"view", "/h/%TODAYLOG.txt", "/logs/today.log"}},
        // No file: the bare placeholder leaves nothing behind, a quoted one an empty argument.
        {"filer %FILE", "", {"filer"}},
        {"filer \"%FILE\"", "", {"filer", ""}},
        {"explorer.exe", "/h/a.txt", {"explorer.exe"}},
        {"ed %file", "/h/a", {"ed", "%file"}},  // case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserToolArguments(c.command, c.file, "/logs/today.log", "/logs/yesterday.log"), c.args)
            << c.command << " / " << c.file;
    }
    EXPECT_EQ(UserToolArguments("cmp %YESTERDAYLOG %TODAYLOG%FILE", "/f", "/t", "/y"),
              (Args{"cmp", "/y", "/t/f"}));
}

class RunUserToolTest : public AppTestEnv {};

TEST_F(RunUserToolTest, StartsTheProgramInItsFolderAndReportsOneThatIsMissing) {
    CKvlApp& app = MakeApp();
    const std::string folder = root_ + "/prog/";
    const std::string tool = folder + "tool";
    std::ofstream(tool) << "#!/bin/sh\n{ pwd; printf '%s\\000' \"$@\"; } > \"" << folder
                        << "out.part\" && mv \"" << folder << "out.part\" \"" << folder << "out\"\n";
    ::chmod(tool.c_str(), 0755);
    const std::string file = platform::codepage::FromUtf8(root_ + "/home/日本語 & more.txt");
    ASSERT_TRUE(RunUserTool(app, "\"" + tool + "\" -o %FILE", file, root_ + "/home"));
    std::string got;
    for (int i = 0; i < 1000 && got.empty(); ++i) {
        std::ifstream in(folder + "out", std::ios::binary);
        if (in) {
            std::stringstream s;
            s << in.rdbuf();
            got = s.str();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(got, root_ + "/home\n-o" + '\0' + root_ + "/home/日本語 & more.txt" + '\0');
    EXPECT_TRUE(ui_->journal.With("message").empty());

    EXPECT_FALSE(RunUserTool(app, "NOTEPAD.EXE %FILE", file));
    EXPECT_EQ(ui_->journal.With("message"),
              (std::vector<std::string>{
                  "message " + platform::codepage::FromUtf8("アプリケーションが起動できませんでした")}));
}

}  // namespace
