// The printable-run scan against the byte-at-a-time rule it stands for: every byte value, at every place
// in and around a sixteen-byte block, with and without the ZMODEM '*' stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "terminal/ascii_runs.h"

namespace {

// The reference rule: 0x20 to 0x7E go on, so 0x7F and everything from 0x80 up stop the run, and
// '*' stops it only when asked. Testing p < end before reading lets an empty range pass without
// touching a byte.
const uint8_t* ByteAtATime(const uint8_t* p, const uint8_t* end, bool stopAtStar) {
    while (p < end && *p >= 0x20 && *p < 0x7F && !(stopAtStar && *p == '*')) ++p;
    return p;
}

TEST(AsciiRunsTest, StopsWhereTheByteRuleStopsForEveryByteAndPlace) {
    // Forty bytes hold two sixteen-byte blocks and a tail of eight, so the tried byte falls in
    // each of them as it moves along.
    constexpr int kLength = 40;
    std::vector<uint8_t> bytes(kLength);
    for (const bool star : {false, true}) {
        for (int value = 0; value < 256; ++value) {
            for (int at = 0; at < kLength; ++at) {
                // The whole pattern is laid down again for each place; otherwise the value from
                // the place before would remain and end the run too early. The letters A to Z stop
                // neither rule.
                for (int i = 0; i < kLength; ++i) bytes[static_cast<std::size_t>(i)] = 'A' + i % 26;
                bytes[static_cast<std::size_t>(at)] = static_cast<uint8_t>(value);
                // Every start and length, so that the sixteen-byte blocks and the tail are both tried.
                for (int from = 0; from <= at; from += 7) {
                    // The three ends leave the tried byte just outside the range, make it the last
                    // one, or put more text after it. With at 7 and from 7, the first end gives an
                    // empty range.
                    for (const int to : {at, at + 1, kLength}) {
                        const uint8_t* begin = bytes.data() + from;
                        const uint8_t* end = bytes.data() + to;
                        ASSERT_EQ(term_text::PrintableRunEnd(begin, end, star) - begin,
                                  ByteAtATime(begin, end, star) - begin)
                            << "byte " << value << " at " << at << " from " << from << " to " << to
                            << (star ? " stopping at '*'" : "");
                    }
                }
            }
        }
    }
}

TEST(AsciiRunsTest, AnEmptyRangeAndALongPrintableRunHaveTheirEnds) {
    const std::vector<uint8_t> text(1000, 'x');
    EXPECT_EQ(term_text::PrintableRunEnd(text.data(), text.data(), false), text.data());
    EXPECT_EQ(term_text::PrintableRunEnd(text.data(), text.data() + text.size(), true), text.data() + text.size());
}

}  // namespace

namespace {

TEST(AsciiRunsTest, WideningKeepsEveryByteForEveryLength) {
    std::string text;
    // 37 and 0x5F (95) share no factor, so the 70 characters all differ and a swapped or repeated
    // one shows. They stay within 0x20 to 0x7E: i = 3 gives 111 % 95 = 16, which is 0x30.
    for (int i = 0; i < 70; ++i) text += static_cast<char>(0x20 + (i * 37) % 0x5F);
    for (int n = 0; n <= static_cast<int>(text.size()); ++n) {
        // One cell more than the text, so that the mark at index n exists even when n is the full
        // 70.
        std::vector<char16_t> out(text.size() + 1, u'#');
        term_text::WidenAscii(text.data(), n, out.data());
        for (int i = 0; i < n; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<char16_t>(text[static_cast<std::size_t>(i)])) << n;
        ASSERT_EQ(out[static_cast<std::size_t>(n)], u'#') << "written beyond " << n;
    }
}

TEST(AsciiRunsTest, WideningTwiceFillsBothPlacesAndNothingBeyond) {
    std::string text;
    for (int i = 0; i < 90; ++i) text += static_cast<char>(0x20 + (i * 41) % 0x5F);
    for (int n = 0; n <= static_cast<int>(text.size()); ++n) {
        std::vector<char16_t> out(text.size() + 1, u'#');
        // The second buffer has its own mark, so its untouched cells can't be taken for those of
        // the first.
        std::vector<char16_t> other(text.size() + 1, u'%');
        term_text::WidenAsciiTwice(text.data(), n, out.data(), other.data());
        for (int i = 0; i < n; ++i) {
            const auto expected = static_cast<char16_t>(text[static_cast<std::size_t>(i)]);
            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << n << " " << i;
            ASSERT_EQ(other[static_cast<std::size_t>(i)], expected) << n << " " << i;
        }
        ASSERT_EQ(out[static_cast<std::size_t>(n)], u'#') << "written beyond " << n;
        ASSERT_EQ(other[static_cast<std::size_t>(n)], u'%') << "written beyond " << n;
    }
}

TEST(AsciiRunsTest, FillsExactlyTheCellsAskedForAtEveryLengthAndPlace) {
    // Up to beyond two rows of 40 cells and one of 80, so that every remainder follows whole steps too.
    for (int at = 0; at < 8; ++at) {
        for (int n = 0; n <= 100; ++n) {
            // There are at cells in front and nine behind. With at 3 and n 5, of 17 cells only 3
            // to 7 may change, so a write before the start shows as well as one past the end.
            std::vector<char16_t> cells(static_cast<std::size_t>(at + n + 9), u'#');
            term_text::FillCells(cells.data() + at, n, u'\x3000');
            for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
                const bool inside = i >= at && i < at + n;
                ASSERT_EQ(cells[static_cast<std::size_t>(i)], inside ? u'\x3000' : u'#') << at << " " << n << " " << i;
            }
        }
    }
}

TEST(AsciiRunsTest, CountsAsciiCellsUpToTheFirstWiderOneAnywhere) {
    // 0x7F is the last cell counted; 0x80, a kanji and a value with the sign bit set are not.
    for (const char16_t stop : {u'\u0080', u'\u3042', u'\uFF21', static_cast<char16_t>(0x8000), static_cast<char16_t>(0xFFFF)}) {
        for (int at = 0; at < 30; ++at) {
            std::vector<char16_t> cells(30, u'\u007F');
            cells[static_cast<std::size_t>(at)] = stop;
            // The wide cell lies just outside, last, or with more cells after it. The expected
            // count is at in each case: for at 5, the lengths 5, 6 and 30 all give 5. At 0 also
            // tries an empty range.
            for (const int n : {at, at + 1, 30})
                ASSERT_EQ(term_text::AsciiCellCount(cells.data(), n), std::min(at, n)) << static_cast<int>(stop) << " at " << at << " n " << n;
        }
    }
}

}  // namespace
