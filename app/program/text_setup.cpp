#include "app/program/text_setup.h"

#include "app/program/document_windows.h"
#include "editor/ui/text_window.h"

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CTextDocument, CTextFrame>(tmpl, std::move(area));
}
