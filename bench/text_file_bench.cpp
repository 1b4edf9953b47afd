// Loading a large log line by line, as the log viewer does.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/text_file.h"

namespace {

constexpr std::size_t kLogBytes = 50u << 20;

// A 50 MB log of terminal-sized lines (a few long ones, tabs and Shift-JIS text among them) in a
// temporary folder, made once and removed at exit.
class LogFile {
  public:
    LogFile() {
        char pattern[] = "/tmp/kv_text_file_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        m_dir = pattern;
        m_path = m_dir + "/session.log";
        std::mt19937 rng(1);
        std::string data;
        // The last line starts below kLogBytes and adds at most 8,999 + 28 bytes of words and 2 of
        // line end, so 10,000 spare bytes are enough.
        data.reserve(kLogBytes + 10000);
        const std::string words[] = {"login: ", "guest",
                                     "\t",      "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                     "$ ls -l", "drwxr-xr-x  2 user user 4096 ",
                                     "ERROR ",  "ok"};
        // The loop stops only after a whole line, so the file ends with CR LF and can be up to
        // 9,028 bytes longer than kLogBytes.
        while (data.size() < kLogBytes) {
            std::size_t len = rng() % 100 == 0 ? 3000 + rng() % 6000 : rng() % 100;
            std::size_t start = data.size();
            while (data.size() - start < len) data += words[rng() % std::size(words)];
            data += "\r\n";
        }
        std::ofstream(m_path, std::ios::binary) << data;
    }
    ~LogFile() { std::filesystem::remove_all(m_dir); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_dir;
    std::string m_path;
};

const LogFile& Log() {
    // Made on the first call; its destructor takes the folder away at exit. Callers get a
    // reference, since a destroyed copy would remove the folder under the others.
    static LogFile log;
    return log;
}

void BM_ReadLogLineByLine(benchmark::State& state) {
    // Fetched before the loop, so writing the log is not timed.
    const std::string& path = Log().Path();
    std::vector<char> buffer;
    for (auto _ : state) {
        // A new file object in each iteration reads from the top again, and opening it is timed.
        // The line buffer outside is reused.
        CMyFile file;
        if (!file.Open(path)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        bool tab = false;
        // Only a negative result ends the loop; a line for which ReadLine gives 0 is counted too.
        long long lines = 0;
        while (file.ReadLine(buffer, tab) >= 0) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLogBytes));
}
BENCHMARK(BM_ReadLogLineByLine)->Unit(benchmark::kMillisecond);

}  // namespace
