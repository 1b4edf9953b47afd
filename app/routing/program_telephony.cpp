/*
 * Runs one telephony line application and a dial-up link for each terminal that dials, and routes
 * their events back to the terminal concerned. Telephony is built as a chain: modem profiles
 * become devices, devices and dialling location become a service, and a TapiSupport sits on top
 * with this object as its host. A successful TapiDial records its terminal in m_pTapiDoc;
 * Connected, Disconnected, Reinit and IdleUpdate later act on that pointer. Dial-up goes through
 * m_links, filled on a terminal's first dial. Both sides hold bare references to terminals, so
 * ForgetDocument has to run before a terminal is destroyed.
 */
#include "app/routing/program_telephony.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/modem_profile.h"
#include "base/profile.h"
#include "platform/dialup_nmcli.h"
#include "platform/dialup_scripted.h"
#include "platform/serial_port.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"

namespace {

// An empty text passes, so callers that need content test for it themselves. The cast makes the
// bounds work alike for signed and unsigned char: byte 0xE3 of a UTF-8 name becomes 227 and is
// refused, as is a carriage return (13).
bool PrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return false;
    }
    return true;
}

// Compares position by position, so the same modems in another order count as changed. A field
// left out here could change without RefreshModems restarting the service.
bool SameModems(const std::vector<platform::AtModemDevice>& a, const std::vector<platform::AtModemDevice>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].devicePath != b[i].devicePath || a[i].permanentId != b[i].permanentId ||
            a[i].initCommand != b[i].initCommand || a[i].dialCommand != b[i].dialCommand ||
            !(a[i].settings == b[i].settings))
            return false;
    }
    return true;
}

}  // namespace

ProgramTelephony::ProgramTelephony(platform::EventLoop& loop, TelephonyWindows& windows)
    : m_loop(loop), m_windows(windows) {}

ProgramTelephony::~ProgramTelephony() {
    FreeDialUp();
    UnloadTelephony();
}

// ---- The services ----------------------------------------------------------------------------------------

std::vector<platform::AtModemDevice> ProgramTelephony::ConfiguredModems(CProfileApp& app) {
    std::vector<platform::AtModemDevice> out;
    const ModemProfile defaults = DefaultModemProfile();
    for (int i = 0; i < kModemProfileCount; ++i) {
        const ModemProfile profile = LoadModemProfile(app, i, defaults);
        // A profile without a usable port is passed over without renumbering the ones after it.
        if (profile.nPort < 1 || profile.nPort > kMaxModemPort) continue;
        platform::AtModemDevice d;
        const std::string letter(1, static_cast<char>('A' + i));
        // The device list shows plain names only.
        d.name = !profile.strModemName.empty() && PrintableAscii(profile.strModemName) ? profile.strModemName
                                                                                       : "Modem" + letter;
        // Taken from the profile's slot, not from its place in the list: if profiles 0 and 2 have
        // ports, their ids are 1 and 3. The id a terminal holds so keeps its meaning when another
        // profile gains or loses its port.
        d.permanentId = static_cast<uint32_t>(i + 1);
        d.devicePath = platform::ComPortDevicePath(profile.nPort, [&app](const std::string& name) {
            std::string value = app.GetProfileString("Ports", name, "");
            return value.empty() ? std::nullopt : std::optional<std::string>(value);
        });
        if (d.devicePath.empty()) continue;
        // The reset the profile starts with, when it is one command line; the modem's own otherwise.
        d.initCommand = profile.strInit1.size() >= 2 && PrintableAscii(profile.strInit1) &&
                                (profile.strInit1.compare(0, 2, "AT") == 0 || profile.strInit1.compare(0, 2, "at") == 0)
                            ? profile.strInit1
                            : "ATZ";
        d.dialCommand = profile.nDialType == 1 ? "ATDP" : "ATDT";
        out.push_back(std::move(d));
    }
    return out;
}

std::unique_ptr<platform::DialUpService> ProgramTelephony::MachineDialUp() {
    // The test variable wins over nmcli, and an empty value counts as unset.
    if (const char* entry = std::getenv("KOVLIN_TEST_DIALUP"); entry != nullptr && *entry != '\0') {
        auto scripted = std::make_unique<platform::ScriptedDialUp>();
        platform::DialUpParams params;
        params.entry = entry;
        params.user = "kovlin";
        params.password = "kovlin";
        params.passwordSaved = true;
        scripted->AddEntry(std::move(params));
        return scripted;
    }
    if (platform::NmcliDialUp::Installed()) return std::make_unique<platform::NmcliDialUp>();
    return nullptr;
}

void ProgramTelephony::LoadTelephony(CProfileApp& app) {
    // Remembered because RefreshModems reads the profiles again later; clearing it below turns
    // those later calls into no-ops.
    m_pApp = &app;
    if (app.GetProfileInt("Load", "TAPI", 1) == 0) {
        m_pApp = nullptr;
        return;
    }
    RefreshModems();
}

void ProgramTelephony::StartModems(std::vector<platform::AtModemDevice> devices) {
    if (devices.empty()) {
        UseTelephony(nullptr);
        m_modems.clear();
        return;
    }
    // The dialling location is the program's own: its area code and outside-line prefix.
    platform::DialingLocation location;
    location.areaCode = g_strPlaceAreaCode;
    location.outsideLine = g_strPrefixCode;
    // The service gets its devices before the move below empties the vector. The list and the two
    // location strings stored afterwards are what RefreshModems compares against.
    UseTelephony(std::make_unique<platform::ModemTelephony>(m_loop, devices, std::move(location)));
    m_modems = std::move(devices);
    m_strAreaCode = g_strPlaceAreaCode;
    m_strOutsideLine = g_strPrefixCode;
    // Has to follow UseTelephony, whose UnloadTelephony clears the flag. Without it RefreshModems
    // would take this service for a caller's and leave it alone.
    m_bModemService = true;
}

void ProgramTelephony::RefreshModems() {
    // A service of the caller's stays as it is.
    if (m_pApp == nullptr || TapiCallExists() || (m_telephony && !m_bModemService)) return;
    std::vector<platform::AtModemDevice> now = ConfiguredModems(*m_pApp);
    // Nothing runs and no modem is configured. The opposite case, a running service whose list has
    // become empty, goes on to StartModems, which takes the service down.
    if (!m_telephony && now.empty()) return;
    if (m_telephony && SameModems(now, m_modems) && m_strAreaCode == g_strPlaceAreaCode &&
        m_strOutsideLine == g_strPrefixCode)
        return;
    StartModems(std::move(now));
}

// The old pair is torn down before the new service is stored, because m_tapi works on a bare
// pointer to its service. A null service leaves both empty.
void ProgramTelephony::UseTelephony(std::unique_ptr<platform::TelephonyService> service) {
    UnloadTelephony();
    m_telephony = std::move(service);
    if (m_telephony) {
        m_tapi = std::make_unique<TapiSupport>(m_telephony.get(), m_loop, static_cast<TapiHost&>(*this));
        m_tapi->TapiInitialize();
    }
}

void ProgramTelephony::UnloadTelephony() {
    // The owner is told and cleared first, so an end of call reported during the shutdown below
    // finds no terminal to notify a second time.
    EndOwnedCall();
    // The line application goes before its service.
    if (m_tapi) m_tapi->TapiShutdown();
    m_tapi.reset();
    m_telephony.reset();
    m_bModemService = false;
}

bool ProgramTelephony::LoadDialUp() {
    UseDialUp(MachineDialUp());
    return m_dialUp != nullptr;
}

void ProgramTelephony::UseDialUp(std::unique_ptr<platform::DialUpService> service) {
    FreeDialUp();
    m_dialUp = std::move(service);
}

void ProgramTelephony::FreeDialUp() {
    // The links wait for their hang-ups (bounded) before the service goes.
    m_links.clear();
    // Each link was built with the bare service pointer, so the service can go once no link is
    // left.
    m_dialUp.reset();
}

// ---- The telephony call ---------------------------------------------------------------------------------

bool ProgramTelephony::TapiCallExists() const {
    return m_tapi && (m_tapi->CallInProgress() || m_tapi->TapiIsBusy());
}

// A call without a recorded owner gives false.
bool ProgramTelephony::OtherTapiCallExists(const CKvlDoc& doc) const {
    return TapiCallExists() && m_pTapiDoc != nullptr && m_pTapiDoc != &doc;
}

bool ProgramTelephony::TapiHasLineDevice() {
    RefreshModems();
    return m_tapi && m_tapi->Loaded() && !m_tapi->TapiFillDeviceList().empty();
}

std::vector<std::pair<std::string, uint32_t>> ProgramTelephony::TapiDevices() {
    RefreshModems();
    std::vector<std::pair<std::string, uint32_t>> out;
    if (!m_tapi || !m_tapi->Loaded()) return out;
    for (const TapiSupport::Device& d : m_tapi->TapiFillDeviceList()) out.emplace_back(d.name, d.permanentId);
    return out;
}

// Works on local strings, so a failed translation leaves the caller's two strings as they were,
// just as an absent line application does.
void ProgramTelephony::TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable) {
    if (!m_tapi) return;
    std::string d;
    std::string shown;
    if (m_tapi->TapiTranslate(canonical, d, shown)) {
        dialable = std::move(d);
        displayable = std::move(shown);
    }
}

// The permanent id is first turned into the current device index, then that index is checked. An
// absent line application and an unknown id give the same string id.
unsigned ProgramTelephony::TapiCheckDevice(uint32_t permanentId) {
    constexpr unsigned kUnusable = 18281;
    if (!m_tapi || !m_tapi->Loaded()) return kUnusable;
    uint32_t index = 0;
    if (!m_tapi->TapiFindDeviceByPermanentId(index, permanentId)) return kUnusable;
    uint32_t found = 0;
    return m_tapi->TapiCheckDevice(index, found);
}

std::vector<std::string> ProgramTelephony::TapiCountries() {
    return m_tapi ? m_tapi->TapiFillCountryList() : std::vector<std::string>();
}

std::string ProgramTelephony::TapiPreviewDialString(std::string_view countryText, std::string_view areaCode,
                                                    std::string_view number) {
    // Without a line application the number comes back as given, with no country or area code
    // applied.
    if (!m_tapi) return std::string(number);
    return m_tapi->TapiPreviewDialString(countryText, areaCode, number);
}

bool ProgramTelephony::TapiDial(CKvlDoc& doc, std::string_view dialable, std::string_view displayable) {
    // Comes before m_tapi is tested or used, because it may replace or remove that object.
    RefreshModems();
    if (!m_tapi) return false;
    std::vector<uint8_t> config;
    const bool hasConfig = doc.m_pTapiConfig != nullptr && doc.m_nTapiConfigSize > 0;
    if (hasConfig) config.assign(doc.m_pTapiConfig.get(), doc.m_pTapiConfig.get() + doc.m_nTapiConfigSize);
    if (!m_tapi->TapiMakeCall(dialable, displayable, doc.m_dwTapiPermanentId, hasConfig ? &config : nullptr))
        return false;
    // Ownership is recorded once the call is accepted; a refused dial leaves m_pTapiDoc untouched.
    m_pTapiDoc = &doc;
    return true;
}

// A terminal that does not own the call changes nothing here. The owner stays recorded, so it
// still hears of the end through Disconnected or, failing that, IdleUpdate.
void ProgramTelephony::TapiDrop(CKvlDoc& doc) {
    if (m_tapi && m_pTapiDoc == &doc) m_tapi->TapiDropCall();
}

// Unlike UnloadTelephony this keeps m_tapi and its service, so Reinit can initialise the same
// object again.
void ProgramTelephony::TapiShutdown() {
    EndOwnedCall();
    if (m_tapi) m_tapi->TapiShutdown();
}

void ProgramTelephony::EndOwnedCall() {
    // A terminal must not stay connected to a call that is gone.
    CKvlDoc* doc = m_pTapiDoc;
    // Cleared before the notification, so a call back into this object finds no owner, and a
    // second run notifies nobody.
    m_pTapiDoc = nullptr;
    if (doc != nullptr) doc->OnTapiCallEnded(false);
}

bool ProgramTelephony::Message(unsigned textId, Ask kind) {
    return m_windows.Message(textId, kind);
}

void ProgramTelephony::OutOfMemory() {
    m_windows.OutOfMemory();
}

void ProgramTelephony::Connected(uint32_t /*call*/, int fd) {
    CKvlDoc* doc = m_pTapiDoc;
    if (doc != nullptr && doc->AttachTapiLine(fd)) return;
    // Nobody takes the line: the call goes.
    if (doc == nullptr) ::close(fd);
    if (m_tapi) m_tapi->TapiDropCall();
}

// Passes `busy` on to the terminal, where EndOwnedCall reports false.
void ProgramTelephony::Disconnected(bool busy) {
    CKvlDoc* doc = m_pTapiDoc;
    m_pTapiDoc = nullptr;
    if (doc != nullptr) doc->OnTapiCallEnded(busy);
}

void ProgramTelephony::Reinit() {
    EndOwnedCall();
    if (m_tapi) m_tapi->TapiInitialize();
}

void ProgramTelephony::IdleUpdate() {
    // The drop is over; a call whose end never came as a call state has ended all the same.
    if (m_tapi && !m_tapi->CallInProgress()) EndOwnedCall();
}

// ---- Dial-up networking -----------------------------------------------------------------------------------

ProgramTelephony::DocDialUp::DocDialUp(ProgramTelephony& o, CKvlDoc& d)
    : owner(o), doc(d), link(o.m_dialUp.get(), o.m_loop, *this) {}

DialUpHost::Login ProgramTelephony::DocDialUp::LoginDialog(std::string_view entry, std::string& user,
                                                           std::string& password) {
    return owner.m_windows.LoginDialog(entry, user, password);
}

void ProgramTelephony::DocDialUp::ShowError(std::string_view text) {
    owner.m_windows.ShowDialUpError(text);
}

// A result counts if it belongs to the link's present connection and the connecting dialog is
// still there. If the link has moved on to handle 4, a late answer for handle 3 is dropped.
void ProgramTelephony::DocDialUp::Dialled(platform::DialUpHandle handle, bool connected) {
    if (handle != link.Connection() || doc.Line().m_pConnectingDlg == nullptr) return;
    if (connected)
        doc.Line().DialAttemptRasConnected();
    else
        doc.Line().DialAttemptFailed();
}

ProgramTelephony::DocDialUp& ProgramTelephony::LinkOf(CKvlDoc& doc) {
    // A new terminal gets a null slot here, filled at once. The object is held by pointer and
    // keeps its address, which matters because its link was given a reference to it as host.
    // RasDial checks m_dialUp first, since the link also takes the service pointer.
    std::unique_ptr<DocDialUp>& slot = m_links[&doc];
    if (!slot) slot = std::make_unique<DocDialUp>(*this, doc);
    return *slot;
}

std::vector<std::string> ProgramTelephony::RasEntries() {
    std::vector<std::string> out;
    if (!m_dialUp) return out;
    for (std::string& entry : m_dialUp->Entries())
        if (platform::DialUpEntryNameIsValid(entry)) out.push_back(std::move(entry));
    return out;
}

int ProgramTelephony::RasDial(CKvlDoc& doc) {
    if (!m_dialUp) return 0;
    return LinkOf(doc).link.RasDialStart(doc.m_strRasEntry, doc.m_bRasConnectCheck);
}

// A link still hanging up counts as open even when its handle is already 0; RasConnection reports
// the handle alone.
bool ProgramTelephony::RasConnectionOpen(const CKvlDoc& doc) const {
    auto it = m_links.find(&doc);
    return it != m_links.end() && (it->second->link.Connection() != 0 || it->second->link.HangUpPending());
}

platform::DialUpHandle ProgramTelephony::RasConnection(const CKvlDoc& doc) const {
    auto it = m_links.find(&doc);
    return it == m_links.end() ? 0 : it->second->link.Connection();
}

void ProgramTelephony::RasHangUp(CKvlDoc& doc) {
    auto it = m_links.find(&doc);
    if (it != m_links.end()) it->second->link.StartRasHangUp();
}

void ProgramTelephony::ForgetDocument(CKvlDoc* doc) {
    if (doc == nullptr) return;
    if (m_pTapiDoc == doc) {
        // Cleared before the drop, so the end of the call is not reported to a terminal that is
        // going away.
        m_pTapiDoc = nullptr;
        if (m_tapi) m_tapi->TapiDropCall();
    }
    auto it = m_links.find(doc);
    if (it == m_links.end()) return;
    // The connection it dialled goes with it; the link waits for the hang-up (bounded) as it goes.
    it->second->link.StartRasHangUp();
    m_links.erase(it);
}
