// The emulator's throughput on four streams a host sends: plain ASCII lines, an escape-heavy screen of
// colours and cursor moves, Japanese text in Shift-JIS and in UTF-8. Each goes through
// CKvlDoc::ProcessReceivedBytes in the 4096-byte chunks a line delivers, and through libvterm (with its
// screen layer) in the same run as the yardstick; libvterm reads no Shift-JIS, so it gets the same text
// in UTF-8. Every figure is MB/s of the bytes each was fed. The emulator's allocations while it runs are
// counted too: there must be none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/codepage.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "tests/terminal/emulator_streams.h"

#ifdef KV_BENCH_LIBVTERM
#include <vterm.h>
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Out of line, so that the compiler does not pair the allocation functions below with malloc and free.
[[gnu::noinline]] void* RawAllocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void RawFree(void* p) {
    std::free(p);
}

}  // namespace

// Counting allocation functions for this program; otherwise the standard behaviour.
void* operator new(std::size_t size) {
    if (void* p = RawAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    RawFree(p);
}
void operator delete[](void* p) noexcept {
    RawFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    RawFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    RawFree(p);
}

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kAsciiBytes = 64u << 20;
constexpr std::size_t kOtherBytes = 16u << 20;

enum StreamKind { ASCII_LINES, ESCAPE_HEAVY, SHIFT_JIS, UTF8 };

const std::string& StreamBytes(StreamKind kind) {
    static const std::string streams[] = {
        kvtest::AsciiLines(kAsciiBytes),
        kvtest::EscapeHeavy(kOtherBytes),
        kvtest::JapaneseShiftJis(kOtherBytes),
        kvtest::JapaneseUtf8(kOtherBytes),
    };
    return streams[kind];
}

// What libvterm is fed: the same bytes, the Shift-JIS text as UTF-8.
const std::string& LibvtermBytes(StreamKind kind) {
    static const std::string sjisAsUtf8 = platform::codepage::ToUtf8(StreamBytes(SHIFT_JIS));
    return kind == SHIFT_JIS ? sjisAsUtf8 : StreamBytes(kind);
}

void BM_Emulator(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    const std::string& bytes = StreamBytes(kind);
    CKvlDoc doc;
    if (!doc.OnNewDocument()) {
        state.SkipWithError("no terminal");
        return;
    }
    doc.Line().m_line.bTelnet = false;
    doc.SetKanjiCode(kind == UTF8 ? KANJI_UTF8 : KANJI_SJIS);
    static char out[2 * kChunk + 1];
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Warm-up: the program-wide tables are built on first use.
    doc.ProcessReceivedBytes(out, sizeof out, data, static_cast<int>(kChunk), false, false);
    long allocations = 0;
    for (auto _ : state) {
        g_allocations = 0;
        g_counting = true;
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const int n = static_cast<int>(std::min(kChunk, bytes.size() - at));
            benchmark::DoNotOptimize(doc.ProcessReceivedBytes(out, sizeof out, data + at, n, false, false));
        }
        g_counting = false;
        allocations += g_allocations.load();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["allocations"] = static_cast<double>(allocations);
}

#ifdef KV_BENCH_LIBVTERM
void BM_Libvterm(benchmark::State& state) {
    const auto kind = static_cast<StreamKind>(state.range(0));
    const std::string& bytes = LibvtermBytes(kind);
    VTerm* vt = vterm_new(kDefaultScreenRows, kDefaultScreenColumns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk)
            vterm_input_write(vt, bytes.data() + at, std::min(kChunk, bytes.size() - at));
        vterm_screen_flush_damage(screen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    vterm_free(vt);
}
#endif

void Streams(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stream"});
    for (int kind : {ASCII_LINES, ESCAPE_HEAVY, SHIFT_JIS, UTF8}) b->Arg(kind);
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

}  // namespace

// stream: 0 ASCII lines (64 MiB), 1 escape-heavy, 2 Shift-JIS Japanese, 3 UTF-8 Japanese (16 MiB each).
BENCHMARK(BM_Emulator)->Apply(Streams);
#ifdef KV_BENCH_LIBVTERM
BENCHMARK(BM_Libvterm)->Apply(Streams);
#endif
