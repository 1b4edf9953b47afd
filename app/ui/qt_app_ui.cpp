/*
 * Connects the application object to Qt: document templates that decide how a file is opened, and
 * the message boxes, dialogs, main window and system facts the application asks for. A template
 * first rates a path with MatchDocType; OpenDocumentFile then hands it to an external program,
 * finds it already open, creates it, or passes it to the opener. That opener is installed by the
 * setup callback while CreateDocTemplate runs, and without it no document is made. The dialogs
 * share the main window as their owner, so one shown before CreateMainWindow has none.
 */
#include "app/ui/qt_app_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cctype>

#include "app/core/check_folder.h"
#include "app/core/document_prompts.h"
#include "app/core/kvl_app.h"
#include "app/core/user_tool.h"
#include "app/ui/library_dialogs.h"
#include "app/ui/main_frame.h"
#include "app/ui/sleep_lock.h"
#include "gui/file_dialog.h"
#include "gui/message_dialogs.h"
#include "gui/qt_event_loop.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kDocStringBase = 21761;
constexpr unsigned kIdsCreateMissingFile = 18262;
constexpr unsigned kIdsArchiveFilter = 16450;
constexpr unsigned kIdsArchiveTitle = 17670;

}  // namespace

std::string_view DocKindExtension(DocKind kind) {
    switch (kind) {
        case DOCKIND_TERMINAL:
            return ".kvl";
        case DOCKIND_TEXT:
            return ".txt";
        case DOCKIND_MACRO:
            return ".mac";
        case DOCKIND_LOG:
            return ".log";
    }
    return {};
}

void CMyDocTemplate::AddDocument(AppDocument* doc) {
    // The list holds plain pointers it does not own, each at most once, so a single RemoveDocument
    // is enough before a document is destroyed.
    if (doc && std::find(m_docs.begin(), m_docs.end(), doc) == m_docs.end()) m_docs.push_back(doc);
}

void CMyDocTemplate::RemoveDocument(AppDocument* doc) {
    m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), doc), m_docs.end());
}

// An open document wins over the extension, and its path must match exactly, including case. The
// extension is compared without regard to case, so "A.TXT" is native to the text template.
DocMatch CMyDocTemplate::MatchDocType(std::string_view path, AppDocument** open) const {
    if (open) *open = nullptr;
    for (AppDocument* doc : m_docs) {
        if (doc->GetPathName() == path) {
            if (open) *open = doc;
            return DocMatch::kYesAlreadyOpen;
        }
    }
    const std::string_view ext = DocKindExtension(m_kind);
    // Without the length test, a path such as "ab" would make the subtraction below wrap around
    // and substr throw.
    if (!ext.empty() && path.size() >= ext.size()) {
        const std::string_view tail = path.substr(path.size() - ext.size());
        const bool same = std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
            // The cast keeps bytes above 127 from reaching tolower as negative values, which is
            // undefined. Just the path is lowered, because the extensions above are already in
            // lower case.
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
        if (same) return DocMatch::kYesAttemptNative;
    }
    // A file no template names goes to the one that answers with more confidence: the text template,
    // not the terminal.
    return m_kind == DOCKIND_TERMINAL ? DocMatch::kMaybeAttemptForeign : DocMatch::kYesAttemptForeign;
}

// Each kind has one string whose fields are separated by newlines. For index 1 of "a\nb\nc" the
// loop drops "a\n" and the return cuts "b\nc" down to "b". An index past the last field gives an
// empty string.
std::string CMyDocTemplate::GetDocString(DocStringIndex index) const {
    std::string_view text = resources::LoadString(kDocStringBase + static_cast<unsigned>(m_kind));
    for (int i = 0; i < index; ++i) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return {};
        text.remove_prefix(nl + 1);
    }
    // The last field needs no newline: find then returns npos and substr takes all that is left.
    return std::string(text.substr(0, text.find('\n')));
}

AppDocument* CMyDocTemplate::OpenWithOpener(std::string_view path) {
    return m_opener ? m_opener(*this, path) : nullptr;
}

AppDocument* CMyDocTemplate::OpenDocumentFile(std::string_view path) {
    if (m_pApp && m_kind != DOCKIND_TERMINAL) {
        const int tool = m_kind == DOCKIND_TEXT ? TOOL_TEXT : m_kind == DOCKIND_MACRO ? TOOL_MACRO : TOOL_LOG;
        if (m_pApp->m_bToolEnable[tool]) {
            // The program runs in its own folder; ours stays, since every path here is absolute.
            RunUserTool(*m_pApp, m_pApp->m_strToolCommand[tool], path, m_pApp->m_strToolDir[tool]);
            // Null here means that the file was handed over, not that opening failed.
            return nullptr;
        }
    }
    // A missing log or terminal file and an empty path skip this block and go straight to the
    // opener.
    if ((m_kind == DOCKIND_TEXT || m_kind == DOCKIND_MACRO) && !path.empty() && !platform::fs::Exists(path)) {
        AppDocTemplate* owner = nullptr;
        // A document can be open under a path that has no file yet, as one made below is until it
        // is saved. It is brought forward instead of making a second one, by the template that
        // owns it, which may not be this one.
        if (AppDocument* open = m_pApp ? m_pApp->FindOpenDocument(path, &owner) : nullptr) {
            if (owner) owner->ActivateDocument(open);
            return open;
        }
        if (g_bPromptOpenNewFile) {
            CConfirmDlg ask(FormatMessageText(resources::LoadString(kIdsCreateMissingFile), path),
                            QApplication::activeWindow());
            const int answer = ask.exec();
            // Done before the answer is tested, so that the tick in the box counts with a No as
            // well.
            SwitchPromptOff(ask.m_bDontShowAgain, g_bPromptOpenNewFile);
            if (answer != IDYES) return nullptr;
        }
        // The opener gets an empty path because it would otherwise try to read the missing file;
        // the document receives its path afterwards.
        AppDocument* doc = OpenWithOpener({});
        if (doc) doc->SetPathName(path, true);
        return doc;
    }
    return OpenWithOpener(path);
}

platform::EventLoop& QtAppUi::Loop() {
    return m_loop;
}

MessageAnswer QtAppUi::MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon,
                                  bool systemModal) {
    QMessageBox box(m_mainFrame);
    box.setWindowTitle(QStringLiteral("Kovlin"));
    box.setText(ToQString(text));
    switch (icon) {
        case MessageIcon::kHand:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::kQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::kExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::kNone:
            break;
    }
    switch (buttons) {
        case MessageButtons::kOk:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::kOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::kYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    // Window modality blocks the owner's windows, so without a main window the box has to block
    // the whole application.
    box.setWindowModality(systemModal || !m_mainFrame ? Qt::ApplicationModal : Qt::WindowModal);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::kOk;
        case QMessageBox::Yes:
            return MessageAnswer::kYes;
        case QMessageBox::No:
            return MessageAnswer::kNo;
        default:
            // Closing the box is its cancel; a box without one answers its only button.
            if (buttons == MessageButtons::kYesNo) return MessageAnswer::kNo;
            return buttons == MessageButtons::kOk ? MessageAnswer::kOk : MessageAnswer::kCancel;
    }
}

void QtAppUi::InhibitSleep(bool on) {
    // The lock object is made at the first request to stay awake and then kept; a release before
    // that has nothing to undo and does not touch the system bus.
    if (!m_sleepLock) {
        if (!on) return;
        m_sleepLock = std::make_unique<LogindSleepLock>(QDBusConnection::systemBus());
    }
    m_sleepLock->Hold(on);
}

void QtAppUi::SetWaitCursor(bool on) {
    if (on) {
        // Qt stacks override cursors, so every call with true needs its own call with false before
        // the normal cursor returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

bool QtAppUi::ShowDllNotFound(std::string_view names) {
    CDllNotFoundDlg dialog(names, m_mainFrame);
    dialog.exec();
    return dialog.m_bDontShowAgain;
}

void QtAppUi::ShowDllVersion(std::string_view name, std::string_view version, std::string_view lowest) {
    CDllVersionDlg dialog(name, version, lowest, m_mainFrame);
    dialog.exec();
}

int QtAppUi::ShowExtractDialog(ExtractDialogState& state) {
    CExtractDlg dialog(state, m_mainFrame);
    // Qt's own rejected code is translated to the cancel id the caller knows; other results pass
    // through unchanged.
    return dialog.exec() == QDialog::Rejected ? CMyDialog::IDCANCEL : dialog.result();
}

std::optional<std::string> QtAppUi::AskArchiveFile(std::string_view folder, int& filterIndex) {
    CKvlApp* app = CKvlApp::Current();
    CMySortFileDialog box(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, true, {}, {},
                          ParseFilterString(resources::LoadString(kIdsArchiveFilter)), m_mainFrame,
                          app && app->m_bUseCustomTemplate);
    box.setWindowTitle(LoadQString(kIdsArchiveTitle));
    box.m_strInitialDir = std::string(folder);
    box.m_nFilterIndex = filterIndex;
    // On cancel `filterIndex` keeps the value the caller passed in; it is updated just after OK.
    if (box.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
    filterIndex = box.FilterIndex();
    return box.GetPathName();
}

bool QtAppUi::AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) {
    CSoundNotFoundDlg dialog(eventLabel, file, m_mainFrame);
    const bool yes = dialog.exec() == IDYES;
    // Reported for either answer, and skipped when the caller passes null.
    if (dontShowAgain) *dontShowAgain = dialog.m_bDontShowAgain;
    return yes;
}

std::unique_ptr<AppDocTemplate> QtAppUi::CreateDocTemplate(CKvlApp& app, DocKind kind) {
    auto tmpl = std::make_unique<CMyDocTemplate>(kind, &app);
    // The setup runs before the template is handed over, so the application never receives one
    // still waiting for its opener.
    if (m_templateSetup) m_templateSetup(*tmpl);
    return tmpl;
}

std::unique_ptr<MainWindow> QtAppUi::CreateMainWindow(CKvlApp& app) {
    auto frame = std::make_unique<CMainFrame>(app, m_loop, m_pLines);
    // The caller gets the ownership and this is a guarded pointer that turns null when the window
    // is deleted. It is set before the setup runs, so MainFrame() already works inside it.
    m_mainFrame = frame.get();
    if (m_mainFrameSetup) m_mainFrameSetup(*frame);
    return frame;
}

SystemMetrics QtAppUi::ReadSystemMetrics() {
    SystemMetrics metrics;
    QStyle* style = QApplication::style();
    if (style) {
        metrics.cxVScroll = style->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Qt has one scroll bar extent for both directions, so the height of the horizontal bar
        // equals the width of the vertical one.
        metrics.cyHScroll = metrics.cxVScroll;
        metrics.cxFrame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    }
    // Without a style or a screen the fields concerned keep the defaults of SystemMetrics.
    if (QScreen* screen = QApplication::primaryScreen())
        metrics.pixelsPerInchY = static_cast<int>(screen->logicalDotsPerInchY());
    metrics.wheelScrollLines = QApplication::wheelScrollLines();
    return metrics;
}

void QtAppUi::PumpWaitingMessages() {
    // Neither pass waits for events. The second goes through the loop and gives a turn to what
    // handlers queued during the first.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_loop.ProcessPending();
}
