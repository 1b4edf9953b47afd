/*
 * Ties a macro source file to its windows: one document object owns the text, child frames show
 * it, and the views in them handle the macro commands. Open loads or creates the text and
 * registers the document with its template; CreateFrame then adds a window whose close request
 * comes back to the document. Closing the last window asks about unsaved changes first, then
 * destroys frames and document together. What a view cannot know itself, such as colours,
 * breakpoints and whether a macro runs, it asks of the shared hooks in GetMacroViewServices.
 */
#include "editor/ui/mac_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QTimer>
#include <ctime>
#include <map>

#include "editor/edit_hint.h"
#include "editor/ui/doc_save.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kIdFileSaveAs = 57604;
constexpr std::size_t kUserNameMax = 70;

// The count is kept per template address for the life of the program. A missing entry starts at 0,
// so the first call gives 1, and a number is not reused when its document closes.
int NextUntitledNumber(const AppDocTemplate& tmpl) {
    static std::map<const AppDocTemplate*, int> numbers;
    return ++numbers[&tmpl];
}

CMacDocument::SaveNamePrompt& SaveNamePromptHook() {
    static CMacDocument::SaveNamePrompt prompt;
    return prompt;
}

std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The user's name cut on a character boundary.
std::string CutName(std::string_view name) {
    std::size_t end = 0;
    while (end < name.size()) {
        const std::size_t len = platform::codepage::CharLength(name, end);
        // A two-byte character that would start at byte 69 is left out: 69 + 2 = 71 is over 70, so
        // the name ends at 69 bytes without half a character.
        if (end + len > kUserNameMax) break;
        end += len;
    }
    return std::string(name.substr(0, end));
}

}  // namespace

MacroViewServices& GetMacroViewServices() {
    static MacroViewServices services;
    return services;
}

std::vector<std::string> MacroHeaderLines(std::string_view user, int64_t now) {
    using platform::codepage::FromUtf8;
    // Only the literals are converted. The user's name is joined as it comes, so the caller must
    // pass it in the same code page.
    std::vector<std::string> lines = {FromUtf8("' Kovlin マクロ"), FromUtf8("' 作成者: ") + CutName(user)};
    const auto t = static_cast<std::time_t>(now);
    std::tm local{};
    // A negative time, or one localtime_r cannot convert, gives no date line: the header then has
    // two lines instead of three.
    if (now >= 0 && localtime_r(&t, &local) != nullptr) {
        static const char* const kDays[] = {"日", "月", "火", "水", "木", "金", "土"};
        char date[32];
        std::snprintf(date, sizeof date, "%04d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        lines.push_back(FromUtf8(std::string("' 作成日: ") + date + "(" + kDays[local.tm_wday % 7] + ")"));
    }
    return lines;
}

// ---- the document ----------------------------------------------------------------------------------------

bool CMacDoc::OnNewDocument() {
    if (!CComDoc::OnNewDocument()) return false;
    const auto& userName = GetMacroViewServices().userName;
    const std::vector<std::string> header = MacroHeaderLines(userName ? userName() : std::string(), std::time(nullptr));
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto row = static_cast<int32_t>(i);
        // Each header line gets an empty row of its own first. A failure here fails the whole new
        // document, and Open then leaves it unregistered.
        if (!InsertEmptyLine(row)) return false;
        InsertText(TextPos{0, row}, header[i]);
    }
    // The header is where a new macro starts, not an edit of it: nothing to undo, nothing to save.
    ForgetUndo();
    SetModifiedFlag(false);
    return true;
}

// ---- the view --------------------------------------------------------------------------------------------

CMacView::CMacView(CMacDocument& owner, CComDoc& doc) : CComView(doc), m_owner(owner) {}

// The hook identifies a file by its path, so a macro not yet saved gets 0.
int CMacView::GetLineColorKind(int32_t row) const {
    const auto& kind = GetMacroViewServices().lineColorKind;
    const std::string path = Doc().GetPathName();
    if (!kind || path.empty()) return 0;
    return kind(path, row);
}

void CMacView::GetColorRuns(std::string_view text, std::vector<int32_t>& starts, std::vector<int>& kinds) const {
    // Cleared even when there is no hook, so runs left from another line are not taken for this
    // one's.
    starts.clear();
    kinds.clear();
    if (const auto& runs = GetMacroViewServices().colorRuns) runs(text, starts, kinds);
}

std::string CMacView::CaretWord() const { return GetWordAt(m_posCaret); }

void CMacView::BreakHere() {
    // Breakpoints are toggled by path and row, so an untitled macro must get a name first; if that
    // save is cancelled or fails, nothing is toggled.
    if (Doc().GetPathName().empty() && !m_owner.DoSave(true)) return;
    const std::string path = Doc().GetPathName();
    if (path.empty()) return;
    // The macro document turns wrapping off, which lets the caret's display row stand for the row
    // of the file.
    const int32_t row = m_ptCaret.row;
    if (const auto& toggle = GetMacroViewServices().toggleBreakpoint) toggle(path, row);
    m_owner.RepaintRow(row);
}

// Watching needs a running macro; running or selecting the file needs a path and no macro running.
// When such a condition fails the command still returns true, so it counts as handled although
// nothing happened.
bool CMacView::OnCommand(unsigned id) {
    using namespace mac_cmd;
    const MacroViewServices& services = GetMacroViewServices();
    const bool running = services.isMacroRunning && services.isMacroRunning();
    switch (id) {
        case ID_MACRO_BREAK_HERE:
            BreakHere();
            return true;
        case ID_MACRO_WATCH:
        case ID_MACRO_WATCH_WORD:
            if (running && services.watchWord) services.watchWord(CaretWord());
            return true;
        case ID_HELP:
            // Only for this view: otherwise the program's own help answers.
            if (!hasFocus() || !services.showHelp) return false;
            services.showHelp(CaretWord());
            return true;
        case ID_MACRO_RUN_THIS:
            if (!running && !Doc().GetPathName().empty() && services.runFile) services.runFile(Doc().GetPathName());
            return true;
        case ID_MACRO_SELECT_THIS:
            if (!running && !Doc().GetPathName().empty() && services.selectFile)
                services.selectFile(Doc().GetPathName());
            return true;
        case ID_CONTEXT_MENU: {
            // Below the caret's cell as it is shown.
            const QRect cell = CellsRect(m_ptCaret.row, m_ptCaret.column, m_ptCaret.column + 1);
            ShowContextMenuAt(mapToGlobal(cell.bottomLeft()));
            return true;
        }
        default:
            return CComView::OnCommand(id);
    }
}

bool CMacView::OnUpdateCommand(unsigned id, CommandUi& ui) {
    using namespace mac_cmd;
    const MacroViewServices& services = GetMacroViewServices();
    const bool running = services.isMacroRunning && services.isMacroRunning();
    switch (id) {
        case ID_MACRO_RUN_THIS:
        case ID_MACRO_SELECT_THIS:
            ui.enabled = !running;
            return true;
        case ID_MACRO_WATCH:
        case ID_MACRO_WATCH_WORD:
            ui.enabled = running;
            return true;
        case ID_MACRO_BREAK_HERE:
        case ID_CONTEXT_MENU:
            ui.enabled = true;
            return true;
        default:
            return CComView::OnUpdateCommand(id, ui);
    }
}

void CMacView::ShowContextMenuAt(QPoint globalPos) {
    if (const auto& show = GetMacroViewServices().showContextMenu) show(*this, globalPos);
}

void CMacView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenuAt(event->globalPos());
    event->accept();
}

// ---- the frame ---------------------------------------------------------------------------------------------

CMacroFrame::CMacroFrame(CMacDocument* doc, QWidget* parent)
    : CMyChildFrame(doc, [doc]() -> QWidget* { return new CMacView(*doc, doc->Doc()); }, parent) {}

CMacView* CMacroFrame::ActiveMacView() const {
    // Falls back to the first pane while no view is active, as in a frame just created. The result
    // is null when that pane is not a macro view.
    return qobject_cast<CMacView*>(GetActiveView() ? GetActiveView() : Pane(0));
}

void CMacroFrame::closeEvent(QCloseEvent* event) {
    if (m_canClose && !m_canClose(*this)) {
        event->ignore();
        return;
    }
    CMyChildFrame::closeEvent(event);
}

// ---- the application's document ------------------------------------------------------------------------------

CMacDocument::CMacDocument(AppDocTemplate& tmpl, QMdiArea* area) : m_template(tmpl), m_area(area) {}

CMacDocument::~CMacDocument() {
    m_template.RemoveDocument(this);
}

void CMacDocument::SetSaveNamePrompt(SaveNamePrompt prompt) {
    SaveNamePromptHook() = std::move(prompt);
}

bool CMacDocument::Open(std::string_view path) {
    const bool ok = path.empty() ? m_doc.OnNewDocument() : m_doc.OnOpenDocument(std::string(path));
    if (!ok) return false;
    if (path.empty()) {
        // The number is drawn only after the new document succeeded, so a failed attempt does not
        // use one up.
        m_doc.SetTitle(m_template.GetDocString(AppDocTemplate::fileNewName) +
                       std::to_string(NextUntitledNumber(m_template)));
    } else {
        m_doc.SetPathName(path, true);
    }
    m_template.AddDocument(this);
    return true;
}

std::string CMacDocument::Title() const {
    return m_doc.GetPathName().empty() ? m_doc.GetTitle() : FileNameOf(m_doc.GetPathName());
}

std::vector<CMacroFrame*> CMacDocument::Frames() const {
    return FramesOf<CMacroFrame>(m_area, this);
}

std::vector<CMacView*> CMacDocument::Views() const {
    std::vector<CMacView*> views;
    for (CMacroFrame* frame : Frames()) {
        for (int i = 0; i < frame->PaneCount(); ++i)
            if (auto* view = qobject_cast<CMacView*>(frame->Pane(i))) views.push_back(view);
    }
    return views;
}

CMacroFrame* CMacDocument::CreateFrame() {
    if (!m_area) return nullptr;
    auto* frame = new CMacroFrame(this);
    m_area->addSubWindow(frame);
    frame->SetBaseTitle(ToQString(Title()));
    // Decides what closing a window means. With other frames left, only this one goes, and
    // deleteLater keeps it valid until its close event has returned. For the last frame the answer
    // is always false: if the changes are settled, the whole document is closed from a zero timer
    // instead, because OnCloseDocument deletes the very frame whose closeEvent is still running.
    frame->m_canClose = [this](CMacroFrame& closing) {
        if (m_bClosing) return true;
        if (Frames().size() > 1) {
            closing.deleteLater();
            return true;
        }
        if (SaveModified()) QTimer::singleShot(0, m_area, [this] { OnCloseDocument(); });
        return false;
    };
    frame->ActivateFrame();
    if (CMacView* view = frame->ActiveMacView()) view->setFocus();
    return frame;
}

void CMacDocument::SetPathName(std::string_view path, bool addToRecentList) {
    m_doc.SetPathName(path, addToRecentList);
    RenewTitles();
}

void CMacDocument::RenewTitles() {
    for (CMacroFrame* frame : Frames()) {
        frame->SetBaseTitle(ToQString(Title()));
        frame->OnUpdateFrameTitle();
    }
}

bool CMacDocument::DoSave(bool askName) {
    const std::optional<std::string> path =
        ChooseSavePath(m_doc, askName, SaveNamePromptHook(), m_area, ".mac", QStringLiteral("*.mac *.MAC"));
    if (!path || !m_doc.OnSaveDocument(*path)) return false;
    // The new name is taken over only after the file was written, so a failed save leaves the
    // document under its old path.
    if (*path != m_doc.GetPathName()) SetPathName(*path, true);
    RenewTitles();
    return true;
}

bool CMacDocument::SaveModified() {
    return SaveModifiedDocument(m_doc, Title(), [this] { return DoSave(false); });
}

void CMacDocument::OnCloseDocument() {
    if (m_bClosing) return;
    // Set before the frames go, so a second call during their destruction returns at once. The
    // frames are deleted before the document because their views refer to its text, and the final
    // delete means the document must have been created with new.
    m_bClosing = true;
    for (CMacroFrame* frame : Frames()) delete frame;
    delete this;
}

void CMacDocument::UpdateAllViews() {
    m_doc.UpdateAllViews(nullptr, HINT_EDIT_SETTINGS);
    RenewTitles();
}

void CMacDocument::OnFileSave() {
    DoSave(false);
}

void CMacDocument::RepaintRow(int32_t row) {
    CEditHint hint(EDITHINT_ROW_PLAIN, 0, row, 1);
    m_doc.UpdateAllViews(nullptr, HINT_EDIT_RECORD, &hint);
}

void CMacDocument::GoToRow(int32_t row) {
    const std::vector<CMacView*> views = Views();
    if (views.empty()) return;
    CMacView* view = views.front();
    view->DropSelection();
    // The row is clamped to the text: with 10 rows, 25 becomes 9 and -3 becomes 0. The inner max
    // keeps the upper bound at 0 for a document without rows.
    view->SetCaret(ScreenPos{0, std::clamp(row, 0, std::max(m_doc.TotalRows() - 1, 0))});
    view->ScrollToPosition(0, view->m_ptCaret.row);
}

bool CMacDocument::OnCommand(unsigned id) {
    switch (id) {
        case ID_FILE_SAVE:
            DoSave(false);
            return true;
        case kIdFileSaveAs:
            DoSave(true);
            return true;
        case ID_FILE_CLOSE:
            // The object goes with the close: nothing of it may be touched afterwards.
            if (SaveModified()) OnCloseDocument();
            return true;
        default:
            return false;
    }
}

bool CMacDocument::OnUpdateCommand(unsigned id, CommandUi& ui) {
    switch (id) {
        case ID_FILE_SAVE:
            // A new macro has its modified flag cleared, so the test for an empty path is what
            // still allows it to be saved.
            ui.enabled = m_doc.OnUpdateFileSave() || m_doc.GetPathName().empty();
            return true;
        case kIdFileSaveAs:
        case ID_FILE_CLOSE:
            ui.enabled = true;
            return true;
        default:
            return false;
    }
}
