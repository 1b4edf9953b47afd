// Frame times of the editor view on Qt's offscreen platform: a full repaint of a 200 x 60 view of text
// with Japanese, tabs and control bytes, and one page scrolled (and painted) in a 50 MB file. The
// counters give the allocations each frame makes.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "editor/com_doc.h"
#include "editor/ui/com_view.h"
#include "terminal/kvl_doc.h"
#include "tests/support/allocation_counter.h"

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench_com_view";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit it would outlive the Qt state its destructor needs.
    static QApplication* app = nullptr;
    if (!app) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = new QApplication(argc, argv);
    }
}

// A line of `columns` bytes: words, a Japanese run, a tab, now and then a control byte.
std::string MakeLine(std::mt19937& rng, std::size_t columns) {
    const std::string words[] = {"the ", "quick ", "brown ", "\t", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                 "\x81\x42", "fox ", "\x01", "jumps "};
    std::string line;
    while (line.size() < columns) line += words[rng() % std::size(words)];
    line.resize(columns);
    // Never end on a lead byte cut in two.
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0x81) line.back() = ' ';
    return line;
}

struct View {
    CComDoc doc;
    std::unique_ptr<CComView> view;

    View(int columns, int rows) {
        EnsureApplication();
        CKvlDoc::LoadGlobalSettings();
        // Rows as long as the view is wide: no wrap inside them.
        g_nMarginNormal = g_nMarginQuote = 250;
        doc.OnNewDocument();
        view = std::make_unique<CComView>(doc);
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->resize(view->CellWidth() * (columns + 1), view->LineHeight() * rows);
        view->show();
        QApplication::processEvents();
    }
};

void BM_FullRepaint200x60(benchmark::State& state) {
    View v(200, 60);
    std::mt19937 rng(3);
    std::string text;
    for (int row = 0; row < 60; ++row) text += MakeLine(rng, 200) + "\r\n";
    v.doc.InsertText({0, 0}, text);
    // A selection over three rows is painted twice over.
    v.view->SetSelection({30, 10}, {50, 12});
    v.view->repaint();
    long allocations = 0;
    for (auto _ : state) {
        kvtest::CountAllocations counting;
        v.view->repaint();
        allocations += counting.Stop();
    }
    state.counters["cells"] = 200 * 60;
    state.counters["allocsPerFrame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRepaint200x60)->Unit(benchmark::kMicrosecond);

// A 50 MB text file, made once and opened as the program opens it.
class LargeFile {
  public:
    LargeFile() {
        char pattern[] = "/tmp/kv_com_view_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        m_dir = pattern;
        m_path = m_dir + "/large.txt";
        std::mt19937 rng(11);
        std::ofstream out(m_path, std::ios::binary);
        for (std::size_t size = 0; size < (50u << 20);) {
            const std::string line = MakeLine(rng, 20 + rng() % 100) + "\r\n";
            out << line;
            size += line.size();
        }
    }
    ~LargeFile() { std::filesystem::remove_all(m_dir); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_dir, m_path;
};

void BM_PageScrollIn50MB(benchmark::State& state) {
    static LargeFile file;
    View v(120, 50);
    if (!v.doc.OnOpenDocument(file.Path())) {
        state.SkipWithError("the large file did not open");
        return;
    }
    v.view->UpdateScrollSizes();
    const int32_t page = v.view->m_nVisibleRows;
    // From the middle of the text, a page down each time, back to the middle at the end.
    const int32_t middle = v.doc.TotalRows() / 2;
    v.view->ScrollToPosition(0, middle);
    v.view->repaint();
    long allocations = 0;
    int32_t row = middle;
    for (auto _ : state) {
        row = row + page < v.doc.TotalRows() - page ? row + page : middle;
        kvtest::CountAllocations counting;
        v.view->ScrollToPosition(0, row);
        v.view->repaint();
        allocations += counting.Stop();
    }
    state.counters["rows"] = v.doc.TotalRows();
    state.counters["allocsPerPage"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageScrollIn50MB)->Unit(benchmark::kMicrosecond);

}  // namespace
