// Receive matching and waiting: macros run on a thread of their own while the test feeds their
// receive buffer in pieces, as a terminal's line would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_terminal_requests.h"
#include "macro_run_fixture.h"
#include "platform/sync.h"

using namespace macro;
using namespace std::chrono_literals;

namespace {

int g_terminal;  // stands for the bound terminal

struct Outcome {
    int result = 0;
    std::string printed;
    std::string left;  // unread bytes after the run
    std::string requests;
    std::chrono::milliseconds took{0};
};

// Runs `text` on a macro thread bound to a terminal with an open line; each piece is appended after
// the one before it, `gap` apart. `after` runs on the test thread once every piece is in.
template <class After>
Outcome RunFed(const std::string& text, const std::vector<std::string>& pieces, std::chrono::milliseconds gap,
               After after) {
    CapturingMacroHost host;
    MacroContext ctx;
    ctx.host = &host;
    ctx.step_limit = 100000;
    ctx.pDoc = &g_terminal;
    ctx.bOnline = true;
    ctx.bConnected = true;
    Outcome out;
    const auto start = std::chrono::steady_clock::now();
    {
        platform::WorkerThread run("macro", [&] {
            CMacroInterpreter interp(&ctx);
            int counter = 0;
            int r = interp.LoadMacroText("wait.mac", text, counter);
            if (r == 0) r = interp.ScanLabels();
            if (r == 0) r = interp.ExecuteProgram();
            out.result = r;
        });
        for (const std::string& piece : pieces) {
            // The pause comes ahead of each piece, the first included, so n pieces take at least n
            // times gap, and an empty piece costs a pause too.
            std::this_thread::sleep_for(gap);
            ctx.AppendReceiveData(piece.data(), piece.size());
        }
        // The macro may still be waiting at this point, which is what lets `after` drop the line
        // or stop the run.
        after(ctx);
    }
    // Leaving the block destroys run. The reads below rely on the macro thread having finished by
    // then, since result and the host's logs are filled from that thread.
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out.printed = host.printed;
    out.left = ctx.ReceivedData();
    out.requests = host.requests;
    return out;
}

Outcome RunFed(const std::string& text, const std::vector<std::string>& pieces,
               std::chrono::milliseconds gap = 20ms) {
    return RunFed(text, pieces, gap, [](MacroContext&) {});
}

}  // namespace

// Every case is fed as two reads split at every place of its stream, and byte by byte.
TEST(MacroWait, MatchesWhereverTheReadsAreSplit) {
    // The field left pins what a wait consumes: everything up to the last byte of the match and no
    // more. In aaabababab, aab completes at the fourth byte, abab takes the next four, and ab
    // stays. RECEIVEB(3, 2) on 123456 returns 34 but also discards the 12 ahead of it, so the next
    // read begins at 5. A semicolon behind a string asks for silence after it.
    struct Case {
        const char* name;
        std::string macro;
        std::string stream;
        std::string printed;
        std::string left;
    } cases[] = {
        {"a prompt after a greeting", "TIMEOUT = 3000\nT$ = RECEIVEWAIT(\"login: \")\nPRINT \"[\" + T$ + \"]\"\n",
         "Welcome\r\nlogin: ", "[Welcome\n\n]\n", ""},
        {"the first listed wins when two end on one byte", "TIMEOUT = 3000\nPRINT WAIT(\"abc\", \"bc\")\nPRINT WAIT(\"bc\", \"abc\")\n",
         "xabcxabc", " 1\n 1\n", ""},
        {"a repeated first byte restarts at one", "TIMEOUT = 3000\nPRINT WAIT(\"zz\", \"ab\")\n", "aab!", " 2\n", "!"},
        {"a partial match falls back to a shorter one", "TIMEOUT = 3000\nPRINT WAIT(\"aab\")\nPRINT WAIT(\"abab\")\n",
         "aaabababab", " 1\n 1\n", "ab"},
        {"the bytes after a match stay for the next read",
         "TIMEOUT = 3000\nWAIT \"Password:\"\nPRINT RECEIVEB(3, 2)\nPRINT RECEIVEB(1, 2)\n", "xPassword:123456", "34\n56\n", ""},
        // A successful RECEIVE takes every whole character and leaves a lead byte without its trail.
        {"a double-byte character counts as one", "TIMEOUT = 3000\nPRINT RECEIVE(2, 1)\n", "a\x82\xa0\x82", "\x82\xa0\n",
         "\x82"},
        {"the letters before the prompt", "TIMEOUT = 3000\nPRINT RECEIVEWAIT(\"$ \")\n", "abc$ ", "abc\n", ""},
        {"a string confirmed by silence after text that looked like it",
         "TIMEOUT = 3000\nIDLETIME = 300\nT$ = RECEIVEWAIT(\"$ \";)\nPRINT \"[\" + T$ + \"]\"\n", "a$ b$ ", "[a$ b]\n", ""},
        {"the receive SELECT answers each string",
         "TIMEOUT = 3000\nSELECT CASE\nCASE \"login:\"\nPRINT \"L\"\nCASE \"word:\"\nPRINT \"P\"\nCASE \"$\"\nPRINT \"S\"\n"
         "BREAK\nEND SELECT\nPRINT \"after\"\n",
         "login:word:$", "L\nP\nS\nafter\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> feeds;
        // The loop includes the full size, so the first and last splits hand over an empty piece.
        // For the four bytes aab! that is five splits, and the byte-by-byte feed makes a sixth
        // run.
        for (std::size_t at = 0; at <= c.stream.size(); ++at) feeds.push_back({c.stream.substr(0, at), c.stream.substr(at)});
        std::vector<std::string> bytes;
        for (char b : c.stream) bytes.emplace_back(1, b);
        feeds.push_back(bytes);
        for (const auto& feed : feeds) {
            // The gap has to stay far below the 300 ms idle time of the silence case; a longer one
            // would confirm the first "$ " before the rest has come.
            Outcome o = RunFed(c.macro, feed, 15ms);
            std::string where = std::string(c.name) + " split " + std::to_string(feed[0].size());
            EXPECT_EQ(o.result, MR_END) << where;
            EXPECT_EQ(o.printed, c.printed) << where;
            EXPECT_EQ(o.left, c.left) << where;
        }
    }
}

// The stream is xaaabaa. The first aa is followed within 400 ms by another a, which ends in aa
// again; ba breaks that one, and only the last a completes an aa that is left alone. The string
// itself is cut off, leaving xaaab.
TEST(MacroWait, ASilenceConfirmationWaitsOnWhileTextKeepsComing) {
    // The prompt comes three times, each followed within the idle time by more text; only the last
    // stands alone. A pattern that stands complete goes on over the next byte without reading past it.
    Outcome o = RunFed("TIMEOUT = 5000\nIDLETIME = 400\nT$ = RECEIVEWAIT(\"aa\";)\nPRINT \"[\" + T$ + \"]\"\n",
                       {"x", "aa", "a", "ba", "a"}, 100ms);
    EXPECT_EQ(o.result, MR_END);
    EXPECT_EQ(o.printed, "[xaaab]\n");
    EXPECT_GE(o.took, 800ms);
}

TEST(MacroWait, TimeOutsCountSilence) {
    struct Case {
        const char* name;
        std::string macro;
        std::vector<std::string> pieces;
        std::string printed;
    } cases[] = {
        {"WAIT gives 0", "TIMEOUT = 200\nPRINT WAIT(\"never\")\nPRINT \"on\"\n", {"abc"}, " 0\non\n"},
        {"ON TIMEOUT jumps after the statement", "TIMEOUT = 200\nON TIMEOUT GOTO late\nX = WAIT(\"never\")\nPRINT \"no\"\nEND\nlate:\nPRINT X\n",
         {}, " 0\n"},
        {"the WAIT statement jumps out of a loop",
         "TIMEOUT = 200\nON TIMEOUT GOTO late\nDO\nWAIT \"never\"\nPRINT \"no\"\nLOOP WHILE 1\nlate:\nPRINT \"late\"\n", {}, "late\n"},
        {"RECEIVEWAIT gives what came", "TIMEOUT = 200\nPRINT RECEIVEWAIT(\"never\")\n", {"abc", "def"}, "abcdef\n"},
        {"RECEIVE gives what there is from its start", "TIMEOUT = 200\nPRINT RECEIVE(2, 5)\n", {"\x82\xa0\x82\xa2"},
         "\x82\xa2\n"},
        {"a SELECT without CASE ELSE is left", "TIMEOUT = 200\nSELECT CASE\nCASE \"x\"\nPRINT \"x\"\nEND SELECT\nPRINT \"out\"\n",
         {"x"}, "x\nout\n"},
        {"a SELECT with CASE ELSE runs it",
         "TIMEOUT = 200\nN = 0\nSELECT CASE\nCASE \"x\"\nPRINT \"x\"\nCASE ELSE\nN = N + 1\nIF N = 2 THEN\nBREAK\nEND IF\nEND SELECT\n"
         "PRINT N\n",
         {"x"}, "x\n 2\n"},
    };
    // A time-out is no error: the run still ends in MR_END. With ON TIMEOUT set, the assignment
    // finishes before the jump, so X prints as 0 at the label. A SELECT with CASE ELSE runs that
    // branch at each time-out and waits again, which is how N gets to 2 before BREAK.
    for (const Case& c : cases) {
        Outcome o = RunFed(c.macro, c.pieces, 50ms);
        EXPECT_EQ(o.result, MR_END) << c.name;
        EXPECT_EQ(o.printed, c.printed) << c.name;
        EXPECT_LT(o.took, 3000ms) << c.name;
    }
    // Each arrival starts the time-out again: five pieces 150 ms apart outlast a 300 ms time-out.
    Outcome o = RunFed("TIMEOUT = 300\nPRINT RECEIVEWAIT(\"never\")\n", {"1", "2", "3", "4", "5"}, 150ms);
    // The pieces come at about 150, 300, 450, 600 and 750 ms. A single deadline 300 ms from the
    // start would have ended the wait before the third.
    EXPECT_EQ(o.printed, "12345\n");
}

TEST(MacroWait, AFloodBeyondTheBufferKeepsTheNewestBytes) {
    // The default buffer size is 18000, as ArgumentsAndStateAreChecked prints it, so one piece
    // fits and two unread ones do not. END closes the third piece: if a full buffer refused new
    // bytes, it could be lost and the wait would time out.
    std::string junk(12800, 'j');
    Outcome o = RunFed("TIMEOUT = 3000\nWAIT \"END\"\nPRINT RECEIVEB(1, 3)\n", {junk, junk, junk + "END", "abc"}, 1ms);
    EXPECT_EQ(o.result, MR_END);
    EXPECT_EQ(o.printed, "abc\n");
}

TEST(MacroWait, ALostLineEndsTheWaitAtOnce) {
    struct Case {
        std::string macro;
        int result;
        std::string printed;
    } cases[] = {
        {"TIMEOUT = 0\nWAIT \"never\"\nPRINT \"no\"\n", IDS_NOT_ONLINE, ""},
        {"PRINT RECEIVEB(1, 5)\n", IDS_NOT_ONLINE, ""},
        {"SELECT CASE\nCASE \"x\"\nEND SELECT\n", IDS_NOT_ONLINE, ""},
        {"ON HANGUP GOTO gone\nTIMEOUT = 0\nX = WAIT(\"never\")\nPRINT \"no\"\nEND\ngone:\nPRINT \"gone\"\n", MR_END, "gone\n"},
    };
    // TIMEOUT = 0, like leaving it unset, sets no limit, so it is the lost line that has to end
    // these waits. The run then stops with IDS_NOT_ONLINE, unless ON HANGUP turns the loss into a
    // jump and lets it reach MR_END.
    for (const Case& c : cases) {
        Outcome o = RunFed(c.macro, {"ab"}, 10ms, [](MacroContext& ctx) {
            std::this_thread::sleep_for(150ms);
            ctx.SetLineState(false, false);
        });
        EXPECT_EQ(o.result, c.result) << c.macro;
        EXPECT_EQ(o.printed, c.printed) << c.macro;
        EXPECT_LT(o.took, 2000ms) << c.macro;
    }
}

TEST(MacroWait, AStopEndsEveryWait) {
    // None of these gets done by itself within the two-second bound: RECEIVEB(1, 9), for one,
    // lacks eight bytes. In the last macro the a has come and only the 100 seconds of silence are
    // pending, so a stop has to break into the confirmation as well.
    for (const char* macro : {"WAIT \"never\"\n", "X = RECEIVEB(1, 9)\n", "SLEEP -1\n", "SLEEP 100000\n",
                              "IDLETIME = 100000\nWAIT \"a\";\n"}) {
        Outcome o = RunFed(macro, {"a"}, 10ms, [](MacroContext& ctx) {
            std::this_thread::sleep_for(150ms);
            // The flag goes up before the event. The other way round, the macro could wake, see no
            // stop and go back to waiting.
            ctx.bAbort.store(true);
            ctx.hDataEvent.Set();
        });
        EXPECT_EQ(o.result, IDS_MACRO_ABORTED) << macro;
        EXPECT_LT(o.took, 2000ms) << macro;
    }
}

TEST(MacroWait, ArgumentsAndStateAreChecked) {
    std::string many = "WAIT \"a\"";
    for (int i = 0; i < 20; ++i) many += ", \"a\"";
    // The feed is ab, and in the buffer cases the first RECEIVEB takes the a. Setting
    // TERMBUFFERSIZE to the 18000 it already has keeps the b, while 20000 empties the buffer and
    // the next read times out with nothing. For TERMBUFFERHOLD, 65536 * 65536 is 2 to the power
    // 32, which is 0 in 32 bits, and 3 reads back as -1.
    struct Case {
        std::string macro;
        int result;
        std::string printed;
    } cases[] = {
        {many + "\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"TIMEOUT = -1\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"IDLETIME = -1\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"TIMEOUT = 7\nIDLETIME = 9\nPRINT TIMEOUT; IDLETIME()\n", MR_END, " 7 9\n"},
        {"X$ = RECEIVEB(1, 256)\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"X$ = RECEIVEB(0, 1)\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"X$ = RECEIVE(18000, 1)\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"WAIT 5\n", IDS_TYPE_MISMATCH, ""},
        {"TERMBUFFERSIZE = 13063\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"TERMBUFFERSIZE = 268435455\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"X$ = RECEIVEB(1, 1)\nPRINT TERMBUFFERSIZE\nTERMBUFFERSIZE = 18000\nPRINT RECEIVEB(1, 1)\n", MR_END,
         " 18000\nb\n"},
        {"X$ = RECEIVEB(1, 1)\nTERMBUFFERSIZE = 20000\nPRINT TERMBUFFERSIZE\nTIMEOUT = 50\nPRINT \"[\" + RECEIVEB(1, 1) + \"]\"\n",
         MR_END, " 20000\n[]\n"},
        {"X$ = RECEIVEB(1, 1)\nFLUSHTERMBUFFER\nTIMEOUT = 50\nPRINT \"[\" + RECEIVEB(1, 1) + \"]\"\n", MR_END, "[]\n"},
        {"TERMBUFFERHOLD = 65536 * 65536\nPRINT TERMBUFFERHOLD\nTERMBUFFERHOLD = 3\nPRINT TERMBUFFERHOLD\n", MR_END,
         " 0\n-1\n"},
        {"SLEEP \"x\"\n", IDS_TYPE_MISMATCH, ""},
        {"SELECT\nCASE 1\nEND SELECT\n", MR_END, ""},  // an integer case never matches; the time-out leaves
    };
    for (const Case& c : cases) {
        // The last case would wait for ever without a time-out.
        std::string macro = c.macro.rfind("SELECT", 0) == 0 ? "TIMEOUT = 100\n" + c.macro : c.macro;
        Outcome o = RunFed(macro, {"ab"}, 1ms, [](MacroContext&) { std::this_thread::sleep_for(30ms); });
        EXPECT_EQ(o.result, c.result) << c.macro;
        EXPECT_EQ(o.printed, c.printed) << c.macro;
    }
}

TEST(MacroWait, WaitingNeedsATerminalWithAnOpenLine) {
    // The terminal is checked before the line: without pDoc the result is IDS_NO_TERMINAL, and
    // with pDoc but no line flags set it is IDS_NOT_ONLINE. No other thread feeds or stops the
    // macro here, so a wait that began before these checks would hang the test.
    for (const char* macro : {"X = WAIT(\"a\")\n", "X$ = RECEIVE(1, 1)\n", "SELECT CASE\nCASE \"a\"\nEND SELECT\n"}) {
        CapturingMacroHost host;
        MacroContext ctx;
        ctx.host = &host;
        CMacroInterpreter interp(&ctx);
        int counter = 0;
        ASSERT_EQ(interp.LoadMacroText("t.mac", macro, counter), 0);
        ASSERT_EQ(interp.ScanLabels(), 0);
        EXPECT_EQ(interp.ExecuteProgram(), IDS_NO_TERMINAL) << macro;
        ctx.pDoc = &g_terminal;
        CMacroInterpreter again(&ctx);
        counter = 0;
        ASSERT_EQ(again.LoadMacroText("t.mac", macro, counter), 0);
        ASSERT_EQ(again.ScanLabels(), 0);
        EXPECT_EQ(again.ExecuteProgram(), IDS_NOT_ONLINE) << macro;
    }
}

TEST(MacroWait, SleepWaitsItsTime) {
    Outcome o = RunFed("SLEEP 250\nPRINT \"up\"\n", {}, 0ms);
    EXPECT_EQ(o.result, MR_END);
    EXPECT_EQ(o.printed, "up\n");
    // The clock starts before the macro thread does, so the run cannot measure shorter than the
    // sleep itself.
    EXPECT_GE(o.took, 250ms);
    EXPECT_LT(o.took, 2000ms);
}

TEST(MacroWait, TheBufferModeGoesToTheTerminal) {
    Outcome o = RunFed("TERMBUFFERMODE = 2\n", {}, 0ms);
    EXPECT_EQ(o.result, MR_END);
    EXPECT_NE(o.requests.find(std::to_string(MRQ_SET_BUFFERMODE) + " "), std::string::npos) << o.requests;
}

// Random patterns over a two-letter alphabet against the plain definition: the wait ends on the
// first received byte that completes any of the strings (the first listed among those ending there),
// and takes the bytes up to it.
TEST(MacroWait, RandomStreamsAgreeWithTheFirstOccurrence) {
    uint32_t seed = 12345;
    // A linear congruential generator in wrapping 32-bit arithmetic, so the rounds are the same on
    // every platform. The upper half is used because the low bits of such a sequence repeat after
    // a short period. n must not be 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 150; ++round) {
        std::vector<std::string> patterns(1 + next(3));
        for (std::string& p : patterns)
            for (uint32_t i = 0, n = 1 + next(5); i < n; ++i) p.push_back("ab"[next(2)]);
        std::string stream;
        for (uint32_t i = 0, n = next(24); i < n; ++i) stream.push_back("ab"[next(2)]);
        // A whole pattern goes in behind the random letters, so each round has a match to find.
        // The ab after it makes sure the match leaves something unread.
        stream += patterns[next(static_cast<uint32_t>(patterns.size()))];
        stream += "ab";
        std::size_t end = std::string::npos;
        int want = 0;
        // Here e counts the bytes received so far, so the earliest end wins before list order
        // matters. With b and ab over aab, nothing ends at one or two bytes; at three both do, and
        // b is listed first, so want is 1 and end is 3.
        for (std::size_t e = 1; e <= stream.size() && want == 0; ++e) {
            for (std::size_t k = 0; k < patterns.size(); ++k) {
                const std::string& p = patterns[k];
                // The size test comes first because e - p.size() is unsigned and would wrap for a
                // string longer than what has arrived.
                if (p.size() <= e && stream.compare(e - p.size(), p.size(), p) == 0) {
                    want = static_cast<int>(k) + 1;
                    end = e;
                    break;
                }
            }
        }
        std::string macro = "TIMEOUT = 2000\nPRINT WAIT(";
        for (std::size_t k = 0; k < patterns.size(); ++k) macro += (k ? ", \"" : "\"") + patterns[k] + "\"";
        macro += ")\n";
        std::size_t cut = next(static_cast<uint32_t>(stream.size() + 1));
        Outcome o = RunFed(macro, {stream.substr(0, cut), stream.substr(cut)}, 3ms);
        ASSERT_EQ(o.printed, " " + std::to_string(want) + "\n") << macro << stream;
        ASSERT_EQ(o.left, stream.substr(end)) << macro << stream;
    }
}
