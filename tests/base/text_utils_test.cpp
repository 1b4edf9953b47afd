/*
 * Fixes the results of the text helpers with small tables and with buffers whose unused places
 * hold a marker. Tab expansion is run as an append without limit, as a string cut at a limit and
 * as a write into a fixed buffer; the first two share a table and must agree. Byte text is CP932,
 * where a character may take two bytes, so cuts and skips are tried with such characters on the
 * edge. The string copy and append helpers return the position of the terminator, which the tests
 * check along with the places behind it.
 */
#include "base/text_utils.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

const std::string kA = "\x82\xA0";   // あ
// The second byte, 0x5C, is a backslash when it stands alone, so this character shows whether a
// scan keeps byte pairs together.
const std::string kSo = "\x83\x5C";  // ソ

TEST(TabAdvance, ReachesTheNextStopAndTakesAWidthBelowOneAsOne) {
    struct Case {
        int column, width, advance;
    };
    const Case cases[] = {
        {0, 4, 4}, {1, 4, 3}, {3, 4, 1}, {4, 4, 4}, {9, 8, 7},  // a column on a stop goes to the next
        {5, 1, 1}, {5, 0, 1}, {5, -8, 1},                       // never a division by zero
    };
    for (const Case& c : cases) {
        // The same cases run with int, std::size_t and long long columns, which have to agree.
        EXPECT_EQ(TabAdvance(c.column, c.width), c.advance) << c.column << " width " << c.width;
        EXPECT_EQ(TabAdvance(static_cast<std::size_t>(c.column), c.width), static_cast<std::size_t>(c.advance));
        EXPECT_EQ(TabAdvance(static_cast<long long>(c.column), c.width), c.advance);
    }
    // Columns past what an int holds keep their stops.
    EXPECT_EQ(TabAdvance(std::size_t{1} << 40, 3), 2u);
}

TEST(ExpandTabs, Cases) {
    struct TabCase {
        std::string in;
        int width;
        std::string out;
    };
    // In "a\t\tb" at width 3 the first tab goes from column 1 to 3 and the second, already on a
    // stop, from 3 to 6: five spaces in all.
    const TabCase cases[] = {
        {"a\tb", 4, "a   b"},        {"\t", 8, "        "},       {"ab\tc", 2, "ab  c"},
        {"abcd\te", 4, "abcd    e"}, {kA + "\tx", 4, kA + "  x"},  // a double-byte character is two columns
        {"a\t\tb", 3, "a     b"},    {"a\tb", 0, "a b"},           // a width below 1 counts as 1
        {"a\tb", -4, "a b"},         {"plain", 4, "plain"},       {"", 4, ""},
        {"a\0b"s, 4, "a\0b"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandTabs(c.in, c.width), c.out) << testing::PrintToString(c.in) << " width " << c.width;
        // The unbounded form expands alike, after what `out` held, counting columns from the text.
        std::string out = "pre";
        // Were "pre" counted as columns, "a\tb" at width 4 would get four spaces instead of three.
        AppendTabsExpanded(out, c.in, c.width);
        EXPECT_EQ(out, "pre" + c.out) << testing::PrintToString(c.in) << " width " << c.width;
    }
}

TEST(AppendTabsExpanded, KeepsAnExpansionLongerThanTheBoundedFormTakes) {
    std::string out;
    AppendTabsExpanded(out, "\t\t" + kA, 4000);
    EXPECT_EQ(out, std::string(8000, ' ') + kA);
    out.clear();
    // 5000 is a multiple of 8, so the tab starts on a stop and takes the full eight columns.
    AppendTabsExpanded(out, std::string(5000, 'a') + "\tb", 8);
    EXPECT_EQ(out, std::string(5000, 'a') + std::string(8, ' ') + "b");
}

TEST(ExpandTabs, CutsALongExpansionAt4001BytesWithoutSplittingACharacter) {
    EXPECT_EQ(ExpandTabs("\t\t", 4000), std::string(4001, ' '));
    EXPECT_EQ(ExpandTabs(std::string(5000, 'a'), 8), std::string(4001, 'a'));
    // 3999 bytes and a two-byte character make exactly 4001. After 4000 bytes only one is free, so
    // the character is left out whole and the result is shorter than the limit.
    EXPECT_EQ(ExpandTabs(std::string(3999, 'a') + kA, 8), std::string(3999, 'a') + kA);
    EXPECT_EQ(ExpandTabs(std::string(4000, 'a') + kA, 8), std::string(4000, 'a'));
    // The tab fills up to column 3998, which leaves room for three of the ten letters.
    EXPECT_EQ(ExpandTabs("x\t" + std::string(10, 'y'), 3998), "x" + std::string(3997, ' ') + "yyy");

    // The buffer form writes its terminator inside the buffer and nothing after it.
    std::array<char, kExpandTabsMaxBytes + 10> buffer;
    // The array reaches nine bytes past the span, so a write beyond the terminator would replace a
    // marker.
    buffer.fill('Z');
    std::size_t n =
        ExpandTabs(std::string(300, '\t'), 100,
                   std::span<char, kExpandTabsMaxBytes + 1>(buffer.data(), kExpandTabsMaxBytes + 1));
    EXPECT_EQ(n, kExpandTabsMaxBytes);
    EXPECT_EQ(buffer[kExpandTabsMaxBytes], '\0');
    EXPECT_EQ(buffer[kExpandTabsMaxBytes + 1], 'Z');
}

TEST(StripMnemonic, Cases) {
    // An "&" is dropped wherever it stands, and a "(" goes together with the three characters
    // after it, whatever they are: "a(bcdef" loses "(bcd" and keeps "aef".
    const std::pair<std::string, std::string> cases[] = {
        {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)", "\x83\x74\x83\x40\x83\x43\x83\x8B"},  // ファイル(&F)
        {"&Open", "Open"},
        {"Save &As...", "Save As..."},
        {"&&", ""},
        {"x(&", "x"},  // the group runs out with the text
        {"(", ""},
        {"a(bcdef", "aef"},
        {"(" + kA + kA + kA + "z", "z"},  // three characters, not three bytes
        {"(&" + kA + ")tail", "tail"},
        {kSo + "(&S)", kSo},
        {kSo + "&x", kSo + "x"},
        {"", ""},
        {"plain", "plain"},
        // "&" and "(" are no trail bytes: after a lead byte they are characters of their own.
        {"\x81&x", "\x81x"},
        {"\x81(abcz", "\x81z"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        StripMnemonic(text);
        EXPECT_EQ(text, out) << testing::PrintToString(in);
    }
}

TEST(IsMacroNameChar, UpperCaseLettersDigitsAndUnderscoreOnly) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        bool expected = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        EXPECT_EQ(IsMacroNameChar(static_cast<uint8_t>(c)), expected) << c;
    }
}

TEST(BoundedLength, StopsAtTheNulOrTheBound) {
    EXPECT_EQ(BoundedLengthA("hello", 10), 5u);
    EXPECT_EQ(BoundedLengthA("hello", 3), 3u);
    EXPECT_EQ(BoundedLengthA("hello", 0), 0u);
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(BoundedLengthA(unterminated, 4), 4u);  // reads no further than the bound
    EXPECT_EQ(BoundedLengthW(u"hello", 10), 5u);
    EXPECT_EQ(BoundedLengthW(u"hello", 2), 2u);
    EXPECT_EQ(BoundedLengthW(u"", 2), 0u);
}

TEST(CopyBounded, CopiesAtMostNUnitsAndTerminates) {
    std::array<char, 8> a;
    a.fill('Z');
    // The bound leaves out the terminator: 3 copies "hel" and puts the NUL at index 3, so the
    // destination needs one unit more than the bound.
    char* end = CopyBoundedA(a.data(), "hello", 3);
    EXPECT_EQ(end, a.data() + 3);
    EXPECT_STREQ(a.data(), "hel");
    EXPECT_EQ(a[4], 'Z');
    a.fill('Z');
    // A source shorter than the bound ends the copy at its NUL, with no padding as strncpy would
    // add.
    end = CopyBoundedA(a.data(), "hi", 6);
    EXPECT_EQ(end, a.data() + 2);
    EXPECT_STREQ(a.data(), "hi");
    EXPECT_EQ(a[3], 'Z');
    end = CopyBoundedA(a.data(), "hi", 0);
    EXPECT_EQ(end, a.data());
    EXPECT_EQ(a[0], '\0');

    std::array<char16_t, 8> w;
    w.fill(u'Z');
    char16_t* wend = CopyBoundedW(w.data(), u"wide", 2);
    EXPECT_EQ(wend, w.data() + 2);
    EXPECT_EQ(std::u16string(w.data()), u"wi");
    EXPECT_EQ(w[3], u'Z');
}

TEST(AppendString, ReturnsTheNulAndLeavesTheDestinationForAnEmptySource) {
    std::array<char, 16> a;
    a.fill('Z');
    char* p = AppendStringA(a.data(), "ab");
    EXPECT_EQ(p, a.data() + 2);
    // The returned pointer is where the next piece goes, so appends can be chained without
    // searching for the end.
    p = AppendStringA(p, "cd");
    EXPECT_STREQ(a.data(), "abcd");
    EXPECT_EQ(a[5], 'Z');
    char* q = AppendStringA(p, "");
    EXPECT_EQ(q, p);
    EXPECT_EQ(a[5], 'Z');

    std::array<char16_t, 8> w;
    w.fill(u'Z');
    char16_t* wp = AppendStringW(w.data(), u"x");
    EXPECT_EQ(wp, w.data() + 1);
    EXPECT_EQ(w[1], u'\0');
    // Replaces the terminator, so that a NUL written for the empty source would show; in the char
    // test that place already held one.
    w[0] = u'Z';
    w[1] = u'Z';
    EXPECT_EQ(AppendStringW(w.data(), u""), w.data());
    EXPECT_EQ(w[0], u'Z');
}

TEST(AppendBytes, CopiesAndAdvances) {
    std::array<uint8_t, 8> out{};
    uint8_t* pos = out.data();
    AppendBytes(pos, "\x01\x02\x00", 3);
    AppendBytes(pos, "\xFF", 1);
    // A null source is accepted with length 0 and leaves the position alone, so the total advance
    // is 3 + 1 + 0 = 4.
    AppendBytes(pos, nullptr, 0);
    EXPECT_EQ(pos, out.data() + 4);
    EXPECT_EQ(out, (std::array<uint8_t, 8>{1, 2, 0, 0xFF, 0, 0, 0, 0}));

    char text[8] = {};
    char* cp = text;
    AppendBytes(cp, "ab", 2);
    EXPECT_EQ(cp, text + 2);
    EXPECT_STREQ(text, "ab");
}

}  // namespace
