#include "app/program/window_hooks.h"

#include <QTimer>
#include <string_view>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/prompt_file_name.h"
#include "app/ui/qt_app_ui.h"
#include "gui/file_dialog.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"

namespace {

constexpr unsigned kIdsSaveFile = 61441;  // the save box's title

}  // namespace

ProgramWindowHooks::ProgramWindowHooks(CKvlApp& app, QtAppUi& ui) {
    // A terminal window that becomes active gives the main window's terminal bars its settings.
    CTermFrame::SetActivationHandler([&ui](CTermFrame&) {
        if (CMainFrame* frame = ui.MainFrame()) frame->RefreshToolBars();
    });
    TermViewServices& view = GetTermViewServices();
    // Several files dropped on a terminal open as documents.
    view.openDocuments = [&app](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) app.OpenDocumentFile(path);
    };
    // The Ctrl keys that are commands (new, open, save, find) and the context menu's items go the main
    // window's way, as its menus do.
    view.runCommand = [&ui](CKvlDoc&, unsigned command) {
        if (CMainFrame* main = ui.MainFrame()) main->RouteCommand(command);
    };
    view.showContextMenu = [&ui](CKvlView& v, QPoint at) {
        if (CMainFrame* main = ui.MainFrame()) main->ShowTerminalContextMenu(v, at);
    };
    // A new terminal window's panes, and its last logout once the window is up (posted, as the window
    // may not be the active one yet).
    view.terminalShown = [](CKvlView& v) {
        if (auto* main = qobject_cast<CMainFrame*>(v.window())) {
            main->UpdateConnectTimePane();
            main->UpdateTotalTimePane(true);
            QTimer::singleShot(0, main, [main] { main->OnShowLastLogout(); });
        }
    };
    CTerminalDocument::SetPromptDeleteScreen([&app]() -> bool& { return app.m_bPromptDeleteScreen; });
    CTerminalDocument::SetRecentTerminals([&app](std::string_view path) { app.AddToRecentTermList(path); });
    m_savedPromptSaveName = CTerminalDocument::PromptSaveName();
    CTerminalDocument::PromptSaveName() = [&app, &ui](std::string& path) {
        return DoPromptFileName(app, path, kIdsSaveFile, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, false,
                                dynamic_cast<CMyDocTemplate*>(app.m_pTermTemplate), ui.MainFrame());
    };
}

ProgramWindowHooks::~ProgramWindowHooks() {
    CTermFrame::SetActivationHandler({});
    GetTermViewServices() = TermViewServices{};
    CTerminalDocument::SetPromptDeleteScreen({});
    CTerminalDocument::SetRecentTerminals({});
    CTerminalDocument::PromptSaveName() = m_savedPromptSaveName;
}
