/*
 * Draws a terminal document as a scalable picture and passes its serialization on to the document.
 * OnDraw() maps a fixed logical area, DrawExtent(), onto the target rectangle, fills the
 * background and lets DrawRing() or DrawScreen() paint in logical cell units. Render() does the
 * same into an image. The painter and the run buffer are members reused between pictures, so one
 * item cannot draw two pictures at the same time.
 */
#include "terminal/ui/kvl_srvr_item.h"

#include <QPainter>
#include <algorithm>

#include "terminal/kvl_doc.h"

CKvlSrvrItem::CKvlSrvrItem(CKvlDoc& doc) : m_doc(doc) {}

CKvlSrvrItem::~CKvlSrvrItem() = default;

bool CKvlSrvrItem::OnGetExtent(DrawAspect aspect, QSize& size) const {
    if (aspect != DrawAspect::kContent) {
        size = QSize(0, 0);
        return false;
    }
    size = QSize(kContentWidth, kContentHeight);
    return true;
}

QSize CKvlSrvrItem::DrawExtent() const {
    // Metrics 0 match the font index 0 that OnDraw() gives the painter. With cells of 8 by 16, 24
    // rows make 640 by 384.
    const TermCellMetrics& m = CurrentTermFonts().metrics[0];
    const int rows = m_doc.IsScreenEmulation() ? m_doc.ScreenRows() : kTtyRows;
    return QSize(kColumns * m.cellWidth, rows * m.lineHeight);
}

bool CKvlSrvrItem::OnDraw(QPainter& painter, const QRect& target) {
    if (target.isEmpty()) return false;
    const bool screen = m_doc.IsScreenEmulation();
    if (screen && !m_doc.HasScreenPlanes()) return false;
    // The fonts may have changed since the last picture.
    if (!m_painter)
        m_painter = std::make_unique<TermPainter>();
    else
        m_painter->SetFonts(CurrentTermFonts(), 0);

    const QSize extent = DrawExtent();
    painter.save();
    // Window and viewport together do the scaling: an extent of 640 by 384 on a target of 320 by
    // 384 halves the widths alone. The clip is set after them and so is in logical units.
    painter.setViewport(target);
    painter.setWindow(QRect(QPoint(0, 0), extent));
    painter.setClipRect(QRect(QPoint(0, 0), extent));
    const TermColors& colors = TermSettings().colors;
    painter.fillRect(
        QRect(QPoint(0, 0), extent),
        ColorFromRef(screen ? EraseColor(colors, true, false, false, false) : colors.backNormal));
    if (screen)
        DrawScreen(painter);
    else
        DrawRing(painter);
    painter.restore();
    return true;
}

QImage CKvlSrvrItem::Render(QSize size) {
    if (size.isEmpty()) size = DrawExtent();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The result is ignored: when nothing can be drawn the image stays white.
    OnDraw(painter, image.rect());
    return image;
}

void CKvlSrvrItem::DrawRing(QPainter& painter) {
    const TermCellMetrics& m = CurrentTermFonts().metrics[0];
    const QColor text = ColorFromRef(TermSettings().colors.textNormal);
    const bool utf8 = m_doc.IsUtf8();
    const int last = m_doc.RingLastLine();
    // With last at 100 the lines are 77 to 100; with last at 5 they are 0 to 5, drawn from the
    // top.
    const int first = std::max(0, last - (kTtyRows - 1));
    for (int line = first; line <= last; ++line) {
        // UTF-8 terminals keep their text in the wide ring; the byte ring would show it wrongly.
        const int n =
            utf8 ? m_painter->LoadWideCells(m_doc.GetLineWideText(RingLine(line)), kRingLineBytes, true)
                 : m_painter->LoadCells(m_doc.GetLineText(RingLine(line)), kRingLineBytes, true);
        m_painter->DrawFixed(painter, 0, (line - first) * m.lineHeight, 0, n, FONT_NORMAL, false, text);
    }
}

void CKvlSrvrItem::DrawScreen(QPainter& painter) {
    const TermCellMetrics& m = CurrentTermFonts().metrics[0];
    const TermColors& colors = TermSettings().colors;
    const bool utf8 = m_doc.IsUtf8();
    const int columns = m_doc.ScreenColumns();
    const int width = kColumns * m.cellWidth;
    for (int row = 0; row < m_doc.ScreenRows(); ++row) {
        const uint8_t* attrs = m_doc.RowAttrs(Row(row));
        const uint8_t* classes = m_doc.RowFontClasses(Row(row));
        // Rows from here down keep the background OnDraw() filled in.
        if (!attrs || !classes) break;
        const int n = utf8 ? m_painter->LoadWideCells(m_doc.RowWide(Row(row)), columns, false)
                           : m_painter->LoadCells(m_doc.RowChars(Row(row)), columns, false);
        const int runs = CutRuns(attrs, classes, m_painter->CharCells(), n, 0, 0, m_runs.data(),
                                 static_cast<int>(m_runs.size()));
        const int y = row * m.lineHeight;
        int x = 0;
        // Stops once 80 columns are covered, so a wider screen loses its right part. A run that
        // starts inside and reaches past the edge is cut by the clip.
        for (int r = 0; r < runs && x < width; ++r) {
            const TermRun& run = m_runs[static_cast<std::size_t>(r)];
            int cells = 0;
            // Characters may take more than one column, and the font class widens them again:
            // three characters of 2 columns at 2 cells each make 12 cells.
            for (int i = run.first; i < run.end; ++i) cells += m_painter->CharColumns(i);
            const int runWidth = cells * CellsPerChar(run.fontClass) * m.cellWidth;
            const CellColors c = AttributeColors(colors, run.attr, false);
            painter.fillRect(x, y, runWidth, m.lineHeight, ColorFromRef(c.back));
            m_painter->DrawFixed(painter, x, y, run.first, run.end, run.fontClass, false,
                                 ColorFromRef(c.text));
            x += runWidth;
        }
    }
}

void CKvlSrvrItem::Serialize(platform::ArchiveWriter& out) {
    m_doc.Serialize(out);
}

void CKvlSrvrItem::Serialize(platform::ArchiveReader& in) {
    m_doc.Serialize(in);
}
