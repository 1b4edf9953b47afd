/*
 * Moves modem profiles between their structure and the lettered profile sections, with the value
 * names taken from the string table by id. Loading and saving pick the section through the same
 * bounded index, so both reach the same one for a given number. Loading lays the stored values
 * over the caller's defaults; saving attempts every value and merges the outcomes into one result.
 */
#include "base/modem_profile.h"

#include "base/profile.h"
#include "resources/string_table.h"

namespace {

// As the other writers by name id: a name missing from the table writes nothing.
bool WriteIntById(CProfileApp& app, std::string_view section, unsigned nameId, int value) {
    const std::string name(resources::LoadString(nameId));
    // A missing name yields false, so SaveModemProfile reports a failure instead of passing over
    // the value silently.
    return !name.empty() && app.WriteProfileInt(section, name, value);
}

// Keeps the section letter within A to D: 3 stays 3, while -1 and 4 both become 0. Saving with
// such an index therefore overwrites profile A.
int BoundedProfile(int profile) {
    return profile >= 0 && profile < kModemProfileCount ? profile : 0;
}

}  // namespace

std::string ModemProfileSection(int profile) {
    std::string section = "Modem";
    // The sum is an int and is cast back so that a letter is appended: 2 gives "ModemC".
    section += static_cast<char>('A' + BoundedProfile(profile));
    return section;
}

ModemProfile DefaultModemProfile() {
    ModemProfile profile;
    profile.strInit1 = resources::LoadString(modem_ids::kDefaultInit1);
    profile.strInit2 = resources::LoadString(modem_ids::kDefaultInit2);
    profile.strInit3 = "AT";
    return profile;
}

ModemProfile LoadModemProfile(CProfileApp& app, int profile, const ModemProfile& defaults) {
    using namespace modem_ids;
    const std::string section = ModemProfileSection(profile);
    // Starting from a copy lets each read below pass the field's present value as its own
    // fallback.
    ModemProfile m = defaults;
    m.nDialType = GetProfileIntById(app, section, kDialType, m.nDialType);
    m.strInit1 = GetProfileStringById(app, section, kModemInit1, m.strInit1, false);
    m.strInit2 = GetProfileStringById(app, section, kModemInit2, m.strInit2, false);
    m.strInit3 = GetProfileStringById(app, section, kModemInit3, m.strInit3, false);
    m.strAuto = GetProfileStringById(app, section, kAuto, m.strAuto, false);
    m.strV42 = GetProfileStringById(app, section, kV42, m.strV42, false);
    m.strMnp = GetProfileStringById(app, section, kMnp, m.strMnp, false);
    m.strNormal = GetProfileStringById(app, section, kNormal, m.strNormal, false);
    m.strCompress = GetProfileStringById(app, section, kCompress, m.strCompress, false);
    m.strNoCompress = GetProfileStringById(app, section, kNoCompress, m.strNoCompress, false);
    m.strModemName = GetProfileStringById(app, section, kModemName, m.strModemName, false);
    // Flags are stored as numbers: the default goes in as 1 or 0, and any nonzero stored value
    // reads as true.
    m.bCdAlwaysOn = GetProfileIntById(app, section, kCdAlwaysOn, m.bCdAlwaysOn ? 1 : 0) != 0;
    m.nPort = GetProfileIntById(app, section, kPort, m.nPort);
    m.bSlowCommand = GetProfileIntById(app, section, kSlowCommand, m.bSlowCommand ? 1 : 0) != 0;
    // Checked after the read, so it covers a port from the defaults as well as a stored one; 10
    // and -1 both become 0.
    if (m.nPort < 0 || m.nPort > kMaxModemPort) m.nPort = 0;
    return m;
}

bool SaveModemProfile(CProfileApp& app, int profile, const ModemProfile& m) {
    using namespace modem_ids;
    const std::string section = ModemProfileSection(profile);
    bool ok = WriteIntById(app, section, kDialType, m.nDialType);
    // The write stands to the left of && so that it runs even when ok is already false; the other
    // way round, the first failure would skip all later values. Nothing is rolled back, so after a
    // false result the section may hold a mix of new and old values.
    ok = WriteProfileStringById(app, section, kModemInit1, m.strInit1) && ok;
    ok = WriteProfileStringById(app, section, kModemInit2, m.strInit2) && ok;
    ok = WriteProfileStringById(app, section, kModemInit3, m.strInit3) && ok;
    ok = WriteProfileStringById(app, section, kAuto, m.strAuto) && ok;
    ok = WriteProfileStringById(app, section, kV42, m.strV42) && ok;
    ok = WriteProfileStringById(app, section, kMnp, m.strMnp) && ok;
    ok = WriteProfileStringById(app, section, kNormal, m.strNormal) && ok;
    ok = WriteProfileStringById(app, section, kCompress, m.strCompress) && ok;
    ok = WriteProfileStringById(app, section, kNoCompress, m.strNoCompress) && ok;
    ok = WriteProfileStringById(app, section, kModemName, m.strModemName) && ok;
    ok = WriteProfileBoolById(app, section, kCdAlwaysOn, m.bCdAlwaysOn ? 1 : 0) && ok;
    // The port is written as given; a value out of range is only turned into 0 by
    // LoadModemProfile.
    ok = WriteIntById(app, section, kPort, m.nPort) && ok;
    ok = WriteProfileBoolById(app, section, kSlowCommand, m.bSlowCommand ? 1 : 0) && ok;
    return ok;
}
