// Waiting for and taking what the bound terminal received: WAIT, RECEIVEWAIT, the receive SELECT,
// RECEIVE[B], the time-outs, the buffer's statements and SLEEP.
#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

#include "macro/macro_interpreter.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_token.h"
#include "platform/codepage.h"

namespace macro {

namespace {

using platform::codepage::CharLength;
using platform::codepage::IsLeadByte;

// Received bytes are matched against patterns or cut out by position while the macro thread waits
// on events for more. The statement and function entries sort the keywords, and both WAIT forms,
// RECEIVEWAIT and the receive SELECT load the shared pattern slots and end in MatchReceived, while
// RECEIVE and RECEIVEB go to TakeReceived. Buffer access in these two is under the receive lock,
// which is released before any wait, and taking bytes sets hSpaceEvent so that a feeder can go on.
// A time-out is no error: it only leaves a label in pending_jump_label_, which TakePendingJump
// turns into a jump at statement level.
constexpr uint32_t kWait = KeywordToken("WAIT");
constexpr uint32_t kReceiveWait = KeywordToken("RECEIVEWAIT");
constexpr uint32_t kReceive = KeywordToken("RECEIVE");
constexpr uint32_t kReceiveB = KeywordToken("RECEIVEB");
constexpr uint32_t kIdleTime = KeywordToken("IDLETIME");
constexpr uint32_t kFlushTermBuffer = KeywordToken("FLUSHTERMBUFFER");
constexpr uint32_t kTermBufferSize = KeywordToken("TERMBUFFERSIZE");
constexpr uint32_t kTermBufferHold = KeywordToken("TERMBUFFERHOLD");
constexpr uint32_t kTermBufferMode = KeywordToken("TERMBUFFERMODE");
constexpr uint32_t kSleep = KeywordToken("SLEEP");

// In bytes. Matching runs on past this limit; only the text handed back stops growing.
constexpr std::size_t kCollectMax = 255;
constexpr int64_t kTermBufferSizeMax = 268435454;
// Counted in units, so RECEIVE can return up to 255 double-byte characters, which is 510 bytes.
constexpr int64_t kReceiveCountMax = 255;

// One received byte moves a pattern's match position: on, or back to the longest shorter match that
// still holds with this byte. A complete pattern waiting for its silence is never read past its end.
void AdvanceMatch(std::string_view pat, std::size_t& pos, char b) {
    if (pos < pat.size() && pat[pos] == b) {
        ++pos;
        return;
    }
    // k is how many bytes of the old match are given up, so the first hit keeps the longest match.
    // With "aab" at pos 2 and another "a", k = 1 fits and pos stays 2, so "aaab" is still found;
    // falling back to 0 would miss it.
    for (std::size_t k = 1; k < pos; ++k) {
        if (pat[pos - k] == b && pat.compare(k, pos - k, pat, 0, pos - k) == 0) {
            pos = pos - k + 1;
            return;
        }
    }
    // Reads the first byte without a check, so the pattern must not be empty; MatchReceived skips
    // empty ones before calling.
    pos = pat[0] == b ? 1 : 0;
}

// The collected text ends where the matching string began; a lead byte that lost its trail goes.
void CutCollected(std::string& text, std::size_t end) {
    if (end < text.size()) text.resize(end);
    // The walk has to start at the front: a trail byte can have the value of a lead byte, so the
    // last byte alone does not tell whether it is half a character.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = CharLength(text, i);
        if (n == 1 && IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 == text.size()) {
            text.resize(i);
            break;
        }
        i += n;
    }
}

int WaitMilliseconds(int64_t ms) {
    // Zero means no limit here, so TIMEOUT 0 waits until data, a stop or a lost line.
    if (ms <= 0) return platform::kInfinite;
    return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

}  // namespace

int CMacroInterpreter::WaitReady() const {
    if (ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    if (!ctx_->bOnline.load()) return IDS_NOT_ONLINE;
    return 0;
}

bool CMacroInterpreter::TakePendingJump() {
    if (pending_jump_label_ < 0) return false;
    const int label = pending_jump_label_;
    // Cleared before the jump, so one time-out jumps once.
    pending_jump_label_ = -1;
    return JumpToLabel(label);
}

int CMacroInterpreter::ReadWaitPatterns(const uint32_t*& p, int& count) {
    count = 0;
    MacroValue v;
    while (true) {
        // Checked before the next expression is read: twenty patterns pass, and a comma after the
        // twentieth is refused.
        if (count == kMaxWaitPatterns) return IDS_ARG_OUT_OF_RANGE;
        int r = EvaluateExpression(p, v, 1);
        if (r) return r;
        if (v.type != MVT_STRING) return v.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
        WaitPattern& w = wait_patterns_[count++];
        // Match positions are not touched here; MatchReceived resets them for the slots it uses.
        w.text.swap(v.text);
        w.confirm = false;
        if (*p == MT_SEMICOLON) {
            w.confirm = true;
            ++p;
        }
        if (*p != MT_COMMA) return 0;
        ++p;
    }
}

int CMacroInterpreter::MatchReceived(int count, std::string* collected, bool jump_on_timeout, int& matched) {
    matched = 0;
    for (int i = 0; i < count; ++i) wait_patterns_[i].pos = 0;
    if (collected) collected->clear();
    // Remembered at the start, so that a wait begun online but without a connection is not taken
    // for a lost one.
    const bool was_connected = ctx_->bConnected.load();
    // A lost line ends the wait at once: with an ON HANGUP target as a time-out (the hang-up watch
    // jumps before the next statement), without one as the error of a line that is not open.
    auto lost = [&]() { return !ctx_->bOnline.load() || (was_connected && !ctx_->bConnected.load()); };
    auto lost_result = [&]() { return on_hangup_label_ >= 0 ? 0 : static_cast<int>(IDS_NOT_ONLINE); };
    std::size_t seen = 0;  // bytes of this wait taken from the buffer before the current look
    platform::CriticalSection& lock = ctx_->ReceiveLock();
    while (true) {
        lock.lock();
        std::string& unread = ctx_->UnreadLocked();
        // Everything unread is appended before the matching; CutCollected later takes the matching
        // string and what follows it off again.
        if (collected && collected->size() < kCollectMax)
            collected->append(unread, 0, std::min(unread.size(), kCollectMax - collected->size()));
        // Bytes outside, patterns inside: the pattern that completes on the earliest byte wins,
        // and of two that complete on the same byte the one listed first.
        for (std::size_t i = 0; i < unread.size(); ++i) {
            const char b = unread[i];
            for (int n = 0; n < count; ++n) {
                WaitPattern& w = wait_patterns_[n];
                // An empty pattern keeps its slot although it cannot match, so the numbers
                // reported for the others stay right.
                if (w.text.empty()) continue;
                AdvanceMatch(w.text, w.pos, b);
                if (w.confirm || w.pos != w.text.size()) continue;
                // Only the bytes up to the end of the match are taken; what follows stays for the
                // next wait or RECEIVE.
                unread.erase(0, i + 1);
                lock.unlock();
                ctx_->hSpaceEvent.Set();
                // The offset where the match began, counted over the whole wait. If earlier looks
                // took 4 bytes and "END" completes at i = 2, that is 4 + 2 + 1 - 3 = 4. It cannot
                // go below zero, as positions start at 0 with each wait.
                if (collected) CutCollected(*collected, seen + i + 1 - w.text.size());
                matched = n + 1;
                return 0;
            }
        }
        seen += unread.size();
        // The bytes can go although a pattern may be half matched: its progress is in pos, so a
        // string split over two arrivals is still found.
        unread.clear();
        ctx_->hSpaceEvent.Set();
        // Reset under the lock, once the buffer is empty. Resetting after the unlock could wipe
        // out the signal for bytes that came in between, and the wait below would sleep over them.
        ctx_->hDataEvent.Reset();
        bool more = false;
        for (int n = 0; n < count && !more; ++n) {
            WaitPattern& w = wait_patterns_[n];
            if (!w.confirm || w.text.empty() || w.pos != w.text.size()) continue;
            lock.unlock();
            // At least 1 ms, because WaitMilliseconds would turn an IDLETIME of 0 into an endless
            // wait.
            const bool arrived = ctx_->hDataEvent.Wait(WaitMilliseconds(std::max<int64_t>(idle_time_, 1)),
                                                       ctx_->bAbort);
            if (ctx_->bAbort.load()) return IDS_MACRO_ABORTED;
            if (lost()) return lost_result();
            lock.lock();
            if (!arrived) {
                lock.unlock();
                // The pattern ended exactly at the last byte taken, so its start is seen less its
                // length.
                if (collected) CutCollected(*collected, seen - w.text.size());
                matched = n + 1;
                return 0;
            }
            // One more byte normally breaks a complete ";" pattern, and AdvanceMatch falls back
            // from it; only an overlap, as "aa" followed by "a", keeps it complete and starts a
            // new silence.
            more = true;  // the positions run on over what came
        }
        lock.unlock();
        if (more) continue;
        // The time starts anew after each arrival, so TIMEOUT limits the silence and not the whole
        // wait: with 5000, a byte every 3 seconds keeps it going.
        const bool arrived = ctx_->hDataEvent.Wait(WaitMilliseconds(timeout_), ctx_->bAbort);
        if (ctx_->bAbort.load()) return IDS_MACRO_ABORTED;
        if (lost()) return lost_result();
        if (!arrived) {
            // Only noted, not made, since the caller may be in the middle of an expression.
            if (jump_on_timeout && on_timeout_label_ >= 0) pending_jump_label_ = on_timeout_label_;
            return 0;
        }
    }
}

int CMacroInterpreter::TakeReceived(bool characters, int64_t start, int64_t count, std::string& out) {
    out.clear();
    const int64_t size = static_cast<int64_t>(ctx_->ReceiveSize());
    // The last unit asked for must lie below the buffer's size, or the wait could be for more than
    // fits. The test of start against size comes before the sum, which keeps a huge start from
    // overflowing it.
    if (start < 1 || count < 0 || count > kReceiveCountMax || start - 1 > size || start - 1 + count >= size)
        return IDS_ARG_OUT_OF_RANGE;
    const std::size_t first = static_cast<std::size_t>(start - 1);
    const std::size_t need = static_cast<std::size_t>(start - 1 + count);
    const bool was_connected = ctx_->bConnected.load();
    // Byte offsets of unit `first` and unit `need` and the bytes of whole units; a unit is a byte, or a
    // character (a lead byte whose trail has not come is none yet).
    struct Scan {
        std::size_t units = 0, whole = 0, from = std::string::npos, to = std::string::npos;
    };
    // With "a", one double-byte character and "b" in the buffer, RECEIVE(2, 1) has first = 1 and
    // need = 2: from is 1, to is 3 and whole ends at 4.
    auto scan = [&](const std::string& unread) {
        Scan s;
        while (s.whole < unread.size()) {
            if (s.units == first) s.from = s.whole;
            if (s.units == need) s.to = s.whole;
            std::size_t n = characters ? CharLength(unread, s.whole) : 1;
            if (characters && n == 1 && IsLeadByte(static_cast<uint8_t>(unread[s.whole])) &&
                s.whole + 1 == unread.size())
                break;
            s.whole += n;
            ++s.units;
        }
        // Repeated after the loop for a unit that would begin right at the end; without it, a
        // buffer holding exactly `need` units would leave `to` unset.
        if (s.units == first) s.from = s.whole;
        if (s.units == need) s.to = s.whole;
        return s;
    };
    platform::CriticalSection& lock = ctx_->ReceiveLock();
    while (true) {
        lock.lock();
        std::string& unread = ctx_->UnreadLocked();
        Scan s = scan(unread);
        if (s.units >= need) {
            out.assign(unread, s.from, s.to - s.from);
            // Units before `start` are dropped too. RECEIVE also drops whole characters beyond the
            // count and leaves just a lead byte waiting for its trail; RECEIVEB keeps everything
            // after the count.
            unread.erase(0, characters ? s.whole : s.to);
            lock.unlock();
            ctx_->hSpaceEvent.Set();
            return 0;
        }
        // The bytes stay in the buffer here, so without the reset the wait would return at once,
        // over and over.
        ctx_->hDataEvent.Reset();
        lock.unlock();
        const bool arrived = ctx_->hDataEvent.Wait(WaitMilliseconds(timeout_), ctx_->bAbort);
        if (ctx_->bAbort.load()) return IDS_MACRO_ABORTED;
        const bool gone = !ctx_->bOnline.load() || (was_connected && !ctx_->bConnected.load());
        if (gone && on_hangup_label_ < 0) return IDS_NOT_ONLINE;
        if (!arrived || gone) {
            lock.lock();
            std::string& rest = ctx_->UnreadLocked();
            // Scanned again, as bytes may have come since the last look. If `start` was not
            // reached, `from` is unset and the result stays empty; the buffer is emptied either
            // way.
            s = scan(rest);
            if (s.from != std::string::npos) out.assign(rest, s.from, s.whole - s.from);
            rest.clear();
            lock.unlock();
            ctx_->hSpaceEvent.Set();
            // Not after a hang-up, which has its own label to go to.
            if (!gone && on_timeout_label_ >= 0) pending_jump_label_ = on_timeout_label_;
            return 0;
        }
    }
}

int CMacroInterpreter::DoSleep(const uint32_t* p) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
    using Clock = std::chrono::steady_clock;
    bool forever = false;
    int64_t ms = 0;
    if (v.type == MVT_INTEGER) {
        // Only the low 32 bits count, unsigned: -1 sleeps until the macro is stopped, and -2 is
        // 4294967294 ms, about 49 days.
        const uint32_t low = static_cast<uint32_t>(v.value);
        forever = low == 0xFFFFFFFFu;
        ms = low;
    } else if (v.type == MVT_DATE) {
        // In 64 bits: a date far ahead waits that long, never a wrapped short time.
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const int64_t seconds = v.value - now;
        ms = seconds <= 0 ? 0 : (seconds > INT64_MAX / 1000 ? INT64_MAX / 1000 : seconds) * 1000;
    } else {
        return IDS_TYPE_MISMATCH;
    }
    // Only a stop ends the sleep early. The wait is on an event of its own, so that a sleeping macro
    // leaves hDoneEvent alone and a feeder under TERMBUFFERHOLD keeps waiting for room rather than
    // dropping bytes.
    platform::ManualResetEvent never(false);
    // The cap is about 146 years, half of what 64 bits of nanoseconds hold, so adding it to the
    // current time does not overflow a nanosecond clock.
    const Clock::time_point deadline =
        forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(std::min<int64_t>(ms, INT64_MAX / 2000000));
    while (!ctx_->bAbort.load()) {
        int chunk = INT_MAX;
        if (!forever) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) break;
            // Rounded up, so a rest of 0.4 ms waits 1 ms instead of looping on waits of 0 until
            // the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            chunk = static_cast<int>(std::min<int64_t>(left, 60000));
        }
        never.Wait(std::min(chunk, 60000), ctx_->bAbort);
    }
    return ctx_->bAbort.load() ? IDS_MACRO_ABORTED : 0;
}

int CMacroInterpreter::DoReceiveSelect(const uint32_t* p) {
    if (*p == kw::CASE) ++p;
    if (*p != MT_END) return IDS_SYNTAX_ERROR;
    if (ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    // Counted before the limit is tested, with the guard already in place, so the refusal below
    // lowers the depth again too.
    ++block_depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{block_depth_};
    if (block_depth_ > kMacroMaxBlockDepth) return IDS_MACRO_FAILED;

    // The case strings stay here: a nested wait in a case's lines uses the pattern slots too. An
    // integer case value never matches received text: an empty pattern stands for it.
    std::vector<SelectCase> cases;
    int else_line = -1, end_line = -1;
    if (int r = ReadSelectCases(cases, else_line, end_line)) return r;
    const int count = static_cast<int>(cases.size());
    // The SELECT is itself a loop: after a case's lines it waits again. It is left by BREAK, by a
    // time-out without CASE ELSE, or by a jump, error or other result of its lines.
    while (true) {
        int r = WaitReady();
        if (r) return r;
        for (int n = 0; n < count; ++n) {
            const MacroValue& v = cases[static_cast<std::size_t>(n)].value;
            wait_patterns_[n].text.assign(v.type == MVT_STRING ? v.text : std::string_view());
            wait_patterns_[n].confirm = cases[static_cast<std::size_t>(n)].confirm;
        }
        int matched = 0;
        // With a CASE ELSE the time-out belongs to that branch, and ON TIMEOUT is not used.
        r = MatchReceived(count, nullptr, else_line < 0, matched);
        if (r) return r;
        int target;
        if (matched > 0) {
            target = cases[static_cast<std::size_t>(matched - 1)].line;
        } else if (else_line >= 0) {
            target = else_line;
        } else {
            if (TakePendingJump()) return MR_JUMP;
            ctx_->nLine.store(end_line + 1, std::memory_order_relaxed);
            return 0;
        }
        ctx_->nLine.store(target, std::memory_order_relaxed);
        int sub_depth = 0;
        while (true) {
            const uint32_t* l = NextLine();
            if (!l) return IDS_SYNTAX_ERROR;
            // The next CASE or the END SELECT ends the chosen lines without being executed, and
            // control goes back to the wait.
            if (*l == kw::CASE || (*l == kw::END && l[1] == kw::SELECT)) break;
            r = ExecuteNestedStatement(sub_depth, l);
            if (r == MR_BREAK) {
                // BREAK anywhere in the case's lines, also inside nested statements, leaves the SELECT.
                ctx_->nLine.store(end_line + 1, std::memory_order_relaxed);
                return 0;
            }
            // Jumps leave this way as well, with nLine as the statement left it.
            if (r) return r;
        }
    }
}

int CMacroInterpreter::ReceiveStatement(uint32_t t, const uint32_t* p) {
    if (t == kWait) {
        int r = WaitReady();
        if (r) return r;
        int count = 0;
        r = ReadWaitPatterns(p, count);
        if (r) return r;
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        int matched = 0;
        r = MatchReceived(count, nullptr, true, matched);
        if (r) return r;
        // A statement has no expression left to finish, so the jump is made here at once.
        return TakePendingJump() ? MR_JUMP : 0;
    }
    if (t == kSleep) return DoSleep(p);
    if (t == kFlushTermBuffer) {
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        ctx_->FlushReceiveData();
        return 0;
    }
    if (t != kw::TIMEOUT && t != kIdleTime && t != kTermBufferSize && t != kTermBufferHold && t != kTermBufferMode)
        return kNotMine;
    int64_t n = 0;
    int r = ReadInteger(p, n);
    if (r) return r;
    if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
    if (t == kw::TIMEOUT || t == kIdleTime) {
        // Zero is allowed for both: no limit for TIMEOUT, 1 ms for IDLETIME.
        if (n < 0) return IDS_ARG_OUT_OF_RANGE;
        (t == kw::TIMEOUT ? timeout_ : idle_time_) = n;
        return 0;
    }
    if (t == kTermBufferSize) {
        if (n < static_cast<int64_t>(MacroContext::kReceiveSizeMin) || n > kTermBufferSizeMax)
            return IDS_ARG_OUT_OF_RANGE;
        return ctx_->ResizeReceiveBuffer(static_cast<std::size_t>(n)) ? 0 : IDS_ARG_OUT_OF_RANGE;
    }
    if (t == kTermBufferHold) {
        // The low 32 bits decide, so 4294967296 switches the hold off.
        ctx_->bHoldBuffer.store(static_cast<uint32_t>(n) != 0);
        // Without the hold a waiting feeder drops the oldest bytes at once.
        ctx_->hSpaceEvent.Set();
        return 0;
    }
    // Cut to a signed 32-bit number first: 4294967295 is sent as -1.
    return SendMacroRequest(MRQ_SET_BUFFERMODE, static_cast<intptr_t>(static_cast<int32_t>(n)));
}

int CMacroInterpreter::ReceiveFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    const bool property = t == kw::TIMEOUT || t == kIdleTime || t == kTermBufferSize || t == kTermBufferHold ||
                          t == kTermBufferMode;
    if (!property && t != kWait && t != kReceiveWait && t != kReceive && t != kReceiveB) return kNotMine;
    if ((MacroTokenAttributes(t) & MTA_TERMINAL) && ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    if (property) {
        // A property may be read with or without an empty pair of parentheses.
        if (*p == MT_LPAREN) {
            if (p[1] != MT_RPAREN) return IDS_SYNTAX_ERROR;
            p += 2;
        }
        out.type = MVT_INTEGER;
        if (t == kw::TIMEOUT) {
            out.value = timeout_;
        } else if (t == kIdleTime) {
            out.value = idle_time_;
        } else if (t == kTermBufferSize) {
            out.value = static_cast<int64_t>(ctx_->ReceiveSize());
        } else if (t == kTermBufferHold) {
            // True is -1, as usual in BASIC, so that a bitwise NOT gives 0.
            out.value = ctx_->bHoldBuffer.load() ? -1 : 0;
        } else {
            std::string unused;
            if (!ctx_->host) return IDS_NO_TERMINAL;
            return ctx_->host->AccessTerminal(MTV_BUFFER_MODE, nullptr, out.value, unused);
        }
        return 0;
    }
    if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
    ++p;
    int r = WaitReady();
    if (r) return r;
    if (t == kReceive || t == kReceiveB) {
        MacroValue args[2];
        r = ReadArguments(p, "ii", args);
        if (r) return r;
        if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
        ++p;
        out.type = MVT_STRING;
        return TakeReceived(t == kReceive, args[0].value, args[1].value, out.text);
    }
    int count = 0;
    r = ReadWaitPatterns(p, count);
    if (r) return r;
    if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
    ++p;
    int matched = 0;
    if (t == kWait) {
        r = MatchReceived(count, nullptr, true, matched);
        out.type = MVT_INTEGER;
        // The number of the pattern, from 1 in the order written, or 0 after a time-out. A pending
        // jump is left for the next statement.
        out.value = matched;
        return r;
    }
    out.type = MVT_STRING;
    // The text before the matching string, or after a time-out what had come so far; `matched` is
    // dropped, so the result does not tell the two apart.
    return MatchReceived(count, &out.text, true, matched);
}

}  // namespace macro
