// The program's choice of services: the configured modems as telephony devices, no telephony (and no
// question at start) without one, the service started again when the modems change, Load / TAPI
// switching it off, and the dial-up service the environment names.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/routing/program_telephony.h"
#include "base/modem_profile.h"
#include "platform/dialup_nmcli.h"
#include "platform/event_loop_headless.h"
#include "tests/app/routing/telephony_fixture.h"
#include "tests/support/profile_fixture.h"

namespace kvtest {
namespace {

// Modem profiles are saved through the application profile, and the tests read back what
// ProgramTelephony makes of them: once as plain device records, then as a live service asked again
// after each save. Whether there is telephony at all follows from the saved ports and the Load
// switch. The dial-up service is chosen apart from the modems, by an environment variable or by
// what the machine has installed.
class ProgramTelephonyTest : public ProfileAppFixture {
  protected:
    // The slot is overwritten whole, starting from the defaults, so a later call replaces an
    // earlier one, and port 0 takes the slot out of the device list.
    void Configure(int profile, int port, std::string name = {}, int dialType = 0, std::string init = "ATZ") {
        ModemProfile p = DefaultModemProfile();
        p.nPort = port;
        p.strModemName = std::move(name);
        p.nDialType = dialType;
        p.strInit1 = std::move(init);
        ASSERT_TRUE(SaveModemProfile(*app_, profile, p));
    }

    platform::HeadlessEventLoop loop;
    RecordedWindows windows;
};

TEST_F(ProgramTelephonyTest, TheModemProfilesWithAPortAreTheDevices) {
    ASSERT_TRUE(app_->WriteProfileString("Ports", "COM1", "/dev/kv-modem-one"));
    Configure(0, 1, "Hayes Smartmodem", 1, "ATZ");
    Configure(1, 0, "No Port");
    // A name the device list cannot show, and a first line that is no single command.
    Configure(2, 3, Cp932("日本のモデム"), 0, "ATZ\rATDT999");
    // An empty first init line still gives a device that is reset with ATZ.
    Configure(3, 4, "Plain", 0, "");
    const std::vector<platform::AtModemDevice> devices = ProgramTelephony::ConfiguredModems(*app_);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Hayes Smartmodem");
    EXPECT_EQ(devices[0].devicePath, "/dev/kv-modem-one");
    // The id is the slot plus one, not the place in the list: slot 1 has no port and is skipped,
    // so slot 2 comes second but keeps id 3.
    EXPECT_EQ(devices[0].permanentId, 1u);
    EXPECT_EQ(devices[0].dialCommand, "ATDP");
    EXPECT_EQ(devices[0].initCommand, "ATZ");
    EXPECT_EQ(devices[1].name, "ModemC");
    // COM3 has no entry written under Ports here, so its path is the default one, numbered from
    // zero: port 3 gives ttyS2.
    EXPECT_EQ(devices[1].devicePath, "/dev/ttyS2");
    EXPECT_EQ(devices[1].permanentId, 3u);
    EXPECT_EQ(devices[1].dialCommand, "ATDT");
    EXPECT_EQ(devices[1].initCommand, "ATZ");
    EXPECT_EQ(devices[2].name, "Plain");
    EXPECT_EQ(devices[2].initCommand, "ATZ");
    EXPECT_EQ(devices[2].permanentId, 4u);
}

TEST_F(ProgramTelephonyTest, NoModemNoTelephonyUntilOneIsConfigured) {
    ProgramTelephony telephony(loop, windows);
    telephony.LoadTelephony(*app_);
    EXPECT_FALSE(telephony.TapiHasLineDevice());
    EXPECT_TRUE(telephony.TapiDevices().empty());
    // Nobody is asked about modem setup at every start.
    EXPECT_TRUE(windows.messages.empty());

    Configure(1, 2, "Second");
    // No second load is needed: the answer follows the modem saved after LoadTelephony.
    EXPECT_TRUE(telephony.TapiHasLineDevice());
    EXPECT_EQ(telephony.TapiDevices(), (std::vector<std::pair<std::string, uint32_t>>{{"Second", 2u}}));
    Configure(0, 1, "First");
    // Slot order, not the order of saving.
    EXPECT_EQ(telephony.TapiDevices(),
              (std::vector<std::pair<std::string, uint32_t>>{{"First", 1u}, {"Second", 2u}}));
    Configure(0, 0);
    Configure(1, 0);
    EXPECT_FALSE(telephony.TapiHasLineDevice());
    EXPECT_TRUE(windows.messages.empty());
}

TEST_F(ProgramTelephonyTest, LoadTapiOffLeavesTelephonyAbsent) {
    Configure(0, 1, "First");
    ASSERT_TRUE(app_->WriteProfileInt("Load", "TAPI", 0));
    ProgramTelephony telephony(loop, windows);
    telephony.LoadTelephony(*app_);
    EXPECT_FALSE(telephony.TapiHasLineDevice());
    EXPECT_EQ(telephony.Tapi(), nullptr);
}

TEST_F(ProgramTelephonyTest, TheDialUpServiceIsTheOneTheEnvironmentNamesOrTheMachines) {
    ASSERT_EQ(setenv("KOVLIN_TEST_DIALUP", "Test Entry", 1), 0);
    std::unique_ptr<platform::DialUpService> scripted = ProgramTelephony::MachineDialUp();
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->Entries(), std::vector<std::string>{"Test Entry"});
    ASSERT_EQ(unsetenv("KOVLIN_TEST_DIALUP"), 0);
    std::unique_ptr<platform::DialUpService> machine = ProgramTelephony::MachineDialUp();
    // Either outcome is right, so the test holds with and without nmcli on the machine.
    EXPECT_EQ(machine != nullptr, platform::NmcliDialUp::Installed());

    ProgramTelephony telephony(loop, windows);
    telephony.UseDialUp(nullptr);
    EXPECT_FALSE(telephony.RasAvailable());
    EXPECT_TRUE(telephony.RasEntries().empty());
}

}  // namespace
}  // namespace kvtest
