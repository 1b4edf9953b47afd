#include "app/program/log_setup.h"

#include <QApplication>

#include "app/core/kvl_app.h"
#include "app/program/document_windows.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/ui/log_window.h"
#include "terminal/line_messages.h"

namespace {

constexpr unsigned kIdsTextNotFound = 18251;

}  // namespace

void InstallLogTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CLogDocument, CLogFrame>(tmpl, std::move(area));
    tmpl.SetOfferedForNew(false);
}

ProgramLogWindows::ProgramLogWindows(CKvlApp& app, QtAppUi& ui) {
    LogWindowServices& services = GetLogWindowServices();
    services.showStatus = [&ui](unsigned id) {
        CMainFrame* main = ui.MainFrame();
        if (!main) return;
        main->ShowStatusMessage(id, kSoundNone);
    };
    services.logLoaded = [&app](const std::string& path) { app.RefreshLogViews(path); };
    services.runCommand = [&ui](unsigned id) {
        if (CMainFrame* main = ui.MainFrame()) main->RouteCommand(id);
    };
    services.decodeText = [&app](const std::string& text) { app.DecodeTextToFile(text); };
    // No ISH archiver exists for this system.
    services.ishLibraryPresent = [] { return false; };
    services.searchNotFound = [&ui](std::string_view text) {
        if (CMainFrame* main = ui.MainFrame())
            main->ShowStatusText(FormatLineMessage(kIdsTextNotFound, {text}), kSoundNone);
        QApplication::beep();
    };
}

ProgramLogWindows::~ProgramLogWindows() {
    GetLogWindowServices() = LogWindowServices{};
}
