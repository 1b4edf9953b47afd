// Painting the terminal view: the ring lines or the screen rows the paint region touches, in runs of
// equal colours and font, the selection inverted, then the caret. Only the lines inside the region are
// decoded and drawn; the buffers are the view's own.
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"

namespace {

// The selected cells of a line: [first, end); first >= end for none.
struct LineSelection {
    int first = 0;
    int end = 0;
    bool continues = false;  // the selection goes on into the next line
};

LineSelection SelectionOn(bool has, QPoint a, QPoint b, bool lineMode, int line, int width) {
    LineSelection s;
    if (!has) return s;
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x())) std::swap(a, b);
    if (line < a.y() || line > b.y()) return s;
    if (lineMode) {
        s.first = 0;
        s.end = width + 1;
        return s;
    }
    s.first = line == a.y() ? a.x() : 0;
    s.end = line == b.y() ? b.x() : width + 1;
    s.continues = line < b.y();
    return s;
}

// Each line, and each glyph that may reach out of its cells (bold and proportional ones), is drawn
// inside its own box: a stroke in the neighbour's cells would be cut off or left behind when only one of
// the two is repainted, and the window would not show what a full repaint shows. Replacing the clip
// with a rectangle is cheap; the paint region still bounds every stroke, as the window's own clip.
void ClipTo(QPainter& painter, const QRect& box, const QRect& area) {
    painter.setClipRect(box.intersected(area), Qt::ReplaceClip);
}

// Fills `outer` but for `inner`.
void FillAround(QPainter& painter, const QRect& outer, const QRect& inner, const QColor& color) {
    if (!inner.intersects(outer)) {
        painter.fillRect(outer, color);
        return;
    }
    const QRect parts[] = {
        QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), inner.top() - 1)),
        QRect(QPoint(outer.left(), inner.bottom() + 1), QPoint(outer.right(), outer.bottom())),
        QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())),
    };
    for (const QRect& part : parts) {
        const QRect r = part.intersected(outer);
        if (!r.isEmpty()) painter.fillRect(r, color);
    }
}

}  // namespace

QRect CKvlView::TextArea() const {
    QRect area = rect();
    if (m_bVertBar) area.setRight(area.right() - m_pVBar->sizeHint().width());
    if (m_bHorzBar) area.setBottom(area.bottom() - m_pHBar->sizeHint().height());
    return area;
}

int CKvlView::RingCellX(int line, int column) const {
    if (!m_pDoc->IsUtf8()) return column;
    const char16_t* cells = m_pDoc->Screen().GetLineWideText(RingLine(line));
    int x = 0;
    const int n = std::min(column, kRingLineBytes);
    for (int c = 0; c < n; ++c) x += cells[c] == 0 ? 1 : GetCachedCharColumns(cells[c]);
    return x + std::max(0, column - n);
}

int CKvlView::ScreenCellX(int row, int column) const {
    const uint8_t* classes = m_pDoc->Screen().RowFontClasses(Row(row));
    if (!classes) return column;
    const int columns = m_pDoc->Screen().ScreenColumns();
    const int n = std::clamp(column, 0, columns);
    const char16_t* wide = m_pDoc->IsUtf8() ? m_pDoc->Screen().RowWide(Row(row)) : nullptr;
    int x = 0;
    for (int c = 0; c < n; ++c) x += (wide ? GetCachedCharColumns(wide[c]) : 1) * CellsPerChar(classes[c]);
    return x + (column - n);
}

QRect CKvlView::CellsRect(int line, int first, int end) const {
    if (!m_pDoc || end <= first) return {};
    const int viewLine = line - m_nVPos;
    if (viewLine < 0 || viewLine > m_nPageLines) return {};
    const QRect area = TextArea();
    const bool ring = IsRingMode();
    const int width = ring ? kRingLineBytes : m_pDoc->Screen().ScreenColumns();
    const int cw = m_metrics.cellWidth;
    auto xOf = [&](int column) {
        const int cells = ring ? RingCellX(line, column) : ScreenCellX(line, column);
        return area.left() + cw * (cells - m_nHPos + 1);
    };
    // A whole line takes the selection margin and everything right of its text with it.
    const int left = first <= 0 && end > width ? area.left() : xOf(std::max(first, 0));
    const int right = end > width ? area.right() + 1 : xOf(end);
    const int top = area.top() + viewLine * m_metrics.lineHeight;
    return QRect(left, top, right - left, m_metrics.lineHeight).intersected(area);
}

QColor CKvlView::BackgroundColor() const {
    const bool screen = !IsRingMode();
    return ColorFromRef(EraseColor(TermSettings().colors, screen, m_bBackScroll,
                                   screen && m_pDoc && m_pDoc->Emulator().m_bReverseScreen, m_bFlash));
}

// The window paints in its pixels' places: while a gathered scroll has not moved them yet, a line shows
// the text that the scroll will bring there.
void CKvlView::paintEvent(QPaintEvent* event) {
    QElapsedTimer took;
    took.start();
    PaintEvent(event);
    m_nPaintUsSinceFrame += took.nsecsElapsed() / 1000;
}

void CKvlView::PaintEvent(QPaintEvent* event) {
    m_lastPaintRegion = event->region();
    ++m_nPaintCount;
    m_anDirtyLeft.fill(0);
    m_anDirtyRight.fill(0);

    QPainter painter(this);
    const QRect area = TextArea();
    const QRect clip = event->rect().intersected(area);
    // Screen rows fill all their cells themselves: only what lies around them is filled here. (A UTF-8
    // row may hold characters of no width, and end before its last column.)
    QRect rows;
    if (m_pDoc && !IsRingMode() && !m_pDoc->IsUtf8() && m_pDoc->Screen().RowAttrs(Row(0))) {
        const int lines = std::clamp(m_pDoc->Screen().ScreenRows() - m_nVPos, 0, m_nPageLines + 1);
        rows = QRect(area.left() + m_metrics.cellWidth * (1 - m_nHPos), area.top(),
                     m_metrics.cellWidth * m_pDoc->Screen().ScreenColumns(), lines * m_metrics.lineHeight)
                   .intersected(area);
    }
    FillAround(painter, event->rect(), rows, BackgroundColor());
    if (!m_pDoc || clip.isEmpty()) return;
    painter.setClipRegion(event->region().intersected(area));
    if (IsRingMode()) {
        PaintRing(painter, clip);
    } else {
        PaintScreen(painter, clip);
    }
    painter.setClipRect(area, Qt::ReplaceClip);
    PaintCaret(painter);
}

void CKvlView::PaintRing(QPainter& painter, const QRect& clip) {
    const TermViewSettings& settings = TermSettings();
    const bool utf8 = m_pDoc->IsUtf8();
    const bool prop = utf8 && settings.bPropFont;
    const bool laidOut = prop && !settings.bPropFixed;
    const CellColors plain = RingColors(settings.colors, m_bBackScroll, m_bFlash);
    const CellColors selected = RingColors(settings.colors, m_bBackScroll, !m_bFlash);
    const QRect area = TextArea();
    const int cw = m_metrics.cellWidth;
    const int lh = m_metrics.lineHeight;
    const int firstLine = std::max(0, (clip.top() - area.top()) / lh);
    const int lastLine = std::min(m_nPageLines, (clip.bottom() - area.top()) / lh);
    const int x0 = area.left() + cw * (1 - m_nHPos);
    for (int v = firstLine; v <= lastLine; ++v) {
        const int line = m_nVPos + SourceLine(v);
        if (line > m_pDoc->Screen().RingLastLine()) continue;
        const int y = area.top() + v * lh;
        ClipTo(painter, QRect(area.left(), y, area.width(), lh), area);
        const int n =
            utf8 ? m_painter.LoadWideCells(m_pDoc->Screen().GetLineWideText(RingLine(line)), kRingLineBytes,
                                           true)
                 : m_painter.LoadCells(m_pDoc->Screen().GetLineText(RingLine(line)), kRingLineBytes, true);
        const LineSelection sel =
            SelectionOn(m_bSelection, m_ptSelAnchor, m_ptSelEnd, m_bLineSelect, line, kRingLineBytes);
        const int16_t* cells = m_painter.CharCells();
        // Up to three pieces: before, inside and after the selection.
        int start = 0;
        int x = x0;
        while (start < n) {
            const bool in = cells[start] >= sel.first && cells[start] < sel.end;
            int stop = start + 1;
            while (stop < n && (cells[stop] >= sel.first && cells[stop] < sel.end) == in) ++stop;
            int columns = 0;
            for (int i = start; i < stop; ++i) columns += m_painter.CharColumns(i);
            const CellColors& c = in ? selected : plain;
            if (in || m_bFlash != false || c.back != plain.back)
                painter.fillRect(x, y, columns * cw, lh, ColorFromRef(c.back));
            if (laidOut) {
                m_painter.DrawLaidOut(painter, x, y, columns * cw, start, stop, ColorFromRef(c.text));
            } else if (prop) {
                painter.save();
                painter.setClipRect(QRect(x, y, columns * cw, lh), Qt::IntersectClip);
                m_painter.DrawFixed(painter, x, y, start, stop, FONT_NORMAL, prop, ColorFromRef(c.text));
                painter.restore();
            } else {
                m_painter.DrawFixed(painter, x, y, start, stop, FONT_NORMAL, prop, ColorFromRef(c.text));
            }
            x += columns * cw;
            start = stop;
        }
        if (sel.continues || (sel.first < sel.end && sel.end > kRingLineBytes && n == 0))
            painter.fillRect(x, y, std::max(1, cw / 2), lh, ColorFromRef(selected.back));
    }
}

void CKvlView::PaintScreen(QPainter& painter, const QRect& clip) {
    const TermViewSettings& settings = TermSettings();
    const bool utf8 = m_pDoc->IsUtf8();
    const bool prop = utf8 && settings.bPropFont;
    const bool invert = m_pDoc->Emulator().m_bReverseScreen != m_bFlash;
    const QRect area = TextArea();
    const int cw = m_metrics.cellWidth;
    const int lh = m_metrics.lineHeight;
    const int rows = m_pDoc->Screen().ScreenRows();
    const int columns = m_pDoc->Screen().ScreenColumns();
    const int firstLine = std::max(0, (clip.top() - area.top()) / lh);
    const int lastLine = std::min(m_nPageLines, (clip.bottom() - area.top()) / lh);
    const int x0 = area.left() + cw * (1 - m_nHPos);
    for (int v = firstLine; v <= lastLine; ++v) {
        const int row = m_nVPos + SourceLine(v);
        if (row >= rows) continue;
        const uint8_t* attrs = m_pDoc->Screen().RowAttrs(Row(row));
        const uint8_t* classes = m_pDoc->Screen().RowFontClasses(Row(row));
        if (!attrs || !classes) continue;
        const int y = area.top() + v * lh;
        const QRect line(area.left(), y, area.width(), lh);
        ClipTo(painter, line, area);
        const int n = utf8 ? m_painter.LoadWideCells(m_pDoc->Screen().RowWide(Row(row)), columns, false)
                           : m_painter.LoadCells(m_pDoc->Screen().RowChars(Row(row)), columns, false);
        const LineSelection sel =
            SelectionOn(m_bSelection, m_ptSelAnchor, m_ptSelEnd, m_bLineSelect, row, columns);
        const int runs = CutRuns(attrs, classes, m_painter.CharCells(), n, sel.first, sel.end, m_runs.data(),
                                 static_cast<int>(m_runs.size()));
        int x = x0;
        for (int r = 0; r < runs && x <= clip.right(); ++r) {
            const TermRun& run = m_runs[static_cast<std::size_t>(r)];
            const int scale = CellsPerChar(run.fontClass);
            int columnsOfRun = 0;
            for (int i = run.first; i < run.end; ++i) columnsOfRun += m_painter.CharColumns(i);
            const int width = columnsOfRun * scale * cw;
            if (x + width > clip.left()) {
                const CellColors c = AttributeColors(settings.colors, run.attr, run.selected != invert);
                // Every run fills its own cells, which also takes back what a glyph before it reached
                // into them.
                painter.fillRect(x, y, width, lh, ColorFromRef(c.back));
                const QColor text = ColorFromRef(c.text);
                if (prop && !settings.bPropFixed && scale == 1) {
                    m_painter.DrawLaidOut(painter, x, y, width, run.first, run.end, text);
                } else if (run.fontClass == FONT_BOLD && !prop) {
                    // A bold glyph reaches into the next cell, which would show it or not depending on
                    // which of the two was repainted last: each is drawn inside its own cell.
                    int cx = x;
                    for (int i = run.first; i < run.end; ++i) {
                        const int w = m_painter.CharColumns(i) * cw;
                        if (m_painter.CharUnit(i) != u' ') {
                            ClipTo(painter, QRect(cx, y, w, lh), area);
                            m_painter.DrawFixed(painter, cx, y, i, i + 1, run.fontClass, prop, text);
                        }
                        cx += w;
                    }
                    ClipTo(painter, line, area);
                } else if (prop) {
                    // A proportional glyph wider than its cells would reach into the next character.
                    ClipTo(painter, QRect(x, y, width, lh), area);
                    m_painter.DrawFixed(painter, x, y, run.first, run.end, run.fontClass, prop, text);
                    ClipTo(painter, line, area);
                } else {
                    m_painter.DrawFixed(painter, x, y, run.first, run.end, run.fontClass, prop, text);
                }
            }
            x += width;
        }
    }
}

void CKvlView::PaintCaret(QPainter& painter) {
    if (!m_bCaretCreated || !m_bCaretOn || !m_bCaretAllowed || m_bCaretHiddenForDrag) return;
    // Until a gathered scroll has moved the pixels the caret's place is not where its cell will be; the
    // frame repaints it.
    if (m_nGatherDy != 0) return;
    if (!IsRingMode() && !m_pDoc->Emulator().m_bCursorVisible) return;
    const QRect caret = CaretRect();
    if (caret.isEmpty()) return;
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(caret, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---- Invalidation, window scrolls and frames ------------------------------------------------------------

namespace {

int g_nPendingFrames = 0;

// Every line of [first, end) to repaint from `left` to `right`.
template <std::size_t N>
void MarkLines(std::array<int16_t, N>& lefts, std::array<int16_t, N>& rights, int first, int end, int left,
               int right) {
    first = std::max(first, 0);
    end = std::min<int>(end, static_cast<int>(lefts.size()));
    for (int v = first; v < end; ++v) {
        auto& l = lefts[static_cast<std::size_t>(v)];
        auto& r = rights[static_cast<std::size_t>(v)];
        if (r <= l) {
            l = static_cast<int16_t>(left);
            r = static_cast<int16_t>(right);
        } else {
            l = static_cast<int16_t>(std::min(static_cast<int>(l), left));
            r = static_cast<int16_t>(std::max(static_cast<int>(r), right));
        }
    }
}

}  // namespace

int CKvlView::PendingFrames() {
    return g_nPendingFrames;
}

void CKvlView::Invalidate(const QRect& rect) {
    if (rect.isEmpty()) return;
    if (m_bGathering) {
        GatherRect(rect);
    } else {
        InvalidateNow(rect);
    }
}

void CKvlView::InvalidateAll() {
    if (m_bGathering) {
        // Everything repaints: what was gathered, the scroll included, is moot.
        m_bGatherAll = true;
        m_nGatherDy = 0;
    } else {
        InvalidateAllNow();
    }
}

void CKvlView::ScrollLines(int topLine, int bottomLine, int dy) {
    topLine = std::max(topLine, 0);
    bottomLine = std::min(bottomLine, m_nPageLines + 1);
    if (dy == 0 || bottomLine <= topLine) return;
    if (m_bGathering && bottomLine <= kMaxDirtyLines) {
        GatherScroll(topLine, bottomLine, dy);
    } else {
        if (m_bGathering) HandOverGathered();
        ScrollPixelsNow(topLine, bottomLine, dy);
    }
}

void CKvlView::InvalidateNow(const QRect& rect) {
    if (rect.isEmpty()) return;
    update(rect);
    const QRect area = TextArea();
    const int lh = m_metrics.lineHeight;
    MarkLines(m_anDirtyLeft, m_anDirtyRight, (rect.top() - area.top()) / lh,
              (rect.bottom() - area.top()) / lh + 1, rect.left(), rect.right() + 1);
}

void CKvlView::InvalidateAllNow() {
    update();
    const QRect area = TextArea();
    for (std::size_t v = 0; v < m_anDirtyLeft.size(); ++v) {
        m_anDirtyLeft[v] = static_cast<int16_t>(area.left());
        m_anDirtyRight[v] = static_cast<int16_t>(area.right() + 1);
    }
}

void CKvlView::ScrollPixelsNow(int topLine, int bottomLine, int dy) {
    const QRect area = TextArea();
    const int lh = m_metrics.lineHeight;
    const int height = bottomLine - topLine;
    if (std::abs(dy) >= height || !isVisible()) {
        for (int v = topLine; v < bottomLine; ++v)
            InvalidateNow(QRect(area.left(), area.top() + v * lh, area.width(), lh));
        return;
    }
    const QRect band =
        QRect(area.left(), area.top() + topLine * lh, area.width(), height * lh).intersected(area);
    scroll(0, dy * lh, band);
    // What was waiting to be repainted moved with the pixels; what the scroll uncovered is new.
    std::array<int16_t, kMaxDirtyLines> left = m_anDirtyLeft;
    std::array<int16_t, kMaxDirtyLines> right = m_anDirtyRight;
    for (int v = topLine; v < bottomLine; ++v) {
        m_anDirtyLeft[static_cast<std::size_t>(v)] = 0;
        m_anDirtyRight[static_cast<std::size_t>(v)] = 0;
    }
    for (int v = topLine; v < bottomLine; ++v) {
        const int from = v - dy;
        const auto k = static_cast<std::size_t>(std::clamp(from, 0, kMaxDirtyLines - 1));
        if (from >= topLine && from < bottomLine) {
            if (right[k] > left[k])
                InvalidateNow(QRect(left[k], area.top() + v * lh, right[k] - left[k], lh));
        } else {
            InvalidateNow(QRect(area.left(), area.top() + v * lh, area.width(), lh));
        }
    }
}

void CKvlView::GatherRect(const QRect& rect) {
    if (m_bGatherAll) return;
    const QRect area = TextArea();
    const int lh = m_metrics.lineHeight;
    MarkLines(m_anGatherLeft, m_anGatherRight, (rect.top() - area.top()) / lh,
              (rect.bottom() - area.top()) / lh + 1, rect.left(), rect.right() + 1);
}

void CKvlView::GatherScroll(int topLine, int bottomLine, int dy) {
    if (m_bGatherAll) return;
    // One pending scroll at a time: another band's goes out first.
    if (m_nGatherDy != 0 && (topLine != m_nGatherTop || bottomLine != m_nGatherBottom)) HandOverGathered();
    const QRect area = TextArea();
    const int full = area.right() + 1;
    // The caret's pixels move with the text: its place and where they go repaint.
    GatherRect(m_rcCaret);
    const int height = bottomLine - topLine;
    if (std::abs(dy) >= height) {
        MarkLines(m_anGatherLeft, m_anGatherRight, topLine, bottomLine, area.left(), full);
    } else {
        // What waits to be repainted moves with the text; what the scroll uncovers is new.
        auto* left = m_anGatherLeft.data();
        auto* right = m_anGatherRight.data();
        if (dy < 0) {
            std::copy(left + topLine - dy, left + bottomLine, left + topLine);
            std::copy(right + topLine - dy, right + bottomLine, right + topLine);
            std::fill(left + bottomLine + dy, left + bottomLine, static_cast<int16_t>(area.left()));
            std::fill(right + bottomLine + dy, right + bottomLine, static_cast<int16_t>(full));
        } else {
            std::copy_backward(left + topLine, left + bottomLine - dy, left + bottomLine);
            std::copy_backward(right + topLine, right + bottomLine - dy, right + bottomLine);
            std::fill(left + topLine, left + topLine + dy, static_cast<int16_t>(area.left()));
            std::fill(right + topLine, right + topLine + dy, static_cast<int16_t>(full));
        }
    }
    GatherRect(m_rcCaret);
    m_nGatherTop = topLine;
    m_nGatherBottom = bottomLine;
    // Summed lines beyond the band's height move nothing: every line is repainted then.
    m_nGatherDy = std::clamp(m_nGatherDy + dy, -height, height);
}

void CKvlView::HandOverGathered() {
    if (m_bGatherAll) {
        m_bGatherAll = false;
        m_nGatherDy = 0;
        m_anGatherLeft.fill(0);
        m_anGatherRight.fill(0);
        InvalidateAllNow();
        return;
    }
    const QRect area = TextArea();
    const int lh = m_metrics.lineHeight;
    if (m_nGatherDy != 0) {
        // The scroll only pays while it keeps some line from being repainted.
        bool keeps = false;
        for (int v = m_nGatherTop; v < m_nGatherBottom && !keeps; ++v)
            keeps =
                m_anGatherRight[static_cast<std::size_t>(v)] <= m_anGatherLeft[static_cast<std::size_t>(v)];
        const int dy = m_nGatherDy;
        m_nGatherDy = 0;
        if (keeps)
            ScrollPixelsNow(m_nGatherTop, m_nGatherBottom, dy);
        else
            MarkLines(m_anGatherLeft, m_anGatherRight, m_nGatherTop, m_nGatherBottom, area.left(),
                      area.right() + 1);
    }
    // One rectangle for each run of lines with the same span.
    const int lines = std::min(kMaxDirtyLines, m_nPageLines + 1);
    for (int v = 0; v < lines;) {
        const int16_t l = m_anGatherLeft[static_cast<std::size_t>(v)];
        const int16_t r = m_anGatherRight[static_cast<std::size_t>(v)];
        int end = v + 1;
        if (r > l) {
            while (end < lines && m_anGatherLeft[static_cast<std::size_t>(end)] == l &&
                   m_anGatherRight[static_cast<std::size_t>(end)] == r)
                ++end;
            InvalidateNow(QRect(l, area.top() + v * lh, r - l, (end - v) * lh).intersected(area));
        }
        v = end;
    }
    m_anGatherLeft.fill(0);
    m_anGatherRight.fill(0);
}

int CKvlView::FrameIntervalMs() const {
    const QScreen* shown = screen();
    const double rate = shown && shown->refreshRate() > 0 ? shown->refreshRate() : 60.0;
    // The screen's refresh, but painting takes at most a sixth of the time: a large screen that takes
    // long to paint gets fewer frames rather than slowing the stream down.
    const int refresh = static_cast<int>(1000.0 / rate);
    const auto paint = static_cast<int>(std::min<qint64>(m_nLastFramePaintUs / 1000, 1000));
    return std::clamp(std::max(refresh, 6 * paint), 5, kMaxFrameIntervalMs);
}

void CKvlView::BeginFrame() {
    if (m_bGathering) return;
    m_bGathering = true;
    ++g_nPendingFrames;
    // Whatever else comes, the frame goes out when its time is up.
    const int due = m_frameClock.isValid()
                        ? std::max<int>(0, FrameIntervalMs() - static_cast<int>(m_frameClock.elapsed()))
                        : 0;
    m_nFrameTimer = startTimer(due, Qt::PreciseTimer);
    if (m_nFrameTimer == 0) {
        // Without a timer nothing would hand the frame over: changes go to the window at once instead.
        m_bGathering = false;
        --g_nPendingFrames;
    }
}

void CKvlView::EndFrame() {
    if (!m_bGathering) return;
    HandOverGathered();
    m_bGathering = false;
    --g_nPendingFrames;
    // What the frame before took to paint (the event loop has run since it went out).
    m_nLastFramePaintUs = m_nPaintUsSinceFrame;
    m_nPaintUsSinceFrame = 0;
    if (m_nFrameTimer != 0) killTimer(m_nFrameTimer);
    m_nFrameTimer = 0;
    m_frameClock.start();
}

int CKvlView::SourceLine(int v) const {
    if (m_nGatherDy == 0 || v < m_nGatherTop || v >= m_nGatherBottom) return v;
    const int from = v + m_nGatherDy;
    return from >= m_nGatherTop && from < m_nGatherBottom ? from : v;
}
