// Hanging up every kind of line, the disconnecting sequence, and winding a connection up.
#include "terminal/hang_up.h"

#include <atomic>
#include <ctime>

#include "platform/document.h"
#include "terminal/dial_ids.h"
#include "terminal/emulator_link.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"

namespace {

// Each dialog draws its own number, so the timers of two dialogs on the same loop do not replace
// or kill each other.
std::atomic<uint32_t> g_nextTimerId{0x4B440000};

// The modem escape takes no carriage return and needs silence on the line before and after it,
// hence the two guard waits around it.
constexpr char kEscape[] = "+++";
constexpr char kHangUpCommand[] = "ATH\r";

}  // namespace

CDisconnectingDlg::CDisconnectingDlg(CKvlDoc& doc) : doc_(doc), timerId_(g_nextTimerId.fetch_add(1)) {}

// The timer callback captures this, so it must not outlive the dialog.
CDisconnectingDlg::~CDisconnectingDlg() {
    StopTimer();
}

// Publishes the dialog on the line for the length of the run, which is how OnLineDisconnected
// reaches it. The pointer has to be cleared before returning, since HangUp keeps the dialog on its
// stack.
int CDisconnectingDlg::DoModal() {
    TermLine& line = doc_.Line();
    line.m_pDisconnectingDlg = this;
    line.m_bDisconnecting = true;
    ResetReplyCounters(line.m_anReplyCount);
    const int result = GetConnectHost().RunDisconnecting(*this);
    StopTimer();
    line.m_pDisconnectingDlg = nullptr;
    line.m_bDisconnecting = false;
    ResetReplyCounters(line.m_anReplyCount);
    // A run that ended without an answer (its window closed some other way) counts as cancelled.
    return result == kRunning ? kCancelled : result;
}

void CDisconnectingDlg::Begin(DisconnectingView* view) {
    view_ = view;
    loop_ = GetConnectHost().Loop();
    // No timer starts if an answer arrived before the window was up.
    if (result_ == kRunning) StartTimer(1);
}

// Wait 1 is the silence before the escape, wait 2 the silence after it. Both use the same timer
// id, so the earlier one is stopped first.
void CDisconnectingDlg::StartTimer(int which) {
    StopTimer();
    if (loop_ == nullptr) {
        GetConnectHost().NoTimerAbort();
        return;
    }
    timer_ = which;
    loop_->SetTimer(timerId_, kGuardMs, [this, which] { OnTimer(which); });
}

void CDisconnectingDlg::StopTimer() {
    if (timer_ != 0 && loop_ != nullptr) loop_->KillTimer(timerId_);
    timer_ = 0;
}

void CDisconnectingDlg::OnTimer(int which) {
    // Drops a late call: once wait 2 runs, a leftover call for wait 1 no longer matches, and a
    // stopped timer has timer_ 0, which matches neither.
    if (which != timer_ || IsFinished()) return;
    StopTimer();
    if (which == 1) {
        SendEscape();
        StartTimer(2);
    } else {
        SendHangUp();
        Finish(kHungUp);
    }
}

void CDisconnectingDlg::SendEscape() {
    if (view_ != nullptr) view_->ShowCommand("+++");
    doc_.Line().SendLineString(kEscape, 3, 0);
}

void CDisconnectingDlg::SendHangUp() {
    if (view_ != nullptr) view_->ShowCommand("ATH");
    doc_.Line().SendLineString(kHangUpCommand, 4, 0);
}

void CDisconnectingDlg::OnAlreadyDown() {
    Finish(kAlreadyDown);
}

void CDisconnectingDlg::OnCancel() {
    Finish(kCancelled);
}

void CDisconnectingDlg::OnLineDropped() {
    Finish(kLineDropped);
}

// Runs the same sequence with blocking sleeps, two guard times in all. The result is checked after
// each sleep because the line may have dropped meanwhile, and then nothing more is sent.
int CDisconnectingDlg::RunWithoutWindow() {
    LineHost& host = GetLineHost();
    host.Sleep(kGuardMs);
    if (IsFinished()) return result_;
    SendEscape();
    host.Sleep(kGuardMs);
    if (IsFinished()) return result_;
    SendHangUp();
    Finish(kHungUp);
    return result_;
}

// The first result wins: a line drop reported after a cancel leaves kCancelled in place. The
// result is stored before EndDialog, so a call that comes back here from the view returns at once.
void CDisconnectingDlg::Finish(int result) {
    if (IsFinished()) return;
    StopTimer();
    result_ = result;
    if (view_ != nullptr) view_->EndDialog(result);
}

// False means the disconnecting run was cancelled and the connection was not wound up. True does
// not yet mean the line is down: a TAPI call or a modem with a real carrier signal may finish
// later.
bool TermLine::HangUp(bool bAtOnce) {
    ConnectHost& connect = GetConnectHost();
    if (m_line.bTelnet) {
        AfterDisconnect();
        m_doc.m_bConnected = false;
        HangUpAttempt(m_line.sock);
        return true;
    }
    if (!IsLineOpen()) return true;
    if (m_line.bUseTapi) {
        // The call's end finishes the disconnect.
        connect.TapiDrop(m_doc);
        return true;
    }
    // A modem that always reports a carrier never tells that the line fell.
    const auto finish = [&] {
        // Otherwise only the carrier check is armed, and AfterDisconnect is not run from here.
        if (m_doc.m_aModem.bCdAlwaysOn || bAtOnce)
            AfterDisconnect();
        else
            m_nCarrierOffCheck = 1;
    };
    // Lowering DTR asks the modem to hang up without any command, so this way needs neither guard
    // times nor a dialog.
    if (g_bHardwareDisconnect) {
        m_line.port.SetDtr(false);
        finish();
        return true;
    }
    CDisconnectingDlg dlg(m_doc);
    switch (dlg.DoModal()) {
        case CDisconnectingDlg::kAlreadyDown:
            AfterDisconnect();
            break;
        case CDisconnectingDlg::kHungUp:
            finish();
            break;
        case CDisconnectingDlg::kLineDropped:
            // OnLineDisconnected has wound the connection up: the hang-up has nothing left to do, and
            // whoever asked for it (closing the document) goes on.
            break;
        default:
            return false;
    }
    return true;
}

void TermLine::OnLineDisconnected() {
    // The dialog is told before the winding up so that HangUp sees kLineDropped and does not call
    // AfterDisconnect again. A second call would add the connection's seconds twice: 60 would
    // count as 120.
    if (!m_line.bTelnet && m_pDisconnectingDlg != nullptr) m_pDisconnectingDlg->OnLineDropped();
    AfterDisconnect();
    if (m_line.bTelnet) {
        m_doc.m_bConnected = false;
        HangUpAttempt(m_line.sock);
    }
    ConnectHost& connect = GetConnectHost();
    // The notice comes last, when the connection is already wound up.
    if (connect.PromptDisconnected()) {
        bool dontShowAgain = false;
        connect.ShowNotice(dial_ids::kLineLost, dontShowAgain);
        if (dontShowAgain) connect.SetPromptDisconnected(false);
    }
}

void TermLine::AfterDisconnect() {
    LineHost& host = GetLineHost();
    m_nCurrentAP = -1;
    m_doc.m_bConnected = false;
    m_doc.Emulator().GetEmulatorLink().StopLog(m_doc);
    {
        // The lock spans both the check and the call, so they act on the same macro terminal.
        platform::DocumentsLocked lock;
        if (host.IsMacroTerminal(&m_doc)) host.SetMacroConnected(false);
    }
    // A running transfer stops.
    m_line.bCancel.store(true);
    host.ShowStatusMessage(dial_ids::kDisconnected, dial_sounds::kDisconnect);
    if (!m_doc.GetPathName().empty()) {
        // A copy, so that SetPathName is not handed a reference to the very name it sets.
        const std::string path = m_doc.GetPathName();
        m_doc.SetPathName(path, false);
    }
    // A TAPI line is closed whatever the setting says. Any other line with the setting off keeps
    // its port open and its carrier flag unchanged.
    if (g_bCloseCommWhenDisconnected || m_line.bUseTapi) {
        m_bCarrier = false;
        if (m_pCommThread) {
            // Stops the receive thread and closes the port (and tells a bound macro it is off line).
            ClosePort();
        } else {
            // Without a receive thread ClosePort is not called, so the stop flag and the macro's
            // off-line state are set here.
            m_line.bStop.store(true);
            platform::DocumentsLocked lock;
            if (host.IsMacroTerminal(&m_doc)) host.SetMacroOnline(false);
        }
    }
    const std::time_t now = std::time(nullptr);
    // A failed clock read gives -1, and the previous disconnect time is then kept.
    if (now > 0) m_doc.m_timeLastDisconnect = static_cast<int64_t>(now);
    // Time and total are updated before the history line is written, so the document passed to it
    // already includes this connection.
    m_doc.m_nTotalConnectSeconds += m_nConnectSeconds;
    host.WriteHistoryLine(m_doc, false);
    // The received side starts the next connection outside any shift.
    m_doc.Emulator().m_bShiftIn = false;
}
