/*
 * Dials a dial-up entry through the service and later hangs it up, with conn_ naming the
 * connection in between. The service's thread and the hang-up worker both report by posting to the
 * loop, so conn_ and hangUpPending_ change on the loop's side only. Each post carries a weak
 * reference to alive_, which expires with the object, so a late one does nothing.
 */
#include "terminal/dialup_link.h"

#include <algorithm>
#include <chrono>

#include "platform/codepage.h"
#include "terminal/line_messages.h"
#include "terminal/term_settings.h"

namespace {

constexpr unsigned kDialUpError = 18307;
constexpr std::size_t kMaxParam = 256;

}  // namespace

DialUpLink::DialUpLink(platform::DialUpService* service, platform::EventLoop& loop, DialUpHost& host,
                       int hangUpLimitMs)
    : service_(service), loop_(loop), host_(host), hangUpLimitMs_(hangUpLimitMs) {}

DialUpLink::~DialUpLink() {
    // The flag goes first, so the worker leaves its polling at the next test instead of using up
    // the whole limit. The join must follow because the worker reads members of this object.
    stop_.store(true);
    JoinHangUp();
}

void DialUpLink::JoinHangUp() {
    if (hangUpThread_.joinable()) hangUpThread_.join();
}

std::string DialUpLink::ErrorMessage(uint32_t error) const {
    std::string text = service_ != nullptr ? service_->ErrorText(error) : std::string();
    if (text.empty()) text = platform::codepage::FromUtf8("未定義のｴﾗｰ: ") + std::to_string(error);
    return FormatLineMessage(kDialUpError, {text});
}

int DialUpLink::RasDialStart(std::string_view entry, bool connectCheck) {
    // The name comes from a terminal file: only a plain name goes to the service.
    if (service_ == nullptr || !platform::DialUpEntryNameIsValid(entry)) return 0;
    // An entry that is already up is not dialled again, and conn_ stays as it was, so a connection
    // made elsewhere is not taken over for a later hang-up.
    for (const platform::DialUpConnection& c : service_->Connections())
        if (c.entry == entry) return 2;
    platform::DialUpParams params;
    if (service_->GetEntryParams(entry, params) != 0) return 0;
    params.entry = std::string(entry);
    if (connectCheck || !params.passwordSaved) {
        switch (host_.LoginDialog(entry, params.user, params.password)) {
            case DialUpHost::Login::kOk:
                break;
            case DialUpHost::Login::kCancel:
                return -1;
            case DialUpHost::Login::kSkip:
                return 0;
        }
        if (params.user.size() > kMaxParam) params.user.resize(kMaxParam);
        if (params.password.size() > kMaxParam) params.password.resize(kMaxParam);
    }
    // Cleared before the dial, so a refused one leaves no handle for StartRasHangUp to act on.
    conn_ = 0;
    std::weak_ptr<int> alive = alive_;
    platform::DialUpHandle handle = 0;
    const uint32_t error = service_->Dial(
        params,
        [this, loop = &loop_, alive](platform::DialUpHandle h, uint32_t state, uint32_t err) {
            // On the service's thread, perhaps after this terminal went: only the loop is touched here.
            loop->Post([this, alive, h, state, err] {
                if (alive.lock()) Notified(h, state, err);
            });
        },
        handle);
    // The password is not kept beyond the dial, nor what a cut left in its spare room.
    WipeString(params.password);
    if (error != 0) {
        host_.ShowError(ErrorMessage(error));
        return 0;
    }
    conn_ = handle;
    return 1;
}

void DialUpLink::Notified(platform::DialUpHandle handle, uint32_t state, uint32_t error) {
    if (error != 0) {
        host_.ShowError(ErrorMessage(error));
        host_.Dialled(handle, false);
    } else if ((state & platform::kDialUpConnected) != 0) {
        // Progress reports, with neither an error nor the connected bit, are dropped; the host
        // hears only of an outcome.
        host_.Dialled(handle, true);
    }
}

void DialUpLink::StartRasHangUp() {
    if (service_ == nullptr || conn_ == 0 || hangUpPending_) return;
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first.
    JoinHangUp();  // an earlier one that has finished
    hangUpPending_ = true;
    platform::DialUpService* service = service_;
    const platform::DialUpHandle handle = conn_;
    std::weak_ptr<int> alive = alive_;
    const int limit = hangUpLimitMs_;
    hangUpThread_ = std::thread([this, service, handle, alive, limit] {
        service->HangUp(handle);
        uint32_t state = 0;
        // A non-zero status means the handle is gone. With the default limit of 10000 ms and 50 ms
        // steps there are at most 200 polls.
        for (int waited = 0; waited < limit && !stop_.load(); waited += kPollMs) {
            if (service->GetStatus(handle, state) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        loop_.Post([this, alive, handle] {
            // The alive test must come first, since conn_ cannot be read once the object is gone.
            // A different handle means a newer dial has replaced this connection.
            if (!alive.lock() || conn_ != handle) return;
            conn_ = 0;
            hangUpPending_ = false;
            host_.HangUpDone(handle);
        });
    });
}
