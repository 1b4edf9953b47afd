/*
 * Reads and writes the machine-wide folder paths in a registry hive and decides from the command
 * line whether the dialog appears. Reading has no failure path: a key or value that is missing
 * gives way to a default under the base folder. Writing fills the folder values first and the
 * switch last, then saves once, and a failure reloads the hive. Both directions use the same value
 * names and the same byte limit, so a path that was stored reads back under the same rules.
 */
#include "admin/machine_folders.h"

#include <charconv>

#include "base/modem_database.h"
#include "base/strings.h"
#include "resources/string_table.h"

namespace kvadmin {

namespace {

constexpr char kDirectoryKey[] = "Software\\Brasko\\Kovlin\\Directory";
constexpr char kSettingsKey[] = "Software\\Brasko\\Kovlin\\Settings";

std::string ValueName(unsigned id) {
    return std::string(resources::LoadString(id));
}

}  // namespace

std::string ReadRegString(const platform::RegKey& key, std::string_view name, std::string_view defaultText) {
    std::string text(defaultText);
    if (key) {
        // A value of another type than String counts as missing, so the default stays. The default
        // also passes through the final cut.
        std::optional<platform::RegValue> value = key.QueryValue(name);
        if (value && value->type == platform::RegType::String) {
            text = value->data;
            // A string read stops at its NUL, as a C buffer would.
            std::size_t nul = text.find('\0');
            if (nul != std::string::npos) text.resize(nul);
        }
    }
    return CutToBytes(text, kMaxFolderTextBytes);
}

bool WriteRegString(platform::RegKey& key, std::string_view name, std::string_view text) {
    if (!key) return false;
    // Without a NUL, find gives npos and substr(0, npos) takes the whole text.
    std::size_t nul = text.find('\0');
    return key.SetValue(name, platform::RegValue::String(text.substr(0, nul)));
}

std::string MachineFolderBase(std::string_view commonDocuments) {
    return CombineFolderFile("Kovlin", commonDocuments.empty() ? std::string_view("/") : commonDocuments);
}

MachineFolders ReadMachineFolders(platform::RegistryHive& hive, std::string_view commonDocuments) {
    const std::string base = MachineFolderBase(commonDocuments);
    // A key that does not open needs no check here, because ReadRegString then returns each
    // default.
    platform::RegKey key = hive.OpenKey(kDirectoryKey);
    MachineFolders folders;
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        folders[i] = ReadRegString(key, ValueName(kFolderNames[i].nameId),
                                   CombineFolderFile(kFolderNames[i].defaultName, base));
    }
    return folders;
}

bool WriteMachineFolders(platform::RegistryHive& hive, const MachineFolders& folders, std::string* error) {
    if (!hive.IsWritable()) {
        if (error) *error = hive.FilePath() + " is not open for writing";
        return false;
    }
    platform::RegKey dir = hive.CreateKey(kDirectoryKey);
    bool ok = static_cast<bool>(dir);
    // The loop ends at the first refused value, and ok then also keeps the switch from being set.
    for (std::size_t i = 0; ok && i < kFolderCount; ++i)
        ok = WriteRegString(dir, ValueName(kFolderNames[i].nameId),
                            CutToBytes(folders[i], kMaxFolderTextBytes));
    platform::RegKey settings = ok ? hive.CreateKey(kSettingsKey) : platform::RegKey();
    ok = ok && settings &&
         settings.SetValue(ValueName(app_ids::kUseLocalMachineDir), platform::RegValue::Dword(1));
    // Set before the save, which puts its own reason into the same string.
    if (!ok && error) *error = "the store refused the values";
    // One save for everything, before the keys close (each close would save on its own).
    if (ok) ok = hive.Save(error);
    if (!ok) {
        // What was not saved is dropped, so that closing the keys cannot write a part of it later.
        std::string ignored;
        // The reload gets its own string, so that error keeps the reason the write failed.
        hive.Load(&ignored);
    }
    return ok;
}

AdminCommand ParseAdminCommandLine(bool hasArgv, const std::vector<std::string_view>& args) {
    AdminCommand command;
    if (!hasArgv) {
        command.exitCode = kExitNoArguments;
        return command;
    }
    // The defaults stand here: no dialog, owner 0 and kExitDone.
    if (args.size() < 2) return command;
    // The owner is read first; text that is no unsigned decimal number names no window.
    std::string_view number = args[1];
    uint64_t owner = 0;
    // The parse must use up the whole text: "12x" parses as 12 but stops before the x, so the
    // owner is 0. Empty text, a minus sign and a number beyond 64 bits set ec and give 0 too.
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), owner);
    command.owner = ec == std::errc() && end == number.data() + number.size() ? owner : 0;
    if (args[0].empty() || args[0][0] != '/') return command;
    command.showDialog = args[0] == "/m";
    return command;
}

}  // namespace kvadmin
