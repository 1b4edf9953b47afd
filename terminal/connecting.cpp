/*
 * Carries one dial attempt from its start to its result, as a state machine driven by a timer of
 * one second. After dialling it waits for a reply; a busy line, a failure or a timeout leads to a
 * skip wait, and a redial wait may follow. Every result passes through Close, which tells the
 * terminal line, and the line may start the next attempt within that call. The event handlers
 * therefore hold a shared pointer to the dialog while they run, and ignore events once closed_ is
 * set.
 */
#include "terminal/connecting.h"

#include <atomic>
#include <string>

#include "resources/string_table.h"
#include "terminal/dial_command.h"
#include "terminal/dial_ids.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"

namespace {

constexpr int kTickMs = 1000;

// Window timers are per loop; each dialog takes ids of its own.
std::atomic<uint32_t> g_nextTimerId{0x4B430000};

std::string Text(unsigned id) {
    return std::string(resources::LoadString(id));
}

}  // namespace

CConnectingDlg::CConnectingDlg(CKvlDoc& doc, Setup setup)
    : doc_(doc), setup_(std::move(setup)), timerId_(g_nextTimerId.fetch_add(1)) {}

CConnectingDlg::~CConnectingDlg() {
    // Covers a dialog released without Close, whose timer would otherwise go on running.
    if (loop_ != nullptr && timer_ != kNoTimer) loop_->KillTimer(timerId_);
}

// Needs a dialog already owned by a shared pointer: without one the weak pointer below is empty
// and the posted Start never runs.
bool CConnectingDlg::Create() {
    ConnectHost& host = GetConnectHost();
    loop_ = host.Loop();
    if (setup_.accessPoint >= 0) {
        // Access points count from 0 but are shown from 1: number 2 with the name Home gives "<3>
        // Home".
        std::string shown = "<" + std::to_string(setup_.accessPoint + 1) + ">";
        if (!setup_.name.empty()) shown += " " + setup_.name;
        state_.title = FormatLineMessage(dial_ids::kConnectingTitle, {shown});
    } else {
        state_.title = FormatLineMessage(dial_ids::kConnectingTitle, {setup_.displayable});
    }
    state_.statusLine = setup_.displayable;
    state_.maximum = setup_.connectWait;
    view_ = host.CreateConnectingView(*this);
    Show();
    if (loop_ == nullptr) {
        host.NoTimerAbort();
        return false;
    }
    // The start runs from the loop, as the window's posted command: an attempt that fails at once then
    // never ends inside the call that created it.
    std::weak_ptr<CConnectingDlg> weak = weak_from_this();
    loop_->Post([weak] {
        if (auto self = weak.lock()) self->Start();
    });
    return true;
}

void CConnectingDlg::Show() {
    if (view_) view_->Update(state_);
}

void CConnectingDlg::Start() {
    // Cancel can come before the posted start has run, and then nothing may be dialled.
    if (closed_ || started_) return;
    auto keep = shared_from_this();
    started_ = true;
    ConnectHost& host = GetConnectHost();
    bool begun = false;
    if (setup_.telnet) {
        if (host.RasAvailable() && !doc_.m_strRasEntry.empty()) {
            const int ras = host.RasDial(doc_);
            if (ras == 0) {
                // Leaves begun false, so that only Cancel is enabled until the posted failure
                // moves the attempt into the skip wait.
                PostFailure();
            } else if (ras == -1) {
                OnCancel();
                return;
            } else if (ras == 2) {
                begun = StartTelnet();
            } else {
                begun = true;  // the look-up follows the connection
            }
        } else {
            begun = StartTelnet();
        }
        if (closed_) return;
        if (!begun) {
            state_.cancelEnabled = true;
            Show();
            return;
        }
    } else if (setup_.tapi) {
        if (!host.TapiDial(doc_, setup_.dialable, setup_.displayable)) {
            Close(kNotStarted);
            return;
        }
        begun = true;
    } else {
        const std::string command = BuildModemDialCommand(setup_.modemPart, setup_.dialType, setup_.dialable);
        begun = doc_.Line().SendLineString(command.data(), static_cast<int>(command.size()),
                                           static_cast<uint16_t>(setup_.charDelayMs));
    }
    // An outcome may arrive while the dial call is still running. A wait that it started must not
    // be replaced by the connect wait.
    if (closed_ || timer_ == kSkipWait || timer_ == kRedialWait) return;
    if (!begun) {
        // Nothing dials, and only Cancel ends the dialog.
        state_.cancelEnabled = true;
        Show();
        return;
    }
    state_.seconds = 0;
    state_.redialEnabled = true;
    // Skipping makes sense only when another access point has an address.
    state_.skipEnabled = setup_.tryNextAP;
    state_.cancelEnabled = true;
    StartTimer(kConnectWait);
    Show();
}

bool CConnectingDlg::StartTelnet() {
    if (GetConnectHost().StartTelnetLookup(doc_, setup_.dialable)) return true;
    PostFailure();
    return false;
}

// Posted and not called directly, so that Start finishes before OnFailed changes the state.
void CConnectingDlg::PostFailure() {
    state_.cancelEnabled = true;
    Show();
    std::weak_ptr<CConnectingDlg> weak = weak_from_this();
    if (loop_ != nullptr)
        loop_->Post([weak] {
            if (auto self = weak.lock()) self->OnFailed();
        });
}

void CConnectingDlg::OnRasConnected() {
    if (closed_) return;
    auto keep = shared_from_this();
    // The connect wait is already running, so the time spent on the dial-up connection counts
    // towards it.
    StartTelnet();
}

// One timer id serves all the waits, so the running timer is stopped before the next is set.
void CConnectingDlg::StartTimer(Timer which) {
    StopTimer();
    if (loop_ == nullptr) {
        GetConnectHost().NoTimerAbort();
        return;
    }
    timer_ = which;
    std::weak_ptr<CConnectingDlg> weak = weak_from_this();
    loop_->SetTimer(timerId_, kTickMs, [weak] {
        if (auto self = weak.lock()) self->OnTick();
    });
}

void CConnectingDlg::StopTimer() {
    if (timer_ != kNoTimer && loop_ != nullptr) loop_->KillTimer(timerId_);
    // The field is also the state: OnBusy and OnFailed read it to tell whether a wait is under
    // way.
    timer_ = kNoTimer;
}

void CConnectingDlg::OnTick() {
    if (closed_) return;
    auto keep = shared_from_this();
    ConnectHost& host = GetConnectHost();
    ++state_.seconds;
    switch (timer_) {
        case kConnectWait:
            // The count is raised before the test, so a wait of 60 ends on the 60th tick. A wait
            // of 0 never matches and has no limit.
            if (state_.seconds == setup_.connectWait) {
                StopTimer();
                GetLineHost().ShowStatusMessage(dial_ids::kTimeOver, dial_sounds::kTimeOver);
                // The skip wait ends a call or a telnet attempt itself; a modem still dialling is told.
                if (!setup_.tapi && !setup_.telnet) HangUpAttempt();
                StartSkipWait();
                return;
            }
            break;
        case kRedialWait: {
            const bool callLeft = setup_.tapi && host.TapiCallExists();
            // Not a test for equality, since the count passes the limit while a call is still
            // going down.
            if (state_.seconds >= setup_.redialWait) {
                // The next call must wait until the last one has really gone.
                if (callLeft) break;
                Close(result_);
                return;
            }
            if (!state_.connectNow && !host.TapiCallExists()) {
                state_.connectNow = true;
                state_.redialEnabled = true;
            }
            break;
        }
        case kSkipWait: {
            if (state_.seconds >= setup_.skipWait) {
                // A call or dial-up connection that is still open prolongs the wait beyond its
                // limit.
                if ((setup_.telnet || setup_.tapi) && (host.TapiCallExists() || host.RasConnectionOpen(doc_)))
                    break;
                // With no other address to try, a redial wait follows. A skip wait of 5 and a
                // redial wait of 30 give a new dial after 35 seconds. Otherwise the line chooses
                // what comes next.
                if (setup_.redial && !doc_.Line().m_bTryNextAP) {
                    StartRedialWait();
                    return;
                }
                Close(kSkipped);
                return;
            }
            if (!state_.connectNow && !host.TapiCallExists()) {
                state_.connectNow = true;
                state_.redialEnabled = true;
            }
            break;
        }
        default:
            break;
    }
    Show();
}

// Sets the result in advance, so that both the timer and the redial button can end the wait with
// it. On a telephony line the button stays off until OnTick finds no call left.
void CConnectingDlg::StartRedialWait() {
    StopTimer();
    state_.seconds = 0;
    state_.title = Text(dial_ids::kRedialWaitTitle);
    state_.maximum = setup_.redialWait;
    StartTimer(kRedialWait);
    state_.connectNow = !setup_.tapi;
    state_.redialEnabled = !setup_.tapi;
    state_.skipEnabled = false;
    result_ = kRedial;
    Show();
}

// Hangs up telnet and telephony attempts itself. A modem is left alone here, so a caller that
// interrupts its dialling must hang up first.
void CConnectingDlg::StartSkipWait() {
    StopTimer();
    ConnectHost& host = GetConnectHost();
    if (setup_.tapi) {
        droppingCall_ = true;
        host.TapiDrop(doc_);
    } else if (setup_.telnet) {
        doc_.Line().HangUpAttempt(doc_.Line().m_line.sock);
    }
    state_.seconds = 0;
    state_.title = Text(dial_ids::kSkipWaitTitle);
    state_.maximum = setup_.skipWait;
    StartTimer(kSkipWait);
    const bool held = setup_.tapi || host.RasConnectionOpen(doc_);
    state_.connectNow = !held;
    state_.redialEnabled = !held;
    state_.skipEnabled = false;
    result_ = kSkipped;
    Show();
}

void CConnectingDlg::HangUpAttempt() {
    if (setup_.tapi) {
        // The drop may itself be reported as a failed call; OnFailed ignores it by this flag.
        droppingCall_ = true;
        GetConnectHost().TapiDrop(doc_);
    } else if (setup_.telnet) {
        doc_.Line().HangUpAttempt(doc_.Line().m_line.sock);
    } else {
        static constexpr char kHangUpCommand[] = "ATH\r";
        // The length 4 covers "ATH" and the carriage return, without the closing zero.
        doc_.Line().SendLineString(kHangUpCommand, 4, 0);
    }
}

// The button has two meanings. While the attempt waits for a connection it hangs up and starts the
// redial wait; during a wait with connectNow set it ends the wait at once with the result already
// chosen.
void CConnectingDlg::OnRedialButton() {
    if (closed_ || !state_.redialEnabled) return;
    auto keep = shared_from_this();
    HangUpAttempt();
    if (state_.connectNow) {
        Close(result_);
        return;
    }
    StartRedialWait();
    GetLineHost().ShowStatusMessage(dial_ids::kRedialing, dial_sounds::kRedial);
}

void CConnectingDlg::OnSkipButton() {
    if (closed_ || !state_.skipEnabled) return;
    auto keep = shared_from_this();
    // The other kinds of line are hung up in StartSkipWait, and doing it here too would do it
    // twice.
    if (!setup_.tapi && !setup_.telnet) HangUpAttempt();
    StopTimer();
    GetLineHost().ShowStatusMessage(dial_ids::kSkipped, dial_sounds::kSkip);
    StartSkipWait();
}

void CConnectingDlg::OnCancel() {
    if (closed_) return;
    auto keep = shared_from_this();
    // Disabled before hanging up, so that the window offers no button while the attempt is being
    // ended.
    state_.redialEnabled = state_.skipEnabled = state_.cancelEnabled = false;
    Show();
    if (setup_.tapi) StopTimer();
    HangUpAttempt();
    Close(kCancelled);
}

void CConnectingDlg::OnConnected() {
    if (closed_) return;
    auto keep = shared_from_this();
    Close(kConnected);
}

void CConnectingDlg::OnBusy() {
    // During a wait the attempt is already over, and a late reply must not start the wait afresh.
    if (closed_ || timer_ == kSkipWait || timer_ == kRedialWait) return;
    auto keep = shared_from_this();
    state_.statusLine = Text(dial_ids::kBusyLine);
    GetLineHost().ShowStatusMessage(dial_ids::kWasBusy, dial_sounds::kBusy);
    StartSkipWait();
}

void CConnectingDlg::OnFailed() {
    if (closed_ || timer_ == kSkipWait || timer_ == kRedialWait || droppingCall_) return;
    auto keep = shared_from_this();
    state_.statusLine = Text(dial_ids::kNoConnectLine);
    GetLineHost().ShowStatusMessage(dial_ids::kNoConnectStatus, dial_sounds::kNoConnect);
    StartSkipWait();
}

// The flag is set first, so that events raised while closing do nothing. The window goes before
// the line is told, because the line may open the next attempt's window in that call. The line
// also gives up its pointer to the dialog there, which is why callers hold their own.
void CConnectingDlg::Close(int result) {
    if (closed_) return;
    closed_ = true;
    StopTimer();
    result_ = result;
    if (view_) {
        view_->Destroy();
        view_.reset();
    }
    doc_.Line().OnConnectingClosed(result);
}
