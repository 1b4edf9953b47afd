/*
 * Checks platform::fs, which takes and returns paths in code page 932 while the names on disk are
 * UTF-8. Files are made through fs itself or directly with MakeNative and system calls, so that
 * each direction of the conversion is tested apart from the other. The two string functions are
 * checked by tables, the rest by the status, contents and names that come back. Some cases change
 * the environment variables or the current folder, which belong to the whole process, and put them
 * back afterwards.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fs = platform::fs;

namespace {

// CP932 spellings of the Japanese names used below. "表" is 0x95 0x5C: its trail byte is '\'.
const std::string kHyouji = "\x95\x5C\x8E\xA6";          // 表示
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";  // テスト
const std::string kDeeta = "\x83\x66\x81\x5B\x83\x5E";   // データ
const std::string kBunsho = "\x95\xB6\x8F\x91";          // 文書
const std::string kSo = "\x83\x5C";                      // ソ, trail byte '\' as well

// This fixture shares its name with kvtest::TempFolder, which it holds as a member, so the
// qualifier is needed there. Paths handed to fs start with root_, those handed straight to the
// system with native_. Names are appended to both without a slash, so both have to end in one.
class TempFolder : public ::testing::Test {
  protected:
    // A file created behind the code under test, by its UTF-8 name.
    void MakeNative(const std::string& utf8Name, const std::string& bytes = "x") {
        kvtest::WriteFileBytes(native_ + utf8Name, bytes);
    }

    // The order of these three matters: members are initialized as declared, native_ reads folder_
    // and root_ copies native_.
    kvtest::TempFolder folder_{"fs"};
    const std::string native_ = folder_.Path();
    // The temporary folder's name is ASCII, so its CP932 and native forms are the same.
    const std::string root_ = native_;
};

TEST_F(TempFolder, JapaneseNamesRoundTripToDiskAndBack) {
    const std::string folder = root_ + kDeeta + "/" + kHyouji + "/";
    ASSERT_TRUE(fs::CreateFolders(folder).ok());
    const std::string file = folder + kTesuto + ".txt";
    ASSERT_TRUE(fs::WriteFileAtomically(file, "contents").ok());

    // On disk the names are UTF-8.
    EXPECT_TRUE(std::filesystem::is_regular_file(native_ + "データ/表示/テスト.txt"));
    // Each direction is compared with a written-out form. A round trip alone would also pass with
    // two mistakes that cancel each other out.
    EXPECT_EQ(fs::ToNativePath(file), native_ + "データ/表示/テスト.txt");
    EXPECT_EQ(fs::FromNativePath(native_ + "データ/表示/テスト.txt"), file);

    std::string bytes;
    ASSERT_TRUE(fs::ReadFile(file, 100, &bytes).ok());
    EXPECT_EQ(bytes, "contents");

    std::vector<fs::FolderEntry> entries;
    ASSERT_TRUE(fs::ListFolder(folder, "*", &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kTesuto + ".txt");
    EXPECT_EQ(entries[0].nativeName, "テスト.txt");
    EXPECT_TRUE(entries[0].lossless);
    EXPECT_EQ(entries[0].size, 8u);

    // The vector still holds the entry from the first listing, so a size of 1 shows that
    // ListFolder replaces its contents. The folder is given without a closing slash this time, and
    // that works too.
    ASSERT_TRUE(fs::ListFolder(root_ + kDeeta, "*", &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kHyouji);
    EXPECT_TRUE(entries[0].isFolder);
}

// A pattern has to cover the whole name. It is compared character by character, a lead byte and
// its trail byte counting as one, and only ASCII letters match in either case.
TEST(Wildcard, MatchTable) {
    struct Case {
        std::string pattern;
        std::string name;
        bool match;
    };
    // Two groups of rows need care. For "a*b*c" on "abcbc", stopping at the first c would leave
    // "bc" over, so a star has to be able to take more: the second one covers "cb". A final ".*"
    // also matches a name without a dot, as "a*.*" on "abc" shows, but "*.txt" on "txt" fails
    // because that dot is not optional.
    const Case cases[] = {
        {"*.LOG", "a.log", true},
        {"*.log", "A.LOG", true},
        {"*.log", "a.logx", false},
        {"*.log", "log", false},
        {"??01.log", "ab01.log", true},
        {"??01.log", "abc01.log", false},
        {"??01.log", "a01.log", false},
        {"??01.log", kHyouji + "01.log", true},  // two double-byte characters are two characters
        {"?", "\x95\x5C", true},                 // 表 is one character
        {"??", "\x95\x5C", false},
        {"*\\", "\x95\x5C", false},  // the trail byte 0x5C is not a backslash
        {"*\\", "a\\", true},
        {"?\\*", kSo + "x", false},
        {"\x83\x41", "\x83\x61", false},  // ア and ヂ differ only in a trail byte's ASCII case
        {"\x82\x60", "\x82\x81", false},  // full-width Ａ and ａ: no folding beyond ASCII
        {"\xB1", "\xB1", true},           // half-width kana as itself
        {"\xB1", "\xD1", false},
        {"\x95*", "\x95\x5C", false},  // a lead byte alone does not match a whole character
        {"*.*", "noext", true},        // as on Windows, "*.*" is every name
        {"a*.*", "abc", true},
        {"*.*", "a.b", true},
        {"*.txt", "txt", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"a*b*c", "abcbc", true},
        {"*" + kHyouji + "*", "x" + kHyouji + "y", true},
        // ｃＡ is 82 83 82 60: the bytes 83 82 inside it would be ミ if a character could be split.
        {"*\x83\x82*", "\x82\x83\x82\x60", false},
        {"*\x82\x60", "\x82\x83\x82\x60", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs::MatchWildcard(c.pattern, c.name), c.match)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST_F(TempFolder, EnumerationMatchesCp932NamesWithWildcards) {
    MakeNative("表示.log");
    MakeNative("表示01.log");
    MakeNative("ab01.LOG");
    MakeNative("abc01.log");
    MakeNative("ソ.txt");
    MakeNative("noext");
    // A folder with a matching name, since patterns apply to folders as well and isFolder has to
    // tell it apart.
    ASSERT_EQ(mkdir((native_ + "ログ.log").c_str(), 0755), 0);

    struct Case {
        std::string pattern;
        std::vector<std::string> names;  // CP932, sorted by bytes
    };
    const std::string rogu = "\x83\x8D\x83\x4F";  // ログ
    // The row "*\*" finds nothing although the names with 表 and ソ contain the byte 0x5C, because
    // there it is half of a character.
    const Case cases[] = {
        {"*.LOG", {"ab01.LOG", "abc01.log", rogu + ".log", kHyouji + ".log", kHyouji + "01.log"}},
        {"??01.log", {"ab01.LOG", kHyouji + "01.log"}},
        {"\x95\x5C?.log", {kHyouji + ".log"}},
        {"\x95\x5C*", {kHyouji + ".log", kHyouji + "01.log"}},
        {"*\\*", {}},
        {"*.*",
         {"ab01.LOG", "abc01.log", "noext", kSo + ".txt", rogu + ".log", kHyouji + ".log",
          kHyouji + "01.log"}},
        {"*.zip", {}},
    };
    for (const Case& c : cases) {
        std::vector<fs::FolderEntry> entries;
        ASSERT_TRUE(fs::ListFolder(root_, c.pattern, &entries).ok()) << c.pattern;
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        // Nothing is sorted here, so ListFolder itself has to deliver byte order. "ab01.LOG" comes
        // before "abc01.log" because '0' is 0x30 and 'c' is 0x63, and names starting with 0x83
        // come before those with 0x95.
        EXPECT_EQ(names, c.names) << c.pattern;
        for (const auto& e : entries) EXPECT_EQ(e.isFolder, e.name == rogu + ".log") << e.name;
    }
}

TEST_F(TempFolder, NamesWithoutCp932FormAreListedAndMarked) {
    MakeNative("caf\xC3\xA9.log", "abc");  // é has no CP932 form
    MakeNative("\xFF.log");                // not UTF-8 at all
    MakeNative("plain.log");
    std::vector<fs::FolderEntry> entries;
    ASSERT_TRUE(fs::ListFolder(root_, "*.log", &entries).ok());
    // Keyed by the native name, which is unique within a folder. Two names that lose characters
    // could end up with the same CP932 text.
    std::map<std::string, fs::FolderEntry> byNative;
    for (const auto& e : entries) byNative[e.nativeName] = e;
    // This has to come before the lookups: operator[] adds an empty entry for a key that is not
    // there, which would change the size.
    ASSERT_EQ(byNative.size(), 3u);
    EXPECT_FALSE(byNative["caf\xC3\xA9.log"].lossless);
    // One question mark stands for the whole character, not for each of its two UTF-8 bytes. Such
    // a name no longer leads back to the file.
    EXPECT_EQ(byNative["caf\xC3\xA9.log"].name, "caf?.log");
    EXPECT_EQ(byNative["caf\xC3\xA9.log"].size, 3u);
    EXPECT_FALSE(byNative["\xFF.log"].lossless);
    EXPECT_TRUE(byNative["plain.log"].lossless);
}

TEST(ReduceToLastComponent, Table) {
    struct Case {
        std::string in;
        std::string out;  // empty: refused
    };
    // Slash and backslash both separate, and closing ones are dropped before the last piece is
    // taken: "a/b/" gives "b". If that piece is "." or "..", the input is refused, so "a/.." does
    // not fall back to "a". A colon separates nothing, and control bytes become underscores. In
    // "x\x81/y" the slash still separates because 0x2F cannot be a trail byte.
    const Case cases[] = {
        {"a/b", "b"},
        {"a\\b", "b"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"/", ""},
        {"\\\\", ""},
        {"a/..", ""},
        {"a\\.", ""},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\x.txt", "x.txt"},
        {"C:\\x\\y.txt", "y.txt"},
        {"C:y.txt", "C:y.txt"},
        {"a/b/", "b"},
        {"a\\b\\\\", "b"},
        {"\x95\x5C", "\x95\x5C"},                               // 表: its trail byte is no separator
        {"dir\\\x95\x5C\x8E\xA6.log", "\x95\x5C\x8E\xA6.log"},  // \表示.log
        {"\x83\x5C\\\x83\x5C", "\x83\x5C"},                     // ソ\ソ
        {"x\x81/y", "y"},                                       // a lead byte without a trail hides nothing
        {"a\tb\nc", "a_b_c"},
        {std::string("a\0b", 3), "a_b"},
        {"\x7F.txt", "_.txt"},
        {"d/\x1B[2J", "_[2J"},
        {"...", "..."},
        {".profile", ".profile"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::ReduceToLastComponent(c.in), c.out) << "input \"" << c.in << "\"";
}

TEST_F(TempFolder, InfoTimesAndFolders) {
    const std::string file = root_ + kBunsho + ".dat";
    ASSERT_TRUE(fs::WriteFileAtomically(file, std::string(1000, 'z')).ok());
    // A time long past, so that the value read back cannot be the moment of writing by chance.
    ASSERT_TRUE(fs::SetModifiedTime(file, 946684800).ok());  // 2000-01-01 00:00 UTC
    fs::FileInfo info;
    ASSERT_TRUE(fs::GetFileInfo(file, &info).ok());
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.size, 1000u);
    EXPECT_EQ(info.modifiedTime, 946684800);
    EXPECT_TRUE(fs::Exists(file));
    EXPECT_FALSE(fs::IsFolder(file));
    EXPECT_TRUE(fs::IsFolder(root_));

    const fs::Status missing = fs::GetFileInfo(root_ + "none", &info);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.message.find("none"), std::string::npos);
    EXPECT_FALSE(fs::Exists(root_ + "none"));

    EXPECT_TRUE(fs::CreateFolder(root_ + kHyouji).ok());
    // CreateFolder reports a folder that exists as an error, while CreateFolders below accepts it.
    EXPECT_EQ(fs::CreateFolder(root_ + kHyouji).error, EEXIST);
    EXPECT_TRUE(fs::CreateFolders(root_ + kHyouji + "/a/b/").ok());
    EXPECT_TRUE(fs::CreateFolders(root_ + kHyouji + "/a/b").ok());  // already there
    EXPECT_TRUE(fs::IsFolder(root_ + kHyouji + "/a/b"));
    // A file in the way of the path.
    EXPECT_EQ(fs::CreateFolders(file + "/sub").error, ENOTDIR);
    EXPECT_FALSE(fs::CreateFolders("").ok());
}

TEST_F(TempFolder, ReadOnlyFiles) {
    const std::string file = root_ + kHyouji + ".kvl";
    ASSERT_TRUE(fs::WriteFileAtomically(file, "x").ok());
    EXPECT_FALSE(fs::IsReadOnlyFile(file));
    // No write permission for anyone is read-only even for a user who could write it anyway.
    ASSERT_EQ(::chmod(fs::ToNativePath(file).c_str(), 0444), 0);
    EXPECT_TRUE(fs::IsReadOnlyFile(file));
    // A single write bit is enough for a file not to be read-only, even when its owner may not
    // read it.
    ASSERT_EQ(::chmod(fs::ToNativePath(file).c_str(), 0200), 0);
    EXPECT_FALSE(fs::IsReadOnlyFile(file));
    // What is not a file is not a read-only file.
    EXPECT_FALSE(fs::IsReadOnlyFile(root_ + "none"));
    EXPECT_FALSE(fs::IsReadOnlyFile(root_));
    ASSERT_EQ(::chmod(fs::ToNativePath(file).c_str(), 0644), 0);
}

TEST_F(TempFolder, RemoveAndRename) {
    const std::string a = root_ + kHyouji + ".a";
    const std::string b = root_ + kHyouji + ".b";
    ASSERT_TRUE(fs::WriteFileAtomically(a, "A").ok());
    ASSERT_TRUE(fs::WriteFileAtomically(b, "B").ok());

    // By default an existing target is kept and the rename refused.
    EXPECT_EQ(fs::Rename(a, b).error, EEXIST);
    std::string bytes;
    ASSERT_TRUE(fs::ReadFile(b, 10, &bytes).ok());
    EXPECT_EQ(bytes, "B");
    EXPECT_TRUE(fs::Exists(a));

    EXPECT_TRUE(fs::Rename(a, b, fs::RenameMode::kReplace).ok());
    ASSERT_TRUE(fs::ReadFile(b, 10, &bytes).ok());
    EXPECT_EQ(bytes, "A");
    EXPECT_FALSE(fs::Exists(a));

    const std::string c = root_ + kTesuto;
    EXPECT_TRUE(fs::Rename(b, c).ok());
    EXPECT_TRUE(fs::Exists(c));
    // The source is gone and the target exists, so two errors would be possible. The missing
    // source is the one reported.
    EXPECT_EQ(fs::Rename(b, c).error, ENOENT);

    EXPECT_TRUE(fs::RemoveFile(c).ok());
    EXPECT_FALSE(fs::Exists(c));
    EXPECT_EQ(fs::RemoveFile(c).error, ENOENT);
    ASSERT_TRUE(fs::CreateFolder(root_ + "d").ok());
    // Even an empty folder is refused and stays where it is.
    EXPECT_FALSE(fs::RemoveFile(root_ + "d").ok());
    EXPECT_TRUE(fs::IsFolder(root_ + "d"));
}

TEST_F(TempFolder, ReadFileIsBounded) {
    const std::string file = root_ + kHyouji;
    ASSERT_TRUE(fs::WriteFileAtomically(file, "0123456789").ok());
    // Not empty at the start, so the first read also shows that old contents are replaced and not
    // added to.
    std::string bytes = "old";
    EXPECT_TRUE(fs::ReadFile(file, 10, &bytes).ok());
    EXPECT_EQ(bytes, "0123456789");

    // The limit is inclusive: 10 bytes pass with 10 and fail with 9. Going over it gives no
    // shortened contents, and what an earlier read left in the string is cleared.
    const fs::Status tooLarge = fs::ReadFile(file, 9, &bytes);
    EXPECT_EQ(tooLarge.error, EFBIG);
    EXPECT_TRUE(bytes.empty());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the path.
    EXPECT_EQ(tooLarge.message.rfind(file, 0), 0u) << tooLarge.message;

    EXPECT_EQ(fs::ReadFile(root_ + "none", 10, &bytes).error, ENOENT);
    EXPECT_EQ(fs::ReadFile(root_, 10, &bytes).error, EISDIR);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo((native_ + "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs::ReadFile(root_ + "fifo", 10, &bytes).error, EINVAL);  // refused, not blocked on
}

TEST_F(TempFolder, PathsThatDoNotConvertAreRefused) {
    struct Case {
        std::string name;
        int error;
    };
    // The length is given for the first name because the constructor would otherwise stop at the
    // null byte.
    const Case cases[] = {
        {std::string("a\0b", 3), EINVAL},
        {"a\xA0", EILSEQ},  // 0xA0 is no CP932 character
        {"a\x81", EILSEQ},  // a lead byte with nothing after it
        {"\xFF", EILSEQ},
    };
    for (const Case& c : cases) {
        const std::string path = root_ + c.name;
        EXPECT_EQ(fs::WriteFileAtomically(path, "x").error, c.error);
        EXPECT_EQ(fs::CreateFolder(path).error, c.error);
        EXPECT_FALSE(fs::Exists(path));
    }
    // Looked at through the native path, so that a file created under a shortened or altered name,
    // such as "a" for the first row, would be noticed.
    EXPECT_TRUE(std::filesystem::is_empty(native_));
}

// The environment variables the folder functions read, put back after each test.
class UserFolders : public TempFolder {
  protected:
    void SetUp() override {
        // Saving comes before the ASSERT below, because gtest calls TearDown even when SetUp
        // fails. Each value is copied, since a later setenv may invalidate the pointer from
        // getenv, and nullopt keeps "not set" apart from "set to nothing".
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        // Unlike native_, this path has no closing slash.
        home_ = native_ + "home";
        ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void WriteUserDirs(const std::string& text) {
        std::filesystem::create_directories(home_ + "/.config");
        kvtest::WriteFileBytes(home_ + "/.config/user-dirs.dirs", text);
    }

    std::map<std::string, std::optional<std::string>> saved_;
    std::string home_;
};

TEST_F(UserFolders, HomeConfigAndRuntime) {
    // HOME was set without a closing slash and the result has one. The runtime folder below is
    // given with a slash and gets no second.
    EXPECT_EQ(fs::HomeFolder().path, home_ + "/");
    EXPECT_EQ(fs::ConfigFolder().path, home_ + "/.config/");

    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // only absolute paths count
    EXPECT_EQ(fs::ConfigFolder().path, home_ + "/.config/");
    setenv("XDG_CONFIG_HOME", (native_ + "cfg").c_str(), 1);
    EXPECT_EQ(fs::ConfigFolder().path, native_ + "cfg/");

    // The configuration folder has a default below the home folder, but the runtime folder has
    // none: unset is an error with an empty path.
    const fs::FolderResult noRuntime = fs::RuntimeFolder();
    EXPECT_EQ(noRuntime.status.error, ENOENT);
    EXPECT_TRUE(noRuntime.path.empty());
    setenv("XDG_RUNTIME_DIR", "/run/user/1234/", 1);
    EXPECT_EQ(fs::RuntimeFolder().path, "/run/user/1234/");

    // A home whose name CP932 cannot hold would lead every path built on it astray.
    setenv("HOME", "/home/caf\xC3\xA9", 1);
    const fs::FolderResult lossy = fs::HomeFolder();
    EXPECT_EQ(lossy.status.error, EILSEQ);
    EXPECT_TRUE(lossy.path.empty());
    // Japanese is fine.
    setenv("HOME", "/home/表示", 1);
    EXPECT_EQ(fs::HomeFolder().path, "/home/" + kHyouji + "/");
}

TEST_F(UserFolders, DocumentsFromUserDirs) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // user-dirs.dirs, or none
        std::string expected;             // native, after the home folder when it starts with '~'
    };
    // A line counts when its key is exact, its value is in closed quotes and the path starts with
    // "/" or with $HOME as a whole name. Otherwise the result is Documents in the home folder.
    // Backslashes are taken off inside the quotes: a\"b\$c becomes a"b$c. Of several lines that
    // count, the last one is used.
    const Case cases[] = {
        {"no file", std::nullopt, "~/Documents/"},
        {"home relative", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/文書\"\n",
         "~/文書/"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs/"},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "~/"},
        {"escaped", "XDG_DOCUMENTS_DIR=\"$HOME/a\\\"b\\$c\"\n", "~/a\"b$c/"},
        {"last one holds", "XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"$HOME/two\"\n", "~/two/"},
        {"relative ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "~/Documents/"},
        {"unquoted ignored", "XDG_DOCUMENTS_DIR=$HOME/docs\n", "~/Documents/"},
        {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/docs\"\n", "~/Documents/"},
        {"other key", "XDG_DOCUMENTS_DIRX=\"$HOME/docs\"\n", "~/Documents/"},
        {"$HOMEX is no home", "XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"\n", "~/Documents/"},
        {"unterminated", "XDG_DOCUMENTS_DIR=\"$HOME/docs\n", "~/Documents/"},
    };
    for (const Case& c : cases) {
        // Without this, a row with no file would read the text of the row before. Removing a file
        // that is not there is no error.
        std::filesystem::remove(home_ + "/.config/user-dirs.dirs");
        if (c.file) WriteUserDirs(*c.file);
        std::string expected = c.expected;
        // Only the '~' is cut off and the slash stays, so "~/two/" becomes home_ followed by
        // "/two/".
        if (expected.starts_with("~/")) expected = home_ + expected.substr(1);
        EXPECT_EQ(fs::DocumentsFolder().path, fs::FromNativePath(expected)) << c.what;
    }

    // The file is looked for in $XDG_CONFIG_HOME when that is set.
    std::filesystem::create_directories(native_ + "cfg");
    kvtest::WriteFileBytes(native_ + "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/elsewhere\"\n");
    setenv("XDG_CONFIG_HOME", (native_ + "cfg").c_str(), 1);
    // The last row's file is still in the home folder and would lead to Documents, so this answer
    // can only come from the new place. $HOME in it still means the home folder.
    EXPECT_EQ(fs::DocumentsFolder().path, home_ + "/elsewhere/");
}

TEST_F(TempFolder, CurrentAndProgramFolders) {
    const fs::FolderResult before = fs::CurrentFolder();
    ASSERT_TRUE(before.ok());
    ASSERT_EQ(before.path.back(), '/');

    const std::string folder = root_ + kHyouji;
    ASSERT_TRUE(fs::CreateFolder(folder).ok());
    ASSERT_TRUE(fs::SetCurrentFolder(folder).ok());
    const fs::FolderResult inside = fs::CurrentFolder();
    // Gone back before the result is looked at, so that a failed check does not leave the process
    // in a folder that belongs to this test.
    ASSERT_TRUE(fs::SetCurrentFolder(before.path).ok());
    // The temporary folder may be reached through a symbolic link; compare what lies after it.
    ASSERT_TRUE(inside.ok());
    EXPECT_TRUE(inside.path.ends_with("/" + kHyouji + "/")) << inside.path;
    EXPECT_EQ(fs::SetCurrentFolder(root_ + "none").error, ENOENT);

    const fs::FolderResult program = fs::ProgramFolder();
    ASSERT_TRUE(program.ok()) << program.status.message;
    EXPECT_EQ(program.path.back(), '/');
    // This holds only while the program's folder contains a file named platform_tests, so renaming
    // the test program means changing this line.
    EXPECT_TRUE(fs::Exists(program.path + "platform_tests")) << program.path;
}

}  // namespace
