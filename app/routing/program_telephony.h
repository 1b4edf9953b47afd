// The program's telephony line and dial-up networking: the services chosen at start, the one telephony
// line application with the terminal that owns its call, and each telnet terminal's dial-up connection.
// The connect, terminal and application hosts reach it through the hooks of
// app/routing/telephony_hooks.h; its questions and dialogs go to the windows the program gives it.
//
// The telephony service is the AT-modem one over the configured modems (the modem profiles that name a
// port); with none configured, or with Load / TAPI set to 0, the telephony layer is absent. The list is
// looked at again whenever the program asks for the devices or dials, and a changed list starts the
// service again while no call exists. Dial-up networking is NetworkManager's where nmcli is installed,
// absent otherwise; KOVLIN_TEST_DIALUP names the one entry of a scripted service instead, for the
// tests of the whole program.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialup.h"
#include "platform/event_loop.h"
#include "platform/telephony.h"
#include "platform/telephony_modem.h"
#include "terminal/dialup_link.h"
#include "terminal/tapi.h"

class CKvlDoc;
class CProfileApp;

// What the telephony layer and dial-up networking ask of the program's windows.
class TelephonyWindows {
  public:
    virtual ~TelephonyWindows() = default;
    // The message of string `textId`; true for Yes or Retry.
    virtual bool Message(unsigned textId, TapiHost::Ask kind) = 0;
    virtual void OutOfMemory() = 0;
    // CDialUpLoginDlg for `entry` with the user name and password to edit.
    virtual DialUpHost::Login LoginDialog(std::string_view entry, std::string& user, std::string& password) = 0;
    // A dial-up error with the program's title and a warning icon.
    virtual void ShowDialUpError(std::string_view text) = 0;
};

class ProgramTelephony : private TapiHost {
  public:
    // Both must outlive this object. Nothing is chosen until Load / UseTelephony.
    ProgramTelephony(platform::EventLoop& loop, TelephonyWindows& windows);
    ~ProgramTelephony() override;
    ProgramTelephony(const ProgramTelephony&) = delete;
    ProgramTelephony& operator=(const ProgramTelephony&) = delete;

    // ---- The services ----------------------------------------------------------------------------------

    // The program's choice at start: the AT modems of `app`'s modem profiles, and the dial-up service.
    void LoadTelephony(CProfileApp& app);
    bool LoadDialUp();
    // A service of the caller's (the tests'); null: absent. Replaces the one in use (no call may exist).
    void UseTelephony(std::unique_ptr<platform::TelephonyService> service);
    void UseDialUp(std::unique_ptr<platform::DialUpService> service);
    void UnloadTelephony();
    void FreeDialUp();
    // The modem profiles that name a port, as telephony devices; the device path from Ports.
    static std::vector<platform::AtModemDevice> ConfiguredModems(CProfileApp& app);
    // The dial-up service the machine has: the scripted one KOVLIN_TEST_DIALUP names, nmcli, or none.
    static std::unique_ptr<platform::DialUpService> MachineDialUp();

    TapiSupport* Tapi() { return m_tapi.get(); }
    platform::DialUpService* DialUp() { return m_dialUp.get(); }

    // ---- What the terminals ask (the hooks forward here) ---------------------------------------------

    bool TapiIsBusy() const { return m_tapi && m_tapi->TapiIsBusy(); }
    // Shuts the line application down; a call still owned is ended for its terminal first.
    void TapiShutdown();
    // The terminal that owns the call; null when none.
    CKvlDoc* TapiDoc() const { return m_pTapiDoc; }
    bool TapiCallExists() const;
    bool OtherTapiCallExists(const CKvlDoc& doc) const;
    bool TapiHasLineDevice();
    std::vector<std::pair<std::string, uint32_t>> TapiDevices();
    void TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable);
    // 0 when the modem of `permanentId` can dial now, else the string id of what is wrong.
    unsigned TapiCheckDevice(uint32_t permanentId);
    std::vector<std::string> TapiCountries();
    std::string TapiPreviewDialString(std::string_view countryText, std::string_view areaCode, std::string_view number);
    bool TapiDial(CKvlDoc& doc, std::string_view dialable, std::string_view displayable);
    void TapiDrop(CKvlDoc& doc);

    bool RasAvailable() const { return m_dialUp != nullptr; }
    std::vector<std::string> RasEntries();
    int RasDial(CKvlDoc& doc);
    bool RasConnectionOpen(const CKvlDoc& doc) const;
    void RasHangUp(CKvlDoc& doc);
    // The terminal's dial-up connection (0: none).
    platform::DialUpHandle RasConnection(const CKvlDoc& doc) const;

    // A terminal goes: it owns no call any more, and its dial-up connection is hung up.
    void ForgetDocument(CKvlDoc* doc);

  private:
    // One terminal's dial-up connection; the link's answers go to its terminal.
    class DocDialUp : public DialUpHost {
      public:
        DocDialUp(ProgramTelephony& owner, CKvlDoc& doc);
        Login LoginDialog(std::string_view entry, std::string& user, std::string& password) override;
        void ShowError(std::string_view text) override;
        void Dialled(platform::DialUpHandle handle, bool connected) override;

        ProgramTelephony& owner;
        CKvlDoc& doc;
        DialUpLink link;
    };

    // TapiHost.
    bool Message(unsigned textId, Ask kind) override;
    void OutOfMemory() override;
    void Connected(uint32_t call, int fd) override;
    void Disconnected(bool busy) override;
    void Reinit() override;
    void IdleUpdate() override;

    // Starts the AT-modem service again when the configured modems changed and no call exists.
    void RefreshModems();
    void StartModems(std::vector<platform::AtModemDevice> devices);
    void EndOwnedCall();
    DocDialUp& LinkOf(CKvlDoc& doc);

    platform::EventLoop& m_loop;
    TelephonyWindows& m_windows;
    CProfileApp* m_pApp = nullptr;
    bool m_bModemService = false;
    std::vector<platform::AtModemDevice> m_modems;
    std::string m_strAreaCode;
    std::string m_strOutsideLine;
    std::unique_ptr<platform::TelephonyService> m_telephony;
    std::unique_ptr<TapiSupport> m_tapi;
    CKvlDoc* m_pTapiDoc = nullptr;
    std::unique_ptr<platform::DialUpService> m_dialUp;
    std::map<const CKvlDoc*, std::unique_ptr<DocDialUp>> m_links;
};
