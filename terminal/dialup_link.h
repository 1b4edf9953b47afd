// A telnet terminal's dial-up connection: its entry dialled before the host look-up (asking for the user
// name and password when needed), the outcome reported on the loop, and the hang-up in a worker thread
// once the telnet connection ends.
//
// The dial's notifier runs on a thread of the service and reaches the terminal only by posting to the
// loop: its error message, too, is shown on the loop thread. The hang-up waits for the connection to go
// for a bounded time, then reports it done all the same.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/dialup.h"
#include "platform/event_loop.h"

class DialUpHost {
  public:
    enum class Login { kOk, kSkip, kCancel };
    virtual ~DialUpHost() = default;
    // The login dialog of `entry` with the user name and password to edit (code page 932).
    virtual Login LoginDialog(std::string_view entry, std::string& user, std::string& password) = 0;
    // A dial-up error, as a message box with the program's title.
    virtual void ShowError(std::string_view text) = 0;
    // WM_RASDIALEVENT: the dial of `handle` connected or failed.
    virtual void Dialled(platform::DialUpHandle handle, bool connected) = 0;
    // WM_RASHANGUPDONE: the connection `handle` is gone.
    virtual void HangUpDone(platform::DialUpHandle /*handle*/) {}
};

class DialUpLink {
  public:
    static constexpr int kPollMs = 50;
    static constexpr int kHangUpLimitMs = 10000;

    // `service` null: dial-up networking is absent. Both must outlive this object. `hangUpLimitMs` bounds
    // the wait for a hung-up connection to go.
    DialUpLink(platform::DialUpService* service, platform::EventLoop& loop, DialUpHost& host,
               int hangUpLimitMs = kHangUpLimitMs);
    // Waits for a hang-up still running (at most its limit).
    ~DialUpLink();
    DialUpLink(const DialUpLink&) = delete;
    DialUpLink& operator=(const DialUpLink&) = delete;

    bool Available() const { return service_ != nullptr; }
    // 0 failed, -1 cancelled by the user, 1 dialling (the outcome comes through DialUpHost::Dialled),
    // 2 the entry is already connected.
    int RasDialStart(std::string_view entry, bool connectCheck);
    // Hangs up the connection this terminal dialled, unless a hang-up runs.
    void StartRasHangUp();
    platform::DialUpHandle Connection() const { return conn_; }
    bool HangUpPending() const { return hangUpPending_; }

    // "ダイヤル アップのエラー: %1" with the service's text of `error`, or "未定義のｴﾗｰ: %u".
    std::string ErrorMessage(uint32_t error) const;

  private:
    void Notified(platform::DialUpHandle handle, uint32_t state, uint32_t error);
    void JoinHangUp();

    platform::DialUpService* service_;
    platform::EventLoop& loop_;
    DialUpHost& host_;
    const int hangUpLimitMs_;
    platform::DialUpHandle conn_ = 0;
    bool hangUpPending_ = false;
    std::thread hangUpThread_;
    std::atomic<bool> stop_{false};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
