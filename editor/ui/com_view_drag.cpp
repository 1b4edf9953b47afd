// Drag and drop of text in and between editor views. Outside the views the text is text/plain with
// LF line ends; inside it is code page 932 with CR LF, converted here.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <tuple>

#include "editor/ui/com_view.h"
#include "editor/ui/edit_clipboard.h"

namespace {

// The drag-over scroll's tick and the band at the top and bottom edge that starts it.
constexpr int kDragScrollMs = 20;
// The band is 10 pixels deep: in a view 200 pixels high, y 0 to 9 scrolls up and y 190 to 199
// scrolls down.
constexpr int kDragScrollBand = 10;

}  // namespace

// Ctrl is tested first, so Ctrl and Shift held together copy.
Qt::DropAction CComView::DragEffect(Qt::KeyboardModifiers modifiers, bool fromThisView) {
    if (modifiers & Qt::ControlModifier) return Qt::CopyAction;
    if (modifiers & Qt::ShiftModifier) return Qt::MoveAction;
    return fromThisView ? Qt::MoveAction : Qt::CopyAction;
}

// Returns the action really done, which dropEvent reports back to the drag's source. The cell is
// snapped first, so the test against the selection and the edit both work on the same valid
// position.
Qt::DropAction CComView::DropText(ScreenPos cell, std::string_view cp932, Qt::DropAction action, CComView* source) {
    cell = Doc().SnapScreenPosition(cell);
    if (source == this && IsInSelection(cell)) {
        DropSelection();
        SetCaret(cell);
        update();
        return Qt::IgnoreAction;
    }
    // A source that is null or shows another document takes the insert branch below, even for a
    // move.
    const bool sameDocument = source && &source->Doc() == &Doc();
    TextPos start, end;
    if (action == Qt::MoveAction && sameDocument && source->HasSelection()) {
        ScreenPos from, to;
        // The source's range has to be read before DropSelection on either view, as it is what
        // MoveText is to move.
        source->CComViewState::GetSelection(from, to);
        if (source != this) {
            source->DropSelection();
            source->update();
        }
        DropSelection();
        std::tie(start, end) = Doc().MoveText(Doc().PositionFromScreen(-1, -1, cell.column, cell.row),
                                              Doc().PositionFromScreen(0, -1, from.column, from.row),
                                              Doc().PositionFromScreen(1, -1, to.column, to.row));
        // Tells the source's FinishDrag that the text has already left its old place. When source
        // and target are the same view, the moved text is selected by then, and without this flag
        // FinishDrag would delete it.
        source->m_bDragMoveDone = true;
    } else {
        // A drop from elsewhere takes the place of this view's selection, which stays as text.
        DropSelection();
        start = Doc().PositionFromScreen(-1, -1, cell.column, cell.row);
        end = Doc().InsertGlobalText(start, GlobalText(std::string(cp932)));
        // A move stays a move here although only the insertion was done: the source is told of it
        // and removes its own text, as FinishDrag does for a view of another document. Whatever
        // else was asked for is reported as a copy.
        if (action != Qt::MoveAction) action = Qt::CopyAction;
    }
    // Screen cells are worked out only now, after the edit, from the document positions that the
    // move or insertion gave back.
    const ScreenPos a = Doc().ScreenFromPosition(start), b = Doc().ScreenFromPosition(end);
    SetCaret(b);
    SetSelection(a, b);
    EnsureCaretVisible();
    update();
    return action;
}

// Runs once the drag is over, after any DropText it led to. A copy changes nothing here but the
// flags; a move deletes only if DropText has not already moved the text.
void CComView::FinishDrag(Qt::DropAction result) {
    m_bDragSource = false;
    if (result == Qt::IgnoreAction) {
        DropSelection();
        SetCaret(m_dragPressCell);
    } else if (result == Qt::MoveAction && !m_bDragMoveDone && HasSelection()) {
        ScreenPos start, end;
        CComViewState::GetSelection(start, end);
        DropSelection();
        SetCaret(start);
        // The position DeleteScreenRange returns is turned into a cell after the deletion, so the
        // caret lands where the text was taken out.
        SetCaret(Doc().ScreenFromPosition(Doc().DeleteScreenRange(start, end)));
    }
    m_bDragMoveDone = false;
    update();
}

// Carries the whole drag through: exec returns only when the drop or the cancel has happened, and
// its result goes to FinishDrag.
void CComView::StartDrag() {
    ScreenPos start, end;
    CComViewState::GetSelection(start, end);
    const GlobalText text = Doc().CopyRangeToGlobal(start, end);
    if (!text) return;
    auto* mime = new QMimeData;
    mime->setText(EditTextToPlain(*text));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    m_bDragSource = true;
    // Cleared before exec, because a drop in this program sets it while exec is still running.
    m_bDragMoveDone = false;
    // exec runs an event loop in which this view can be destroyed; the guarded pointer then turns
    // null and FinishDrag is left out.
    QPointer<CComView> self(this);
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (self) FinishDrag(result);
}

// Scrolls one row a tick while the pointer rests in a band, and stops its own timer once the
// pointer has left the band or the drag caret is gone. ShowDragCaret starts it again.
void CComView::DragScrollTick() {
    int direction = 0;
    if (m_dragOverAt.y() < kDragScrollBand) direction = -1;
    else if (m_dragOverAt.y() >= height() - kDragScrollBand) direction = 1;
    if (!m_bDragCaret || direction == 0) {
        m_pDragScroll->stop();
        return;
    }
    ScrollToPosition(m_ptTopLeft.column, m_ptTopLeft.row + direction);
    // With the flag cleared, ShowDragCaret gets past its same-cell return and places the caret
    // afresh for a pointer that has not moved while the rows under it have.
    m_bDragCaret = false;
    ShowDragCaret(m_dragOverAt);
}

void CComView::ShowDragCaret(QPoint at) {
    m_dragOverAt = at;
    if (!m_pDragScroll) {
        m_pDragScroll = new QTimer(this);
        m_pDragScroll->setInterval(kDragScrollMs);
        connect(m_pDragScroll, &QTimer::timeout, this, [this] { DragScrollTick(); });
    }
    // Only an idle timer is started: start on a running one begins its interval again, so a steady
    // stream of drag moves could hold off the tick.
    if ((at.y() < kDragScrollBand || at.y() >= height() - kDragScrollBand) && !m_pDragScroll->isActive())
        m_pDragScroll->start();
    const ScreenPos cell = Doc().SnapScreenPosition(CellFromPoint(at.x(), at.y(), CellWidth(), LineHeight()));
    // Drag moves within one cell repaint nothing; otherwise just the old and the new caret cell
    // are repainted.
    if (m_bDragCaret && cell == m_ptDragCaret) return;
    if (m_bDragCaret) update(CellsRect(m_ptDragCaret.row, m_ptDragCaret.column, m_ptDragCaret.column + 1));
    m_bDragCaret = true;
    m_ptDragCaret = cell;
    update(CellsRect(cell.row, cell.column, cell.column + 1));
}

void CComView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    ShowDragCaret(event->position().toPoint());
    // The source is null for a drag from another program, so without Ctrl or Shift such a drag
    // copies.
    event->setDropAction(DragEffect(event->modifiers(), event->source() == this));
    event->accept();
}

void CComView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    ShowDragCaret(event->position().toPoint());
    event->setDropAction(DragEffect(event->modifiers(), event->source() == this));
    event->accept();
}

void CComView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_bDragCaret = false;
    if (m_pDragScroll) m_pDragScroll->stop();
    update();
    event->accept();
}

void CComView::dropEvent(QDropEvent* event) {
    // A drop comes instead of a leave event, so the drag caret and the scroll timer are ended here
    // as well.
    m_bDragCaret = false;
    if (m_pDragScroll) m_pDragScroll->stop();
    update();
    if (!event->mimeData()->hasText()) return event->ignore();
    const QPoint at = event->position().toPoint();
    const ScreenPos cell = CellFromPoint(at.x(), at.y(), CellWidth(), LineHeight());
    // Null when the drag began in another program or in a widget that is not an editor view;
    // DropText then inserts the text.
    auto* source = qobject_cast<CComView*>(event->source());
    const Qt::DropAction action = DragEffect(event->modifiers(), source == this);
    const Qt::DropAction done = DropText(cell, PlainTextToEdit(event->mimeData()->text()), action, source);
    if (done == Qt::IgnoreAction) return event->ignore();
    // This action becomes the result of exec in the source's StartDrag, which decides whether the
    // source deletes its text.
    event->setDropAction(done);
    event->accept();
}
