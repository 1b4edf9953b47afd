#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cp = platform::codepage;

// The tables are built on first use, which may happen on any thread: a receive thread and the user
// interface thread can both be the first to convert.
TEST(CodePageThreads, FirstUseFromManyThreadsSeesCompleteTables) {
    const std::string text = "日本語とｶﾀｶﾅ、①ⅰ髙";
    constexpr int kThreads = 8;
    std::vector<std::string> results(kThreads);
    std::vector<char16_t> singles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            singles[t] = t % 2 ? cp::CharToUtf16(0x82A0) : static_cast<char16_t>(cp::Utf16ToChar(u'あ'));
            results[t] = cp::ToUtf8(cp::FromUtf8(text));
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], text);
        EXPECT_EQ(singles[t], t % 2 ? u'あ' : char16_t{0x82A0});
    }
}
