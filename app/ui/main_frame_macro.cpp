// The main window's macro host and its commands: choosing, running and stepping the chosen macro and
// the recent macros. The run itself is ProgramMacroHost's; this file lends it the window's parts.
#include <QApplication>
#include <QString>

#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "macro/macro_library.h"
#include "macro/macro_types.h"
#include "base/strings.h"
#include "gui/file_dialog.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_source.h"

namespace {

// Connects the macro runner to the main window in both directions. CMainFrame keeps the chosen
// macro in m_strMainMacro, and its commands start it through StartMacroOn, which refuses until
// CreateMacroHost has been called. While a macro runs, the host reaches folders, documents,
// terminals and messages through MainFrameMacroWindow. MacroStateChanged reports progress back to
// the title and, at the end of a run, carries out an exit that the macro asked for.
constexpr unsigned kIdsMacroFilter = 16456;
constexpr unsigned kIdsRunText = 16389;
constexpr unsigned kIdsStepText = 16391;
constexpr unsigned kIdsFileNotFound = 18246;

// State 0 and any number not listed count as plain running.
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
    // Every value other than 1 selects set 0, so the index can only be 0 or 1.
    const int set = app.m_nDirSet == 1 ? 1 : 0;
    switch (request) {
        case macro::MRQ_GET_KVLPATH: return app.m_strTermDir[set];
        case macro::MRQ_GET_TEXTPATH: return app.m_strTextDir[set];
        case macro::MRQ_GET_UPPATH: return app.m_strSendDir[set];
        case macro::MRQ_GET_DOWNPATH: return app.m_strReceiveDir[set];
        case macro::MRQ_GET_EXTRACTPATH: return app.m_strExtractDir[set];
        case macro::MRQ_GET_LOGPATH: return app.m_strLogDir[set];
        case macro::MRQ_GET_MACROPATH: return app.m_strMacroDir[set];
        // The program folder is the one folder here that does not depend on the chosen set.
        case macro::MRQ_GET_APPPATH: return app.m_strProgramDir;
        default: return {};
    }
}

// Returns 0 for success or a message id for failure. Saving or closing a document that is not open
// does nothing and still counts as success.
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
            // SaveModified comes first and can refuse, in which case the document stays open. The
            // macro gets 0 in either case.
            if (AppDocument* doc = app.FindOpenDocument(path); doc && doc->SaveModified()) doc->OnCloseDocument();
            return 0;
        case macro::MRQ_FILE_SAVEALL:
            app.OnFileSaveAll();
            return 0;
        case macro::MRQ_FILE_NEW: {
            // Kind 0 is a terminal, 1 a text, and any other number a macro.
            AppDocTemplate* tmpl = kind == 0 ? app.m_pTermTemplate : kind == 1 ? app.m_pTextTemplate : app.m_pMacroTemplate;
            // The question whether documents can be made exists only in CMyDocTemplate; for a
            // template of another class the cast gives null and the test is skipped.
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
    // An empty name stays empty. MakeMacroPath turns an empty name into the macro folder, as
    // OnMacroSelect uses it, and that would be no macro file.
    if (name.empty()) return {};
    return m_frame.m_app.MakeMacroPath(name);
}

void MainFrameMacroWindow::ShowMacroStatus(std::string_view text, int sound) { m_frame.ShowStatusText(text, sound); }

void MainFrameMacroWindow::ShowMacroError(std::string_view text) {
    m_frame.m_app.Ui().MessageBox(text, MessageButtons::kOk, MessageIcon::kExclamation);
}

void MainFrameMacroWindow::OpenMacroAt(const std::string& path, int /*line*/) {
    // Only a macro document can show the line; until the macro editor is there nothing opens, so that
    // the macro file is not taken for a document of another kind.
    if (m_frame.m_app.m_pMacroTemplate == nullptr || path.empty()) return;
    m_frame.m_app.OpenDocumentFile(path);
}

void MainFrameMacroWindow::MacroStateChanged(bool running, int debugState, const std::string& path) {
    m_frame.SetMacroTitle(running, TitleState(debugState), GetFileNamePart(path));
    if (running) return;
    // Cleared at the end of each run, so that a stop asked for in this run does not carry over to
    // the next.
    m_frame.m_app.m_bMacroStopAsked = false;
    // A macro that asked for the program's end gets it now that it is over.
    if (m_frame.m_app.m_bExitAfterMacro) m_frame.m_app.m_bExitRequested = true;
}

// Only notes the wish, because the macro is still running; MacroStateChanged turns it into the
// real exit request once the run has ended.
void MainFrameMacroWindow::ExitAfterMacro() { m_frame.m_app.m_bExitAfterMacro = true; }

bool MainFrameMacroWindow::PasswordAllowed() { return m_frame.m_app.m_bAllowPassword; }

namespace {

// Also takes null: a document that failed to open, like one that holds no terminal, gives null, so
// callers can pass the result of an open call straight in.
CKvlDoc* TerminalOfDocument(AppDocument* doc) {
    auto* source = dynamic_cast<TerminalDocumentSource*>(doc);
    return source ? source->GetTerminalDocument() : nullptr;
}

}  // namespace

CKvlDoc* MainFrameMacroWindow::NewTerminal() {
    AppDocTemplate* tmpl = m_frame.m_app.m_pTermTemplate;
    // The empty path makes the template create a new document instead of reading a file.
    return tmpl ? TerminalOfDocument(tmpl->OpenDocumentFile({})) : nullptr;
}

CKvlDoc* MainFrameMacroWindow::OpenTerminal(std::string_view path) {
    const CKvlApp& app = m_frame.m_app;
    const std::string& folder = app.m_strTermDir[app.m_nDirSet == 1 ? 1 : 0];
    return TerminalOfDocument(m_frame.m_app.OpenDocumentFile(CombineFolderFile(path, folder)));
}

bool MainFrameMacroWindow::SaveTerminal(CKvlDoc& doc, std::string_view path) {
    // Without a path the document's own save is used; with one, the name is first combined with
    // the terminal folder of the current set.
    if (path.empty()) return doc.DoFileSave();
    const CKvlApp& app = m_frame.m_app;
    return doc.DoSave(CombineFolderFile(path, app.m_strTermDir[app.m_nDirSet == 1 ? 1 : 0]));
}

void MainFrameMacroWindow::CloseTerminal(CKvlDoc& doc) {
    AppDocTemplate* tmpl = m_frame.m_app.m_pTermTemplate;
    if (!tmpl) return;
    // The macro knows only the terminal, but closing is done by the document that holds it, so
    // that document is looked up among the template's documents.
    for (AppDocument* d : tmpl->GetDocuments()) {
        if (TerminalOfDocument(d) != &doc) continue;
        if (d->SaveModified()) d->OnCloseDocument();
        // Closing may change the list being walked, so the loop must not go on after it.
        return;
    }
}

void CMainFrame::CreateMacroHost() {
    m_pMacroWindow = std::make_unique<MainFrameMacroWindow>(*this);
    // The host keeps using the window object made just before, so that one has to exist first.
    m_pMacroHost = std::make_unique<ProgramMacroHost>(m_loop, *m_pMacroWindow);
    if (m_pLines) m_pLines->SetMacroHost(m_pMacroHost.get());
}

void CMainFrame::DestroyMacroHost() {
    // Only this window's own host is withdrawn; another one registered in the meantime stays. It
    // must happen before the reset, or m_pLines would be left with a pointer to a deleted host.
    if (m_pLines && m_pLines->MacroHost() == m_pMacroHost.get()) m_pLines->SetMacroHost(nullptr);
    m_pMacroHost.reset();
}

bool CMainFrame::StartMacro(std::string_view path, bool step) {
    return StartMacroOn(path, step, nullptr);
}

bool CMainFrame::StartMacroOn(std::string_view path, bool step, CKvlDoc* terminal) {
    // The menu commands end up here with a null terminal, and so does StartMacro; only a direct
    // caller names one.
    if (!m_pMacroHost) return false;
    return m_pMacroHost->StartMacro(path, step, terminal);
}

void CMainFrame::StopMacro() {
    if (m_pMacroHost && m_pMacroHost->IsMacroRunning()) m_pMacroHost->AbortMacro();
}

void CMainFrame::OnMacroSelect() {
    // The chosen macro must not change during a run, so each command that could replace it begins
    // with this test.
    if (IsMacroRunning()) return;
    std::string folder = m_app.MakeMacroPath("");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::vector<FileFilter> filters = ParseFilterString(resources::LoadString(kIdsMacroFilter));
    int index = m_nMacroFilterIndex;
    std::string path;
    if (promptMacroFile) {
        if (!promptMacroFile(path, filters, folder, index)) return;
    } else {
        CMySortFileDialog box(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, {}, {}, filters, this,
                              m_app.m_bUseCustomTemplate);
        box.m_strInitialDir = folder;
        box.m_nFilterIndex = index;
        if (box.DoModal() != CMySortFileDialog::IDOK) return;
        path = box.GetPathName();
        index = box.FilterIndex();
    }
    // Kept from here on even if the path turns out empty, but not after a cancelled box.
    m_nMacroFilterIndex = index;
    if (path.empty()) return;
    m_strMainMacro = path;
    m_strMainMacroTitle = GetFileNamePart(path);
    if (m_pRecentMacroList) m_pRecentMacroList->Add(path);
    // Choosing a macro also runs it. OnMacroRun calls back into OnMacroSelect only while
    // m_strMainMacro is empty, and it has just been set to a path that is not, so the two cannot
    // call each other endlessly.
    OnMacroRun();
}

void CMainFrame::OnMacroRun() {
    if (IsMacroRunning()) return;
    if (m_strMainMacro.empty()) {
        OnMacroSelect();
        return;
    }
    StartMacroOn(m_strMainMacro, false, nullptr);
}

void CMainFrame::OnMacroStep() {
    // Unlike OnMacroRun, stepping does not ask for a file when none has been chosen.
    if (IsMacroRunning() || m_strMainMacro.empty()) return;
    StartMacroOn(m_strMainMacro, true, nullptr);
}

void CMainFrame::OnRecentMacro(unsigned id) {
    if (IsMacroRunning() || !m_pRecentMacroList) return;
    // The entry's position is its id less the first one: the first id plus 2 gives index 2. The
    // list may have become shorter since the menu was built, hence the range test that follows.
    const int index = static_cast<int>(id - ID_MACRO_MRU_FIRST);
    if (index < 0 || index >= m_pRecentMacroList->GetSize()) return;
    // A copy, because Remove and Add below change the list the text comes from.
    const std::string path = (*m_pRecentMacroList)[index];
    if (!platform::fs::Exists(path)) {
        m_app.Ui().MessageBox(resources::LoadString(kIdsFileNotFound), MessageButtons::kOk,
                              MessageIcon::kExclamation);
        // A file that no longer exists is taken off the list once the message has been closed, and
        // the chosen macro stays as it was.
        m_pRecentMacroList->Remove(index);
        return;
    }
    m_strMainMacro = path;
    m_strMainMacroTitle = GetFileNamePart(path);
    m_pRecentMacroList->Add(path);
    OnMacroRun();
}

bool CMainFrame::OnMacroCommand(unsigned id) {
    // The whole range counts as handled, even when OnRecentMacro finds no entry for the id.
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
        default:
            return false;
    }
}

bool CMainFrame::OnUpdateMacroCommand(unsigned id, CommandUi& ui) {
    const bool running = IsMacroRunning();
    if (id >= ID_MACRO_MRU_FIRST && id < ID_MACRO_MRU_FIRST + kMacroMruMax) {
        // Matches the test at the start of OnRecentMacro, which ignores the recent files during a
        // run.
        ui.enabled = !running;
        return true;
    }
    // The running macro's file name, else the chosen one's.
    const std::string name = running ? GetFileNamePart(m_pMacroHost->MacroPath()) : m_strMainMacroTitle;
    // Read through an atomic load; without a host the state counts as 0.
    const int state = m_pMacroHost ? m_pMacroHost->Context().nDebugState.load() : 0;
    switch (id) {
        case ID_MACRO_SELECT:
            ui.enabled = !running;
            return true;
        case ID_MACRO_RUN:
            // The file name is appended to the loaded text, so the menu item shows which macro it
            // stands for; before any has been chosen the name is empty.
            ui.text = std::string(resources::LoadString(kIdsRunText)) + name;
            ui.enabled = !running || state != 0;
            return true;
        case ID_MACRO_STEP:
            ui.text = std::string(resources::LoadString(kIdsStepText)) + name;
            ui.enabled = (!running || state != 1) && !m_strMainMacro.empty();
            return true;
        default:
            return false;
    }
}
