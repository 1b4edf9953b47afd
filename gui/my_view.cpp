/*
 * Supplies the services a view shares with the others: its title, scroll bar lookup, and the input
 * method's font and position. Derived views override the empty text and selection methods. The
 * composition point is kept in m_ptComposition, from where inputMethodQuery hands it to Qt
 * whenever the input method asks.
 */
#include "gui/my_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include "gui/qt_text.h"
#include "platform/codepage.h"

CPrintInfo::CPrintInfo() = default;
CPrintInfo::~CPrintInfo() = default;
CPrintInfo::CPrintInfo(CPrintInfo&&) noexcept = default;
CPrintInfo& CPrintInfo::operator=(CPrintInfo&&) noexcept = default;

CMyView::CMyView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    if (g_hViewCursor) setCursor(*g_hViewCursor);
}

CMyView::~CMyView() {
    // A job still open is ended here, while the members it uses still exist.
    if (m_pPrintInfo) EndTerminalPrint();
}

void CMyView::DrawLine(QPainter& /*dc*/, int /*y*/, int /*line*/, int /*firstColumn*/, int /*count*/) {}

int CMyView::GetLineCount() const {
    return 0;
}

void CMyView::GetSelection(QPoint& /*ptStart*/, QPoint& /*ptEnd*/) const {}

std::string CMyView::GetDocumentTitle() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest MDI subwindow or top-level window gives the title; "[*]" is Qt's placeholder
        // for the modified mark and is taken out.
        if (qobject_cast<const QMdiSubWindow*>(w) || w->isWindow()) {
            QString title = w->windowTitle();
            title.remove(QStringLiteral("[*]"));
            return platform::codepage::FromUtf16(
                std::u16string_view(reinterpret_cast<const char16_t*>(title.utf16()), title.size()));
        }
    }
    return std::string();
}

QScrollBar* CMyView::GetScrollBarCtrl(Qt::Orientation bar) const {
    // A splitter's shared horizontal bar is never used; the views keep their own vertical bar.
    if (bar == Qt::Horizontal) return nullptr;
    // Only direct children are searched, so a bar inside a nested widget is not taken for the
    // view's own; null when there is none.
    return findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly);
}

void CMyView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The input method composes in the screen font.
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->update(Qt::ImFont | Qt::ImCursorRectangle);
}

bool CMyView::event(QEvent* event) {
    // The view gives no help of its own.
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis) {
        // Accepted and reported as handled, so that the event does not go on to the parent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

QVariant CMyView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImFont:
            // Until the screen fonts are built, the query falls through to the widget's own
            // answer.
            if (g_afontScreen[0]) return *g_afontScreen[0];
            break;
        case Qt::ImCursorRectangle:
            return QRect(m_ptComposition, QSize(1, g_anLineHeight[kFixedFont] > 0 ? g_anLineHeight[kFixedFont]
                                                                                  : fontMetrics().height()));
        default:
            break;
    }
    return QWidget::inputMethodQuery(query);
}

void CMyView::OnToolBarReturn(unsigned barId) {
    if (barId >= 61440 && barId <= 61446) setFocus(Qt::OtherFocusReason);
}

void CMyView::SetCompositionWindowPos(int x, int y) {
    // Stored even without the focus; focusInEvent has the input method ask for it later.
    m_ptComposition = QPoint(x, y);
    if (hasFocus())
        if (QInputMethod* im = QGuiApplication::inputMethod()) im->update(Qt::ImCursorRectangle);
}

int GetLastScrollPos(int maximum, int pageSize) {
    return pageSize > 0 ? maximum + 1 - pageSize : maximum;
}

int GetLastScrollPos(const QScrollBar* bar) {
    return bar ? bar->maximum() : 0;
}

bool IsFocusWindow(const QWidget* window) {
    return window && window->hasFocus();
}
