// The windowing toolkit for the application object on Qt: the loop, message boxes, the templates and
// the main window, the screen facts.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/sleep_lock.h"

class QtEventLoop;

// The file extension of a document kind: ".kvl", ".txt", ".mac" or ".log".
std::string_view DocKindExtension(DocKind kind);

// A document template as far as the windows have one yet: it knows its kind and its open documents,
// sends text, macro and log files to the external program the user chose for them, offers to create a
// missing text or macro file, and leaves the making of a document with its window to its opener.
class CMyDocTemplate : public AppDocTemplate {
  public:
    // Makes a document of the template's kind with its window: an empty new one for an empty path,
    // else one read from the file; null when it could not (it has said why). The document joins the
    // template (AddDocument).
    using DocumentOpener = std::function<AppDocument*(CMyDocTemplate& tmpl, std::string_view path)>;

    // Without the application object the external programs and the open documents of other templates
    // are not looked at.
    explicit CMyDocTemplate(DocKind kind, CKvlApp* app = nullptr) : m_kind(kind), m_pApp(app) {}

    void SetDocumentOpener(DocumentOpener opener) { m_opener = std::move(opener); }
    // The kind's windows are there to make its documents with, and File > New offers the kind.
    bool CanCreateDocuments() const { return static_cast<bool>(m_opener) && m_bOffersNew; }
    // A kind whose new document is of no use (an empty log) is left out of File > New.
    void SetOffersNewDocuments(bool offers) { m_bOffersNew = offers; }
    // The windows of an open document, as the kind's library makes them: its first window to the front,
    // and one more window on it (false when none could be made).
    using DocumentActivator = std::function<void(AppDocument* doc)>;
    using FrameMaker = std::function<bool(AppDocument* doc)>;
    void SetDocumentWindows(DocumentActivator activate, FrameMaker makeFrame) {
        m_activate = std::move(activate);
        m_makeFrame = std::move(makeFrame);
    }

    std::string GetDocString(DocStringIndex index) const override;
    void AddDocument(AppDocument* doc) override;
    void RemoveDocument(AppDocument* doc) override;

    DocKind GetDocKind() const override { return m_kind; }
    std::vector<AppDocument*> GetDocuments() const override { return m_docs; }
    DocMatch MatchDocType(std::string_view path, AppDocument** open) const override;
    // Text, macro and log files go to their external program when it is enabled (no document: null);
    // a text or macro file that does not exist becomes a new empty document with that path, after the
    // question 18262 while Prompt OpenNewFile is on; anything else is opened by the opener.
    AppDocument* OpenDocumentFile(std::string_view path) override;
    void ActivateDocument(AppDocument* doc) override {
        if (m_activate) m_activate(doc);
    }
    bool CreateFrameForDocument(AppDocument* doc) override { return m_makeFrame && m_makeFrame(doc); }

  private:
    AppDocument* OpenWithOpener(std::string_view path);

    DocKind m_kind;
    CKvlApp* m_pApp;
    DocumentOpener m_opener;
    bool m_bOffersNew = true;
    DocumentActivator m_activate;
    FrameMaker m_makeFrame;
    std::vector<AppDocument*> m_docs;
};

class QtAppUi : public AppUi {
  public:
    // The loop, and the program's line host when there is one, must outlive this object; the main
    // window it makes serves that host.
    explicit QtAppUi(QtEventLoop& loop, ProgramLineHost* lines = nullptr) : m_loop(loop), m_pLines(lines) {}

    platform::EventLoop& Loop() override;
    MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon,
                             bool systemModal = false) override;
    bool AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) override;
    std::unique_ptr<AppDocTemplate> CreateDocTemplate(CKvlApp& app, DocKind kind) override;
    std::unique_ptr<MainWindow> CreateMainWindow(CKvlApp& app) override;
    SystemMetrics ReadSystemMetrics() override;
    void PumpWaitingMessages() override;
    void SetWaitCursor(bool on) override;
    // On the system bus, taken first when a line opens.
    void InhibitSleep(bool on) override;
    bool ShowDllNotFound(std::string_view names) override;
    void ShowDllVersion(std::string_view name, std::string_view version, std::string_view lowest) override;
    int ShowExtractDialog(ExtractDialogState& state) override;
    std::optional<std::string> AskArchiveFile(std::string_view folder, int& filterIndex) override;

    // The main window made last, or null.
    CMainFrame* MainFrame() const { return m_mainFrame.data(); }

    // Run on each template as it is made: the program gives the templates the openers of the window
    // libraries that app/ui does not see.
    using TemplateSetup = std::function<void(CMyDocTemplate&)>;
    void SetTemplateSetup(TemplateSetup setup) { m_templateSetup = std::move(setup); }
    // Run on the main window as it is made: the program fills in its hooks of the terminal side's
    // dialogs.
    using MainFrameSetup = std::function<void(CMainFrame&)>;
    void SetMainFrameSetup(MainFrameSetup setup) { m_mainFrameSetup = std::move(setup); }

  private:
    QtEventLoop& m_loop;
    ProgramLineHost* m_pLines;
    // The application object owns the window and deletes it at exit; a box shown after that has no
    // owner.
    QPointer<CMainFrame> m_mainFrame;
    TemplateSetup m_templateSetup;
    MainFrameSetup m_mainFrameSetup;
    std::unique_ptr<LogindSleepLock> m_sleepLock;
};
