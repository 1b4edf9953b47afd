/*
 * Feeds a table of argument lists to the command-line parser and compares the resulting fields
 * with the expected ones. One loop serves all rows: it puts the program name in front of a row's
 * arguments, parses them with a fresh info object, and labels a failure with the arguments joined
 * by spaces.
 */
#include "app/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows fill these members by position, and those left out keep the defaults below, which describe
// a plain start. A member inserted in the middle would shift the values of the longer rows.
struct Case {
    std::vector<const char*> args;
    std::string file;
    std::string macro;
    bool restore = true;
    bool exitAfterMacro = false;
    bool resetBars = false;
    bool allowPassword = false;
    bool embedded = false;
    bool automated = false;
};

// A slash word that is no switch counts as a path, while an unknown dash word is dropped. The
// first path wins, so "/unknown x.kvl" opens "/unknown", but "-unknown x.kvl" opens "x.kvl".
const Case kCases[] = {
    {{}, "", ""},
    {{"host.kvl"}, "host.kvl", ""},
    {{"/n"}, "", "", false},
    {{"-n", "a.kvl"}, "a.kvl", "", false},
    // Switches are case-sensitive: /N is no switch, and since it is not one, a path.
    {{"/N"}, "/N", ""},
    {{"-N"}, "", ""},
    {{"/r", "m.mac"}, "", "m.mac"},
    // After r every later plain parameter replaces the macro path, and no document is opened.
    {{"/r", "one.mac", "two.mac"}, "", "two.mac"},
    {{"/r", "login.mac", "host.kvl"}, "", "host.kvl"},
    {{"host.kvl", "/r", "m.mac"}, "host.kvl", "m.mac"},
    {{"/b", "m.mac"}, "", "m.mac", true, true},
    {{"/b"}, "", "", true, false},
    {{"a.kvl", "b.kvl"}, "a.kvl", ""},
    {{"/ResetBarState", "/AllowPassword"}, "", "", true, false, true, true},
    {{"/Embedding"}, "", "", true, false, false, false, true},
    {{"-Automation"}, "", "", true, false, false, false, false, true},
    {{"/unknown", "x.kvl"}, "/unknown", ""},
    {{"-unknown", "x.kvl"}, "x.kvl", ""},
    // An absolute path is a document, not a switch.
    {{"/home/me/Documents/Kovlin/Kvl/host.kvl"}, "/home/me/Documents/Kovlin/Kvl/host.kvl", ""},
    {{"/r", "/home/me/login.mac", "/n"}, "", "/home/me/login.mac", false},
};

TEST(CommandLineTest, ParsesEveryCase) {
    for (const Case& c : kCases) {
        std::vector<const char*> argv = {"kovlin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CMyCommandLineInfo info;
        info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string label;
        for (const char* a : c.args) label += std::string(a) + " ";
        EXPECT_EQ(info.m_strFileName, c.file) << label;
        EXPECT_EQ(info.m_strMacroPath, c.macro) << label;
        EXPECT_EQ(info.m_bRestoreLastTerms, c.restore) << label;
        EXPECT_EQ(info.m_bExitAfterMacro, c.exitAfterMacro) << label;
        EXPECT_EQ(info.m_bResetBarState, c.resetBars) << label;
        EXPECT_EQ(info.m_bAllowPassword, c.allowPassword) << label;
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << label;
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << label;
        // User control has no column: it must hold exactly when neither embedded nor automated is
        // expected.
        EXPECT_EQ(info.m_bUserCtrl, !c.embedded && !c.automated) << label;
    }
}

}  // namespace
