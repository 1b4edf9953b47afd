// A dial-up service whose entries, connections and dial outcomes a test sets. A dial's outcome is
// notified from a thread of its own, as a service's notifier would be; a hang-up takes the connection
// away after `hangUpPolls` status queries.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dialup.h"

namespace platform {

class ScriptedDialUp final : public DialUpService {
  public:
    ~ScriptedDialUp() override;

    // Entries with their parameters.
    void AddEntry(DialUpParams params);
    // A connection some other program made.
    DialUpHandle AddForeignConnection(std::string entry);
    // The next dial: its immediate result, and the error the notifier reports (0: it connects).
    void SetDialOutcome(uint32_t immediate, uint32_t notified);
    void SetHangUpPolls(int polls) { hangUpPolls_.store(polls); }
    void SetErrorText(uint32_t error, std::string text);

    std::vector<DialUpParams> Dialled() const;
    int HangUps() const { return hangUps_.load(); }
    bool Exists(DialUpHandle handle) const;

    std::vector<std::string> Entries() override;
    std::vector<DialUpConnection> Connections() override;
    uint32_t GetEntryParams(std::string_view entry, DialUpParams& out) override;
    uint32_t Dial(const DialUpParams& params, Notifier notifier, DialUpHandle& handle) override;
    uint32_t HangUp(DialUpHandle handle) override;
    uint32_t GetStatus(DialUpHandle handle, uint32_t& state) override;
    std::string ErrorText(uint32_t error) override;

  private:
    struct Conn {
        std::string entry;
        uint32_t state = 0;
        int pollsLeft = -1;  // -1: not hanging up
    };
    mutable std::mutex mutex_;
    std::map<std::string, DialUpParams> entries_;
    std::map<DialUpHandle, Conn> connections_;
    std::map<uint32_t, std::string> errorTexts_;
    std::vector<DialUpParams> dialled_;
    std::vector<std::thread> notifiers_;
    uint32_t immediate_ = 0;
    uint32_t notified_ = 0;
    DialUpHandle next_ = 1;
    std::atomic<int> hangUpPolls_{3};
    std::atomic<int> hangUps_{0};
};

}  // namespace platform
