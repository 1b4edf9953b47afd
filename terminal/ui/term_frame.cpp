/*
 * Runs the window side of a terminal document: it routes two commands to the document or the
 * active view, sizes the window to the terminal's screen and asks before closing. A command goes
 * through OnCommand and its menu state through OnUpdateCommand, and ids other than those two pass
 * on to CMyChildFrame. The activation handler is one function shared by all frames, while
 * m_canClose belongs to a single frame. FitWholeScreen needs a view and a laid-out content widget,
 * since it measures the border from the current sizes.
 */
#include "terminal/ui/term_frame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMoveEvent>
#include <QStyle>
#include <algorithm>

#include "terminal/key_commands.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"

namespace {

constexpr unsigned kIdTermOnline = 32836;

std::function<void(CTermFrame&)>& ActivationHandler() {
    static std::function<void(CTermFrame&)> handler;
    return handler;
}

}  // namespace

CTermFrame::CTermFrame(AppDocument* appDoc, CKvlDoc* doc, QWidget* parent)
    : CMyChildFrame(
          appDoc, [doc] { return new CKvlView(doc); }, parent),
      m_pDoc(doc) {
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { OnActivated(); });
}

CTermFrame::~CTermFrame() = default;

void CTermFrame::SetActivationHandler(std::function<void(CTermFrame&)> handler) {
    ActivationHandler() = std::move(handler);
}

CKvlView* CTermFrame::ActiveTermView() const {
    return qobject_cast<CKvlView*>(GetActiveView());
}

bool CTermFrame::OnCommand(unsigned id) {
    if (id == kIdTermOnline) {
        if (m_pDoc) m_pDoc->ToggleOnline();
        // The id counts as handled even without a document, so the base class does not see it.
        return true;
    }
    if (id == term_cmd::kBackScroll) {
        if (CKvlView* view = ActiveTermView()) view->OnBackScroll();
        return true;
    }
    return CMyChildFrame::OnCommand(id);
}

bool CTermFrame::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (id == kIdTermOnline) {
        if (!m_pDoc) return false;
        const CKvlDoc::CommandUiState state = m_pDoc->UpdateOnlineCommand();
        ui.enabled = state.enabled;
        ui.checked = state.checked;
        return true;
    }
    if (id == term_cmd::kBackScroll) {
        CKvlView* view = ActiveTermView();
        ui.enabled = view != nullptr;
        ui.checked = view && view->IsBackScroll();
        return true;
    }
    return CMyChildFrame::OnUpdateCommand(id, ui);
}

QSize CTermFrame::WholeScreenSize() const {
    CKvlView* view = ActiveTermView();
    // The default QSize is empty, which FitWholeScreen takes as nothing to fit.
    if (!view || !m_pDoc) return {};
    const TermCellMetrics& cell = view->Metrics();
    const bool ring = view->IsRingMode();
    // The text starts one cell from the left edge: the margin of the line selection.
    const int columns = (ring ? kRingLineBytes : m_pDoc->Screen().ScreenColumns()) + 1;
    // With cells of 8 by 16 and a screen of 80 by 25 outside ring mode, this gives (80 + 1) * 8 =
    // 648 by 400.
    int width = cell.cellWidth * columns;
    if (ring) width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return {width, cell.lineHeight * m_pDoc->Screen().ScreenRows()};
}

void CTermFrame::FitWholeScreen() {
    const QSize screen = WholeScreenSize();
    QWidget* content = widget();
    if (screen.isEmpty() || !content) return;
    // What the window adds around its panes: its border and title.
    QSize wanted = screen + (size() - content->size());
    QPoint at = pos();
    if (QMdiArea* area = mdiArea()) {
        const QSize room = area->viewport()->size();
        wanted = wanted.boundedTo(room);
        // The inner max keeps the upper limit from falling below 0, which std::clamp requires. In
        // a room 800 wide, a window 665 wide at x = 200 moves to 135.
        at.setX(std::clamp(at.x(), 0, std::max(room.width() - wanted.width(), 0)));
        at.setY(std::clamp(at.y(), 0, std::max(room.height() - wanted.height(), 0)));
    }
    setGeometry(QRect(at, wanted));
}

void CTermFrame::OnActivated() {
    if (ActivationHandler()) ActivationHandler()(*this);
}

void CTermFrame::moveEvent(QMoveEvent* event) {
    CMyChildFrame::moveEvent(event);
    // The input method's composition window follows the caret, which moved with the frame.
    if (CKvlView* view = ActiveTermView()) view->PlaceCompositionWindow();
}

void CTermFrame::closeEvent(QCloseEvent* event) {
    // Asked before the base class sees the event; an ignored close event leaves the window open.
    if (m_canClose && !m_canClose(*this)) {
        event->ignore();
        return;
    }
    CMyChildFrame::closeEvent(event);
}
