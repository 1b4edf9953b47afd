#include "terminal/dial_reply.h"

#include <string_view>

namespace {

struct DialPattern {
    std::string_view text;
    DialReply reply;
};

// "NO " stands for NO CARRIER, NO DIALTONE and NO ANSWER alike.
constexpr DialPattern kDialPatterns[] = {
    {"CONNECT", DialReply::kConnect},  {"BUSY", DialReply::kBusy},      {"NO ", DialReply::kFailed},
    {"FORBIDDEN", DialReply::kFailed}, {"DELAYED", DialReply::kFailed}, {"ERROR", DialReply::kFailed},
};

// After a mismatch the match goes on from the longest matched tail that is also the reply's start and
// that the byte continues, down to the byte itself as a first letter.
int Advance(std::string_view pattern, int matched, char ch) {
    if (ch == pattern[static_cast<std::size_t>(matched)]) return matched + 1;
    for (int k = matched - 1; k > 0; --k) {
        const std::size_t from = static_cast<std::size_t>(matched - k);
        if (pattern.substr(from, static_cast<std::size_t>(k)) ==
                pattern.substr(0, static_cast<std::size_t>(k)) &&
            ch == pattern[static_cast<std::size_t>(k)])
            return k + 1;
    }
    return ch == pattern[0] ? 1 : 0;
}

constexpr char kCr = '\r';
constexpr char kLf = '\n';

enum InitPatternKind { kWord, kNumeric };

struct InitPattern {
    std::string_view text;  // after the leading CR; numeric ones also end with a CR
    int result;
    InitPatternKind kind;
};

constexpr InitPattern kInitPatterns[] = {
    {"OK", kInitReplyOk, kWord},        {"ERROR", kInitReplyError, kWord}, {"0\r", kInitReplyOk, kNumeric},
    {"4\r", kInitReplyError, kNumeric}, {"NO ", kInitReplyError, kWord},
};

}  // namespace

DialReplyMatch MatchDialReply(ReplyCounters& counters, const char* text, std::size_t count) {
    DialReplyMatch match;
    for (std::size_t i = 0; i < count; ++i) {
        const char ch = text[i];
        for (std::size_t k = 0; k < std::size(kDialPatterns); ++k) {
            const std::string_view pattern = kDialPatterns[k].text;
            int& n = counters[k];
            if (n < 0 || n >= static_cast<int>(pattern.size())) n = 0;
            n = Advance(pattern, n, ch);
            if (n == static_cast<int>(pattern.size()) && match.reply == DialReply::kNone) {
                match.reply = kDialPatterns[k].reply;
                match.end = i + 1;
            }
        }
        if (match.reply != DialReply::kNone) {
            ResetReplyCounters(counters);
            return match;
        }
    }
    return match;
}

int MatchInitReplyText(ReplyCounters& counters, const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char ch = text[i];
        if (ch == kLf) continue;
        for (std::size_t k = 0; k < std::size(kInitPatterns); ++k) {
            const InitPattern& pattern = kInitPatterns[k];
            // 0: before the CR; 1: the CR seen; 1 + j: j bytes of the answer seen.
            int& n = counters[k];
            const int length = 1 + static_cast<int>(pattern.text.size());
            if (n < 0 || n >= length) n = 0;
            const char expected = n == 0 ? kCr : pattern.text[static_cast<std::size_t>(n - 1)];
            if (ch == expected) {
                ++n;
            } else if (n >= 2 || (n == 1 && pattern.kind == kNumeric)) {
                // A broken answer; a CR here starts the next one.
                n = ch == kCr ? 1 : 0;
            } else if (n == 1 && ch == kCr) {
                n = 1;
            }
            // Otherwise: a word answer waits past other text after its CR, and no answer has begun.
            if (n == length) {
                ResetReplyCounters(counters);
                return pattern.result;
            }
        }
    }
    return kInitReplyNone;
}
