/*
 * Checks how CMyFile splits a file into lines, on real files written byte for byte into a
 * temporary folder. Most cases go through one helper that calls ReadLine until the result is
 * negative and returns what each call gave, together with the bad-line-end flag. Small tables fix
 * the rules, one table puts line ends on the edge of the read block, and a large pseudo-random
 * file is compared with a second, simpler splitter. Buffer growth, reopening and a failed open use
 * CMyFile directly, because they depend on the caller's buffer or on state kept between calls.
 */
#include "base/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using namespace std::string_literals;

// What one ReadLine call gave: its count or negative code, the text up to the NUL and the tab
// flag. The defaulted comparison lets whole vectors be compared at once.
struct Line {
    int result;
    std::string text;
    bool hasTab;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a mismatch shows the fields, with control
// bytes in the text escaped.
void PrintTo(const Line& line, std::ostream* os) {
    *os << "{" << line.result << ", " << testing::PrintToString(line.text) << (line.hasTab ? ", tab}" : "}");
}

class TextFileTest : public testing::Test {
  protected:
    // The counter gives each call a new name, so a test that opens a second file does not
    // overwrite the first.
    std::string Write(const std::string& bytes) {
        std::string path = m_folder / ("f" + std::to_string(m_count++) + ".txt");
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }

    // Every line up to and including the end of the file. Text is taken up to the NUL, as the
    // callers do at the end of the file.
    std::vector<Line> ReadAll(const std::string& bytes, bool* badLineEnd = nullptr) {
        CMyFile file;
        EXPECT_TRUE(file.Open(Write(bytes)));
        // Starts empty and is reused, so ReadLine has to size it, and each text must be copied out
        // before the next call.
        std::vector<char> buffer;
        std::vector<Line> lines;
        for (;;) {
            bool tab = false;
            int n = file.ReadLine(buffer, tab);
            EXPECT_NE(n, CMyFile::kOutOfMemory);
            std::string text(buffer.data());
            // A NUL in the file comes back as a space, so the length up to the terminator equals
            // the returned count. A negative result carries no count to compare.
            if (n >= 0) {
                EXPECT_EQ(text.size(), static_cast<std::size_t>(n));
            }
            // Stored before the end test, because the negative result can still carry text:
            // "a\rb\nc" ends with -1 and "c".
            lines.push_back({n, text, tab});
            if (n < 0) break;
        }
        // Read after the last call, since a lone CR at the very end of the file also counts.
        if (badLineEnd) *badLineEnd = file.m_bBadLineEnd;
        return lines;
    }

    kvtest::TempFolder m_folder{"text_file"};
    int m_count = 0;
};

TEST_F(TextFileTest, LineEnds) {
    struct LineCase {
        std::string bytes;
        std::vector<Line> lines;
        bool badLineEnd;
    };
    // CRs followed by LF are one good line end. CRs followed by another byte also end one line but
    // set the flag, so "a\r\r\nb\r\n" and "a\r\rb\r\n" give the same lines with false and true.
    // The s suffix keeps the bytes behind an embedded NUL.
    const LineCase cases[] = {
        {"a\rb\nc", {{1, "a", false}, {1, "b", false}, {-1, "c", false}}, true},
        {"a\r\nb\r\n", {{1, "a", false}, {1, "b", false}, {-1, "", false}}, false},
        {"a\nb", {{1, "a", false}, {-1, "b", false}}, true},
        {"a\r\r\nb\r\n", {{1, "a", false}, {1, "b", false}, {-1, "", false}}, false},
        {"a\r\rb\r\n", {{1, "a", false}, {1, "b", false}, {-1, "", false}}, true},
        {"", {{-1, "", false}}, false},
        {"\r\n\r\n", {{0, "", false}, {0, "", false}, {-1, "", false}}, false},
        {"a\r", {{-1, "a", false}}, true},
        {"\n", {{0, "", false}, {-1, "", false}}, true},
        {"a\0b\tc\r\nd\r\n"s, {{5, "a b\tc", true}, {1, "d", false}, {-1, "", false}}, false},
        {"\0\0\r\n"s, {{2, "  ", false}, {-1, "", false}}, false},
        {"x\ty", {{-1, "x\ty", true}}, false},
    };
    for (const auto& c : cases) {
        bool bad = false;
        EXPECT_EQ(ReadAll(c.bytes, &bad), c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(bad, c.badLineEnd) << testing::PrintToString(c.bytes);
    }
}

TEST_F(TextFileTest, ALongLineIsReadWholeThroughGrowingBuffers) {
    std::string line;
    // A running alphabet instead of one letter, so a piece lost or doubled where the buffer grows
    // would show.
    for (int i = 0; i < 10000; ++i) line.push_back(static_cast<char>('a' + i % 26));
    CMyFile file;
    ASSERT_TRUE(file.Open(Write(line + "\r\nnext\r\n")));
    std::vector<char> buffer;
    bool tab = false;
    ASSERT_EQ(file.ReadLine(buffer, tab), 10000);
    EXPECT_EQ(std::string(buffer.data()), line);
    EXPECT_EQ(buffer.size(), 12000u);  // 4000 and two steps of 4000
    ASSERT_EQ(file.ReadLine(buffer, tab), 4);
    EXPECT_STREQ(buffer.data(), "next");
}

TEST_F(TextFileTest, ACallersBufferIsKeptAndGrownOnlyWhenFull) {
    CMyFile file;
    ASSERT_TRUE(file.Open(Write(std::string(3999, 'x') + "\n" + std::string(4000, 'y') + "\n")));
    std::vector<char> buffer;
    bool tab = false;
    ASSERT_EQ(file.ReadLine(buffer, tab), 3999);
    EXPECT_EQ(buffer.size(), 4000u);  // 3999 bytes and the terminator fit
    ASSERT_EQ(file.ReadLine(buffer, tab), 4000);
    // 4000 bytes and the NUL need 4001, one more than the buffer holds, which costs one step of
    // 4000.
    EXPECT_EQ(buffer.size(), 8000u);
    EXPECT_EQ(std::string(buffer.data()), std::string(4000, 'y'));
}

// Special sequences placed right at the end of the first 1,000,000-byte block.
TEST_F(TextFileTest, LinesAcrossTheBlockBoundary) {
    const std::size_t block = CMyFile::kReadBlockBytes;
    struct BoundaryCase {
        std::string bytes;
        std::vector<int> lengths;
        bool badLineEnd;
    };
    const BoundaryCase cases[] = {
        // A line that starts before the boundary and ends after it.
        {std::string(block - 10, 'a') + "\r\n" + std::string(20, 'b') + "\r\nend",
         {int(block) - 10, 20, -1},
         false},
        // CR the last byte of the block, LF the first of the next.
        {std::string(block - 1, 'a') + "\r\nz\r\n", {int(block) - 1, 1, -1}, false},
        // A lone CR as the last byte of the block: the next block's first byte starts a line.
        {std::string(block - 1, 'a') + "\rb\r\n", {int(block) - 1, 1, -1}, true},
        // LF the first byte of the second block.
        {std::string(block, 'a') + "\nq", {int(block), -1}, true},
    };
    for (const auto& c : cases) {
        bool bad = false;
        std::vector<Line> lines = ReadAll(c.bytes, &bad);
        std::vector<int> lengths;
        for (const auto& l : lines) lengths.push_back(l.result);
        // Lengths are compared instead of texts, so a failure does not print a megabyte.
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(bad, c.badLineEnd);
        // The tail starts behind the last CR or LF: "end" in the first case, and empty where the
        // bytes finish with CR LF.
        EXPECT_EQ(lines.back().text, c.bytes.substr(c.bytes.find_last_of("\r\n") + 1));
    }
}

// The obvious reading of the line rules, byte by byte over the whole file in memory.
std::vector<Line> ReferenceLines(const std::string& bytes, bool& bad) {
    std::vector<Line> lines;
    Line cur{0, "", false};
    // True while CRs have been read and the byte that decides their meaning has not.
    bool afterCr = false;
    bad = false;
    // The header has no step because a byte after a lone CR is looked at twice: in "a\rb" the 'b'
    // first closes "a" and sets the flag, then is taken as text with afterCr cleared.
    for (std::size_t i = 0; i < bytes.size();) {
        char c = bytes[i];
        if (c == '\r') {
            afterCr = true;
            ++i;
        } else if (c == '\n' || afterCr) {
            if (c == '\n') {
                if (!afterCr) bad = true;
                ++i;
            } else {
                bad = true;
            }
            cur.result = static_cast<int>(cur.text.size());
            lines.push_back(cur);
            cur = {0, "", false};
            afterCr = false;
        } else {
            if (c == '\t') cur.hasTab = true;
            cur.text.push_back(c == '\0' ? ' ' : c);
            ++i;
        }
    }
    // CRs at the end have no following byte to close their line, so the text before them becomes
    // the last line with -1.
    if (afterCr) bad = true;
    cur.result = -1;
    lines.push_back(cur);
    return lines;
}

TEST_F(TextFileTest, ALargeFileOfMixedLinesMatchesTheLineRules) {
    // The fixed seed makes the same file on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
    const std::string specials = "\0\t\x82\xA0 "s;
    std::string bytes;
    // More than two blocks of 1,000,000 bytes, so lines also meet block edges at chance positions.
    while (bytes.size() < 2'600'000) {
        std::size_t len = rng() % 8 == 0 ? rng() % 9000 : rng() % 120;
        for (std::size_t i = 0; i < len; ++i) {
            // '!' plus 0 to 89 ends at 'z', so CR and LF come only from the line ends added below.
            bytes.push_back(rng() % 16 == 0 ? specials[rng() % specials.size()]
                                            : static_cast<char>('!' + rng() % 90));
        }
        bytes += rng() % 10 == 0 ? ends[rng() % 4] : "\r\n";
    }
    bytes += "tail";
    bool expectedBad = false;
    std::vector<Line> expected = ReferenceLines(bytes, expectedBad);
    bool bad = false;
    std::vector<Line> lines = ReadAll(bytes, &bad);
    // Must hold before the loop, which indexes both vectors with one counter.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
    EXPECT_EQ(bad, expectedBad);
}

TEST_F(TextFileTest, ReopeningStartsAgainAndClearsTheFlag) {
    CMyFile file;
    ASSERT_TRUE(file.Open(Write("one\rtwo\n")));
    std::vector<char> buffer;
    bool tab = false;
    ASSERT_EQ(file.ReadLine(buffer, tab), 3);
    EXPECT_TRUE(file.m_bBadLineEnd);
    // Opened again without reading the first file to its end: "two" must not come back.
    ASSERT_TRUE(file.Open(Write("fresh\r\n")));
    EXPECT_FALSE(file.m_bBadLineEnd);
    ASSERT_EQ(file.ReadLine(buffer, tab), 5);
    EXPECT_STREQ(buffer.data(), "fresh");
}

TEST_F(TextFileTest, AMissingFileDoesNotOpen) {
    CMyFile file;
    EXPECT_FALSE(file.Open(m_folder / "missing.log"));
    EXPECT_EQ(file.LastError(), ENOENT);
    std::vector<char> buffer;
    bool tab = false;
    // Reading without an open file reports the end of the file and replaces ENOENT with EBADF, so
    // the reason for a failed open has to be fetched before reading.
    EXPECT_EQ(file.ReadLine(buffer, tab), CMyFile::kEndOfFile);
    EXPECT_EQ(file.LastError(), EBADF);
}

}  // namespace
