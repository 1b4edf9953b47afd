/*
 * Connects the document templates and the editor windows to the program's main window.
 * SetUpDocumentTemplates registers a callback that picks the installer by each template's kind.
 * SetTextWindowHooks fills the editor's global service table with lambdas that look up the main
 * window when called, and ClearTextWindowHooks empties it again. The lambdas hold references to
 * the application and the UI, so the hooks must be cleared before either goes.
 */
#include "app/program/text_setup.h"

#include <QMdiArea>

#include "app/core/kvl_app.h"
#include "app/core/recent_file_list.h"
#include "app/program/document_windows.h"
#include "app/program/find_setup.h"
#include "app/program/log_setup.h"
#include "app/program/macro_setup.h"
#include "app/program/terminal_setup.h"
#include "app/program/text_send_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/ui/edit_clipboard.h"
#include "editor/ui/text_window.h"

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CTextDocument, CTextFrame>(tmpl, std::move(area));
}

void SetUpDocumentTemplates(QtAppUi& ui, bool text) {
    ui.SetTemplateSetup([&ui, text](CMyDocTemplate& tmpl) {
        // Evaluated when a window is about to open, not at set-up, so templates can be installed
        // before the main window exists; null until then.
        auto area = [&ui]() -> QMdiArea* { return ui.MainFrame() ? ui.MainFrame()->MdiArea() : nullptr; };
        if (tmpl.GetDocKind() == DOCKIND_TERMINAL) InstallTerminalTemplate(tmpl, area);
        if (text && tmpl.GetDocKind() == DOCKIND_TEXT) InstallTextTemplate(tmpl, area);
        if (tmpl.GetDocKind() == DOCKIND_MACRO) InstallMacroTemplate(tmpl, area);
        // Logs open in the same document area; they never take part in File > New.
        if (tmpl.GetDocKind() == DOCKIND_LOG) InstallLogTemplate(tmpl, area);
    });
}

void SetTextWindowHooks(CKvlApp& app, QtAppUi& ui) {
    // Copy, cut and paste of the editor windows reach this system's clipboard.
    static QtEditClipboard clipboard;
    // Only the address is handed over, so the clipboard is static and outlives this call.
    EditClipboard::SetCurrent(&clipboard);
    // The message pane and the standard tool bar's search box of the main window.
    EditViewServices& view = GetEditViewServices();
    view.showStatusText = [&ui](std::string_view text) {
        if (CMainFrame* main = ui.MainFrame()) main->ShowStatusText(text, -1);
    };
    view.clearStatusText = [&ui] {
        if (CMainFrame* main = ui.MainFrame()) main->ShowStatusText({}, -1);
    };
    view.addSearchHistory = [&ui](const std::string& text) {
        if (CSearchComboBox* box = SearchBoxOf(ui)) box->AddSearchHistory(text);
    };
    // Without a main window this reports false and leaves the caller's text untouched.
    view.takeSearchText = [&ui](std::string& text) { return ui.MainFrame() && ui.MainFrame()->TakeSearchText(text); };
    view.showContextMenu = [&ui](QWidget& v, QPoint at) {
        if (CMainFrame* main = ui.MainFrame()) main->ShowTextContextMenu(v, at);
    };
    view.focusSearchBox = [&ui](const std::string& selected) { return FocusSearchBox(ui, selected); };
    // The view's own top-level window is the parent, so the file box belongs to the window that
    // asked.
    view.askUuencodeFile = [&app](QWidget& v) { return AskUuencodeFile(app, v.window()); };
    view.canSendTextToTerminal = [&ui] { return ui.MainFrame() && ui.MainFrame()->CanSendTextToTerminal(); };
    view.sendTextToTerminal = [&ui](std::string text) {
        if (CMainFrame* main = ui.MainFrame()) main->SendTextToTerminal(std::move(text));
    };
    // Texts opened and saved join the recently used files.
    CTextDocument::SetRecentFileHook([&app, &ui](std::string_view path) {
        // Without a recent list the path is dropped altogether, from the UI's recent documents as
        // well.
        if (!app.m_pRecentFileList) return;
        app.m_pRecentFileList->Add(path);
        ui.AddToRecentDocuments(path);
    });
}

void ClearTextWindowHooks() {
    EditClipboard::SetCurrent(nullptr);
    // Assigning a fresh table resets every service at once, including ones added to the struct
    // later.
    GetEditViewServices() = EditViewServices{};
    CTextDocument::SetRecentFileHook({});
}
