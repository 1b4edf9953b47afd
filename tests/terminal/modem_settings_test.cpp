// The modem settings without their windows: the modem page's values from a profile, the model list,
// what choosing a model or editing the commands does, the command limits, the saved profile and the
// sheet's start page.
#include "terminal/modem_settings.h"

#include <gtest/gtest.h>

#include "base/profile.h"
#include "terminal_test_support.h"

namespace {

using kvtest::Sjis;
using kvtest::TempProfile;

// Exercises the modem sheet's logic as plain functions on a temporary profile and a small model
// database read from this layout file. LoadModemPage combines a stored profile with the database
// into page values, ChooseModel and SetOwnCommands change those values in memory, and
// SaveModemPage writes them back under the name the database gives the chosen model. The remaining
// tests cover the byte limits of the commands and the page the sheet opens on.
const std::string kLayoutFixture = KV_TEST_DATA_DIR "/../../base/data/modemdat_layout.ini";

class ModemSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test sees model numbers
        // from an unloaded database.
        std::string error;
        ASSERT_TRUE(db.Load(kLayoutFixture, &error)) << error;
    }
    CProfileApp& App() { return profile.App(); }
    // The assertion leaves only this helper; the calling test records the failure and goes on.
    void Store(int p, const ModemProfile& m) { ASSERT_TRUE(SaveModemProfile(App(), p, m)); }

    TempProfile profile;
    ModemDatabase db;
};

// Differs from the defaults in three commands and the port, so a test can tell kept values from
// ones filled in by default or by a model.
ModemProfile OwnProfile(std::string name) {
    ModemProfile m = DefaultModemProfile();
    m.strInit1 = "AT&F";
    m.strInit3 = "ATM0";
    m.strV42 = "AT+ES=3";
    m.strModemName = std::move(name);
    m.nPort = 3;
    return m;
}

TEST_F(ModemSettingsTest, AProfileWithoutValuesShowsTheDefaultsAndOwnCommands) {
    const ModemPageValues v = LoadModemPage(App(), 1, false, db);
    EXPECT_EQ(v.nProfile, 1);
    EXPECT_EQ(v.nModel, kOwnCommandsModel);
    EXPECT_EQ(CommandsOf(v.profile), (ModemCommandSet{"ATZ", "ATE1Q0V1&C1&D2S0=0", "AT", "", "", "", "", "", ""}));
    EXPECT_EQ(v.profile.nPort, 0);
    EXPECT_EQ(v.profile.nDialType, 0);
}

TEST_F(ModemSettingsTest, TheStoredNameSelectsItsModelAndTheStoredCommandsStay) {
    struct Case {
        const char* name;
        int model;
    };
    // A model's number is its index in the list, which ends at 4. Model two with a small m is
    // entry 4 and must not select Model Two, entry 2.
    const Case cases[] = {
        {"Model Three", 3},
        {"model two", 4},      // names compare with their case
        {"Model Six", 0},      // past the list's end
        {"Gone Model", 0},     // no longer in the database
        {"", 0},
    };
    for (const Case& c : cases) {
        Store(2, OwnProfile(c.name));
        const ModemPageValues v = LoadModemPage(App(), 2, true, db);
        EXPECT_EQ(v.nModel, c.model) << c.name;
        EXPECT_TRUE(v.bLineOpen);
        // Selecting a model by name on load must not replace the stored commands with the
        // database's own; only ChooseModel does that.
        EXPECT_EQ(v.profile, OwnProfile(c.name)) << c.name;
    }
}

TEST_F(ModemSettingsTest, TheModelListShowsItsFirstTwoEntriesWithTextsOfItsOwn) {
    EXPECT_EQ(ModelListEntries(db), (std::vector<std::string>{Sjis("自分で設定"), Sjis("一覧にない機種"), "Model Two",
                                                               "Model Three", "model two"}));
    // Without a database the user's own commands can still be chosen.
    const ModemDatabase empty;
    // The entry for an unlisted modem is absent too, so the list has one line rather than two.
    EXPECT_EQ(ModelListEntries(empty), std::vector<std::string>{Sjis("自分で設定")});
}

TEST_F(ModemSettingsTest, ChoosingAModelReplacesTheCommandsAndOwnCommandsKeepThem) {
    struct Case {
        int model;
        bool accepted;
        ModemCommandSet commands;
    };
    const ModemCommandSet own = CommandsOf(OwnProfile("x"));
    // Entry 1 keeps the first two default lines and empties the rest, entry 0 leaves the commands
    // alone, and 5 and -1 lie outside the five entries, so they are refused and change nothing.
    const Case cases[] = {
        {2, true, {"ATZ", "ATE1Q0V1&C1&D2S0=0", "ATX4", "AT\\N3", "AT\\N4", "AT\\N2", "AT\\N0", "AT%C3", "AT%C0"}},
        {3, true, {"ATZ", "ATE1Q0V1&C1&D2S0=0", "AT&F1", "AT&M4", "", "", "", "", "AT&K0"}},
        {1, true, {"ATZ", "ATE1Q0V1&C1&D2S0=0", "", "", "", "", "", "", ""}},
        {0, true, own},
        {5, false, own},
        {-1, false, own},
    };
    for (const Case& c : cases) {
        ModemPageValues v;
        v.profile = OwnProfile("x");
        // No case chooses 4, so a refused choice that still altered the number would show.
        v.nModel = 4;
        EXPECT_EQ(ChooseModel(v, c.model, db), c.accepted) << c.model;
        EXPECT_EQ(v.nModel, c.accepted ? c.model : 4) << c.model;
        EXPECT_EQ(CommandsOf(v.profile), c.commands) << c.model;
        // Only the commands change.
        EXPECT_EQ(v.profile.nPort, 3);
    }
}

TEST_F(ModemSettingsTest, EditedCommandsOfAListedModelAreTheUsersOwn) {
    ModemPageValues v;
    ASSERT_TRUE(ChooseModel(v, 2, db));
    ModemCommandSet edited = CommandsOf(v.profile);
    // Index 4 of the command set is the strV42 field, as the last check confirms.
    edited[4] = "AT\\N5";
    SetOwnCommands(v, edited);
    EXPECT_EQ(v.nModel, kOwnCommandsModel);
    EXPECT_EQ(v.profile.strV42, "AT\\N5");
}

TEST_F(ModemSettingsTest, SavingWritesEveryValueAndTheModelsNameAsTheDatabaseReadsNow) {
    ModemPageValues v = LoadModemPage(App(), 3, false, db);
    ASSERT_TRUE(ChooseModel(v, 3, db));
    v.profile.nPort = 9;
    v.profile.nDialType = 2;
    v.profile.bCdAlwaysOn = true;
    v.profile.bSlowCommand = true;
    ModemDatabase renamed;
    // The page was filled from db, but saving looks up entry 3 in the database passed to it, so
    // the new name must be stored.
    ASSERT_TRUE(renamed.LoadFromMemory("[Name]\n0=\n1=\n2=a\n3=Model Three (new name)\n"));
    ASSERT_TRUE(SaveModemPage(App(), v, renamed));

    ModemProfile expected = v.profile;
    expected.strModemName = "Model Three (new name)";
    EXPECT_EQ(LoadModemProfile(App(), 3, DefaultModemProfile()), expected);
    // Other profiles are not touched.
    EXPECT_EQ(LoadModemProfile(App(), 0, DefaultModemProfile()), DefaultModemProfile());

    // Own commands store the database's entry 0, as the file holds it.
    v.nModel = kOwnCommandsModel;
    ASSERT_TRUE(SaveModemPage(App(), v, db));
    EXPECT_EQ(LoadModemProfile(App(), 3, DefaultModemProfile()).strModemName,
              "own commands text the sheet never shows");
    EXPECT_EQ(LoadModemPage(App(), 3, false, db).nModel, kOwnCommandsModel);
}

TEST(ModemCommandLimits, InitialisationLinesHold80BytesAndOptionCommands20) {
    for (int i = 0; i < kModemCommandCount; ++i) {
        const std::size_t limit = i < 3 ? 80 : 20;
        EXPECT_EQ(CommandLimit(i), limit) << i;
        // A new set each round leaves command i as the only one that can be too long.
        ModemCommandSet c;
        c[static_cast<std::size_t>(i)] = std::string(limit, 'A');
        EXPECT_FALSE(FirstOverlongCommand(c).has_value()) << i;
        c[static_cast<std::size_t>(i)] += 'A';
        EXPECT_EQ(FirstOverlongCommand(c), i) << i;
    }
    // Bytes count, as the profile stores them: ten double-byte characters fill an option command.
    ModemCommandSet c;
    c[8] = Sjis("ａａａａａａａａａａ");
    EXPECT_FALSE(FirstOverlongCommand(c).has_value());
    c[8] += "A";
    // Commands 5 and 8 both hold 21 bytes now; the lowest index is reported although 8 was filled
    // first.
    c[5] = std::string(21, 'x');
    EXPECT_EQ(FirstOverlongCommand(c), 5);  // the first in the dialog's order
}

TEST(ModemSheetStartPage, AStoredPageOutsideTheSheetOpensTheFirst) {
    TempProfile profile;
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {1000, 0}};
    for (const auto& [stored, shown] : cases) {
        SaveModemSheetStartPage(profile.App(), stored);
        // The page is stored unchecked, and only loading turns 3 or -1 into 0; the default 99
        // would reveal a value that was never written.
        EXPECT_EQ(profile.App().GetProfileInt("Settings", "ModemSettingsPage", 99), stored);
        EXPECT_EQ(LoadModemSheetStartPage(profile.App()), shown) << stored;
    }
}

}  // namespace
