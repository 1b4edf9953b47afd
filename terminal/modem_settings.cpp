/*
 * Moves a modem profile between its stored section, the page's values and the command dialog's
 * array of nine. LoadModemPage fills the values, ChooseModel and SetOwnCommands change commands
 * and model number together, and SaveModemPage turns the number back into a name. Model numbers
 * index both the shown list and the database, so the two must stay in step.
 */
#include "terminal/modem_settings.h"

#include "base/profile.h"
#include "platform/codepage.h"
#include "resources/string_table.h"

namespace {

constexpr std::string_view kSettingsSection = "Settings";
constexpr unsigned kIdModemSettingsPage = 2150;
constexpr unsigned kIdsModelNotListed = 17684;

constexpr std::size_t kInitLineLimit = 80;
constexpr std::size_t kOptionCommandLimit = 20;
constexpr int kInitLines = 3;

}  // namespace

ModemCommandSet CommandsOf(const ModemProfile& p) {
    // The order is shared with SetCommands and CommandLimit: the initialisation lines must stay at
    // 0 to 2, or they get the short limit.
    return {p.strInit1, p.strInit2, p.strInit3, p.strAuto,     p.strV42,
            p.strMnp,   p.strNormal, p.strCompress, p.strNoCompress};
}

void SetCommands(ModemProfile& p, const ModemCommandSet& c) {
    p.strInit1 = c[0];
    p.strInit2 = c[1];
    p.strInit3 = c[2];
    p.strAuto = c[3];
    p.strV42 = c[4];
    p.strMnp = c[5];
    p.strNormal = c[6];
    p.strCompress = c[7];
    p.strNoCompress = c[8];
}

std::size_t CommandLimit(int index) {
    return index < kInitLines ? kInitLineLimit : kOptionCommandLimit;
}

std::optional<int> FirstOverlongCommand(const ModemCommandSet& commands) {
    // A command exactly at its limit passes: 80 bytes at index 2 is fine, 21 bytes at index 3
    // returns 3.
    for (int i = 0; i < kModemCommandCount; ++i)
        if (commands[static_cast<std::size_t>(i)].size() > CommandLimit(i)) return i;
    return std::nullopt;
}

std::vector<std::string> ModelListEntries(const ModemDatabase& database) {
    std::vector<std::string> entries = database.Names();
    if (entries.empty()) entries.emplace_back();
    // The first two entries are replaced in place, not inserted, so every later name keeps its
    // database number.
    entries[0] = platform::codepage::FromUtf8("自分で設定");
    if (entries.size() > 1) entries[1] = std::string(resources::LoadString(kIdsModelNotListed));
    return entries;
}

int ModelNumberOf(const ModemDatabase& database, std::string_view name) {
    if (name.empty()) return kOwnCommandsModel;
    const int number = database.Find(name);
    return number < 0 ? kOwnCommandsModel : number;
}

ModemPageValues LoadModemPage(CProfileApp& app, int profile, bool lineOpen, const ModemDatabase& database) {
    ModemPageValues values;
    // Bounded before the load, so the commands come from the same profile that SaveModemPage later
    // writes to.
    values.nProfile = profile >= 0 && profile < kModemProfileCount ? profile : 0;
    values.bLineOpen = lineOpen;
    values.profile = LoadModemProfile(app, values.nProfile, DefaultModemProfile());
    values.nModel = ModelNumberOf(database, values.profile.strModemName);
    return values;
}

bool ChooseModel(ModemPageValues& values, int model, const ModemDatabase& database) {
    // Counted from the shown list, which has at least one entry, so entry 0 can be chosen even
    // with an empty database.
    const int entries = static_cast<int>(ModelListEntries(database).size());
    if (model < 0 || model >= entries) return false;
    values.nModel = model;
    if (model == kOwnCommandsModel) return true;
    const ModemProfile defaults = DefaultModemProfile();
    const ModemModelCommands c = database.Commands(model);
    // Everything but the commands, such as the port, is left as the user set it. The profile's
    // model name is not touched either; it follows at saving.
    values.profile.strInit1 = defaults.strInit1;
    values.profile.strInit2 = defaults.strInit2;
    values.profile.strInit3 = c.strInit3;
    values.profile.strAuto = c.strAuto;
    values.profile.strV42 = c.strV42;
    values.profile.strMnp = c.strMnp;
    values.profile.strNormal = c.strNormal;
    values.profile.strCompress = c.strCompress;
    values.profile.strNoCompress = c.strNoCompress;
    return true;
}

void SetOwnCommands(ModemPageValues& values, const ModemCommandSet& commands) {
    SetCommands(values.profile, commands);
    values.nModel = kOwnCommandsModel;
}

bool SaveModemPage(CProfileApp& app, const ModemPageValues& values, const ModemDatabase& database) {
    ModemProfile profile = values.profile;
    profile.strModemName = database.Name(values.nModel);
    return SaveModemProfile(app, values.nProfile, profile);
}

int LoadModemSheetStartPage(CProfileApp& app) {
    // The entry's name is looked up by the same id that saving uses. A stored 3 or -1 gives page
    // 0, as does a missing entry.
    const int page = GetProfileIntById(app, kSettingsSection, kIdModemSettingsPage, 0);
    return page >= 0 && page < kModemSheetPageCount ? page : 0;
}

void SaveModemSheetStartPage(CProfileApp& app, int page) {
    const std::string name(resources::LoadString(kIdModemSettingsPage));
    // Without a name from the string table nothing is written, and the stored page stays.
    if (!name.empty()) app.WriteProfileInt(kSettingsSection, name, page);
}
