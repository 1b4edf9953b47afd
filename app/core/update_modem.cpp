#include "app/core/update_modem.h"

#include "base/profile.h"
#include "platform/ini_file.h"

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kUpdateModem[] = "UpdateModem";
constexpr char kProfileA[] = "ModemA";
constexpr unsigned kIdModemUsed = 1597;
constexpr unsigned kIdModemName = 1596;
constexpr unsigned kIdModemInit1 = 1593;
constexpr unsigned kIdModemInit2 = 1594;
// The database sections copied, each into the profile value of the same meaning.
struct Copied {
    const char* section;
    unsigned valueId;
};
constexpr Copied kCopied[] = {
    {"Init3", 1595},  {"Auto", 1537},     {"V42", 1636},        {"MNP", 1592},
    {"Normal", 1600}, {"Compress", 1552}, {"NoCompress", 1598},
};
// The database lists at most this many models.
constexpr int kMaxModels = 10000;
// Each command is read into a buffer of 256 bytes.
constexpr std::size_t kMaxCommandBytes = 255;

}  // namespace

void UpdateModemProfileFromDatabase(CProfileApp& app, const std::string& databasePath) {
    if (app.GetProfileInt(kSettings, kUpdateModem, 1) == 0) return;
    app.WriteProfileInt(kSettings, kUpdateModem, 0);
    WriteProfileStringById(app, kSettings, kIdModemUsed, kProfileA);
    const std::string model = GetProfileStringById(app, kProfileA, kIdModemName, "", false);

    platform::IniFile database;
    std::string error;
    if (database.Load(databasePath, &error) != platform::IniLoadResult::kLoaded) return;
    int number = -1;
    for (int n = 0; n < kMaxModels; ++n) {
        const std::optional<std::string> name = database.Find("Name", std::to_string(n));
        if (!name) break;
        // The model's name as the settings sheet stored it: exactly, case and all.
        if (*name == model) {
            number = n;
            break;
        }
    }
    if (number <= 0) return;
    WriteProfileStringById(app, kProfileA, kIdModemInit1, "ATZ");
    WriteProfileStringById(app, kProfileA, kIdModemInit2, "ATE1Q0V1&C1&D2S0=0");
    const std::string key = std::to_string(number);
    for (const Copied& c : kCopied) {
        std::string value = database.GetString(c.section, key);
        if (value.size() > kMaxCommandBytes) value.resize(kMaxCommandBytes);
        WriteProfileStringById(app, kProfileA, c.valueId, value);
    }
}
