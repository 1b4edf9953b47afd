// The temporary file a selection goes to before the archive extraction reads it.
#include "terminal/temp_text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks that WriteTempTextFile stores the given bytes in a new file under TMPDIR and returns its
// path, with each test working in a folder of its own that is removed afterwards.
class TempTextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_tempfile_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR")) saved = old;
        // Kept apart from the value, so that an unset variable is not restored as an empty one.
        hadTmpdir = std::getenv("TMPDIR") != nullptr;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::string saved;
    bool hadTmpdir = false;
};

TEST_F(TempTextFileTest, EachCallMakesAFreshPrivateFileWithThePrefix) {
    // Bytes that are not UTF-8 and a CR LF show that nothing is converted on the way.
    const std::string text = "\x82\xA0 begin 644 x\r\n";
    const std::string a = WriteTempTextFile("ish", text);
    const std::string b = WriteTempTextFile("ish", text);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, folder.size() + 3), folder + "ish");
    // Three characters of prefix and six that make the name unique.
    EXPECT_EQ(a.size(), folder.size() + 9);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(a, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
}

TEST_F(TempTextFileTest, AFolderThatCannotTakeTheFileGivesNoPath) {
    ::setenv("TMPDIR", (folder + "missing").c_str(), 1);
    // The missing folder is neither created nor replaced by /tmp.
    EXPECT_EQ(WriteTempTextFile("ish", "x"), "");
    ::setenv("TMPDIR", "relative", 1);  // not absolute: /tmp is used
    const std::string path = WriteTempTextFile("ish", "y");
    EXPECT_EQ(path.substr(0, 8), "/tmp/ish");
    ::unlink(path.c_str());
}

}  // namespace
