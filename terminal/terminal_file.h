// What reading a terminal file asks of the program around the terminal: the password of a protected
// file, and whether the telephony device the file names still exists. The reading itself is
// CKvlDoc::Serialize (terminal/terminal_file.cpp).
//
// The program installs its own host (the password dialog lives with the windows); until it does, a
// protected file with a password cannot be opened, and no telephony layer is there to ask. Everything
// runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {
class File;
}

enum class FilePasswordAnswer {
    kMatched,    // the user typed the file's password
    kCancelled,  // the user gave up: the file is not opened
    kNoDialog,   // nothing can ask: the file is refused with a message
};

class TerminalFileHost {
  public:
    virtual ~TerminalFileHost() = default;

    // The password dialog of a protected terminal file: shows `userId`, takes a password and ends with
    // kMatched only once `matches` accepts what was typed (a wrong one is said so and asked again), or
    // kCancelled. The stored password itself never leaves the reader. The default has no dialog.
    virtual FilePasswordAnswer AskFilePassword(std::string_view userId,
                                               const std::function<bool(std::string_view)>& matches);
    // The telephony layer is initialised and none of its line devices has permanent id `id`. The
    // default (no telephony layer) answers false.
    virtual bool TapiLacksPermanentId(uint32_t id);
};

// The host in use: the one last installed, or the default.
TerminalFileHost& GetTerminalFileHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetTerminalFileHost(TerminalFileHost* host);

// Whether an open file holds a terminal's password: a file with the terminal file's header whose password
// block gives one (even a damaged or cut one: the pieces it has are enough to leak), or a file the reader
// takes as an older-format terminal file with one. Nothing is shown and nothing is asked; the file is
// read from its start and left positioned there. A file that cannot be read counts as holding none.
bool TerminalFileHoldsPassword(platform::File& file);
