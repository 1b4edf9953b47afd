/*
 * Exercises a store of keys and typed values kept in one text file per folder, with RegistryHive
 * handling the file and key paths and RegKey the values of one key. Many tests write through one
 * hive and read back through a second one on the same folder, so that the answers come from the
 * file and not from memory. Closing a writable key saves, also when the key goes out of scope, and
 * several writers stand in a block of their own for that reason. Other tests put a damaged,
 * oversized, linked or unreadable file in the store's place and check what gets loaded and which
 * bytes survive a save.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// "漢字ソ表" in CP932: the trail bytes of "ソ" and "表" are 0x5C, a backslash.
const std::string kKanji = "\x8a\xbf\x8e\x9a\x83\x5c\x95\x5c";
// "ア" is 0x83 0x41 and "ャ" 0x83 0x61: their trail bytes are 'A' and 'a'.
const std::string kA = "\x83\x41";
const std::string kSmallYa = "\x83\x61";
const char* kSettings = "Software\\Brasko\\Kovlin\\Settings";

using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

// Sorted, because directory_iterator promises no order. Tests compare the complete list to show
// that no temporary file or unwanted copy was left in the folder.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder is removed even where a test took away its write permission.
class RegistryTest : public ::testing::Test {
  protected:
    kvtest::TempFolder folder_{"registry"};
    // Built from folder_, so it must stay declared below it. It ends in a slash, as the tests
    // append file names directly.
    const std::string dir_ = folder_.Path();
};

struct TypedCase {
    const char* name;
    RegValue value;
    const char* fileForm;  // how the value's line reads in the file, after the '='
};

TEST_F(RegistryTest, EveryTypeSurvivesSaveAndLoad) {
    // A string goes into the file as quoted UTF-8 if the conversion gives back the same bytes on
    // loading, so the eight bytes of kKanji become four characters. Otherwise it is written byte
    // by byte as hex(1). That also holds for a line break, which would end the line in the middle
    // of the value: "a\r\nb" becomes 61,0d,0a,62.
    const std::vector<TypedCase> cases = {
        {"Kanji", RegValue::String(kKanji), "\"漢字ソ表\""},
        {"Escapes", RegValue::String("C:\\dir \"x\""), "\"C:\\\\dir \\\"x\\\"\""},
        {"Empty", RegValue::String(""), "\"\""},
        // A lone lead byte and the IBM duplicate EE EF (which UTF-8 would bring back as FA 40) keep their
        // bytes only in hex.
        {"LoneLead", RegValue::String("ab\x82"), "hex(1):61,62,82"},
        {"Duplicate", RegValue::String("\xee\xef"), "hex(1):ee,ef"},
        {"LineBreak", RegValue::String("a\r\nb"), "hex(1):61,0d,0a,62"},
        {"Dword", RegValue::Dword(0xDEADBEEF), "dword:deadbeef"},
        {"Binary", RegValue::Binary("\x00\x01\xff"s), "hex:00,01,ff"},
        {"NoBytes", RegValue::Binary(""), "hex:"},
    };
    {
        RegistryHive hive(dir_, HiveAccess::ReadWrite);
        RegKey key = hive.CreateKey(kSettings);
        ASSERT_TRUE(key);
        for (const auto& c : cases) ASSERT_TRUE(key.SetValue(c.name, c.value)) << c.name;
        // Closing writes the file that is read just below.
        ASSERT_TRUE(key.Close());
    }
    std::string file = ReadFileBytes(dir_ + RegistryHive::kFileName);
    // The line end in front means that the header starts a line and is not the first one in the
    // file.
    EXPECT_NE(file.find("\n[Software\\Brasko\\Kovlin\\Settings]\n"), std::string::npos) << file;
    // Looking for the line ends on both sides compares the whole line, so a value that only begins
    // with the expected text does not pass.
    for (const auto& c : cases)
        EXPECT_NE(file.find("\n\""s + c.name + "\"=" + c.fileForm + "\n"), std::string::npos)
            << c.name << "\n"
            << file;

    RegistryHive again(dir_, HiveAccess::ReadOnly);
    StoreProblems problems;
    ASSERT_TRUE(again.Load(nullptr, &problems));
    EXPECT_EQ(problems.badLines, 0u);
    RegKey key = again.OpenKey(kSettings);
    ASSERT_TRUE(key);
    for (const auto& c : cases) EXPECT_EQ(key.QueryValue(c.name), c.value) << c.name;
    std::vector<std::string> expectedOrder;
    for (const auto& c : cases) expectedOrder.push_back(c.name);
    // The names come back in the order in which they were first set, and the file keeps that
    // order.
    EXPECT_EQ(key.ValueNames(), expectedOrder);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    RegKey key = hive.CreateKey(kSettings);
    ASSERT_TRUE(key.SetValue("TermTab", RegValue::Dword(8)));
    // This path differs from kSettings in case only, so it leads to the same key. The new value
    // replaces the 8 while the name stays TermTab as first written.
    ASSERT_TRUE(hive.CreateKey("SOFTWARE\\brasko\\KOVLIN\\settings").SetValue("TERMTAB", RegValue::Dword(4)));

    RegKey upper = hive.OpenKey("software\\BRASKO\\kovlin\\SETTINGS");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper.QueryValue("termtab"), RegValue::Dword(4));
    EXPECT_EQ(upper.ValueNames(), std::vector<std::string>{"TermTab"});
    EXPECT_EQ(hive.OpenKey("Software\\Brasko").SubKeyNames(), std::vector<std::string>{"Kovlin"});

    // Folding must not touch trail bytes: "ア" and "ャ" stay two names.
    ASSERT_TRUE(key.SetValue(kA, RegValue::Dword(1)));
    ASSERT_TRUE(key.SetValue(kSmallYa, RegValue::Dword(2)));
    EXPECT_EQ(key.QueryValue(kA), RegValue::Dword(1));
    EXPECT_EQ(key.QueryValue(kSmallYa), RegValue::Dword(2));
}

TEST_F(RegistryTest, TrailByteBackslashDoesNotSplitAKeyPath) {
    {
        RegistryHive hive(dir_, HiveAccess::ReadWrite);
        ASSERT_TRUE(
            hive.CreateKey("Software\\" + kKanji + "\\Sub").SetValue(kKanji, RegValue::String(kKanji)));
        // kKanji contains two 0x5C bytes, each the second byte of a character. Cutting the path at
        // every such byte would give several shorter names here instead of one.
        EXPECT_EQ(hive.OpenKey("Software").SubKeyNames(), std::vector<std::string>{kKanji});
    }
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.OpenKey("Software\\" + kKanji + "\\Sub").QueryValue(kKanji), RegValue::String(kKanji));
}

TEST_F(RegistryTest, RefusesWhatTheFileCouldNotHold) {
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    RegKey key = hive.CreateKey(kSettings);
    // The limit itself is still accepted; the next line goes one byte over it and is refused.
    EXPECT_TRUE(key.SetValue("Max", RegValue::Binary(std::string(kRegMaxValueBytes, 'x'))));
    EXPECT_FALSE(key.SetValue("Over", RegValue::Binary(std::string(kRegMaxValueBytes + 1, 'x'))));
    EXPECT_FALSE(key.SetValue("Bad\nName", RegValue::Dword(1)));
    EXPECT_FALSE(key.SetValue(std::string(kRegMaxValueNameBytes + 1, 'n'), RegValue::Dword(1)));
    // Built by hand to give a Dword two bytes of data, which the eight hex digits of the file's
    // dword form could not express.
    EXPECT_FALSE(key.SetValue("ShortDword", RegValue{RegType::Dword, "ab"}));
    EXPECT_FALSE(hive.CreateKey("Software\\" + std::string(kRegMaxKeyNameBytes + 1, 'k')));
    EXPECT_FALSE(hive.CreateKey("Software\\Tab\there"));
    EXPECT_FALSE(hive.CreateKey(""));
    EXPECT_FALSE(hive.OpenKey("Software\\Tab\there"));  // and nothing half-created
    ASSERT_TRUE(key.Close());

    // The largest value goes out wrapped in short lines and comes back whole.
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    StoreProblems problems;
    ASSERT_TRUE(again.Load(nullptr, &problems));
    EXPECT_EQ(problems.badLines, 0u);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Max"),
              RegValue::Binary(std::string(kRegMaxValueBytes, 'x')));
}

// A key path of `depth` names, each `nameBytes` long, the last `last` bytes instead when given.
std::string DeepPath(size_t depth, size_t nameBytes, size_t last = 0) {
    std::string path;
    for (size_t i = 0; i < depth; ++i) {
        if (i) path += '\\';
        // The letter changes with the level, so DeepPath(3, 2) gives aa, bb and cc joined by
        // backslashes, and DeepPath(2, 255, 254) ends in a name of 254 letters b. A last of 0
        // means that the final name has the same length as the others.
        path += std::string(i + 1 == depth && last ? last : nameBytes, static_cast<char>('a' + i % 26));
    }
    return path;
}

struct PathCase {
    const char* what;
    std::string path;
    bool accepted;
};

TEST_F(RegistryTest, KeyPathsAreBoundedOnCreatingAndOnReading) {
    // The sum given for the longest path is 512 bytes. With a second name of 255 bytes it is 513,
    // which is refused. The row with doubled separators is 514 bytes as written, but its two extra
    // backslashes enclose empty names that are dropped, so it counts as 512.
    const std::vector<PathCase> cases = {
        {"deepest", DeepPath(kRegMaxKeyDepth, 1), true},
        {"one level deeper", DeepPath(kRegMaxKeyDepth + 1, 1), false},
        {"longest name", DeepPath(1, kRegMaxKeyNameBytes), true},
        {"longer name", DeepPath(1, kRegMaxKeyNameBytes + 1), false},
        // 255 + 1 + 254 + 1 + 1 bytes, and one more
        {"longest path", DeepPath(2, kRegMaxKeyNameBytes, kRegMaxKeyNameBytes - 1) + "\\z", true},
        {"longer path", DeepPath(2, kRegMaxKeyNameBytes) + "\\z", false},
        // Doubled separators are not part of the path the file would hold.
        {"longest path, doubled separators",
         DeepPath(2, kRegMaxKeyNameBytes, kRegMaxKeyNameBytes - 1) + "\\\\\\z", true},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each row, so that no row can load what an earlier one saved.
        kvtest::TempFolder folder("registry_path");
        RegistryHive hive(folder.Path(), HiveAccess::ReadWrite);
        EXPECT_EQ(static_cast<bool>(hive.CreateKey(c.path)), c.accepted);
        EXPECT_EQ(static_cast<bool>(hive.OpenKey(c.path)), c.accepted);

        // From a file: a refused header is a damaged line, and the value under it goes with it.
        WriteFileBytes(folder / RegistryHive::kFileName,
                       "[K]\n\"Before\"=dword:00000001\n[" + c.path + "]\n\"V\"=dword:00000002\n");
        StoreProblems problems;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(hive.Load(nullptr, &problems));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(hive.OpenKey(c.path).QueryValue("V"),
                  c.accepted ? std::optional(RegValue::Dword(2)) : std::nullopt);
        EXPECT_EQ(hive.OpenKey("K").QueryValue("Before"), RegValue::Dword(1));
        EXPECT_EQ(problems.badLines, c.accepted ? 0u : 2u);
        if (!c.accepted) {
            EXPECT_EQ(problems.firstBadLine, 3u);
            EXPECT_EQ(problems.firstReason, "key path is empty, too long or too deep");
            EXPECT_NE(err.find(": line 3: key path is empty, too long or too deep"), std::string::npos)
                << err;
        }
    }
}

TEST_F(RegistryTest, KeysTooDeepToSaveAreDroppedOnReading) {
    // Two keys 512 levels deep with 255-byte names: saved with a header for every level they would
    // make a file of 67 MB, which no later start could read.
    std::string text = "[Software\\Brasko\\Kovlin\\Settings]\n\"Keep\"=dword:00000001\n";
    // The top name and the 511 below it make 512 levels. A header at level n takes about 256 * n
    // bytes, so the headers of one such key would come to 256 * 512 * 513 / 2, or some 33.6 MB,
    // and those of both keys to twice that.
    for (char top : {'A', 'B'}) text += "[" + std::string(1, top) + "\\" + DeepPath(511, 255) + "]\n";
    WriteFileBytes(dir_ + RegistryHive::kFileName, text);
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    StoreProblems problems;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Load(nullptr, &problems));
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(problems.badLines, 2u);
    EXPECT_EQ(problems.firstBadLine, 3u);
    EXPECT_EQ(hive.OpenKey("Software").SubKeyNames(), std::vector<std::string>{"Brasko"});
    EXPECT_FALSE(hive.OpenKey("A"));

    RegKey key = hive.CreateKey(kSettings);
    ASSERT_TRUE(key.SetValue("New", RegValue::Dword(2)));
    ::testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture of stderr is ended before an ASSERT can
    // leave the test.
    bool saved = hive.Save();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved);
    // So small a file cannot contain even a few of the long headers; only the Settings key was
    // written.
    EXPECT_LT(std::filesystem::file_size(dir_ + RegistryHive::kFileName), 1024u);
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(again.Load(nullptr, &problems));
    EXPECT_EQ(problems.badLines, 0u);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Keep"), RegValue::Dword(1));
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("New"), RegValue::Dword(2));
}

TEST_F(RegistryTest, SaveThatNoLoadCouldReadKeepsTheOldFile) {
    {
        RegistryHive hive(dir_, HiveAccess::ReadWrite);
        ASSERT_TRUE(hive.CreateKey(kSettings).SetValue("Old", RegValue::Dword(1)));
    }
    // Taken from the disk, to show later that the failed save did not change a single byte.
    const std::string before = ReadFileBytes(dir_ + RegistryHive::kFileName);
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    ASSERT_TRUE(hive.Load());
    // Each 1 MiB of binary is more than 3 MiB of hex in the file: 22 of them pass the read limit.
    RegKey key = hive.CreateKey(kSettings);
    const RegValue big = RegValue::Binary(std::string(kRegMaxValueBytes, '\x5a'));
    for (int i = 0; i < 22; ++i) ASSERT_TRUE(key.SetValue("Big" + std::to_string(i), big));
    std::string error;
    // Values are accepted into memory without regard to the size of the file; the save is where 22
    // * 3 = 66 MiB of hex is found to be over 64 MiB.
    EXPECT_FALSE(hive.Save(&error));
    EXPECT_NE(error.find("larger than 64 MiB"), std::string::npos) << error;
    EXPECT_TRUE(ReadFileBytes(dir_ + RegistryHive::kFileName) == before);  // not printed: it may be huge
    // The unfinished output must be gone too, not left beside the store.
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{RegistryHive::kFileName});
    // The changes stay pending after a failure, so that a later save can still write them.
    EXPECT_TRUE(hive.HasUnsavedChanges());

    // With fewer of them the same save goes through, and what it wrote loads again.
    for (int i = 5; i < 22; ++i) ASSERT_TRUE(key.DeleteValue("Big" + std::to_string(i)));
    // Five big values are left, about 15 MiB of hex. The hive needs no new load after the failed
    // save.
    ASSERT_TRUE(hive.Save(&error)) << error;
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(again.Load(&error)) << error;
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Big4"), big);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Big5"), std::nullopt);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Old"), RegValue::Dword(1));
}

TEST_F(RegistryTest, ReadOnlyHiveRefusesEveryChange) {
    {
        RegistryHive writer(dir_, HiveAccess::ReadWrite);
        ASSERT_TRUE(writer.CreateKey(kSettings).SetValue("UseLocalMachineDir", RegValue::Dword(1)));
    }
    std::string before = ReadFileBytes(dir_ + RegistryHive::kFileName);
    RegistryHive hive(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(hive.Load());
    // Refused even though the key exists already, because CreateKey would give a key that can be
    // written to.
    EXPECT_FALSE(hive.CreateKey(kSettings));
    // Opening for writing fails, while the plain open below succeeds: without an access argument a
    // key is opened for reading.
    EXPECT_FALSE(hive.OpenKey(kSettings, HiveAccess::ReadWrite));
    EXPECT_FALSE(hive.DeleteKey(kSettings));
    RegKey key = hive.OpenKey(kSettings);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key.SetValue("UseLocalMachineDir", RegValue::Dword(0)));
    EXPECT_FALSE(key.DeleteValue("UseLocalMachineDir"));
    EXPECT_FALSE(hive.Save());
    // The refused changes must not show in memory either, or the program would act on a setting
    // that the file does not have.
    EXPECT_EQ(key.QueryValue("UseLocalMachineDir"), RegValue::Dword(1));
    EXPECT_EQ(ReadFileBytes(dir_ + RegistryHive::kFileName), before);
}

// A key that could not be opened behaves like this one, and other tests here query the result of
// OpenKey without testing it first. Closing succeeds because there is nothing to save.
TEST_F(RegistryTest, NullKeyReadsNothingAndWritesNothing) {
    RegKey key;
    EXPECT_FALSE(key);
    EXPECT_EQ(key.QueryValue("x"), std::nullopt);
    EXPECT_FALSE(key.SetValue("x", RegValue::Dword(1)));
    EXPECT_TRUE(key.ValueNames().empty());
    EXPECT_TRUE(key.Close());
}

TEST_F(RegistryTest, DeletedKeyTakesItsSubkeysAndRefusesLaterWrites) {
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    RegKey sub = hive.CreateKey("Software\\Brasko\\Kovlin\\ModemA");
    ASSERT_TRUE(sub.SetValue("Init", RegValue::String("ATZ")));
    // sub is still open on a key below the one deleted. From here on it has to read nothing and
    // refuse writes; accepting one would bring back part of a deleted tree.
    ASSERT_TRUE(hive.DeleteKey("software\\brasko\\kovlin"));
    EXPECT_FALSE(hive.OpenKey("Software\\Brasko\\Kovlin\\ModemA"));
    EXPECT_EQ(sub.QueryValue("Init"), std::nullopt);
    EXPECT_FALSE(sub.SetValue("Init", RegValue::String("ATZ")));
    // Only the named key and what lies under it go; its parent stays. Deleting it a second time
    // fails, as it is no longer there.
    EXPECT_TRUE(hive.OpenKey("Software\\Brasko"));
    EXPECT_FALSE(hive.DeleteKey("Software\\Brasko\\Kovlin"));
}

TEST_F(RegistryTest, DamagedFileLoadsEveryReadableLineAndReportsOnce) {
    std::filesystem::copy_file(KV_TEST_DATA_DIR "/damaged_store.reg", dir_ + RegistryHive::kFileName);
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    StoreProblems problems;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Load(nullptr, &problems));
    std::string err = ::testing::internal::GetCapturedStderr();

    RegKey key = hive.OpenKey(kSettings);
    ASSERT_TRUE(key);
    EXPECT_EQ(key.QueryValue("First"), RegValue::Dword(1));
    EXPECT_EQ(key.QueryValue("Title"), RegValue::String(kKanji));
    EXPECT_EQ(key.QueryValue("Wrapped"), RegValue::Binary("\x01\x02\x03\x04\x05"));
    EXPECT_EQ(key.QueryValue("CrLf"), RegValue::Dword(7));
    EXPECT_EQ(key.QueryValue("Last"), RegValue::String("end"));
    EXPECT_EQ(key.QueryValue("Repeated"), RegValue::Dword(2));  // the later line wins
    // Each of these values stood on a line that could not be used. They must be absent rather than
    // hold a part of what was written.
    for (const char* lost : {"Early", "BadDword", "Unterminated", "Multi", "BadEscape", "ShortHex", "Under"})
        EXPECT_EQ(key.QueryValue(lost), std::nullopt) << lost;
    EXPECT_FALSE(hive.OpenKey("Software\\Broken"));
    RegKey other = hive.OpenKey("Software\\Other");
    ASSERT_TRUE(other);
    // An empty value name is valid and names a value like any other.
    EXPECT_EQ(other.QueryValue(""), RegValue::String("default"));
    EXPECT_EQ(other.QueryValue("After"), RegValue::Dword(3));

    // The count and the first reason are handed to the caller in full, whereas stderr gets a
    // single line, with the path and the number of the first bad line.
    EXPECT_EQ(problems.badLines, 11u);
    EXPECT_EQ(problems.firstBadLine, 2u);
    EXPECT_EQ(problems.firstReason, "value before any [key]");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(dir_ + RegistryHive::kFileName + ": line 2:"), std::string::npos) << err;

    // Saving keeps what was read, and the saved file reads back without complaint.
    ASSERT_TRUE(hive.CreateKey(kSettings).SetValue("First", RegValue::Dword(9)));
    ASSERT_TRUE(hive.Save());
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(again.Load(nullptr, &problems));
    EXPECT_EQ(problems.badLines, 0u);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("Title"), RegValue::String(kKanji));
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("First"), RegValue::Dword(9));
}

TEST_F(RegistryTest, OverlongLinesAndValuesAreSkippedNotLoaded) {
    std::string hexOver = "\"Over\"=hex:";
    // The loop runs up to and including the limit, so it writes kRegMaxValueBytes + 1 bytes, one
    // too many.
    for (size_t i = 0; i <= kRegMaxValueBytes; ++i) hexOver += i ? ",00" : "00";
    std::string text = "[K]\n\"Keep\"=dword:00000001\n" + hexOver + "\n\"Long\"=\"" +
                       std::string(5u << 20, 'x') + "\"\n\"Also\"=dword:00000002\n";
    WriteFileBytes(dir_ + RegistryHive::kFileName, text);
    RegistryHive hive(dir_, HiveAccess::ReadOnly);
    StoreProblems problems;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Load(nullptr, &problems));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(problems.badLines, 2u);
    EXPECT_EQ(problems.firstBadLine, 3u);
    RegKey key = hive.OpenKey("K");
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Keep", "Also"}));
}

TEST_F(RegistryTest, UnreadableFileIsNeverOverwritten) {
    // A store file that cannot be read (here one larger than the limit) must not be replaced by the
    // few values this run would write.
    std::string path = dir_ + RegistryHive::kFileName;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file its size without writing 64 MiB of data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kRegMaxFileBytes + 1)), 0);
    ::close(fd);
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    std::string error;
    EXPECT_FALSE(hive.Load(&error));
    EXPECT_NE(error.find("64 MiB"), std::string::npos) << error;
    // After a failed load the hive can still be used in memory, so setting a value succeeds. It is
    // the save that has to refuse.
    ASSERT_TRUE(hive.CreateKey(kSettings).SetValue("x", RegValue::Dword(1)));
    EXPECT_FALSE(hive.Save(&error));
    EXPECT_EQ(std::filesystem::file_size(path), kRegMaxFileBytes + 1);
}

TEST_F(RegistryTest, FifoInTheFilesPlaceIsRefusedWithoutWaiting) {
    // Opening a FIFO to read waits for a writer: the load must neither wait nor replace it.
    const std::string path = dir_ + RegistryHive::kFileName;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (HiveAccess access : {HiveAccess::ReadWrite, HiveAccess::ReadOnly}) {
        SCOPED_TRACE(access == HiveAccess::ReadWrite ? "user" : "machine");
        // A load that waited on the FIFO would hang the child and not this process.
        kvtest::ChildEnd end = kvtest::RunInChild([&] {
            RegistryHive hive(dir_, access);
            std::string error;
            // The child answers with a single bool. It is false if the load succeeds or fails for
            // another reason; a read-only hive is finished there, and a writable one must refuse
            // the save too.
            if (hive.Load(&error) || error.find("not a regular file") == std::string::npos) return false;
            if (access == HiveAccess::ReadOnly) return true;
            hive.CreateKey(kSettings).SetValue("x", RegValue::Dword(1));
            return !hive.Save(&error);
        });
        EXPECT_EQ(end, kvtest::ChildEnd::kTrue);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    // Neither a temporary file nor a copy of the damaged file may appear beside the FIFO.
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{RegistryHive::kFileName});
}

struct LinkCase {
    const char* what;
    bool targetExists;
};

TEST_F(RegistryTest, SymbolicLinkInTheFilesPlaceIsRefusedNotFollowedNorReplaced) {
    const std::string path = dir_ + RegistryHive::kFileName;
    const std::string target = dir_ + "elsewhere";
    const std::string targetText = "[Software\\Brasko\\Kovlin\\Settings]\n\"Linked\"=dword:00000001\n";
    for (const LinkCase& c : {LinkCase{"to a file", true}, LinkCase{"dangling", false}}) {
        SCOPED_TRACE(c.what);
        // Clears what the row before left behind; remove accepts a path that is not there, and for
        // a link it deletes the link itself and not its target.
        std::filesystem::remove(target);
        std::filesystem::remove(path);
        if (c.targetExists) {
            WriteFileBytes(target, targetText);
            ::chmod(target.c_str(), 0644);
        }
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

        RegistryHive machine(dir_, HiveAccess::ReadOnly);
        std::string error;
        EXPECT_FALSE(machine.Load(&error));
        EXPECT_NE(error.find(path + " is a symbolic link"), std::string::npos) << error;
        // Nothing from the linked file may have got in: Linked stands under this very key.
        EXPECT_FALSE(machine.OpenKey(kSettings));

        RegistryHive user(dir_, HiveAccess::ReadWrite);
        error.clear();
        EXPECT_FALSE(user.Load(&error));
        EXPECT_NE(error.find(path + " is a symbolic link"), std::string::npos) << error;
        // As after any failed load, the value is taken in memory. The save below must then neither
        // write through the link nor put a regular file in its place.
        EXPECT_TRUE(user.CreateKey(kSettings).SetValue("x", RegValue::Dword(1)));
        EXPECT_FALSE(user.Save(&error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;

        ASSERT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), target);
        if (c.targetExists) {
            EXPECT_EQ(ReadFileBytes(target), targetText);
            // The mode was set to 0644 above, and content alone would not show a change of
            // permissions made through the link.
            EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms(0644));
        } else {
            // Writing through a dangling link would have created the target.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST_F(RegistryTest, FirstSaveOverADamagedFileKeepsItOnceAsBad) {
    const std::string path = dir_ + RegistryHive::kFileName;
    const std::string bad = dir_ + RegistryHive::kDamagedCopyName;
    std::filesystem::copy_file(KV_TEST_DATA_DIR "/damaged_store.reg", path);
    const std::string damaged = ReadFileBytes(path);
    RegistryHive hive(dir_, HiveAccess::ReadWrite);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Load());
    ::testing::internal::GetCapturedStderr();
    // The lines that could not be read are lost only when a save writes the file anew, so the copy
    // is not needed before that.
    EXPECT_FALSE(std::filesystem::exists(bad));  // loading alone drops nothing

    RegKey key = hive.CreateKey(kSettings);
    ASSERT_TRUE(key.SetValue("First", RegValue::Dword(9)));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Save());
    std::string err = ::testing::internal::GetCapturedStderr();
    // The copy is the damaged file byte for byte, so the unreadable lines can still be recovered
    // by hand.
    EXPECT_EQ(ReadFileBytes(bad), damaged);
    EXPECT_EQ(std::filesystem::status(bad).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
    EXPECT_NE(err.find(path + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("kept in " + bad), std::string::npos) << err;

    // Once: the file now written is whole, and the next save keeps nothing.
    std::filesystem::remove(bad);
    ASSERT_TRUE(key.SetValue("First", RegValue::Dword(10)));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Save());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(bad));

    // Newest only: damage that another writer brings in replaces the older copy.
    WriteFileBytes(bad, "older copy");
    const std::string newer = ReadFileBytes(path) + "damaged by hand\n";
    WriteFileBytes(path, newer);
    // The hive is not loaded again after the file changed. The save itself has to look at the file
    // as it now stands and find the new damage.
    ASSERT_TRUE(key.SetValue("First", RegValue::Dword(11)));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(hive.Save());
    ::testing::internal::GetCapturedStderr();
    // The text put there before is gone: one copy is kept, and it is that of the latest damage.
    EXPECT_EQ(ReadFileBytes(bad), newer);
    RegistryHive again(dir_, HiveAccess::ReadOnly);
    StoreProblems problems;
    ASSERT_TRUE(again.Load(nullptr, &problems));
    EXPECT_EQ(problems.badLines, 0u);
    EXPECT_EQ(again.OpenKey(kSettings).QueryValue("First"), RegValue::Dword(11));
}

struct BadCopyCase {
    const char* what;
    // Puts an obstacle where the copy would go. The lambdas in the table capture nothing and so
    // convert to this plain function pointer; elsewhere is an unused path in the same folder.
    void (*prepare)(const std::string& copyPath, const std::string& elsewhere);
    // Whether the save must succeed in spite of the obstacle.
    bool saved;
};

TEST_F(RegistryTest, CopyOfADamagedFileIsPrivateOrTheSaveFails) {
    const std::vector<BadCopyCase> cases = {
        // Written in the copy's place, never through the link into what it points at.
        {"link in the copy's place",
         [](const std::string& copy, const std::string& elsewhere) {
             WriteFileBytes(elsewhere, "not ours");
             ::chmod(elsewhere.c_str(), 0644);
             // ASSERT works here because the lambda returns void, but it leaves only the lambda
             // and not the test that called it.
             ASSERT_EQ(::symlink(elsewhere.c_str(), copy.c_str()), 0);
         },
         true},
        // The copy cannot be made: the damaged file stays as it was.
        {"folder in the copy's place",
         [](const std::string& copy, const std::string&) { ASSERT_EQ(::mkdir(copy.c_str(), 0700), 0); },
         false},
    };
    for (const BadCopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempFolder folder("registry_bad");
        const std::string path = folder / RegistryHive::kFileName;
        const std::string copy = folder / RegistryHive::kDamagedCopyName;
        const std::string elsewhere = folder / "elsewhere";
        // The third line is neither a header nor a value, which makes the file damaged while Keep
        // can still be read.
        const std::string damaged = "[K]\n\"Keep\"=dword:00000001\nunreadable\n";
        WriteFileBytes(path, damaged);
        c.prepare(copy, elsewhere);
        RegistryHive hive(folder.Path(), HiveAccess::ReadWrite);
        ::testing::internal::CaptureStderr();
        bool loaded = hive.Load();
        RegKey key = hive.CreateKey("K");
        bool set = key.SetValue("New", RegValue::Dword(2));
        std::string error;
        bool saved = hive.Save(&error);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded && set);
        EXPECT_EQ(saved, c.saved) << error;
        if (c.saved) {
            EXPECT_FALSE(std::filesystem::is_symlink(copy));
            EXPECT_EQ(ReadFileBytes(copy), damaged);
            EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms(0600));
            // The link was replaced by the copy; a write through it would have changed this text.
            EXPECT_EQ(ReadFileBytes(elsewhere), "not ours");
        } else {
            // The error names the copy, not the store file, since the copy is what could not be
            // made.
            EXPECT_NE(error.find(copy), std::string::npos) << error;
            // Without a copy the damaged file is the only place that holds the unreadable line, so
            // it must not be replaced.
            EXPECT_EQ(ReadFileBytes(path), damaged);
        }
    }
}

TEST_F(RegistryTest, SaveLeavesNoTemporaryFileAndCreatesMissingFolders) {
    std::string folder = dir_ + "a/b/kovlin/";
    RegistryHive hive(folder, HiveAccess::ReadWrite);
    // Creating a key is a change in itself: closing saves the file although no value was ever set.
    ASSERT_TRUE(hive.CreateKey(kSettings).Close());
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{RegistryHive::kFileName});
    EXPECT_EQ(std::filesystem::status(folder + RegistryHive::kFileName).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The folders that had to be made are open to their owner only.
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(hive.HasUnsavedChanges());
}

// Runs `body` without the right to write into `folder`: as root a child process drops to nobody, as
// anyone else the folder is made read-only. The result is `body`'s.
bool RunWithoutWriteAccess(const std::string& folder, bool (*body)(const std::string&)) {
    ::chmod(folder.c_str(), 0555);
    // Permission bits do not hold root back. As root the body therefore runs in a child that gives
    // up its rights for good, while this process keeps its own.
    if (::geteuid() != 0) return body(folder);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. The
        // result travels back as the exit code, 0 for true.
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && body(folder);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(RegistryTest, UnwritableFolderFailsTheSaveAndKeepsTheOldFile) {
    {
        // With mode 0644 the old file can still be read by a child that has given up root. With
        // 0600 its load would fail before the save could be tried.
        RegistryHive hive(dir_, HiveAccess::ReadWrite, 0644);
        ASSERT_TRUE(hive.CreateKey(kSettings).SetValue("Old", RegValue::Dword(1)));
    }
    std::string before = ReadFileBytes(dir_ + RegistryHive::kFileName);
    bool saved = RunWithoutWriteAccess(dir_, [](const std::string& folder) {
        RegistryHive hive(folder, HiveAccess::ReadWrite);
        // The body returns true for each outcome that the test rules out: the old file does not
        // load, the save goes through, or it fails for a reason other than the missing permission.
        if (!hive.Load()) return true;
        std::string error;
        RegKey key = hive.CreateKey(kSettings);
        key.SetValue("New", RegValue::Dword(2));
        bool ok = hive.Save(&error);
        return ok || error.find("Permission denied") == std::string::npos;
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(dir_ + RegistryHive::kFileName), before);
    // A save that fails at this point may not leave a temporary file either.
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{RegistryHive::kFileName});
}

TEST_F(RegistryTest, AtomicWriteKeepsModeOfAnExistingFileAndRefusesAFolder) {
    std::string path = dir_ + "file.txt";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "one", &error, 0640)) << error;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    ::chmod(path.c_str(), 0604);
    // The file exists with mode 0604, so the 0600 asked for here does not apply. The mode argument
    // counts only for a file that is newly created, as with 0640 above.
    ASSERT_TRUE(WriteFileAtomically(path, "two", &error, 0600)) << error;
    EXPECT_EQ(ReadFileBytes(path), "two");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0604));

    std::filesystem::create_directory(dir_ + "sub");
    EXPECT_FALSE(WriteFileAtomically(dir_ + "sub", "x", &error));
    EXPECT_NE(error.find(dir_ + "sub"), std::string::npos) << error;
    // The failed write over the folder left nothing behind, and the folder itself is still there.
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"file.txt", "sub"}));
}

TEST_F(RegistryTest, TwoInstancesKeepEachOthersChanges) {
    RegistryHive first(dir_, HiveAccess::ReadWrite);
    RegistryHive second(dir_, HiveAccess::ReadWrite);
    // Both hives load before either writes, so each starts without knowing what the other is about
    // to add.
    ASSERT_TRUE(first.Load());
    ASSERT_TRUE(second.Load());
    ASSERT_TRUE(
        first.CreateKey("Software\\Brasko\\Kovlin\\Window").SetValue("ConnectX", RegValue::Dword(10)));
    ASSERT_TRUE(first.CreateKey(kSettings).SetValue("Gone", RegValue::Dword(1)));
    ASSERT_TRUE(first.Save());
    {
        RegKey key = second.CreateKey(kSettings);
        ASSERT_TRUE(key.SetValue("TermTab", RegValue::Dword(4)));
    }  // closing the key saves, on top of the first instance's file
    // second was loaded before ConnectX existed and was not refreshed since. It can know the value
    // only because its save took in the file's content first.
    EXPECT_EQ(second.OpenKey("Software\\Brasko\\Kovlin\\Window").QueryValue("ConnectX"), RegValue::Dword(10));
    // By now the file holds Gone as saved by second too. The deletion has to win over that, while
    // TermTab, which first has never set, must be carried over.
    ASSERT_TRUE(first.CreateKey(kSettings).DeleteValue("Gone"));
    ASSERT_TRUE(first.Save());

    RegistryHive third(dir_, HiveAccess::ReadOnly);
    ASSERT_TRUE(third.Load());
    RegKey key = third.OpenKey(kSettings);
    EXPECT_EQ(key.QueryValue("TermTab"), RegValue::Dword(4));
    EXPECT_EQ(key.QueryValue("Gone"), std::nullopt);
    EXPECT_EQ(third.OpenKey("Software\\Brasko\\Kovlin\\Window").QueryValue("ConnectX"), RegValue::Dword(10));
}

TEST_F(RegistryTest, ReadOnlyHiveSeesTheAdministratorsLaterWrite) {
    RegistryHive program(dir_, HiveAccess::ReadOnly);
    // A folder without a store file loads as an empty hive and is no failure.
    ASSERT_TRUE(program.Load());
    EXPECT_FALSE(program.OpenKey(kSettings));
    RegistryHive admin(dir_, HiveAccess::ReadWrite, 0644);
    ASSERT_TRUE(admin.CreateKey(kSettings).SetValue("UseLocalMachineDir", RegValue::Dword(1)));
    ASSERT_TRUE(admin.Save());
    EXPECT_EQ(
        std::filesystem::status(dir_ + RegistryHive::kFileName).permissions() & std::filesystem::perms::all,
        std::filesystem::perms(0644));
    // Refresh brings in what another hive has written since the load; until then the program works
    // with the state it read.
    ASSERT_TRUE(program.Refresh());
    EXPECT_EQ(program.OpenKey(kSettings).QueryValue("UseLocalMachineDir"), RegValue::Dword(1));
}

TEST(RegistryFolders, FollowTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* machine;
        const char* user;
        const char* machineFolder;
    };
    // A relative XDG_CONFIG_HOME and an empty KOVLIN_MACHINE_DIR are treated as if they were not
    // set. A final slash is added where it is missing and not doubled where it is there, so /cfg
    // and /cfg/ give the same folder.
    const Case cases[] = {
        {"/cfg", "/home/u", "/m", "/cfg/kovlin/", "/m/"},
        {"/cfg/", "/home/u", "/m/", "/cfg/kovlin/", "/m/"},
        {"relative", "/home/u", nullptr, "/home/u/.config/kovlin/", "/etc/kovlin/"},
        {nullptr, "/home/u", "", "/home/u/.config/kovlin/", "/etc/kovlin/"},
    };
    // A null value removes the variable, which is a different case from setting it to an empty
    // string.
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv
    // changes HOME in the loop.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        set("KOVLIN_MACHINE_DIR", c.machine);
        EXPECT_EQ(RegistryHive::UserFolder(), c.user);
        EXPECT_EQ(RegistryHive::MachineFolder(), c.machineFolder);
    }
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KOVLIN_MACHINE_DIR");
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace platform
