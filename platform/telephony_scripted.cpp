/*
 * Plays the telephony service from data a test fills in, with no hardware behind it. Most requests
 * first check the device, line or call handle, then take the next scripted result, and only on
 * success change the recorded state. MakeCall and Drop merely hand back a request id: the test
 * completes them itself through DeliverReply and DeliverCallState, which reach the sink stored by
 * Initialize. Lines and calls draw handles from one counter, so a handle names one or the other.
 */
#include "platform/telephony_scripted.h"

#include <fcntl.h>

namespace platform {

int32_t ScriptedTelephony::Next(std::vector<int32_t>& queue) {
    if (queue.empty()) return kTelOk;
    const int32_t r = queue.front();
    // Taking from the front keeps the scripted order: a queue of {r1, kTelOk, r2} fails the first
    // and third calls and lets the second through.
    queue.erase(queue.begin());
    return r;
}

void ScriptedTelephony::Deliver(const TelEvent& event) {
    // There is no sink before a successful Initialize or after Shutdown, and events are then
    // dropped silently.
    if (sink_) sink_(event);
}

void ScriptedTelephony::DeliverCallState(uint32_t call, CallState state, DisconnectMode mode, int privilege) {
    TelEvent e;
    e.kind = TelEvent::kCallState;
    e.call = call;
    e.state = state;
    e.mode = mode;
    e.privilege = privilege;
    // Set before delivery, so that a sink calling GetCallState from inside the event already reads
    // the new state.
    callState = state;
    Deliver(e);
}

void ScriptedTelephony::DeliverReply(int32_t requestId, int32_t result) {
    TelEvent e;
    e.kind = TelEvent::kReply;
    e.requestId = requestId;
    e.result = result;
    Deliver(e);
}

int32_t ScriptedTelephony::Initialize(std::string_view appName, EventSink sink, uint32_t& deviceCount) {
    log.push_back("initialize " + std::string(appName));
    // The scripted result is used up before the device check, and a failure leaves the sink and
    // deviceCount untouched.
    const int32_t r = Next(initializeResults);
    if (r != kTelOk) return r;
    if (devices.empty()) return kTelNoDevice;
    sink_ = std::move(sink);
    initialized = true;
    deviceCount = static_cast<uint32_t>(devices.size());
    return kTelOk;
}

int32_t ScriptedTelephony::Shutdown() {
    log.push_back("shutdown");
    sink_ = nullptr;
    initialized = false;
    return kTelOk;
}

int32_t ScriptedTelephony::NegotiateVersion(uint32_t device, uint32_t version) {
    if (device >= devices.size()) return kTelBadDevice;
    const TelDevice& d = devices[device];
    // Both ends are inclusive: with a device range of 3 to 5, version 5 is accepted and 6 is
    // refused.
    return version >= d.lowVersion && version <= d.highVersion ? kTelOk : kTelIncompatibleApiVersion;
}

int32_t ScriptedTelephony::GetDevice(uint32_t device, TelDevice& out) {
    if (device >= devices.size()) return kTelBadDevice;
    out = devices[device];
    return kTelOk;
}

int32_t ScriptedTelephony::Open(uint32_t device, uint32_t& line) {
    if (device >= devices.size()) return kTelBadDevice;
    const int32_t r = Next(openResults);
    if (r != kTelOk) return r;
    // The first line opened gets 100, and a call then made on it gets 101.
    line = nextHandle_++;
    openLines.insert(line);
    log.push_back("open " + std::to_string(device));
    return kTelOk;
}

int32_t ScriptedTelephony::Close(uint32_t line) {
    log.push_back("close");
    return openLines.erase(line) != 0 ? kTelOk : kTelOperationFailed;
}

int32_t ScriptedTelephony::CanMakeCall(uint32_t line, bool& out) {
    if (openLines.count(line) == 0) return kTelOperationFailed;
    out = canMakeCall;
    return kTelOk;
}

int32_t ScriptedTelephony::SetDeviceConfig(uint32_t device, const std::vector<uint8_t>& config) {
    if (device >= devices.size()) return kTelBadDevice;
    lastConfigSet = config;
    deviceConfigs[device] = config;
    return kTelOk;
}

int32_t ScriptedTelephony::GetDeviceConfig(uint32_t device, std::vector<uint8_t>& config) {
    if (device >= devices.size()) return kTelBadDevice;
    // A device never configured yields an empty config, because the map look-up inserts one.
    config = deviceConfigs[device];
    return kTelOk;
}

int32_t ScriptedTelephony::MakeCall(uint32_t line, std::string_view dialable, std::string_view displayable,
                                    uint32_t& call) {
    if (openLines.count(line) == 0) return kTelOperationFailed;
    const int32_t r = Next(makeCallResults);
    if (r != kTelOk) return r;
    lastDialable = dialable;
    lastDisplayable = displayable;
    call = lastCall_ = nextHandle_++;
    liveCalls.insert(call);
    callState = CallState::kDialing;
    log.push_back("makecall");
    // Success is a request id, not kTelOk. Drop shares the counter, so a first call and its drop
    // return 1 and 2.
    return lastMakeCallRequest = nextRequest_++;
}

int32_t ScriptedTelephony::Drop(uint32_t call) {
    if (liveCalls.count(call) == 0) return kTelInvalCallState;
    const int32_t r = Next(dropResults);
    // Logged even when the scripted result refuses the drop. The call stays in liveCalls until
    // Deallocate.
    log.push_back("drop");
    if (r != kTelOk) return r;
    return lastDropRequest = nextRequest_++;
}

int32_t ScriptedTelephony::Deallocate(uint32_t call) {
    log.push_back("deallocate");
    return liveCalls.erase(call) != 0 ? kTelOk : kTelOperationFailed;
}

int32_t ScriptedTelephony::GetCallState(uint32_t call, CallState& out) {
    if (liveCalls.count(call) == 0) return kTelOperationFailed;
    const int32_t r = Next(callStateResults);
    if (r != kTelOk) return r;
    out = callState;
    return kTelOk;
}

int32_t ScriptedTelephony::GetCommDescriptor(uint32_t call, int& fd) {
    if (liveCalls.count(call) == 0) return kTelOperationFailed;
    const int32_t r = Next(commResults);
    if (r != kTelOk) return r;
    if (commFd < 0) return kTelOperationFailed;
    // The caller owns the duplicate, and closing it leaves commFd open for later requests.
    fd = fcntl(commFd, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? kTelOk : kTelNoMem;
}

int32_t ScriptedTelephony::Translate(uint32_t device, std::string_view canonical, unsigned flags,
                                     std::string& dialable, std::string& displayable) {
    if (device >= devices.size()) return kTelBadDevice;
    return TranslateCanonical(locations[currentLocation], canonical, flags, dialable, displayable);
}

int32_t ScriptedTelephony::Countries(std::vector<TelCountry>& out) {
    out = countries;
    return kTelOk;
}

int32_t ScriptedTelephony::Locations(std::vector<std::string>& names, std::size_t& current) {
    names.clear();
    for (const DialingLocation& l : locations) names.push_back(l.name);
    current = currentLocation;
    return kTelOk;
}

int32_t ScriptedTelephony::SetCurrentLocation(std::string_view name) {
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // The first match wins among equal names; an unknown name leaves the current location as
        // it was.
        if (locations[i].name == name) {
            currentLocation = i;
            return kTelOk;
        }
    }
    return kTelInvalLocation;
}

}  // namespace platform
