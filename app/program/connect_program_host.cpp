/*
 * Answers the terminal's connect code from objects the program already owns: the disconnect prompt
 * is a field of the application, and the macro calls go to the macro host. That host is fetched
 * from the line host at each call and not kept, so it may come and go in between.
 */
#include "app/program/connect_program_host.h"

#include "app/core/kvl_app.h"
#include "app/routing/program_line_host.h"
#include "app/routing/program_macro_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"

ProgramConnectHost::ProgramConnectHost(CKvlApp& app, QtAppUi& ui, platform::EventLoop& loop, ProgramLineHost& lines,
                                       ProgramTelephony& telephony)
    : TelephonyConnectHooks<TerminalConnectHost>(&loop, [&ui]() -> QWidget* { return ui.MainFrame(); }), m_app(app),
      m_lines(lines) {
    SetTelephony(&telephony);
    SetConnectHost(this);
}

ProgramConnectHost::~ProgramConnectHost() {
    // Withdrawn first, so that no later call reaches a half-destroyed host.
    SetConnectHost(nullptr);
}

bool ProgramConnectHost::PromptDisconnected() {
    return m_app.m_bPromptDisconnected;
}

void ProgramConnectHost::SetPromptDisconnected(bool on) {
    m_app.m_bPromptDisconnected = on;
}

int ProgramConnectHost::MacroPendingOp(const CKvlDoc& doc) {
    ProgramMacroHost* macro = m_lines.MacroHost();
    // Without a macro host the answer is MPO_NONE, and the two setters below do nothing.
    return macro != nullptr ? macro->PendingOp(doc) : MPO_NONE;
}

void ProgramConnectHost::SetMacroOpResult(int result) {
    if (ProgramMacroHost* macro = m_lines.MacroHost()) macro->SetOpResult(result);
}

void ProgramConnectHost::SetMacroDoneEvent() {
    if (ProgramMacroHost* macro = m_lines.MacroHost()) macro->OperationDone();
}
