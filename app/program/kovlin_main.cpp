#include "app/program/kovlin_main.h"

#include <QApplication>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <optional>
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
#include "terminal/ui/terminal_dialogs.h"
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
    // Several files dropped on a terminal open as documents; one is asked about. Sending it as text
    // waits for the text sender, and extracting it for an archive extraction the view can reach.
    GetTermViewServices().openDocuments = [&app](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) app.OpenDocumentFile(path);
    };
    GetTermViewServices().dropOneFile = [&app, &ui](CKvlDoc& doc, const std::string& path) {
        const TermViewServices& services = GetTermViewServices();
        CFileDropDlg dialog(!doc.m_bBusy && doc.CanSend(), static_cast<bool>(services.extractArchive), false,
                            ui.MainFrame());
        switch (dialog.DoModal()) {
            case CFileDropDlg::IDC_OPEN:
                app.OpenDocumentFile(path);
                break;
            case CFileDropDlg::IDC_SEND_PROTOCOL:
                doc.StartUpload(path, -1);
                break;
            case CFileDropDlg::IDC_EXTRACT:
                if (services.extractArchive) services.extractArchive(doc, path);
                break;
            default:
                break;
        }
    };
    GetTermViewServices().chooseSpecialChar = [](CKvlView& view) -> std::optional<char16_t> {
        CSpecialCharDlg dialog(&view);
        if (dialog.DoModal() != CMyDialog::IDOK || dialog.Chosen() == 0) return std::nullopt;
        return dialog.Chosen();
    };
    DialogFilePasswordPrompt filePasswords([&ui]() -> QWidget* { return ui.MainFrame(); });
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
