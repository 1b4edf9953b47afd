#include "app/program/log_setup.h"

#include <QApplication>
#include <utility>

#include "app/core/kvl_app.h"
#include "app/program/document_windows.h"
#include "app/program/find_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "editor/ui/log_window.h"
#include "terminal/line_messages.h"

namespace {

constexpr unsigned kIdsTextNotFound = 18251;

// The selection's first row: what a search starts from.
std::string SelectionFirstLine(const CLogView& view) {
    if (!view.HasSelection()) return {};
    std::string text = view.BuildSelectionText({});
    if (const std::size_t end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
    return text;
}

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
    // Find: the program's one find dialog (never the replace dialog) over the log, with the search every
    // view shares; find next looks for the search box's text when there is one.
    services.openFindDialog = [&ui](CLogView& v) {
        OpenViewFindDialog(ui, v, SelectionFirstLine(v), [&v](const std::string& find, bool down, bool matchCase) {
            v.FindNext(find, down, matchCase);
        });
    };
    services.focusSearchBox = [&ui](CLogView& v) { return FocusSearchBox(ui, SelectionFirstLine(v)); };
    services.findNextText = [&ui] {
        // The box's text joins its history and becomes the shared search, as in the editor.
        if (std::string text; ui.MainFrame() && ui.MainFrame()->TakeSearchText(text)) g_strFindText = std::move(text);
        return g_strFindText;
    };
    services.findMatchCase = [] { return g_bFindMatchCase; };
    services.searchNotFound = [&ui](std::string_view text) {
        if (CMainFrame* main = ui.MainFrame())
            main->ShowStatusText(FormatLineMessage(kIdsTextNotFound, {text}), kSoundNone);
        QApplication::beep();
    };
}

ProgramLogWindows::~ProgramLogWindows() {
    GetLogWindowServices() = LogWindowServices{};
}
