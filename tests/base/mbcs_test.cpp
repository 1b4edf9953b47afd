#include "base/mbcs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// CP932 bytes of a UTF-8 literal, so that the cases below read as text.
std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Offset of a returned pointer in its string, -1 for nullptr.
std::ptrdiff_t Offset(std::string_view s, const char* p) {
    return p ? p - s.data() : -1;
}

}  // namespace

TEST(Mbcs, GetByteTypeScansFromTheStart) {
    struct Case {
        std::string s;
        std::ptrdiff_t n;
        int type;
    };
    const std::string a = "a" + Bytes({0x82, 0xA0}) + "b";  // "aあb"
    const std::vector<Case> cases = {
        {a, 0, 0},
        {a, 1, 1},
        {a, 2, 2},  // the second byte of "あ"
        {a, 3, 0},
        {a, 4, 0},  // past the end
        {a, 100, 0},
        {a, -1, 0},
        {"", 0, 0},
        // 0x82 0x82 0x82 0xA0: the third byte is a lead byte only when counted from the start.
        {Bytes({0x82, 0x82, 0x82, 0xA0}), 1, 2},
        {Bytes({0x82, 0x82, 0x82, 0xA0}), 2, 1},
        {Bytes({0x82, 0x82, 0x82, 0xA0}), 3, 2},
        {Bytes({0x95, 0x5C, 0x5C}), 1, 2},  // "表\": the trail 0x5C of 表 is no separator
        {Bytes({0x95, 0x5C, 0x5C}), 2, 0},
        {Bytes({0x81, 0x0D}), 0, 0},  // a lead byte before CR stands alone
        {Bytes({0x81, 0x0D}), 1, 0},
        {Bytes({'a', 0x81}), 1, 0},  // and so does one at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetByteType(c.s, c.n), c.type) << testing::PrintToString(c.s) << " at " << c.n;
}

TEST(Mbcs, FindDisplayColumn) {
    struct Case {
        std::string line;
        int column;
        int tabWidth;
        std::ptrdiff_t offset;  // -1: nullptr
    };
    const std::string kana = Sj("あい");
    const std::vector<Case> cases = {
        {"a\tb", 3, 4, 1},  // inside the tab
        {"a\tb", 0, 4, 0},
        {"a\tb", 1, 4, 1},
        {"a\tb", 4, 4, 2},
        {"a\tb", 5, 4, 3},  // just past the last character: the end of the line
        {"a\tb", 6, 4, -1},
        {"abc\td", 8, 8, 4},
        {"\tb", 1, 0, 1},  // a tab width below 1 counts as 1
        {kana, 1, 4, 0},   // the second half of "あ"
        {kana, 2, 4, 2},
        {kana, 3, 4, 2},
        {kana, 4, 4, 4},
        {kana, 5, 4, -1},
        {"a" + Bytes({0x82}), 1, 4, 1},   // the cut character starts there
        {"a" + Bytes({0x82}), 2, 4, -1},  // but its width is unknown
        {"a" + Bytes({0x82, 0x0D}) + "b", 3, 4, 3},
        {std::string("a\0b", 3), 1, 4, 1},
        {std::string("a\0b", 3), 2, 4, -1},  // a NUL ends the line
        {"", 0, 4, 0},
        {"", 1, 4, -1},
        {"ab", -3, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Offset(c.line, FindDisplayColumn(c.line, c.column, c.tabWidth)), c.offset)
            << testing::PrintToString(c.line) << " column " << c.column;
}

TEST(Mbcs, CharClassOfEachRow) {
    struct Case {
        std::string text;
        int cls;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {std::string(1, '\0'), 0},
        {" ", 1},
        {"!", 2},
        {"\t", 2},
        {"\\", 2},
        {Bytes({0xB1}), 2},  // half-width katakana
        {Bytes({0x81, 0x0D}), 2},
        {"a", 3},
        {"Z", 3},
        {"5", 3},
        {"_", 3},
        {Bytes({0x81, 0x40}), 4},  // full-width space
        {Bytes({0x81, 0x41}), 5},  // "、"
        {Bytes({0x81, 0x5C}), 5},
        {Bytes({0x81, 0xFC}), 5},
        {Bytes({0x81, 0x5B}), 7},  // "ー"
        {Bytes({0x82, 0x40}), 6},
        {Bytes({0x82, 0x4F}), 6},  // "０"
        {Bytes({0x82, 0x9A}), 6},  // "ｚ"
        {Bytes({0x82, 0x9B}), 7},
        {Bytes({0x82, 0x9F}), 7},  // "ぁ"
        {Bytes({0x82, 0xF1}), 7},  // "ん"
        {Bytes({0x83, 0x40}), 7},  // "ァ"
        {Bytes({0x83, 0x96}), 7},  // "ヶ"
        {Bytes({0x83, 0x97}), 5},
        {Bytes({0x83, 0x9F}), 5},  // "Α"
        {Bytes({0x84, 0x40}), 5},  // "А"
        {Bytes({0x86, 0x40}), 5},
        {Bytes({0x87, 0x40}), 5},  // "①"
        {Bytes({0x88, 0x9F}), 8},  // "亜"
        {Bytes({0x95, 0x5C}), 8},  // "表", whose trail is 0x5C
        {Bytes({0xFA, 0x40}), 8},
    };
    for (const Case& c : cases) EXPECT_EQ(GetCharClass(c.text), c.cls) << testing::PrintToString(c.text);
}

TEST(Mbcs, WordMovesOverMixedText) {
    // Words as the cursor sees them: "abc  ", "漢字", "かなカナ　", "ｶﾀ!!", "x".
    const std::string line = Sj("abc  漢字かなカナ　ｶﾀ!!x");
    ASSERT_EQ(line.size(), 24u);
    const std::vector<std::pair<std::size_t, std::ptrdiff_t>> ends = {
        {0, 5}, {5, 9}, {9, 19}, {19, 23}, {23, 24}, {24, -1}, {3, 5}, {1, 5}, {17, 19}};
    for (auto [from, to] : ends)
        EXPECT_EQ(Offset(line, FindWordEnd(std::string_view(line).substr(from))), to) << "from " << from;

    const std::vector<std::pair<std::size_t, std::ptrdiff_t>> starts = {
        {0, 0},  {3, 0},  {5, 0},   {6, 5},   {9, 5},   {11, 9}, {17, 9},
        {18, 9}, {19, 9}, {20, 19}, {23, 19}, {24, 23}, {99, 23}};
    for (auto [from, to] : starts) EXPECT_EQ(Offset(line, FindWordStart(line, from)), to) << "from " << from;
}

TEST(Mbcs, WordMovesOverSpaces) {
    const std::string line = Sj("　 a  ") + "b";    // full-width and half-width spaces mixed
    EXPECT_EQ(Offset(line, FindWordEnd(line)), 3);  // a run of spaces takes only spaces
    EXPECT_EQ(Offset(line, FindWordEnd(std::string_view(line).substr(3))), 6);
    EXPECT_EQ(Offset(line, FindWordStart(line, 3)), 0);
    EXPECT_EQ(Offset(line, FindWordStart(line, 6)), 3);
    EXPECT_EQ(Offset(line, FindWordStart(line, 7)), 6);

    const std::string path = Sj("表示\\x");  // the trail 0x5C of 表 joins no "\" word
    EXPECT_EQ(Offset(path, FindWordEnd(path)), 4);
    EXPECT_EQ(Offset(path, FindWordStart(path, 5)), 4);
    EXPECT_EQ(Offset(path, FindWordStart(path, 2)), 0);

    const std::string nul("ab\0cd", 5);  // a NUL ends the text
    EXPECT_EQ(Offset(nul, FindWordEnd(nul)), 2);
    EXPECT_EQ(FindWordEnd(std::string_view(nul).substr(2)), nullptr);
    EXPECT_EQ(FindWordEnd(""), nullptr);
}

TEST(Mbcs, WideCharColumns) {
    const std::vector<std::pair<char16_t, int>> cases = {
        {u'A', 1},
        {u'あ', 2},
        {u'ｱ', 1},
        {u'\0', 1},
        {u'\u2225', 2},  // "∥" is 0x8161
        {u'\u2016', 1},  // iconv writes 0x8161 for it too, but only as an approximation
        {u'\u00A2', 1},
        {u'\u00E9', 1},
        {u'\u00A7', 2},
        {u'\u0391', 2},
        {u'\u2460', 2},
        {u'\uE000', 2},
        {u'\uE757', 2},
        {u'\uE758', 1},
        {u'\uFFFD', 1},
        {char16_t{0xD800}, 1},
        // No CP932 form, wide by range: Hangul jamo and syllables, CJK ideographs and compatibility.
        {u'\u1100', 2},
        {u'\u11F9', 2},
        {u'\u11FA', 1},
        {u'\u3131', 2},
        {u'\u318E', 2},
        {u'\u318F', 1},
        {u'\u3400', 2},
        {u'\u4E02', 2},
        {u'\u9FFF', 2},
        {u'\uAC00', 2},
        {u'\uD7A3', 2},
        {u'\uD7A4', 1},
        {u'\uF900', 2},
        {u'\uF929', 2},
        {u'\uFA2D', 2},
        {u'\uFA2E', 1},
    };
    for (auto [ch, cols] : cases) EXPECT_EQ(GetWideCharColumns(ch), cols) << std::hex << unsigned(ch);
}

TEST(Mbcs, DecGraphicsTablesInFull) {
    const std::map<unsigned, char16_t> unicode = {
        {0x5F, 0x0020}, {0x66, 0xFF9F}, {0x6A, 0x255D}, {0x6B, 0x2557}, {0x6C, 0x2554}, {0x6D, 0x255A},
        {0x6E, 0x256C}, {0x6F, 0x2550}, {0x70, 0x2550}, {0x71, 0x2550}, {0x72, 0x2550}, {0x73, 0x005F},
        {0x74, 0x2560}, {0x75, 0x2563}, {0x76, 0x2569}, {0x77, 0x2566}, {0x78, 0x2551}, {0x79, 0x2264},
        {0x7A, 0x2265}, {0x7B, 0x03C0}, {0x7C, 0x2260}, {0x7D, 0x00A3}, {0x7E, 0xFF65}};
    const std::map<unsigned, uint8_t> ansi = {
        {0x5F, ' '}, {0x66, 0xDF}, {0x6A, '*'}, {0x6B, '*'}, {0x6C, '*'}, {0x6D, '*'},
        {0x6E, '+'}, {0x6F, '*'},  {0x70, '*'}, {0x71, '-'}, {0x72, '*'}, {0x73, '_'},
        {0x74, '*'}, {0x75, '*'},  {0x76, '*'}, {0x77, '*'}, {0x78, '|'}, {0x79, '<'},
        {0x7A, '>'}, {0x7B, '*'},  {0x7C, '*'}, {0x7D, '*'}, {0x7E, 0xA5}};
    for (unsigned ch = 0; ch < 0x10000; ++ch) {
        const auto u = unicode.find(ch);
        ASSERT_EQ(DecGraphicsToUnicode(static_cast<char16_t>(ch)), u == unicode.end() ? ch : u->second)
            << std::hex << ch;
    }
    for (unsigned ch = 0; ch < 0x100; ++ch) {
        const auto a = ansi.find(ch);
        EXPECT_EQ(DecGraphicsToAnsi(static_cast<uint8_t>(ch)), a == ansi.end() ? ch : a->second)
            << std::hex << ch;
    }
}

TEST(Mbcs, EucToShiftJis) {
    struct Case {
        std::string euc;
        std::string sjis;
    };
    const std::vector<Case> cases = {
        {Bytes({0xA4, 0xA2}), Bytes({0x82, 0xA0})},                          // "あ"
        {Bytes({0xB4, 0xC1, 0xBB, 0xFA}), Bytes({0x8A, 0xBF, 0x8E, 0x9A})},  // "漢字"
        {Bytes({0xA1, 0xA1}), Bytes({0x81, 0x40})},
        {Bytes({0xAD, 0xA1}), Bytes({0x87, 0x40})},  // NEC row 13 "①"
        {Bytes({0xFE, 0xFE}), Bytes({0xEF, 0xFC})},  // the last JIS code
        {"abc\r\n", "abc\r\n"},
        {Bytes({0x8E, 0xB1, 0x8E, 0xDF}), Bytes({0xB1, 0xDF})},  // SS2 half-width katakana
        {Bytes({0x8E, 0x41}), "A"},                              // SS2 without a katakana
        {Bytes({'a', 0x8E}), "a"},
        {Bytes({0x8F, 0xB0, 0xA1, 'x'}), "x"},  // JIS X 0212 has no Shift-JIS form
        {Bytes({0x8F, 'x'}), "x"},
        {Bytes({0xA4}), ""},          // a lead byte at the end
        {Bytes({0xA4, '\n'}), "\n"},  // a lead byte before a line end
        {Bytes({0x80, 0xA0, 0xFF}), Bytes({0x80, 0xA0, 0xFF})},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EucToShiftJis(c.euc), c.sjis) << testing::PrintToString(c.euc);
        char buf[16];
        std::memset(buf, 'z', sizeof buf);
        ASSERT_EQ(EucToShiftJis(c.euc, buf, sizeof buf), c.sjis.size());
        EXPECT_EQ(std::string(buf, c.sjis.size() + 1), c.sjis + '\0');
    }
}

TEST(Mbcs, EucToShiftJisIntoASmallBufferKeepsWholeCharacters) {
    const std::string euc = Bytes({'a', 0xA4, 0xA2, 'b'});
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(EucToShiftJis(euc, buf, 3), 1u);  // room for two bytes: "a", then "あ" would not fit
    EXPECT_EQ(std::string(buf, 3), std::string("a\0z", 3));
    EXPECT_EQ(EucToShiftJis(euc, buf, 1), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(EucToShiftJis(euc, buf, 0), 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST(Mbcs, JisShiftJisArithmeticAgreesWithIconv) {
    // Every JIS X 0208 code: the EUC-JP form and our Shift-JIS form must name the same character.
    iconv_t euc = iconv_open("UTF-16LE", "EUC-JP");
    iconv_t sjis = iconv_open("UTF-16LE", "SHIFT_JIS");
    ASSERT_NE(euc, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(sjis, reinterpret_cast<iconv_t>(-1));
    auto decode = [](iconv_t cd, char b1, char b2) -> int {
        char in[2] = {b1, b2}, out[8];
        char *ip = in, *op = out;
        size_t il = 2, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op - out != 2) return -1;
        return static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8;
    };
    int compared = 0;
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
        for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
            const uint16_t s = JisToShiftJis(static_cast<uint8_t>(c1), static_cast<uint8_t>(c2));
            const uint8_t lead = static_cast<uint8_t>(s >> 8), trail = static_cast<uint8_t>(s);
            ASSERT_TRUE(platform::codepage::IsLeadByte(lead) && platform::codepage::IsTrailByte(trail))
                << std::hex << c1 << c2;
            ASSERT_EQ(ShiftJisToJis(lead, trail), c1 << 8 | c2) << std::hex << c1 << c2;
            const int fromEuc = decode(euc, static_cast<char>(c1 | 0x80), static_cast<char>(c2 | 0x80));
            if (fromEuc < 0) continue;
            ASSERT_EQ(decode(sjis, static_cast<char>(lead), static_cast<char>(trail)), fromEuc)
                << std::hex << c1 << c2;
            ++compared;
        }
    }
    EXPECT_GT(compared, 6800);  // JIS X 0208 holds 6879 characters
    iconv_close(euc);
    iconv_close(sjis);

    EXPECT_EQ(JisToShiftJis(0x24, 0x22), 0x82A0);
    for (auto [c1, c2] :
         std::vector<std::pair<int, int>>{{0x20, 0x21}, {0x21, 0x7F}, {0x7F, 0x21}, {0xA4, 0xA2}})
        EXPECT_EQ(JisToShiftJis(static_cast<uint8_t>(c1), static_cast<uint8_t>(c2)), 0);
    for (auto [lead, trail] : std::vector<std::pair<int, int>>{{0x81, 0x3F},
                                                               {0x81, 0x7F},
                                                               {0x81, 0xFD},
                                                               {0xA0, 0x40},
                                                               {0xF0, 0x40},
                                                               {0xFA, 0x40},
                                                               {0x41, 0x41}})
        EXPECT_EQ(ShiftJisToJis(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)), 0);
    static_assert(JisToShiftJis(0x21, 0x21) == 0x8140 && ShiftJisToJis(0xEF, 0xFC) == 0x7E7E);
}

TEST(Mbcs, CompareNoCaseN) {
    struct Case {
        std::string a, b;
        std::size_t n;
        bool doubleByte;
        int sign;
    };
    const std::vector<Case> cases = {
        {"abc", "ABD", 2, false, 0},
        {"abc", "ABD", 3, false, -1},
        {"abc", "ABC", 10, false, 0},
        {"ab", "abc", 3, false, -1},  // the end of a view is a NUL
        {"abc", "ab", 3, false, 1},
        {"_", "A", 1, false, -1},  // letters fold to lower case, below "_"
        {"x", "y", 0, false, 0},
        {std::string("a\0x", 3), std::string("a\0y", 3), 3, false, 0},
        // "ア" 0x8341 and "ャ" 0x8361: their trail bytes look like "A" and "a".
        {Bytes({0x83, 0x41}), Bytes({0x83, 0x61}), 2, true, -1},
        {Bytes({0x83, 0x41}), Bytes({0x83, 0x61}), 2, false, 0},
        {Bytes({0x83, 0x41, 'A'}), Bytes({0x83, 0x41, 'a'}), 3, true, 0},
        {Bytes({0x82, 0x82, 'A'}), Bytes({0x82, 0x82, 'a'}), 3, true, 0},  // a trail byte that is a lead
        {Bytes({0x82, 0xA0}), Bytes({0xB1}), 2, true, 1},  // a double-byte character is one code
        {Bytes({0x82, 0xA0}), Bytes({0xB1}), 2, false, -1},
        {Bytes({0x82, 0xA0}), Bytes({0x82, 0xA2}), 1, true, 0},  // a pair cut by n
        {Sj("ＡＢ"), Sj("ａｂ"), 4, true, -1},                   // full-width letters do not fold
        {Bytes({0x81, 'A'}), Bytes({0x81, 'a'}), 2, true, -1},
        {Bytes({0x81, 0x0D, 'A'}), Bytes({0x81, 0x0D, 'a'}), 3, true, 0},  // a lone lead byte
    };
    for (const Case& c : cases) {
        const int r = CompareNoCaseN(c.a, c.b, c.n, c.doubleByte);
        EXPECT_EQ((r > 0) - (r < 0), c.sign)
            << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b) << " " << c.n;
    }
}
