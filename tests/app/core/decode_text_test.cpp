// Selected text decoded into a file: the block found in it, the extraction dialog's folder, only the
// name's last part used, an existing file replaced only when the question says so, and the message for
// text that holds no block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/kvl_app.h"
#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"

namespace {

namespace fs = std::filesystem;

// "hello, world\n" uuencoded, under a name that tries to leave the folder.
const std::string kUuText =
    "some chatter before\r\nbegin 644 ../../outside.txt\r\n-:&5L;&\\L('=O<FQD\"@  \r\n`\r\nend\r\n";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DecodeTextTest : public AppTestEnv {
  protected:
    CKvlApp& Start() {
        MakeApp(Options());
        const char* argv[] = {"kovlin", "/n"};
        EXPECT_TRUE(app_->InitInstance(2, argv));
        app_->m_strExtractDir = {root_ + "/extract/", root_ + "/extract/"};
        fs::create_directories(root_ + "/extract");
        app_->m_bCanUseExplorer = false;
        ui_->journal.Clear();
        return *app_;
    }
    std::vector<std::string> Messages() const { return ui_->journal.With("message "); }
};

TEST_F(DecodeTextTest, AUuencodedBlockLandsInTheChosenFolderUnderItsLastNamePart) {
    CKvlApp& app = Start();
    EXPECT_TRUE(app.DecodeTextToFile(kUuText));
    ASSERT_TRUE(ui_->extractShown);
    EXPECT_EQ(ui_->extractShown->name, "../../outside.txt");
    EXPECT_EQ(ReadBytes(root_ + "/extract/outside.txt"), "hello, world\n");
    EXPECT_FALSE(fs::exists(root_ + "/outside.txt"));
    EXPECT_TRUE(Messages().empty());
}

// The dialog shows the decoded file's own name (never the selected-text label, which speaks of ISH
// text), the tool only where one is set and the folder window only where one can be opened; Cancel
// takes nothing back but the tool's enable where none is set.
TEST_F(DecodeTextTest, TheDialogShowsTheNameTheToolAndTheFolderWindowAsTheyCanBe) {
    struct Case {
        const char* name;
        const char* tool;  // the anti-virus command
        bool toolOn, explorer, openFolder;
        bool toolShown, toolAfter, folderWindowOffered, folderWindowShown;
    };
    const Case cases[] = {
        {"no tool set", "", true, false, false, false, false, false, false},
        {"a tool set and on", "scan %FILE", true, false, false, true, true, false, false},
        {"a tool set and off", "scan %FILE", false, false, false, false, false, false, false},
        {"no file manager", "", false, false, true, false, false, false, false},
        {"a file manager, its window wanted", "", false, true, true, false, false, true, true},
        {"a file manager, its window not wanted", "", false, true, false, false, false, true, false},
    };
    CKvlApp& app = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.m_strToolCommand[TOOL_ANTIVIRUS] = c.tool;
        app.m_bToolEnable[TOOL_ANTIVIRUS] = c.toolOn;
        app.m_bCanUseExplorer = c.explorer;
        app.m_bExtractOpenFolder = c.openFolder;
        ui_->extractShown.reset();
        ui_->extractAnswers.push_back({.result = 2, .folder = root_ + "/elsewhere", .tool = true, .openFolder = true});
        EXPECT_FALSE(app.DecodeTextToFile(kUuText));
        ASSERT_TRUE(ui_->extractShown);
        EXPECT_EQ(ui_->extractShown->name, "../../outside.txt");
        EXPECT_FALSE(ui_->extractShown->selectedText);
        EXPECT_EQ(ui_->extractShown->folder, root_ + "/extract/");
        EXPECT_EQ(ui_->extractShown->toolAvailable, *c.tool != '\0');
        EXPECT_EQ(ui_->extractShown->tool, c.toolShown);
        EXPECT_EQ(ui_->extractShown->canOpenFolder, c.folderWindowOffered);
        EXPECT_EQ(ui_->extractShown->openFolder, c.folderWindowShown);
        EXPECT_EQ(app.m_bToolEnable[TOOL_ANTIVIRUS], c.toolAfter);
        EXPECT_EQ(app.m_bExtractOpenFolder, c.openFolder);
    }
    EXPECT_TRUE(fs::is_empty(root_ + "/extract"));
}

// OK takes the folder window's choice back into the program's setting, and the tool's.
TEST_F(DecodeTextTest, OkKeepsTheChoicesMadeInTheDialog) {
    CKvlApp& app = Start();
    app.m_bExtractOpenFolder = true;
    app.m_strToolCommand[TOOL_ANTIVIRUS] = "scan %FILE";
    app.m_bToolEnable[TOOL_ANTIVIRUS] = true;
    ui_->extractAnswers.push_back({.result = 283, .tool = false, .openFolder = false});
    EXPECT_TRUE(app.DecodeTextToFile(kUuText));
    EXPECT_FALSE(app.m_bExtractOpenFolder);
    EXPECT_FALSE(app.m_bToolEnable[TOOL_ANTIVIRUS]);
    EXPECT_EQ(ReadBytes(root_ + "/extract/outside.txt"), "hello, world\n");
}

TEST_F(DecodeTextTest, ABase64PartWithoutANameIsUntitled) {
    CKvlApp& app = Start();
    const std::string text = "Content-Type: application/octet-stream\r\n\r\n"
                             "YmluYXJ5IAABAiBkYXRhIGhlcmUsIG1vcmUgdGhhbiBzaXh0ZWVu\r\n--boundary--\r\n";
    ui_->extractAnswers.push_back({.result = 283, .folder = root_ + "/mine"});
    fs::create_directories(root_ + "/mine");
    EXPECT_TRUE(app.DecodeTextToFile(text));
    EXPECT_EQ(ui_->extractShown->name, platform::codepage::FromUtf8("無題"));
    EXPECT_EQ(ReadBytes(root_ + "/mine/" + platform::codepage::ToUtf8(platform::codepage::FromUtf8("無題"))),
              std::string("binary \0\1\2 data here, more than sixteen", 39));
}

TEST_F(DecodeTextTest, AnExistingFileIsReplacedOnlyWhenTheQuestionSaysYes) {
    CKvlApp& app = Start();
    const std::string target = root_ + "/extract/outside.txt";
    std::ofstream(target, std::ios::binary) << "old";
    ui_->answers.push_back(MessageAnswer::kNo);
    EXPECT_FALSE(app.DecodeTextToFile(kUuText));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(target), std::string::npos);
    EXPECT_EQ(ReadBytes(target), "old");
    ui_->answers.push_back(MessageAnswer::kYes);
    EXPECT_TRUE(app.DecodeTextToFile(kUuText));
    EXPECT_EQ(ReadBytes(target), "hello, world\n");
}

TEST_F(DecodeTextTest, TextWithoutABlockOrACancelledDialogWritesNothing) {
    CKvlApp& app = Start();
    EXPECT_FALSE(app.DecodeTextToFile("just a line of chatter\r\n"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0],
              "message " + platform::codepage::FromUtf8("Base64またはuudecodeで復元できるテキストではありません"));
    EXPECT_FALSE(ui_->extractShown);

    ui_->extractAnswers.push_back({.result = 2});
    EXPECT_FALSE(app.DecodeTextToFile(kUuText));
    EXPECT_TRUE(fs::is_empty(root_ + "/extract"));
    // A block whose data lines are damaged: the message, and no file.
    const std::string damaged = "begin 644 bad.txt\r\n-:&5L;&~L('=O<FQD\"@  \r\n`\r\nend\r\n";
    EXPECT_FALSE(app.DecodeTextToFile(damaged));
    EXPECT_FALSE(fs::exists(root_ + "/extract/bad.txt"));
    EXPECT_EQ(Messages().size(), 2u);
}

}  // namespace
