// Frame times of the terminal view on Qt's offscreen platform: a full repaint of an 80 x 24 and of a
// 255 x 160 screen of coloured text, and one received character, which repaints only its cell.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_term_view";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app;
    if (!app) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<QApplication>(argc, argv);
    }
}

void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Terminal {
    CKvlDoc doc;
    std::unique_ptr<CKvlView> view;
    char out[1 << 16];

    Terminal(int rows, int columns) {
        EnsureApplication();
        doc.OnNewDocument();
        doc.Emulator().SetEmulation(EMU_VT100);
        doc.Emulator().SetScreenSize(rows, columns);
        view = std::make_unique<CKvlView>(&doc);
        const TermCellMetrics& m = view->Metrics();
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->setFocusPolicy(Qt::NoFocus);
        view->resize(m.cellWidth * (columns + 1), m.lineHeight * rows);
        view->show();
        view->OnInitialUpdate();
        // Every row full, the colour changing every eight cells.
        std::string text = "\x1b[H";
        for (int row = 0; row < rows; ++row) {
            text += "\x1b[" + std::to_string(row + 1) + ";1H";
            for (int col = 0; col < columns; ++col) {
                if (col % 8 == 0) text += "\x1b[3" + std::to_string((row + col / 8) % 8) + "m";
                text += static_cast<char>('A' + (row + col) % 26);
            }
        }
        Feed(text);
        Flush();
    }
    void Feed(const std::string& bytes) {
        doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()), false, true);
    }
};

void FullRepaint(benchmark::State& state, int rows, int columns) {
    Terminal t(rows, columns);
    for (auto _ : state) {
        t.view->InvalidateAll();
        t.view->repaint();
    }
    state.counters["cells"] = rows * columns;
}

void BM_FullScreen80x24(benchmark::State& state) {
    FullRepaint(state, 24, 80);
}
BENCHMARK(BM_FullScreen80x24)->Unit(benchmark::kMicrosecond);

void BM_FullScreen255x160(benchmark::State& state) {
    FullRepaint(state, 160, 255);
}
BENCHMARK(BM_FullScreen255x160)->Unit(benchmark::kMicrosecond);

// One character received and painted: the hint's cell only.
void BM_OneReceivedCharacter(benchmark::State& state) {
    Terminal t(24, 80);
    // The same cell again and again, with two characters so that every paint changes it.
    const std::string chars[2] = {"\x1b[12;40Hx", "\x1b[12;40Hy"};
    int i = 0;
    long pixels = 0;
    for (auto _ : state) {
        t.Feed(chars[i]);
        i ^= 1;
        Flush();
        const QRect r = t.view->LastPaintRegion().boundingRect();
        pixels += static_cast<long>(r.width()) * r.height();
    }
    state.counters["paintedPixels"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneReceivedCharacter)->Unit(benchmark::kMicrosecond);

}  // namespace
