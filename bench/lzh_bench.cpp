// Compressing 10 MiB of log-like text with -lh5-: the encoder alone in memory, and a whole archive
// written through the LZH writer (reading the log, CRC, the file flushed). The counters give the share
// of the input the compressed data takes.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "archivers/lh5_encoder.h"
#include "archivers/lzh_writer.h"

namespace {

// 10 * 1,048,576 = 10,485,760 bytes. The text is cut to exactly this size, so it is also the
// divisor of both ratios.
constexpr std::size_t kLogBytes = 10u << 20;

// A terminal session's log: times, prompts, listings and mail headers, Japanese text among them.
const std::string& LogText() {
    // Built on the first call and shared by both benchmarks, so they compress the same bytes. The
    // fixed seed lets a build repeat its text from run to run.
    static const std::string text = [] {
        std::mt19937 rng(1);
        const std::string words[] = {"login: ",  "guest",   "\t",      "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                     "$ ls -l ", "drwxr-xr-x  2 user user 4096 ", "ERROR ", "ok ", "Subject: ",
                                     "From ",    "CONNECT 9600", "ATDT", "\x93\xfa\x96\x7b\x8c\xea "};
        std::string data;
        // The last line starts below kLogBytes and adds at most 9 bytes of time, 899 + 28 of words
        // and 2 of line end, so the spare 1,000 avoid a reallocation.
        data.reserve(kLogBytes + 1000);
        while (data.size() < kLogBytes) {
            data += std::to_string(rng() % 24) + ":" + std::to_string(rng() % 60) + ":" + std::to_string(rng() % 60) + " ";
            // About one line in a hundred aims at 300 to 899 bytes, the others at 0 to 99. Words
            // go in whole, so a line can pass its aim by up to 28 bytes.
            const std::size_t len = rng() % 100 == 0 ? 300 + rng() % 600 : rng() % 100;
            const std::size_t start = data.size();
            while (data.size() - start < len) data += words[rng() % std::size(words)];
            data += "\r\n";
        }
        data.resize(kLogBytes);
        return data;
    }();
    return text;
}

void BM_Lh5Compress(benchmark::State& state) {
    const std::string& text = LogText();
    archivers::Lh5Encoder encoder;
    uint64_t packed = 0;
    for (auto _ : state) {
        encoder.Reset();
        // 10,485,760 / 65,536 makes 160 writes. The output is dropped after each, so the size has
        // to come from TotalOutput, read after Finish.
        for (std::size_t at = 0; at < text.size(); at += 65536) {
            encoder.Write(std::string_view(text).substr(at, 65536));
            encoder.ClearOutput();
        }
        encoder.Finish();
        packed = encoder.TotalOutput();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(text.size());
}
BENCHMARK(BM_Lh5Compress)->Unit(benchmark::kMillisecond);

void BM_WriteLzhArchive(benchmark::State& state) {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kv_lzh_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string dir = pattern;
    // The temporary stream closes at the end of this statement, so the log is complete before the
    // first archive is written.
    std::ofstream(dir + "/202612.log", std::ios::binary) << LogText();
    uint64_t size = 0;
    for (auto _ : state) {
        std::filesystem::remove(dir + "/m.lzh");
        std::string error;
        if (!archivers::WriteLzhArchive(dir + "/m.lzh", {{"202612.log", dir + "/202612.log"}}, &error)) {
            state.SkipWithError(error.c_str());
            // Leaving the loop rather than the function lets the folder still be removed below.
            break;
        }
        size = std::filesystem::file_size(dir + "/m.lzh");
    }
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LogText().size()));
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(LogText().size());
}
BENCHMARK(BM_WriteLzhArchive)->Unit(benchmark::kMillisecond);

}  // namespace
