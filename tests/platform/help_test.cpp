// The installed help page: looked for beside the program, then in an installed program's share folder.
#include "platform/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class HelpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_help_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/bin");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void Page(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "<html></html>";
    }
    std::string root_;
};

TEST_F(HelpTest, NoPageInstalledFindsNothing) {
    EXPECT_EQ(platform::help::FindHelpPage(root_ + "/bin/"), "");
    // A folder of that name is not a page.
    std::filesystem::create_directories(root_ + "/bin/help/index.html");
    EXPECT_EQ(platform::help::FindHelpPage(root_ + "/bin/"), "");
}

TEST_F(HelpTest, ThePageBesideTheProgramComesBeforeTheInstalledOne) {
    Page(root_ + "/share/kovlin/help/index.html");
    EXPECT_EQ(platform::help::FindHelpPage(root_ + "/bin/"), root_ + "/bin/../share/kovlin/help/index.html");
    Page(root_ + "/bin/help/index.html");
    EXPECT_EQ(platform::help::FindHelpPage(root_ + "/bin/"), root_ + "/bin/help/index.html");
}

}  // namespace
