// Shared pieces of the terminal view tests: a terminal document with a view of a known size, bytes
// fed to its emulator as the line would, and the pictures the view really shows (the window's own
// pixels, so that incremental painting is what gets checked, not a fresh full paint).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_draw.h"
#include "tests/support/profile_fixture.h"

namespace kvtest {

// Runs what is queued, paints included, and the frames the views still hold.
inline void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QDeadlineTimer deadline(2000);
    while (CKvlView::PendingFrames() > 0 && !deadline.hasExpired()) QTest::qWait(1);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The pixels on screen of a top-level widget.
inline QImage ShownPicture(QWidget& widget) {
    Settle();
    QImage image;
    if (QScreen* screen = widget.screen()) image = screen->grabWindow(widget.winId()).toImage();
    if (image.isNull() || image.size() != widget.size()) image = widget.grab().toImage();
    // Left in the format it comes in: a conversion of a large image runs on Qt's worker threads.
    return image;
}

inline QRgb Rgb(uint32_t colorRef) {
    return ColorFromRef(colorRef).rgb();
}

// Pixels of `rect` that differ from `back`, and whether one of them is nearer `text` than `back` (a
// glyph's stroke, however its edges are smoothed).
struct CellInk {
    int inked = 0;
    bool textSeen = false;
};
inline CellInk InkIn(const QImage& image, const QRect& rect, QRgb back, QRgb text) {
    CellInk ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == back) continue;
            ++ink.inked;
            auto distance = [p](QRgb c) {
                return std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) +
                       std::abs(qBlue(p) - qBlue(c));
            };
            if (distance(text) < distance(back)) ink.textSeen = true;
        }
    }
    return ink;
}

// The pixels shown of a widget inside a window (the window's own pixels, cut to the widget).
inline QImage ShownPictureOf(QWidget& widget) {
    Settle();
    QWidget* top = widget.window();
    const QPoint at = widget.mapTo(top, QPoint(0, 0));
    QImage image;
    if (QScreen* screen = top->screen())
        image = screen->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height()).toImage();
    if (image.isNull() || image.size() != widget.size()) image = widget.grab().toImage();
    return image;
}

// The ink of screen cells [first, end) of a row in a picture of the view.
inline CellInk ScreenInk(const CKvlDoc& doc, const CKvlView& view, const QImage& image, int row, int first,
                         int end) {
    const uint8_t attr = doc.Screen().RowAttrs(Row(row))[first];
    const CellColors c = AttributeColors(TermSettings().colors, attr, doc.Emulator().m_bReverseScreen);
    return InkIn(image, view.CellsRect(row, first, end), Rgb(c.back), Rgb(c.text));
}

// Every character of the screen planes against the picture: a blank cell shows only its background
// colour, any other character ink in its text colour. Returns the cells that differ.
inline int ScreenMismatches(const CKvlDoc& doc, const CKvlView& view, const QImage& image,
                            int maxReports = 10) {
    int bad = 0;
    const bool utf8 = doc.IsUtf8();
    for (int row = 0; row < doc.Screen().ScreenRows(); ++row) {
        const char* chars = doc.Screen().RowChars(Row(row));
        const char16_t* wide = doc.Screen().RowWide(Row(row));
        for (int col = 0; col < doc.Screen().ScreenColumns();) {
            int cells = 1;
            bool blank;
            if (utf8) {
                blank = wide[col] == u' ';
            } else {
                const auto b = static_cast<uint8_t>(chars[col]);
                if (platform::codepage::IsLeadByte(b) && col + 1 < doc.Screen().ScreenColumns()) cells = 2;
                blank = b == ' ';
            }
            const CellInk ink = ScreenInk(doc, view, image, row, col, col + cells);
            const bool ok = blank ? ink.inked == 0 : ink.inked > 0 && ink.textSeen;
            if (!ok && bad++ < maxReports)
                ADD_FAILURE() << "row " << row << " column " << col << (blank ? " blank" : " character")
                              << " shows " << ink.inked << " inked pixels";
            col += cells;
        }
    }
    return bad;
}

class TermViewFixture : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        TermSettings() = TermViewSettings{};
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
    }
    void TearDown() override {
        view.reset();
        doc.reset();
        TermSettings() = TermViewSettings{};
        ProfileAppFixture::TearDown();
    }

    // A view that shows `columns` + the margin cell and `lines` lines exactly.
    void MakeView(int columns = 80, int lines = 24) {
        view = std::make_unique<CKvlView>(doc.get());
        const TermCellMetrics& m = view->Metrics();
        view->resize(m.cellWidth * (columns + 1), m.lineHeight * lines);
        // Without the focus there is no caret over the cells; the caret's own tests take the focus.
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->setFocusPolicy(Qt::NoFocus);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->OnInitialUpdate();
        Settle();
    }
    void SetEmulation(int emulation) {
        ASSERT_TRUE(doc->Emulator().SetEmulation(emulation));
        doc->SendHint(term_hint::Make(HINT_TERM_REDRAW));
    }
    // Bytes as they come from the line.
    void Feed(std::string_view bytes) {
        static char out[65536];
        doc->ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data()),
                                  static_cast<int>(bytes.size()), false, true);
    }

    CellInk ScreenInk(const QImage& image, int row, int first, int end) {
        return kvtest::ScreenInk(*doc, *view, image, row, first, end);
    }
    int ScreenMismatches(const QImage& image, int maxReports = 10) {
        return kvtest::ScreenMismatches(*doc, *view, image, maxReports);
    }

    std::unique_ptr<CKvlDoc> doc;
    std::unique_ptr<CKvlView> view;
};

}  // namespace kvtest
