// The modem's answers as the terminal reads them: the replies to a dial command, and the replies to an
// initialisation string. Both matchers keep their progress in counters that the caller stores (the
// terminal keeps one set, reset together before each command), so a reply split over several receptions
// is still found. Neither allocates: they run on every received chunk.
#pragma once

#include <array>
#include <cstddef>

// Counters of bytes matched, one per reply; the dial watcher uses six, the initialisation watcher five.
using ReplyCounters = std::array<int, 6>;

inline void ResetReplyCounters(ReplyCounters& counters) {
    counters.fill(0);
}

enum class DialReply {
    kNone,     // nothing complete yet
    kConnect,  // CONNECT
    kBusy,     // BUSY
    kFailed,   // NO CARRIER / NO DIALTONE / NO ANSWER, FORBIDDEN, DELAYED, ERROR
};

struct DialReplyMatch {
    DialReply reply = DialReply::kNone;
    // The bytes of the text after the reply (only with kConnect: what follows "CONNECT").
    std::size_t end = 0;
};

// Follows "CONNECT", "BUSY", "NO ", "FORBIDDEN", "DELAYED" and "ERROR" through `text`, stopping at the
// first reply that completes. A byte that breaks a partial match is tried again as the start of the
// reply, so "NNO CARRIER" (a stray byte before it) is still a failure.
DialReplyMatch MatchDialReply(ReplyCounters& counters, const char* text, std::size_t count);

enum InitReply : int {
    kInitReplyNone = 0,
    kInitReplyOk = 1,
    kInitReplyError = 2,
};

// Follows CR "OK", CR "ERROR", CR "NO " and the numeric answers CR "0" CR and CR "4" CR. LF bytes are
// skipped. Between the CR and a word answer other text may stand (a modem's echo and informative lines
// are passed over); a numeric answer must come right after its CR and end with a CR, so that a digit
// inside other text ("Firmware 4.0", "CONNECT 2400") is never taken for one. A complete answer resets
// every counter.
int MatchInitReplyText(ReplyCounters& counters, const char* text, std::size_t count);
