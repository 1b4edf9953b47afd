// The three trigger patterns: matching across receptions with the restart rule, and what each does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Checks the line's trigger patterns in two layers. Table cases feed receptions one after another
// to ScanTriggerPatterns and compare the bit mask returned for each, so the progress kept between
// calls is tested without a connection. The later tests put text on the fake socket and call
// ReceiveLineData, which scans it, asks the user where the ask flag is set, and hangs up or starts
// a transfer. Indexes 0, 1 and 2 mean disconnect, receive and send throughout.
struct TriggerCase {
    const char* name;
    std::array<const char*, 3> patterns;  // disconnect, receive, send
    std::vector<std::string> receptions;
    // Pattern k sets bit 1 << k, so BYE (disconnect) and RZ (receive) completed in one reception
    // give 1 + 2 = 3.
    std::vector<int> bits;  // per reception
};

class TriggerScanTest : public LineFixture, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerScanTest, FiresWhereThePatternCompletes) {
    const TriggerCase& c = GetParam();
    for (int k = 0; k < 3; ++k) doc->m_astrTrigger[k] = c.patterns[k];
    // The loop indexes bits by reception, so a row with unequal lengths must stop here.
    ASSERT_EQ(c.receptions.size(), c.bits.size());
    for (std::size_t i = 0; i < c.receptions.size(); ++i) {
        const std::string& text = c.receptions[i];
        EXPECT_EQ(doc->Line().ScanTriggerPatterns(text.data(), static_cast<int>(text.size())), c.bits[i])
            << "reception " << i << " \"" << text << "\"";
    }
}

// A mismatch falls back to the longest start of the pattern that the text still ends with: for
// abac in ababac, the second b breaks aba, the match drops to ab, and the following ac completes
// it. The mask cannot count, so aaabaab gives 1 although aab completes twice.
const TriggerCase kTriggerCases[] = {
    {"restart_inside_repeat", {"aab", "", ""}, {"aaab"}, {1}},
    {"restart_fires_once_only", {"aab", "", ""}, {"aaabaab"}, {1}},
    {"split_over_two_receptions", {"", "LOGOUT", ""}, {"...LOG", "OUT\r\n"}, {0, 2}},
    {"split_byte_by_byte", {"", "", "xyz"}, {"x", "y", "z"}, {0, 0, 4}},
    {"longest_restart_of_a_tail", {"abac", "", ""}, {"ababac"}, {1}},
    {"no_restart_falls_to_first_byte", {"abc", "", ""}, {"abab", "c"}, {0, 1}},
    {"mismatch_resets", {"abc", "", ""}, {"abxc"}, {0}},
    {"overlapping_matches_do_not_share_bytes", {"aa", "", ""}, {"aaa"}, {1}},
    {"two_complete_in_one_reception", {"BYE", "RZ", ""}, {"RZ BYE"}, {3}},
    {"all_three", {"1", "2", "3"}, {"321"}, {7}},
    {"case_sensitive", {"bye", "", ""}, {"BYE"}, {0}},
    {"empty_patterns_never_fire", {"", "", ""}, {"anything"}, {0}},
    {"single_byte_pattern",
     {"\x18", "", ""},
     {"a\x18"
      "b\x18"},
     {1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TriggerScanTest, ::testing::ValuesIn(kTriggerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineFixture, TriggerPositionSurvivesAPatternShortenedMeanwhile) {
    doc->m_astrTrigger[0] = "abcdef";
    EXPECT_EQ(doc->Line().ScanTriggerPatterns("abcde", 5), 0);
    doc->m_astrTrigger[0] = "ab";
    // Five bytes were matched, more than the new pattern holds, so that position must not be used
    // as an index; ab is still found in this call.
    EXPECT_EQ(doc->Line().ScanTriggerPatterns("ab", 2), 1);
}

// Triggers act in the order disconnect, receive, send, whatever order the text completed them in.
TEST_F(LineFixture, TriggersActInTheirOwnOrder) {
    MakeTelnet();
    doc->m_astrTrigger = {"BYE", "RZ", "SZ"};
    doc->m_abTriggerAsk = {false, false, false};
    socket.incoming = "SZ RZ BYE";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.Entries("hangup"), std::vector<std::string>{"hangup:0"});
    std::vector<std::string> acts;
    for (const auto& entry : lines.log)
        if (entry == "hangup:0" || entry == "download" || entry == "upload") acts.push_back(entry);
    EXPECT_EQ(acts, (std::vector<std::string>{"hangup:0", "download", "upload"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LineFixture, DisconnectTriggerAsksAndHangsUpOnlyOnYes) {
    MakeTelnet();
    doc->m_astrTrigger[0] = "NO CARRIER";
    doc->m_abTriggerAsk[0] = true;
    ui.answers = {MsgResult::No, MsgResult::Yes};
    socket.incoming = "NO CARRIER";
    doc->Line().ReceiveLineData();
    EXPECT_TRUE(lines.Entries("hangup").empty());
    // Answering No declines one match only: the same text arriving again asks again.
    socket.incoming = "\r\nNO CARRIER\r\n";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.Entries("hangup").size(), 1u);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], "回線を切断します。よろしいですか?");
    EXPECT_FALSE(doc->Line().m_bTriggerAsking);
}

// While the question is up, the box's loop delivers more text with the trigger in it: ignored.
TEST_F(LineFixture, DisconnectTriggerArrivingDuringItsQuestionIsIgnored) {
    MakeTelnet();
    doc->m_astrTrigger[0] = "BYE";
    doc->m_abTriggerAsk[0] = true;
    int nested = 0;
    ui.during = [&](const std::string&) {
        // Only the first question delivers more text; without this guard a wrongly nested question
        // would recurse instead of failing the count below.
        if (nested++ > 0) return;
        socket.incoming = "BYE";
        doc->Line().ReceiveLineData();
    };
    ui.answers = {MsgResult::Yes};
    socket.incoming = "BYE";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(lines.Entries("hangup").size(), 1u);
    // The nested BYE is ignored as a trigger but still reaches the terminal as text.
    EXPECT_EQ(lines.received, "BYEBYE");
}

TEST_F(LineFixture, ProtocolTriggersAskWithACheckBoxThatStopsTheQuestion) {
    MakeTelnet();
    doc->m_astrTrigger[1] = "RECV";
    doc->m_astrTrigger[2] = "SEND";
    doc->m_abTriggerAsk = {false, true, true};
    // Receive: No with the box ticked; send: Yes.
    ui.confirms = {{false, true}, {true, false}};
    socket.incoming = "RECV SEND";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"プロトコル受信を開始します。よろしいですか?",
                                                     "プロトコル送信を開始します。よろしいですか?"}));
    EXPECT_TRUE(lines.Entries("download").empty());
    EXPECT_EQ(lines.Entries("upload").size(), 1u);
    // The ticked box takes effect even with the answer No, while the unticked send question keeps
    // its flag.
    EXPECT_FALSE(doc->m_abTriggerAsk[1]);
    EXPECT_TRUE(doc->m_abTriggerAsk[2]);
    // The next receive trigger starts at once.
    socket.incoming = "RECV";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.Entries("download").size(), 1u);
    EXPECT_EQ(ui.messages.size(), 2u);
}

}  // namespace
}  // namespace kvtest
