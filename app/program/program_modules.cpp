/*
 * Passes each start-up or shut-down step on to a window class's static functions or to the
 * telephony object. Steps that need the application ask for the current one when called and are
 * skipped if there is none. The object can therefore be built before the application, as
 * KovlinMain does.
 */
#include "app/program/program_modules.h"

#include "app/core/kvl_app.h"
#include "app/routing/program_telephony.h"
#include "app/ui/main_frame.h"
#include "editor/ui/log_window.h"
#include "gui/my_view.h"
#include "terminal/ui/kvl_view.h"

void ProgramModules::InitMainFrameStatics() {
    if (CKvlApp* app = CKvlApp::Current()) CMainFrame::InitStatics(*app);
}

void ProgramModules::TermMainFrameStatics() {
    if (CKvlApp* app = CKvlApp::Current()) CMainFrame::TermStatics(*app);
}

void ProgramModules::LoadMyViewSettings() {
    // The pixel density is read now, so it must be set before this step.
    if (CKvlApp* app = CKvlApp::Current()) CMyView::LoadSettings(*app, app->m_nPixelsPerInchY);
}

void ProgramModules::SaveMyViewSettings() {
    if (CKvlApp* app = CKvlApp::Current()) CMyView::SaveSettings(*app);
}

void ProgramModules::LoadKvlViewGlobalSettings() {
    // Needs no application object, so it runs even where the neighbouring steps are skipped.
    CKvlView::LoadGlobalSettings();
}

void ProgramModules::SaveKvlViewGlobalSettings() {
    CKvlView::SaveGlobalSettings();
}

void ProgramModules::LoadLogViewSettings() {
    if (CKvlApp* app = CKvlApp::Current()) CLogView::LoadSettings(*app);
}

void ProgramModules::SaveLogViewSettings() {
    if (CKvlApp* app = CKvlApp::Current()) CLogView::SaveSettings(*app);
}

bool ProgramModules::LoadRasLibrary() {
    return m_telephony.LoadDialUp();
}

void ProgramModules::FreeRasLibrary() {
    m_telephony.FreeDialUp();
}

void ProgramModules::LoadTapi(MainWindow& /*mainWindow*/) {
    // Without a current application telephony is not loaded, yet the three calls below still reach
    // m_telephony.
    if (CKvlApp* app = CKvlApp::Current()) m_telephony.LoadTelephony(*app);
}

bool ProgramModules::TapiIsBusy() {
    return m_telephony.TapiIsBusy();
}

void ProgramModules::TapiShutdown() {
    m_telephony.TapiShutdown();
}

void ProgramModules::UnloadTapi() {
    m_telephony.UnloadTelephony();
}
