// The editor view's find and replace commands: the shared find dialog, the tool bar's search box, find
// next and previous, and how a hit or a miss shows.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "base/find_state.h"
#include "base/strings.h"
#include "editor/ui/com_view.h"
#include "gui/find_dialog.h"
#include "resources/string_table.h"

using namespace edit_find;

namespace {

// The string's %1 is filled with the search text in OnTextNotFound.
constexpr unsigned kIdsTextNotFound = 18251;

}  // namespace

// One set for the whole program, built at the first call and handed out by reference so that it
// can be filled in. A service not yet set is an empty function, and calling that throws, so
// callers test it first.
EditViewServices& GetEditViewServices() {
    static EditViewServices services;
    return services;
}

// Walks up from the parent to the nearest MDI subwindow, so a view nested in other widgets still
// finds its own document window.
QWidget* CComView::Frame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(w)) return w;
    return window();
}

bool CComView::IsWindowMinimized() const {
    const QWidget* frame = Frame();
    return frame && frame->isMinimized();
}

void CComView::OpenFindDialog(bool findOnly) {
    std::string seed = GetSelectedText();
    // Without a selection the last search text is offered instead.
    if (seed.empty()) seed = g_strFindText;
    QPointer<CComView> self(this);
    ::OpenFindDialog(findOnly, this, seed, findOnly ? std::string() : g_strReplaceText,
                   [self](CMyFindReplaceDialog::Request request, const std::string& find, const std::string& replace,
                          bool down, bool matchCase) {
                       // The dialog's callback can come after the view is gone; the guarded
                       // pointer is then null and the request is dropped.
                       if (!self) return;
                       switch (request) {
                           case CMyFindReplaceDialog::Request::kFindNext:
                               self->FindText(find, down, matchCase);
                               break;
                           case CMyFindReplaceDialog::Request::kReplace:
                               self->ReplaceText(find, down, matchCase, replace);
                               break;
                           case CMyFindReplaceDialog::Request::kReplaceAll:
                               self->ReplaceAll(find, replace, matchCase);
                               break;
                       }
                       self->update();
                   });
}

// Adds the text to the search box's history, then leaves the search to the base class. FindAgain
// calls FindNext instead and so does not pass through here.
bool CComView::FindText(std::string_view text, bool down, bool matchCase) {
    if (const auto& add = GetEditViewServices().addSearchHistory) add(std::string(text));
    return CComViewState::FindText(text, down, matchCase);
}

void CComView::FindAgain(bool down) {
    std::string boxText;
    // Text in the search box replaces the last search; if there is no box or it gives nothing,
    // g_strFindText stays and is searched for again.
    if (const auto& take = GetEditViewServices().takeSearchText; take && take(boxText)) g_strFindText = boxText;
    // With nothing to look for, or the document window minimized, the command ends without a
    // search or a message.
    if (g_strFindText.empty() || IsWindowMinimized()) return;
    const std::string text = g_strFindText;
    if (!FindNext(text, down, g_bFindMatchCase)) OnTextNotFound(text);
    update();
}

// True means the id was one of the find commands, even if the search then found nothing; false
// leaves the id to the caller.
bool CComView::OnFindCommand(unsigned id) {
    const EditViewServices& services = GetEditViewServices();
    switch (id) {
        case ID_EDIT_FIND:
            OpenFindDialog(true);
            return true;
        case ID_EDIT_FIND_KEY:
            // The search box takes the place of the find dialog where there is one.
            if (!services.focusSearchBox || !services.focusSearchBox(GetSelectedText())) OpenFindDialog(true);
            return true;
        case ID_EDIT_REPLACE:
        case ID_EDIT_REPLACE_KEY:
            OpenFindDialog(false);
            return true;
        case ID_EDIT_REPEAT:
            FindAgain(true);
            return true;
        case ID_EDIT_REPEAT_BACK:
            FindAgain(false);
            return true;
        default:
            return false;
    }
}

// The argument is not read: the message quotes g_strFindText, which FindAgain copies into the text
// it passes. The beep sounds even when there is no message pane.
void CComView::OnTextNotFound(std::string_view) {
    const std::string message = FormatMessageText(resources::LoadString(kIdsTextNotFound), g_strFindText);
    if (const auto& show = GetEditViewServices().showStatusText) show(message);
    QApplication::beep();
}

// Clears an earlier not-found message, then restores and activates the document window before the
// row is brought into sight.
void CComView::OnFound(int32_t row) {
    if (const auto& clear = GetEditViewServices().clearStatusText) clear();
    if (QWidget* frame = Frame(); frame && frame->isMinimized()) frame->showNormal();
    // Outside an MDI area Frame gives the top window, the cast yields null and no subwindow is
    // activated.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(Frame()); frame && frame->mdiArea())
        frame->mdiArea()->setActiveSubWindow(frame);
    // A hit already in sight does not scroll. With 30 visible rows from row 0, a hit in row 29
    // stays put, while one in row 100 makes row 85 the top row; the max keeps a hit near the start
    // from giving a negative row.
    if (row < m_ptTopLeft.row || row >= m_ptTopLeft.row + m_nVisibleRows)
        ScrollToPosition(m_ptTopLeft.column, std::max(row - m_nVisibleRows / 2, 0));
    HideCurrentLine();
    InvalidateRows(row, row);
}

// Names no sending view, as the replacement may show in every view of the document, this one
// included.
void CComView::OnReplaced() {
    Doc().UpdateAllViews(nullptr, HINT_EDIT_SETTINGS);
}
