// The main window's frame comes up on the offscreen platform and paints: the harness the window tests
// stand on.
#include "app/ui/main_window_skeleton.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QTest>

namespace {

constexpr char kJapanese[] = "漢字かなカナ";

// How many pixels of the image differ from its colour at (0, 0).
int PixelsUnlike(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    int unlike = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) ++unlike;
        }
    }
    return unlike;
}

TEST(MainWindowSkeleton, FixedJapaneseFaceIsThere) {
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("IPAGothic")));
    QFont font(QStringLiteral("IPAGothic"), 14);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IPAGothic"));
    QFontMetrics metrics(font);
    for (uint c : QString::fromUtf8(kJapanese).toUcs4()) EXPECT_TRUE(metrics.inFontUcs4(c)) << std::hex << c;
}

TEST(MainWindowSkeleton, ShowsOffscreenAndGrabsAPaintedPicture) {
    MainWindowSkeleton window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kovlin"));
    ASSERT_NE(window.MdiArea(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.MdiArea());

    // A document window with Japanese text in the fixed face, as the terminal windows will have.
    auto* label = new QLabel(QString::fromUtf8(kJapanese));
    label->setFont(QFont(QStringLiteral("IPAGothic"), 14));
    QMdiSubWindow* sub = window.MdiArea()->addSubWindow(label);
    window.resize(640, 400);
    window.show();
    sub->setGeometry(20, 20, 300, 120);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage picture = window.grab().toImage();
    EXPECT_EQ(picture.size(), window.size() * window.devicePixelRatio());

    // The area around the document window shows the MDI background, so the area was painted.
    const QPoint corner = window.MdiArea()->mapTo(
        &window, QPoint(window.MdiArea()->width() - 4, window.MdiArea()->height() - 4));
    EXPECT_EQ(picture.pixelColor(corner * window.devicePixelRatio()).rgb(),
              window.MdiArea()->background().color().rgb());
    // The document window has its frame, title bar and text: many colours where the background has one.
    const QRect sub_rect(sub->mapTo(&window, QPoint(0, 0)) * window.devicePixelRatio(),
                         sub->size() * window.devicePixelRatio());
    const QImage sub_picture = picture.copy(sub_rect);
    QSet<QRgb> colours;
    for (int y = 0; y < sub_picture.height(); ++y) {
        for (int x = 0; x < sub_picture.width(); ++x) colours.insert(sub_picture.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 3);
    // The text itself: its glyphs cover pixels of the label unlike its background.
    EXPECT_GT(PixelsUnlike(label->grab().toImage()), 100);
}

}  // namespace
