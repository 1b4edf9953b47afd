// A 100 MB log opened as a log window opens it: the time until the first rows can be painted (the
// open returns) and until the whole file is read, beside the time `cat` takes to read the same file
// to /dev/null in the same run, and the memory the rows take.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "editor/log_doc.h"

namespace {

constexpr std::size_t kLogBytes = 100u << 20;

// Writes the log once into a new temporary folder and removes the folder when destroyed. The fixed
// seed gives the same text on every run, so figures can be compared.
class LogFile {
  public:
    LogFile() {
        // mkdtemp writes the folder's name over the X characters, so this must be a writable
        // array.
        char pattern[] = "/tmp/kv_log_doc_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        m_dir = pattern;
        m_path = m_dir + "/session.log";
        std::mt19937 rng(1);
        std::string data;
        // The spare 10000 bytes hold the last line, which starts below the limit and may run past
        // it by at most 899 bytes, part of a word and the line end.
        data.reserve(kLogBytes + 10000);
        const std::string words[] = {"login: ", "guest", "\t", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                     "$ ls -l", "drwxr-xr-x  2 user user 4096 ", "ERROR ", "ok"};
        while (data.size() < kLogBytes) {
            // About one line in a hundred gets a target of 300 to 899 bytes, the others 0 to 99.
            // Whole words are added, so a line can pass its target; 0 gives an empty line.
            const std::size_t len = rng() % 100 == 0 ? 300 + rng() % 600 : rng() % 100;
            const std::size_t start = data.size();
            while (data.size() - start < len) data += words[rng() % std::size(words)];
            data += "\r\n";
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anything opens it.
        std::ofstream(m_path, std::ios::binary) << data;
    }
    ~LogFile() { std::filesystem::remove_all(m_dir); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_dir;
    std::string m_path;
};

const LogFile& TheLog() {
    static LogFile log;
    return log;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_OpenLargeLog(benchmark::State& state) {
    // The first call builds the log, here outside the timed loop.
    const std::string& path = TheLog().Path();
    double first = 0, whole = 0, cat = 0, rowsMb = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0) state.SkipWithError("cat failed");
        cat += Ms(std::chrono::steady_clock::now() - t0);

        CLogDoc doc;
        t0 = std::chrono::steady_clock::now();
        if (!doc.OnOpenDocument(path)) state.SkipWithError("open failed");
        // The clock is not restarted after this, so the loaded time includes the time to the first
        // rows.
        first += Ms(std::chrono::steady_clock::now() - t0);
        if (!doc.WaitLoaded(600000)) state.SkipWithError("not loaded");
        whole += Ms(std::chrono::steady_clock::now() - t0);
        // Rows are rounded up to whole blocks: one row more than a block holds counts as two
        // blocks.
        rowsMb = (doc.GetRowCount() + kLogRowsPerBlock - 1) / kLogRowsPerBlock * double(kLogBlockBytes) / (1 << 20);
        benchmark::DoNotOptimize(doc.GetLogRow(0));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_rows_ms"] = first / n;
    state.counters["loaded_ms"] = whole / n;
    state.counters["cat_ms"] = cat / n;
    state.counters["rows_MB"] = rowsMb;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process, so it also covers the
    // text held in memory while the log was made.
    state.counters["max_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_OpenLargeLog)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
