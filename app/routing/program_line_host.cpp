/*
 * Answers the terminals' lines by passing each question to whichever of the main window, macro
 * host and telephony is attached. Each pointer may be null, and is tested at every call because
 * its owner can come and go while the lines live on. A missing partner means that the request is
 * dropped, answered with false or null, or left to the base class.
 */
#include "app/routing/program_line_host.h"

#include "app/routing/program_telephony.h"
#include "terminal/kvl_doc.h"

ProgramLineHost::ProgramLineHost(platform::EventLoop& loop) : m_loop(loop) {
    // Done in the body, when the router and the pointers are already built, so whoever finds the
    // host through GetLineHost finds it complete.
    SetLineHost(this);
}

ProgramLineHost::~ProgramLineHost() {
    // Only our own installation is undone: a host installed after this one stays.
    if (&GetLineHost() == this) SetLineHost(nullptr);
}

void ProgramLineHost::ShowStatusText(std::string_view text, int sound) {
    if (m_pWindow) m_pWindow->ShowStatusText(text, sound);
}

void ProgramLineHost::PlaySound(int sound) {
    if (m_pWindow) m_pWindow->PlaySound(sound);
}

void ProgramLineHost::LightReceiveLamp() {
    if (m_pWindow)
        m_pWindow->LightReceiveLamp();
    else
        LineHost::LightReceiveLamp();
}

void ProgramLineHost::LightSendLamp() {
    if (m_pWindow)
        m_pWindow->LightSendLamp();
    else
        LineHost::LightSendLamp();
}

bool ProgramLineHost::IsMacroRunning() {
    // The window's flag follows the macro host's run (the host tells the window's title).
    if (m_pWindow) return m_pWindow->IsMacroRunning();
    return m_pMacro != nullptr && m_pMacro->IsMacroRunning();
}

bool ProgramLineHost::IsMacroTerminal(const CKvlDoc* doc) {
    // The macro host also says no for a null document and when no macro runs.
    return m_pMacro != nullptr && m_pMacro->IsMacroTerminal(doc);
}

void ProgramLineHost::SetMacroConnected(bool connected) {
    if (m_pMacro) m_pMacro->SetMacroConnected(connected);
}

void ProgramLineHost::SetMacroOnline(bool online) {
    if (m_pMacro) m_pMacro->SetMacroOnline(online);
}

void ProgramLineHost::AppendMacroReceiveData(const char* bytes, int count) {
    if (m_pMacro) m_pMacro->AppendMacroReceiveData(bytes, count);
}

platform::CriticalSection* ProgramLineHost::MacroReceiveLock() {
    if (m_pMacro == nullptr || !m_pMacro->IsMacroRunning()) return nullptr;
    // The lock lives in the macro host's context, so the pointer must not be kept beyond that
    // host.
    return &m_pMacro->Context().ReceiveLock();
}

void ProgramLineHost::OpenSettingsSheet(CKvlDoc& doc) {
    doc.OnTermSettings();
}

bool ProgramLineHost::TapiIsBusy() {
    return m_pTelephony != nullptr && m_pTelephony->TapiIsBusy();
}
