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
