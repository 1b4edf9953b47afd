// The windowing toolkit for the application object on Qt: the loop, message boxes, the templates and
// the main window, the screen facts.
#pragma once

#include <QPointer>
#include <memory>
#include <string_view>
#include <vector>

#include "app/core/app_host.h"
#include "app/ui/main_frame.h"

class QtEventLoop;

// The file extension of a document kind: ".kvl", ".txt", ".mac" or ".log".
std::string_view DocKindExtension(DocKind kind);

// A document template as far as the windows have one yet: it knows its kind and its open documents,
// and opens none until its documents join it.
class CMyDocTemplate : public AppDocTemplate {
  public:
    explicit CMyDocTemplate(DocKind kind) : m_kind(kind) {}

    // A document of this template opened or closed.
    void AddDocument(AppDocument* doc);
    void RemoveDocument(AppDocument* doc);

    DocKind GetDocKind() const override { return m_kind; }
    std::vector<AppDocument*> GetDocuments() const override { return m_docs; }
    DocMatch MatchDocType(std::string_view path, AppDocument** open) const override;
    AppDocument* OpenDocumentFile(std::string_view path) override;
    void ActivateDocument(AppDocument* /*doc*/) override {}
    bool CreateFrameForDocument(AppDocument* /*doc*/) override { return false; }

  private:
    DocKind m_kind;
    std::vector<AppDocument*> m_docs;
};

class QtAppUi : public AppUi {
  public:
    // The loop must outlive this object.
    explicit QtAppUi(QtEventLoop& loop) : m_loop(loop) {}

    platform::EventLoop& Loop() override;
    MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon,
                             bool systemModal = false) override;
    bool AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) override;
    std::unique_ptr<AppDocTemplate> CreateDocTemplate(CKvlApp& app, DocKind kind) override;
    std::unique_ptr<MainWindow> CreateMainWindow(CKvlApp& app) override;
    SystemMetrics ReadSystemMetrics() override;
    void PumpWaitingMessages() override;

    // The main window made last, or null.
    CMainFrame* MainFrame() const { return m_mainFrame.data(); }

  private:
    QtEventLoop& m_loop;
    // The application object owns the window and deletes it at exit; a box shown after that has no
    // owner.
    QPointer<CMainFrame> m_mainFrame;
};
