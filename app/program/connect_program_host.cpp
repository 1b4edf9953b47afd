#include "app/program/connect_program_host.h"

#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"

ProgramConnectHost::ProgramConnectHost(CKvlApp& app, QtAppUi& ui, platform::EventLoop& loop,
                                       ProgramTelephony& telephony)
    : TelephonyConnectHooks<TerminalConnectHost>(&loop, [&ui]() -> QWidget* { return ui.MainFrame(); }), m_app(app) {
    SetTelephony(&telephony);
    SetConnectHost(this);
}

ProgramConnectHost::~ProgramConnectHost() {
    SetConnectHost(nullptr);
}

bool ProgramConnectHost::PromptDisconnected() {
    return m_app.m_bPromptDisconnected;
}

void ProgramConnectHost::SetPromptDisconnected(bool on) {
    m_app.m_bPromptDisconnected = on;
}
