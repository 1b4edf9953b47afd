// Conversion speed at the edges: a screen of received text going to the display (CP932 to UTF-16) and
// pasted or typed text coming in (UTF-8 to CP932).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/codepage.h"

namespace cp = platform::codepage;

namespace {

// About 1 MiB of mixed Japanese: kanji, kana, half-width katakana, ASCII, NEC and IBM characters.
std::string LongJapaneseUtf8() {
    const std::string paragraph =
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
        "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
        "ｶﾀｶﾅ half-width, ASCII text 0123456789, ①②③ ⅰⅱⅲ 髙﨑 ～\r\n";
    std::string text;
    while (text.size() < (1u << 20)) text += paragraph;
    return text;
}

void BM_Cp932ToUtf16(benchmark::State& state) {
    const std::string cp932 = cp::FromUtf8(LongJapaneseUtf8());
    for (auto _ : state) {
        std::u16string out = cp::ToUtf16(cp932);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cp932.size()));
}
BENCHMARK(BM_Cp932ToUtf16);

void BM_Utf8ToCp932(benchmark::State& state) {
    const std::string utf8 = LongJapaneseUtf8();
    for (auto _ : state) {
        std::string out = cp::FromUtf8(utf8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_Utf8ToCp932);

}  // namespace
