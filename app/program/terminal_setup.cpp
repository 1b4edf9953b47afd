/*
 * Ties terminal documents to their frame windows, and sets up the program's templates through the
 * shared routine with the text windows left out.
 */
#include "app/program/terminal_setup.h"

#include <QMdiArea>

#include "app/program/document_windows.h"
#include "app/program/text_setup.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"

void InstallTerminalTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CTerminalDocument, CTermFrame>(tmpl, std::move(area));
}

void SetUpTerminalTemplate(QtAppUi& ui) {
    SetUpDocumentTemplates(ui, false);
}
