#include "app/program/kovlin_main.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <string>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/program/connect_program_host.h"
#include "app/program/program_modules.h"
#include "app/program/terminal_program_host.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "gui/translations.h"
#include "terminal/ui/auto_login_dlg.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"
#include "terminal/ui/term_frame.h"
#include "app/program/terminal_setup.h"
#include "terminal/ui/terminal_template.h"
#include "terminal/ui/transfer_windows.h"

int KovlinMain(int& argc, char** argv) {
    QApplication application(argc, argv);
    std::unique_ptr<QTranslator> japanese(InstallQtJapanese());
    QtEventLoop loop;
    // The terminals' lines are served from here to the end of the run, with or without a main window.
    ProgramLineHost lines(loop);
    QtAppUi ui(loop, &lines);
    ProgramModules modules;
    CKvlApp app(ui, modules);
    SetUpTerminalTemplate(ui);
    ProgramTerminalHost terminalHost(app, ui, lines);
    // A terminal window that becomes active gives the main window's terminal bars its settings.
    CTermFrame::SetActivationHandler([&ui](CTermFrame&) {
        if (CMainFrame* frame = ui.MainFrame()) frame->RefreshToolBars();
    });
    QtTransferWindows transferWindows(app, [&ui]() -> QWidget* { return ui.MainFrame(); });
    ProgramConnectHost connectHost(app, ui, loop);
    TerminalAutoLoginHost autoLoginHost([&ui]() -> QWidget* { return ui.MainFrame(); });
    // Several files dropped on a terminal open as documents.
    GetTermViewServices().openDocuments = [&app](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) app.OpenDocumentFile(path);
    };
    // A new terminal window's panes, and its last logout once the window is up (posted, as the window
    // may not be the active one yet).
    GetTermViewServices().terminalShown = [](CKvlView& view) {
        if (auto* main = qobject_cast<CMainFrame*>(view.window())) {
            main->UpdateConnectTimePane();
            main->UpdateTotalTimePane(true);
            QTimer::singleShot(0, main, [main] { main->OnShowLastLogout(); });
        }
    };
    const int result = app.Run(argc, argv);
    CTermFrame::SetActivationHandler({});
    GetTermViewServices() = TermViewServices{};
    return result;
}
