// The one-time refresh of modem profile A from the modem database, which the main window makes as it
// is built while Settings UpdateModem is on (then written off, so that it is never made again).
#pragma once

#include <string>

class CProfileApp;

// When Settings UpdateModem is on (the default): writes it off, makes "ModemA" the modem in use, and
// when the database lists profile A's model under a number other than 0, rewrites the profile's
// commands from the database's entries for it. `databasePath` is MODEMDAT.INI's (code page 932).
void UpdateModemProfileFromDatabase(CProfileApp& app, const std::string& databasePath);
