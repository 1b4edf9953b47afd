// Starting another program the way the user's tools are started: from an argument vector, never
// through a shell, so that nothing in a file name (blanks, quotes, ';', '$', '`') can change what runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

// Starts argv[0] (looked up in PATH when it holds no '/') with the arguments as they stand, in
// `folder` when it is not empty (the program's own working folder; ours stays), with our environment.
// The program is not waited for; its exit is collected by a later call, so that it leaves no zombie
// for long. Returns 0, or the errno of the failure (a missing program or folder, an empty vector).
// All strings are native (UTF-8) bytes.
int SpawnDetached(const std::vector<std::string>& argv, std::string_view folder = {});

// The settings and their defaults name the file manager by its Windows program, "explorer.exe" (or
// "explorer", any case, in any folder): here the desktop's folder opener (xdg-open) shows what it was
// given, its first argument or else the working folder. Any other command stands as it is. A name that
// starts with '-' is made "./-..." so that the opener cannot take it for an option.
std::vector<std::string> NativeCommand(const std::vector<std::string>& argv);

// Collects the exit of every program started by SpawnDetached that has ended; returns how many are
// still running.
int ReapFinished();

}  // namespace platform::shell
