/*
 * Runs the profile functions against hive files and compares what they return with what reaches
 * the disk. The fixture supplies app_ with a per-user and a machine-wide hive, while the helpers
 * open hive objects of their own on the same two locations, standing in for another program.
 * Values are addressed by section and name, or by a string-table id that is turned into the name
 * first. The later tests save and restore window corners through the same per-user store, with a
 * fake window recording the result. A key has to be closed before its values are looked for on
 * disk.
 */
#include "base/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "tests/support/profile_fixture.h"

using platform::HiveAccess;
using platform::RegistryHive;
using platform::RegKey;
using platform::RegValue;

namespace {

// Value names from the string table.
constexpr unsigned kIdAutoLogin = 1539;
// The tests expect this id to give the name "Connect". The placement functions use the same string
// as a prefix, so it also yields ConnectX, ConnectY and ConnectIcon.
constexpr unsigned kIdConnect = 1551;
constexpr unsigned kIdTransfer = 1694;
constexpr unsigned kIdMissing = 9;  // no such string

// "漢字ソ表" in CP932; "ソ" and "表" end in 0x5C.
const std::string kKanji = "\x8a\xbf\x8e\x9a\x83\x5c\x95\x5c";
// Spelled out in full so that a disk check does not depend on how the application maps a section
// name to its key.
const char* kSettingsPath = "Software\\Brasko\\Kovlin\\Settings";
const char* kWindowPath = "Software\\Brasko\\Kovlin\\Window";

class ProfileTest : public kvtest::ProfileAppFixture {
  protected:
    // What another program (the administration tool) writes into the machine-wide hive.
    void WriteMachine(const std::string& path, const std::string& name, const RegValue& value) {
        // A separate hive object, not the one app_ holds, so a value written here can reach app_
        // only through the stored file.
        RegistryHive admin(machine_, HiveAccess::ReadWrite, 0644);
        // A failing ASSERT leaves just this helper. The calling test carries on and then fails at
        // its own read.
        ASSERT_TRUE(admin.Load());
        RegKey key = admin.CreateKey(path);
        ASSERT_TRUE(key.SetValue(name, value));
        // Closing the key is what saves the values, so the result is checked here rather than left
        // to show up later as a missing value.
        ASSERT_TRUE(key.Close());
    }

    // The value as it is on disk, read by a fresh hive.
    std::optional<RegValue> OnDisk(const std::string& path, const std::string& name) {
        // Built and loaded on each call, so the answer reflects the disk at that moment and not
        // values app_ still holds in memory.
        RegistryHive hive(user_, HiveAccess::ReadOnly);
        // EXPECT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(hive.Load());
        return hive.OpenKey(path).QueryValue(name);
    }
};

TEST_F(ProfileTest, IntegersAndStringsByIdReachTheFile) {
    // This call takes no application and works on the current one, unlike the other calls here
    // that are handed *app_.
    ASSERT_TRUE(WriteProfileIntById("Settings", kIdAutoLogin, -2));
    ASSERT_TRUE(WriteProfileStringById(*app_, "Settings", kIdConnect, kKanji));
    // -2 is stored as its 32-bit two's complement pattern, 0xFFFFFFFE; the signed read below turns
    // it back into -2.
    EXPECT_EQ(OnDisk(kSettingsPath, "AutoLogin"), RegValue::Dword(0xFFFFFFFEu));
    EXPECT_EQ(OnDisk(kSettingsPath, "Connect"), RegValue::String(kKanji));

    // Section and value names match without regard to case. Transfer was not written, so its reads
    // must give the default, 7 or "none".
    EXPECT_EQ(GetProfileIntById(*app_, "Settings", kIdAutoLogin, 7), -2);
    EXPECT_EQ(GetProfileIntById(*app_, "settings", kIdTransfer, 7), 7);
    EXPECT_EQ(GetProfileStringById(*app_, "SETTINGS", kIdConnect, "none", false), kKanji);
    EXPECT_EQ(GetProfileStringById(*app_, "Settings", kIdTransfer, "none", false), "none");
    EXPECT_EQ(app_->GetProfileIntEx("Settings", "autologin", 0, false), -2);
}

TEST_F(ProfileTest, FlagsAreStoredAsZeroOrOne) {
    const struct {
        int written;
        uint32_t stored;
    } cases[] = {{5, 1}, {1, 1}, {-3, 1}, {0, 0}};
    // The rounds overwrite one value. The last one, 0, shows that a stored 1 is really replaced.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteProfileBoolById(*app_, "Settings", kIdAutoLogin, c.written));
        EXPECT_EQ(OnDisk(kSettingsPath, "AutoLogin"), RegValue::Dword(c.stored)) << c.written;
    }
}

TEST_F(ProfileTest, MachineWideReadWithoutTheKeyGivesTheDefaultAndCreatesNothing) {
    ASSERT_TRUE(app_->WriteProfileInt("Directory", "Log", 3));  // a per-user value must not leak in
    EXPECT_EQ(GetProfileIntByIdEx(*app_, "Directory", kIdAutoLogin, 11, true), 11);
    EXPECT_EQ(app_->GetProfileIntEx("Directory", "Log", 12, true), 12);
    // The per-user integer 3 exists under this very section and name, so a fall-back to the
    // per-user hive would not give "dflt".
    EXPECT_EQ(GetMachineProfileString(*app_, "Directory", "Log", "dflt"), "dflt");
    EXPECT_EQ(GetProfileStringById(*app_, "Directory", kIdConnect, "d", true), "d");
    EXPECT_FALSE(OpenMachineAppKey(*app_));
    EXPECT_FALSE(OpenMachineSectionKey(*app_, "Directory"));
    // Opening or reading must leave no file behind, and the check below makes sure no new key is
    // waiting in memory to be saved later.
    EXPECT_TRUE(std::filesystem::is_empty(machine_));
    EXPECT_FALSE(app_->MachineHive().HasUnsavedChanges());
    // The per-user reads create nothing either.
    EXPECT_EQ(app_->GetProfileInt("NoSuchSection", "x", 4), 4);
    EXPECT_FALSE(app_->UserHive().OpenKey("Software\\Brasko\\Kovlin\\NoSuchSection"));
}

TEST_F(ProfileTest, MachineWideValuesWrittenLaterAreRead) {
    ASSERT_TRUE(app_->WriteProfileString("Directory", "Log", "/home/u/log"));
    // Read once before the value exists. The reads further down must then notice a file that
    // appeared after this first look.
    EXPECT_EQ(GetProfileStringEx(*app_, "Directory", "Log", "", true), "");
    WriteMachine("Software\\Brasko\\Kovlin\\Directory", "Log", RegValue::String("/srv/kovlin/Log"));
    WriteMachine(kSettingsPath, "AutoLogin", RegValue::Dword(1));

    // The last argument chooses the hive: true reads the machine-wide one, false the per-user one,
    // though both hold the same section and name.
    EXPECT_EQ(GetProfileStringEx(*app_, "Directory", "Log", "", true), "/srv/kovlin/Log");
    EXPECT_EQ(GetProfileStringEx(*app_, "Directory", "Log", "", false), "/home/u/log");
    EXPECT_EQ(GetProfileIntByIdEx(*app_, "Settings", kIdAutoLogin, 0, true), 1);
    EXPECT_EQ(GetMachineProfileInt(*app_, "settings", "AUTOLOGIN", 0), 1);
    // The machine-wide 1 must not show through a per-user read, which finds nothing and returns
    // its default 0.
    EXPECT_EQ(GetProfileIntById(*app_, "Settings", kIdAutoLogin, 0), 0);
    RegKey key = OpenMachineSectionKey(*app_, "Directory");
    ASSERT_TRUE(key);
    // The machine-wide section key opens for reading, so the write below has to report failure.
    EXPECT_FALSE(key.IsWritable());
    EXPECT_FALSE(WriteKeyString(key, "Log", "x"));
}

TEST_F(ProfileTest, ReadsTakeWhateverIsStoredWithoutCheckingTheType) {
    const struct {
        const char* name;
        RegValue stored;
        // The stored bytes are laid over the default, low byte first. The default lies in memory
        // as DD CC BB AA; "\x01\x02" replaces the first two, giving 01 02 BB AA, which is
        // 0xAABB0201. Of "abcde" the first four bytes count, giving 0x64636261. An empty value
        // replaces nothing.
        uint32_t asDword;  // read with the default 0xAABBCCDD
        // The raw bytes up to the first zero: 0x00434241 lies as 41 42 43 00 and reads "ABC". A
        // value that exists but is empty gives "", not the default.
        std::string asString;
    } cases[] = {
        {"Text", RegValue::String("abcde"), 0x64636261, "abcde"},
        {"Short", RegValue::Binary("\x01\x02"), 0xAABB0201, "\x01\x02"},
        {"Empty", RegValue::Binary(""), 0xAABBCCDD, ""},
        {"Dword", RegValue::Dword(0x00434241), 0x00434241, "ABC"},
        {"Nul", RegValue::Binary(std::string("ab\0cd", 5)), 0x63006261, "ab"},
    };
    RegKey key = app_->GetSectionKey("Types");
    ASSERT_TRUE(key);
    for (const auto& c : cases) ASSERT_TRUE(key.SetValue(c.name, c.stored));
    for (const auto& c : cases) {
        EXPECT_EQ(ReadKeyDword(key, c.name, 0xAABBCCDD), c.asDword) << c.name;
        EXPECT_EQ(ReadKeyString(key, c.name, "dflt"), c.asString) << c.name;
    }
    EXPECT_EQ(app_->GetProfileInt("Types", "Text", 0), 0x64636261);
    // An absent value, unlike the empty one above, gives the caller's default for strings as well.
    EXPECT_EQ(ReadKeyDword(key, "Missing", 5), 5u);
    EXPECT_EQ(ReadKeyString(key, "Missing", "dflt"), "dflt");
}

TEST_F(ProfileTest, OpenKeyCallsOnASectionKey) {
    {
        RegKey key = app_->GetSectionKey("Settings");
        ASSERT_TRUE(WriteKeyDwordById(key, kIdTransfer, 42));
        ASSERT_TRUE(WriteKeyStringById(key, kIdConnect, kKanji));
        // The 12 bytes include a zero after "before". Writing stops there, so "after" is not
        // stored.
        ASSERT_TRUE(WriteKeyString(key, "Cut", std::string("before\0after", 12)));
        EXPECT_EQ(ReadKeyDwordById(key, kIdTransfer, 0), 42u);
        EXPECT_EQ(ReadKeyStringById(key, kIdConnect, ""), kKanji);
    }  // closing the key saves the group
    EXPECT_EQ(OnDisk(kSettingsPath, "Transfer"), RegValue::Dword(42));
    EXPECT_EQ(OnDisk(kSettingsPath, "Connect"), RegValue::String(kKanji));
    EXPECT_EQ(OnDisk(kSettingsPath, "Cut"), RegValue::String("before"));

    // A key that was never opened is accepted by these calls: reads return the default and writes
    // return false.
    RegKey none;
    EXPECT_EQ(ReadKeyDword(none, "Transfer", 9), 9u);
    EXPECT_EQ(ReadKeyStringById(none, kIdConnect, "d"), "d");
    EXPECT_FALSE(WriteKeyDword(none, "Transfer", 1));
    EXPECT_FALSE(WriteKeyStringById(none, kIdConnect, "x"));
}

TEST_F(ProfileTest, NameIdMissingFromTheTableReadsTheDefaultAndWritesNothing) {
    RegKey key = app_->GetSectionKey("Settings");
    ASSERT_TRUE(key.SetValue("", RegValue::Dword(77)));  // the unnamed value must not stand in
    // If an unknown id were treated as an empty name, this write would replace the 77 stored above
    // and the reads below would return it.
    EXPECT_FALSE(WriteProfileIntById("Settings", kIdMissing, 1));
    EXPECT_FALSE(WriteKeyDwordById(key, kIdMissing, 1));
    EXPECT_EQ(GetProfileIntById(*app_, "Settings", kIdMissing, 5), 5);
    EXPECT_EQ(ReadKeyDwordById(key, kIdMissing, 6), 6u);
    EXPECT_EQ(key.ValueNames(), std::vector<std::string>{""});
    EXPECT_EQ(key.QueryValue(""), RegValue::Dword(77));
    // The missing name was asked for on purpose.
    EXPECT_EQ(resources::TakeMissingStringIds(), std::vector<unsigned>{kIdMissing});
}

TEST_F(ProfileTest, WritesWithoutACurrentApplicationDoNothing) {
    CProfileApp::SetCurrent(nullptr);
    EXPECT_FALSE(WriteProfileIntById("Settings", kIdAutoLogin, 1));
    // A refused write must not leave even an empty hive file.
    EXPECT_FALSE(std::filesystem::exists(user_ + RegistryHive::kFileName));
}

// A window as the placement functions see it, recording what they do to it.
class FakeWindow : public PlacementWindow {
  public:
    WindowRect current{100, 100, 500, 400};  // 400 x 300
    // Separate from current, so a test can tell which of the two rectangles was saved.
    WindowRect normal{};
    bool minimized = false;
    int screenWidth = 1024, screenHeight = 768;
    // Stays empty until SetPlacement is called, which tells a missing call from one that placed
    // the window.
    std::optional<WindowRect> placed;
    WindowShow shown = WindowShow::kShowNoActivate;

    WindowRect CurrentRect() const override { return current; }
    int ScreenWidth() const override { return screenWidth; }
    int ScreenHeight() const override { return screenHeight; }
    WindowRect NormalRect() const override { return normal; }
    bool IsMinimized() const override { return minimized; }
    void SetPlacement(const WindowRect& r, WindowShow show) override {
        placed = r;
        shown = show;
    }
};

TEST_F(ProfileTest, RestoreKeepsTheSizeAndPullsBackFromTheFarEdges) {
    const struct {
        const char* what;
        // An empty optional means that the value is not written, so the restore has to manage
        // without it.
        std::optional<int> x, y, icon;
        bool allowIconic;
        // The size stays 400 x 300 and only the corner moves. On a 1024 x 768 screen the corner
        // goes no further than 1024 - 400 = 624 and 768 - 300 = 468, so 1900 becomes 624 and 2000
        // becomes 468. Negative corners stay as saved. INT_MAX must also end at 624, which rules
        // out adding the width to x before comparing.
        WindowRect expected;
        WindowShow show;
    } cases[] = {
        {"nothing saved", {}, {}, {}, true, {18, 48, 418, 348}, WindowShow::kShowNoActivate},
        {"saved on a larger screen", 1900, 100, {}, true, {624, 100, 1024, 400}, WindowShow::kShowNoActivate},
        {"exactly at the edge", 624, 468, {}, true, {624, 468, 1024, 768}, WindowShow::kShowNoActivate},
        {"below the bottom", 10, 2000, {}, true, {10, 468, 410, 768}, WindowShow::kShowNoActivate},
        {"partly left of the screen",
         -150,
         -20,
         {},
         true,
         {-150, -20, 250, 280},
         WindowShow::kShowNoActivate},
        {"largest number",
         INT_MAX,
         INT_MIN,
         {},
         true,
         {624, INT_MIN, 1024, INT_MIN + 300},
         WindowShow::kShowNoActivate},
        {"minimised, allowed", 5, 6, 1, true, {5, 6, 405, 306}, WindowShow::kShowMinNoActive},
        {"minimised, not allowed", 5, 6, 1, false, {5, 6, 405, 306}, WindowShow::kShowNoActivate},
        {"not minimised", 5, 6, 0, true, {5, 6, 405, 306}, WindowShow::kShowNoActivate},
    };
    for (const auto& c : cases) {
        // Values of the previous round must be gone. Before the first round there may be no key to
        // delete, so an absent key passes too.
        ASSERT_TRUE(app_->UserHive().DeleteKey(kWindowPath) || !app_->UserHive().OpenKey(kWindowPath));
        for (auto [name, value] : {std::pair{"ConnectX", c.x}, {"ConnectY", c.y}, {"ConnectIcon", c.icon}}) {
            if (value) {
                ASSERT_TRUE(app_->WriteProfileInt("Window", name, *value));
            }
        }
        FakeWindow window;
        RestoreWindowPlacement(window, kIdConnect, c.allowIconic);
        // Checked with ASSERT because the next line dereferences it.
        ASSERT_TRUE(window.placed) << c.what;
        EXPECT_EQ(*window.placed, c.expected) << c.what;
        EXPECT_EQ(window.shown, c.show) << c.what;
    }
}

TEST_F(ProfileTest, SavedPlacementComesBack) {
    FakeWindow window;
    // The window is minimised while current still holds its default, so the saved corner must come
    // from the normal rectangle.
    window.normal = {-40, 30, 360, 330};
    window.minimized = true;
    SaveWindowPlacement(kIdTransfer, true, window);
    EXPECT_EQ(OnDisk(kWindowPath, "TransferX"), RegValue::Dword(static_cast<uint32_t>(-40)));
    EXPECT_EQ(OnDisk(kWindowPath, "TransferY"), RegValue::Dword(30));
    EXPECT_EQ(OnDisk(kWindowPath, "TransferIcon"), RegValue::Dword(1));

    FakeWindow restored;
    RestoreWindowPlacement(restored, kIdTransfer, true);
    // The corner comes from the store and the size from the new window: -40 + 400 = 360 and 30 +
    // 300 = 330.
    EXPECT_EQ(*restored.placed, (WindowRect{-40, 30, 360, 330}));
    EXPECT_EQ(restored.shown, WindowShow::kShowMinNoActive);

    // Without bSaveIconic the stored flag stays as it was.
    window.minimized = false;
    window.normal = {1, 2, 401, 302};
    // The corner is still saved, so TransferX changes to 1, while TransferIcon keeps the earlier 1
    // although the window is no longer minimised.
    SaveWindowPlacement(kIdTransfer, false, window);
    EXPECT_EQ(OnDisk(kWindowPath, "TransferX"), RegValue::Dword(1));
    EXPECT_EQ(OnDisk(kWindowPath, "TransferIcon"), RegValue::Dword(1));
}

}  // namespace
