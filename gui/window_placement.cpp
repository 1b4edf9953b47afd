/*
 * Lets the code that saves and restores window positions work on a Qt widget through the
 * PlacementWindow interface. Positions are those of the window frame, both when read and when set,
 * so a saved place comes back unshifted.
 */
#include "gui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

WindowRect FromQRect(const QRect& r) {
    // QRect::right() is left + width - 1, so the edges are computed: left 100 and width 300 give
    // right 400.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect ScreenArea(const QWidget& widget) {
    QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without any screen the empty rectangle makes width and height 0.
    return screen ? screen->geometry() : QRect();
}

}  // namespace

WindowRect WidgetPlacement::CurrentRect() const {
    return FromQRect(m_widget.frameGeometry());
}

int WidgetPlacement::ScreenWidth() const {
    return ScreenArea(m_widget).width();
}

int WidgetPlacement::ScreenHeight() const {
    return ScreenArea(m_widget).height();
}

WindowRect WidgetPlacement::NormalRect() const {
    // A minimised window keeps the place it will come back to; Qt knows it only while it is minimised.
    if (m_widget.isMinimized() && m_widget.normalGeometry().isValid()) {
        QRect normal = m_widget.normalGeometry();
        const QRect frame = m_widget.frameGeometry(), client = m_widget.geometry();
        // normalGeometry() leaves out the frame, so the position is moved by the frame's offset
        // from the client area.
        normal.translate(frame.left() - client.left(), frame.top() - client.top());
        return FromQRect(normal);
    }
    return FromQRect(m_widget.frameGeometry());
}

bool WidgetPlacement::IsMinimized() const {
    return m_widget.isMinimized();
}

void WidgetPlacement::SetPlacement(const WindowRect& normal, WindowShow show) {
    // Must be set before the window is shown to have effect.
    m_widget.setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_widget.move(normal.left, normal.top);
    if (show == WindowShow::kShowMinNoActive)
        m_widget.setWindowState(m_widget.windowState() | Qt::WindowMinimized);
}
