/*
 * Checks the macro language's built-in functions by printing one expression per table row and
 * comparing the run's result and output. RunCases turns a row into a PRINT program, hands it to
 * RunMacroText and looks at the text only when the run should succeed. Rows that depend on local
 * time belong to the MacroDates fixture, which fixes the time zone for the process before a test
 * and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "tests/macro/macro_run_fixture.h"

using namespace macro;

namespace {

// "あい" and "ア": two and one double-byte characters; "\x81\x40" the full-width space, whose trail
// byte is "@".
#define AI "\x82\xA0\x82\xA2"

struct Case {
    const char* expression;
    int result;
    const char* printed;  // PRINT of the expression, CR shown as "\n"
};

// The line end that PRINT adds is appended here, so rows leave it out. Numbers that are not
// negative print with a leading blank, which is why a row expects " 2" and not "2". For a row that
// should fail, the printed field is not looked at.
void RunCases(const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        std::string program = std::string("PRINT ") + c.expression + "\n";
        MacroRunOutcome out = RunMacroText(program);
        EXPECT_EQ(out.result, c.result) << c.expression;
        if (c.result == MR_END) {
            EXPECT_EQ(out.printed, std::string(c.printed) + "\n") << c.expression;
        }
    }
}

}  // namespace

TEST(MacroFunctions, Strings) {
    // Plain names count characters and names ending in B count bytes, so LEFTB of 1 can return
    // half a character. Lengths and positions above 255 are refused, and only 255 bytes of the
    // text are used: MID from 250 of 300 leaves 255 - 250 + 1 = 6. INSTR counts from the start of
    // the text even when given a later starting point. STRING uses the low byte of a code, 321 -
    // 256 = 65, "A". CHR(33440) is 0x82A0, a double-byte character, but 41000 is 0xA028 and 0xA0
    // cannot be a lead byte.
    const Case cases[] = {
        {"LEN(\"" AI "\")", MR_END, " 2"},
        {"LENB(\"" AI "\")", MR_END, " 4"},
        {"LEFT(\"" AI "\", 1)", MR_END, "\x82\xA0"},
        {"LEFTB(\"" AI "\", 1)", MR_END, "\x82"},
        {"LEFT(\"abc\", 256)", IDS_ARG_OUT_OF_RANGE, ""},
        {"LEFT(\"abc\", -1)", IDS_ARG_OUT_OF_RANGE, ""},
        {"LEFTB(\"abc\", 256)", IDS_ARG_OUT_OF_RANGE, ""},
        {"RIGHT(\"ab" AI "\", 2)", MR_END, AI},
        {"RIGHT(\"ab" AI "\", 3)", MR_END, "b" AI},
        {"RIGHT(\"ab\", 9)", MR_END, "ab"},
        {"RIGHTB(\"abc\", 2)", MR_END, "bc"},
        {"MID(\"abcdef\", 2, 3)", MR_END, "bcd"},
        {"MID(\"abcdef\", 5)", MR_END, "ef"},
        {"MID(\"abc\", 0)", MR_END, ""},
        {"MID(\"abc\", 4)", MR_END, ""},
        {"MID(\"abc\", 1, 0)", MR_END, ""},
        {"MID(\"a" AI "b\", 3, 2)", MR_END, "\x82\xA2" "b"},
        {"MID(\"abc\", 256)", IDS_ARG_OUT_OF_RANGE, ""},
        {"MID(\"abc\", 1, 256)", IDS_ARG_OUT_OF_RANGE, ""},
        {"MIDB(\"abcdef\", 2, 2)", MR_END, "bc"},
        {"MIDB(\"abc\", 5)", MR_END, ""},
        {"MIDB(\"abc\", 0)", IDS_ARG_OUT_OF_RANGE, ""},
        // Only the first 255 bytes are looked at.
        {"LEN(MID(STRING(300, \"a\"), 250))", MR_END, " 6"},
        {"LEN(LEFT(STRING(300, \"a\"), 255))", MR_END, " 255"},
        {"INSTR(STRING(300, \"a\") & \"b\", \"b\")", MR_END, " 0"},
        {"INSTR(\"abcabc\", \"c\")", MR_END, " 3"},
        {"INSTR(4, \"abcabc\", \"c\")", MR_END, " 6"},
        {"INSTR(\"abc\", \"\")", MR_END, " 0"},
        {"INSTR(\"abc\", \"x\")", MR_END, " 0"},
        {"INSTR(0, \"abc\", \"a\")", IDS_ARG_OUT_OF_RANGE, ""},
        {"INSTR(2, \"abc\")", IDS_SYNTAX_ERROR, ""},
        {"INSTR(\"" AI "x\", \"x\")", MR_END, " 3"},
        {"INSTRB(\"" AI "x\", \"x\")", MR_END, " 5"},
        {"INSTR(2, \"" AI "x" AI "\", \"\x82\xA2\")", MR_END, " 2"},
        {"INSTRB(3, \"" AI "\", \"\x82\xA2\")", MR_END, " 3"},
        // A trail byte that equals the text searched for is no match for the character search.
        {"INSTR(\"\x81\x40\", \"@\")", MR_END, " 0"},
        {"INSTRB(\"\x81\x40\", \"@\")", MR_END, " 2"},
        {"TRIM(\"\x81\x40 a b \x81\x40 \")", MR_END, "a b"},
        {"LTRIM(\" \x81\x40x \")", MR_END, "x "},
        {"RTRIM(\" x \" & CHR(130))", MR_END, " x"},
        {"UCASE(\"ab\xB1z\x82\x81\")", MR_END, "AB\xB1Z\x82\x60"},
        {"LCASE(\"AbZ\x82\x60\")", MR_END, "abz\x82\x81"},
        {"SPACE(3) & \"|\"", MR_END, "   |"},
        {"SPACE(-4) & \"|\"", MR_END, "|"},
        {"SPACE(2000000000)", IDS_MACRO_FAILED, ""},
        {"STRING(3, \"xy\")", MR_END, "xxx"},
        {"STRING(2, 321)", MR_END, "AA"},
        {"STRING(0, \"x\") & \"|\"", MR_END, "|"},
        {"STRING(2, \"\")", IDS_ARG_OUT_OF_RANGE, ""},
        {"STRING(2, NOW)", IDS_SYNTAX_ERROR, ""},
        {"STRING(2000000000, \"x\")", IDS_MACRO_FAILED, ""},
        {"ASC(\"A\")", MR_END, " 65"},
        {"ASC(\"" AI "\")", MR_END, " 33440"},
        {"ASC(CHR(200))", MR_END, "-56"},
        {"ASC(\"\")", IDS_ARG_OUT_OF_RANGE, ""},
        {"CHR(65)", MR_END, "A"},
        {"CHR(-191)", MR_END, "A"},
        {"CHR(0) & \"|\"", MR_END, "|"},
        {"CHR(33440)", MR_END, "\x82\xA0"},
        {"CHR(256)", IDS_ARG_OUT_OF_RANGE, ""},
        {"CHR(41000)", IDS_ARG_OUT_OF_RANGE, ""},
        {"CHR(65536 + 33440)", IDS_ARG_OUT_OF_RANGE, ""},
        {"STR(5)", MR_END, "5"},
        {"STR(-5)", MR_END, "-5"},
        {"CSTR(12) & CSTR(\"a\")", MR_END, "12a"},
        {"CSTR()", IDS_SYNTAX_ERROR, ""},
        {"HEX(255)", MR_END, "FF"},
        {"HEX(0)", MR_END, "0"},
        {"HEX(-1)", MR_END, "FFFFFFFFFFFFFFFF"},
        // The call's shape.
        {"LEN \"a\"", IDS_SYNTAX_ERROR, ""},
        {"LEN(\"a\"", IDS_SYNTAX_ERROR, ""},
        {"LEN(\"a\", 1)", IDS_SYNTAX_ERROR, ""},
        {"LEN(1)", IDS_TYPE_MISMATCH, ""},
        {"LEFT(\"a\")", IDS_SYNTAX_ERROR, ""},
        {"TRUE() & \"\"", IDS_TYPE_MISMATCH, ""},
        {"TRUE(); FALSE", MR_END, "-1 0"},
        {"STR(TRUE(1))", IDS_SYNTAX_ERROR, ""},
    };
    // The size comes from the array itself, so a row can be added without changing a count.
    RunCases(cases, std::size(cases));
}

TEST(MacroFunctions, Numbers) {
    // VAL skips leading blanks and stops at the first character that is not a digit, so "  -12A"
    // gives -12. It finds &H in either case, even after other text, and a sign may follow it:
    // "&H-10" is -16. Results are held to the 32-bit range, so &HFFFFFFFF gives 2147483647 and not
    // -1.
    const Case cases[] = {
        {"VAL(\"&H1F\")", MR_END, " 31"},
        {"VAL(\"x&hff\")", MR_END, " 255"},
        {"VAL(\"  -12A\")", MR_END, "-12"},
        {"VAL(\"abc\")", MR_END, " 0"},
        {"VAL(\"\")", MR_END, " 0"},
        {"VAL(\"99999999999\")", MR_END, " 2147483647"},
        {"VAL(\"-99999999999\")", MR_END, "-2147483648"},
        {"VAL(\"&HFFFFFFFF\")", MR_END, " 2147483647"},
        {"VAL(\"&H-10\")", MR_END, "-16"},
        {"CINT(\"12\") + CLNG(34)", MR_END, " 46"},
        {"CLNG(\"&HFF\")", MR_END, " 255"},
        {"CINT(CTIME(86400))", MR_END, " 86400"},
        {"CINT()", IDS_SYNTAX_ERROR, ""},
    };
    RunCases(cases, std::size(cases));
}

// The zone of the whole test program is fixed here: local time is then the same on every machine.
class MacroDates : public ::testing::Test {
  protected:
    // The old value is copied because setenv may invalidate the pointer that getenv returned. The
    // rule set here is five hours behind UTC, and four from the second Sunday in March to the
    // first Sunday in November, so 16:00 UTC in May is local noon. tzset makes the C library take
    // up the change.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    // Without this, tests that run later in the same process would keep the fixed zone.
    void TearDown() override {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    // Kept apart from the text because a TZ that is set but empty is not the same as one that is
    // not set.
    bool had_ = false;
};

// The day is checked only against 1 to 31 and then carried over: February 30 becomes March 1,
// while 32 is refused. Weekdays count from Sunday as 1. Format names ignore case, and an unknown
// one gives empty text, not an error. Midnight and noon both show as 12 in Medium Time, told apart
// by AM and PM. DATEVALUE sets the time to midnight, while TIMEVALUE keeps the day found in the
// text.
TEST_F(MacroDates, FunctionsAndTheirBounds) {
    // 2024-05-05 was a Sunday; 1714924800 is its noon, 16:00 UTC.
    const Case cases[] = {
        {"WEEKDAY(DATESERIAL(2024, 5, 5))", MR_END, " 1"},
        {"CSTR(DATESERIAL(99, 12, 31))", MR_END, "1999/12/31 00:00:00"},
        {"CSTR(DATESERIAL(2024, 2, 30))", MR_END, "2024/03/01 00:00:00"},
        {"DATESERIAL(2039, 1, 1)", IDS_ARG_OUT_OF_RANGE, ""},
        {"DATESERIAL(45, 1, 1)", IDS_ARG_OUT_OF_RANGE, ""},
        {"DATESERIAL(2024, 13, 1)", IDS_ARG_OUT_OF_RANGE, ""},
        {"DATESERIAL(2024, 1, 32)", IDS_ARG_OUT_OF_RANGE, ""},
        {"DATESERIAL(2024, 1, 0)", IDS_ARG_OUT_OF_RANGE, ""},
        {"TIMESERIAL(24, 0, 0)", IDS_ARG_OUT_OF_RANGE, ""},
        {"TIMESERIAL(0, 60, 0)", IDS_ARG_OUT_OF_RANGE, ""},
        {"TIMESERIAL(0, 0, -1)", IDS_ARG_OUT_OF_RANGE, ""},
        {"FORMAT(DATESERIAL(2024, 5, 6), \"Short Date\")", MR_END, "2024/5/6"},
        {"FORMAT(DATESERIAL(2024, 5, 6), \"Medium Date\")", MR_END, "2024/May/6"},
        {"FORMAT(DATESERIAL(2024, 5, 6), \"LONG DATE\")",
         MR_END, "2024\x94\x4E 5\x8C\x8E 6\x93\xFA \x8C\x8E\x97\x6A\x93\xFA"},
        {"FORMAT(CTIME(1714924800), \"Medium Time\")", MR_END, "12:00 PM"},
        {"FORMAT(CTIME(1714924800 - 43200), \"Medium Time\")", MR_END, "12:00 AM"},
        {"FORMAT(CTIME(1714924800), \"Short Time\")", MR_END, "12:00"},
        {"FORMAT(CTIME(1714924800))", MR_END, "2024/05/05 12:00:00"},
        {"FORMAT(CTIME(1714924800), \"\")", MR_END, "2024/05/05 12:00:00"},
        {"FORMAT(CTIME(1714924800), \"Long\") & \"|\"", MR_END, "|"},
        {"FORMAT(CTIME(-1))", IDS_ARG_OUT_OF_RANGE, ""},
        {"YEAR(CTIME(-1))", IDS_ARG_OUT_OF_RANGE, ""},
        {"YEAR(1)", IDS_TYPE_MISMATCH, ""},
        {"CSTR(DATEVALUE(\"99/12/31 23:59\"))", MR_END, "1999/12/31 00:00:00"},
        {"CSTR(TIMEVALUE(\"99/12/31 23:59\"))", MR_END, "1999/12/31 23:59:00"},
        {"TIMEVALUE(\"10:61\")", IDS_ARG_OUT_OF_RANGE, ""},
        {"CSTR(CTIME(\"2024/2/30\"))", MR_END, "2024/03/01 00:00:00"},
        {"LEN(DATE); LEN(TIME); MID(DATE, 5, 1); MID(TIME, 3, 1)", MR_END, " 10 8-:"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(MacroDates, TodayAndNowAgree) {
    // NOW is read once into N, and T is rebuilt from its hour, minute and second, so a difference
    // of 0 or 1 shows that TIMESERIAL puts the time on today's date. DATE and CSTR separate the
    // parts with different characters, "-" and "/", so only the digits at 1 to 4, 6 to 7 and 9 to
    // 10 are compared.
    MacroRunOutcome out = RunMacroText(
        "N = NOW\nT = TIMESERIAL(HOUR(N), MINUTE(N), SECOND(N))\n"
        "PRINT T - N >= 0 AND T - N < 2\n"
        "PRINT MID(DATE, 1, 4) & MID(DATE, 6, 2) & MID(DATE, 9, 2) = "
        "MID(CSTR(N), 1, 4) & MID(CSTR(N), 6, 2) & MID(CSTR(N), 9, 2)\n");
    ASSERT_EQ(out.result, MR_END);
    // A true comparison prints as -1.
    EXPECT_EQ(out.printed, "-1\n-1\n");
}
