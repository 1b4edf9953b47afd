#include "base/system_info.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace {

// The id of group `name`, or false when the machine has no such group.
bool LookUpGroup(const char* name, gid_t& gid) {
    std::vector<char> buffer(4096);
    for (;;) {
        group entry;
        group* found = nullptr;
        int rc = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) return false;
        gid = found->gr_gid;
        return true;
    }
}

}  // namespace

bool IsUserAdministrator() {
    if (geteuid() == 0) return true;
    int count = getgroups(0, nullptr);
    if (count < 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
    count = getgroups(count, groups.data());
    if (count < 0) return false;
    groups.resize(static_cast<std::size_t>(count));
    groups.push_back(getegid());
    for (const char* name : {"sudo", "wheel", "admin"}) {
        gid_t gid;
        if (!LookUpGroup(name, gid)) continue;
        for (gid_t g : groups) {
            if (g == gid) return true;
        }
    }
    return false;
}

// The desktop's own setting belongs to the window layer; the core keeps the usual default.
int GetWheelScrollLines() {
    return 3;
}
