#include "base/mbcs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The width cache is filled on first use, which may come from any thread at once.
TEST(MbcsThreads, WideCharColumnsFromManyThreadsAtFirstUse) {
    constexpr int kThreads = 8;
    std::vector<int> sums(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&sums, t] {
            int sum = 0;
            for (char16_t ch : {u'A', u'あ', u'ｱ', u'\uAC00', u'\u00E9', u'漢'})
                sum += GetWideCharColumns(ch);
            sums[t] = sum;
        });
    }
    for (std::thread& th : threads) th.join();
    for (int sum : sums) EXPECT_EQ(sum, 1 + 2 + 1 + 2 + 1 + 2);
}
