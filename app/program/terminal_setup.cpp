#include "app/program/terminal_setup.h"

#include <QMdiArea>
#include <vector>

#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"

void InstallTerminalTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    tmpl.SetDocumentOpener(
        [area = std::move(area)](CMyDocTemplate& t, std::string_view path) -> AppDocument* {
            QMdiArea* mdi = area ? area() : nullptr;
            auto* doc = new CTerminalDocument(t, mdi);
            if (!doc->Open(path)) {
                delete doc;
                return nullptr;
            }
            if (!doc->CreateFrame()) {
                doc->OnCloseDocument();
                return nullptr;
            }
            return doc;
        });
    tmpl.SetDocumentWindows(
        [](AppDocument* doc) {
            auto* term = dynamic_cast<CTerminalDocument*>(doc);
            const std::vector<CTermFrame*> frames = term ? term->Frames() : std::vector<CTermFrame*>{};
            if (frames.empty()) return;
            CTermFrame* frame = frames.front();
            if (frame->isMinimized()) frame->showNormal();
            if (QMdiArea* mdi = frame->mdiArea()) mdi->setActiveSubWindow(frame);
        },
        [](AppDocument* doc) {
            auto* term = dynamic_cast<CTerminalDocument*>(doc);
            return term && term->CreateFrame() != nullptr;
        });
}

void SetUpTerminalTemplate(QtAppUi& ui) {
    ui.SetTemplateSetup([&ui](CMyDocTemplate& tmpl) {
        if (tmpl.GetDocKind() != DOCKIND_TERMINAL) return;
        InstallTerminalTemplate(
            tmpl, [&ui]() -> QMdiArea* { return ui.MainFrame() ? ui.MainFrame()->MdiArea() : nullptr; });
    });
}
