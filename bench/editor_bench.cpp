// The editor document on a large text: opening a 50 MB file (read and wrapped line by line, so the
// first screen and the whole wrap are ready together), re-wrapping it all, typing at its end, and
// undoing a Replace All of 100,000 matches as one action. The counters give the memory each line
// costs and the allocations each keystroke makes.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "editor/com_doc.h"
#include "terminal/kvl_doc.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr std::size_t kTextBytes = 50u << 20;
constexpr int kMatches = 100000;

// A 50 MB text of prose-like lines (words, Japanese text, tabs, a few long paragraphs that wrap),
// with kMatches occurrences of "needle" spread over it. Made once, removed at exit.
class TextFile {
  public:
    TextFile() {
        CKvlDoc::LoadGlobalSettings();
        char pattern[] = "/tmp/kv_editor_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        m_dir = pattern;
        m_path = m_dir + "/large.txt";
        std::mt19937 rng(7);
        const std::string words[] = {"the ",   "quick ", "brown ", "\t", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                     "\x81\x42", "fox ",   "(^_^) ", "\x81\x75", "jumps "};
        std::string data;
        data.reserve(kTextBytes + 10000);
        int needles = 0;
        while (data.size() < kTextBytes) {
            const std::size_t len = rng() % 50 == 0 ? 400 + rng() % 2000 : rng() % 90;
            const std::size_t start = data.size();
            while (data.size() - start < len) data += words[rng() % std::size(words)];
            if (needles < kMatches && rng() % 4 == 0) {
                data += "needle";
                ++needles;
            }
            data += "\r\n";
        }
        m_matches = needles;
        std::ofstream(m_path, std::ios::binary) << data;
    }
    ~TextFile() { std::filesystem::remove_all(m_dir); }
    const std::string& Path() const { return m_path; }
    int Matches() const { return m_matches; }

  private:
    std::string m_dir;
    std::string m_path;
    int m_matches = 0;
};

const TextFile& File() {
    static TextFile file;
    return file;
}

void BM_OpenLargeText(benchmark::State& state) {
    const std::string& path = File().Path();
    double perLine = 0;
    int32_t lines = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto doc = std::make_unique<CComDoc>();
        if (!doc->OnOpenDocument(path)) state.SkipWithError("open failed");
        // The first screen: the rows a window shows.
        for (int32_t row = 0; row < 50; ++row) benchmark::DoNotOptimize(doc->GetRowText(row));
        lines = doc->LineCount();
        perLine = static_cast<double>(mallinfo2().uordblks - before) / lines;
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
    // Heap bytes per line, the line's own text included.
    state.counters["bytes_per_line"] = perLine;
    state.counters["text_bytes_per_line"] = static_cast<double>(std::filesystem::file_size(path)) / lines - 2;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_OpenLargeText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RewrapLargeText(benchmark::State& state) {
    CComDoc doc;
    if (!doc.OnOpenDocument(File().Path())) state.SkipWithError("open failed");
    for (auto _ : state) doc.RewrapAll();
    state.counters["rows"] = doc.TotalRows();
}
BENCHMARK(BM_RewrapLargeText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeAtTheEnd(benchmark::State& state) {
    CComDoc doc;
    if (!doc.OnOpenDocument(File().Path())) state.SkipWithError("open failed");
    TextPos caret{0, doc.LineCount() - 1};
    const char* keys = "typing a line of text at the end of a large file ";
    std::size_t k = 0;
    long allocations = 0;
    int64_t typed = 0;
    for (auto _ : state) {
        const char key = keys[k++ % 49];
        kvtest::CountAllocations count;
        caret = doc.TypeChar(caret, static_cast<uint8_t>(key));
        allocations += count.Stop();
        ++typed;
        // A new line now and then, as a writer would.
        if (caret.offset > 200) caret = doc.TypeChar(caret, '\n');
    }
    state.counters["allocations_per_key"] = static_cast<double>(allocations) / static_cast<double>(typed);
}
BENCHMARK(BM_TypeAtTheEnd)->Unit(benchmark::kMicrosecond);

// Replace All as the find window does it: each match deleted and the new text inserted, every edit
// after the first grouped into one action; the undo of that action is timed.
void BM_UndoReplaceAll(benchmark::State& state) {
    CComDoc doc;
    if (!doc.OnOpenDocument(File().Path())) state.SkipWithError("open failed");
    const std::string original = *doc.GetAllText();
    for (auto _ : state) {
        state.PauseTiming();
        int replaced = 0;
        for (int32_t n = 0; n < doc.LineCount(); ++n) {
            const std::string& text = doc.Line(n).Text();
            const std::size_t at = text.find("needle");
            if (at == std::string::npos) continue;
            const TextPos start{static_cast<int32_t>(at), n};
            doc.SetGroupNext(replaced > 0);
            doc.DeleteText(start, {start.offset + 6, n});
            doc.SetGroupNext(true);
            doc.InsertText(start, "thread and pin");
            ++replaced;
        }
        doc.SetGroupNext(false);
        state.counters["matches"] = replaced;
        state.ResumeTiming();
        doc.Replay(false, {0, 0});
        state.PauseTiming();
        if (doc.CanUndo() || *doc.GetAllText() != original) state.SkipWithError("the undo did not restore the text");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
