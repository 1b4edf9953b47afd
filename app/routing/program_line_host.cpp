#include "app/routing/program_line_host.h"

ProgramLineHost::ProgramLineHost(platform::EventLoop& loop) : m_loop(loop) {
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
    return m_pWindow != nullptr && m_pWindow->IsMacroRunning();
}
