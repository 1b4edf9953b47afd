#include "platform/instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::instance {
namespace {

constexpr char kGuardName[] = "instance.guard";
constexpr char kPrefix[] = "instance.";
constexpr char kSuffix[] = ".lock";

local::UniqueFd OpenLockFile(const std::string& path) {
    return local::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

// Holds the guard lock for its scope; blocks while another process joins or counts.
class Guard {
  public:
    explicit Guard(const std::string& folder) : fd_(OpenLockFile(folder + kGuardName)) {
        if (fd_) {
            while (::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    bool ok() const { return static_cast<bool>(fd_); }

  private:
    local::UniqueFd fd_;  // closing it releases the lock
};

bool IsInstanceLockName(std::string_view name) {
    std::string_view prefix = kPrefix, suffix = kSuffix;
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    std::string_view pid = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    for (char c : pid) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Counts the lock files held by live processes other than `own`, removing those nobody holds; the
// guard is held.
int CountHeld(const std::string& folder, const std::string& own) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* d = ::readdir(dir)) {
            if (IsInstanceLockName(d->d_name)) names.emplace_back(d->d_name);
        }
        ::closedir(dir);
    }
    int held = 0;
    for (const std::string& name : names) {
        std::string path = folder + name;
        if (path == own) continue;
        local::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) continue;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            // Its process is gone. Nobody can be joining under this name: that takes the guard.
            ::unlink(path.c_str());
            continue;
        }
        if (errno == EWOULDBLOCK) ++held;
    }
    return held;
}

}  // namespace

int Registration::Join(std::string* error) {
    Leave();
    std::string folder = local::PrivateRuntimeFolder(error);
    if (folder.empty()) return -1;
    Guard guard(folder);
    if (!guard.ok()) {
        if (error) *error = folder + kGuardName + ": " + std::strerror(errno);
        return -1;
    }
    std::string path = folder + kPrefix + std::to_string(::getpid()) + kSuffix;
    int others = CountHeld(folder, path);
    local::UniqueFd fd = OpenLockFile(path);
    if (!fd || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return -1;
    }
    folder_ = std::move(folder);
    path_ = std::move(path);
    lock_ = std::move(fd);
    return others;
}

int Registration::CountOthers() const {
    std::string folder = folder_.empty() ? local::PrivateRuntimeFolder(nullptr) : folder_;
    if (folder.empty()) return 0;
    Guard guard(folder);
    if (!guard.ok()) return 0;
    return CountHeld(folder, path_);
}

void Registration::Leave() {
    if (!lock_) return;
    // Removed while still held, so nobody counts a name that is about to go.
    ::unlink(path_.c_str());
    lock_.Reset();
    path_.clear();
    folder_.clear();
}

}  // namespace platform::instance
