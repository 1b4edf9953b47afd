// The modem initialisation before a COM-port modem dials: "AT", then each of the profile's three
// initialisation strings that is set, each answered by the modem before the next goes out. The window
// (InitModemView) only shows the command being sent. Runs on the line's loop timers, as the connecting
// dialog does, and is shared-owned the same way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/connect_host.h"

class CKvlDoc;

class CInitModemDlg : public std::enable_shared_from_this<CInitModemDlg> {
  public:
    enum Result : int { kDone = 1, kFailed = 2 };
    static constexpr int kStringCount = 3;

    CInitModemDlg(CKvlDoc& doc, bool slowCommand, std::array<std::string, kStringCount> strings,
                  int accessPoint);
    ~CInitModemDlg();
    CInitModemDlg(const CInitModemDlg&) = delete;
    CInitModemDlg& operator=(const CInitModemDlg&) = delete;

    // Creates the window and posts the sending of "AT". False when no timer can be had.
    bool Create();
    void OnCancel();
    // Its window to the front.
    void Activate() {
        if (view_) view_->Activate();
    }
    // The reply watcher's verdict on the string being waited for (kInitReplyOk or kInitReplyError).
    void OnReply(int reply);

    // The string (1 to 3) whose answer is awaited; 0 when none.
    int WaitingFor() const;
    int Result() const { return result_; }
    bool IsClosed() const { return closed_; }
    int AccessPoint() const { return accessPoint_; }
    int CharDelayMs() const { return charDelayMs_; }

  private:
    void SendAt();
    void OnTimer(int which);
    // Sends the first string that is set after string `after` (0: from the first); done after the last.
    void SendNextAfter(int after);
    bool StartTimer(int which, int ms);
    void StopTimer();
    void Close(int result);

    CKvlDoc& doc_;
    std::array<std::string, kStringCount> strings_;
    int accessPoint_;
    int charDelayMs_;
    std::array<bool, kStringCount> waiting_{};
    std::unique_ptr<InitModemView> view_;
    platform::EventLoop* loop_ = nullptr;
    uint32_t timerId_;
    int timer_ = 0;
    int result_ = kFailed;
    bool closed_ = false;
};
