// The terminal view's frames: a stream of chunks, whose scrolls and repaints the view gathers and hands
// to the window at most once a frame, leaves on the window exactly what a fresh full repaint shows; a
// character after a pause still shows at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>
#include <string>

#include "tests/terminal/emulator_streams.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

// Pixels that differ between two pictures of the same size (all of them when the sizes differ).
long PixelsUnlike(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return static_cast<long>(b.width()) * b.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long differ = 0;
    for (int row = 0; row < y.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < y.width(); ++col) differ += (p[col] ^ q[col]) & 0xFFFFFF ? 1 : 0;
    }
    return differ;
}

// What a host sends a screen of `rows` x `columns`: coloured lines that scroll the screen, erases of
// lines and of the screen's rest, line feeds inside a scroll region and reverse indexes at its top,
// now and then a cleared screen.
std::string ScreenStream(int rows, int columns, std::size_t bytes, uint32_t seed) {
    StreamRandom r(seed);
    std::string s;
    char seq[64];
    while (s.size() < bytes) {
        switch (r.Below(16)) {
            case 0:
            case 1:
                std::snprintf(seq, sizeof seq, "\x1b[%d;3%d;4%dm", r.Below(2), r.Below(8), r.Below(8));
                s += seq;
                break;
            case 2:
                s += "\x1b[0m";
                break;
            case 3:
                std::snprintf(seq, sizeof seq, "\x1b[%d;%dH\x1b[K", 1 + r.Below(rows), 1 + r.Below(columns));
                s += seq;
                break;
            case 4:
                std::snprintf(seq, sizeof seq, "\x1b[%d;1H\x1b[2K", 1 + r.Below(rows));
                s += seq;
                break;
            case 5: {
                // A region in the middle: line feeds at its bottom, reverse indexes at its top.
                const int top = 2 + r.Below(rows / 3);
                const int bottom = top + 2 + r.Below(rows / 2);
                std::snprintf(seq, sizeof seq, "\x1b[%d;%dr\x1b[%d;1H", top, bottom, bottom);
                s += seq;
                for (int i = 1 + r.Below(6); i > 0; --i)
                    s += std::string("\x1b[3") + char('1' + i % 7) + "mfeed\r\n";
                std::snprintf(seq, sizeof seq, "\x1b[%d;1H", top);
                s += seq;
                for (int i = 1 + r.Below(4); i > 0; --i) s += "\x1bMback";
                std::snprintf(seq, sizeof seq, "\x1b[r\x1b[%d;1H", rows);
                s += seq;
                break;
            }
            case 6:
                if (r.Below(8) == 0) s += "\x1b[2J";
                std::snprintf(seq, sizeof seq, "\x1b[%d;%dH\x1b[J", rows - r.Below(3), 1 + r.Below(columns));
                s += seq;
                break;
            default:
                break;
        }
        // A line of words at the bottom, then its line feed.
        const int width = 1 + r.Below(columns - 1);
        std::string line;
        while (static_cast<int>(line.size()) < width) {
            if (!line.empty()) line += ' ';
            line += kStreamWords[r.Below(static_cast<int>(std::size(kStreamWords)))];
        }
        line.resize(static_cast<std::size_t>(width));
        s += line;
        s += "\r\n";
    }
    return s;
}

// Text lines for the ring, with a received back space now and then.
std::string RingStream(std::size_t bytes, uint32_t seed) {
    std::string s = AsciiLines(bytes, seed);
    for (std::size_t at = 97; at < s.size(); at += 211)
        if (s[at] != '\r' && s[at] != '\n' && s[at - 1] != '\r' && s[at - 1] != '\n') s[at] = '\b';
    return s;
}

class KvlViewFramesTest : public TermViewFixture {
  protected:
    // The bytes in chunks as the line hands them over, the event loop running between two chunks as
    // the program's loop does, now and then a frame's time (so that frames go out in the middle of the
    // stream too) or a repaint the window asks for itself (as when it is uncovered) while a frame is
    // still gathering; then the picture on the window against a fresh full repaint of the view.
    void StreamAndCompare(const std::string& bytes, int chunk) {
        static char out[65536];
        int chunks = 0;
        for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(chunk), ++chunks) {
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), bytes.size() - at));
            doc->ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data() + at), n,
                                      false, false);
            if (chunks % 5 == 4) {
                Settle();
            } else if (chunks % 3 == 1) {
                view->update(QRect(0, 0, view->width(), view->height() / 3));
            }
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        const QImage shown = ShownPicture(*view);
        ASSERT_FALSE(view->FramePending());
        const QImage fresh = view->grab().toImage();
        EXPECT_EQ(PixelsUnlike(shown, fresh), 0);
    }
};

TEST_F(KvlViewFramesTest, AStreamOfChunksLeavesWhatAFullRepaintShows) {
    struct Case {
        const char* name;
        int rows, columns;
        std::size_t bytes;
        int chunk;
    } cases[] = {
        {"80 x 24, a pseudo-terminal's reads", 24, 80, 40000, 4095},
        {"80 x 24, small chunks", 24, 80, 12000, 517},
        {"255 x 160, the receive buffer", 160, 255, 80000, 12800},
        {"255 x 160, a pseudo-terminal's reads", 160, 255, 40000, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        SetEmulation(EMU_VT100);
        doc->Emulator().SetScreenSize(c.rows, c.columns);
        MakeView(c.columns, c.rows);
        StreamAndCompare(ScreenStream(c.rows, c.columns, c.bytes, static_cast<uint32_t>(c.rows + c.chunk)),
                         c.chunk);
    }
}

TEST_F(KvlViewFramesTest, TheRingFollowedOrLookedBackAtLeavesWhatAFullRepaintShows) {
    struct Case {
        const char* name;
        int emulation;
        bool lookBack;
        int chunk;
    } cases[] = {
        // A pseudo-terminal's reads move the ring by more than a page, smaller chunks by less.
        {"TTY at the end", EMU_TTY, false, 4095},
        {"TTY at the end, small chunks", EMU_TTY, false, 300},
        {"TTY scrolled back, lines dropped from the full ring", EMU_TTY, true, 300},
        {"VT100 in back-scroll mode, lines dropped from the full ring", EMU_VT100, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        SetEmulation(c.emulation);
        MakeView(80, 24);
        if (c.lookBack) {
            // A full ring, looked at from the middle.
            Feed(AsciiLines(kRingLineCount * 48, 7));
            Settle();
            if (c.emulation == EMU_TTY) {
                view->ScrollVert(ScrollKind::kPosition, 3000);
            } else {
                view->OnBackScroll();
            }
            ASSERT_TRUE(view->IsBackScroll());
        }
        StreamAndCompare(RingStream(20000, 11), c.chunk);
        EXPECT_EQ(view->IsBackScroll(), c.lookBack);
    }
}

TEST_F(KvlViewFramesTest, ACharacterAfterAPauseShowsAtOnceAndOneRightAfterAFrameWaitsForTheNext) {
    SetEmulation(EMU_VT100);
    MakeView();
    QTest::qWait(CKvlView::kMaxFrameIntervalMs + 20);
    const int paints = view->PaintCount();
    QElapsedTimer clock;
    clock.start();
    Feed("\x1b[5;7HA");
    // The frame went out with the chunk's end: one paint of the character's cell.
    EXPECT_FALSE(view->FramePending());
    Feed("B");
    const bool waited = view->FramePending();
    const bool quick = clock.elapsed() < 5;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (quick) {
        // Within the frame interval the second character waits for the frame timer.
        EXPECT_TRUE(waited);
        EXPECT_EQ(view->PaintCount(), paints + 1);
        EXPECT_EQ(view->LastPaintRegion(), QRegion(view->CellsRect(4, 6, 7)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->FramePending(); }, 1000));
    Settle();
    EXPECT_EQ(view->LastPaintRegion(), QRegion(view->CellsRect(4, 7, 8)));
    EXPECT_EQ(ScreenMismatches(ShownPicture(*view)), 0);
}

}  // namespace
}  // namespace kvtest
