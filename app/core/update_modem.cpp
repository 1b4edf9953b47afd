#include "app/core/update_modem.h"

#include "base/modem_database.h"
#include "base/modem_profile.h"
#include "base/profile.h"

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kUpdateModem[] = "UpdateModem";
constexpr int kProfileA = 0;
constexpr unsigned kIdModemUsed = 1597;

}  // namespace

void UpdateModemProfileFromDatabase(CProfileApp& app, const std::string& databasePath) {
    using namespace modem_ids;
    if (app.GetProfileInt(kSettings, kUpdateModem, 1) == 0) return;
    app.WriteProfileInt(kSettings, kUpdateModem, 0);
    const std::string section = ModemProfileSection(kProfileA);
    WriteProfileStringById(app, kSettings, kIdModemUsed, section);
    const std::string model = GetProfileStringById(app, section, kModemName, "", false);

    ModemDatabase database;
    std::string error;
    if (!database.Load(databasePath, &error)) return;
    // The model's name as the settings sheet stored it: exactly, case and all.
    const int number = database.Find(model);
    if (number <= 0) return;
    WriteProfileStringById(app, section, kModemInit1, "ATZ");
    WriteProfileStringById(app, section, kModemInit2, "ATE1Q0V1&C1&D2S0=0");
    const ModemModelCommands c = database.Commands(number);
    WriteProfileStringById(app, section, kModemInit3, c.strInit3);
    WriteProfileStringById(app, section, kAuto, c.strAuto);
    WriteProfileStringById(app, section, kV42, c.strV42);
    WriteProfileStringById(app, section, kMnp, c.strMnp);
    WriteProfileStringById(app, section, kNormal, c.strNormal);
    WriteProfileStringById(app, section, kCompress, c.strCompress);
    WriteProfileStringById(app, section, kNoCompress, c.strNoCompress);
}
