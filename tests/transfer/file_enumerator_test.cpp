// The file list of a batch upload: patterns in order, wildcards, folders and missing folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "transfer/file_enumerator.h"

namespace {

// Collects the names in the order the enumerator gives them, each with its folder in front. The
// loop tests the pointer too, so a failed creation is reported as a test failure and not
// dereferenced.
std::vector<std::string> All(const std::string& patterns) {
    std::vector<std::string> names;
    auto e = CreateFileEnumerator(patterns);
    EXPECT_TRUE(e);
    while (e && EnumNextFile(e.get())) names.push_back(e->name);
    CloseFileEnumerator(std::move(e));
    return names;
}

class FileEnumeratorTest : public ::testing::Test {
  protected:
    kvtest::TempFolder f{"enum"};
    void SetUp() override {
        kvtest::WriteFileBytes(f / "a.txt", "aaa");
        kvtest::WriteFileBytes(f / "b.txt", "bbbbb");
        kvtest::WriteFileBytes(f / "c.dat", "c");
        kvtest::WriteFileBytes(f / "zeta", "");
        // A folder whose name fits *.txt, so only a check of the entry's kind can keep it out of
        // the results.
        mkdir((f / "sub.txt").c_str(), 0755);
    }
};

TEST_F(FileEnumeratorTest, ThreePatternsGiveTheirMatchesInOrderWithoutFolders) {
    const std::string p = f.Path();
    // The order is that of the patterns, not of the alphabet: zeta comes first. Comma and
    // semicolon both separate.
    EXPECT_EQ(All(p + "zeta," + p + "*.txt;" + p + "c.dat"),
              (std::vector<std::string>{p + "zeta", p + "a.txt", p + "b.txt", p + "c.dat"}));
    // Spaces separate as well, and extra ones add no empty pattern. "?.*" wants exactly one
    // character before the dot, which leaves out sub.txt and zeta.
    EXPECT_EQ(All("  " + p + "?.*   " + p + "zeta  "),
              (std::vector<std::string>{p + "a.txt", p + "b.txt", p + "c.dat", p + "zeta"}));
}

TEST_F(FileEnumeratorTest, AMissingFolderOrNoMatchGoesOnWithTheNextPattern) {
    const std::string p = f.Path();
    EXPECT_EQ(All(p + "nothere/*.txt;" + p + "*.none;" + p + "c.dat"), std::vector<std::string>{p + "c.dat"});
    EXPECT_TRUE(All("").empty());
    // Separators alone make no pattern, yet All still expects an enumerator: an empty list is not
    // a failed creation.
    EXPECT_TRUE(All(" ,; ").empty());
}

TEST_F(FileEnumeratorTest, SizeAndTimeOfTheCurrentFile) {
    ASSERT_EQ(utimensat(AT_FDCWD, (f / "b.txt").c_str(), nullptr, 0), 0);
    struct timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
    // The second entry is the modification time; both are equal here, so the test doesn't tell
    // which one is reported.
    ASSERT_EQ(utimensat(AT_FDCWD, (f / "b.txt").c_str(), t, 0), 0);
    auto e = CreateFileEnumerator(f / "b.txt");
    ASSERT_TRUE(EnumNextFile(e.get()));
    EXPECT_EQ(e->size, 5u);
    EXPECT_EQ(e->time, 1600000000);
    EXPECT_FALSE(EnumNextFile(e.get()));
}

TEST_F(FileEnumeratorTest, FindFirstPlainFileSkipsFoldersUnlessAskedForAnyKind) {
    FolderSearch plain;
    ASSERT_TRUE(FindFirstPlainFile(&plain, f / "*.txt"));
    EXPECT_EQ(FoundEntry(plain).name, "a.txt");
    ASSERT_TRUE(FindNextPlainFile(&plain));
    EXPECT_EQ(FoundEntry(plain).name, "b.txt");
    EXPECT_FALSE(FindNextPlainFile(&plain));  // sub.txt is a folder
    FolderSearch none;
    // The only match is the folder, so the first search already fails instead of returning an
    // entry to skip.
    EXPECT_FALSE(FindFirstPlainFile(&none, f / "sub*"));
    FolderSearch any;
    ASSERT_TRUE(FindFirstPlainFile(&any, f / "sub*", kFindAnyKind));
    EXPECT_EQ(FoundEntry(any).name, "sub.txt");
    EXPECT_FALSE(FindNextPlainFile(&any));
}

}  // namespace
