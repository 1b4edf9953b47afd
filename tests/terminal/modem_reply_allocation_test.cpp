// The modem reply watchers run on every received chunk while a dial or an initialisation waits: they
// keep their progress in the terminal's counters and allocate nothing.
#include <gtest/gtest.h>

#include <string>

#include "terminal/dial_reply.h"
#include "tests/support/allocation_counter.h"

namespace {

TEST(ModemReplyAllocation, WatchersAllocateNothing) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "ATDT0312345678\r\r\nRING\r\nCONNEC NO\rOKAY ERR 4 0\r\n";
    ReplyCounters counters{};
    kvtest::CountAllocations counter;
    int found = 0;
    for (std::size_t at = 0; at < text.size(); at += 7) {
        const std::size_t n = std::min<std::size_t>(7, text.size() - at);
        found += MatchDialReply(counters, text.data() + at, n).reply != DialReply::kNone;
        found += MatchInitReplyText(counters, text.data() + at, n) != kInitReplyNone;
    }
    EXPECT_EQ(counter.Stop(), 0);
    EXPECT_GT(found, 0) << "the stream holds replies, so both watchers did their work";
}

}  // namespace
