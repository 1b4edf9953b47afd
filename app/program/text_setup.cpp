#include "app/program/text_setup.h"

#include <QMdiArea>

#include "app/ui/qt_app_ui.h"
#include "editor/ui/text_window.h"

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    tmpl.SetDocumentOpener([area = std::move(area)](CMyDocTemplate& t, std::string_view path) -> AppDocument* {
        QMdiArea* mdi = area ? area() : nullptr;
        auto* doc = new CTextDocument(t, mdi);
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
            auto* text = dynamic_cast<CTextDocument*>(doc);
            const std::vector<CTextFrame*> frames = text ? text->Frames() : std::vector<CTextFrame*>{};
            if (frames.empty()) return;
            CTextFrame* frame = frames.front();
            if (frame->isMinimized()) frame->showNormal();
            if (QMdiArea* mdi = frame->mdiArea()) mdi->setActiveSubWindow(frame);
        },
        [](AppDocument* doc) {
            auto* text = dynamic_cast<CTextDocument*>(doc);
            return text && text->CreateFrame() != nullptr;
        });
}
