#include "app/program/window_hooks.h"

#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/ui/chat_bar.h"
#include "app/ui/log_archive_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "app/program/find_setup.h"
#include "app/program/text_setup.h"
#include "platform/codepage.h"
#include "terminal/key_commands.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"
#include "terminal/ui/term_settings_sheet.h"
#include "terminal/ui/terminal_dialogs.h"
#include "terminal/ui/term_frame.h"

namespace {

// The dropped-file dialog for one file dropped on the main window (no terminal: nothing to send it to)
// or on a terminal, and what its answer does. Each send is offered on the same test that send itself
// makes, so the dialog never offers a send that is then refused, nor hides one that would go: a
// connected host that has locked the keyboard still takes both, an open line that is not connected
// takes text but no protocol transfer.
void AskAboutDroppedFile(CKvlApp& app, QtAppUi& ui, const std::string& path, CKvlDoc* doc) {
    const bool idle = doc && !doc->m_bBusy;
    CFileDropDlg dialog(idle && doc->CanSendTextNow(), idle && doc->CanTransferNow(), app.CanExtractArchive(),
                        ui.MainFrame());
    switch (dialog.DoModal()) {
        case CFileDropDlg::IDC_OPEN:
            app.OpenDocumentFile(path);
            break;
        case CFileDropDlg::IDC_SEND_TEXT:
            if (doc) doc->SendTextFile(path, -1, 0);
            break;
        case CFileDropDlg::IDC_SEND_PROTOCOL:
            if (doc) doc->StartUpload(path, -1);
            break;
        case CFileDropDlg::IDC_EXTRACT:
            // As the Tools menu's extraction does.
            app.ExtractArchive(path, EXTRACT_ASK, false, true, false, app.m_bExtractOpenFolder);
            break;
        default:
            break;
    }
}

}  // namespace

ProgramWindowHooks::ProgramWindowHooks(CKvlApp& app, QtAppUi& ui)
    : m_ui(ui), m_fileHost([&ui]() -> QWidget* { return ui.MainFrame(); }) {
    // One file dropped on the main window is asked about as well.
    ui.SetMainFrameSetup([&app, &ui](CMainFrame& main) {
        main.m_dropOneFile = [&app, &ui](const std::string& path) {
            AskAboutDroppedFile(app, ui, path, nullptr);
        };
        InstallLogArchiveDialogs(app, main);
    });
    SetTextWindowHooks(app, ui);
    // A terminal window that becomes active gives the main window's terminal bars its settings.
    CTermFrame::SetActivationHandler([&ui](CTermFrame&) {
        if (CMainFrame* frame = ui.MainFrame()) frame->RefreshToolBars();
    });
    TermViewServices& view = GetTermViewServices();
    // Several files dropped on a terminal open as documents; one is asked about.
    view.openDocuments = [&app](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) app.OpenDocumentFile(path);
    };
    view.dropOneFile = [&app, &ui](CKvlDoc& doc, const std::string& path) {
        AskAboutDroppedFile(app, ui, path, &doc);
    };
    // Typed characters go into the chat bar while it shows.
    view.decodeText = [&app](CKvlDoc&, const std::string& text) { app.DecodeTextToFile(text); };
    view.chatBarShown = [&ui] {
        CMainFrame* main = ui.MainFrame();
        return main && main->ChatBar().isVisible();
    };
    view.chatBarHasText = [&ui] {
        CMainFrame* main = ui.MainFrame();
        return main && !main->ChatBar().EditText().empty();
    };
    view.insertIntoChatBar = [&ui](std::string_view text) {
        if (CMainFrame* main = ui.MainFrame()) {
            main->ChatBar().FocusEdit();
            main->ChatBar().InsertText(text);
        }
    };
    // Find: the program's one find dialog (find only) over the ring, and the search every view shares;
    // find next looks for the search box's text when there is one. (Asked by the menus' update too: it
    // changes nothing.)
    view.openFindDialog = [&ui](CKvlView& v) {
        OpenViewFindDialog(ui, v, v.Input().SelectionFirstLine(),
                           [&v](const std::string& find, bool down, bool matchCase) {
                               v.Input().FindText(find, down, matchCase);
                           });
    };
    view.findNextText = [&ui] {
        if (CSearchComboBox* box = SearchBoxOf(ui)) {
            std::string text = platform::codepage::FromUtf16(box->currentText().toStdU16String());
            if (!text.empty()) return text;
        }
        return g_strFindText;
    };
    view.findMatchCase = [] { return g_bFindMatchCase; };
    view.chooseSpecialChar = [](CKvlView& v) -> std::optional<char16_t> {
        CSpecialCharDlg dialog(&v);
        if (dialog.DoModal() != CMyDialog::IDOK || dialog.Chosen() == 0) return std::nullopt;
        return dialog.Chosen();
    };
    // The Ctrl keys that are commands (new, open, save, find) and the context menu's items go the main
    // window's way, as its menus do.
    view.runCommand = [&ui](CKvlDoc&, unsigned command) {
        CMainFrame* main = ui.MainFrame();
        if (!main) return;
        if (command == term_cmd::kEditFindKey) {
            // The box takes the selection's first line.
            auto* active = qobject_cast<CKvlView*>(main->GetActiveChildView());
            if (FocusSearchBox(ui, active ? active->Input().SelectionFirstLine() : std::string())) return;
            command = term_cmd::kEditFind;
        }
        main->RouteCommand(command);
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
    // The terminal settings sheet, in the program's tab style; after OK the panes of the terminal.
    term_settings::SetSheetRunner([&app](CKvlDoc& doc, term_settings::TermSettingsRecord& record, int start,
                                         int* last) {
        return RunTerminalSettingsSheet(doc, record, start, last, app.m_bStackedTabs);
    });
    // The Line page's modem button: the modem sheet over the program's modem database.
    SetModemSheetRunner(
        [](QWidget* parent, term_settings::LineValues& line) { return RunLineModemSheet(parent, line); });
    // The Login page's changed password of a protected file, typed once more.
    SetConfirmPasswordRunner([](QWidget* parent, const std::string& password) {
        CConfirmPasswordDlg dialog(password, parent);
        return dialog.DoModal() == CConfirmPasswordDlg::IDOK;
    });
    term_settings::SetSettingsAppliedHook([&ui](CKvlDoc&) {
        if (CMainFrame* main = ui.MainFrame()) main->OnActiveTerminalChanged();
    });
}

ProgramWindowHooks::~ProgramWindowHooks() {
    m_ui.SetMainFrameSetup({});
    if (CMainFrame* main = m_ui.MainFrame()) main->m_dropOneFile = {};
    CTermFrame::SetActivationHandler({});
    ClearTextWindowHooks();
    term_settings::SetSheetRunner({});
    SetModemSheetRunner({});
    SetConfirmPasswordRunner({});
    term_settings::SetSettingsAppliedHook({});
    GetTermViewServices() = TermViewServices{};
}
