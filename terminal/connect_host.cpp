/*
 * Keeps track of the host that dialling talks to and gives the behaviour of the base class, which
 * also serves as the fallback host. The pointer is looked at on each GetConnectHost call, so a
 * newly installed host takes effect from the next call on. Some base methods refuse or do nothing,
 * others pass the request to the terminal's own code or to the stored prompt settings. A derived
 * host can therefore override just the parts it provides.
 */
#include "terminal/connect_host.h"

#include <cstdio>
#include <cstdlib>

#include "base/profile.h"
#include "resources/string_table.h"
#include "terminal/hang_up.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/telnet.h"
#include "terminal/terminal_host.h"

namespace {

ConnectHost g_defaultConnectHost;
// Not owned: installing another host does not delete the one before.
ConnectHost* g_connectHost = nullptr;

constexpr unsigned kIdNoTimer = 18219;
// Value names of section Prompt.
constexpr unsigned kIdPromptDisconnect = 1557;
constexpr unsigned kIdPromptDisconnected = 1558;
constexpr const char* kPromptSection = "Prompt";

// The fallback serves twice: as the answer when there is no application object, and as the default
// for a value not in the profile. A stored number other than 0 means on.
bool ReadPrompt(unsigned id, bool fallback) {
    CProfileApp* app = CProfileApp::Current();
    if (app == nullptr) return fallback;
    return GetProfileIntById(*app, kPromptSection, id, fallback ? 1 : 0) != 0;
}

void WritePrompt(unsigned id, bool on) {
    // Without an application object the choice is not kept.
    if (CProfileApp* app = CProfileApp::Current()) WriteProfileBoolById(*app, kPromptSection, id, on ? 1 : 0);
}

}  // namespace

ConnectHost& GetConnectHost() {
    return g_connectHost ? *g_connectHost : g_defaultConnectHost;
}

void SetConnectHost(ConnectHost* host) {
    g_connectHost = host;
}

platform::EventLoop* ConnectHost::Loop() {
    return GetLineHost().Loop();
}

void ConnectHost::NoTimerAbort() {
    GetTerminalHost().MessageBox(resources::LoadString(kIdNoTimer), MsgButtons::Ok, MsgIcon::Stop);
    // Abort runs no destructors and no exit handlers. An override may return instead, and
    // CConnectingDlg then gives up the step that needed the timer.
    std::abort();
}

std::unique_ptr<ConnectingView> ConnectHost::CreateConnectingView(CConnectingDlg& /*dlg*/) {
    return nullptr;
}

std::unique_ptr<InitModemView> ConnectHost::CreateInitModemView(CInitModemDlg& /*dlg*/) {
    return nullptr;
}

int ConnectHost::RunDisconnecting(CDisconnectingDlg& dlg) {
    return dlg.RunWithoutWindow();
}

bool ConnectHost::AskConnectAddress(CKvlDoc& /*doc*/, ConnectAddress& /*choice*/) {
    return false;
}

bool ConnectHost::PromptValue(unsigned /*promptId*/, std::string& value, bool& save) {
    // The value is emptied even on Cancel, so a caller must look at the result before using it.
    value.clear();
    save = false;
    return false;
}

void ConnectHost::ShowNotice(unsigned textId, bool& dontShowAgain) {
    GetTerminalHost().MessageBox(resources::LoadString(textId), MsgButtons::Ok, MsgIcon::Information);
    // The message box has no tick box, so the caller must not take the notice as switched off.
    dontShowAgain = false;
}

bool ConnectHost::PromptDisconnect() {
    return ReadPrompt(kIdPromptDisconnect, true);
}

void ConnectHost::SetPromptDisconnect(bool on) {
    WritePrompt(kIdPromptDisconnect, on);
}

bool ConnectHost::PromptDisconnected() {
    return ReadPrompt(kIdPromptDisconnected, false);
}

void ConnectHost::SetPromptDisconnected(bool on) {
    WritePrompt(kIdPromptDisconnected, on);
}

int ConnectHost::MacroPendingOp(const CKvlDoc& /*doc*/) {
    // With this answer ReleaseMacroIfWaiting never gets as far as the empty SetMacroDoneEvent.
    return MPO_NONE;
}

void ConnectHost::SetMacroDoneEvent() {}

void ConnectHost::SetMacroOpResult(int /*result*/) {}

bool ConnectHost::StartTelnetLookup(CKvlDoc& doc, std::string_view host) {
    return StartDialTelnetLookup(doc, host);
}

void ConnectHost::CancelTelnetLookup(CKvlDoc& doc) {
    CancelDialTelnetAttempt(doc);
}

bool ConnectHost::OtherTapiCallExists(const CKvlDoc& /*doc*/) {
    return false;
}

bool ConnectHost::TapiCallExists() {
    return false;
}

void ConnectHost::TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable) {
    dialable = std::string(canonical);
    displayable = std::string(canonical);
}

bool ConnectHost::TapiDial(CKvlDoc& /*doc*/, std::string_view /*dialable*/,
                           std::string_view /*displayable*/) {
    // CConnectingDlg::Start closes the attempt with kNotStarted on this answer.
    return false;
}

void ConnectHost::TapiDrop(CKvlDoc& /*doc*/) {}

bool ConnectHost::RasAvailable() {
    // Makes CConnectingDlg::Start go straight to the telnet look-up, so the failing RasDial below
    // is not reached from there.
    return false;
}

int ConnectHost::RasDial(CKvlDoc& /*doc*/) {
    return 0;
}

bool ConnectHost::RasConnectionOpen(const CKvlDoc& /*doc*/) {
    return false;
}

void ConnectHost::RasHangUp(CKvlDoc& /*doc*/) {}

void ConnectHost::StartAutoLogin(CKvlDoc& doc, int ap) {
    doc.Line().StartAutoLogin(ap);
}
