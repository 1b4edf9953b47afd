#include "app/core/admin_tool.h"

#include <sys/stat.h>
#include <unistd.h>

bool CanWriteMachineStore(std::string_view folder) {
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] != '/') return false;
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (path == "/") return false;
        std::size_t slash = path.find_last_of('/');
        path.resize(slash == 0 ? 1 : slash);
    }
    return S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::vector<std::string> AdminToolCommand(std::string_view tool, uint64_t owner, bool elevate,
                                          const AdminToolDisplay& display) {
    std::vector<std::string> argv;
    if (elevate) {
        // env takes any word with '=' before the command for an assignment, so such a path could not be
        // started through it as the tool.
        if (tool.find('=') != std::string_view::npos) return {};
        // pkexec runs the tool as root with an environment of its own: nothing of ours (the machine folder
        // of $KOVLIN_MACHINE_DIR included) reaches it but the two values the window needs.
        argv = {"pkexec", "/usr/bin/env"};
        if (!display.display.empty()) argv.push_back("DISPLAY=" + display.display);
        if (!display.xauthority.empty()) argv.push_back("XAUTHORITY=" + display.xauthority);
    }
    argv.emplace_back(tool);
    argv.emplace_back("/m");
    argv.push_back(std::to_string(owner));
    return argv;
}
