// A terminal document as a picture for another program: its size, the picture of its screen (the last
// 24 lines of text in TTY, every screen row in VT100 and VT52), and its data, which is the terminal
// file's own.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <memory>

#include "terminal/ui/term_draw.h"

class CKvlDoc;
class QPainter;

namespace platform {
class ArchiveReader;
class ArchiveWriter;
}  // namespace platform

// The aspects a picture may be asked for.
enum class DrawAspect : int {
    kContent = 1,
    kThumbnail = 2,
    kIcon = 4,
    kDocPrint = 8,
};

class CKvlSrvrItem {
  public:
    // The TTY picture shows this many of the last lines, as a screen of the default height would.
    static constexpr int kTtyRows = 24;
    // The picture is this many columns wide whatever the screen's width.
    static constexpr int kColumns = 80;
    // The content's size in hundredths of a millimetre: 100 mm by 60 mm.
    static constexpr int kContentWidth = 10000;
    static constexpr int kContentHeight = 6000;

    // `doc` must outlive the item.
    explicit CKvlSrvrItem(CKvlDoc& doc);
    ~CKvlSrvrItem();
    CKvlSrvrItem(const CKvlSrvrItem&) = delete;
    CKvlSrvrItem& operator=(const CKvlSrvrItem&) = delete;

    CKvlDoc& GetDocument() const { return m_doc; }

    // The size of the content in hundredths of a millimetre; any other aspect has none (0 by 0, false).
    bool OnGetExtent(DrawAspect aspect, QSize& size) const;
    // The picture in its own units: 80 cells of the fixed font by the rows shown (24 in TTY, the
    // screen's rows otherwise) times its line height.
    QSize DrawExtent() const;
    // Paints the picture stretched onto `target` (each axis on its own); false without fonts or planes
    // to draw from.
    bool OnDraw(QPainter& painter, const QRect& target);
    // The picture as an image of `size` pixels; an empty size is the picture's own.
    QImage Render(QSize size = QSize());

    // The item's data is the document's: the terminal file.
    void Serialize(platform::ArchiveWriter& out);
    void Serialize(platform::ArchiveReader& in);

  private:
    void DrawRing(QPainter& painter);
    void DrawScreen(QPainter& painter);

    CKvlDoc& m_doc;
    // Painting buffers, kept with the item rather than on the stack.
    std::unique_ptr<TermPainter> m_painter;
    std::array<TermRun, TermPainter::kMaxChars> m_runs{};
};
