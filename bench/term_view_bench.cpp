// Frame times of the terminal view on Qt's offscreen platform: a full repaint of an 80 x 24 and of a
// 255 x 160 screen of coloured text, one received character, which repaints only its cell, and `cat` of
// 10 MiB of text lines through the emulator and the view in the chunks the line hands the emulator.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "line/line_context.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "tests/support/allocation_counter.h"
#include "tests/terminal/emulator_streams.h"

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_term_view";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit it would outlive the Qt state its destructor needs.
    static QApplication* app = nullptr;
    if (!app) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = new QApplication(argc, argv);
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
        Drain();
    }
    void Feed(const std::string& bytes) {
        doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()), false, true);
    }
    // One chunk as the line's receive dispatch hands it over.
    void FeedChunk(const char* bytes, int count) {
        doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes), count, false,
                                 false);
    }
    // Until every change is on the window: the event loop runs the frames still to come.
    void Drain() {
        do {
            Flush();
        } while (view->FramePending());
        Flush();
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

// One character received after a pause and painted: the hint's cell only.
void BM_OneReceivedCharacter(benchmark::State& state) {
    Terminal t(24, 80);
    // The same cell again and again, with two characters so that every paint changes it.
    const std::string chars[2] = {"\x1b[12;40Hx", "\x1b[12;40Hy"};
    int i = 0;
    long pixels = 0;
    for (auto _ : state) {
        // A character a frame after the last one, as typing echoes.
        state.PauseTiming();
        t.Drain();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(CKvlView::kMaxFrameIntervalMs + 1);
        while (std::chrono::steady_clock::now() < until) Flush();
        state.ResumeTiming();
        t.Feed(chars[i]);
        i ^= 1;
        Flush();
        const QRect r = t.view->LastPaintRegion().boundingRect();
        pixels += static_cast<long>(r.width()) * r.height();
    }
    state.counters["paintedPixels"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneReceivedCharacter)->Unit(benchmark::kMicrosecond)->Iterations(60);

// The pixels of the window that differ from a fresh full repaint of the view.
long PixelsUnlikeAFullRepaint(CKvlView& view) {
    const QImage shown =
        view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size()) return static_cast<long>(fresh.width()) * fresh.height();
    long differ = 0;
    for (int y = 0; y < fresh.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < fresh.width(); ++x) differ += a[x] != b[x] ? 1 : 0;
    }
    return differ;
}

// `cat` of a text file: lines of words through the emulator and the view, a chunk at a time with the
// event loop run between two chunks as the program's loop runs between two line notifications, until
// the last chunk is on the window. Arguments: screen rows, columns, chunk bytes (4,095 is what a read of
// a pseudo-terminal gives, kReceiveBufferBytes what the receive thread reads at most).
void BM_CatTextFile(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const int chunk = static_cast<int>(state.range(2));
    static const std::string text = kvtest::AsciiLines(10u << 20);
    Terminal t(rows, columns);
    const int paintsBefore = t.view->PaintCount();
    long allocations = 0;
    for (auto _ : state) {
        kvtest::CountAllocations counting;
        for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(chunk)) {
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), text.size() - at));
            t.FeedChunk(text.data() + at, n);
            Flush();
        }
        t.Drain();
        allocations += counting.Stop();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["paints"] = (t.view->PaintCount() - paintsBefore) / runs;
    state.counters["allocsPerChunk"] =
        static_cast<double>(allocations) / runs / static_cast<double>((text.size() + chunk - 1) / chunk);
    state.counters["pixelsOff"] = static_cast<double>(PixelsUnlikeAFullRepaint(*t.view));
}
// The same stream through the emulator alone: what the view's share is measured against.
void BM_CatTextFileWithoutView(benchmark::State& state) {
    static const std::string text = kvtest::AsciiLines(10u << 20);
    const int chunk = static_cast<int>(state.range(2));
    CKvlDoc doc;
    doc.OnNewDocument();
    doc.Emulator().SetEmulation(EMU_VT100);
    doc.Emulator().SetScreenSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    static char out[1 << 16];
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(chunk)) {
            const int n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), text.size() - at));
            doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(text.data() + at), n,
                                     false, false);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CatTextFileWithoutView)
    ->ArgNames({"rows", "columns", "chunk"})
    ->Args({24, 80, 4095})
    ->Args({160, 255, 4095})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CatTextFile)
    ->ArgNames({"rows", "columns", "chunk"})
    ->Args({24, 80, 4095})
    ->Args({24, 80, kReceiveBufferBytes})
    ->Args({160, 255, 4095})
    ->Args({160, 255, kReceiveBufferBytes})
    ->Unit(benchmark::kMillisecond);

}  // namespace
