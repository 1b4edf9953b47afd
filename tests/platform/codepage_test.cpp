/*
 * Checks the CP932 conversions and the UTF-8 encoder against two kinds of reference: iconv run
 * over whole ranges, and hand-written tables of edge cases. The exhaustive tests walk every 16-bit
 * code, every BMP character and every Unicode scalar value, so a wrong table entry shows as a
 * mismatch at its exact number. The table tests pin down what iconv does not settle, such as how
 * many replacement characters a bad sequence yields and when the lossless flag is cleared. Iconv
 * and Bytes supply the reference converter and raw byte strings to the tests that need them.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace cp = platform::codepage;

namespace {

// iconv itself, one conversion at a time: the reference every table entry must agree with.
class Iconv {
  public:
    // iconv_open takes the target encoding first, and the constructor keeps that order:
    // Iconv("UTF-16LE", "CP932") decodes CP932.
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open yields the value -1 cast to iconv_t, which is no descriptor and must
        // not be closed.
        if (ok()) iconv_close(cd_);
    }
    // The object owns the descriptor; a copy would close it a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // False when iconv refuses any of the input.
    bool Convert(const std::string& in, std::string& out) {
        // Returns the descriptor to its initial state, so that a conversion refused halfway leaves
        // nothing behind for the next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv wants a pointer to non-const input and moves it forward, so it works on a copy.
        std::string src = in;
        char buf[256];
        char* inPtr = src.data();
        size_t inLeft = src.size();
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        // A result of -1 covers invalid and truncated input as well as output beyond the 256 bytes
        // of buf, so inputs must be short. A positive result counts approximated characters and is
        // accepted, which is why the yen sign can have an expected code although it does not read
        // back.
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        // iconv has moved outPtr just past the last byte written; nothing terminates the output.
        out.assign(buf, outPtr);
        return true;
    }

  private:
    iconv_t cd_;
};

// Takes ints so that values above 0x7F can stand in a braced list without a cast each. Zero bytes
// are kept, unlike in a string built from a plain literal.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace

TEST(CodePage, EveryCodeDecodesAsIconvDoes) {
    Iconv dec("UTF-16LE", "CP932");
    ASSERT_TRUE(dec.ok());
    int mapped = 0;
    for (unsigned code = 0; code < 0x10000; ++code) {
        // Codes below 0x100 are tried as one byte, the others as lead and trail: 0x82A0 becomes
        // the bytes 82 A0.
        const bool pair = code >= 0x100;
        const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
        // A code that is no character of its own decodes to nothing or to two characters.
        char16_t expected = 0;
        std::string out;
        // Exactly two bytes means one UTF-16 unit, low byte first: 42 30 gives 0x3042. The code
        // 0x4142 decodes to "AB", four bytes, and so keeps the expected value 0.
        if (dec.Convert(pair ? Bytes({lead, trail}) : Bytes({trail}), out) && out.size() == 2)
            expected =
                static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
        // ASSERT stops at the first wrong entry instead of reporting up to 65536 of them.
        ASSERT_EQ(cp::CharToUtf16(static_cast<uint16_t>(code)), expected) << std::hex << code;
        // Without this count the test would also pass if iconv and the table both mapped next to
        // nothing. Code 0 decodes to NUL and is not counted.
        if (expected != 0) ++mapped;
    }
    // 128 ASCII, 63 half-width katakana, JIS X 0208 with the NEC and IBM rows, 1880 user-defined codes.
    EXPECT_GT(mapped, 9000);
}

TEST(CodePage, EveryBmpCharacterEncodesAsIconvDoes) {
    Iconv enc("CP932", "UTF-16LE");
    ASSERT_TRUE(enc.ok());
    // Starts at 1 because 0 is also the result for a character without a code; NUL is checked on
    // its own after the loop.
    for (unsigned ch = 1; ch < 0x10000; ++ch) {
        uint16_t expected = 0;
        std::string out;
        // Surrogates are no characters by themselves, so they keep the expected value 0 without
        // asking iconv.
        if ((ch < 0xD800 || ch > 0xDFFF) &&
            enc.Convert(Bytes({static_cast<int>(ch & 0xFF), static_cast<int>(ch >> 8)}), out)) {
            ASSERT_TRUE(out.size() == 1 || out.size() == 2) << std::hex << ch;
            // Two bytes are joined with the lead byte on top: 82 A0 gives 0x82A0. A single byte
            // stays below 0x100, so the value also tells the length.
            expected =
                out.size() == 1
                    ? static_cast<uint8_t>(out[0])
                    : static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
        }
        ASSERT_EQ(cp::Utf16ToChar(static_cast<char16_t>(ch)), expected) << std::hex << ch;
    }
    EXPECT_EQ(cp::Utf16ToChar(0), 0);
}

TEST(CodePage, TrapsOfTheCodePage) {
    EXPECT_EQ(cp::CharToUtf16(0x5C), u'\\');  // not the yen sign of plain Shift-JIS
    EXPECT_EQ(cp::CharToUtf16(0x7E), u'~');
    EXPECT_EQ(cp::CharToUtf16(0xA1), u'\uFF61');
    EXPECT_EQ(cp::CharToUtf16(0xDF), u'\uFF9F');
    // 0x81 and 0xFC are lead bytes, which mean nothing without a trail byte; the other five are no
    // characters at all.
    for (uint16_t invalid : {0x80, 0xA0, 0xFD, 0xFE, 0xFF, 0x81, 0xFC})
        EXPECT_EQ(cp::CharToUtf16(invalid), 0);
    // NEC-selected IBM extension and IBM extension are one character, written back as the IBM code.
    EXPECT_EQ(cp::CharToUtf16(0xEEEF), u'\u2170');
    EXPECT_EQ(cp::CharToUtf16(0xFA40), u'\u2170');
    // Two codes decode to U+2170 but only one can be written, so 0xEEEF does not survive a round
    // trip as bytes though its text does.
    EXPECT_EQ(cp::Utf16ToChar(u'\u2170'), 0xFA40);
    EXPECT_EQ(cp::Utf16ToChar(u'\u3042'), 0x82A0);
    EXPECT_EQ(cp::Utf16ToChar(u'\uFF71'), 0xB1);
    EXPECT_EQ(cp::Utf16ToChar(char16_t{0xD800}), 0);
}

TEST(CodePage, CharLengthPairsOnlyLeadAndTrail) {
    // Offsets: 0 is 'a', 1 and 2 are a pair, 3 is a lead byte before the CR at 4, and 5 is a lead
    // byte at the end. Offset 6 is the size, where the length is 0.
    const std::string s = Bytes({'a', 0x82, 0xA0, 0x81, 0x0D, 0x81});
    EXPECT_EQ(cp::CharLength(s, 0), 1u);
    EXPECT_EQ(cp::CharLength(s, 1), 2u);
    EXPECT_EQ(cp::CharLength(s, 3), 1u);  // a lead byte before CR stands alone
    EXPECT_EQ(cp::CharLength(s, 5), 1u);  // and so does one at the end
    EXPECT_EQ(cp::CharLength(s, 6), 0u);
}

TEST(CodePage, ToUtf16ReplacesInvalidInput) {
    struct Case {
        std::string cp932;
        std::u16string utf16;
        bool lossless;
    };
    const std::vector<Case> cases = {
        {"", u"", true},
        {Bytes({'a', 0, 'b'}), std::u16string(u"a\0b", 3), true},
        {Bytes({0x82, 0xA0, 0x8A, 0xBF, 0xB1}), u"あ漢ｱ", true},
        {Bytes({0x82}), u"\uFFFD", false},                  // lone lead byte at the end
        {Bytes({0x82, 0x0D, 0x0A}), u"\uFFFD\r\n", false},  // the line end survives
        {Bytes({0x81, 0x3F}), u"\uFFFD?", false},           // 0x3F is no trail byte
        {Bytes({0x85, 0x40, 'x'}), u"\uFFFDx", false},      // an unmapped pair is one character
        {Bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {Bytes({0xED, 0x40, 0xFA, 0x5C}), u"\u7E8A\u7E8A", true},
        {Bytes({0xF0, 0x40}), u"\uE000", true},  // user-defined area
    };
    for (const Case& c : cases) {
        // Starts true because the conversion clears the flag on a loss but does not set it on
        // success.
        bool lossless = true;
        EXPECT_EQ(cp::ToUtf16(c.cp932, &lossless), c.utf16);
        EXPECT_EQ(lossless, c.lossless) << testing::PrintToString(c.cp932);
        // The flag is optional, and leaving it out must not change the text.
        EXPECT_EQ(cp::ToUtf16(c.cp932), c.utf16);
    }
}

TEST(CodePage, FromUtf16ReplacesWhatCp932Lacks) {
    struct Case {
        std::u16string utf16;
        std::string cp932;
        bool lossless;
    };
    // A result is lossless only if it reads back as the same text. U+00A5 is written as 0x5C,
    // which decodes to a backslash, so the flag is cleared although no "?" appears.
    const std::vector<Case> cases = {
        {u"", "", true},
        {std::u16string(u"a\0b", 3), Bytes({'a', 0, 'b'}), true},
        {u"あ\\~ｱ", Bytes({0x82, 0xA0, 0x5C, 0x7E, 0xB1}), true},
        {u"\u7E8A", Bytes({0xFA, 0x5C}), true},
        {u"é", "?", false},
        {u"\U0001F600x", "?x", false},                // a surrogate pair is one character
        {std::u16string{0xD800, u'x'}, "?x", false},  // lone high surrogate
        {std::u16string{0xDC00}, "?", false},         // lone low surrogate
        {std::u16string{0xD800}, "?", false},         // high surrogate at the end
        {u"\uFFFD", "?", false},
        {u"¥", "\\", false},  // iconv's approximation reads back as "\"
        {u"\u2014", Bytes({0x81, 0x5C}), false},
    };
    for (const Case& c : cases) {
        bool lossless = true;
        EXPECT_EQ(cp::FromUtf16(c.utf16, &lossless), c.cp932);
        EXPECT_EQ(lossless, c.lossless) << testing::PrintToString(c.cp932);
    }
}

TEST(CodePage, FromUtf8ReplacesEachIllFormedSubsequence) {
    struct Case {
        std::string utf8;
        std::string cp932;
        bool lossless;
    };
    // The number of "?" follows the longest valid beginning of a sequence. E3 81 could still be
    // completed, so it counts once; E0 must be followed by A0 to BF, so E0 80 AF breaks at once
    // and gives three. F4 allows at most 8F next, so F4 90 80 80 gives four.
    const std::vector<Case> cases = {
        {"abc", "abc", true},
        {"日本", Bytes({0x93, 0xFA, 0x96, 0x7B}), true},
        {Bytes({0x80}), "?", false},                       // stray continuation byte
        {Bytes({0xC0, 0xAF}), "??", false},                // overlong "/": C0 never starts anything
        {Bytes({0xE0, 0x80, 0xAF}), "???", false},         // overlong three-byte form
        {Bytes({0xED, 0xA0, 0x80}), "???", false},         // an encoded surrogate
        {Bytes({0xE3, 0x81}), "?", false},                 // truncated at the end
        {Bytes({0xE3, 0x81, 'a'}), "?a", false},           // truncated before ASCII
        {Bytes({0xF4, 0x90, 0x80, 0x80}), "????", false},  // past U+10FFFF
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), "?", false},     // outside the BMP
        {Bytes({0xFF, 'x'}), "?x", false},
    };
    for (const Case& c : cases) {
        bool lossless = true;
        EXPECT_EQ(cp::FromUtf8(c.utf8, &lossless), c.cp932) << testing::PrintToString(c.utf8);
        EXPECT_EQ(lossless, c.lossless) << testing::PrintToString(c.utf8);
    }
}

// One flag can therefore be passed through several conversions and tell at the end whether any of
// them lost something.
TEST(CodePage, LosslessIsOnlyEverClearedNeverSet) {
    bool lossless = false;
    cp::ToUtf16("abc", &lossless);
    EXPECT_FALSE(lossless);
}

TEST(CodePage, JapaneseTextRoundTripsThroughUtf8) {
    const std::vector<std::string> texts = {
        "日本語のテキスト、カタカナとｶﾀｶﾅ。",
        "①②③ⅰⅱ㈱№℡∵≒≡∫∮√⊥∠∟⊿∵∩∪",  // NEC specials
        "髙﨑纊褜鍈銈",            // IBM extensions
        "ＡＢＣ０１２　全角空白、ー長音",
        "C:\\path\\表示.txt ~ tilde",  // 0x5C as trail byte of 表 and as itself
    };
    Iconv toCp932("CP932", "UTF-8");
    for (const std::string& utf8 : texts) {
        bool lossless = true;
        const std::string cp932 = cp::FromUtf8(utf8, &lossless);
        EXPECT_TRUE(lossless) << utf8;
        EXPECT_EQ(cp::ToUtf8(cp932, &lossless), utf8);
        EXPECT_TRUE(lossless) << utf8;
        // Going through UTF-16 and back must give the same text as decoding once, which ties
        // FromUtf16 to the UTF-8 path tested above it.
        EXPECT_EQ(cp::ToUtf16(cp932), cp::ToUtf16(cp::FromUtf16(cp::ToUtf16(cp932))));
        // The same bytes iconv writes.
        std::string expected;
        ASSERT_TRUE(toCp932.Convert(utf8, expected)) << utf8;
        EXPECT_EQ(cp932, expected);
    }
}

TEST(CodePage, ToUtf8OfInvalidBytesWritesReplacementCharacter) {
    bool lossless = true;
    // 0x20 is no trail byte, so only the 0x82 is replaced and the space after it stays.
    EXPECT_EQ(cp::ToUtf8(Bytes({'a', 0x82, ' ', 0xFF}), &lossless), "a\uFFFD \uFFFD");
    EXPECT_FALSE(lossless);
    EXPECT_EQ(cp::ToUtf8(Bytes({0xB1, 0x81, 0x40, 0x7F})), "ｱ\u3000\x7f");
}

// The one UTF-8 encoder, at the edges of each length and for what is no character.
TEST(Utf8Encoder, WritesEachLengthAndReplacesWhatIsNoCharacter) {
    const struct {
        char32_t cp;
        std::string utf8;
    } cases[] = {
        {0x00, Bytes({0x00})},
        {U'A', "A"},
        {0x7F, Bytes({0x7F})},
        {0x80, Bytes({0xC2, 0x80})},
        {0x7FF, Bytes({0xDF, 0xBF})},
        {0x800, Bytes({0xE0, 0xA0, 0x80})},
        {0x3042, Bytes({0xE3, 0x81, 0x82})},
        {0xD7FF, Bytes({0xED, 0x9F, 0xBF})},
        {0xD800, Bytes({0xEF, 0xBF, 0xBD})},  // surrogates: halves of a pair, no characters
        {0xDBFF, Bytes({0xEF, 0xBF, 0xBD})},
        {0xDC00, Bytes({0xEF, 0xBF, 0xBD})},
        {0xDFFF, Bytes({0xEF, 0xBF, 0xBD})},
        {0xE000, Bytes({0xEE, 0x80, 0x80})},
        {0xFFFD, Bytes({0xEF, 0xBF, 0xBD})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x10FFFF, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x110000, Bytes({0xEF, 0xBF, 0xBD})},  // past Unicode
        {0xFFFFFFFF, Bytes({0xEF, 0xBF, 0xBD})},
    };
    for (const auto& c : cases) {
        // One byte longer than the longest encoding; the last '#' is a guard that shows a write
        // past the limit.
        char out[cp::kMaxUtf8Bytes + 1] = {'#', '#', '#', '#', '#'};
        const int n = cp::EncodeUtf8(c.cp, out);
        // Built from the returned length because a terminator is not relied on; U+0000 must come
        // out as one zero byte.
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.utf8)
            << std::hex << static_cast<uint32_t>(c.cp);
        EXPECT_EQ(out[cp::kMaxUtf8Bytes], '#')
            << std::hex << static_cast<uint32_t>(c.cp);  // nothing past the fourth byte
        // Appending must keep what the string already holds, hence the "x" in front.
        std::string appended = "x";
        cp::AppendUtf8(c.cp, appended);
        EXPECT_EQ(appended, "x" + c.utf8) << std::hex << static_cast<uint32_t>(c.cp);
    }
}

TEST(Utf8Encoder, EveryCharacterEncodesAsIconvDoes) {
    std::u32string all;
    // Leaves out the 2048 surrogates, which iconv would refuse, so 1,112,064 characters remain.
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch)
        if (ch < 0xD800 || ch > 0xDFFF) all.push_back(ch);
    std::string ours;
    for (char32_t ch : all) cp::AppendUtf8(ch, ours);

    iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in;
    // Spells out UTF-32LE byte by byte, so the input does not depend on the byte order of the
    // machine.
    for (char32_t ch : all)
        for (int i = 0; i < 4; ++i) in.push_back(static_cast<char>((ch >> (8 * i)) & 0xFF));
    // No character needs more than four UTF-8 bytes, so the output always fits and one call to
    // iconv is enough.
    std::string theirs(all.size() * 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = theirs.data();
    size_t outLeft = theirs.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the assertions, since a failing ASSERT returns from the test at once.
    iconv_close(cd);
    ASSERT_NE(done, static_cast<size_t>(-1));
    ASSERT_EQ(inLeft, 0u);
    theirs.resize(theirs.size() - outLeft);
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes instead of two strings of
    // 4,382,592 bytes.
    EXPECT_TRUE(ours == theirs) << ours.size() << " bytes, iconv " << theirs.size();
}

TEST(Utf8Encoder, Utf16JoinsPairsAndReplacesEachHalfWithoutItsOther) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"A\u3042", Bytes({'A', 0xE3, 0x81, 0x82})},
        {{0xD83D, 0xDE00}, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {{0xDBFF, 0xDFFF}, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},  // U+10FFFF
        {{0xFFFF}, Bytes({0xEF, 0xBF, 0xBF})},
        {{0xD800}, Bytes({0xEF, 0xBF, 0xBD})},                            // a high half at the end
        {{0xD800, u'x'}, Bytes({0xEF, 0xBF, 0xBD, 'x'})},                 // ... or before a character
        {{0xDC00, u'x'}, Bytes({0xEF, 0xBF, 0xBD, 'x'})},                 // a low half alone
        {{0xDE00, 0xD83D}, Bytes({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},  // the halves the wrong way round
        {{0xD83D, 0xD83D, 0xDE00}, Bytes({0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp::Utf16ToUtf8(c.utf16), c.utf8) << c.utf16.size();
        std::string appended = "x";
        cp::AppendUtf16AsUtf8(c.utf16, appended);
        EXPECT_EQ(appended, "x" + c.utf8) << c.utf16.size();
    }
}
