// The telephony service over AT modems on serial ports: each configured modem is a line device, a call
// is an ATD of the dialable number, the modem's answer (CONNECT, BUSY, NO CARRIER, NO ANSWER, NO
// DIALTONE, ERROR) is the call state, and the connected port's descriptor is the data line. The drop
// holds DTR down for half a second and answers when it is up again. The replies are read by watching the
// port on the loop, and a connected call's carrier is looked at on a loop timer: once it has been up, its
// fall is the far end hanging up (a device without modem lines never reports one). No thread of its own
// runs.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "platform/telephony.h"

namespace platform {

struct AtModemDevice {
    std::string name;
    std::string devicePath;
    uint32_t permanentId = 0;
    SerialSettings settings;
    // Sent before the dial command; empty: none.
    std::string initCommand = "ATZ";
    // "ATDT" (tone) or "ATDP" (pulse).
    std::string dialCommand = "ATDT";
    // Tests: modem lines for a device that has none. It must outlive the service.
    ModemLineSource* lineSource = nullptr;
};

class ModemTelephony final : public TelephonyService {
  public:
    ModemTelephony(EventLoop& loop, std::vector<AtModemDevice> devices, DialingLocation location = {});
    ~ModemTelephony() override;
    ModemTelephony(const ModemTelephony&) = delete;
    ModemTelephony& operator=(const ModemTelephony&) = delete;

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

    // Whether a dialable string is safe to put after the dial command: digits and the dial characters
    // only, so that nothing from a terminal file can end the command and start another.
    static bool DialableIsSafe(std::string_view dialable);

  private:
    struct Line {
        uint32_t device = 0;
        SerialPort port;
        uint32_t call = 0;
        CallState state = CallState::kIdle;
        std::string reply;
        bool watched = false;
        // The carrier timer of a connected call (0: none), and whether the carrier has been up since.
        uint32_t carrierTimer = 0;
        bool carrierUp = false;
    };

    Line* FindLine(uint32_t line);
    Line* FindCall(uint32_t call);
    void Unwatch(Line& line);
    void OnReadable(uint32_t lineHandle);
    void SetState(Line& line, CallState state, DisconnectMode mode);
    void WatchCarrier(uint32_t lineHandle);
    void StopCarrierWatch(Line& line);
    void Emit(const TelEvent& event);

    EventLoop& loop_;
    std::vector<AtModemDevice> devices_;
    DialingLocation location_;
    EventSink sink_;
    std::map<uint32_t, std::unique_ptr<Line>> lines_;
    const uint32_t timerBase_;
    uint32_t nextTimer_ = 0;
    std::set<uint32_t> timers_;
    uint32_t nextHandle_ = 1;
    int32_t nextRequest_ = 1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform
