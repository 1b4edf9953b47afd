// The modem profiles ModemA to ModemD through the settings store: every value, the defaults of a section
// that holds nothing, and the modem database the modem settings read the models from.
#include "base/modem_profile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/modem_database.h"
#include "base/profile.h"
#include "platform/codepage.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using ModemProfileTest = kvtest::ProfileAppFixture;

// Reads the raw value from the user hive, past LoadModemProfile, so a test can see the stored name
// and type; a missing value gives nullopt.
std::optional<platform::RegValue> Stored(CProfileApp& app, std::string_view section, std::string_view name) {
    return app.UserHive().OpenKey("Software\\Brasko\\Kovlin\\" + std::string(section)).QueryValue(name);
}

// A profile in which every value differs from its default and from the other profiles'.
ModemProfile Distinct(int profile) {
    // Profile 0 gets the tag "A" and profile 3 gets "D"; the tag ends each string, so a value that
    // lands in the wrong section is recognisable.
    const std::string tag(1, static_cast<char>('A' + profile));
    ModemProfile m;
    // Gives 1, 2, 1, 2 for profiles 0 to 3, which is never the default 0.
    m.nDialType = 1 + profile % 2;
    m.strInit1 = "AT&F" + tag;
    m.strInit2 = "ATE0" + tag;
    m.strInit3 = "ATX" + tag;
    m.strAuto = "AT\\N3" + tag;
    m.strV42 = "AT\\N4" + tag;
    m.strMnp = "AT\\N2" + tag;
    m.strNormal = "AT\\N0" + tag;
    m.strCompress = "AT%C3" + tag;
    m.strNoCompress = "AT%C0" + tag;
    m.strModemName = platform::codepage::FromUtf8("モデム ") + tag;
    m.bCdAlwaysOn = true;
    // Ports 2 to 5 stay inside the range 1 to 9 that loading accepts.
    m.nPort = 2 + profile;
    m.bSlowCommand = true;
    return m;
}

TEST_F(ModemProfileTest, EachProfileHasASectionOfItsOwn) {
    // Indexes outside 0 to 3, here 4 and -1, fall back to the first section.
    const std::pair<int, const char*> cases[] = {{0, "ModemA"}, {1, "ModemB"}, {2, "ModemC"},
                                                  {3, "ModemD"}, {4, "ModemA"}, {-1, "ModemA"}};
    for (const auto& [profile, section] : cases) EXPECT_EQ(ModemProfileSection(profile), section) << profile;
}

TEST_F(ModemProfileTest, EveryValueOfEveryProfileComesBackAfterARestart) {
    // All four are saved before the first is loaded, so profiles sharing a section would overwrite
    // each other and fail the comparison.
    for (int p = 0; p < kModemProfileCount; ++p) ASSERT_TRUE(SaveModemProfile(*app_, p, Distinct(p)));
    // The store as the next run of the program finds it.
    CProfileApp::SetCurrent(nullptr);
    // The current pointer is cleared first because this assignment destroys the old store. The new
    // one opens the same two folders, which is how the saved values reach it.
    app_ = std::make_unique<CProfileApp>(user_, machine_);
    CProfileApp::SetCurrent(app_.get());
    for (int p = 0; p < kModemProfileCount; ++p)
        EXPECT_EQ(LoadModemProfile(*app_, p, DefaultModemProfile()), Distinct(p)) << ModemProfileSection(p);
}

TEST_F(ModemProfileTest, ValuesAreStoredUnderTheirNamesWithTheirTypes) {
    // For profile 2 the tag is "C", the dial type 1 + 2 % 2 = 1 and the port 2 + 2 = 4, the
    // numbers expected below.
    ASSERT_TRUE(SaveModemProfile(*app_, 2, Distinct(2)));
    struct Case {
        const char* name;
        std::optional<uint32_t> dword;
        const char* text;
    };
    const Case cases[] = {
        {"DialType", 1, nullptr},       {"ModemInit1", {}, "AT&FC"}, {"ModemInit2", {}, "ATE0C"},
        {"ModemInit3", {}, "ATXC"},     {"Auto", {}, "AT\\N3C"},     {"V42", {}, "AT\\N4C"},
        {"MNP", {}, "AT\\N2C"},         {"Normal", {}, "AT\\N0C"},   {"Compress", {}, "AT%C3C"},
        {"NoCompress", {}, "AT%C0C"},   {"CdAlwaysOn", 1, nullptr},  {"Port", 4, nullptr},
        {"SlowCommand", 1, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<platform::RegValue> v = Stored(*app_, "ModemC", c.name);
        ASSERT_TRUE(v.has_value()) << c.name;
        // A filled dword selects the numeric comparison; its text is then null and must not be
        // turned into a string. Comparing whole RegValue objects checks the type along with the
        // content.
        EXPECT_EQ(*v, c.dword ? platform::RegValue::Dword(*c.dword) : platform::RegValue::String(c.text))
            << c.name;
    }
    // Checked apart from the table, whose text field is a bare pointer: the converted string would
    // be a temporary, gone before the loop read it.
    EXPECT_EQ(Stored(*app_, "ModemC", "ModemName"),
              platform::RegValue::String(platform::codepage::FromUtf8("モデム C")));
    // The other sections stay empty.
    EXPECT_FALSE(Stored(*app_, "ModemA", "ModemInit1").has_value());
    EXPECT_FALSE(Stored(*app_, "ModemD", "Port").has_value());
}

TEST_F(ModemProfileTest, AnEmptySectionGivesTheDefaults) {
    for (int p = 0; p < kModemProfileCount; ++p) {
        const ModemProfile m = LoadModemProfile(*app_, p, DefaultModemProfile());
        EXPECT_EQ(m.strInit1, "ATZ");
        EXPECT_EQ(m.strInit2, "ATE1Q0V1&C1&D2S0=0");
        EXPECT_EQ(m.strInit3, "AT");
        for (const std::string* s : {&m.strAuto, &m.strV42, &m.strMnp, &m.strNormal, &m.strCompress,
                                     &m.strNoCompress, &m.strModemName})
            EXPECT_TRUE(s->empty());
        EXPECT_EQ(m.nDialType, 0);
        EXPECT_EQ(m.nPort, 0);
        EXPECT_FALSE(m.bCdAlwaysOn);
        EXPECT_FALSE(m.bSlowCommand);
    }
}

TEST_F(ModemProfileTest, APortOutsideOneToNineReadsAsNone) {
    // Saving an out-of-range port still reports success; the 0 appears when the profile is loaded
    // again.
    for (int port : {10, -1, 1000}) {
        ModemProfile m = Distinct(1);
        m.nPort = port;
        ASSERT_TRUE(SaveModemProfile(*app_, 1, m));
        EXPECT_EQ(LoadModemProfile(*app_, 1, DefaultModemProfile()).nPort, 0) << port;
    }
    ModemProfile m = Distinct(1);
    // 9 is the upper edge and must survive unchanged.
    m.nPort = 9;
    ASSERT_TRUE(SaveModemProfile(*app_, 1, m));
    EXPECT_EQ(LoadModemProfile(*app_, 1, DefaultModemProfile()).nPort, 9);
}

// ---- the modem database ---------------------------------------------------------------------------------

const std::string kLayoutFixture = KV_TEST_DATA_DIR "/modemdat_layout.ini";

TEST(ModemDatabase, ReadsTheModelsAndTheirCommandsFromTheLayout) {
    ModemDatabase db;
    std::string error;
    ASSERT_TRUE(db.Load(kLayoutFixture, &error)) << error;
    // The list ends at the first gap.
    ASSERT_EQ(db.ModelCount(), 5);
    EXPECT_EQ(db.Name(2), "Model Two");
    EXPECT_EQ(db.Name(5), "");
    // An index outside the list gives an empty name, not an error.
    EXPECT_EQ(db.Name(-1), "");
    // Names compare byte for byte: case counts.
    EXPECT_EQ(db.Find("Model Two"), 2);
    // The layout holds both spellings as separate models, so a search that ignored case would
    // return 2 here.
    EXPECT_EQ(db.Find("model two"), 4);
    EXPECT_EQ(db.Find("Model Six"), -1);
    // A prefix of a listed name is no match.
    EXPECT_EQ(db.Find("Model"), -1);

    const ModemModelCommands two = db.Commands(2);
    EXPECT_EQ(two.strInit3, "ATX4");
    EXPECT_EQ(two.strAuto, "AT\\N3");
    EXPECT_EQ(two.strV42, "AT\\N4");
    EXPECT_EQ(two.strMnp, "AT\\N2");
    EXPECT_EQ(two.strNormal, "AT\\N0");
    EXPECT_EQ(two.strCompress, "AT%C3");
    EXPECT_EQ(two.strNoCompress, "AT%C0");
    // Blanks and a pair of quotes go, as the profile functions read a value; a missing key is empty.
    const ModemModelCommands three = db.Commands(3);
    EXPECT_EQ(three.strInit3, "AT&F1");
    EXPECT_EQ(three.strAuto, "AT&M4");
    EXPECT_EQ(three.strV42, "");
    EXPECT_EQ(three.strNoCompress, "AT&K0");
    // Model 4 is in the list but has no commands, so being listed does not guarantee any command
    // text.
    const ModemModelCommands none = db.Commands(4);
    EXPECT_EQ(none.strInit3, "");
    EXPECT_EQ(none.strCompress, "");
}

TEST(ModemDatabase, TheInstalledDatabaseListsItsModels) {
    ModemDatabase db;
    std::string error;
    ASSERT_TRUE(db.Load(std::string(KV_TEST_DATA_DIR) + "/../../../resources/MODEMDAT.INI", &error)) << error;
    // More than two models are required so that the loop below checks at least one; the names of
    // entries 0 and 1 are not examined.
    ASSERT_GT(db.ModelCount(), 2);
    for (int n = 2; n < db.ModelCount(); ++n) EXPECT_FALSE(db.Name(n).empty()) << n;
}

TEST(ModemDatabase, ValuesAreCutTo255BytesOnACharacterBoundary) {
    // The second byte, 0x82, is itself a valid lead byte, so looking only at the bytes near the
    // cut cannot tell where a character starts; the scan must run from the beginning.
    const std::string kana = "\x83\x82";  // one double-byte character
    std::string twoFiftySix;
    for (int i = 0; i < 128; ++i) twoFiftySix += kana;
    const std::string odd = "A" + twoFiftySix;  // the cut at 255 falls after a whole character
    ModemDatabase db;
    // The empty entry 0 is needed because the list ends at the first missing number, and without
    // it nothing would be listed.
    ASSERT_TRUE(db.LoadFromMemory("[Name]\n0=\n1=" + twoFiftySix + "\n2=" + odd + "\n3=" + std::string(300, 'x') +
                                  "\n[Auto]\n1=" + std::string(256, 'y') + "\n"));
    // 128 characters take 256 bytes; a cut at 255 would split the last one, so 127 whole
    // characters, 254 bytes, remain.
    EXPECT_EQ(db.Name(1), twoFiftySix.substr(0, 254));
    EXPECT_EQ(db.Name(2), odd.substr(0, 255));
    EXPECT_EQ(db.Name(3), std::string(255, 'x'));
    EXPECT_EQ(db.Commands(1).strAuto, std::string(255, 'y'));
    // A long name is found by its stored (cut) form.
    EXPECT_EQ(db.Find(std::string(255, 'x')), 3);
}

TEST(ModemDatabase, AtMostTenThousandModelsAreListed) {
    std::string text = "[Name]\n";
    // Writes entries 0 to 10004, so the last five exceed the limit and 9999 is the last index that
    // can be read.
    for (int n = 0; n < 10005; ++n) text += std::to_string(n) + "=m" + std::to_string(n) + "\n";
    ModemDatabase db;
    ASSERT_TRUE(db.LoadFromMemory(text));
    EXPECT_EQ(db.ModelCount(), 10000);
    EXPECT_EQ(db.Name(9999), "m9999");
    EXPECT_EQ(db.Find("m10000"), -1);
}

TEST(ModemDatabase, AFileThatCannotBeReadSaysWhyAndListsNothing) {
    kvtest::TempFolder folder("modemdat");
    std::string folderPath = folder.Path();
    folderPath.pop_back();
    struct Case {
        const char* what;
        std::string path;
    };
    const std::string big = folderPath + "/big.ini";
    {
        std::ofstream out(big, std::ios::binary);
        // The entry is well formed, so an empty list later comes from the file's size, not from
        // its content.
        out << "[Name]\n0=x\n";
        // Seeking past the end and writing one byte gives a file two bytes over the limit without
        // writing the gap.
        out.seekp(static_cast<std::streamoff>(platform::kIniMaxFileBytes) + 1);
        out << '\n';
    }
    const Case cases[] = {
        {"missing", folderPath + "/none.ini"},
        {"a folder", folderPath},
        {"too large", big},
    };
    for (const Case& c : cases) {
        ModemDatabase db;
        // A successful load comes first, so the checks below prove that a failed load discards the
        // earlier models. It also shows that a null error pointer is accepted.
        ASSERT_TRUE(db.Load(kLayoutFixture, nullptr));
        std::string error;
        EXPECT_FALSE(db.Load(c.path, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(db.ModelCount(), 0) << c.what;
        EXPECT_EQ(db.Commands(2).strInit3, "") << c.what;
    }
}

TEST(ModemDatabase, DamagedLinesAreSkippedAndCounted) {
    ModemDatabase db;
    // The damaged lines are the one without "=", the header without "]" and the one whose key is a
    // NUL byte. The NUL is appended as a char because a literal converted to std::string would end
    // there.
    const std::string text =
        std::string("[Name]\n0=\n1=\nbroken line\n2=Two\n[Init3\n2=ATX9\n") + '\0' + "=z\n[Init3]\n2=ATX4\n";
    ASSERT_TRUE(db.LoadFromMemory(text));
    EXPECT_EQ(db.DamagedLineCount(), 3u);
    // Entries 0 and 1 have empty names but still count, and the broken line between 1 and 2 does
    // not end the list.
    EXPECT_EQ(db.ModelCount(), 3);
    // A key under a damaged header belongs to no section.
    EXPECT_EQ(db.Commands(2).strInit3, "ATX4");
}

}  // namespace
