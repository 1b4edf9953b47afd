// A modem's (or a hostile peer's) replies to the dial and initialisation watchers. Never a crash or a
// sanitizer report; a CONNECT's remaining text lies inside the chunk; and the first reply found, and
// where it ends, are the same whether the bytes come in chunks (sized by the first input byte) or one
// by one.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "terminal/dial_reply.h"

namespace {

using kvfuzz::Check;

struct First {
    int kind = -1;
    std::size_t end = 0;
};

First FirstDialReply(const char* text, std::size_t size, std::size_t chunk) {
    ReplyCounters counters{};
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        const DialReplyMatch match = MatchDialReply(counters, text + at, n);
        Check(match.end <= n);
        if (match.reply != DialReply::kNone) return {static_cast<int>(match.reply), at + match.end};
    }
    return {};
}

First FirstInitReply(const char* text, std::size_t size, std::size_t chunk) {
    ReplyCounters counters{};
    // A reply completes at one byte; feeding the rest of that chunk byte by byte finds which.
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        ReplyCounters saved = counters;
        if (MatchInitReplyText(counters, text + at, n) == kInitReplyNone) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const int result = MatchInitReplyText(saved, text + at + i, 1);
            if (result != kInitReplyNone) return {result, at + i + 1};
        }
        Check(false);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 32;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const First dialWhole = FirstDialReply(text, length, length == 0 ? 1 : length);
    const First dialChunks = FirstDialReply(text, length, chunk);
    const First dialBytes = FirstDialReply(text, length, 1);
    Check(dialWhole.kind == dialBytes.kind && dialWhole.end == dialBytes.end);
    Check(dialChunks.kind == dialBytes.kind && dialChunks.end == dialBytes.end);

    const First initChunks = FirstInitReply(text, length, chunk);
    const First initBytes = FirstInitReply(text, length, 1);
    Check(initChunks.kind == initBytes.kind && initChunks.end == initBytes.end);
    return 0;
}
