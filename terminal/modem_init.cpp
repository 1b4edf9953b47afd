/*
 * Sends "AT" and then the set strings one at a time, driven by a single loop timer and the modem's
 * answers. Create posts SendAt, whose timer leads to the first string; after that each OK passed
 * to OnReply starts the pause that sends the next. Every way to the end goes through Close, which
 * tells the line the result once.
 */
#include "terminal/modem_init.h"

#include <atomic>

#include "terminal/dial_ids.h"
#include "terminal/dial_reply.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

// The modem is given a second after "AT" before the first string, and a tenth of a second after each
// answer before the next.
constexpr int kAfterAtMs = 1000;
constexpr int kAfterReplyMs = 100;
constexpr int kSlowCharDelayMs = 100;

// Each dialog takes one id here and uses it for all its timers, so two dialogs on the same loop
// never stop each other's.
std::atomic<uint32_t> g_nextTimerId{0x4B490000};

}  // namespace

CInitModemDlg::CInitModemDlg(CKvlDoc& doc, bool slowCommand, std::array<std::string, kStringCount> strings,
                             int accessPoint)
    : doc_(doc),
      strings_(std::move(strings)),
      accessPoint_(accessPoint),
      charDelayMs_(slowCommand ? kSlowCharDelayMs : 0),
      timerId_(g_nextTimerId.fetch_add(1)) {}

CInitModemDlg::~CInitModemDlg() {
    if (loop_ != nullptr && timer_ != 0) loop_->KillTimer(timerId_);
}

bool CInitModemDlg::Create() {
    ConnectHost& host = GetConnectHost();
    loop_ = host.Loop();
    view_ = host.CreateInitModemView(*this);
    if (loop_ == nullptr) {
        host.NoTimerAbort();
        return false;
    }
    // The posted call holds only a weak pointer: a dialog released before the loop runs it is not
    // kept alive, and nothing is sent.
    std::weak_ptr<CInitModemDlg> weak = weak_from_this();
    loop_->Post([weak] {
        if (auto self = weak.lock()) self->SendAt();
    });
    return true;
}

int CInitModemDlg::WaitingFor() const {
    for (int k = 0; k < kStringCount; ++k)
        if (waiting_[static_cast<std::size_t>(k)]) return k + 1;
    return 0;
}

void CInitModemDlg::SendAt() {
    if (closed_) return;
    auto keep = shared_from_this();
    if (view_) view_->ShowCommand(0, "AT");
    // The answer to "AT" is not looked at: it only wakes the modem up. Without it no timer runs and
    // only Cancel ends the dialog.
    if (doc_.Line().SendLineString("AT\r", 3, static_cast<uint16_t>(charDelayMs_))) StartTimer(1, kAfterAtMs);
}

bool CInitModemDlg::StartTimer(int which, int ms) {
    StopTimer();
    if (loop_ == nullptr) {
        GetConnectHost().NoTimerAbort();
        return false;
    }
    timer_ = which;
    std::weak_ptr<CInitModemDlg> weak = weak_from_this();
    loop_->SetTimer(timerId_, ms, [weak, which] {
        if (auto self = weak.lock()) self->OnTimer(which);
    });
    return true;
}

void CInitModemDlg::StopTimer() {
    if (timer_ != 0 && loop_ != nullptr) loop_->KillTimer(timerId_);
    timer_ = 0;
}

void CInitModemDlg::OnTimer(int which) {
    // `timer_` is 0 when no timer runs and numbers start at 1, so a call from a timer already
    // stopped or replaced is dropped.
    if (closed_ || which != timer_) return;
    auto keep = shared_from_this();
    StopTimer();
    // Timer n sends from string n on. With string 2 empty, the OK to string 1 starts timer 2, the
    // search begins at index 1, skips it and sends string 3; its OK starts timer 4, which finds
    // nothing left and closes with kDone.
    SendNextAfter(which - 1);
}

void CInitModemDlg::SendNextAfter(int after) {
    for (int k = after; k < kStringCount; ++k) {
        const std::string& text = strings_[static_cast<std::size_t>(k)];
        if (text.empty()) continue;
        if (view_) view_->ShowCommand(k + 1, text);
        std::string command = text + "\r";
        waiting_[static_cast<std::size_t>(k)] = true;
        doc_.Line().SendLineString(command.data(), static_cast<int>(command.size()),
                                   static_cast<uint16_t>(charDelayMs_));
        return;
    }
    Close(kDone);
}

void CInitModemDlg::OnReply(int reply) {
    if (closed_) return;
    auto keep = shared_from_this();
    const int k = WaitingFor();
    if (k == 0) return;
    if (reply == kInitReplyOk) {
        // Cleared before the pause, so a second OK during it finds no string waiting and cannot
        // skip one.
        waiting_[static_cast<std::size_t>(k - 1)] = false;
        StartTimer(k + 1, kAfterReplyMs);
    } else if (reply == kInitReplyError) {
        doc_.m_bInitModemRunning = false;
        GetTerminalHost().MessageBox(FormatLineMessage(dial_ids::kModemError, {}), MsgButtons::Ok,
                                     MsgIcon::Exclamation);
        Close(kFailed);
    }
}

void CInitModemDlg::OnCancel() {
    if (closed_) return;
    auto keep = shared_from_this();
    Close(kFailed);
}

// `closed_` is set first, so a call back into the dialog from the steps below returns at once. The
// line is told last, when the result is final; callers hold a shared pointer because it may let go
// of the dialog there.
void CInitModemDlg::Close(int result) {
    if (closed_) return;
    closed_ = true;
    StopTimer();
    waiting_.fill(false);
    result_ = result;
    if (view_) {
        view_->Destroy();
        view_.reset();
    }
    doc_.Line().OnInitModemClosed(accessPoint_, result);
}
