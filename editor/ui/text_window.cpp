/*
 * Draws the text view's marks, places its context menu, and opens, names, saves and closes text
 * documents with their frames. Open registers a document with its template once its text is in
 * place, and CreateFrame then gives it a window. A frame asks its document before it closes,
 * through the callback CreateFrame installs, and the last frame to go takes the document with it.
 * Saving goes through DoSave, whether it comes from a command or from the question asked at close.
 * The name prompt and the recent-file hook are shared by all text documents.
 */
#include "editor/ui/text_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <map>

#include "editor/ui/doc_save.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

bool g_bShowCR = true;
bool g_bShowEOF = true;
bool g_bShowTab = false;

namespace {

constexpr unsigned kIdFileSaveAs = 57604;

// Counts separately for each template: a missing entry starts at 0, so the first number is 1.
// Numbers are not given back when a document closes.
int NextUntitledNumber(const AppDocTemplate& tmpl) {
    static std::map<const AppDocTemplate*, int> numbers;
    return ++numbers[&tmpl];
}

// The static inside the function is built on the first call, so the prompt can be set however
// early that call comes.
CTextDocument::SaveNamePrompt& SaveNamePromptHook() {
    static CTextDocument::SaveNamePrompt prompt;
    return prompt;
}

CTextDocument::RecentFileHook& RecentFileHookOf() {
    static CTextDocument::RecentFileHook hook;
    return hook;
}

void AddToRecentFiles(std::string_view path) {
    if (!path.empty() && RecentFileHookOf()) RecentFileHookOf()(path);
}

// "a/b.txt" gives "b.txt"; a path without a slash comes back whole.
std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// ---- the view's marks --------------------------------------------------------------------------------------

void CTextView::DrawLineEndMark(QPainter& dc, int32_t row) {
    if (!g_bShowCR && !g_bShowEOF) return;
    // A row that merely wraps into the next one gets no mark.
    if (!Doc().IsLastRowOfLine(row)) return;
    // The last row of the text shows the end mark in place of the return mark; with the end mark
    // switched off it falls back to the return mark.
    const bool endOfText = g_bShowEOF && row == Doc().TotalRows() - 1;
    if (!endOfText && !g_bShowCR) return;
    const int32_t column = Doc().GetRowLength(row);
    // The mark sits one cell past the row's text. The right limit is inclusive: with 80 visible
    // columns from column 10, a mark at column 90 is still drawn.
    if (column < m_ptTopLeft.column || column > m_ptTopLeft.column + m_nVisibleColumns) return;
    const QRect cell = CellsRect(row, column, column + 1);
    // Inside a selection the background already there is kept, so the selection shows through
    // behind the mark.
    if (DrawingKind() != EDITCOLOR_SELECTION) dc.fillRect(cell, g_editColors.returnBack);
    dc.setPen(QPen(g_editColors.returnText, 1));
    const int half = cell.width() / 2, quarter = cell.height() / 4;
    const int midY = cell.top() + cell.height() / 2;
    if (endOfText) {
        // A left-pointing arrow across the cell.
        dc.drawLine(cell.left(), midY, cell.right(), midY);
        dc.drawLine(cell.left(), midY, cell.left() + half, midY - quarter);
        dc.drawLine(cell.left(), midY, cell.left() + half, midY + quarter);
    } else {
        // A downward arrow from a quarter to three quarters of the height.
        const int x = cell.left() + half;
        // In a cell 16 high the shaft runs from 4 to 12 below the top, and the head's two strokes
        // rise from its foot to 8.
        const int foot = cell.top() + 3 * quarter;
        dc.drawLine(x, cell.top() + quarter, x, foot);
        dc.drawLine(x, foot, x - half, foot - quarter);
        dc.drawLine(x, foot, x + half, foot - quarter);
    }
}

// Draws a right-pointing arrow across the one cell at the given column, over whatever background
// is there.
void CTextView::DrawTabMark(QPainter& dc, int32_t column, int32_t row) {
    if (!g_bShowTab) return;
    const QRect cell = CellsRect(row, column, column + 1);
    dc.setPen(QPen(g_editColors.returnText, 1));
    const int half = cell.width() / 2, quarter = cell.height() / 4;
    const int midY = cell.top() + cell.height() / 2;
    dc.drawLine(cell.left(), midY, cell.right(), midY);
    dc.drawLine(cell.right(), midY, cell.right() - half, midY - quarter);
    dc.drawLine(cell.right(), midY, cell.right() - half, midY + quarter);
}

// ---- the context menu ---------------------------------------------------------------------------------------

namespace {

constexpr unsigned kIdContextMenu = 32830;

// Without an installed menu service this does nothing.
void ShowTextContextMenu(QWidget& view, QPoint globalPos) {
    if (const auto& show = GetEditViewServices().showContextMenu) show(view, globalPos);
}

}  // namespace

QPoint CTextView::ContextMenuKeyPoint() const {
    const QRect cell = CellsRect(m_ptCaret.row, m_ptCaret.column, m_ptCaret.column + 1);
    // The inner max keeps the upper bound from falling below 0 in a view without size, as
    // std::clamp needs ordered bounds. In a view 400 high, a point at 400 becomes 399.
    return {std::clamp(cell.left(), 0, std::max(width() - 1, 0)), std::clamp(cell.bottom() + 1, 0, std::max(height() - 1, 0))};
}

bool CTextView::OnCommand(unsigned id) {
    if (id != kIdContextMenu) return CComView::OnCommand(id);
    ShowTextContextMenu(*this, mapToGlobal(ContextMenuKeyPoint()));
    return true;
}

bool CTextView::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (id != kIdContextMenu) return CComView::OnUpdateCommand(id, ui);
    ui.enabled = true;
    return true;
}

void CTextView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu asked for by keyboard opens at the caret, not at the position the event carries.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(ContextMenuKeyPoint())
                                                                      : event->globalPos();
    ShowTextContextMenu(*this, at);
    event->accept();
}

// ---- the frame ---------------------------------------------------------------------------------------------

CTextFrame::CTextFrame(CTextDocument* doc, QWidget* parent)
    : CMyChildFrame(doc, [doc]() -> QWidget* { return new CTextView(doc->Doc()); }, parent) {}

// Falls back to the first pane while no view is active. The result can be null, so callers test
// it.
CTextView* CTextFrame::ActiveTextView() const {
    return qobject_cast<CTextView*>(GetActiveView() ? GetActiveView() : Pane(0));
}

void CTextFrame::moveEvent(QMoveEvent* event) {
    CMyChildFrame::moveEvent(event);
    if (CTextView* view = ActiveTextView()) view->UpdateImePosition();
}

void CTextFrame::closeEvent(QCloseEvent* event) {
    if (m_canClose && !m_canClose(*this)) {
        event->ignore();
        return;
    }
    CMyChildFrame::closeEvent(event);
}

// ---- the document ----------------------------------------------------------------------------------------

CTextDocument::CTextDocument(AppDocTemplate& tmpl, QMdiArea* area) : m_template(tmpl), m_area(area) {}

// The template drops its pointer while the members, m_doc among them, still exist.
CTextDocument::~CTextDocument() {
    m_template.RemoveDocument(this);
}

void CTextDocument::SetSaveNamePrompt(SaveNamePrompt prompt) {
    SaveNamePromptHook() = std::move(prompt);
}

void CTextDocument::SetRecentFileHook(RecentFileHook hook) {
    RecentFileHookOf() = std::move(hook);
}

// A failed read returns before anything is named, numbered or registered. For a new text, the
// template's new-file name and the next number form the title, as in "Text1" for "Text".
bool CTextDocument::Open(std::string_view path) {
    const bool ok = path.empty() ? m_doc.OnNewDocument() : m_doc.OnOpenDocument(std::string(path));
    if (!ok) return false;
    if (path.empty()) {
        m_doc.SetTitle(m_template.GetDocString(AppDocTemplate::fileNewName) +
                       std::to_string(NextUntitledNumber(m_template)));
    } else {
        m_doc.SetPathName(path, true);
        AddToRecentFiles(path);
    }
    m_template.AddDocument(this);
    return true;
}

std::string CTextDocument::Title() const {
    return m_doc.GetPathName().empty() ? m_doc.GetTitle() : FileNameOf(m_doc.GetPathName());
}

std::vector<CTextFrame*> CTextDocument::Frames() const {
    return FramesOf<CTextFrame>(m_area, this);
}

CTextFrame* CTextDocument::CreateFrame() {
    if (!m_area) return nullptr;
    auto* frame = new CTextFrame(this);
    m_area->addSubWindow(frame);
    frame->SetBaseTitle(ToQString(Title()));
    // Decides what closing one window means: during OnCloseDocument it just goes; with other
    // frames left, only this frame goes; for the last one, the whole document is closed.
    frame->m_canClose = [this](CTextFrame& closing) {
        if (m_bClosing) return true;
        if (Frames().size() > 1) {
            closing.deleteLater();
            return true;
        }
        // Closing the document deletes the very frame whose close event is running, so it waits
        // for the event loop. The answer is false even after a successful save, because the frame
        // goes with the document. With m_area as context, the call is dropped if the area is
        // destroyed first.
        if (SaveModified()) QTimer::singleShot(0, m_area, [this] { OnCloseDocument(); });
        return false;
    };
    frame->ActivateFrame();
    if (CTextView* view = frame->ActiveTextView()) view->setFocus();
    return frame;
}

void CTextDocument::SetPathName(std::string_view path, bool addToRecentList) {
    m_doc.SetPathName(path, addToRecentList);
    if (addToRecentList) AddToRecentFiles(path);
    RenewTitles();
}

void CTextDocument::RenewTitles() {
    for (CTextFrame* frame : Frames()) {
        frame->SetBaseTitle(ToQString(Title()));
        frame->OnUpdateFrameTitle();
    }
}

bool CTextDocument::DoSave(bool askName) {
    const std::optional<std::string> path =
        ChooseSavePath(m_doc, askName, SaveNamePromptHook(), m_area, ".txt", QStringLiteral("*.txt"));
    if (!path || !m_doc.OnSaveDocument(*path)) return false;
    // The name changes only after the write succeeded, so a failed or cancelled save-as leaves the
    // old path in place.
    if (*path != m_doc.GetPathName()) SetPathName(*path, true);
    // SetPathName has renewed the titles already; this call serves a save under the same path.
    RenewTitles();
    return true;
}

bool CTextDocument::SaveModified() {
    return SaveModifiedDocument(m_doc, Title(), [this] { return DoSave(false); });
}

void CTextDocument::OnCloseDocument() {
    if (m_bClosing) return;
    // Set before the frames go, so that a nested call returns at once and a frame asked to close
    // agrees.
    m_bClosing = true;
    // Frames() returns its own list, so deleting while walking it is sound. The frames go before
    // m_doc, which their views refer to. The document must have been created with new.
    for (CTextFrame* frame : Frames()) delete frame;
    delete this;
}

void CTextDocument::UpdateAllViews() {
    m_doc.UpdateAllViews(nullptr, HINT_EDIT_SETTINGS);
    RenewTitles();
}

void CTextDocument::OnFileSave() {
    DoSave(false);
}

// True means the command was handled here, even when the save failed or was cancelled.
bool CTextDocument::OnCommand(unsigned id) {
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

bool CTextDocument::OnUpdateCommand(unsigned id, CommandUi& ui) {
    switch (id) {
        case ID_FILE_SAVE:
            // A text without a path can be saved even when the inner document sees nothing to
            // save.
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
