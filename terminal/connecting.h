// One dial attempt: the connecting dialog's logic. It sends the modem's dial command, makes the
// telephony call or starts the telnet look-up, and runs the one-second timers of the connect wait, the
// skip wait and the redial wait, which move from attempt to attempt and from access point to access
// point. The window (ConnectingView) only shows the state kept here.
//
// The dialog runs on the line's loop timers, so with a loop on a manual clock it runs in virtual time.
// It is shared-owned: the terminal holds it while it is open, and every entry point holds it too, so an
// attempt that ends inside one of its own calls (and starts the next) stays valid until the call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "terminal/connect_host.h"

class CKvlDoc;

// Control ids of the dialog.
inline constexpr int kConnectingRedialButton = 116;
inline constexpr int kConnectingSkipButton = 110;
inline constexpr int kConnectingCancelButton = 2;

// What the window shows.
struct ConnectingState {
    std::string title;       // 208
    std::string statusLine;  // 112
    int seconds = 0;         // 113
    int maximum = 0;         // 114
    bool redialEnabled = false;
    bool skipEnabled = false;
    bool cancelEnabled = false;
    // Button 116 reads "すぐに接続(&N)" instead of "リダイヤル(&R)".
    bool connectNow = false;
};

class CConnectingDlg : public std::enable_shared_from_this<CConnectingDlg> {
  public:
    // Results, as TermLine::OnDialFinished takes them.
    enum Result : int {
        kNotStarted = 0,
        kConnected = 1,
        kCancelled = 2,
        kSkipped = 110,
        kRedial = 116,
    };
    // The running timer.
    enum Timer : int { kNoTimer = 0, kConnectWait = 1, kRedialWait = 2, kSkipWait = 3 };

    struct Setup {
        int accessPoint = -1;  // -1: a typed address
        std::string name;
        int dialType = 0;
        int connectWait = 45;
        int redialWait = 45;
        int skipWait = 1;
        bool redial = false;
        bool tryNextAP = false;
        std::string modemPart;  // error-correction command + compression command
        int charDelayMs = 0;
        bool telnet = false;
        bool tapi = false;
        // Telnet: the host; telephony: the canonical number; COM modem: the number as built.
        std::string canonical;
        // What is dialled (the host name on telnet lines) and what is shown.
        std::string dialable;
        std::string displayable;
    };

    CConnectingDlg(CKvlDoc& doc, Setup setup);
    ~CConnectingDlg();
    CConnectingDlg(const CConnectingDlg&) = delete;
    CConnectingDlg& operator=(const CConnectingDlg&) = delete;

    // Creates the window, shows the title and posts the start. False when nothing could be posted.
    bool Create();

    // The buttons.
    void OnRedialButton();
    void OnSkipButton();
    void OnCancel();
    // Its window to the front.
    void Activate() {
        if (view_) view_->Activate();
    }
    // Outcomes reported by the reply watcher, the telephony layer, the telnet connect.
    void OnConnected();
    void OnBusy();
    void OnFailed();
    // Dial-up networking has connected: the telnet look-up starts.
    void OnRasConnected();

    const Setup& GetSetup() const { return setup_; }
    const ConnectingState& State() const { return state_; }
    int RunningTimer() const { return timer_; }
    int Result() const { return result_; }
    bool IsClosed() const { return closed_; }
    // The start (the posted command) has run.
    bool IsStarted() const { return started_; }

  private:
    void Start();
    void OnTick();
    void StartTimer(Timer which);
    void StopTimer();
    void StartRedialWait();
    void StartSkipWait();
    // Ends the call, the telnet attempt or the modem's dialling.
    void HangUpAttempt();
    bool StartTelnet();
    void PostFailure();
    void Close(int result);
    void Show();

    CKvlDoc& doc_;
    Setup setup_;
    ConnectingState state_;
    std::unique_ptr<ConnectingView> view_;
    platform::EventLoop* loop_ = nullptr;
    uint32_t timerId_;
    int timer_ = kNoTimer;
    int result_ = kNotStarted;
    bool droppingCall_ = false;
    bool started_ = false;
    bool closed_ = false;
};
