#include "terminal/ui/terminal_template.h"

#include <QMdiArea>
#include <QTimer>
#include <map>

#include "base/window_layout.h"
#include "gui/qt_text.h"
#include "terminal/line_emulator_link.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"

namespace {

// New terminals are numbered per template, as the class library numbers untitled documents.
int NextUntitledNumber(const AppDocTemplate& tmpl) {
    static std::map<const AppDocTemplate*, int> numbers;
    return ++numbers[&tmpl];
}

}  // namespace

CTerminalDocument::CTerminalDocument(AppDocTemplate& tmpl, QMdiArea* area) : m_template(tmpl), m_area(area) {
    // Answers to the host and converted bytes reach the line.
    m_doc.Emulator().SetEmulatorLink(&GetLineEmulatorLink());
    m_doc.SetFrameTitleHandler([this] { RenewTitles(); });
}

CTerminalDocument::~CTerminalDocument() {
    // The document outlives this object's own members: what it does as it goes reaches no window.
    m_doc.SetFrameTitleHandler({});
    m_template.RemoveDocument(this);
}

bool CTerminalDocument::Open(std::string_view path) {
    const bool ok = path.empty() ? m_doc.OnNewDocument() : m_doc.OnOpenDocument(std::string(path));
    if (!ok) return false;
    if (path.empty()) {
        m_doc.SetTitle(m_template.GetDocString(AppDocTemplate::fileNewName) +
                       std::to_string(NextUntitledNumber(m_template)));
    } else {
        m_doc.SetPathName(path, true);
    }
    m_template.AddDocument(this);
    RenewTitles();
    return true;
}

std::vector<CTermFrame*> CTerminalDocument::Frames() const {
    return FramesOf<CTermFrame>(m_area, this);
}

CTermFrame* CTerminalDocument::CreateFrame() {
    if (!m_area) return nullptr;
    auto* frame = new CTermFrame(this, &m_doc);
    m_area->addSubWindow(frame);
    frame->SetBaseTitle(ToQString(Title()));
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
    // The document renews the titles.
    m_doc.SetPathName(path, addToRecentList);
}

void CTerminalDocument::RenewTitles() {
    for (CTermFrame* frame : Frames()) frame->SetBaseTitle(ToQString(Title()));
}

bool CTerminalDocument::SaveModified() {
    return m_doc.SaveModified();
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
    m_doc.DoFileSave();
}

TerminalLineState CTerminalDocument::GetLineState() const {
    TerminalLineState state;
    state.connected = m_doc.m_bConnected;
    state.lineOpen = m_doc.IsLineOpen();
    state.busy = m_doc.m_bBusy;
    state.dialling = m_doc.m_bDialling;
    return state;
}
