// The terminal view's key, input-method, mouse and drop events, handed to its input side
// (kvl_view_input.h).
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"

CKvlViewInput* CKvlView::CreateInput(CKvlView& view) {
    return new CKvlViewInput(view);
}

// The full type is included in this file, so the delete runs the input object's destructor; with
// only a forward declaration it would not.
void CKvlView::DestroyInput(CKvlViewInput* input) {
    delete input;
}

// False also when the input side holds no keyboard, so a caller can tell that nothing was sent.
bool CKvlView::SendKeySequence(int key) {
    TermKeyboard* keyboard = m_pInput->Keyboard();
    return keyboard && keyboard->SendKeySequence(key);
}

void CKvlView::SendBreak() {
    if (TermKeyboard* keyboard = m_pInput->Keyboard()) keyboard->SendBreak();
}

// Points carry the byte or cell offset in x and the line in y. Without a shown selection both come
// back as (0, 0), even if the selection core still holds a range, so callers see start equal to
// end.
void CKvlView::GetSelection(QPoint& ptStart, QPoint& ptEnd) const {
    // The view drops a screen selection itself when new text arrives.
    if (!m_bSelection) {
        ptStart = ptEnd = QPoint();
        return;
    }
    const auto [from, to] = m_pInput->Selection().GetSelection();
    ptStart = QPoint(from.offset, from.line);
    ptEnd = QPoint(to.offset, to.line);
}

void CKvlView::keyPressEvent(QKeyEvent* event) {
    if (m_pInput->OnKeyPress(event))
        event->accept();
    else
        CKvlViewBase::keyPressEvent(event);
}

void CKvlView::inputMethodEvent(QInputMethodEvent* event) {
    m_pInput->OnInputMethod(event);
}

void CKvlView::mousePressEvent(QMouseEvent* event) {
    m_pInput->OnMousePress(event);
}

void CKvlView::mouseDoubleClickEvent(QMouseEvent* event) {
    m_pInput->OnMouseDoubleClick(event);
}

void CKvlView::mouseMoveEvent(QMouseEvent* event) {
    m_pInput->OnMouseMove(event);
}

void CKvlView::mouseReleaseEvent(QMouseEvent* event) {
    m_pInput->OnMouseRelease(event);
}

void CKvlView::dragEnterEvent(QDragEnterEvent* event) {
    m_pInput->OnDragEnter(event);
}

void CKvlView::dragMoveEvent(QDragMoveEvent* event) {
    m_pInput->OnDragMove(event);
}

void CKvlView::dropEvent(QDropEvent* event) {
    m_pInput->OnDrop(event);
}

void CKvlView::contextMenuEvent(QContextMenuEvent* event) {
    m_pInput->OnContextMenu(event);
}

// Refusing the focus change makes Qt pass Tab and Shift+Tab on to keyPressEvent, so they can go to
// the terminal instead of moving to another widget.
bool CKvlView::focusNextPrevChild(bool /*next*/) {
    return false;
}
