// What the modem settings sheet does, without its windows: the modem page's members, loaded from and
// saved to a modem profile, the model list the database gives, a model's commands, the limits of the
// command dialog, and the sheet's start page. The windows (terminal/ui/modem_sheet.h) only show these.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/modem_database.h"
#include "base/modem_profile.h"

class CProfileApp;

// The sheet's pages, in their order.
inline constexpr int kModemSheetPageCount = 3;
// The model list's first entry: the user's own commands.
inline constexpr int kOwnCommandsModel = 0;

// The nine commands of a profile in the command dialog's order: the three initialisation lines, error
// correction automatic, V.42, MNP and none, compression on and off.
inline constexpr int kModemCommandCount = 9;
using ModemCommandSet = std::array<std::string, kModemCommandCount>;
ModemCommandSet CommandsOf(const ModemProfile& profile);
void SetCommands(ModemProfile& profile, const ModemCommandSet& commands);
// The most bytes command `index` may hold: 80 for an initialisation line, 20 for an option command.
std::size_t CommandLimit(int index);
// The first command longer than its limit, or nothing.
std::optional<int> FirstOverlongCommand(const ModemCommandSet& commands);

// The members of the modem page.
struct ModemPageValues {
    ModemProfile profile;  // the commands, dialling, port and the two flags (the name is the model's)
    int nModel = kOwnCommandsModel;
    int nProfile = 0;
    bool bLineOpen = false;  // the port cannot change while the terminal's line is open
};

// The model list as shown (code page 932): entry 0 "自分で設定", entry 1 "一覧にない機種", then the
// database's names. Entry 0 is there even when the database lists nothing, so that commands of the
// user's own can always be chosen.
std::vector<std::string> ModelListEntries(const ModemDatabase& database);
// The number of the database entry named `name`; an empty name or one the database does not list
// (any more) is entry 0.
int ModelNumberOf(const ModemDatabase& database, std::string_view name);

// The profile's values and the model its name gives.
ModemPageValues LoadModemPage(CProfileApp& app, int profile, bool lineOpen, const ModemDatabase& database);
// Choosing a model other than entry 0 puts "ATZ" and "ATE1Q0V1&C1&D2S0=0" as the first two lines and the
// model's own commands as the other seven; entry 0 keeps the commands. A number outside the list is
// refused (false, nothing changes).
bool ChooseModel(ModemPageValues& values, int model, const ModemDatabase& database);
// Commands the user edited: they are the user's own, so the model becomes entry 0.
void SetOwnCommands(ModemPageValues& values, const ModemCommandSet& commands);
// Writes the whole profile to its section; the model's name is the database's `Name` entry for the model
// (as `database` reads it now). False when a write failed.
bool SaveModemPage(CProfileApp& app, const ModemPageValues& values, const ModemDatabase& database);

// Settings / ModemSettingsPage, bounded to the sheet's pages (outside 0..2 it is 0).
int LoadModemSheetStartPage(CProfileApp& app);
void SaveModemSheetStartPage(CProfileApp& app, int page);
