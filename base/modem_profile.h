// The modem profiles: four program-wide sections "ModemA" to "ModemD" that every terminal shares, each
// describing one modem on a COM port (its commands, dialling and port). A terminal only stores which
// one it uses. Read when a terminal opens its line, written by the modem settings sheet.
#pragma once

#include <string>

class CProfileApp;

inline constexpr int kModemProfileCount = 4;
// COM1 to COM9; 0 is no port.
inline constexpr int kMaxModemPort = 9;

// Value names (string-table ids) of a profile section.
namespace modem_ids {
inline constexpr unsigned kDialType = 1696;
inline constexpr unsigned kModemInit1 = 1593;
inline constexpr unsigned kModemInit2 = 1594;
inline constexpr unsigned kModemInit3 = 1595;
inline constexpr unsigned kAuto = 1537;
inline constexpr unsigned kV42 = 1636;
inline constexpr unsigned kMnp = 1592;
inline constexpr unsigned kNormal = 1600;
inline constexpr unsigned kCompress = 1552;
inline constexpr unsigned kNoCompress = 1598;
inline constexpr unsigned kModemName = 1596;
inline constexpr unsigned kCdAlwaysOn = 1543;
inline constexpr unsigned kPort = 1604;
inline constexpr unsigned kSlowCommand = 1651;
// The texts of the first two initialisation lines a profile starts with: "ATZ", "ATE1Q0V1&C1&D2S0=0".
inline constexpr unsigned kDefaultInit1 = 2563;
inline constexpr unsigned kDefaultInit2 = 2564;
}  // namespace modem_ids

struct ModemProfile {
    int nDialType = 0;  // 0 tone, 1 pulse, 2 ISDN or other
    std::string strInit1;
    std::string strInit2;
    std::string strInit3;
    // Error correction automatic, V.42, MNP, none (chosen by an access point's error-correction value).
    std::string strAuto;
    std::string strV42;
    std::string strMnp;
    std::string strNormal;
    // Compression on and off.
    std::string strCompress;
    std::string strNoCompress;
    // The model as the modem database names it; empty for commands of the user's own.
    std::string strModemName;
    bool bCdAlwaysOn = false;  // the modem always reports carrier
    int nPort = 0;             // COM port number 0 to 9
    bool bSlowCommand = false;

    bool operator==(const ModemProfile&) const = default;
};

// "Modem" and the profile's letter; an index outside 0..3 (a damaged file or store) is profile A.
std::string ModemProfileSection(int profile);
// The profile the settings sheet shows for a section that holds nothing: "ATZ", "ATE1Q0V1&C1&D2S0=0"
// and "AT" as the three initialisation lines, no port, tone dialling. (A terminal opening its line
// takes an empty third line instead.)
ModemProfile DefaultModemProfile();
// Every value of the section, each missing one as `defaults` has it; a port outside 0..9 reads as 0.
ModemProfile LoadModemProfile(CProfileApp& app, int profile, const ModemProfile& defaults);
// Every value to the section, in the order of the section's table. False when a write failed.
bool SaveModemProfile(CProfileApp& app, int profile, const ModemProfile& values);
