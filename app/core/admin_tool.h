// Starting the administration tool of the machine-wide folders from the folder page: directly when this
// user may replace the machine-wide store, else through pkexec, which asks for an administrator's
// password. Always an argument vector: nothing in a path or the environment passes through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether this user can replace the store's file in `folder` (native path): the folder, or the nearest
// of its parents that exists when it is still to be made, is writable and searchable.
bool CanWriteMachineStore(std::string_view folder);

struct AdminToolDisplay {
    // The X display and its authority file of this session, passed on through pkexec (which clears the
    // environment, so the tool could not open a window otherwise); empty when not set.
    std::string display;
    std::string xauthority;
};

// The vector that starts `tool` (native path) with "/m" and the owner window's number; with `elevate`
// through pkexec and env, naming both by absolute path apart from pkexec, which is looked up in PATH.
// Empty when the tool cannot be started that way (its path holds a '=').
std::vector<std::string> AdminToolCommand(std::string_view tool, uint64_t owner, bool elevate,
                                          const AdminToolDisplay& display);
