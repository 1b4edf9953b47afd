// The main window's macro host and its commands: choosing, running and stepping the chosen macro and
// the recent macros. The run itself is ProgramMacroHost's; this file lends it the window's parts.
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QString>

#include "app/core/kvl_app.h"
#include "app/ui/chat_bar.h"
#include "app/ui/macro_debug_dialogs.h"
#include "app/ui/macro_dialogs.h"
#include "app/ui/macro_file_dialog.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/ui/mac_window.h"
#include "gui/my_view.h"
#include "macro/macro_library.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "base/strings.h"
#include "gui/file_dialog.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_source.h"

namespace {

constexpr unsigned kIdsMacroFilter = 16456;
constexpr unsigned kIdsRunText = 16389;
constexpr unsigned kIdsStepText = 16391;
constexpr unsigned kIdsEditText = 16390;
constexpr unsigned kIdsFileNotFound = 18246;

MacroDebugState TitleState(int state) {
    switch (state) {
        case 1: return MDS_STEP;
        case 2: return MDS_STEPPED;
        case 3: return MDS_PAUSED;
        case 4: return MDS_BREAK;
        default: return MDS_RUN;
    }
}

}  // namespace

CKvlDoc* MainFrameMacroWindow::ActiveTerminal() { return m_frame.GetActiveTerminal(); }

std::string MainFrameMacroWindow::MacroFolder(int request) {
    CKvlApp& app = m_frame.m_app;
    const int set = app.m_nDirSet == 1 ? 1 : 0;
    switch (request) {
        case macro::MRQ_GET_KVLPATH: return app.m_strTermDir[set];
        case macro::MRQ_GET_TEXTPATH: return app.m_strTextDir[set];
        case macro::MRQ_GET_UPPATH: return app.m_strSendDir[set];
        case macro::MRQ_GET_DOWNPATH: return app.m_strReceiveDir[set];
        case macro::MRQ_GET_EXTRACTPATH: return app.m_strExtractDir[set];
        case macro::MRQ_GET_LOGPATH: return app.m_strLogDir[set];
        case macro::MRQ_GET_MACROPATH: return app.m_strMacroDir[set];
        case macro::MRQ_GET_APPPATH: return app.m_strProgramDir;
        default: return {};
    }
}

int MainFrameMacroWindow::MacroDocumentRequest(int code, std::string_view path, int kind) {
    CKvlApp& app = m_frame.m_app;
    switch (code) {
        case macro::MRQ_FILE_OPEN:
            // A file that does not open has been reported by its template.
            app.OpenDocumentFile(path);
            return 0;
        case macro::MRQ_FILE_SAVE:
            if (AppDocument* doc = app.FindOpenDocument(path)) doc->OnFileSave();
            return 0;
        case macro::MRQ_FILE_CLOSE:
            if (AppDocument* doc = app.FindOpenDocument(path); doc && doc->SaveModified()) doc->OnCloseDocument();
            return 0;
        case macro::MRQ_FILE_SAVEALL:
            app.OnFileSaveAll();
            return 0;
        case macro::MRQ_FILE_NEW: {
            AppDocTemplate* tmpl = kind == 0 ? app.m_pTermTemplate : kind == 1 ? app.m_pTextTemplate : app.m_pMacroTemplate;
            auto* own = dynamic_cast<CMyDocTemplate*>(tmpl);
            // A kind whose windows are not built makes nothing, and says so.
            if (!tmpl || (own && !own->CanCreateDocuments())) return macro::IDS_MACRO_FAILED;
            return tmpl->OpenDocumentFile({}) ? 0 : macro::IDS_MACRO_FAILED;
        }
        default: return macro::IDS_MACRO_FAILED;
    }
}

int MainFrameMacroWindow::PlayMacroSound(int event) { return static_cast<int>(m_frame.m_app.PlayEventSound(event)); }

void MainFrameMacroWindow::MacroBeep(int /*type*/) { QApplication::beep(); }

std::string MainFrameMacroWindow::CompleteMacroPath(std::string_view name) {
    if (name.empty()) return {};
    return m_frame.m_app.MakeMacroPath(name);
}

void MainFrameMacroWindow::ShowMacroStatus(std::string_view text, int sound) { m_frame.ShowStatusText(text, sound); }

void MainFrameMacroWindow::ShowMacroError(std::string_view text) {
    m_frame.m_app.Ui().MessageBox(text, MessageButtons::kOk, MessageIcon::kExclamation);
}

void MainFrameMacroWindow::OpenMacroAt(const std::string& path, int line) {
    if (m_frame.m_app.m_pMacroTemplate == nullptr || path.empty()) return;
    if (auto* doc = dynamic_cast<CMacDocument*>(m_frame.m_app.OpenDocumentFile(path))) doc->GoToRow(line);
}

bool MainFrameMacroWindow::ShowMacroStopLine(const std::string& path, int row) {
    if (m_frame.m_app.m_pMacroTemplate == nullptr || path.empty()) return false;
    auto* doc = dynamic_cast<CMacDocument*>(m_frame.m_app.OpenDocumentFile(path));
    if (doc == nullptr) return false;
    doc->RepaintRow(row);
    doc->GoToRow(row);
    return true;
}

void MainFrameMacroWindow::RepaintMacroRow(const std::string& path, int row) {
    if (auto* doc = dynamic_cast<CMacDocument*>(m_frame.m_app.FindOpenDocument(path))) doc->RepaintRow(row);
}

void MainFrameMacroWindow::RefillWatchWindow(const std::vector<std::string>& lines) {
    if (CWatchDlg* watch = m_frame.WatchWindow()) watch->Refill(lines);
}

bool MainFrameMacroWindow::ShowMacroListBox(const ListBox& box) {
    CMainFrame& f = m_frame;
    if (!f.m_pListBoxDlg) {
        // A window of its own, as the class library's dialogs without owner are.
        f.m_pListBoxDlg = new CMacroListBoxDlg(nullptr);
        f.m_pListBoxDlg->onEnded = [&f](int code, int selected, const std::string& text) {
            if (f.m_pMacroHost) f.m_pMacroHost->ListBoxEnded(code, selected, text);
        };
    }
    CMacroListBoxDlg& dlg = *f.m_pListBoxDlg;
    dlg.m_astrItems = box.items;
    dlg.m_nSelected = box.selected;
    dlg.m_strTitle = box.title;
    dlg.m_strCaption = box.caption;
    dlg.m_astrButtons = box.buttons;
    dlg.ShowList();
    return true;
}

bool MainFrameMacroWindow::ShowMacroMsgBox(int type, int seconds, const std::string& text, const std::string& caption) {
    CMainFrame& f = m_frame;
    delete f.m_pModelessMsgBox.data();
    auto* box = new CMacroModelessMsgBox(static_cast<unsigned>(type), seconds, text, caption, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    f.m_pModelessMsgBox = box;
    box->onEnded = [&f, box](int result) {
        if (f.m_pMacroHost) f.m_pMacroHost->MsgBoxEnded(result);
        box->deleteLater();
    };
    box->show();
    return true;
}

std::optional<std::string> MainFrameMacroWindow::RunMacroInputBox(const std::string& prompt, const std::string& title,
                                                                  const std::string& answer, int seconds, bool mask) {
    CMacroInputBoxDlg box(prompt, title, answer, seconds, mask, &m_frame);
    box.exec();
    return box.Answer();
}

void MainFrameMacroWindow::MacroStateChanged(bool running, int debugState, const std::string& path) {
    const bool started = running && !m_frame.m_bMacroRunning;
    m_frame.SetMacroTitle(running, TitleState(debugState), GetFileNamePart(path));
    if (started) {
        // The watch window of the last run comes back with the next.
        if (m_frame.m_bWatchWanted) m_frame.OnMacroWatch();
        return;
    }
    if (running) return;
    // The run's dialogs go with it.
    delete m_frame.m_pListBoxDlg.data();
    delete m_frame.m_pModelessMsgBox.data();
    // The watch window closes with the run and is remembered for the next one.
    m_frame.m_bWatchWanted = m_frame.WatchWindow() != nullptr;
    if (CWatchDlg* watch = m_frame.WatchWindow()) watch->close();
    m_frame.m_app.m_bMacroStopAsked = false;
    // A macro that asked for the program's end gets it now that it is over.
    if (m_frame.m_app.m_bExitAfterMacro) m_frame.m_app.m_bExitRequested = true;
}

void MainFrameMacroWindow::ExitAfterMacro() { m_frame.m_app.m_bExitAfterMacro = true; }

bool MainFrameMacroWindow::PasswordAllowed() { return m_frame.m_app.m_bAllowPassword; }

namespace {

CKvlDoc* TerminalOfDocument(AppDocument* doc) {
    auto* source = dynamic_cast<TerminalDocumentSource*>(doc);
    return source ? source->GetTerminalDocument() : nullptr;
}

}  // namespace

CKvlDoc* MainFrameMacroWindow::NewTerminal() {
    AppDocTemplate* tmpl = m_frame.m_app.m_pTermTemplate;
    return tmpl ? TerminalOfDocument(tmpl->OpenDocumentFile({})) : nullptr;
}

CKvlDoc* MainFrameMacroWindow::OpenTerminal(std::string_view path) {
    const CKvlApp& app = m_frame.m_app;
    const std::string& folder = app.m_strTermDir[app.m_nDirSet == 1 ? 1 : 0];
    return TerminalOfDocument(m_frame.m_app.OpenDocumentFile(CombineFolderFile(path, folder)));
}

bool MainFrameMacroWindow::SaveTerminal(CKvlDoc& doc, std::string_view path) {
    if (path.empty()) return doc.DoFileSave();
    const CKvlApp& app = m_frame.m_app;
    return doc.DoSave(CombineFolderFile(path, app.m_strTermDir[app.m_nDirSet == 1 ? 1 : 0]));
}

void MainFrameMacroWindow::CloseTerminal(CKvlDoc& doc) {
    AppDocTemplate* tmpl = m_frame.m_app.m_pTermTemplate;
    if (!tmpl) return;
    for (AppDocument* d : tmpl->GetDocuments()) {
        if (TerminalOfDocument(d) != &doc) continue;
        if (d->SaveModified()) d->OnCloseDocument();
        return;
    }
}

bool MainFrameMacroWindow::SetScreenFont(int height, std::string_view face) {
    if (height >= 0) g_lfFont.lfHeight = -height;
    if (!face.empty()) {
        // A face name holds 31 bytes, never half a character.
        std::size_t end = 0;
        while (end < face.size()) {
            const std::size_t n = platform::codepage::CharLength(face, end);
            if (end + n > 31) break;
            end += n;
        }
        g_lfFont.lfFaceName.assign(face.substr(0, end));
    }
    CMyView::CreateFonts();
    m_frame.m_app.m_bRefreshViews = true;
    return true;
}

bool MainFrameMacroWindow::GetScreenFont(int& height, std::string& face) {
    height = -g_lfFont.lfHeight;
    face = g_lfFont.lfFaceName;
    return true;
}

bool MainFrameMacroWindow::ShowChatBar(bool show) {
    m_frame.ShowChatBar(show);
    return true;
}

bool MainFrameMacroWindow::ChatBarShown() { return m_frame.m_wndChatBar != nullptr && m_frame.m_wndChatBar->isVisible(); }

void CMainFrame::CreateMacroHost() {
    m_pMacroWindow = std::make_unique<MainFrameMacroWindow>(*this);
    m_pMacroHost = std::make_unique<ProgramMacroHost>(m_loop, *m_pMacroWindow);
    m_pDebugger = std::make_unique<MacroDebugger>(*m_pMacroHost, *m_pMacroWindow);
    if (m_pLines) m_pLines->SetMacroHost(m_pMacroHost.get());
}

void CMainFrame::DestroyMacroHost() {
    if (m_pLines && m_pLines->MacroHost() == m_pMacroHost.get()) m_pLines->SetMacroHost(nullptr);
    // The debugger goes first and tells the host, so that a run's last requests find no debugger;
    // the host then stops the run and waits for it.
    if (m_pMacroHost) m_pMacroHost->AbortMacro();
    delete m_pWatchDlg.data();
    delete m_pListBoxDlg.data();
    delete m_pModelessMsgBox.data();
    m_pDebugger.reset();
    m_pMacroHost.reset();
}

CWatchDlg* CMainFrame::WatchWindow() const { return m_pWatchDlg.data(); }
CMacroListBoxDlg* CMainFrame::MacroListBox() const { return m_pListBoxDlg.data(); }
CMacroModelessMsgBox* CMainFrame::MacroMsgBox() const { return m_pModelessMsgBox.data(); }

void CMainFrame::OnMacroEdit() {
    std::string path;
    if (IsMacroRunning() && m_pMacroHost) {
        path = m_pMacroHost->MacroPath();
    } else if (m_strMainMacro.empty()) {
        OnMacroSelect();
        return;
    } else {
        path = m_app.MakeMacroPath(m_strMainMacro);
    }
    if (!path.empty() && m_app.m_pMacroTemplate) m_app.m_pMacroTemplate->OpenDocumentFile(path);
}

void CMainFrame::OnMacroPause() {
    if (m_pDebugger) m_pDebugger->Pause();
}

void CMainFrame::OnMacroAbort() {
    if (m_pDebugger) m_pDebugger->Abort();
}

void CMainFrame::OnMacroBreakpoints() {
    if (!m_pDebugger || m_strMainMacro.empty()) return;
    const std::string file = m_app.MakeMacroPath(m_strMainMacro);
    if (runBreakpointDialog) {
        runBreakpointDialog(*m_pDebugger, file);
    } else {
        CBreakpointDlg box(*m_pDebugger, file, this);
        box.exec();
    }
    // The macro windows show the break points as they are now.
    for (AppDocument* doc : m_app.m_pMacroTemplate ? m_app.m_pMacroTemplate->GetDocuments() : std::vector<AppDocument*>{})
        doc->UpdateAllViews();
}

void CMainFrame::OnMacroWatch() {
    if (!m_pDebugger || !IsMacroRunning()) return;
    if (!m_pWatchDlg) {
        // A window of its own, not kept above the main window.
        m_pWatchDlg = new CWatchDlg(*m_pDebugger, nullptr);
        m_pWatchDlg->show();
    }
    m_pWatchDlg->Refill(m_pDebugger->WatchLines());
}

void CMainFrame::OnToggleWatchWindow() {
    if (m_pWatchDlg) {
        m_pWatchDlg->close();
        return;
    }
    OnMacroWatch();
}

void CMainFrame::WatchWord(const std::string& word) {
    if (!IsMacroRunning()) return;
    OnMacroWatch();
    if (m_pWatchDlg) m_pWatchDlg->AddName(word);
}

void CMainFrame::SelectMainMacro(const std::string& path) {
    if (IsMacroRunning() || path.empty()) return;
    m_strMainMacro = path;
    m_strMainMacroTitle = GetFileNamePart(path);
}

void CMainFrame::ShowMacroContextMenu(QWidget& view, QPoint globalPos) {
    for (QWidget* w = view.parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CMyChildFrame*>(w)) {
            m_mdiArea->setActiveSubWindow(frame);
            frame->SetActiveView(&view);
            break;
        }
    }
    if (!m_macroContextMenu) m_macroContextMenu = CreateCommandMenu(MacroContextMenu(), *this, this, true);
    m_macroContextMenu->popup(globalPos);
}

bool CMainFrame::StartMacro(std::string_view path, bool step) {
    return StartMacroOn(path, step, nullptr);
}

bool CMainFrame::StartMacroOn(std::string_view path, bool step, CKvlDoc* terminal) {
    if (!m_pMacroHost) return false;
    return m_pMacroHost->StartMacro(path, step, terminal);
}

void CMainFrame::StopMacro() {
    if (m_pMacroHost && m_pMacroHost->IsMacroRunning()) m_pMacroHost->AbortMacro();
}

void CMainFrame::OnMacroSelect() {
    if (IsMacroRunning()) return;
    std::string folder = m_app.MakeMacroPath("");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::vector<FileFilter> filters = ParseFilterString(resources::LoadString(kIdsMacroFilter));
    int index = m_nMacroFilterIndex;
    std::string path;
    m_bMacroSelectEdits = false;
    if (promptMacroFile) {
        if (!promptMacroFile(path, filters, folder, index)) return;
    } else {
        CMacroFileDialog box(filters, this, m_app.m_bUseCustomTemplate);
        box.m_strInitialDir = folder;
        box.m_nFilterIndex = index;
        if (box.DoModal() != CMySortFileDialog::IDOK) return;
        path = box.GetPathName();
        index = box.FilterIndex();
        m_bMacroSelectEdits = box.m_bEdit;
    }
    m_nMacroFilterIndex = index;
    if (path.empty()) return;
    m_strMainMacro = path;
    m_strMainMacroTitle = GetFileNamePart(path);
    if (m_pRecentMacroList) m_pRecentMacroList->Add(path);
    // The box's Edit opens the file in its window instead of running it.
    if (m_bMacroSelectEdits) {
        m_bMacroSelectEdits = false;
        OnMacroEdit();
        return;
    }
    OnMacroRun();
}

void CMainFrame::OnMacroRun() {
    if (IsMacroRunning()) {
        if (m_pDebugger) m_pDebugger->Run();
        return;
    }
    if (m_strMainMacro.empty()) {
        OnMacroSelect();
        return;
    }
    StartMacroOn(m_strMainMacro, false, nullptr);
}

void CMainFrame::OnMacroStep() {
    if (IsMacroRunning()) {
        if (m_pDebugger) m_pDebugger->Step();
        return;
    }
    if (m_strMainMacro.empty()) return;
    StartMacroOn(m_strMainMacro, true, nullptr);
}

void CMainFrame::OnRecentMacro(unsigned id) {
    if (IsMacroRunning() || !m_pRecentMacroList) return;
    const int index = static_cast<int>(id - ID_MACRO_MRU_FIRST);
    if (index < 0 || index >= m_pRecentMacroList->GetSize()) return;
    const std::string path = (*m_pRecentMacroList)[index];
    if (!platform::fs::Exists(path)) {
        m_app.Ui().MessageBox(resources::LoadString(kIdsFileNotFound), MessageButtons::kOk,
                              MessageIcon::kExclamation);
        m_pRecentMacroList->Remove(index);
        return;
    }
    m_strMainMacro = path;
    m_strMainMacroTitle = GetFileNamePart(path);
    m_pRecentMacroList->Add(path);
    OnMacroRun();
}

bool CMainFrame::OnMacroCommand(unsigned id) {
    if (id >= ID_MACRO_MRU_FIRST && id < ID_MACRO_MRU_FIRST + kMacroMruMax) {
        OnRecentMacro(id);
        return true;
    }
    switch (id) {
        case ID_MACRO_SELECT:
            OnMacroSelect();
            return true;
        case ID_MACRO_RUN:
            OnMacroRun();
            return true;
        case ID_MACRO_STEP:
            OnMacroStep();
            return true;
        case ID_MACRO_EDIT:
            OnMacroEdit();
            return true;
        case ID_MACRO_PAUSE:
            OnMacroPause();
            return true;
        case ID_MACRO_ABORT:
            OnMacroAbort();
            return true;
        case ID_MACRO_BREAKPOINTS:
        case ID_MACRO_BREAKPOINTS2:
            OnMacroBreakpoints();
            return true;
        case ID_MACRO_WATCH:
        case ID_MACRO_WATCH2:
            OnMacroWatch();
            return true;
        case ID_MACRO_WATCH_WINDOW:
            OnToggleWatchWindow();
            return true;
        default:
            return false;
    }
}

bool CMainFrame::OnUpdateMacroCommand(unsigned id, CommandUi& ui) {
    const bool running = IsMacroRunning();
    if (id >= ID_MACRO_MRU_FIRST && id < ID_MACRO_MRU_FIRST + kMacroMruMax) {
        ui.enabled = !running;
        return true;
    }
    // The running macro's file name, else the chosen one's.
    const std::string name = running ? GetFileNamePart(m_pMacroHost->MacroPath()) : m_strMainMacroTitle;
    const int state = m_pMacroHost ? m_pMacroHost->Context().nDebugState.load() : 0;
    switch (id) {
        case ID_MACRO_SELECT:
            ui.enabled = !running;
            return true;
        case ID_MACRO_RUN:
            ui.text = std::string(resources::LoadString(kIdsRunText)) + name;
            ui.enabled = (!running || state != 0) && !(m_pMacroHost && m_pMacroHost->IsMacroDialogShown());
            return true;
        case ID_MACRO_STEP:
            ui.text = std::string(resources::LoadString(kIdsStepText)) + name;
            ui.enabled = (!running || state != 1) && !m_strMainMacro.empty() && !(m_pMacroHost && m_pMacroHost->IsMacroDialogShown());
            return true;
        case ID_MACRO_EDIT:
            ui.text = std::string(resources::LoadString(kIdsEditText)) + name;
            ui.enabled = true;
            return true;
        case ID_MACRO_PAUSE:
            ui.enabled = m_pDebugger && m_pDebugger->CanPause();
            return true;
        case ID_MACRO_ABORT:
            ui.enabled = m_pDebugger && m_pDebugger->CanAbort();
            return true;
        case ID_MACRO_BREAKPOINTS:
        case ID_MACRO_BREAKPOINTS2:
            ui.enabled = !m_strMainMacro.empty();
            return true;
        case ID_MACRO_WATCH:
        case ID_MACRO_WATCH2:
            ui.enabled = m_pDebugger && m_pDebugger->CanWatch();
            return true;
        case ID_MACRO_WATCH_WINDOW:
            ui.enabled = m_pDebugger && m_pDebugger->CanWatch();
            ui.checked = m_pWatchDlg != nullptr;
            return true;
        default:
            return false;
    }
}
