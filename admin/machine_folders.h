// What the administration tool reads and writes: the seven machine-wide folders under
// Software\Brasko\Kovlin\Directory and the switch UseLocalMachineDir under ...\Settings of the
// machine-wide store, and the command line it is started with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/folder_names.h"
#include "platform/registry.h"

namespace kvadmin {

// A value is read into, and an edit's text taken from, a path buffer of 260 bytes: 259 and the NUL.
inline constexpr std::size_t kMaxFolderTextBytes = 259;

using MachineFolders = std::array<std::string, kFolderCount>;

// The stored string, or the default when the key is null or the value missing; cut to
// kMaxFolderTextBytes without splitting a double-byte character.
std::string ReadRegString(const platform::RegKey& key, std::string_view name, std::string_view defaultText);
// False for a null key or a name or value the store refuses.
bool WriteRegString(platform::RegKey& key, std::string_view name, std::string_view text);

// The base of the machine-wide set: the common documents folder joined with "Kovlin".
std::string MachineFolderBase(std::string_view commonDocuments);

// The seven folders as the dialog shows them, each with its default under the base when missing.
MachineFolders ReadMachineFolders(platform::RegistryHive& hive, std::string_view commonDocuments);

// Writes all seven folders and UseLocalMachineDir = 1 in one replacement of the store's file, so that
// the program never reads the one without the other. False with the reason in `error` when the store
// could not be written (native text, as the store gives it); the file is then as it was.
bool WriteMachineFolders(platform::RegistryHive& hive, const MachineFolders& folders, std::string* error);

// Exit statuses. The tool ends with kExitDone whatever it showed (as the program that starts it does not
// wait, nothing relies on more), kExitNoArguments without even a program name, kExitWriteFailed when OK
// could not store the folders, and kExitRefused when started set-user-id or set-group-id.
inline constexpr int kExitNoArguments = 0;
inline constexpr int kExitDone = 1;
inline constexpr int kExitWriteFailed = 3;
inline constexpr int kExitRefused = 4;

struct AdminCommand {
    bool showDialog = false;
    // The owner window's number, 0 for none.
    uint64_t owner = 0;
    // The status when no dialog is shown.
    int exitCode = kExitDone;
};

// `args` are the arguments after the program name; `hasArgv` false when the process got no argument
// vector at all. The dialog is shown only for "/m" followed by the owner's number.
AdminCommand ParseAdminCommandLine(bool hasArgv, const std::vector<std::string_view>& args);

}  // namespace kvadmin
