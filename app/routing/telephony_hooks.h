// The connect and terminal hosts' telephony and dial-up hooks, answered by the program's telephony
// (app/routing/program_telephony.h). Each wraps a host class: the program's windowed hosts and the
// tests' headless ones answer the same way. Without a telephony object the wrapped host's answers stand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/routing/program_telephony.h"
#include "terminal/connect_host.h"
#include "terminal/terminal_host.h"

// Each override forwards to m_pTelephony, and the choice rests on that pointer alone: a
// ProgramTelephony whose service is absent still answers, for example with false from TapiDial,
// and Base is not asked. The Base:: qualification matters, as without it the fallback would call
// the override again.
template <class Base>
class TelephonyConnectHooks : public Base {
  public:
    using Base::Base;

    // The telephony the hooks answer from; null: the wrapped host's answers. It must outlive its use.
    void SetTelephony(ProgramTelephony* telephony) { m_pTelephony = telephony; }

    bool OtherTapiCallExists(const CKvlDoc& doc) override {
        return m_pTelephony ? m_pTelephony->OtherTapiCallExists(doc) : Base::OtherTapiCallExists(doc);
    }
    bool TapiCallExists() override { return m_pTelephony ? m_pTelephony->TapiCallExists() : Base::TapiCallExists(); }
    // With telephony set but no translation to be had, both strings come back as the caller passed
    // them.
    void TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable) override {
        if (m_pTelephony)
            m_pTelephony->TapiTranslate(canonical, dialable, displayable);
        else
            Base::TapiTranslate(canonical, dialable, displayable);
    }
    // With telephony set, true also makes `doc` the owner of the call, which TapiDrop and
    // OtherTapiCallExists go by.
    bool TapiDial(CKvlDoc& doc, std::string_view dialable, std::string_view displayable) override {
        return m_pTelephony ? m_pTelephony->TapiDial(doc, dialable, displayable)
                            : Base::TapiDial(doc, dialable, displayable);
    }
    // The telephony ignores this for a terminal that does not own the call.
    void TapiDrop(CKvlDoc& doc) override {
        if (m_pTelephony)
            m_pTelephony->TapiDrop(doc);
        else
            Base::TapiDrop(doc);
    }
    bool RasAvailable() override { return m_pTelephony ? m_pTelephony->RasAvailable() : Base::RasAvailable(); }
    int RasDial(CKvlDoc& doc) override { return m_pTelephony ? m_pTelephony->RasDial(doc) : Base::RasDial(doc); }
    bool RasConnectionOpen(const CKvlDoc& doc) override {
        return m_pTelephony ? m_pTelephony->RasConnectionOpen(doc) : Base::RasConnectionOpen(doc);
    }
    void RasHangUp(CKvlDoc& doc) override {
        if (m_pTelephony)
            m_pTelephony->RasHangUp(doc);
        else
            Base::RasHangUp(doc);
    }

  private:
    // Not owned. Until SetTelephony is called it is null and the wrapped host answers.
    ProgramTelephony* m_pTelephony = nullptr;
};

// The pointer is separate from the one in TelephonyConnectHooks, so each host object needs its own
// SetTelephony call.
template <class Base>
class TelephonyTerminalHooks : public Base {
  public:
    using Base::Base;

    void SetTelephony(ProgramTelephony* telephony) { m_pTelephony = telephony; }

    // More than a query: with telephony set, this and TapiDevices look at the modem profiles again
    // and may restart the service.
    bool TapiHasLineDevice() override {
        return m_pTelephony ? m_pTelephony->TapiHasLineDevice() : Base::TapiHasLineDevice();
    }
    // Forwards to TapiCallExists, which also counts a busy line application and so can be true
    // with no call in progress.
    bool TapiCallInProgress() override {
        return m_pTelephony ? m_pTelephony->TapiCallExists() : Base::TapiCallInProgress();
    }
    std::vector<std::pair<std::string, uint32_t>> TapiDevices() override {
        return m_pTelephony ? m_pTelephony->TapiDevices() : Base::TapiDevices();
    }
    // Takes the permanent id that TapiDevices pairs with each name, not a position in that list.
    unsigned TapiCheckDevice(uint32_t permanentId) override {
        return m_pTelephony ? m_pTelephony->TapiCheckDevice(permanentId) : Base::TapiCheckDevice(permanentId);
    }
    std::vector<std::string> TapiCountries() override {
        return m_pTelephony ? m_pTelephony->TapiCountries() : Base::TapiCountries();
    }
    std::string TapiPreviewDialString(std::string_view countryText, std::string_view areaCode,
                                      std::string_view number) override {
        return m_pTelephony ? m_pTelephony->TapiPreviewDialString(countryText, areaCode, number)
                            : Base::TapiPreviewDialString(countryText, areaCode, number);
    }
    bool RasAvailable() override { return m_pTelephony ? m_pTelephony->RasAvailable() : Base::RasAvailable(); }
    std::vector<std::string> RasEntries() override {
        return m_pTelephony ? m_pTelephony->RasEntries() : Base::RasEntries();
    }

  private:
    ProgramTelephony* m_pTelephony = nullptr;
};
