#include "app/program/text_setup.h"

#include <QMdiArea>

#include "app/core/kvl_app.h"
#include "app/core/recent_file_list.h"
#include "app/program/document_windows.h"
#include "app/program/terminal_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/ui/text_window.h"

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CTextDocument, CTextFrame>(tmpl, std::move(area));
}

void SetUpDocumentTemplates(QtAppUi& ui) {
    ui.SetTemplateSetup([&ui](CMyDocTemplate& tmpl) {
        auto area = [&ui]() -> QMdiArea* { return ui.MainFrame() ? ui.MainFrame()->MdiArea() : nullptr; };
        if (tmpl.GetDocKind() == DOCKIND_TERMINAL) InstallTerminalTemplate(tmpl, area);
        if (tmpl.GetDocKind() == DOCKIND_TEXT) InstallTextTemplate(tmpl, area);
    });
}

void SetTextWindowHooks(CKvlApp& app, QtAppUi& ui) {
    // Texts opened and saved join the recently used files.
    CTextDocument::SetRecentFileHook([&app, &ui](std::string_view path) {
        if (!app.m_pRecentFileList) return;
        app.m_pRecentFileList->Add(path);
        ui.AddToRecentDocuments(path);
    });
}

void ClearTextWindowHooks() {
    CTextDocument::SetRecentFileHook({});
}
