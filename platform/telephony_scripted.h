// A telephony service whose answers a test sets: its devices, what each call returns, and the events
// (call states, replies, line closes) it delivers when told to. It keeps which lines are open and which
// calls are allocated, so that a test sees what was left behind. Loop thread only, like the service.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/telephony.h"

namespace platform {

class ScriptedTelephony final : public TelephonyService {
  public:
    std::vector<TelDevice> devices;
    std::vector<TelCountry> countries;
    std::vector<DialingLocation> locations{DialingLocation{}};
    std::size_t currentLocation = 0;
    std::map<uint32_t, std::vector<uint8_t>> deviceConfigs;

    // Results the next calls of each kind return; each queued result is used once, then kTelOk.
    std::vector<int32_t> initializeResults;
    std::vector<int32_t> openResults;
    std::vector<int32_t> makeCallResults;
    std::vector<int32_t> dropResults;
    std::vector<int32_t> callStateResults;
    std::vector<int32_t> commResults;
    bool canMakeCall = true;
    // The state GetCallState reports for every call.
    CallState callState = CallState::kDialing;
    // The descriptor GetCommDescriptor hands out (a duplicate of it); -1: none.
    int commFd = -1;

    // What happened, for the tests.
    std::vector<std::string> log;
    std::string lastDialable;
    std::string lastDisplayable;
    std::vector<uint8_t> lastConfigSet;
    int32_t lastMakeCallRequest = 0;
    int32_t lastDropRequest = 0;
    std::set<uint32_t> openLines;
    std::set<uint32_t> liveCalls;
    bool initialized = false;

    // Delivers an event to the sink as the service would.
    void Deliver(const TelEvent& event);
    void DeliverCallState(uint32_t call, CallState state, DisconnectMode mode = DisconnectMode::kNormal,
                          int privilege = kPrivilegeNone);
    void DeliverReply(int32_t requestId, int32_t result);
    uint32_t LastCall() const { return lastCall_; }

    int32_t Initialize(std::string_view appName, EventSink sink, uint32_t& deviceCount) override;
    int32_t Shutdown() override;
    int32_t NegotiateVersion(uint32_t device, uint32_t version) override;
    int32_t GetDevice(uint32_t device, TelDevice& out) override;
    int32_t Open(uint32_t device, uint32_t& line) override;
    int32_t Close(uint32_t line) override;
    int32_t CanMakeCall(uint32_t line, bool& out) override;
    int32_t SetDeviceConfig(uint32_t device, const std::vector<uint8_t>& config) override;
    int32_t GetDeviceConfig(uint32_t device, std::vector<uint8_t>& config) override;
    int32_t MakeCall(uint32_t line, std::string_view dialable, std::string_view displayable,
                     uint32_t& call) override;
    int32_t Drop(uint32_t call) override;
    int32_t Deallocate(uint32_t call) override;
    int32_t GetCallState(uint32_t call, CallState& out) override;
    int32_t GetCommDescriptor(uint32_t call, int& fd) override;
    int32_t Translate(uint32_t device, std::string_view canonical, unsigned flags, std::string& dialable,
                      std::string& displayable) override;
    int32_t Countries(std::vector<TelCountry>& out) override;
    int32_t Locations(std::vector<std::string>& names, std::size_t& current) override;
    int32_t SetCurrentLocation(std::string_view name) override;

  private:
    static int32_t Next(std::vector<int32_t>& queue);

    EventSink sink_;
    uint32_t nextHandle_ = 100;
    int32_t nextRequest_ = 1;
    uint32_t lastCall_ = 0;
};

}  // namespace platform
