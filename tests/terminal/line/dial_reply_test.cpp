// The modem's replies as the terminal reads them, and the characters a dial command may carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/dial_command.h"
#include "terminal/dial_reply.h"

namespace {

// One row of the reply table. The chunks go through the matcher with one shared set of counters,
// so a reply word may be split between them; the text after CONNECT is compared just for rows that
// expect kConnect.
struct DialCase {
    const char* name;
    std::vector<std::string> chunks;  // received one after another
    DialReply reply;
    std::string after;  // the text after CONNECT in the chunk that completed it
};

class DialReplyTest : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialReplyTest, Reply) {
    const DialCase& c = GetParam();
    // Value-initialised once, outside the loop, because the counters carry a half-matched word
    // from one chunk to the next: "\r\nCONN" followed by "ECT" completes CONNECT in the second
    // chunk.
    ReplyCounters counters{};
    DialReplyMatch match;
    std::string last;
    for (const std::string& chunk : c.chunks) {
        match = MatchDialReply(counters, chunk.data(), chunk.size());
        last = chunk;
        // Stopping here keeps the completing chunk in last. match.end is an offset into that
        // chunk, not into the joined text, so feeding another chunk would pair the wrong two.
        if (match.reply != DialReply::kNone) break;
    }
    EXPECT_EQ(match.reply, c.reply);
    if (c.reply == DialReply::kConnect) {
        // For "ECT" the end is 3, the size of the chunk, and substr(3) gives the empty string the
        // row expects; an offset beyond the size would throw.
        EXPECT_EQ(last.substr(match.end), c.after);
    }
    // A complete reply leaves nothing half-matched for the next attempt.
    if (c.reply != DialReply::kNone) {
        EXPECT_EQ(counters, ReplyCounters{});
    }
}

// Rows with a stray or broken start check how a mismatch restarts. In "CONNECONNECT" the C at
// offset 5 ends the failed word and also begins the good one, so dropping back to nothing at the
// following O would lose the reply. Matching is case-sensitive and needs no line end, as
// "FORBIDDEN" shows, and the four NO and error kinds share kFailed.
const DialCase kDialCases[] = {
    {"connect_keeps_blank_speed_and_banner",
     {"ATDT123\r\r\nCONNECT 9600/ARQ\r\nWelcome\r\n"},
     DialReply::kConnect,
     " 9600/ARQ\r\nWelcome\r\n"},
    {"connect_at_chunk_end", {"\r\nCONN", "ECT"}, DialReply::kConnect, ""},
    {"busy", {"\r\nBUSY\r\n"}, DialReply::kBusy, ""},
    {"no_carrier", {"\r\nNO CARRIER\r\n"}, DialReply::kFailed, ""},
    {"no_dialtone_split_after_its_n", {"\r\nN", "O DIALTONE\r\n"}, DialReply::kFailed, ""},
    {"no_answer", {"\r\nNO ANSWER\r\n"}, DialReply::kFailed, ""},
    {"forbidden", {"FORBIDDEN"}, DialReply::kFailed, ""},
    {"delayed", {"\r\nDELAYED\r\n"}, DialReply::kFailed, ""},
    {"error", {"\r\nERROR\r\n"}, DialReply::kFailed, ""},
    {"no_carrier_after_a_stray_n", {"\r\nNNO CARRIER\r\n"}, DialReply::kFailed, ""},
    {"busy_after_a_stray_b", {"BBUSY"}, DialReply::kBusy, ""},
    {"connect_after_a_broken_connect", {"CONNECCONNECT 1200"}, DialReply::kConnect, " 1200"},
    {"connect_restarting_inside_itself", {"CONNECONNECT"}, DialReply::kConnect, ""},
    {"echo_only", {"ATDT0312345678\r"}, DialReply::kNone, ""},
    {"ring_is_no_reply", {"\r\nRING\r\n"}, DialReply::kNone, ""},
    {"lower_case_is_no_reply", {"connect 2400"}, DialReply::kNone, ""},
    {"no_without_blank", {"NOTHING"}, DialReply::kNone, ""},
};

// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DialReplyTest, ::testing::ValuesIn(kDialCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct InitCase {
    const char* name;
    std::vector<std::string> chunks;
    int result;  // of the chunk that decided, or of the last
};

class InitReplyTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitReplyTest, Reply) {
    const InitCase& c = GetParam();
    ReplyCounters counters{};
    int result = kInitReplyNone;
    for (const std::string& chunk : c.chunks) {
        result = MatchInitReplyText(counters, chunk.data(), chunk.size());
        if (result != kInitReplyNone) break;
    }
    EXPECT_EQ(result, c.result);
}

// A digit counts as an answer when it stands alone on its line: "\r\n0\r" is OK and 4 is an error,
// while "\r10\r", "\r0.5 build" and "Firmware 4\r\n" give nothing. The word OK likewise waits for
// its CR, so a bare "OK" stays undecided.
const InitCase kInitCases[] = {
    {"verbose_ok", {"\r\nOK\r\n"}, kInitReplyOk},
    {"echo_then_ok", {"ATZ\r\nOK\r\n"}, kInitReplyOk},
    {"echo_and_ok_split", {"ATX4\r", "\n", "O", "K\r\n"}, kInitReplyOk},
    {"verbose_error", {"ATQ9\r\r\nERROR\r\n"}, kInitReplyError},
    {"no_carrier_is_an_error", {"\r\nNO CARRIER\r\n"}, kInitReplyError},
    {"numeric_ok", {"ATZ\r0\r"}, kInitReplyOk},
    {"numeric_error", {"ATQ9\r4\r"}, kInitReplyError},
    {"numeric_split", {"ATZ\r", "0", "\r"}, kInitReplyOk},
    {"lf_between_cr_and_numeric", {"\r\n0\r"}, kInitReplyOk},
    {"informative_text_before_ok", {"ATI3\r\r\nModem 4.0 V.90\r\n\r\nOK\r\n"}, kInitReplyOk},
    {"digit_inside_text_is_no_error", {"\r\nFirmware 4\r\n"}, kInitReplyNone},
    {"digit_inside_text_is_no_ok", {"\r\nS7=40\r\n"}, kInitReplyNone},
    {"numeric_connect_is_no_ok", {"\r10\r"}, kInitReplyNone},
    {"digit_at_line_start_needs_its_cr", {"\r0.5 build"}, kInitReplyNone},
    {"echo_alone", {"AT&F0"}, kInitReplyNone},
    {"ok_without_cr_is_not_taken", {"OK"}, kInitReplyNone},
};

INSTANTIATE_TEST_SUITE_P(Cases, InitReplyTest, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first chunk holds a whole OK and then the start of ERROR. Once OK is found the counters are
// empty again and "ERR" is not counted; otherwise "OR\r\n" would complete an error for the next
// string.
TEST(InitReplyCounters, ACompleteAnswerStartsTheNextStringAfresh) {
    ReplyCounters counters{};
    const std::string first = "\r\nOK\r\nERR";
    EXPECT_EQ(MatchInitReplyText(counters, first.data(), first.size()), kInitReplyOk);
    EXPECT_EQ(counters, ReplyCounters{});
    const std::string second = "OR\r\n";
    EXPECT_EQ(MatchInitReplyText(counters, second.data(), second.size()), kInitReplyNone);
}

struct DialStringCase {
    const char* name;
    std::string number;
    // Zero-based byte offset of the first refused character, or npos when the whole number passes,
    // as an empty one does.
    std::size_t refusedAt;
};

class DialStringFilterTest : public ::testing::TestWithParam<DialStringCase> {};

TEST_P(DialStringFilterTest, OnlyDialCharactersPass) {
    EXPECT_EQ(FindRefusedDialCharacter(GetParam().number), GetParam().refusedAt);
}

constexpr std::size_t kNone = std::string::npos;

// The NUL row splits its literal so that the 3 is not read as part of the octal escape, and gives
// the length 4 because a plain C string would end at the NUL.
const DialStringCase kDialStringCases[] = {
    {"digits", "0312345678", kNone},
    {"built_with_prefix_and_area", "0 0 3 1234-5678", kNone},
    {"tone_keys_and_pauses", "*70,,123#W456@", kNone},
    {"pulse_tone_switch_and_flash", "P9T123!", kNone},
    {"international", "+81 (3) 1234.5678/9", kNone},
    {"dtmf_letters", "ABCDabcd", kNone},
    {"empty", "", kNone},
    {"semicolon_back_to_command_mode", "123;&F&W", 3},
    {"carriage_return_starts_a_command", "123\rATS0=1", 3},
    {"line_feed", "1\n", 1},
    {"other_letters", "123H0", 3},
    {"equals_sign", "1=1", 1},
    {"nul",
     std::string("12\0"
                 "3",
                 4),
     2},
    {"escape", "\x1b[2J", 0},
    {"double_byte", "\x82\x4f", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DialStringFilterTest, ::testing::ValuesIn(kDialStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The setup string goes between AT and the dial letter, all in one command line ended by a CR.
// Type 0 gives DT, 1 gives DP and 2 a bare D.
TEST(ModemDialCommand, DialTypeChoosesTheLetter) {
    EXPECT_EQ(BuildModemDialCommand("&Q5%C1", 0, "0 3 1234"), "AT&Q5%C1DT0 3 1234\r");
    EXPECT_EQ(BuildModemDialCommand("", 1, "123"), "ATDP123\r");
    EXPECT_EQ(BuildModemDialCommand("", 2, "123"), "ATD123\r");
}

// The code is what stands between the parentheses, with blanks trimmed. With no parentheses, or an
// unclosed one as in "broken (44", it falls back to 81. An empty area code drops its own
// parentheses too.
TEST(CanonicalNumber, CountryCodeFromItsParentheses) {
    EXPECT_EQ(BuildCanonicalNumber("アメリカ合衆国 (1)", "212", "5551234"), "+1 (212) 5551234");
    EXPECT_EQ(BuildCanonicalNumber("", "03", "12345678"), "+81 (03) 12345678");
    EXPECT_EQ(BuildCanonicalNumber("Somewhere", "", "123"), "+81 123");
    EXPECT_EQ(CountryCodeOf("日本 ( 81 )"), "81");
    EXPECT_EQ(CountryCodeOf("broken (44"), "81");
}

}  // namespace
