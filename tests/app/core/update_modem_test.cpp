// The one-time refresh of modem profile A from the modem database.
#include "app/core/update_modem.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/kvl_app.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Provides a small modem database in which only number 3 has commands, while number 0 has an empty
// name.
class UpdateModemTest : public AppTestEnv {
  protected:
    void SetUp() override {
        // Has to come first, since the path below is built from the root folder.
        AppTestEnv::SetUp();
        database_ = root_ + "/prog/MODEMDAT.INI";
        std::ofstream(database_) << "[Name]\r\n0=\r\n1=Other\r\n2=Model Two\r\n3=Model Three\r\n"
                                    "[Init3]\r\n3=AT&F3\r\n[Auto]\r\n3=AT\\N3\r\n[V42]\r\n3=AT\\N4\r\n"
                                    "[MNP]\r\n3=AT\\N2\r\n[Normal]\r\n3=AT\\N0\r\n[Compress]\r\n3=AT%C1\r\n"
                                    "[NoCompress]\r\n3=AT%C0\r\n";
    }
    // "(none)" tells a value that was never written from one written as empty.
    std::string Profile(const char* name) { return app_->GetProfileString("ModemA", name, "(none)"); }
    std::string database_;
};

// The name is looked up under [Name], and its number, 3, is then the key in the other sections.
// ModemInit1 and ModemInit2 are not in the database; they get fixed strings.
TEST_F(UpdateModemTest, AModelFoundUnderANumberRewritesProfileAOnce) {
    CKvlApp& app = MakeApp();
    app.WriteProfileString("ModemA", "ModemName", "Model Three");
    app.WriteProfileString("ModemA", "ModemInit1", "ATZ9");
    UpdateModemProfileFromDatabase(app, database_);
    // The fallback is 1, so a flag that was not written would fail here.
    EXPECT_EQ(app.GetProfileInt("Settings", "UpdateModem", 1), 0);
    EXPECT_EQ(app.GetProfileString("Settings", "ModemUsed", ""), "ModemA");
    EXPECT_EQ(Profile("ModemInit1"), "ATZ");
    EXPECT_EQ(Profile("ModemInit2"), "ATE1Q0V1&C1&D2S0=0");
    EXPECT_EQ(Profile("ModemInit3"), "AT&F3");
    EXPECT_EQ(Profile("Auto"), "AT\\N3");
    EXPECT_EQ(Profile("V42"), "AT\\N4");
    EXPECT_EQ(Profile("MNP"), "AT\\N2");
    EXPECT_EQ(Profile("Normal"), "AT\\N0");
    EXPECT_EQ(Profile("Compress"), "AT%C1");
    EXPECT_EQ(Profile("NoCompress"), "AT%C0");

    // The next start leaves the profile as the user keeps it.
    app.WriteProfileString("ModemA", "ModemInit1", "ATZ9");
    UpdateModemProfileFromDatabase(app, database_);
    EXPECT_EQ(Profile("ModemInit1"), "ATZ9");
}

// An empty name matches entry 0, which does not count as a model; "model three" differs only in
// case and is not found.
TEST_F(UpdateModemTest, AModelUnderNumberZeroOrNotListedLeavesTheProfile) {
    for (const char* model : {"", "model three", "Unknown"}) {
        CKvlApp& app = MakeApp();
        // A finished run stores 0, so the refresh is made due again for each model.
        app.WriteProfileInt("Settings", "UpdateModem", 1);
        app.WriteProfileString("ModemA", "ModemName", model);
        app.WriteProfileString("ModemA", "ModemInit1", "ATZ9");
        UpdateModemProfileFromDatabase(app, database_);
        EXPECT_EQ(Profile("ModemInit1"), "ATZ9") << model;
        EXPECT_EQ(Profile("Auto"), "(none)") << model;
        // A failed lookup also uses up the one refresh.
        EXPECT_EQ(app.GetProfileInt("Settings", "UpdateModem", 1), 0) << model;
    }
}

}  // namespace
