/*
 * Exercises the registry calls that macros use against hives kept in the fixture's temporary
 * folders. Writes return 0 or a string-table id for the error message, while reads return the
 * caller's default when they find nothing usable. The calls reach the hives through the current
 * CProfileApp, so they fail or fall back once none is set.
 */
#include "base/macro_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/profile.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "tests/support/profile_fixture.h"

using platform::HiveAccess;
using platform::RegistryHive;
using platform::RegKey;
using platform::RegValue;

namespace {

// "漢" in CP932.
const std::string kKan = "\x8a\xbf";
const char* kMacroKey = "Software\\Brasko\\Kovlin\\Macro";

using MacroRegistryTest = kvtest::ProfileAppFixture;

TEST_F(MacroRegistryTest, UserRootValuesAreWrittenToDiskAndReadBack) {
    // The second character ends in byte 0x5C, the code of a backslash, so the text survives only
    // if nothing treats that byte as an escape or separator.
    EXPECT_EQ(RegSetString(kRegRootCurrentUser, kMacroKey, "Name", kKan + "\x83\x5c"), 0);
    EXPECT_EQ(RegSetDword(kRegRootCurrentUser, kMacroKey, "Count", 4000000000u), 0);
    // Key and value names are matched without regard to case.
    EXPECT_EQ(RegGetString(kRegRootCurrentUser, "software\\brasko\\kovlin\\macro", "NAME", "d"),
              kKan + "\x83\x5c");
    EXPECT_EQ(RegGetDword(kRegRootCurrentUser, kMacroKey, "count", 0), 4000000000u);

    // A separate hive object on the same folder shows that the value reached the disk, not just
    // the program's memory.
    RegistryHive disk(user_, HiveAccess::ReadOnly);
    ASSERT_TRUE(disk.Load());
    EXPECT_EQ(disk.OpenKey(kMacroKey).QueryValue("Count"), RegValue::Dword(4000000000u));
}

TEST_F(MacroRegistryTest, MachineRootCannotBeWrittenFromTheProgram) {
    EXPECT_EQ(RegSetString(kRegRootLocalMachine, kMacroKey, "Name", "x"), kIdsRegistryWriteFailed);
    EXPECT_EQ(RegSetDword(kRegRootLocalMachine, kMacroKey, "Count", 1), kIdsRegistryWriteFailed);
    // A refused write must not leave even an empty hive file behind.
    EXPECT_TRUE(std::filesystem::is_empty(machine_));
    EXPECT_EQ(platform::codepage::ToUtf8(resources::LoadString(kIdsRegistryWriteFailed)),
              "レジストリの書き込みに失敗しました。");

    // What the administration tool wrote is read.
    {
        // The inner block ends the writing hive's life before the program reads the value.
        RegistryHive admin(machine_, HiveAccess::ReadWrite, 0644);
        RegKey key = admin.CreateKey(kMacroKey);
        ASSERT_TRUE(key.SetValue("Count", RegValue::Dword(3)));
    }
    EXPECT_EQ(RegGetDword(kRegRootLocalMachine, kMacroKey, "Count", 0), 3u);
    // The user root does not fall back to the machine root: 3 is stored there, yet the default 8
    // comes back.
    EXPECT_EQ(RegGetDword(kRegRootCurrentUser, kMacroKey, "Count", 8), 8u);
}

TEST_F(MacroRegistryTest, FailuresOfEveryKind) {
    const uint32_t kClassesRoot = 0x80000000u;
    EXPECT_EQ(RegSetString(kClassesRoot, kMacroKey, "Name", "x"), kIdsRegistryWriteFailed);
    EXPECT_EQ(RegGetString(kClassesRoot, kMacroKey, "Name", "d"), "d");
    EXPECT_EQ(RegSetString(kRegRootCurrentUser, "", "Name", "x"), kIdsRegistryWriteFailed);
    EXPECT_EQ(RegSetString(kRegRootCurrentUser, kMacroKey, "Bad\nName", "x"), kIdsRegistryWriteFailed);
    CProfileApp::SetCurrent(nullptr);
    EXPECT_EQ(RegSetDword(kRegRootCurrentUser, kMacroKey, "Count", 1), kIdsRegistryWriteFailed);
    EXPECT_EQ(RegGetDword(kRegRootCurrentUser, kMacroKey, "Count", 2), 2u);
}

TEST_F(MacroRegistryTest, ReadsCheckTheTypeAndFitA256ByteBuffer) {
    ASSERT_EQ(RegSetDword(kRegRootCurrentUser, kMacroKey, "Number", 5), 0);
    ASSERT_EQ(RegSetString(kRegRootCurrentUser, kMacroKey, "Text", "12"), 0);
    ASSERT_EQ(RegSetString(kRegRootCurrentUser, kMacroKey, "Long", std::string(300, 'a')), 0);
    // 254 bytes plus a two-byte character make 256, one more than fits beside the terminating NUL,
    // so the whole character is dropped.
    ASSERT_EQ(RegSetString(kRegRootCurrentUser, kMacroKey, "Split", std::string(254, 'a') + kKan), 0);
    const std::string longDefault(300, 'd');

    const struct {
        const char* value;
        std::string expected;
    } strings[] = {
        {"Number", "dflt"},  // a DWORD is not a string
        {"Missing", "dflt"},
        {"Text", "12"},
        {"Long", std::string(255, 'a')},
        {"Split", std::string(254, 'a')},  // "漢" would end at byte 256
    };
    for (const auto& c : strings)
        EXPECT_EQ(RegGetString(kRegRootCurrentUser, kMacroKey, c.value, "dflt"), c.expected) << c.value;
    // The default passes through the same limit: 300 bytes come back as 255.
    EXPECT_EQ(RegGetString(kRegRootCurrentUser, kMacroKey, "Missing", longDefault), std::string(255, 'd'));
    // A string of digits is not converted to a number.
    EXPECT_EQ(RegGetDword(kRegRootCurrentUser, kMacroKey, "Text", 9), 9u);
    EXPECT_EQ(RegGetDword(kRegRootCurrentUser, kMacroKey, "Number", 9), 5u);
}

}  // namespace
