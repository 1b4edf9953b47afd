/*
 * Checks how the seven machine-wide folders are read from and written to a registry store on disk,
 * and how the tool's arguments decide whether a dialog appears. The store tests work in a
 * temporary folder: one helper puts a single value there, the code under test then works through a
 * hive of its own, and a second helper loads the folder afresh to see what reached the file. The
 * command-line test needs no store and walks a table of argument lists.
 */
#include "admin/machine_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

using platform::HiveAccess;
using platform::RegistryHive;
using platform::RegValue;

constexpr char kDirectory[] = "Software\\Brasko\\Kovlin\\Directory";
constexpr char kSettings[] = "Software\\Brasko\\Kovlin\\Settings";
// The order is that of the indexes in MachineFolders: the write test stores folders[i] and looks
// for it under the name at i, so "Macro" must stay at index 6.
constexpr const char* kValueNames[kFolderCount] = {"Kovlin",     "Text", "Send", "Receive",
                                                   "Uncompress", "Log",  "Macro"};

// The hive is local, so it is gone before the test opens its own on the same folder. A failed
// ASSERT_TRUE leaves only this helper: the test is marked as failed, but its body goes on.
void Store(const std::string& folder, const char* key, const char* name, const RegValue& value) {
    RegistryHive hive(folder, HiveAccess::ReadWrite, 0644);
    ASSERT_TRUE(hive.Load());
    platform::RegKey k = hive.CreateKey(key);
    ASSERT_TRUE(k.SetValue(name, value));
    ASSERT_TRUE(k.Close());
}

// Loads a fresh hive, so the answer comes from the file and not from the memory of the hive that
// wrote it. An empty optional never equals a RegValue, so a comparison also fails when the value
// is missing. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a
// value.
std::optional<RegValue> OnDisk(const std::string& folder, const char* key, const char* name) {
    RegistryHive hive(folder, HiveAccess::ReadOnly);
    EXPECT_TRUE(hive.Load());
    return hive.OpenKey(key).QueryValue(name);
}

TEST(AdminStoreTest, AStringIsReadAsStoredOrGivesItsDefaultCutToThePathBuffer) {
    kvtest::TempFolder tmp("kvadmin");
    // 258 ASCII bytes, then a double-byte character that would end on byte 260: it is left out whole.
    std::string straddling(258, 'a');
    straddling += "\x82\xa0";
    struct Case {
        const char* what;
        std::optional<RegValue> stored;
        const char* defaultText;
        std::string expected;
    };
    // The limit is 259 bytes of text: 300 z come back as 259, but 258 a and a two-byte character
    // come back as 258, since a cut at 259 would leave half the character. The text with a NUL is
    // built with its length, 4, or the constructor would stop at "/a" and the case would prove
    // nothing.
    const Case cases[] = {
        {"missing value", std::nullopt, "/srv/x", "/srv/x"},
        {"stored text", RegValue::String("/data/\x83\x5c"), "/srv/x", "/data/\x83\x5c"},
        {"stored up to its NUL", RegValue::String(std::string("/a\0b", 4)), "", "/a"},
        {"not a string", RegValue::Dword(7), "/srv/d", "/srv/d"},
        {"too long", RegValue::String(std::string(300, 'z')), "", std::string(259, 'z')},
        {"split character", RegValue::String(straddling), "", std::string(258, 'a')},
        {"missing value, empty default", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        // Each case starts without the store of the one before; otherwise a "missing value" case
        // would find the text stored earlier.
        std::filesystem::remove_all(tmp / "m");
        if (c.stored) Store(tmp / "m", kDirectory, "Log", *c.stored);
        RegistryHive hive(tmp / "m", HiveAccess::ReadOnly);
        ASSERT_TRUE(hive.Load());
        EXPECT_EQ(kvadmin::ReadRegString(hive.OpenKey(kDirectory), "Log", c.defaultText), c.expected)
            << c.what;
    }
    // A null key (the section is missing) gives the default, cut like a stored text.
    EXPECT_EQ(kvadmin::ReadRegString(platform::RegKey(), "Log", std::string(400, 'd')),
              std::string(259, 'd'));
}

// Only Receive is stored, so the other six come from the base folder. The stored text keeps its
// final slash, while the defaults are made without one.
TEST(AdminStoreTest, TheFoldersShowTheirDefaultsUnderTheCommonDocumentsWhereNothingIsStored) {
    kvtest::TempFolder tmp("kvadmin");
    Store(tmp / "m", kDirectory, "Receive", RegValue::String("/shared/in/"));
    RegistryHive hive(tmp / "m", HiveAccess::ReadOnly);
    ASSERT_TRUE(hive.Load());
    const kvadmin::MachineFolders expected = {
        "/common/Kovlin/Kvl",     "/common/Kovlin/Text", "/common/Kovlin/Up",   "/shared/in/",
        "/common/Kovlin/Extract", "/common/Kovlin/Log",  "/common/Kovlin/Macro"};
    EXPECT_EQ(kvadmin::ReadMachineFolders(hive, "/common/"), expected);
    // An empty store (no file at all) gives every default; the base of the program's own default.
    RegistryHive empty(tmp / "none", HiveAccess::ReadOnly);
    // A folder that does not exist loads as an empty store and is no error.
    ASSERT_TRUE(empty.Load());
    EXPECT_EQ(kvadmin::ReadMachineFolders(empty, kCommonDocumentsFolder)[0], "/srv/Kovlin/Kvl");
}

TEST(AdminStoreTest, WritingStoresAllSevenAndTheSwitchInOneFileReadableByEveryone) {
    kvtest::TempFolder tmp("kvadmin");
    // Stored before the hive below is loaded, so that the write has a value of someone else's to
    // preserve in the same section.
    Store(tmp / "m", kSettings, "Other", RegValue::Dword(5));
    RegistryHive hive(tmp / "m", HiveAccess::ReadWrite, 0644);
    ASSERT_TRUE(hive.Load());
    kvadmin::MachineFolders folders;
    for (std::size_t i = 0; i < kFolderCount; ++i) folders[i] = "/f/" + std::to_string(i) + "/";
    folders[6] = std::string(300, 'm');  // an over-long text is stored as the edit would hold it
    std::string error;
    ASSERT_TRUE(kvadmin::WriteMachineFolders(hive, folders, &error)) << error;
    // The write saves by itself: nothing is pending, and the checks below read the file while this
    // hive is still open.
    EXPECT_FALSE(hive.HasUnsavedChanges());
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(OnDisk(tmp / "m", kDirectory, kValueNames[i]), RegValue::String(folders[i])) << i;
    EXPECT_EQ(OnDisk(tmp / "m", kDirectory, "Macro"), RegValue::String(std::string(259, 'm')));
    EXPECT_EQ(OnDisk(tmp / "m", kSettings, "UseLocalMachineDir"), RegValue::Dword(1));
    EXPECT_EQ(OnDisk(tmp / "m", kSettings, "Other"), RegValue::Dword(5));  // the rest of the store stays
    // Every user's program reads this file.
    auto perms = std::filesystem::status(tmp / "m/registry.reg").permissions();
    // The mode 0644 given to the hive must show on the file: others may read it but not write it.
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
    EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

// Three ways to fail, each with a store of its own: a folder that cannot be made, a link in the
// file's place, and a hive opened for reading only.
TEST(AdminStoreTest, AFailedWriteIsReportedAndLeavesNothingBehindToBeWrittenLater) {
    kvtest::TempFolder tmp("kvadmin");
    kvadmin::MachineFolders folders;
    folders.fill("/x/");
    {
        // The store's folder cannot exist: a file stands where its parent should be.
        kvtest::WriteFileBytes(tmp / "file", "x");
        RegistryHive hive(tmp / "file/m", HiveAccess::ReadWrite, 0644);
        std::string loadError;
        // The result is left unchecked on purpose: whatever loading says, the write below has to
        // fail.
        hive.Load(&loadError);
        std::string error;
        EXPECT_FALSE(kvadmin::WriteMachineFolders(hive, folders, &error));
        EXPECT_FALSE(error.empty());
        // The failed write must also drop its changes, or they would stay pending in the hive for
        // a later save.
        EXPECT_FALSE(hive.HasUnsavedChanges());
    }
    {
        // A link planted in the file's place is neither followed nor replaced; the file it names stays.
        std::filesystem::create_directories(tmp / "m");
        kvtest::WriteFileBytes(tmp / "target", "keep");
        std::filesystem::create_symlink(tmp / "target", tmp / "m/registry.reg");
        RegistryHive hive(tmp / "m", HiveAccess::ReadWrite, 0644);
        std::string loadError;
        EXPECT_FALSE(hive.Load(&loadError));
        std::string error;
        // Writing is tried although loading has already failed, to show that a caller who goes on
        // regardless still cannot replace the link.
        EXPECT_FALSE(kvadmin::WriteMachineFolders(hive, folders, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(kvtest::ReadFileBytes(tmp / "target"), "keep");
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / "m/registry.reg"));
    }
    {
        RegistryHive readOnly(tmp / "r", HiveAccess::ReadOnly);
        ASSERT_TRUE(readOnly.Load());
        std::string error;
        EXPECT_FALSE(kvadmin::WriteMachineFolders(readOnly, folders, &error));
        EXPECT_FALSE(error.empty());
        // A refused write must not even create the store's folder.
        EXPECT_FALSE(std::filesystem::exists(tmp / "r"));
    }
}

TEST(AdminCommandLineTest, OnlySlashMWithAnOwnerShowsTheDialog) {
    struct Case {
        // Tells a missing argument vector from an empty list: the first two cases have the same
        // empty args but expect different exit codes.
        bool hasArgv;
        std::vector<std::string_view> args;
        bool show;
        uint64_t owner;
        int exitCode;
    };
    // The switch must be exactly "/m", in lower case, with a second argument after it. The owner
    // is read even when the switch is wrong, so "/x 7" gives 7. Text that is not wholly a number
    // gives 0, and so does one too big for 64 bits: the 23 digits neither wrap nor stop at the
    // maximum.
    const Case cases[] = {
        {false, {}, false, 0, kvadmin::kExitNoArguments},
        {true, {}, false, 0, kvadmin::kExitDone},
        {true, {"/m"}, false, 0, kvadmin::kExitDone},
        {true, {"/m", "0"}, true, 0, kvadmin::kExitDone},
        {true, {"/m", "123456"}, true, 123456, kvadmin::kExitDone},
        {true, {"/m", "12ab"}, true, 0, kvadmin::kExitDone},  // no number: no owner, still shown
        {true, {"/m", "-5"}, true, 0, kvadmin::kExitDone},
        {true, {"/m", "99999999999999999999999"}, true, 0, kvadmin::kExitDone},
        {true, {"/m", "7", "extra"}, true, 7, kvadmin::kExitDone},
        {true, {"/x", "7"}, false, 7, kvadmin::kExitDone},
        {true, {"/M", "7"}, false, 7, kvadmin::kExitDone},
        {true, {"m", "7"}, false, 7, kvadmin::kExitDone},
        {true, {"", "7"}, false, 7, kvadmin::kExitDone},
    };
    for (const Case& c : cases) {
        kvadmin::AdminCommand got = kvadmin::ParseAdminCommandLine(c.hasArgv, c.args);
        std::string what = c.args.empty() ? std::string("(none)") : std::string(c.args[0]);
        if (c.args.size() > 1) what += " " + std::string(c.args[1]);
        EXPECT_EQ(got.showDialog, c.show) << what;
        EXPECT_EQ(got.owner, c.owner) << what;
        // The exit code counts only when no dialog is shown, so the code in the other rows is not
        // compared.
        if (!c.show) {
            EXPECT_EQ(got.exitCode, c.exitCode) << what;
        }
    }
}

}  // namespace
