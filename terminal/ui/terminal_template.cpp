#include "terminal/ui/terminal_template.h"

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <map>

#include "base/strings.h"
#include "base/window_layout.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/line_emulator_link.h"
#include "terminal/terminal_host.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"

namespace {

constexpr unsigned kIdsAskToSave = 61699;

std::function<bool()>& PromptSaveSetting() {
    static std::function<bool()> setting;
    return setting;
}

std::function<bool&()>& PromptDeleteScreenSetting() {
    static std::function<bool&()> setting;
    return setting;
}

std::function<void(std::string_view)>& RecentTerminals() {
    static std::function<void(std::string_view)> add;
    return add;
}

void AddToRecentTerminals(std::string_view path) {
    if (RecentTerminals() && !path.empty()) RecentTerminals()(path);
}

// New terminals are numbered per template, as the class library numbers untitled documents.
int NextUntitledNumber(const AppDocTemplate& tmpl) {
    static std::map<const AppDocTemplate*, int> numbers;
    return ++numbers[&tmpl];
}

std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void CTerminalDocument::SetPromptSave(std::function<bool()> promptSave) {
    PromptSaveSetting() = std::move(promptSave);
}

void CTerminalDocument::SetPromptDeleteScreen(std::function<bool&()> setting) {
    PromptDeleteScreenSetting() = std::move(setting);
}

bool& CTerminalDocument::PromptDeleteScreen() {
    static bool own = true;
    return PromptDeleteScreenSetting() ? PromptDeleteScreenSetting()() : own;
}

void CTerminalDocument::SetRecentTerminals(std::function<void(std::string_view path)> add) {
    RecentTerminals() = std::move(add);
}

std::function<bool(std::string& path)>& CTerminalDocument::PromptSaveName() {
    static std::function<bool(std::string&)> prompt = [](std::string& path) {
        const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                                            ToQString(path), QStringLiteral("*.kvl"));
        if (chosen.isEmpty()) return false;
        path = platform::codepage::FromUtf8(chosen.toStdString());
        return true;
    };
    return prompt;
}

std::function<int(const std::string& text)>& CTerminalDocument::AskToSave() {
    static std::function<int(const std::string&)> ask = [](const std::string& text) {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Kovlin"), ToQString(text),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        return answer == QMessageBox::Yes ? 0 : answer == QMessageBox::No ? 1 : 2;
    };
    return ask;
}

CTerminalDocument::CTerminalDocument(AppDocTemplate& tmpl, QMdiArea* area) : m_template(tmpl), m_area(area) {
    // Answers to the host and converted bytes reach the line.
    m_doc.Emulator().SetEmulatorLink(&GetLineEmulatorLink());
}

CTerminalDocument::~CTerminalDocument() {
    m_template.RemoveDocument(this);
}

bool CTerminalDocument::Open(std::string_view path) {
    const bool ok = path.empty() ? m_doc.OnNewDocument() : m_doc.OnOpenDocument(std::string(path));
    if (!ok) return false;
    if (path.empty()) {
        m_strTitle = m_template.GetDocString(AppDocTemplate::fileNewName) +
                     std::to_string(NextUntitledNumber(m_template));
        m_doc.SetTitle(m_strTitle);
    } else {
        m_doc.SetPathName(path, true);
        AddToRecentTerminals(path);
    }
    m_template.AddDocument(this);
    RenewTitles();
    return true;
}

std::vector<CTermFrame*> CTerminalDocument::Frames() const {
    std::vector<CTermFrame*> frames;
    if (!m_area) return frames;
    for (QMdiSubWindow* sub : m_area->subWindowList()) {
        auto* frame = qobject_cast<CTermFrame*>(sub);
        if (frame && frame->GetDocument() == this) frames.push_back(frame);
    }
    return frames;
}

CTermFrame* CTerminalDocument::CreateFrame() {
    if (!m_area) return nullptr;
    auto* frame = new CTermFrame(this, &m_doc);
    m_area->addSubWindow(frame);
    frame->SetBaseTitle(ToQString(m_strTitle));
    frame->m_canClose = [this](CTermFrame& closing) {
        if (m_bClosing) return true;
        if (Frames().size() > 1) {
            // Another window stays on the document: only this one goes.
            closing.deleteLater();
            return true;
        }
        // The last window takes the document with it, once its close event is over.
        if (SaveModified()) QTimer::singleShot(0, m_area, [this] { OnCloseDocument(); });
        return false;
    };
    // A window that comes back from the last run keeps the placement it had.
    const bool restoring = g_nLayoutState == -1 && g_RestorePlacement.showCmd != 0;
    frame->ActivateFrame();
    if (auto* view = qobject_cast<CKvlView*>(frame->Pane(0))) view->OnInitialUpdate();
    if (!restoring && !frame->isMaximized() && !frame->isMinimized()) frame->FitWholeScreen();
    return frame;
}

void CTerminalDocument::SetPathName(std::string_view path, bool addToRecentList) {
    m_doc.SetPathName(path, addToRecentList);
    if (addToRecentList) AddToRecentTerminals(path);
    RenewTitles();
}

void CTerminalDocument::RenewTitles() {
    if (!m_doc.GetPathName().empty()) m_strTitle = FileNameOf(m_doc.GetPathName());
    for (CTermFrame* frame : Frames()) frame->SetBaseTitle(ToQString(m_strTitle));
}

bool CTerminalDocument::SaveModified() {
    if (m_doc.Line().m_line.bTransfer || m_doc.m_bBusy || m_doc.m_bDialling || m_doc.m_bInitModemRunning)
        return false;
    if (m_doc.IsModified()) {
        const std::string path = m_doc.GetPathName();
        const bool prompt = PromptSaveSetting() ? PromptSaveSetting()() : true;
        bool save = !prompt && !path.empty();
        if (!save) {
            const int answer =
                AskToSave()(FormatMessageText(resources::LoadString(kIdsAskToSave), m_strTitle));
            if (answer == 2) return false;
            save = answer == 0;
        }
        if (save && !DoSave(path.empty() ? std::nullopt : std::optional<std::string_view>(path)))
            return false;
    }
    if (m_doc.IsLineOpen()) m_doc.Line().ClosePort();
    // A connection that ends with its document still has its line in the call history.
    m_doc.WriteHistoryLine(false);
    m_doc.Line().m_line.bCancel = true;
    return true;
}

std::string CTerminalDocument::SuggestedFileName(std::string_view title) {
    constexpr std::size_t kMaxBytes = 8;
    constexpr std::string_view kDubious = " #%;/\\";
    std::size_t end = 0;
    while (end < title.size()) {
        const std::size_t length = platform::codepage::CharLength(title, end);
        // Only a single byte is one of them: a double-byte character's second byte may be a backslash.
        if (length == 1 && kDubious.find(title[end]) != std::string_view::npos) break;
        if (end + length > kMaxBytes) break;
        end += length;
    }
    return std::string(title.substr(0, end)) + ".kvl";
}

bool CTerminalDocument::DoSave(std::optional<std::string_view> path, bool replace) {
    std::string name = path ? std::string(*path) : std::string();
    if (name.empty()) {
        name = m_doc.GetPathName();
        if (name.empty() && replace) name = SuggestedFileName(m_strTitle);
        if (!PromptSaveName()(name) || name.empty()) return false;
    }
    // The store is atomic: a write that fails leaves whatever file was there whole, so nothing is
    // deleted after it.
    if (!m_doc.OnSaveDocument(name)) {
        GetTerminalHost().MessageBox(m_doc.LastError(), MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    if (replace) SetPathName(name, true);
    RenewTitles();
    return true;
}

void CTerminalDocument::OnCloseDocument() {
    if (m_bClosing) return;
    m_bClosing = true;
    if (m_doc.IsLineOpen()) m_doc.Line().ClosePort();
    // The frames go now, while the exit may still want their layout.
    for (CTermFrame* frame : Frames()) delete frame;
    delete this;
}

void CTerminalDocument::UpdateAllViews() {
    m_doc.UpdateAllViews(nullptr, 0);
    RenewTitles();
}

void CTerminalDocument::OnFileSave() {
    const std::string path = m_doc.GetPathName();
    DoSave(path.empty() ? std::nullopt : std::optional<std::string_view>(path));
}

TerminalLineState CTerminalDocument::GetLineState() const {
    TerminalLineState state;
    state.connected = m_doc.m_bConnected;
    state.lineOpen = m_doc.IsLineOpen();
    state.busy = m_doc.m_bBusy;
    state.dialling = m_doc.m_bDialling;
    return state;
}
