// The emulator's throughput on four streams a host sends: plain ASCII lines, an escape-heavy screen of
// colours and cursor moves, Japanese text in Shift-JIS and in UTF-8. The plain ASCII lines are read
// under every kind of kanji code (each takes its own way through the emulator), the escape-heavy screen
// under Shift-JIS and UTF-8. Each goes through CKvlDoc::ProcessReceivedBytes in the 4096-byte chunks a
// line delivers; libvterm (with its screen layer) is the yardstick, and it reads no Shift-JIS, so it
// gets the same text in UTF-8. Every figure is MiB/s of the bytes each was fed.
//
// BM_Versus runs one round of ours and one of libvterm's in turn, so that both see the same load on a
// shared machine, and prints both rates and their ratio; BM_Emulator and BM_Libvterm run each alone.
// The emulator's allocations while it runs are counted too: there must be none.
//
// KV_BENCH_MIB in the environment sets the size of every stream (default 16 MiB) and KV_BENCH_ROUNDS a
// fixed number of rounds (default: as many as fill two seconds): one small round is for instruction
// counts under callgrind, whose collection can be limited to FeedOurs.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "tests/support/allocation_counter.h"
#include "tests/terminal/emulator_streams.h"

#ifdef KV_BENCH_LIBVTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kChunk = 4096;

long EnvironmentNumber(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : 0;
}

std::size_t StreamSize() {
    const long n = EnvironmentNumber("KV_BENCH_MIB");
    return static_cast<std::size_t>(n > 0 ? n : 16) << 20;
}

// A fixed number of rounds, or else enough to fill two seconds.
void Rounds(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const long rounds = EnvironmentNumber("KV_BENCH_ROUNDS"); rounds > 0)
        b->Iterations(rounds);
    else
        b->MinTime(2.0);
}

enum StreamKind { ASCII_LINES, ESCAPE_HEAVY, SHIFT_JIS, UTF8 };

const std::string& StreamBytes(StreamKind kind) {
    static const std::string streams[] = {
        kvtest::AsciiLines(StreamSize()),
        kvtest::EscapeHeavy(StreamSize()),
        kvtest::JapaneseShiftJis(StreamSize()),
        kvtest::JapaneseUtf8(StreamSize()),
    };
    return streams[kind];
}

// What libvterm is fed: the same bytes, the Shift-JIS text as UTF-8.
const std::string& LibvtermBytes(StreamKind kind) {
    static const std::string sjisAsUtf8 = platform::codepage::ToUtf8(StreamBytes(SHIFT_JIS));
    return kind == SHIFT_JIS ? sjisAsUtf8 : StreamBytes(kind);
}

// Our terminal at 24 x 80 VT100 in a kanji code, its program-wide tables built.
class OurTerminal {
  public:
    explicit OurTerminal(int kanji) {
        ready_ = doc_.OnNewDocument();
        doc_.Line().m_line.bTelnet = false;
        doc_.SetKanjiCode(kanji);
        static const uint8_t warmUp[] = "warm up \x88\x9f \xe4\xba\x9c\r\n";
        doc_.ProcessReceivedBytes(out_, sizeof out_, warmUp, sizeof warmUp - 1, false, false);
    }
    bool Ready() const { return ready_; }

    // One round: the whole stream, chunk by chunk. Out of line, so that callgrind can count it alone.
    [[gnu::noinline]] void FeedOurs(const std::string& bytes) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const int n = static_cast<int>(std::min(kChunk, bytes.size() - at));
            benchmark::DoNotOptimize(
                doc_.ProcessReceivedBytes(out_, sizeof out_, data + at, n, false, false));
        }
    }

  private:
    CKvlDoc doc_;
    bool ready_ = false;
    char out_[2 * kChunk + 1];
};

// The CPU time of this thread: on a shared machine the wall clock also counts the time other programs
// had the processor.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double MiBPerSecond(std::size_t bytes, long rounds, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) * static_cast<double>(rounds) / (1 << 20) / seconds : 0;
}

void BM_Emulator(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    const std::string& bytes = StreamBytes(kind);
    OurTerminal term(static_cast<int>(state.range(1)));
    if (!term.Ready()) {
        state.SkipWithError("no terminal");
        return;
    }
    long allocations = 0;
    for (auto _ : state) {
        kvtest::CountAllocations counting;
        term.FeedOurs(bytes);
        allocations += counting.Stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["allocations"] = static_cast<double>(allocations);
}

#ifdef KV_BENCH_LIBVTERM
// libvterm at 24 x 80 with its screen layer, as a terminal program would use it.
class Libvterm {
  public:
    Libvterm() : vt_(vterm_new(kDefaultScreenRows, kDefaultScreenColumns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Libvterm() { vterm_free(vt_); }
    Libvterm(const Libvterm&) = delete;
    Libvterm& operator=(const Libvterm&) = delete;

    void Feed(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk)
            vterm_input_write(vt_, bytes.data() + at, std::min(kChunk, bytes.size() - at));
        vterm_screen_flush_damage(screen_);
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
};

void BM_Libvterm(benchmark::State& state) {
    const std::string& bytes = LibvtermBytes(static_cast<StreamKind>(state.range(0)));
    Libvterm vt;
    for (auto _ : state) vt.Feed(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Ours and libvterm's rounds in turn; the figures are each one's own rate over all its rounds, in the
// thread's CPU time.
void BM_Versus(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    const std::string& ours = StreamBytes(kind);
    const std::string& theirs = LibvtermBytes(kind);
    OurTerminal term(static_cast<int>(state.range(1)));
    if (!term.Ready()) {
        state.SkipWithError("no terminal");
        return;
    }
    Libvterm vt;
    double ourTime = 0, theirTime = 0;
    long allocations = 0;
    for (auto _ : state) {
        kvtest::CountAllocations counting;
        const double start = ThreadSeconds();
        term.FeedOurs(ours);
        const double middle = ThreadSeconds();
        allocations += counting.Stop();
        vt.Feed(theirs);
        ourTime += middle - start;
        theirTime += ThreadSeconds() - middle;
    }
    const double ourRate = MiBPerSecond(ours.size(), state.iterations(), ourTime);
    const double theirRate = MiBPerSecond(theirs.size(), state.iterations(), theirTime);
    state.counters["ours_MiB/s"] = ourRate;
    state.counters["libvterm_MiB/s"] = theirRate;
    state.counters["ratio"] = theirRate > 0 ? ourRate / theirRate : 0;
    state.counters["allocations"] = static_cast<double>(allocations);
}
#endif

// Each stream with the kanji codes it is read under.
void Streams(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stream", "kanji"});
    for (int kanji : {KANJI_SJIS, KANJI_ASCII, KANJI_EUC, KANJI_NEW_JIS, KANJI_UTF8})
        b->Args({ASCII_LINES, kanji});
    for (int kanji : {KANJI_SJIS, KANJI_UTF8}) b->Args({ESCAPE_HEAVY, kanji});
    b->Args({SHIFT_JIS, KANJI_SJIS});
    b->Args({UTF8, KANJI_UTF8});
    Rounds(b);
}

}  // namespace

// stream: 0 ASCII lines, 1 escape-heavy, 2 Shift-JIS Japanese, 3 UTF-8 Japanese; kanji: the KANJI_ code
// (0 Shift-JIS, 1 new JIS, 4 EUC, 7 ASCII, 8 UTF-8).
BENCHMARK(BM_Emulator)->Apply(Streams);
#ifdef KV_BENCH_LIBVTERM
BENCHMARK(BM_Libvterm)->ArgNames({"stream"})->DenseRange(ASCII_LINES, UTF8)->Apply(Rounds);
BENCHMARK(BM_Versus)->Apply(Streams);
#endif
