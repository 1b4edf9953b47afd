/*
 * Keeps up to two views of one document in a vertical splitter and carries the window's placement
 * and pane state from one run to the next. Saving takes two steps: PrepareSaveLayout records the
 * placement and takes a slot number, then OnDestroy writes that placement with the pane state read
 * at that moment. On the way back, ActivateFrame applies the placement and RestoreLayout splits
 * the window and hands each pane its part. The frames share g_nLayoutState, which is -1 while
 * restoring and must be positive for saving, along with g_nLayoutSlot and g_nShowTerm.
 */
#include "gui/child_frame.h"

#include <QEvent>
#include <QSplitter>
#include <QWindowStateChangeEvent>
#include <cstdio>

#include "base/doc_template.h"
#include "base/profile.h"
#include "platform/registry.h"

namespace {

// These values are also stored in saved layouts, so renumbering them would change how existing
// entries reopen.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr std::string_view kShowSection = "Show";

// Fills five consecutive places from `at`. Starting at 2 and 7 the panes take 2 to 6 and 7 to 11,
// leaving 0, 1 and 12 to the frame. GetPane must read in the same order.
void PutPane(std::array<int, 13>& out, int at, const PaneLayout& pane) {
    out[at] = pane.caretOffset;
    out[at + 1] = pane.caretRow;
    out[at + 2] = pane.hScroll;
    out[at + 3] = pane.vScroll;
    out[at + 4] = pane.backScroll;
}

// The braces fill PaneLayout by position, so reordering its fields would silently mix up the
// values.
PaneLayout GetPane(const std::array<int, 13>& in, int at) {
    return {in[at], in[at + 1], in[at + 2], in[at + 3], in[at + 4]};
}

// A null pane fails the cast as well and gives all zeros.
PaneLayout SaveOf(QWidget* pane) {
    auto* layoutPane = dynamic_cast<LayoutPane*>(pane);
    return layoutPane ? layoutPane->SaveLayout() : PaneLayout{};
}

void RestoreOf(QWidget* pane, const PaneLayout& layout) {
    if (auto* layoutPane = dynamic_cast<LayoutPane*>(pane)) layoutPane->RestoreLayout(layout);
}

}  // namespace

// For example "1,10,20,650,500,0,0,/a/b". The path comes last, so commas inside it cannot be
// confused with the separators.
std::string FormatLayoutFile(const RestorePlacement& p, std::string_view path) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%u,%d,%d,%d,%d,%d,%d,", static_cast<unsigned>(p.showCmd), p.left,
                  p.top, p.right, p.bottom, p.minX, p.minY);
    return std::string(numbers) + std::string(path);
}

std::string FormatLayoutSplit(const std::array<int, 13>& layout) {
    std::string text;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (i != 0) text += ',';
        text += std::to_string(layout[i]);
    }
    return text;
}

CMyChildFrame::CMyChildFrame(AppDocument* doc, std::function<QWidget*()> makeView, QWidget* parent)
    : QMdiSubWindow(parent),
      m_pDocument(doc),
      m_makeView(std::move(makeView)),
      m_wndSplitter(new QSplitter(Qt::Vertical, this)) {
    // Closing only hides the frame; whoever owns it has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(150, 100);
    m_wndSplitter->setChildrenCollapsible(false);
    setWidget(m_wndSplitter);
    SetActiveView(AddPane());
}

// The splitter and its views are child objects that the base destructor deletes later, so the
// layout can still be read from them here.
CMyChildFrame::~CMyChildFrame() {
    OnDestroy();
}

QWidget* CMyChildFrame::AddPane() {
    QWidget* view = m_makeView ? m_makeView() : new QWidget;
    // The splitter's least pane, as a split window allows.
    view->setMinimumSize(10, 10);
    // The splitter becomes the view's parent and so deletes it.
    m_wndSplitter->addWidget(view);
    view->installEventFilter(this);
    return view;
}

int CMyChildFrame::PaneCount() const {
    return m_wndSplitter->count();
}

QWidget* CMyChildFrame::Pane(int index) const {
    return index < m_wndSplitter->count() ? m_wndSplitter->widget(index) : nullptr;
}

void CMyChildFrame::SetActiveView(QWidget* view) {
    if (!view) return;
    m_pActiveView = view;
    view->setFocus(Qt::OtherFocusReason);
}

// Tracks the active pane when focus moves by mouse or keyboard rather than through SetActiveView.
// The event is only observed and still reaches the view.
bool CMyChildFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (int i = 0; i < PaneCount(); ++i) {
            if (Pane(i) == watched) m_pActiveView = Pane(i);
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void CMyChildFrame::SplitRow(int upperHeight) {
    if (PaneCount() >= 2) return;
    AddPane();
    // The sizes must add up to the room the splitter has, or it scales them.
    const int room = m_wndSplitter->height() - m_wndSplitter->handleWidth();
    // With a height of 400, a handle of 4 and upperHeight 200, room is 396 and the lower pane gets
    // 196. An upperHeight of 390 would leave 6, which is raised to the minimum of 10.
    m_wndSplitter->setSizes({upperHeight, std::max(room - upperHeight, 10)});
}

bool CMyChildFrame::OnCommand(unsigned id) {
    switch (id) {
        case ID_WINDOW_SPLIT:
            if (PaneCount() < 2) SplitRow(m_wndSplitter->height() / 2);
            return true;
        case ID_NEXT_PANE:
            if (PaneCount() >= 2) SetActiveView(m_pActiveView == Pane(0) ? Pane(1) : Pane(0));
            return true;
        default:
            return false;
    }
}

bool CMyChildFrame::OnUpdateCommand(unsigned id, CommandUi& ui) {
    switch (id) {
        case ID_WINDOW_SPLIT:
            ui.enabled = PaneCount() < 2;
            return true;
        case ID_NEXT_PANE:
            ui.enabled = PaneCount() >= 2;
            return true;
        default:
            return false;
    }
}

void CMyChildFrame::ActivateFrame(int nCmdShow) {
    // A placement being restored overrides the caller's nCmdShow; showCmd 0 means there is none.
    if (g_nLayoutState == -1 && g_RestorePlacement.showCmd != 0) {
        const RestorePlacement& p = g_RestorePlacement;
        // Left 10, top 20, right 650, bottom 500 gives a 640 by 480 window. An empty rectangle
        // leaves the geometry alone.
        if (p.right > p.left && p.bottom > p.top)
            setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
        nCmdShow = p.showCmd;
    } else if (nCmdShow == -1) {
        nCmdShow = g_nShowTerm;
    }
    switch (nCmdShow) {
        case kShowMaximized:
            // A sub-window maximises only once its area has shown it.
            show();
            showMaximized();
            break;
        case kShowMinimized:
            showMinimized();
            break;
        default:
            showNormal();
            break;
    }
}

void CMyChildFrame::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible()) return;
    // Activation changes come this way too; only a change of size state counts.
    constexpr Qt::WindowStates kSizeStates = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if ((old & kSizeStates) == (windowState() & kSizeStates)) return;
    // The next new frame opens the way this one was last maximised or restored.
    if (isMaximized()) {
        g_nShowTerm = kShowMaximized;
    } else if (!isMinimized()) {
        g_nShowTerm = kShowNormal;
    }
}

void CMyChildFrame::SetBaseTitle(const QString& title) {
    m_strBaseTitle = title;
    OnUpdateFrameTitle();
}

void CMyChildFrame::OnUpdateFrameTitle() {
    QString title = m_strBaseTitle;
    if (m_pDocument && m_pDocument->IsModified()) title += QStringLiteral(" *");
    if (title != windowTitle()) setWindowTitle(title);
}

void CMyChildFrame::PrepareSaveLayout() {
    if (!m_pDocument || m_pDocument->GetPathName().empty()) return;
    RestorePlacement p;
    p.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
    const QRect normal = geometry();
    p.left = normal.left();
    p.top = normal.top();
    // QRect::right() would be one less than left plus width; this sum makes ActivateFrame's
    // subtraction return the exact width.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    m_LayoutPlacement = p;
    m_nLayoutSlot = g_nLayoutSlot++;
}

std::array<int, 13> CMyChildFrame::CurrentLayout() const {
    std::array<int, 13> layout{};
    const bool split = PaneCount() >= 2;
    layout[0] = split ? 1 : 0;
    layout[1] = split ? m_wndSplitter->sizes().value(0) : 0;
    PutPane(layout, 2, SaveOf(Pane(0)));
    if (split) {
        PutPane(layout, 7, SaveOf(Pane(1)));
        layout[12] = m_pActiveView == Pane(1) ? 1 : 0;
    }
    return layout;
}

void CMyChildFrame::RestoreLayout(const std::array<int, 13>& layout) {
    const bool split = layout[0] != 0;
    // Splitting comes first because the second pane does not exist until then. A frame already
    // split keeps its sizes.
    if (split) SplitRow(layout[1]);
    RestoreOf(Pane(0), GetPane(layout, 2));
    if (split && PaneCount() >= 2) {
        if (layout[12] != 0) SetActiveView(Pane(1));
        RestoreOf(Pane(1), GetPane(layout, 7));
    }
}

void CMyChildFrame::OnDestroy() {
    // Guards against writing the layout twice.
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    if (g_nLayoutState <= 0 || !m_pDocument || m_nLayoutSlot <= 0) return;
    const std::string path = m_pDocument->GetPathName();
    CProfileApp* app = CProfileApp::Current();
    if (path.empty() || !app) return;
    platform::RegKey key = app->GetSectionKey(kShowSection);
    const std::string n = std::to_string(m_nLayoutSlot);
    WriteKeyString(key, "File" + n, FormatLayoutFile(m_LayoutPlacement, path));
    WriteKeyString(key, "Split" + n, FormatLayoutSplit(CurrentLayout()));
}
