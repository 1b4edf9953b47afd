/*
 * Pairs nearly every request the application makes with one journal line and a small change of
 * in-memory state. The UI object holds the journal, the event loop and the queues of scripted
 * answers; the templates, documents and main window it leads to write into that same journal, so
 * it must outlive them. A template owns its documents, while ownership of templates and window
 * passes to the caller and the UI keeps raw pointers for tests. Creation requests are written down
 * before the failure flags are looked at, so a failed one is recorded too.
 */
#include "tests/app/core/stand_ins.h"

#include <unistd.h>

#include <algorithm>

#include "platform/fs.h"

namespace {

// Compares the last ext.size() bytes and folds only A to Z, without the locale: "HOST.KVL" ends
// with ".kvl". An empty `ext` matches everything, and a shorter `s` is turned away first, since
// the index subtraction below would wrap.
bool EndsWithNoCase(std::string_view s, std::string_view ext) {
    if (s.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char a = s[s.size() - ext.size() + i], b = ext[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// ---- journal --------------------------------------------------------------------------------------------

void Journal::Add(std::string line) {
    // Escaping and the prefix concern the descriptor only: `lines_` keeps the text as given, so
    // what tests compare is unescaped.
    if (fd >= 0) {
        // Line ends inside a name are written escaped, so that one event stays one line of the log.
        std::string out = prefix;
        for (char c : line) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\\') {
                // Doubling the backslash keeps a backslash followed by the letter n in a name
                // apart from an escaped line end.
                out += "\\\\";
            } else {
                out.push_back(c);
            }
        }
        out.push_back('\n');
        ssize_t n = ::write(fd, out.data(), out.size());
        (void)n;
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> Journal::With(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// ---- documents ------------------------------------------------------------------------------------------

StandInDocument::StandInDocument(StandInTemplate& owner, std::string title, std::string path)
    : owner(owner), title(std::move(title)), path(std::move(path)) {}

DocKind StandInDocument::GetDocKind() const {
    return owner.kind;
}

void StandInDocument::SetPathName(std::string_view p, bool addToRecentList) {
    path = p;
    owner.journal.Add("title " + title + (addToRecentList ? " recent" : ""));
}

bool StandInDocument::SaveModified() {
    owner.journal.Add("ask " + title);
    return !refuseClose;
}

void StandInDocument::OnCloseDocument() {
    owner.journal.Add("close " + title);
    // The template holds the only owning pointer, so this destroys the document: the journal line
    // has to come first and no member may be touched afterwards.
    owner.Remove(this);
}

void StandInDocument::UpdateAllViews() {
    owner.journal.Add("views " + title);
}

void StandInDocument::OnFileSave() {
    owner.journal.Add("save " + title);
    modified = false;
}

void StandInDocument::RewrapAll() {
    owner.journal.Add("rewrap " + title);
}

bool StandInDocument::SendLineByte(uint8_t byte) {
    sent.push_back(static_cast<char>(byte));
    return true;
}

// ---- templates ------------------------------------------------------------------------------------------

std::vector<AppDocument*> StandInTemplate::GetDocuments() const {
    std::vector<AppDocument*> out;
    for (const auto& d : docs) out.push_back(d.get());
    return out;
}

std::string StandInTemplate::Extension() const {
    switch (kind) {
        case DOCKIND_TERMINAL:
            return ".kvl";
        case DOCKIND_TEXT:
            return ".txt";
        case DOCKIND_MACRO:
            return ".mac";
        case DOCKIND_LOG:
            return ".log";
    }
    return {};
}

// The exact, case-sensitive path comparison comes before the extension, so an open document wins
// whatever it is called. A path that is not open is never refused: for a text template "a.TXT" is
// native and "a.log" foreign.
DocMatch StandInTemplate::MatchDocType(std::string_view path, AppDocument** open) const {
    *open = nullptr;
    for (const auto& d : docs) {
        if (d->path == path) {
            *open = d.get();
            return DocMatch::kYesAlreadyOpen;
        }
    }
    return EndsWithNoCase(path, Extension()) ? DocMatch::kYesAttemptNative : DocMatch::kYesAttemptForeign;
}

AppDocument* StandInTemplate::OpenDocumentFile(std::string_view path) {
    if (!platform::fs::Exists(path)) {
        journal.Add("open failed " + std::string(path));
        return nullptr;
    }
    journal.Add("open " + std::string(path));
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole name becomes
    // the title; "/l/host.kvl" gives 2 + 1 = 3 and "host.kvl".
    std::string title(path.substr(path.rfind('/') + 1));
    return &Add(title, std::string(path));
}

void StandInTemplate::ActivateDocument(AppDocument* doc) {
    journal.Add("activate " + static_cast<StandInDocument*>(doc)->title);
}

bool StandInTemplate::CreateFrameForDocument(AppDocument* doc) {
    journal.Add("new frame " + static_cast<StandInDocument*>(doc)->title);
    return true;
}

// The reference stays good while the vector grows, because the documents live on the heap; it ends
// when Remove takes the document out.
StandInDocument& StandInTemplate::Add(std::string title, std::string path) {
    docs.push_back(std::make_unique<StandInDocument>(*this, std::move(title), std::move(path)));
    return *docs.back();
}

void StandInTemplate::Remove(StandInDocument* doc) {
    docs.erase(std::remove_if(docs.begin(), docs.end(), [doc](const auto& d) { return d.get() == doc; }),
               docs.end());
}

// ---- main window ----------------------------------------------------------------------------------------

void StandInMainWindow::ShowFromSavedPlacement() {
    visible = true;
    ui.journal.Add("show main window");
}

void StandInMainWindow::BringToFront() {
    ui.journal.Add("bring to front");
}

void StandInMainWindow::RefreshToolBars() {
    ui.journal.Add("refresh bars");
}

bool StandInMainWindow::StartMacro(std::string_view path, bool step) {
    ui.journal.Add("start macro " + std::string(path) + (step ? " step" : ""));
    macroRunning = macrosKeepRunning;
    return true;
}

void StandInMainWindow::StopMacro() {
    ui.journal.Add("stop macro");
    if (stopEndsMacro) macroRunning = false;
}

void StandInMainWindow::Close() {
    ui.journal.Add("close request");
    // The application decides: when SaveAllModified returns false the window stays visible and the
    // loop goes on.
    if (app.SaveAllModified()) {
        visible = false;
        ui.journal.Add("main window closed");
        ui.loop.Quit(0);
    }
}

void StandInMainWindow::PrepareSaveLayouts() {
    ui.journal.Add("prepare layouts");
}

void StandInMainWindow::RestoreActiveChildLayout(const std::array<int, 13>& layout) {
    std::string line = "layout";
    for (int v : layout) line += " " + std::to_string(v);
    ui.journal.Add(line);
}

void StandInMainWindow::RestoreToolBarKind() {
    ui.journal.Add("tool-bar kind");
}

void StandInMainWindow::SaveBarState() {
    ui.journal.Add("save bars");
}

void StandInMainWindow::ShowStatusText(std::string_view text, int sound) {
    ui.journal.Add("status " + std::string(text) + " sound " + std::to_string(sound));
}

// ---- toolkit --------------------------------------------------------------------------------------------

StandInUi::StandInUi() = default;

// Scripted answers are taken in order and are not checked against `buttons`, so a script can give
// Cancel to any box.
MessageAnswer StandInUi::MessageBox(std::string_view text, MessageButtons buttons, MessageIcon, bool) {
    journal.Add("message " + std::string(text));
    if (!answers.empty()) {
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (buttons) {
        case MessageButtons::kOk:
        case MessageButtons::kOkCancel:
            return MessageAnswer::kOk;
        case MessageButtons::kYesNo:
            return MessageAnswer::kNo;
    }
    return MessageAnswer::kOk;
}

bool StandInUi::AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) {
    journal.Add("sound not found " + std::string(eventLabel) + " " + std::string(file));
    SoundAnswer a{false, false};
    if (!soundAnswers.empty()) {
        a = soundAnswers.front();
        soundAnswers.pop_front();
    }
    *dontShowAgain = a.dontShowAgain;
    return a.setNow;
}

std::unique_ptr<AppDocTemplate> StandInUi::CreateDocTemplate(CKvlApp&, DocKind kind) {
    journal.Add("template " + std::to_string(kind));
    if (failTemplates) return nullptr;
    auto t = std::make_unique<StandInTemplate>(kind, journal);
    // Template(kind) uses the kind as the index into this list, so templates have to be created in
    // the order of the kind values, from 0 up.
    templates.push_back(t.get());
    return t;
}

std::unique_ptr<MainWindow> StandInUi::CreateMainWindow(CKvlApp& app) {
    journal.Add("main window");
    if (beforeMainWindow) beforeMainWindow();
    if (failMainWindow) return nullptr;
    auto w = std::make_unique<StandInMainWindow>(app, *this);
    // Copied once: a test sets the flag before the start, or later on the window itself.
    w->macrosKeepRunning = macrosKeepRunning;
    main = w.get();
    return w;
}

void StandInUi::AddToRecentDocuments(std::string_view path) {
    journal.Add("desktop recent " + std::string(path));
}

void StandInUi::PumpWaitingMessages() {
    loop.ProcessPending();
}

bool StandInUi::ShowDllNotFound(std::string_view names) {
    journal.Add("dll not found [" + std::string(names) + "]");
    return dllNotFoundDontShowAgain;
}

void StandInUi::ShowDllVersion(std::string_view name, std::string_view version, std::string_view lowest) {
    journal.Add("dll version " + std::string(name) + " " + std::string(version) + " " + std::string(lowest));
}

int StandInUi::ShowExtractDialog(ExtractDialogState& state) {
    journal.Add("extract dialog " + state.name + " -> " + state.folder);
    // Taken before the answer is applied, so tests see what the application passed in.
    extractShown = state;
    ExtractAnswer a;
    if (!extractAnswers.empty()) {
        a = extractAnswers.front();
        extractAnswers.pop_front();
    } else {
        a.tool = state.tool;
        a.openFolder = state.openFolder;
    }
    // A scripted answer overwrites both flags, even those left at false; only the folder can be
    // left alone.
    if (!a.folder.empty()) state.folder = a.folder;
    state.tool = a.tool;
    state.openFolder = a.openFolder;
    return a.result;
}

std::optional<std::string> StandInUi::AskArchiveFile(std::string_view folder, int& filterIndex) {
    journal.Add("archive box " + std::string(folder) + " filter " + std::to_string(filterIndex));
    // The line above has the filter the box opened with; the caller gets the scripted one, even
    // when no file is chosen.
    filterIndex = archiveFilter;
    return archiveFile;
}
