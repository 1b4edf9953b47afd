// Which instances of the program run for this user.
//
// Every running instance holds a lock on a file of its own in the user's private runtime folder
// (platform/local_socket.h). The system releases a lock when its process ends, however it ends, so a
// crash never leaves an instance counted that is gone. Joining and counting happen under a second lock
// that only that step takes, so of two instances started at the same moment exactly one finds the other.
//
// How instances talk to each other is platform/dde's business: the running instance's main window offers
// a service there once it exists.
#pragma once

#include <string>

#include "platform/local_socket.h"

namespace platform::instance {

class Registration {
  public:
    Registration() = default;
    ~Registration() { Leave(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Counts the instances already running and joins them, in one step. Returns how many others run
    // (0: this is the first), or -1 when the runtime folder cannot be used; the program then runs as if
    // alone, since it cannot reach any other instance either.
    int Join(std::string* error = nullptr);
    // How many other instances run now.
    int CountOthers() const;
    // Gives the lock up; nothing when not joined.
    void Leave();
    bool Joined() const { return static_cast<bool>(lock_); }

  private:
    std::string folder_;
    std::string path_;
    local::UniqueFd lock_;
};

}  // namespace platform::instance
