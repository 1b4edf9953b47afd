/*
 * Checks how a macro source line becomes tokens and editor colours. PrepareMacroLine first
 * upper-cases the line and cuts its comment, then NextMacroToken is called repeatedly on the
 * prepared text with one running position; Tokens joins the two steps and Codes keeps only the
 * token codes. ColorMacroLine takes the raw line instead and fills two parallel arrays closed by a
 * zero pair. Double-byte characters come up throughout, since their second byte can look like a
 * caret, a backslash or a letter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "macro/macro_token.h"
#include "platform/codepage.h"

using namespace macro;

namespace {

struct Tok {
    uint32_t code;
    std::string text;
    int64_t value;
};

// The closing MT_END stays in the result, so a line with one word gives two entries.
std::vector<Tok> Tokens(std::string_view source) {
    std::string line = PrepareMacroLine(source);
    std::vector<Tok> out;
    std::size_t pos = 0;
    // A tokeniser that stops advancing pos would otherwise hang the test; here the list just ends
    // after 1000 entries without MT_END.
    for (int guard = 0; guard < 1000; ++guard) {
        Tok t;
        t.code = NextMacroToken(line, pos, t.text, t.value);
        out.push_back(t);
        if (t.code == MT_END) break;
    }
    return out;
}

std::vector<uint32_t> Codes(std::string_view source) {
    std::vector<uint32_t> codes;
    for (const Tok& t : Tokens(source)) codes.push_back(t.code);
    return codes;
}

}  // namespace

TEST(MacroKeywords, TheTableIsSortedAndEveryWordIsFoundAtItsToken) {
    for (int i = 0; i < kMacroKeywordCount; ++i) {
        std::string_view word = MacroKeywordTable[i].word;
        if (i > 0) {
            EXPECT_LT(MacroKeywordTable[i - 1].word, word);
        }
        EXPECT_LE(word.size(), kMacroKeywordMaxLength);
        std::string line(word);
        std::size_t pos = 0;
        // A keyword's token is its table index added to MT_KEYWORD_FIRST, so a word inserted in
        // the middle shifts the code of each word after it.
        EXPECT_EQ(LookupKeyword(line, pos), MT_KEYWORD_FIRST + static_cast<uint32_t>(i)) << word;
        EXPECT_EQ(pos, word.size()) << word;
        // In lower case in a source line too, and the loader's tokens agree.
        std::string lower;
        for (char c : word) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
        auto toks = Tokens(lower + " x");
        if (word == "REM") {
            EXPECT_EQ(toks[0].code, MT_END);
        } else if (word == "READ" || word == "LINE") {
            // READ WRITE and LINE INPUT fuse into single tokens, as LinesToTokens shows. With x
            // behind them the first words must keep their own codes.
            EXPECT_EQ(toks[0].code, MT_KEYWORD_FIRST + static_cast<uint32_t>(i));
        } else {
            EXPECT_EQ(toks[0].code, MT_KEYWORD_FIRST + static_cast<uint32_t>(i)) << word;
        }
    }
    EXPECT_EQ(MT_KEYWORD_FIRST + kMacroKeywordCount - 1, MT_KEYWORD_LAST);
}

TEST(MacroKeywords, AttributesOfSampleWordsAndOfTheOtherTokens) {
    struct Case {
        const char* word;
        uint32_t attributes;
    } cases[] = {
        {"PRINT", 0x008}, {"LEFT", 0x011}, {"NOW", 0x033}, {"TIMEOUT", 0x07A}, {"SEND", 0x088},
        {"TERMKANJI", 0x1FA}, {"INPUT", 0x019}, {"PUSHSETTINGS", 0x188}, {"MOD", 0x000}, {"INIFILE", 0x079},
        {"ONLINE", 0x0BA}, {"LOGNAME", 0x0F9},
    };
    for (const Case& c : cases) EXPECT_EQ(MacroTokenAttributes(KeywordToken(c.word)), c.attributes) << c.word;
    for (uint32_t t : {MT_END, MT_NAME, MT_INT_NAME, MT_STR_NAME, MT_LINE_INPUT})
        EXPECT_EQ(MacroTokenAttributes(t), MTA_STATEMENT) << t;
    for (uint32_t t : {MT_INTEGER, MT_STRING, MT_UNKNOWN, MT_EQUAL, MT_READ_WRITE, MT_DOLLAR_INCLUDE})
        EXPECT_EQ(MacroTokenAttributes(t), 0u) << t;
    // INIFILE keeps its table position; $INCLUDE has a code of its own.
    EXPECT_EQ(KeywordToken("INIFILE"), 134u);
    EXPECT_NE(MT_DOLLAR_INCLUDE, 134u);
}

// A suffix belongs to its word: n% and n& are integer names and left$ is the plain LEFT keyword,
// while a % or $ standing alone is a token of its own. $includex is not the directive and falls
// apart into a dollar and a name. The full-width blank, 0x81 0x40, separates x from y as a space
// would.
TEST(MacroTokeniser, LinesToTokens) {
    struct Case {
        const char* source;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"print x", {kw::PRINT, MT_NAME, MT_END}},
        {"PRINT X", {kw::PRINT, MT_NAME, MT_END}},
        {"a$ = left$(b$, 2)", {MT_STR_NAME, MT_EQUAL, KeywordToken("LEFT"), MT_LPAREN, MT_STR_NAME, MT_COMMA, MT_INTEGER, MT_RPAREN, MT_END}},
        {"asc$", {MT_STR_NAME, MT_END}},
        {"n% = 1 ' note", {MT_INT_NAME, MT_EQUAL, MT_INTEGER, MT_END}},
        {"n& = 1 REM note", {MT_INT_NAME, MT_EQUAL, MT_INTEGER, MT_END}},
        {"a <> b != c", {MT_NAME, MT_NOT_EQUAL, MT_NAME, MT_NOT_EQUAL, MT_NAME, MT_END}},
        {"a == b <= c >= d < e > f", {MT_NAME, MT_EQUAL, MT_NAME, MT_LESS_EQUAL, MT_NAME, MT_GREATER_EQUAL, MT_NAME, MT_LESS, MT_NAME, MT_GREATER, MT_NAME, MT_END}},
        {"# % ( ) * + , - / : ; \\ & $", {MT_HASH, MT_PERCENT, MT_LPAREN, MT_RPAREN, MT_STAR, MT_PLUS, MT_COMMA, MT_MINUS, MT_SLASH, MT_COLON, MT_SEMICOLON, MT_BACKSLASH, MT_AMPERSAND, MT_DOLLAR, MT_END}},
        {"$include \"x.mac\"", {MT_DOLLAR_INCLUDE, MT_STRING, MT_END}},
        {"$includex", {MT_DOLLAR, MT_NAME, MT_END}},
        {"open f for read write as #1", {KeywordToken("OPEN"), MT_NAME, kw::FOR, MT_READ_WRITE, kw::AS, MT_HASH, MT_INTEGER, MT_END}},
        {"line input #1, a$", {MT_LINE_INPUT, MT_HASH, MT_INTEGER, MT_COMMA, MT_STR_NAME, MT_END}},
        {"line x", {kw::LINE, MT_NAME, MT_END}},
        {"print \"abc", {kw::PRINT, MT_UNKNOWN, MT_END}},
        {"x = 1 ! 2", {MT_NAME, MT_EQUAL, MT_INTEGER, MT_UNKNOWN, MT_INTEGER, MT_END}},
        {"&hG1", {MT_NAME, MT_END}},
        {"\t x\x81\x40y", {MT_NAME, MT_NAME, MT_END}},
        {"_a1 9b", {MT_NAME, MT_INTEGER, MT_NAME, MT_END}},
    };
    for (const Case& c : cases) EXPECT_EQ(Codes(c.source), c.codes) << c.source;
}

// A value past 2147483647 is held there instead of wrapping, so &HFFFFFFFF does not become -1.
// Text keeps the digits as written, without the &H, and so still tells 2147483648 from 2147483647.
// For Abc_9% the text is upper-cased and drops the suffix; only the code records it.
TEST(MacroTokeniser, NumbersSaturateAndNamesAndLiteralsKeepTheirText) {
    struct Case {
        const char* source;
        uint32_t code;
        int64_t value;
        std::string text;
    } cases[] = {
        {"&H1F", MT_INTEGER, 31, "1F"},
        {"&HFFFFFFFF", MT_INTEGER, 2147483647, "FFFFFFFF"},
        {"99999999999", MT_INTEGER, 2147483647, "99999999999"},
        {"2147483647", MT_INTEGER, 2147483647, "2147483647"},
        {"2147483648", MT_INTEGER, 2147483647, "2147483648"},
        {"Abc_9%", MT_INT_NAME, 0, "ABC_9"},
        {"\"abc\"", MT_STRING, 0, "abc"},
        {"\"A^MB\"", MT_STRING, 0, "A\rB"},
        {"\"^^\"", MT_STRING, 0, "^"},
        {"\"^?\"", MT_STRING, 0, "\x7f"},
        {"\"^1\"", MT_STRING, 0, "^1"},
        {"\"^[[0m\"", MT_STRING, 0, "\x1b[0m"},
        {"\"^a^z\"", MT_STRING, 0, std::string("\x01\x1a")},
        {"\"say ^\"hi^\"\"", MT_STRING, 0, "say \"hi\""},
        {"\"^@\"", MT_STRING, 0, std::string(1, '\0')},
        // A trail byte that is a caret, a backslash or a lower-case letter stays as it is.
        {"\"\x83\x5e\x95\x5c\x83\x61\"", MT_STRING, 0, "\x83\x5e\x95\x5c\x83\x61"},
    };
    // In a literal a caret and a letter make a control character: M is 0x4D, less 0x40 gives 0x0D,
    // and lower-case ^a gives 0x01. ^^ is a single caret, ^" is a quote that does not close the
    // literal, and ^1 stands for nothing, so both characters stay.
    for (const Case& c : cases) {
        auto toks = Tokens(c.source);
        ASSERT_GE(toks.size(), 2u) << c.source;
        EXPECT_EQ(toks[0].code, c.code) << c.source;
        EXPECT_EQ(toks[0].value, c.value) << c.source;
        EXPECT_EQ(toks[0].text, c.text) << c.source;
        EXPECT_EQ(toks[1].code, MT_END) << c.source;
    }
}

TEST(MacroTokeniser, LinePreparation) {
    struct Case {
        std::string source;
        std::string prepared;
    } cases[] = {
        {"print \"abc\" 'comment", "PRINT \"abc\" "},
        {"x = \"it's\" ' gone", "X = \"it's\" "},
        {"x = \"a^\"b\" c", "X = \"a^\"b\" C"},
        {"x = ^'y", "X = ^'Y"},
        {"a\nb", "A"},
        {"ab\x83", "AB"},
        {"\x83\x61z", "\x83\x61Z"},
        {"\"\x83\x22\" x", "\"\x83\x22\" X"},
    };
    // Upper-casing skips literals and trail bytes: 0x83 0x61 keeps its 0x61 though that alone is
    // the letter a, and 0x22 after 0x83 does not close the literal. A caret shields the next
    // character, so ^' starts no comment. A lead byte that ends the line without a trail is
    // dropped.
    for (const Case& c : cases) EXPECT_EQ(PrepareMacroLine(c.source), c.prepared) << c.source;
}

TEST(MacroTokeniser, RandomCodePage932LinesKeepEveryByteOfTheirLiterals) {
    std::mt19937 rng(932);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 2000; ++round) {
        std::string body;
        int chars = pick(0, 60);
        for (int i = 0; i < chars; ++i) {
            if (pick(0, 2) == 0) {
                // The list has no quote and no caret: either could close or alter the literal, and
                // its text would no longer equal body. A caret or backslash still turns up as a
                // trail byte, which must stay untouched.
                static const char plain[] = "abcxyzABC019 !#$%&()*+,-./:;<=>?@[]_{|}~";
                body.push_back(plain[pick(0, sizeof plain - 2)]);
            } else {
                int lead = pick(0, 1) ? pick(0x81, 0x9F) : pick(0xE0, 0xFC);
                int trail = pick(0, 1) ? pick(0x40, 0x7E) : pick(0x80, 0xFC);
                body.push_back(static_cast<char>(lead));
                body.push_back(static_cast<char>(trail));
            }
        }
        std::string source = "print \"" + body + "\" ' " + body;
        auto toks = Tokens(source);
        ASSERT_EQ(toks.size(), 3u) << source;
        EXPECT_EQ(toks[0].code, kw::PRINT);
        EXPECT_EQ(toks[1].code, MT_STRING);
        EXPECT_EQ(toks[1].text, body);
        // The same characters outside a literal are skipped whole: no token starts at a trail byte.
        std::string bare;
        std::size_t visible = 0;  // the full-width blank is a blank
        for (std::size_t i = 0; i < body.size();) {
            std::size_t n = platform::codepage::CharLength(body, i);
            if (n == 2) {
                bare.append(body, i, 2);
                if (body.compare(i, 2, "\x81\x40") != 0) ++visible;
            }
            i += n;
        }
        auto skipped = Tokens(bare);
        for (const Tok& t : skipped) EXPECT_TRUE(t.code == MT_UNKNOWN || t.code == MT_END) << t.code;
        EXPECT_EQ(skipped.size(), visible + 1);
        // Colouring never writes past the runs it was given.
        int offsets[8], kinds[8];
        int runs = ColorMacroLine(source, offsets, kinds, 8);
        // Eight slots hold at most seven runs, since the closing zero pair takes one.
        EXPECT_LE(runs, 7);
        EXPECT_EQ(kinds[runs], 0);
    }
}

TEST(MacroColour, RunsOfEditorLines) {
    struct Case {
        std::string line;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {"PRINT PRINT", {{0, 5}, {6, 5}}},
        {"x = 1", {}},
        {"x = print", {{4, 5}}},
        {"print x", {{0, 5}, {6, 1}}},
        {"print \"a\" \"b\" x", {{0, 5}, {6, 6}, {14, 1}}},
        {"print \"a^\"b\"", {{0, 5}, {6, 6}}},
        {"x = 1 ' note", {{6, 4}}},
        {"x = 1 rem note", {{6, 4}}},
        {"$include \"a\"", {{0, 5}, {9, 6}}},
        {"if x then ^'", {{0, 5}, {3, 1}, {5, 5}}},
        {"print \"\x95\x5c\" 'x", {{0, 5}, {6, 6}, {11, 4}}},
    };
    // Each run is an offset and a kind: 5 keyword, 6 literal, 4 comment, 1 normal. Normal text
    // ahead of the first run is not reported, so x = 1 gives none. Neighbouring literals share a
    // run: in print "a" "b" x the one at 6 lasts until x at 14. Two keywords in a row get a run
    // each.
    for (const Case& c : cases) {
        int offsets[86], kinds[86];
        int n = ColorMacroLine(c.line, offsets, kinds, 86);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < n; ++i) got.emplace_back(offsets[i], kinds[i]);
        EXPECT_EQ(got, c.runs) << c.line;
        EXPECT_EQ(offsets[n], 0);
        EXPECT_EQ(kinds[n], 0);
    }
}

TEST(MacroColour, ALongLineKeepsItsFirstRunsAndNeverWritesPastTheArrays) {
    std::string line;
    for (int i = 0; i < 200; ++i) line += "print x ";
    // Four spare slots filled with -7 lie past the 86 handed over, so that a write beyond the
    // limit shows.
    std::vector<int> offsets(86 + 4, -7), kinds(86 + 4, -7);
    int n = ColorMacroLine(line, offsets.data(), kinds.data(), 86);
    EXPECT_EQ(n, 85);
    for (int i = 0; i < n; ++i) {
        // Each "print x " takes eight bytes and two runs, so run 3 is the x at 8 + 6 = 14. The 200
        // repeats would need 400 runs; 85 fit beside the closing pair.
        EXPECT_EQ(offsets[i], (i / 2) * 8 + (i % 2) * 6);
        EXPECT_EQ(kinds[i], i % 2 ? kColorNormal : kColorKeyword);
    }
    EXPECT_EQ(kinds[85], 0);
    for (int i = 86; i < 90; ++i) EXPECT_EQ(offsets[i], -7);
}
