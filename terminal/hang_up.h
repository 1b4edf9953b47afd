// The disconnecting sequence of a modem that is not hung up by dropping DTR: after a guard time of
// silence the escape "+++", after another the "ATH" command. It runs modally (ConnectHost::RunDisconnecting)
// on the line's loop timers, so a loop on a manual clock runs it in virtual time.
#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/connect_host.h"

class CKvlDoc;

class CDisconnectingDlg {
  public:
    enum Result : int {
        kRunning = -1,
        kHungUp = 1,
        kCancelled = 2,
        // The user says the line is already down.
        kAlreadyDown = 296,
        // The line went down by itself while the sequence ran; the disconnect is already finished.
        kLineDropped = 297,
    };
    // The modem hears an escape only after this much silence before and after it.
    static constexpr int kGuardMs = 1200;

    explicit CDisconnectingDlg(CKvlDoc& doc);
    ~CDisconnectingDlg();
    CDisconnectingDlg(const CDisconnectingDlg&) = delete;
    CDisconnectingDlg& operator=(const CDisconnectingDlg&) = delete;

    // Marks the terminal as disconnecting and runs the sequence through the host; the result.
    int DoModal();

    // The window has opened (or the run begins without one): the first guard time starts.
    void Begin(DisconnectingView* view);
    void OnAlreadyDown();
    void OnCancel();
    // The line dropped meanwhile.
    void OnLineDropped();
    // Without a window: the guard times as plain waits (LineHost::Sleep) and the commands between them.
    int RunWithoutWindow();

    bool IsFinished() const { return result_ != kRunning; }
    int Result() const { return result_; }

  private:
    void OnTimer(int which);
    void SendEscape();
    void SendHangUp();
    void StartTimer(int which);
    void StopTimer();
    void Finish(int result);

    CKvlDoc& doc_;
    DisconnectingView* view_ = nullptr;
    platform::EventLoop* loop_ = nullptr;
    uint32_t timerId_;
    int timer_ = 0;
    int result_ = kRunning;
};
