#include "app/program/find_setup.h"

#include <QPointer>
#include <utility>

#include "app/ui/main_frame.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "gui/find_dialog.h"

void OpenViewFindDialog(QtAppUi& ui, QWidget& view, std::string seed, ViewFindNext findNext) {
    if (seed.empty()) seed = g_strFindText;
    QPointer<QWidget> target(&view);
    OpenFindDialog(true, &view, seed, {},
                   [&ui, target, findNext = std::move(findNext)](CMyFindReplaceDialog::Request request,
                                                                  const std::string& find, const std::string&,
                                                                  bool down, bool matchCase) {
                       if (!target || request != CMyFindReplaceDialog::Request::kFindNext) return;
                       g_strFindText = find;
                       g_bFindDown = down;
                       g_bFindMatchCase = matchCase;
                       if (CSearchComboBox* box = ui.MainFrame() ? ui.MainFrame()->GetSearchBox() : nullptr)
                           box->AddSearchHistory(find);
                       findNext(find, down, matchCase);
                   });
}
