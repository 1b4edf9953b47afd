// Dial-up networking through NetworkManager's command-line client: its connection profiles are the
// entries, "connection up" dials one, "connection down" hangs it up, and the active profiles are the
// connections. nmcli runs with an argument vector, never through a shell, and the entry is always one
// argument after "id", so a name can only ever be a name. NetworkManager keeps the secrets of its
// profiles and asks for missing ones through its own agent: a typed password is not handed on, for
// on a command line every user of the machine could read it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialup.h"

namespace platform {

class NmcliDialUp final : public DialUpService {
  public:
    // `program`: the nmcli to run (a path, or a name looked up in PATH).
    explicit NmcliDialUp(std::string program = "nmcli");
    ~NmcliDialUp() override;
    NmcliDialUp(const NmcliDialUp&) = delete;
    NmcliDialUp& operator=(const NmcliDialUp&) = delete;

    // nmcli can be found and run.
    static bool Installed(const std::string& program = "nmcli");

    std::vector<std::string> Entries() override;
    std::vector<DialUpConnection> Connections() override;
    uint32_t GetEntryParams(std::string_view entry, DialUpParams& out) override;
    uint32_t Dial(const DialUpParams& params, Notifier notifier, DialUpHandle& handle) override;
    uint32_t HangUp(DialUpHandle handle) override;
    uint32_t GetStatus(DialUpHandle handle, uint32_t& state) override;
    std::string ErrorText(uint32_t error) override;

    // Runs argv, its standard output into `out` (at most 64 KiB); the exit status, or -1.
    static int Run(const std::vector<std::string>& argv, std::string& out);

  private:
    std::vector<std::string> Names(bool active);
    DialUpHandle HandleOf(const std::string& entry);

    std::string program_;
    std::mutex mutex_;
    std::map<DialUpHandle, std::string> handles_;
    std::map<uint32_t, std::string> errors_;
    std::vector<std::thread> dials_;
    DialUpHandle next_ = 1;
    uint32_t nextError_ = 1;
};

}  // namespace platform
