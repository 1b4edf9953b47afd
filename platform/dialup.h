// Dial-up networking: named entries that bring up a network connection (a modem's PPP link, say) before a
// telnet terminal looks its host up, and take it down after. Linux has no such service of its own, so
// this is ours; the back ends are the scripted one (platform/dialup_scripted.h) for the tests, and none
// where the machine has nothing to dial with (the terminals then ignore their entry).
//
// Threads: Dial's notifier runs on a thread of the service; everything else may be called from any
// thread, one call at a time per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using DialUpHandle = uint64_t;

// The done bit of a connection state: the connection stands.
inline constexpr uint32_t kDialUpConnected = 0x2000;

struct DialUpConnection {
    DialUpHandle handle = 0;
    std::string entry;
};

// An entry's dial parameters (each at most 256 characters).
struct DialUpParams {
    std::string entry;
    std::string user;
    std::string password;
    bool passwordSaved = false;
};

class DialUpService {
  public:
    // (connection, state, error): error 0 and the done bit in state once connected; error non-zero when
    // the dial failed.
    using Notifier = std::function<void(DialUpHandle, uint32_t state, uint32_t error)>;
    virtual ~DialUpService() = default;

    virtual std::vector<std::string> Entries() = 0;
    virtual std::vector<DialUpConnection> Connections() = 0;
    // 0 or an error number.
    virtual uint32_t GetEntryParams(std::string_view entry, DialUpParams& out) = 0;
    // Starts dialling; `handle` is the connection from now on, also when the dial fails later.
    virtual uint32_t Dial(const DialUpParams& params, Notifier notifier, DialUpHandle& handle) = 0;
    virtual uint32_t HangUp(DialUpHandle handle) = 0;
    // 0 while the connection exists, an error number once it is gone.
    virtual uint32_t GetStatus(DialUpHandle handle, uint32_t& state) = 0;
    // The text of an error number; empty when the service has none.
    virtual std::string ErrorText(uint32_t error) = 0;
};

// An entry name as a terminal file may bring it: not empty, at most 256 characters, no control
// characters, and not starting with '-', so that it can only ever be taken as a name.
bool DialUpEntryNameIsValid(std::string_view name);

}  // namespace platform
