// The application's commands that need no window: the recently used terminals with their menu texts,
// the user tools with the active document's path, and the folders, each opened as one argument.
#include "app/core/app_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/kvl_app.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Folders are kept from the end while the text fits. The long path has 40 characters and stays
// whole at 40. At 30 the form with two folders takes 24, and adding "/documents" would make 34. At
// 12 even "/.../host.kvl" is one too long, so the name stands alone, and a name is never cut
// although it may exceed the limit.
TEST(AbbreviatePathTest, KeepsTheRootAndAsManyLastFoldersAsFit) {
    struct Case {
        const char* path;
        int max;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/u/a.kvl", 30, "/home/u/a.kvl"},
        {"/home/user/documents/kovlin/kvl/host.kvl", 30, "/.../kovlin/kvl/host.kvl"},
        {"/home/user/documents/kovlin/kvl/host.kvl", 40, "/home/user/documents/kovlin/kvl/host.kvl"},
        {"/home/user/documents/kovlin/kvl/host.kvl", 12, "host.kvl"},
        {"/a/averyveryverylongname.kvl", 10, "averyveryverylongname.kvl"},
        {"rel/dir/deeper/file.kvl", 16, ".../file.kvl"},
    };
    for (const Case& c : cases) EXPECT_EQ(AbbreviatePath(c.path, c.max), c.shown) << c.path << " " << c.max;
}

// The newest entry comes first. Only the last digit of the number is shown as the access key, so
// the second entry of a list starting at 9 is number 10 and reads &0. An empty entry and an index
// past the list both give an empty text.
TEST(RecentMenuTextTest, NumberedFromTheListsFirstNumberWithItsAmpersandsDoubled) {
    CRecentFileList list(5, "Recent Term List", "File%d", 4, 30);
    list.Add("/k/last.kvl");
    list.Add("/k/R&D.kvl");
    EXPECT_EQ(list.GetMenuText(0), "&5 /k/R&&D.kvl");
    EXPECT_EQ(list.GetMenuText(1), "&6 /k/last.kvl");
    EXPECT_EQ(list.GetMenuText(2), "");
    EXPECT_EQ(list.GetMenuText(7), "");
    CRecentFileList tenth(9, "x", "File%d", 2, 30);
    tenth.Add("/b");
    tenth.Add("/a");
    EXPECT_EQ(tenth.GetMenuText(1), "&0 /b");
}

class AppCommandsTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        const char* argv[] = {"kovlin", "/n"};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        // What the start itself wrote to the journal is dropped, so the tests see only the lines
        // of their own commands.
        ui_->journal.Clear();
    }

    // A program in the folder that writes its working folder and its arguments (NUL after each) to
    // `out`, for the commands to start.
    std::string RecordingProgram(const std::string& name, const std::string& out) {
        const std::string program = root_ + "/prog/" + name;
        // The output is written under another name and then renamed, so a reader never finds it
        // half written. The temporary stream closes at the end of this statement, which it must
        // before the script can be started.
        std::ofstream(program) << "#!/bin/sh\n{ pwd; printf '%s\\000' \"$@\"; } > \"" << out
                               << ".part\" && mv \"" << out << ".part\" \"" << out << "\"\n";
        ::chmod(program.c_str(), 0755);
        return program;
    }
    // Started programs run on their own, so the file is polled for up to 1000 times 10 ms, about
    // ten seconds. After that the result is empty and the caller's comparison fails instead of
    // hanging.
    static std::string WaitForFile(const std::string& path) {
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
};

TEST_F(AppCommandsTest, ARecentTerminalOpensAndOneThatCannotLeavesTheList) {
    const std::string kept = root_ + "/home/kept.kvl";
    std::ofstream(kept).flush();
    app_->m_pRecentTermList->Add(root_ + "/home/gone.kvl");
    // Added last, this one is entry 0 and the missing file entry 1.
    app_->m_pRecentTermList->Add(kept);
    app_->OnOpenRecentTerm(app_cmd::ID_FILE_MRU_TERM1);
    EXPECT_EQ(ui_->journal.With("open"), (std::vector<std::string>{"open " + kept}));
    EXPECT_EQ((*app_->m_pRecentTermList)[1], root_ + "/home/gone.kvl");

    app_->OnOpenRecentTerm(app_cmd::ID_FILE_MRU_TERM1 + 1);
    EXPECT_EQ(ui_->journal.With("open failed"),
              (std::vector<std::string>{"open failed " + root_ + "/home/gone.kvl"}));
    EXPECT_EQ((*app_->m_pRecentTermList)[0], kept);
    EXPECT_EQ((*app_->m_pRecentTermList)[1], "");
    // An empty entry and an id past the list do nothing.
    ui_->journal.Clear();
    // The failed entry was removed just before, so this id now points at an empty place.
    app_->OnOpenRecentTerm(app_cmd::ID_FILE_MRU_TERM1 + 1);
    app_->OnOpenRecentTerm(app_cmd::ID_FILE_MRU_TERM_LAST + 1);
    EXPECT_TRUE(ui_->journal.Lines().empty());
}

TEST_F(AppCommandsTest, AUserToolRunsInItsFolderWithTheActiveDocumentForItsFile) {
    const std::string out = root_ + "/prog/out";
    const std::string program = RecordingProgram("tool", out);
    // The first tool has no command and there is no third one, so both ids must be refused. The
    // program's path is quoted within the command line.
    app_->m_aUserTools = {{"", "empty", ""}, {"\"" + program + "\" -f %FILE", "tool", root_ + "/home"}};
    EXPECT_FALSE(app_->OnUserTool(app_cmd::ID_USER_TOOL_FIRST, "/x.kvl"));
    EXPECT_FALSE(app_->OnUserTool(app_cmd::ID_USER_TOOL_FIRST + 2, "/x.kvl"));
    // The path holds a space and is passed in the program's code page. The tool must receive it as
    // one argument and in UTF-8.
    const std::string active = platform::codepage::FromUtf8(root_ + "/home/接続 先.kvl");
    ASSERT_TRUE(app_->OnUserTool(app_cmd::ID_USER_TOOL_FIRST + 1, active));
    // The NULs are appended as single characters because a string literal would end at the first
    // one.
    EXPECT_EQ(WaitForFile(out), root_ + "/home\n-f" + '\0' + root_ + "/home/接続 先.kvl" + '\0');
    EXPECT_TRUE(ui_->journal.With("message").empty());
}

TEST_F(AppCommandsTest, EachFolderCommandOpensItsFolderOfTheSetInUseAsOneArgument) {
    const struct {
        unsigned id;
        // A pointer to member lets each row name its pair of folders, from which the set in use
        // picks one.
        FolderPair CKvlApp::*folder;
    } cases[] = {
        {app_cmd::ID_FOLDER_TERMINAL, &CKvlApp::m_strTermDir},
        {app_cmd::ID_FOLDER_TEXT, &CKvlApp::m_strTextDir},
        {app_cmd::ID_FOLDER_UPLOAD, &CKvlApp::m_strSendDir},
        {app_cmd::ID_FOLDER_DOWNLOAD, &CKvlApp::m_strReceiveDir},
        {app_cmd::ID_FOLDER_EXTRACT, &CKvlApp::m_strExtractDir},
        {app_cmd::ID_FOLDER_LOG, &CKvlApp::m_strLogDir},
        {app_cmd::ID_FOLDER_MACRO, &CKvlApp::m_strMacroDir},
    };
    for (int set = 0; set < 2; ++set) {
        app_->m_nDirSet = set;
        for (const auto& c : cases) EXPECT_EQ(app_->FolderOfCommand(c.id), ((*app_).*c.folder)[set]) << c.id;
    }
    app_->m_nDirSet = 0;
    EXPECT_EQ(app_->FolderOfCommand(app_cmd::ID_FOLDER_MACRO + 1), "");

    // The desktop's opener, found first in the path, gets the folder and nothing else.
    const std::string out = root_ + "/prog/opened";
    // The script must bear this very name, and its folder goes to the front of PATH so that it is
    // found before an installed opener.
    RecordingProgram("xdg-open", out);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (root_ + "/prog:" + path).c_str(), 1);
    app_->m_strLogDir[0] = root_ + "/home/my logs; rm -rf ~/";
    app_->m_bCanUseExplorer = false;
    EXPECT_FALSE(app_->OnFolderCommand(app_cmd::ID_FOLDER_LOG));
    app_->m_bCanUseExplorer = true;
    // The result is kept and asserted only after PATH is restored, because a failing ASSERT_TRUE
    // leaves the test at once.
    const bool started = app_->OnFolderCommand(app_cmd::ID_FOLDER_LOG);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(started);
    const std::string got = WaitForFile(out);
    // The first line is the script's working folder, which does not matter here. The rest must be
    // the folder with one NUL, its space and semicolon having split nothing.
    EXPECT_EQ(got.substr(got.find('\n') + 1), root_ + "/home/my logs; rm -rf ~/" + '\0');
}

}  // namespace
