// Plain ASCII under UTF-8 takes its own way to the ring and the cells (two ring lines, the wide plane);
// under Shift-JIS the same bytes take the byte path. For ASCII text both must leave the same screen, ring,
// output and cursor, whatever the run lengths and wherever the chunks break.
#include <string>
#include <vector>

#include "emulator_script.h"

namespace {

using kvtest::EmulatorTerm;

struct Pair {
    Pair() { utf8.doc.SetKanjiCode(KANJI_UTF8); }
    EmulatorTerm sjis;
    EmulatorTerm utf8;
};

void PushBoth(Pair& p, const std::string& chunk) {
    p.sjis.Push(chunk);
    p.utf8.Push(chunk);
}

// Everything the two terminals show and keep, compared; `what` names the place in the stream.
void ExpectSame(Pair& p, const std::string& what) {
    TermScreen& a = p.sjis.doc.Screen();
    TermScreen& b = p.utf8.doc.Screen();
    ASSERT_EQ(a.CursorRow(), b.CursorRow()) << what;
    ASSERT_EQ(a.CursorCol(), b.CursorCol()) << what;
    const int columns = a.ScreenColumns();
    for (int row = 0; row < a.ScreenRows(); ++row) {
        const char* chars = a.RowChars(Row(row));
        const char16_t* wide = b.RowWide(Row(row));
        for (int col = 0; col < columns; ++col) {
            ASSERT_EQ(static_cast<char16_t>(static_cast<unsigned char>(chars[col])), wide[col])
                << what << ": row " << row << " col " << col;
        }
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.RowAttrs(Row(row))),
                              static_cast<std::size_t>(columns)),
                  std::string(reinterpret_cast<const char*>(b.RowAttrs(Row(row))),
                              static_cast<std::size_t>(columns)))
            << what << ": attributes of row " << row;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.RowFontClasses(Row(row))),
                              static_cast<std::size_t>(columns)),
                  std::string(reinterpret_cast<const char*>(b.RowFontClasses(Row(row))),
                              static_cast<std::size_t>(columns)))
            << what << ": font classes of row " << row;
    }
    ASSERT_EQ(a.RingLastLine(), b.RingLastLine()) << what;
    for (int line = 0; line <= a.RingLastLine(); ++line) {
        const std::string narrow(b.GetLineText(RingLine(line)), kRingLineBytes);
        ASSERT_EQ(std::string(a.GetLineText(RingLine(line)), kRingLineBytes), narrow)
            << what << ": ring line " << line;
        // ASCII has the same form in both ring lines.
        const char16_t* wide = b.GetLineWideText(RingLine(line));
        for (int i = 0; i < kRingLineBytes; ++i) {
            ASSERT_EQ(static_cast<char16_t>(static_cast<unsigned char>(narrow[static_cast<std::size_t>(i)])),
                      wide[i])
                << what << ": wide ring line " << line << " byte " << i;
        }
    }
    ASSERT_EQ(p.sjis.output, p.utf8.output) << what;
}

// Letters from `first` on, round their alphabet: printable ASCII only.
std::string Letters(int n, char first = 'a') {
    const char base = first >= 'a' ? 'a' : 'A';
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(base + (first - base + i) % 26);
    return s;
}

struct RunCase {
    const char* name;
    std::vector<std::string> chunks;
};

std::vector<RunCase> RunCases() {
    std::vector<RunCase> cases;
    // A run that ends just before, at and just after the last column and the end of a ring line (80
    // bytes), from the first column and from inside the row.
    for (const int start : {0, 1, 40}) {
        RunCase c{"RunsEndingNearTheMarginAndTheRingLineEnd", {}};
        for (int n = 76; n <= 84; ++n) c.chunks.push_back(Letters(start) + Letters(n - start, 'A') + "\r\n");
        cases.push_back(c);
    }
    // One line's text over several chunks, so that each run starts where the last one stopped.
    cases.push_back(
        {"ALineInPieces", {"abc", Letters(70), "defgh", "ij", "\r\n", Letters(79), "x", "y", "z\r\n"}});
    // No line ends at all: the ring line breaks inside runs while the screen wraps at its own place.
    cases.push_back(
        {"WrappingWithoutLineEnds", {Letters(37), Letters(37), Letters(37), Letters(37), Letters(200)}});
    // Without auto wrap the last column takes the rest of a run.
    cases.push_back(
        {"NoAutoWrap", {"\x1b[?7l", Letters(79), "ab", Letters(120), "\r\n", Letters(81), "\x1b[?7h"}});
    // Runs over text already on the row, and runs after cursor moves and in colour.
    cases.push_back({"OverwritingAndMoving",
                     {Letters(60), "\r", Letters(10, 'A'), "\x1b[5;70H", Letters(15), "\x1b[31;1m",
                      "\x1b[1;1H", Letters(30), "\x1b[0m\x1b[24;75H", Letters(12), "\n\n"}});
    // A wrap pending at the end of one chunk is carried out by the first character of the next.
    cases.push_back(
        {"WrapPendingAcrossChunks", {Letters(80), Letters(1), "\x1b[24;1H", Letters(80), Letters(5)}});
    return cases;
}

TEST(Utf8AsciiRuns, LeaveWhatTheByteWayLeavesAtEveryBoundary) {
    for (const RunCase& c : RunCases()) {
        Pair p;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            PushBoth(p, c.chunks[i]);
            ExpectSame(p, std::string(c.name) + " after chunk " + std::to_string(i));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Seeded mixes of runs of every length, line ends, moves, colours and margins, cut into chunks anywhere.
TEST(Utf8AsciiRuns, LeaveWhatTheByteWayLeavesInMixedStreams) {
    const char* const pieces[] = {"\r\n",        "\r",       "\n",       "\x1b[31m", "\x1b[0m",  "\x1b[7;60H",
                                  "\x1b[24;70H", "\x1b[?7l", "\x1b[?7h", "\x1b[2K",  "\x1b[1;1H"};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        uint32_t state = seed;
        auto next = [&state](uint32_t below) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % below;
        };
        std::string stream;
        while (stream.size() < 6000) {
            if (next(3) == 0) {
                stream += pieces[next(static_cast<uint32_t>(std::size(pieces)))];
            } else {
                stream += Letters(1 + static_cast<int>(next(130)), static_cast<char>('a' + next(20)));
            }
        }
        Pair p;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min<std::size_t>(1 + next(300), stream.size() - at);
            PushBoth(p, stream.substr(at, n));
            at += n;
            ExpectSame(p, "seed " + std::to_string(seed) + " at " + std::to_string(at));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
