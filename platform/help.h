// The program's help as this system has it: pages installed with the program (index.html in a folder
// "help" beside the program, or in the program's share folder once it is installed), shown by the
// desktop's opener. Help ids stay the program's; what a page shows is the page's.
#pragma once

#include <string>
#include <string_view>

namespace platform::help {

// The first installed help page (a native path), or empty when none is installed. `programFolder` is
// the program's own folder (native, ending with '/').
std::string FindHelpPage(std::string_view programFolder);

// Shows the page with the desktop's opener, the page its one argument. 0, or the errno of a start that
// failed.
int ShowHelpPage(const std::string& page);

}  // namespace platform::help
