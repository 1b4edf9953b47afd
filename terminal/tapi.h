// The program's one telephony line application: initialising the telephony service, making, watching and
// dropping the one call, shutting down, the error handling every telephony call goes through, and the
// helpers of the settings pages (devices, countries, locations, dial strings).
//
// The drop is a state machine on the loop rather than a thread: it waits for the drop's reply and for the
// idle state with loop timers, and a shutdown that comes while it runs finishes it (the call deallocated,
// the line closed) before the service goes, so that nothing is left behind and no late event reaches
// handles that are gone.
//
// Everything runs on the loop thread; the service delivers its events there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/telephony.h"

// What the telephony layer asks of the program: its questions and messages, and the main window's
// private messages.
class TapiHost {
  public:
    enum class Ask { kOk, kYesNo, kRetryCancel };
    virtual ~TapiHost() = default;
    // The message of string `textId`; true for Yes or Retry.
    virtual bool Message(unsigned textId, Ask kind) = 0;
    virtual void OutOfMemory() = 0;
    // The dialing properties dialog of the telephony layer.
    virtual void TranslateDialog() {}
    // The modem setup: where the modems the telephony layer uses are configured.
    virtual void RunModemSetup() {}
    // WM_TAPICONNECTED: the call is connected; `fd` is the data line, owned by the receiver.
    virtual void Connected(uint32_t call, int fd) = 0;
    // WM_TAPIDISCONNECTED: the call ended, busy or not.
    virtual void Disconnected(bool busy) = 0;
    virtual void DevicesChanged() {}
    // WM_TAPIREINIT: the service went; the receiver initialises again.
    virtual void Reinit() {}
    // The drop is over: the commands' states may change.
    virtual void IdleUpdate() {}
};

class TapiSupport {
  public:
    static constexpr uint32_t kApiVersion = 0x00010004;
    static constexpr int kDropWaitMs = 10000;

    // `service` null: the telephony layer is absent. Both must outlive this object.
    TapiSupport(platform::TelephonyService* service, platform::EventLoop& loop, TapiHost& host);
    ~TapiSupport();
    TapiSupport(const TapiSupport&) = delete;
    TapiSupport& operator=(const TapiSupport&) = delete;

    bool Loaded() const { return service_ != nullptr; }
    bool TapiInitialize();
    bool TapiShutdown();
    bool TapiIsBusy() const { return shuttingDown_ || dropping_; }
    bool CallInProgress() const { return callInProgress_; }
    // True: retry (or success).
    bool TapiCheckError(int32_t result);
    bool TapiMakeCall(std::string_view dialable, std::string_view displayable, uint32_t permanentId,
                      const std::vector<uint8_t>* config);
    void TapiDropCall();
    void OnEvent(const platform::TelEvent& event);

    // ---- The settings pages' helpers -----------------------------------------------------------------
    struct Device {
        uint32_t index = 0;
        std::string name;
        uint32_t permanentId = 0;
    };
    // The devices that can make data calls, as the modem list shows them.
    std::vector<Device> TapiFillDeviceList();
    // The device of `permanentId`; false with the default device (the last usable one, 0 when none).
    bool TapiFindDeviceByPermanentId(uint32_t& index, uint32_t permanentId);
    // Probes `index`: 0 usable, else the string id of what is wrong (18281, or 18282 when in use).
    unsigned TapiCheckDevice(uint32_t index, uint32_t& permanentId);
    // "%s (%lu)" per country.
    std::vector<std::string> TapiFillCountryList();
    std::vector<std::string> TapiLocationList(std::size_t& current);
    bool TapiSetLocation(std::string_view name);
    // The displayable form of the canonical number, or "電話番号が不正です" (18278) when it does not
    // translate; empty for an empty number.
    std::string TapiPreviewDialString(std::string_view countryText, std::string_view areaCode,
                                      std::string_view number);
    // The dialable and displayable forms of an access point's number (each at most 1024 characters);
    // false when it does not translate.
    bool TapiDialStrings(std::string& displayable, std::string_view number, std::string_view areaCode,
                         std::string_view countryText, uint32_t permanentId, bool hasConfig,
                         std::string& dialable);

    // A canonical number as the dialable and displayable strings of the first device, with call waiting
    // cancelled (each at most 1024 characters); false when it does not translate.
    bool TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable);

    // "+CC (area) number" from a country text (the code between its last parentheses, 81 without), an
    // area code and a number; empty for an empty number.
    static std::string CanonicalNumber(std::string_view countryText, std::string_view areaCode,
                                       std::string_view number);

  private:
    enum class Drop { kNone, kStatus, kReply, kIdle };

    // Runs `work` on the loop later, unless this object is gone by then.
    void Later(std::function<void()> work);
    bool Usable(uint32_t device, platform::TelDevice& caps);
    void FailCall(unsigned textId);
    void OnCallState(const platform::TelEvent& event);
    void DropStatusStep();
    void DropSend();
    void DropWaitIdle();
    void DropFinish();
    void ArmDropTimer(int ms, void (TapiSupport::*next)());
    void KillDropTimer();

    platform::TelephonyService* service_;
    platform::EventLoop& loop_;
    TapiHost& host_;
    const uint32_t timerId_;

    bool initialized_ = false;
    bool initialising_ = false;
    bool shuttingDown_ = false;
    bool dropping_ = false;
    bool callInProgress_ = false;
    bool delivered_ = false;
    bool endReported_ = false;
    uint32_t deviceCount_ = 0;
    uint32_t line_ = 0;
    uint32_t call_ = 0;
    uint32_t device_ = 0;
    int32_t makeCallRequest_ = 0;
    int32_t dropRequest_ = 0;
    platform::CallState state_ = platform::CallState::kIdle;
    Drop drop_ = Drop::kNone;
    int statusTries_ = 0;
    bool timerArmed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
