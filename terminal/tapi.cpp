/*
 * Makes one outgoing call at a time and makes sure its handles are given back however it ends.
 * TapiMakeCall opens a line and sends the request; OnEvent then matches the service's events
 * against call_ and the request ids, and tells the host when the call connects or ends. Failures
 * and ends lead to TapiDropCall, which steps through status, hang-up, reply and idle to
 * DropFinish, where the handles and call flags are reset. Host questions and error handling can
 * shut the service down in the middle of a step, so the flags are looked at again after such
 * calls. The settings helpers initialise the service on demand.
 */
#include "terminal/tapi.h"

#include <unistd.h>

#include <atomic>

#include "resources/string_table.h"

using platform::CallState;
using platform::DisconnectMode;
using platform::TelDevice;
using platform::TelEvent;

namespace {

// Loop timers are per loop; each telephony layer takes an id of its own.
std::atomic<uint32_t> g_nextTimerId{0x54500000};

// Limit in bytes for each translated string; longer ones are cut, not refused.
constexpr std::size_t kMaxDialString = 1024;

// The callers give up whatever the answer is, so after a modem has been set up the user has to
// start the action again.
void OfferModemSetup(TapiHost& host) {
    if (host.Message(18290, TapiHost::Ask::kYesNo)) host.RunModemSetup();
}

}  // namespace

// One timer id serves all the waits of this object: the drop's steps and the pause before a
// reinitialisation.
TapiSupport::TapiSupport(platform::TelephonyService* service, platform::EventLoop& loop, TapiHost& host)
    : service_(service), loop_(loop), host_(host), timerId_(g_nextTimerId.fetch_add(1)) {}

// The shutdown may still finish a drop. The timer is then killed without asking timerArmed_,
// because the reinitialisation pause in DropStatusStep does not set that flag and would otherwise
// fire into a dead object.
TapiSupport::~TapiSupport() {
    TapiShutdown();
    loop_.KillTimer(timerId_);
}

// The weak pointer expires together with alive_, so work posted just before destruction does
// nothing. Posting also lets the current step finish before the host reacts to it.
void TapiSupport::Later(std::function<void()> work) {
    std::weak_ptr<int> alive = alive_;
    loop_.Post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// Repeats `call` while it fails and the error handling says to try again.
#define TAPI_RETRIED(result, call)                      \
    do {                                                \
        (result) = (call);                              \
    } while ((result) < 0 && TapiCheckError(result))

// Calling it again when initialised costs nothing, so the helpers call it first each time. Any
// final failure clears service_, after which Loaded() is false and later attempts fail at once,
// without another message.
bool TapiSupport::TapiInitialize() {
    if (service_ == nullptr) return false;
    if (initialized_) return true;
    // A caller that arrives while a question from the loop below is still open gets false rather
    // than a second initialisation.
    if (initialising_) return false;
    initialising_ = true;
    int32_t r = 0;
    for (;;) {
        r = service_->Initialize("Kovlin", [this](const TelEvent& e) { OnEvent(e); }, deviceCount_);
        if (r == platform::kTelNoDevice) {
            OfferModemSetup(host_);
            break;
        }
        if (r == platform::kTelOk || !TapiCheckError(r)) break;
    }
    initialising_ = false;
    if (r != platform::kTelOk) {
        // Without a working service the program runs as if there were none.
        service_ = nullptr;
        return false;
    }
    initialized_ = true;
    line_ = call_ = 0;
    return true;
}

// True when nothing is left to shut down. The call is dropped first, because releasing the handles
// needs the service still running.
bool TapiSupport::TapiShutdown() {
    if (!initialized_) return true;
    // The error handling may come back here on kTelReinit while the steps below run; the outer
    // shutdown completes the work.
    if (shuttingDown_) return false;
    shuttingDown_ = true;
    TapiDropCall();
    // A drop still waiting for its reply or for the idle state is finished here: its handles go before
    // the service does.
    if (dropping_) DropFinish();
    service_->Shutdown();
    initialized_ = false;
    callInProgress_ = delivered_ = false;
    line_ = call_ = 0;
    makeCallRequest_ = dropRequest_ = 0;
    shuttingDown_ = false;
    return true;
}

// The result means "call again", so kTelOk gives true as well and callers test for a negative
// result first. On kTelReinit the service is already shut down on return: a caller in the middle
// of a drop must look at dropping_ before it goes on.
bool TapiSupport::TapiCheckError(int32_t result) {
    switch (result) {
        case platform::kTelOk:
            return true;
        case platform::kTelIniFileCorrupt:
        case platform::kTelInvalCard:
        case platform::kTelInvalLocation:
            if (!host_.Message(18286, TapiHost::Ask::kYesNo)) return false;
            host_.TranslateDialog();
            return true;
        case platform::kTelNoDriver:
        case platform::kTelNoMultipleInstance:
            host_.Message(18287, TapiHost::Ask::kOk);
            return false;
        case platform::kTelNoMem:
            host_.OutOfMemory();
            return false;
        case platform::kTelOperationFailed:
            host_.Message(18288, TapiHost::Ask::kOk);
            return false;
        case platform::kTelResourceUnavail:
            return host_.Message(18289, TapiHost::Ask::kRetryCancel);
        case platform::kTelReinit:
            // Shut down at once, but tell the host later, so that the failing call has returned
            // before the host initialises again. False keeps the caller from retrying on a service
            // that is gone.
            TapiShutdown();
            Later([this] { host_.Reinit(); });
            return false;
        default:
            return false;
    }
}

// Errors here go through TapiCheckError and may ask the user, unlike the quiet test in
// TapiFillDeviceList.
bool TapiSupport::Usable(uint32_t device, TelDevice& caps) {
    int32_t r = 0;
    TAPI_RETRIED(r, service_->GetDevice(device, caps));
    return r == platform::kTelOk && caps.voice && caps.dataModem && caps.makeCall;
}

// Text id 0 fails without a message. No call handle exists yet at this point, so the drop goes
// straight to DropFinish, which closes the line if it was opened and clears callInProgress_.
void TapiSupport::FailCall(unsigned textId) {
    if (textId != 0) host_.Message(textId, TapiHost::Ask::kOk);
    TapiDropCall();
}

// True means only that the request was accepted; whether the call connects or fails arrives later
// through OnEvent. A drop still running refuses a new call, since both would use the same handles.
bool TapiSupport::TapiMakeCall(std::string_view dialable, std::string_view displayable, uint32_t permanentId,
                               const std::vector<uint8_t>* config) {
    if (TapiIsBusy() || callInProgress_ || !TapiInitialize()) return false;
    if (deviceCount_ == 0) {
        OfferModemSetup(host_);
        return false;
    }
    // Set before the first step that can fail: TapiDropCall does nothing without it, and FailCall
    // would leave an opened line behind.
    callInProgress_ = true;
    delivered_ = endReported_ = false;
    state_ = CallState::kIdle;
    // The result is not needed: for an unknown id device_ is set to the default device and the
    // call is tried there.
    TapiFindDeviceByPermanentId(device_, permanentId);

    int32_t r = 0;
    TAPI_RETRIED(r, service_->NegotiateVersion(device_, kApiVersion));
    if (r != platform::kTelOk) {
        FailCall(18280);
        return false;
    }
    TelDevice caps;
    if (!Usable(device_, caps)) {
        FailCall(18281);
        return false;
    }
    TAPI_RETRIED(r, service_->Open(device_, line_));
    if (r == platform::kTelAllocated) {
        FailCall(18282);
        return false;
    }
    if (r != platform::kTelOk) {
        FailCall(18281);
        return false;
    }
    bool canCall = false;
    TAPI_RETRIED(r, service_->CanMakeCall(line_, canCall));
    if (r != platform::kTelOk || !canCall) {
        FailCall(18281);
        return false;
    }
    if (config != nullptr) service_->SetDeviceConfig(device_, *config);
    uint32_t call = 0;
    // Not repeated on failure, and FailCall(0) shows no text. A positive result is the request id
    // that the later kReply event carries.
    r = service_->MakeCall(line_, dialable, displayable, call);
    if (r < 0) {
        FailCall(0);
        return false;
    }
    call_ = call;
    makeCallRequest_ = r;
    return true;
}

void TapiSupport::OnEvent(const TelEvent& event) {
    if (!initialized_) return;
    switch (event.kind) {
        case TelEvent::kCallState:
            // Events of an earlier call, or ones that come after the handle was cleared, are
            // ignored.
            if (call_ != 0 && event.call == call_) OnCallState(event);
            break;
        case TelEvent::kClose:
            // The line is gone with its call: nothing of them is ours to drop any more.
            call_ = line_ = 0;
            host_.Message(18285, TapiHost::Ask::kOk);
            TapiDropCall();
            break;
        case TelEvent::kLineDevState: {
            // A kReinit notice can wrap another state. With detail kLineDevState the real one is
            // in deviceState, so a wrapped kOutOfService is handled below just like a plain one.
            const platform::LineDevState s =
                event.devState == platform::LineDevState::kReinit && event.detail == TelEvent::kLineDevState
                    ? event.deviceState
                    : event.devState;
            if (s == platform::LineDevState::kDisconnected || s == platform::LineDevState::kOutOfService ||
                s == platform::LineDevState::kMaintenance) {
                host_.Message(18285, TapiHost::Ask::kOk);
                TapiDropCall();
            } else if (s == platform::LineDevState::kReinit) {
                if (event.detail == 0) {
                    TapiShutdown();
                    host_.Message(18285, TapiHost::Ask::kOk);
                } else if (event.detail == TelEvent::kCreate) {
                    // Indexes count from 0: with two devices known, an event for device 2 raises
                    // the count to 3. An event for a device already counted changes nothing.
                    if (event.device >= deviceCount_) deviceCount_ = event.device + 1;
                    Later([this] { host_.DevicesChanged(); });
                }
            }
            break;
        }
        case TelEvent::kReply:
            // Only the reply to the current hang-up counts. A late one, after the timeout has
            // moved the drop on to kIdle, fails this test.
            if (dropping_ && drop_ == Drop::kReply && event.requestId == dropRequest_) {
                KillDropTimer();
                dropRequest_ = 0;
                if (event.result == platform::kTelOk || event.result == platform::kTelInvalCallState ||
                    !TapiCheckError(event.result)) {
                    DropWaitIdle();
                } else {
                    DropSend();
                }
            } else if (event.requestId == makeCallRequest_ && makeCallRequest_ != 0) {
                makeCallRequest_ = 0;
                if (event.result != platform::kTelOk) {
                    // The end is marked as reported before the drop. call_ is cleared because the
                    // call never came about, so the drop skips the status and hang-up steps and
                    // only closes the line.
                    endReported_ = true;
                    host_.Disconnected(false);
                    call_ = 0;
                    TapiDropCall();
                }
            }
            break;
        case TelEvent::kCreate:
            if (event.device >= deviceCount_) deviceCount_ = event.device + 1;
            Later([this] { host_.DevicesChanged(); });
            break;
    }
}

// Records the state first, since DropWaitIdle decides by it. A call's end reaches the host once: a
// busy event reports true and starts the drop, and the idle event that follows finds endReported_
// set. A drop started by the program is reported here too, when its idle event arrives.
void TapiSupport::OnCallState(const TelEvent& event) {
    state_ = event.state;
    if (dropping_ && drop_ == Drop::kIdle) {
        if (state_ == CallState::kIdle) {
            KillDropTimer();
            DropFinish();
        } else {
            // The call is still changing, so the full wait starts over.
            ArmDropTimer(kDropWaitMs, &TapiSupport::DropFinish);
        }
    }
    if (event.privilege != platform::kPrivilegeNone) {
        // A call handed to us rather than made by us is not one a terminal waits for.
        host_.Disconnected(false);
        TapiDropCall();
        if (event.privilege != platform::kPrivilegeOwner) return;
    }
    bool busy = false;
    switch (event.state) {
        case CallState::kIdle:
        case CallState::kSpecialInfo:
            break;
        case CallState::kBusy:
            busy = true;
            break;
        case CallState::kDisconnected:
            busy = event.mode == DisconnectMode::kBusy;
            break;
        case CallState::kConnected: {
            // A repeated connected event must not hand out the data line a second time.
            if (delivered_) return;
            delivered_ = true;
            int fd = -1;
            int32_t r = 0;
            TAPI_RETRIED(r, service_->GetCommDescriptor(call_, fd));
            if (r != platform::kTelOk) {
                TapiDropCall();
                return;
            }
            // Kept for the comparison in the posted work: a drop finished in between sets call_ to
            // 0, and a new call has its own handle.
            const uint32_t call = call_;
            std::weak_ptr<int> alive = alive_;
            loop_.Post([this, alive, call, fd] {
                // Nobody to hand the line to any more: it must not stay open.
                if (!alive.lock() || call != call_) {
                    ::close(fd);
                    return;
                }
                host_.Connected(call, fd);
            });
            return;
        }
        default:
            // Other states are progress on the way to a connection and leave the call alone.
            return;
    }
    // The idle state that follows a busy or disconnected one (or our own drop of it) is the same end.
    if (!endReported_) {
        endReported_ = true;
        host_.Disconnected(busy);
    }
    TapiDropCall();
}

// ---- The drop --------------------------------------------------------------------------------------------

void TapiSupport::ArmDropTimer(int ms, void (TapiSupport::*next)()) {
    timerArmed_ = true;
    loop_.SetTimer(timerId_, ms, [this, next] {
        // Stopped before the next step runs, because that step may arm the same timer again.
        KillDropTimer();
        (this->*next)();
    });
}

void TapiSupport::KillDropTimer() {
    if (timerArmed_) loop_.KillTimer(timerId_);
    timerArmed_ = false;
}

// Harmless to call at any time: without a call, or with a drop already running, it returns at
// once. dropping_ is set before the first step so that calls coming back from the error handling
// or the host do not start a second drop.
void TapiSupport::TapiDropCall() {
    if (dropping_ || !callInProgress_ || service_ == nullptr) return;
    dropping_ = true;
    statusTries_ = 0;
    if (call_ == 0) {
        DropFinish();
        return;
    }
    drop_ = Drop::kStatus;
    DropStatusStep();
}

// Asks for the current state first, as a call that is already idle needs no hang-up. Failed
// queries are repeated after 1.5 and then 3 seconds; the third failure restarts the service.
void TapiSupport::DropStatusStep() {
    CallState state = CallState::kIdle;
    int32_t r = 0;
    TAPI_RETRIED(r, service_->GetCallState(call_, state));
    if (!dropping_) return;  // the error handling shut the service down
    if (r != platform::kTelOk) {
        ++statusTries_;
        if (statusTries_ == 1) {
            ArmDropTimer(1500, &TapiSupport::DropStatusStep);
        } else if (statusTries_ == 2) {
            ArmDropTimer(3000, &TapiSupport::DropStatusStep);
        } else {
            // The service no longer knows the call: start it again.
            TapiShutdown();
            // The shutdown has ended the drop and its timer, so the id is free for this pause of
            // one second before the host initialises again.
            loop_.SetTimer(timerId_, 1000, [this] {
                loop_.KillTimer(timerId_);
                host_.Reinit();
            });
        }
        return;
    }
    state_ = state;
    if (state == CallState::kIdle) {
        DropFinish();
    } else {
        DropSend();
    }
}

// A positive result is a request id, and the reply is awaited for at most kDropWaitMs.
// kTelInvalCallState means there is nothing to hang up any more, so only the idle state is waited
// for.
void TapiSupport::DropSend() {
    for (;;) {
        const int32_t r = service_->Drop(call_);
        if (!dropping_) return;
        if (r > 0) {
            drop_ = Drop::kReply;
            dropRequest_ = r;
            ArmDropTimer(kDropWaitMs, &TapiSupport::DropWaitIdle);
            return;
        }
        if (r == platform::kTelInvalCallState || !TapiCheckError(r) || !dropping_) break;
    }
    // The error handling may have shut the service down and finished the drop already.
    if (dropping_) DropWaitIdle();
}

void TapiSupport::DropWaitIdle() {
    drop_ = Drop::kIdle;
    dropRequest_ = 0;
    // An idle event that came while the reply was awaited was only recorded in state_; without
    // this test the drop would wait ten seconds for an event that has already passed.
    if (state_ == CallState::kIdle) {
        DropFinish();
        return;
    }
    ArmDropTimer(kDropWaitMs, &TapiSupport::DropFinish);
}

// Ends the drop from any step, also when a wait runs out. The call is released before its line.
// kTelReinit is kept from TapiCheckError here: its shutdown would enter this method again while
// dropping_ is still set.
void TapiSupport::DropFinish() {
    KillDropTimer();
    drop_ = Drop::kNone;
    dropRequest_ = 0;
    int32_t r = 0;
    if (call_ != 0) {
        do {
            r = service_->Deallocate(call_);
        } while (r < 0 && r != platform::kTelReinit && TapiCheckError(r));
    }
    if (line_ != 0) {
        do {
            r = service_->Close(line_);
        } while (r < 0 && r != platform::kTelReinit && TapiCheckError(r));
    }
    // Cleared even when a release failed, so that the next call can start.
    call_ = line_ = 0;
    makeCallRequest_ = 0;
    callInProgress_ = delivered_ = false;
    dropping_ = false;
    Later([this] { host_.IdleUpdate(); });
}

// ---- The settings pages' helpers -------------------------------------------------------------------------

std::vector<TapiSupport::Device> TapiSupport::TapiFillDeviceList() {
    std::vector<Device> out;
    if (!TapiInitialize()) return out;
    for (uint32_t i = 0; i < deviceCount_; ++i) {
        // Listing also accepts version 0x00010003, while TapiMakeCall and TapiCheckDevice ask for
        // kApiVersion alone. Devices that fail a test are skipped without a message, so a position
        // in the list may differ from the device index; Device carries the index for that reason.
        if (service_->NegotiateVersion(i, kApiVersion) != platform::kTelOk &&
            service_->NegotiateVersion(i, 0x00010003) != platform::kTelOk)
            continue;
        TelDevice caps;
        if (service_->GetDevice(i, caps) != platform::kTelOk || !caps.voice || !caps.dataModem ||
            !caps.makeCall || caps.name.empty())
            continue;
        bool ascii = true;
        for (unsigned char c : caps.name) ascii = ascii && c < 0x80;
        if (ascii) out.push_back({i, caps.name, caps.permanentId});
    }
    return out;
}

// With usable devices 0 and 2 and an unknown id, index becomes 2 and the result is false.
bool TapiSupport::TapiFindDeviceByPermanentId(uint32_t& index, uint32_t permanentId) {
    const std::vector<Device> devices = TapiFillDeviceList();
    for (const Device& d : devices) {
        if (d.permanentId == permanentId) {
            index = d.index;
            return true;
        }
    }
    index = devices.empty() ? 0 : devices.back().index;
    return false;
}

// Opens the line for a moment to see whether it is free, using a handle of its own so that line_
// stays untouched. permanentId is written only when the result is 0.
unsigned TapiSupport::TapiCheckDevice(uint32_t index, uint32_t& permanentId) {
    if (!TapiInitialize()) return 18281;
    if (service_->NegotiateVersion(index, kApiVersion) != platform::kTelOk) return 18281;
    TelDevice caps;
    if (!Usable(index, caps)) return 18281;
    uint32_t line = 0;
    const int32_t r = service_->Open(index, line);
    if (r == platform::kTelAllocated) return 18282;
    if (r != platform::kTelOk) return 18281;
    bool canCall = false;
    const bool ok = service_->CanMakeCall(line, canCall) == platform::kTelOk;
    service_->Close(line);
    if (!ok || !canCall) return 18282;
    permanentId = caps.permanentId;
    return 0;
}

// The form matters: CanonicalNumber reads the code back out of the parentheses, as 81 from "Japan
// (81)".
std::vector<std::string> TapiSupport::TapiFillCountryList() {
    std::vector<std::string> out;
    std::vector<platform::TelCountry> countries;
    if (!TapiInitialize() || service_->Countries(countries) != platform::kTelOk) return out;
    for (const platform::TelCountry& c : countries) out.push_back(c.name + " (" + std::to_string(c.code) + ")");
    return out;
}

std::vector<std::string> TapiSupport::TapiLocationList(std::size_t& current) {
    std::vector<std::string> names;
    current = 0;
    if (TapiInitialize()) service_->Locations(names, current);
    return names;
}

bool TapiSupport::TapiSetLocation(std::string_view name) {
    return TapiInitialize() && service_->SetCurrentLocation(name) == platform::kTelOk;
}

// "Japan (81)", "3" and "12345678" give "+81 (3) 12345678". The search starts from the last
// opening parenthesis, so a country name may contain parentheses itself.
std::string TapiSupport::CanonicalNumber(std::string_view countryText, std::string_view areaCode,
                                         std::string_view number) {
    if (number.empty()) return {};
    std::string code = "81";
    const std::size_t open = countryText.rfind('(');
    if (open != std::string_view::npos) {
        const std::size_t close = countryText.find(')', open);
        if (close != std::string_view::npos) code = std::string(countryText.substr(open + 1, close - open - 1));
    }
    std::string out = "+" + code;
    if (!areaCode.empty()) out += " (" + std::string(areaCode) + ")";
    out += " ";
    out += number;
    return out;
}

// For display only: a failure comes back as message text in place of the number. Call waiting is
// left out of this translation.
std::string TapiSupport::TapiPreviewDialString(std::string_view countryText, std::string_view areaCode,
                                               std::string_view number) {
    if (number.empty()) return {};
    std::string dialable;
    std::string displayable;
    if (!TapiInitialize() ||
        service_->Translate(0, CanonicalNumber(countryText, areaCode, number), 0, dialable, displayable) !=
            platform::kTelOk)
        return std::string(resources::LoadString(18278));
    return displayable;
}

// An empty number is a failure here, whereas TapiDialStrings accepts it. Overlong strings are cut
// and still count as success.
bool TapiSupport::TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable) {
    dialable.clear();
    displayable.clear();
    if (canonical.empty() || !TapiInitialize()) return false;
    if (service_->Translate(0, canonical, platform::kTranslateCancelCallWaiting, dialable, displayable) !=
        platform::kTelOk)
        return false;
    if (dialable.size() > kMaxDialString) dialable.resize(kMaxDialString);
    if (displayable.size() > kMaxDialString) displayable.resize(kMaxDialString);
    return true;
}

// An empty number succeeds with both strings empty. The device is looked up only when hasConfig is
// set; otherwise device 0 translates. Mind the order of the two outputs: displayable comes first
// and dialable last, and swapping them still compiles.
bool TapiSupport::TapiDialStrings(std::string& displayable, std::string_view number, std::string_view areaCode,
                                  std::string_view countryText, uint32_t permanentId, bool hasConfig,
                                  std::string& dialable) {
    dialable.clear();
    displayable.clear();
    const std::string canonical = CanonicalNumber(countryText, areaCode, number);
    if (canonical.empty()) return true;
    if (!TapiInitialize()) return false;
    uint32_t device = 0;
    if (hasConfig) TapiFindDeviceByPermanentId(device, permanentId);
    if (service_->Translate(device, canonical, platform::kTranslateCancelCallWaiting, dialable, displayable) !=
        platform::kTelOk)
        return false;
    if (dialable.size() > kMaxDialString) dialable.resize(kMaxDialString);
    if (displayable.size() > kMaxDialString) displayable.resize(kMaxDialString);
    return true;
}
