// Telephony lines: modems that are dialled by the telephony layer rather than by the terminal's own AT
// commands. Linux has no such layer, so this is ours: a service with line devices, one call at a time,
// asynchronous make-call and drop requests answered by replies, and call-state events; once a call is
// connected it hands out the descriptor of the line, which is then read and written like a COM port.
//
// Back ends: ScriptedTelephony (platform/telephony_scripted.h) for the tests; the AT-modem one over the
// configured modems is the program's.
//
// Threads: every call, and every event handed to the sink, is on the loop thread the service was
// initialised with. A back end with worker threads posts its events to that loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Results of the service's calls. 0 is success; request-starting calls return a positive request id.
enum TelError : int32_t {
    kTelOk = 0,
    kTelAllocated = -1,
    kTelIncompatibleApiVersion = -2,
    kTelIniFileCorrupt = -3,
    kTelInvalCallState = -4,
    kTelInvalCard = -5,
    kTelInvalLocation = -6,
    kTelNoDevice = -7,
    kTelNoDriver = -8,
    kTelNoMem = -9,
    kTelNoMultipleInstance = -10,
    kTelOperationFailed = -11,
    kTelReinit = -12,
    kTelResourceUnavail = -13,
    kTelInvalAddress = -14,
    kTelBadDevice = -15,
};

enum class CallState : int {
    kIdle,
    kDialing,
    kProceeding,
    kRingback,
    kConnected,
    kBusy,
    kSpecialInfo,
    kDisconnected,
};

// Why a call was disconnected (with CallState::kDisconnected).
enum class DisconnectMode : int { kNormal, kBusy, kNoAnswer, kUnreachable, kUnknown };

// Who the call belongs to: 0 for a call this program made.
enum CallPrivilege : int { kPrivilegeNone = 0, kPrivilegeMonitor = 1, kPrivilegeOwner = 2 };

// The state of a line device reported with TelEvent::kLineDevState.
enum class LineDevState : int { kOther, kDisconnected, kOutOfService, kMaintenance, kReinit };

struct TelDevice {
    std::string name;
    uint32_t permanentId = 0;
    bool voice = false;
    bool dataModem = false;
    bool makeCall = false;
    // The API versions the device speaks (as 0xMMMMmmmm).
    uint32_t lowVersion = 0x00010003;
    uint32_t highVersion = 0x00010004;
};

struct TelCountry {
    uint32_t id = 0;
    uint32_t code = 0;
    std::string name;
};

struct TelEvent {
    enum Kind { kCallState, kReply, kClose, kLineDevState, kCreate };
    Kind kind = kCallState;
    uint32_t call = 0;
    // kCallState
    CallState state = CallState::kIdle;
    DisconnectMode mode = DisconnectMode::kNormal;
    int privilege = kPrivilegeNone;
    // kReply
    int32_t requestId = 0;
    int32_t result = 0;
    // kLineDevState: the state; for kReinit, `detail` 0 (plain re-initialisation) or the kind of event
    // it stands for (kCreate: `device` was added; kLineDevState: `devState` of `deviceState`).
    LineDevState devState = LineDevState::kOther;
    int detail = 0;
    LineDevState deviceState = LineDevState::kOther;
    // kCreate
    uint32_t device = 0;
};

// Flags of Translate.
enum TranslateFlags : unsigned { kTranslateCancelCallWaiting = 1u << 0 };

class TelephonyService {
  public:
    using EventSink = std::function<void(const TelEvent&)>;
    virtual ~TelephonyService() = default;

    // Starts the service for `appName`; events go to `sink` until Shutdown. The number of devices on
    // success.
    virtual int32_t Initialize(std::string_view appName, EventSink sink, uint32_t& deviceCount) = 0;
    virtual int32_t Shutdown() = 0;
    // kTelIncompatibleApiVersion when the device does not speak `version`.
    virtual int32_t NegotiateVersion(uint32_t device, uint32_t version) = 0;
    virtual int32_t GetDevice(uint32_t device, TelDevice& out) = 0;
    virtual int32_t Open(uint32_t device, uint32_t& line) = 0;
    virtual int32_t Close(uint32_t line) = 0;
    // Whether address 0 of the line can make calls.
    virtual int32_t CanMakeCall(uint32_t line, bool& out) = 0;
    virtual int32_t SetDeviceConfig(uint32_t device, const std::vector<uint8_t>& config) = 0;
    virtual int32_t GetDeviceConfig(uint32_t device, std::vector<uint8_t>& config) = 0;
    // A request id (> 0) whose reply comes as an event, or an error.
    virtual int32_t MakeCall(uint32_t line, std::string_view dialable, std::string_view displayable,
                             uint32_t& call) = 0;
    virtual int32_t Drop(uint32_t call) = 0;
    virtual int32_t Deallocate(uint32_t call) = 0;
    virtual int32_t GetCallState(uint32_t call, CallState& out) = 0;
    // The descriptor of the connected call's data line; the caller owns it.
    virtual int32_t GetCommDescriptor(uint32_t call, int& fd) = 0;
    // A canonical number ("+CC (area) number") as the dialable and displayable strings of `device`.
    virtual int32_t Translate(uint32_t device, std::string_view canonical, unsigned flags, std::string& dialable,
                              std::string& displayable) = 0;
    virtual int32_t Countries(std::vector<TelCountry>& out) = 0;
    virtual int32_t Locations(std::vector<std::string>& names, std::size_t& current) = 0;
    virtual int32_t SetCurrentLocation(std::string_view name) = 0;
};

// The translation every back end shares: the dialing location's outside-line prefix, own country and area
// code, and call-waiting cancel. Numbers in our own area lose the country and area; in our own country
// the area gets the trunk prefix "0"; others get the international prefix.
struct DialingLocation {
    std::string name;  // code page 932; empty: the back end's own default location
    uint32_t countryCode = 81;
    std::string areaCode;
    std::string outsideLine;       // dialled first, e.g. "0,"
    std::string cancelCallWaiting; // e.g. "*70,"
    std::string trunkPrefix = "0";
    std::string internationalPrefix = "010";
};

// kTelInvalAddress when `canonical` is not "+CC [(area)] number" with a dialable number.
int32_t TranslateCanonical(const DialingLocation& location, std::string_view canonical, unsigned flags,
                           std::string& dialable, std::string& displayable);

}  // namespace platform
