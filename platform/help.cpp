/*
 * Tries a fixed list of places for the installed help page and starts the desktop's opener on the
 * page it is given.
 */
#include "platform/help.h"

#include <sys/stat.h>

#include "platform/shell.h"

namespace platform::help {

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FindHelpPage(std::string_view programFolder) {
    const std::string folder(programFolder);
    const std::string candidates[] = {
        folder + "help/index.html",
        folder + "../share/kovlin/help/index.html",
        "/usr/share/kovlin/help/index.html",
    };
    for (const std::string& page : candidates) {
        // With an empty folder the first two candidates would be relative to the current folder,
        // so just the absolute one is tried.
        if (!folder.empty() || page.front() == '/') {
            if (IsFile(page)) return page;
        }
    }
    return {};
}

int ShowHelpPage(const std::string& page) {
    return shell::SpawnDetached({"xdg-open", page});
}

}  // namespace platform::help
