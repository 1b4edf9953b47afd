/*
 * Ties the find dialog, the tool bar's search box and the global find state together, so that a
 * search begun in one view can be repeated from another. Each find next first updates the globals
 * and the box's history, then runs the view's own search. The box is looked up anew each time,
 * because the main window may be absent.
 */
#include "app/program/find_setup.h"

#include <QLineEdit>
#include <QPointer>
#include <utility>

#include "app/ui/main_frame.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "gui/find_dialog.h"

CSearchComboBox* SearchBoxOf(QtAppUi& ui) {
    return ui.MainFrame() ? ui.MainFrame()->GetSearchBox() : nullptr;
}

bool FocusSearchBox(QtAppUi& ui, const std::string& selected) {
    CSearchComboBox* box = SearchBoxOf(ui);
    if (!box) return false;
    if (CMyFindReplaceDialog* open = OpenFindDialogNow()) {
        if (open->IsFindOnly()) {
            open->raise();
            open->activateWindow();
            return true;
        }
        open->close();
    }
    // An empty selection would only add a blank history entry.
    if (!selected.empty()) box->AddSearchHistory(selected);
    // The box stands disabled while find next has nothing to look for; it is where the text is typed, so
    // it takes the focus enabled (the bars' update leaves a focused box as it is).
    box->setEnabled(true);
    box->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    if (QLineEdit* edit = box->lineEdit()) edit->selectAll();
    return true;
}

void OpenViewFindDialog(QtAppUi& ui, QWidget& view, std::string seed, ViewFindNext findNext) {
    if (seed.empty()) seed = g_strFindText;
    // The dialog's callback can outlive the view; this pointer turns null when the view is
    // destroyed, and findNext may hold a bare reference to it.
    QPointer<QWidget> target(&view);
    OpenFindDialog(true, &view, seed, {},
                   [&ui, target, findNext = std::move(findNext)](CMyFindReplaceDialog::Request request,
                                                                  const std::string& find, const std::string&,
                                                                  bool down, bool matchCase) {
                       if (!target || request != CMyFindReplaceDialog::Request::kFindNext) return;
                       // Stored before findNext runs, so code that reads the shared search during
                       // it sees the new values.
                       g_strFindText = find;
                       g_bFindDown = down;
                       g_bFindMatchCase = matchCase;
                       if (CSearchComboBox* box = SearchBoxOf(ui)) box->AddSearchHistory(find);
                       findNext(find, down, matchCase);
                   });
}
