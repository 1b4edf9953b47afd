// The terminal view's scroll sizes and scroll bars, vertical and horizontal scrolling, back-scroll mode
// and the mouse wheel.
#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"

namespace {

// Wheel units of one notch.
constexpr int kWheelDelta = 120;

}  // namespace

// Measures the content for the current mode, decides which bars are needed, and pulls both
// positions back into range. It must run after anything that changes the widget size, the mode or
// the line count, because the clamps elsewhere rely on these totals.
void CKvlView::RecalcScrollSizes() {
    if (!m_pDoc) return;
    if (IsRingMode()) {
        m_nTotalCols = kRingLineBytes + 1;
        m_nTotalLines = m_pDoc->Screen().RingLastLine() + 2;
    } else {
        m_nTotalCols = m_pDoc->Screen().ScreenColumns() + 1;
        m_nTotalLines = m_pDoc->Screen().ScreenRows();
    }
    const int cw = m_metrics.cellWidth;
    const int lh = m_metrics.lineHeight;
    const int barWidth = m_pVBar->sizeHint().width();
    const int barHeight = m_pHBar->sizeHint().height();
    // A bar takes room from the other direction, which may call for the other bar in turn.
    bool vert = false;
    bool horz = false;
    // Three passes are enough, since a bar once needed stays needed as the room shrinks. With 800
    // x 400 pixels, 8 x 16 cells, 16-pixel bars and 100 columns by 30 lines, the first pass finds
    // 25 lines and wants the vertical bar, the second finds 98 columns and wants the horizontal
    // one, and the third settles the page at 98 by 24.
    for (int pass = 0; pass < 3; ++pass) {
        const int w = width() - (vert ? barWidth : 0);
        const int h = height() - (horz ? barHeight : 0);
        // A page is never less than one cell, so page steps still move in a tiny window.
        m_nPageCols = std::max(1, w / cw);
        m_nPageLines = std::max(1, h / lh);
        vert = m_nTotalLines > m_nPageLines;
        horz = m_nTotalCols > m_nPageCols;
    }
    const bool changed = vert != m_bVertBar || horz != m_bHorzBar;
    m_bVertBar = vert;
    m_bHorzBar = horz;
    m_nVPos = std::clamp(m_nVPos, 0, LastVertPos());
    m_nHPos = std::clamp(m_nHPos, 0, LastHorzPos());
    UpdateScrollBars();
    if (changed) InvalidateAll();
}

void CKvlView::UpdateScrollBars() {
    // Setting range and value can emit valueChanged; the flag is up meanwhile to mark those
    // changes as the view's own and not the user's.
    m_bSettingBars = true;
    const QRect r = rect();
    const int barWidth = m_pVBar->sizeHint().width();
    const int barHeight = m_pHBar->sizeHint().height();
    if (m_bVertBar) {
        // QRect::right() is the last pixel inside, hence the + 1: a width of 800 and a bar of 16
        // put it at 784. The height leaves the corner free when both bars show.
        m_pVBar->setGeometry(r.right() + 1 - barWidth, 0, barWidth,
                             r.height() - (m_bHorzBar ? barHeight : 0));
        // The range goes in before the value, because the bar clamps a value to the range it has
        // at that moment.
        m_pVBar->setRange(0, LastVertPos());
        m_pVBar->setPageStep(m_nPageLines);
        m_pVBar->setValue(m_nVPos);
        m_pVBar->show();
    } else {
        m_pVBar->hide();
    }
    if (m_bHorzBar) {
        m_pHBar->setGeometry(0, r.bottom() + 1 - barHeight, r.width() - (m_bVertBar ? barWidth : 0),
                             barHeight);
        m_pHBar->setRange(0, LastHorzPos());
        m_pHBar->setPageStep(m_nPageCols);
        m_pHBar->setValue(m_nHPos);
        m_pHBar->show();
    } else {
        m_pHBar->hide();
    }
    m_bSettingBars = false;
}

int CKvlView::LastVertPos() const {
    // The top line at which the end of the content is just in view: 101 lines with a page of 25
    // give 76. Content shorter than a page gives 0.
    return std::max(0, m_nTotalLines - m_nPageLines);
}

int CKvlView::LastHorzPos() const {
    return std::max(0, m_nTotalCols - m_nPageCols);
}

void CKvlView::SetVertPos(int pos) {
    pos = std::clamp(pos, 0, LastVertPos());
    const int delta = pos - m_nVPos;
    if (delta == 0) return;
    m_nVPos = pos;
    // A move shorter than a page shifts what is already drawn, in the opposite direction: from 10
    // to 13 the content moves by -3. The extra line covers the partly visible row below the last
    // whole one.
    if (std::abs(delta) < m_nPageLines) {
        ScrollLines(0, m_nPageLines + 1, -delta);
    } else {
        InvalidateAll();
    }
    UpdateScrollBars();
    PlaceCaret();
}

void CKvlView::FollowEnd() {
    SetVertPos(LastVertPos());
}

void CKvlView::ScrollHorz(int position) {
    position = std::clamp(position, 0, LastHorzPos());
    if (position == m_nHPos) return;
    m_nHPos = position;
    InvalidateAll();
    UpdateScrollBars();
    PlaceCaret();
}

void CKvlView::ScrollVert(ScrollKind kind, int position) {
    if (!m_pDoc) return;
    const bool up = kind == ScrollKind::kLineUp || kind == ScrollKind::kPageUp;
    const bool down = kind == ScrollKind::kLineDown || kind == ScrollKind::kPageDown;
    // At the top of the screen a step up goes back into the ring.
    if (m_nMode != 0 && !m_bBackScroll && up && m_nVPos == 0) {
        EnterBackScroll();
        return;
    }
    // At the end of the ring a step down comes back to the screen.
    if (m_nMode != 0 && m_bBackScroll && down && m_nVPos >= LastVertPos()) {
        LeaveBackScroll();
        return;
    }
    int pos = m_nVPos;
    switch (kind) {
        case ScrollKind::kLineUp:
            --pos;
            break;
        case ScrollKind::kLineDown:
            ++pos;
            break;
        case ScrollKind::kPageUp:
            pos -= m_nPageLines;
            break;
        case ScrollKind::kPageDown:
            pos += m_nPageLines;
            break;
        case ScrollKind::kPosition:
            pos = position;
            break;
        case ScrollKind::kTop:
            pos = 0;
            break;
        case ScrollKind::kBottom:
            pos = LastVertPos();
            break;
    }
    pos = std::clamp(pos, 0, LastVertPos());
    if (m_nMode == 0) {
        // TTY looks back exactly while it is away from the end.
        const bool back = pos != LastVertPos();
        // m_nVPos is still the position before this step, so coming back to the end remembers
        // where the user was reading.
        if (m_bBackScroll && !back) m_nSavedScrollPos = m_nVPos;
        if (back != m_bBackScroll) {
            m_bBackScroll = back;
            InvalidateAll();
        }
    }
    SetVertPos(pos);
    // SetVertPos returns early when the position is unchanged, so the caret is placed here as
    // well.
    PlaceCaret();
}

void CKvlView::EnterBackScroll() {
    if (m_bSelection) DropSelection();
    // The flag changes before the sizes are computed, so that they are measured for back-scroll
    // mode.
    m_bBackScroll = true;
    RecalcScrollSizes();
    if (!m_bVertBar) {
        // Nothing to look back at.
        m_bBackScroll = false;
        RecalcScrollSizes();
        return;
    }
    // A negative saved position means none was kept, and the view starts at the end. A kept one is
    // clamped, since the size may have changed since.
    const int target = m_nSavedScrollPos >= 0 ? m_nSavedScrollPos : LastVertPos();
    m_nVPos = std::clamp(target, 0, LastVertPos());
    UpdateScrollBars();
    InvalidateAll();
    PlaceCaret();
}

void CKvlView::LeaveBackScroll() {
    if (m_bSelection) DropSelection();
    // Saved before m_nVPos is reset, for the next EnterBackScroll.
    m_nSavedScrollPos = m_nVPos;
    m_bBackScroll = false;
    m_nVPos = 0;
    RecalcScrollSizes();
    FollowEnd();
    // FollowEnd repaints nothing when the position is already at the end, yet the mode change
    // needs a full repaint.
    InvalidateAll();
    PlaceCaret();
}

void CKvlView::OnBackScroll() {
    if (m_bBackScroll) {
        LeaveBackScroll();
    } else {
        EnterBackScroll();
    }
}

void CKvlView::resizeEvent(QResizeEvent* event) {
    CKvlViewBase::resizeEvent(event);
    if (isMinimized()) return;
    RecalcScrollSizes();
    InvalidateAll();
    // While looking back, the user's place is kept.
    if (!m_bBackScroll) FollowEnd();
    PlaceCaret();
}

void CKvlView::wheelEvent(QWheelEvent* event) {
    const int lines = QApplication::wheelScrollLines();
    if (!m_bVertBar || lines == 0) {
        event->ignore();
        return;
    }
    // Fine-grained wheels send parts of a notch, which add up here: two events of 60 make one
    // notch, and 300 makes two and leaves 60 for the next event.
    m_nWheelDelta += event->angleDelta().y();
    while (std::abs(m_nWheelDelta) >= kWheelDelta) {
        const bool up = m_nWheelDelta > 0;
        m_nWheelDelta += up ? -kWheelDelta : kWheelDelta;
        // A setting beyond a page asks for page scrolling.
        if (lines < 0 || lines >= m_nPageLines) {
            ScrollVert(up ? ScrollKind::kPageUp : ScrollKind::kPageDown);
        } else {
            // Single steps let one notch cross modes: with three lines at the top of the screen,
            // the first step enters back-scroll and the other two move up in it.
            for (int i = 0; i < lines; ++i) ScrollVert(up ? ScrollKind::kLineUp : ScrollKind::kLineDown);
        }
    }
    event->accept();
}
