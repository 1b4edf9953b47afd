/*
 * Checks where TempFolder makes its folder, that it goes away whatever a test did to it, and that
 * the file helpers keep every byte and throw on failure. Inner blocks end a TempFolder's life
 * early, so that the test can look at what is left, while TmpDir swaps the environment variable
 * for the length of one case.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Sets TMPDIR for one test and puts back what was there.
class TmpDir {
  public:
    // A null `value` unsets the variable. The old value is copied first, because setenv and
    // unsetenv may invalidate the pointer getenv gave.
    explicit TmpDir(const char* value) {
        if (const char* v = std::getenv("TMPDIR")) m_saved = v;
        if (value)
            ::setenv("TMPDIR", value, 1);
        else
            ::unsetenv("TMPDIR");
    }
    ~TmpDir() {
        if (m_saved)
            ::setenv("TMPDIR", m_saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

  private:
    // Empty when TMPDIR was not set at all, which differs from set to "": the destructor unsets it
    // in the first case and restores "" in the second.
    std::optional<std::string> m_saved;
};

TEST(TempFolder, IsMadeWhereTmpDirSaysWithItsPrefix) {
    kvtest::TempFolder outer("outer");
    // Path() already ends in '/', so this ends in three; the folder must still appear directly
    // below `outer`, with a single slash between.
    const std::string slashes = outer.Path() + "//";
    const struct {
        const char* tmpdir;
        std::string parent;
    } cases[] = {
        {outer.Path().c_str(), outer.Path()},
        {slashes.c_str(), outer.Path()},
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {"relative", "/tmp/"},  // never a folder below wherever the test happens to run
    };
    for (const auto& c : cases) {
        // Declared before the folder, so TMPDIR is put back only after the folder is gone.
        TmpDir env(c.tmpdir);
        std::string path;
        {
            kvtest::TempFolder folder("tag");
            path = folder.Path();
            EXPECT_TRUE(path.starts_with(c.parent + "kv_tag_")) << path;
            EXPECT_EQ(path.size(), c.parent.size() + 14) << path;  // "kv_tag_", six characters and '/'
            EXPECT_TRUE(fs::is_directory(path)) << path;
            EXPECT_TRUE(fs::is_empty(path)) << path;
            EXPECT_EQ(folder / "a.txt", path + "a.txt");
        }
        EXPECT_FALSE(fs::exists(path)) << path;
    }
}

TEST(TempFolder, TwoFoldersAreNeverTheSame) {
    kvtest::TempFolder a("same"), b("same");
    EXPECT_NE(a.Path(), b.Path());
}

TEST(TempFolder, RemovesFoldersATestLockedAndLeavesLinkedOnesAlone) {
    kvtest::TempFolder outside("outside");
    kvtest::WriteFileBytes(outside / "keep.txt", "kept");
    // Without the write bit, a removal that followed the link would show: unlocking the target
    // adds that bit, and the last check compares the mode.
    ASSERT_EQ(::chmod(outside.Path().c_str(), 0500), 0);
    std::string path;
    {
        kvtest::TempFolder folder("locked");
        path = folder.Path();
        fs::create_directories(folder / "a/b");
        kvtest::WriteFileBytes(folder / "a/b/f", "x");
        // Mode 0 forbids even listing, so the removal has to unlock this folder before it can
        // reach the file in it.
        ASSERT_EQ(::chmod((folder / "a/b").c_str(), 0), 0);
        ASSERT_EQ(::chmod((folder / "a").c_str(), 0500), 0);
        // The link has to be made before the next line takes away write permission on the folder
        // that holds it.
        fs::create_directory_symlink(outside.Path(), folder / "link");
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(path)) << path;
    // What the link pointed at is untouched, its mode included.
    EXPECT_EQ(kvtest::ReadFileBytes(outside / "keep.txt"), "kept");
    EXPECT_EQ(fs::status(outside.Path()).permissions(), fs::perms(0500));
}

TEST(FileBytes, WrittenAndReadExactly) {
    kvtest::TempFolder folder("bytes");
    const std::string path = folder / "f.bin";
    // The NUL would cut a C string short, and the line ends and \x1A would suffer in a text mode.
    // With 70,000 more bytes the file does not fit a small buffer.
    const std::string bytes = "a\0b\r\n\xFF\x1A\n\r"s + std::string(70000, '\x95');
    kvtest::WriteFileBytes(path, bytes);
    EXPECT_EQ(fs::file_size(path), bytes.size());
    EXPECT_EQ(kvtest::ReadFileBytes(path), bytes);
    // A shorter write replaces the whole file.
    kvtest::WriteFileBytes(path, "\0"s);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "\0"s);
    kvtest::WriteFileBytes(path, "");
    EXPECT_EQ(kvtest::ReadFileBytes(path), "");
}

TEST(FileBytes, FailuresThrowNamingThePath) {
    kvtest::TempFolder folder("bytes");
    const std::string missing = folder / "none/f.txt";
    // The unary plus turns both lambdas into the same function pointer type, which the braced list
    // needs.
    for (auto attempt : {+[](const std::string& p) { kvtest::ReadFileBytes(p); },
                         +[](const std::string& p) { kvtest::WriteFileBytes(p, "x"); }}) {
        try {
            attempt(missing);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(kvtest::ReadFileBytes(folder.Path() + "."), std::runtime_error);  // a folder
    // The failed write made neither the file nor its missing parent folder.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

}  // namespace
