// How a document template of the program opens its documents and shows their windows: a document of
// the template's kind opened from its path with its first child frame in the main window's document
// area, brought to the front when it is opened again, and given a new frame on File > New Window.
// The terminal and text templates differ only in their document and frame classes.
#pragma once

#include <QMdiArea>
#include <functional>
#include <string_view>
#include <vector>

#include "app/ui/qt_app_ui.h"

template <class Document, class Frame>
void InstallDocumentWindows(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    tmpl.SetDocumentOpener([area = std::move(area)](CMyDocTemplate& t, std::string_view path) -> AppDocument* {
        QMdiArea* mdi = area ? area() : nullptr;
        auto* doc = new Document(t, mdi);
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
            auto* typed = dynamic_cast<Document*>(doc);
            const std::vector<Frame*> frames = typed ? typed->Frames() : std::vector<Frame*>{};
            if (frames.empty()) return;
            Frame* frame = frames.front();
            if (frame->isMinimized()) frame->showNormal();
            if (QMdiArea* mdi = frame->mdiArea()) mdi->setActiveSubWindow(frame);
        },
        [](AppDocument* doc) {
            auto* typed = dynamic_cast<Document*>(doc);
            return typed && typed->CreateFrame() != nullptr;
        });
}
