#include "app/program/terminal_setup.h"

#include <QMdiArea>

#include "app/program/document_windows.h"
#include "app/program/log_setup.h"
#include "app/program/macro_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"

void InstallTerminalTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CTerminalDocument, CTermFrame>(tmpl, std::move(area));
}

void SetUpTerminalTemplate(QtAppUi& ui) {
    ui.SetTemplateSetup([&ui](CMyDocTemplate& tmpl) {
        auto area = [&ui]() -> QMdiArea* { return ui.MainFrame() ? ui.MainFrame()->MdiArea() : nullptr; };
        if (tmpl.GetDocKind() == DOCKIND_TERMINAL) InstallTerminalTemplate(tmpl, area);
        if (tmpl.GetDocKind() == DOCKIND_MACRO) InstallMacroTemplate(tmpl, area);
        // Logs open in the same document area; they never take part in File > New.
        if (tmpl.GetDocKind() == DOCKIND_LOG) InstallLogTemplate(tmpl, area);
    });
}
