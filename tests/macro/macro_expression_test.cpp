/*
 * Feeds macro source to the interpreter at three depths and checks what comes back. Evaluate loads
 * one line and evaluates it without running a program, the argument test points the readers at the
 * tokens of a loaded line, and the variable test runs whole programs through RunMacroText. The
 * direct calls report success as 0, while a completed run reports MR_END. The division and date
 * helpers are called with no interpreter at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "macro/macro_interpreter.h"
#include "macro/macro_token.h"
#include "tests/macro/macro_run_fixture.h"

using namespace macro;

namespace {

// Returns the first nonzero code, from loading or from evaluating, so an error row may be met by
// either step. The value in v counts only when the result is 0. The context is new on every call,
// so no variable carries over.
int Evaluate(std::string_view expression, MacroValue& v) {
    MacroContext ctx;
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    std::string text = std::string(expression) + "\n";
    int r = interp.LoadMacroText("x.mac", text, counter);
    if (r) return r;
    return interp.EvaluateLine(0, v);
}

}  // namespace

TEST(MacroExpression, TheSharedTableOfCases) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/expressions.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // With no tab at all, a is npos and a + 1 wraps to 0, so the second search also ends in
        // npos. The one assertion on b therefore catches a line with no tab as well as one with a
        // single tab.
        std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        std::string expr = line.substr(0, a), kind = line.substr(a + 1, b - a - 1), result = line.substr(b + 1);
        MacroValue v;
        int r = Evaluate(expr, v);
        ++cases;
        // An "err" row holds the numeric error code. A kind other than "err" and "int" is compared
        // as a string.
        if (kind == "err") {
            EXPECT_EQ(r, std::stoi(result)) << expr;
        } else if (kind == "int") {
            ASSERT_EQ(r, 0) << expr;
            EXPECT_EQ(v.type, MVT_INTEGER) << expr;
            EXPECT_EQ(v.value, std::stoll(result)) << expr;
        } else {
            ASSERT_EQ(r, 0) << expr;
            EXPECT_EQ(v.type, MVT_STRING) << expr;
            EXPECT_EQ(v.text, result) << expr;
        }
    }
    // Keeps the test from passing on an emptied or shortened table.
    EXPECT_GT(cases, 50);
}

TEST(MacroExpression, DivisionHelpersNeverTrap) {
    // INT64_MIN / -1 does not fit in 64 bits and is undefined in plain C++; the helper must give
    // INT64_MIN with remainder 0. Otherwise quotients are cut toward zero and the remainder takes
    // the dividend's sign: -7 / 2 is -3, remainder -1.
    const int64_t kMin = INT64_MIN;
    struct Case {
        int64_t a, b, quotient, remainder;
    } cases[] = {
        {kMin, -1, kMin, 0}, {kMin, 1, kMin, 0}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {INT64_MAX, -1, -INT64_MAX, 0},
    };
    for (const Case& c : cases) {
        int64_t q = 0, m = 0;
        EXPECT_EQ(MacroDivide(c.a, c.b, q), 0);
        EXPECT_EQ(MacroModulo(c.a, c.b, m), 0);
        EXPECT_EQ(q, c.quotient) << c.a << "/" << c.b;
        EXPECT_EQ(m, c.remainder) << c.a << " MOD " << c.b;
    }
    int64_t out = 5;
    EXPECT_EQ(MacroDivide(1, 0, out), IDS_DIVIDE_BY_ZERO);
    EXPECT_EQ(MacroModulo(1, 0, out), IDS_DIVIDE_BY_ZERO);
}

TEST(MacroExpression, KindsOfVariablesAndTextComparison) {
    // N% and N name one variable. Text comparison ignores the case of single-byte letters but not
    // of trail bytes: 0x41 and 0x61 after 0x83 stay different.
    struct Case {
        const char* program;
        int result;
        const char* printed;
    } cases[] = {
        {"X = 1\nX = \"a\"\n", IDS_TYPE_MISMATCH, ""},
        {"A$ = 1\n", IDS_TYPE_MISMATCH, ""},
        {"N% = 5\nPRINT N\n", MR_END, " 5\n"},
        {"N% = 5\nPRINT N$\n", IDS_TYPE_MISMATCH, ""},
        {"PRINT U + 1\n", IDS_SYNTAX_ERROR, ""},
        {"X = U\n", IDS_SYNTAX_ERROR, ""},
        {"PRINT \"abc\" = \"ABC\"\nOPTION COMPARE TEXT\nPRINT \"abc\" = \"ABC\"\nOPTION COMPARE BINARY\nPRINT \"abc\" = \"ABC\"\n",
         MR_END, " 0\n-1\n 0\n"},
        {"OPTION COMPARE TEXT\nPRINT \"\x83\x41\" = \"\x83\x61\"\n", MR_END, " 0\n"},
        {"OPTION COMPARE CASE\n", IDS_SYNTAX_ERROR, ""},
        {"X = -Y\n", IDS_TYPE_MISMATCH, ""},
        {"Y = 4\nX = -Y * 2\nPRINT X\n", MR_END, "-8\n"},
        {"S$ = \"x\"\nPRINT -S$\n", IDS_TYPE_MISMATCH, ""},
    };
    for (const auto& c : cases) {
        MacroRunOutcome o = RunMacroText(c.program);
        EXPECT_EQ(o.result, c.result) << c.program;
        EXPECT_EQ(o.printed, c.printed) << c.program;
    }
}

TEST(MacroExpression, ArgumentLists) {
    // In a shape, "i" is an integer and "s" a string; a capital marks an argument that may be left
    // out. A list may end at ELSE or at a closing parenthesis.
    struct Case {
        const char* args;
        const char* shape;
        int result;
    } cases[] = {
        {"1, \"a\"", "is", 0},
        {"1", "iS", 0},
        {"1,", "iS", 0},
        {"", "I", 0},
        {", \"a\"", "Is", 0},
        {", \"a\"", "is", IDS_SYNTAX_ERROR},
        {"1", "is", IDS_SYNTAX_ERROR},
        {"\"a\"", "i", IDS_TYPE_MISMATCH},
        {"1, 2", "ii", 0},
        {"1, 2, 3", "ii", IDS_SYNTAX_ERROR},
        {"1 2", "i", IDS_SYNTAX_ERROR},
        {"1 ELSE", "i", 0},
        {"1)", "i", 0},
        {"1 / 0", "i", IDS_DIVIDE_BY_ZERO},
    };
    for (const auto& c : cases) {
        MacroContext ctx;
        CMacroInterpreter interp(&ctx);
        int counter = 0;
        // BEEP only carries the arguments and is never executed; the + 1 below steps over its
        // token.
        std::string text = std::string("BEEP ") + c.args + "\n";
        ASSERT_EQ(interp.LoadMacroText("a.mac", text, counter), 0);
        const uint32_t* p = interp.LineTokens(0) + 1;
        MacroValue values[4];
        EXPECT_EQ(interp.ReadArguments(p, c.shape, values), c.result) << c.args << " as " << c.shape;
    }
    // The one-value readers refuse another kind as a syntax fault.
    MacroContext ctx;
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    ASSERT_EQ(interp.LoadMacroText("a.mac", "BEEP \"a\"\nBEEP 3\n", counter), 0);
    const uint32_t* p = interp.LineTokens(0) + 1;
    int64_t n = 0;
    EXPECT_EQ(interp.ReadInteger(p, n), IDS_SYNTAX_ERROR);
    p = interp.LineTokens(1) + 1;
    std::string s;
    EXPECT_EQ(interp.ReadString(p, s), IDS_SYNTAX_ERROR);
    p = interp.LineTokens(1) + 1;
    EXPECT_EQ(interp.ReadInteger(p, n), 0);
    EXPECT_EQ(n, 3);
}

TEST(MacroDateText, TextToDates) {
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t now = 1715000000;  // 2024-05-06 12:53:20 UTC
    // Parts the text lacks come from now: "12:30" gets its day and "5/7" its year. Year 99 means
    // 1999 and 38 means 2038, but 45 is out of range. February 30 rolls over to March 1, while
    // month 13 and day 0 are refused.
    struct Case {
        const char* text;
        int result;
        const char* date;
    } cases[] = {
        {"99/12/31 23:59", 0, "1999/12/31 23:59:00"},
        {"2024/2/30", 0, "2024/03/01 00:00:00"},
        {"2024-5-6 1:2:3", 0, "2024/05/06 01:02:03"},
        {"12:30", 0, "2024/05/06 12:30:00"},
        {"12:30:15", 0, "2024/05/06 12:30:15"},
        {"5/7", 0, "2024/05/07 00:00:00"},
        {"38/1/19", 0, "2038/01/19 00:00:00"},
        {"10:61", IDS_ARG_OUT_OF_RANGE, ""},
        {"45/1/1", IDS_ARG_OUT_OF_RANGE, ""},
        {"2024/13/1", IDS_ARG_OUT_OF_RANGE, ""},
        {"2024/1/0", IDS_ARG_OUT_OF_RANGE, ""},
        {"24:00", IDS_ARG_OUT_OF_RANGE, ""},
        {"99999999999999999999/1/1", IDS_ARG_OUT_OF_RANGE, ""},
    };
    for (const Case& c : cases) {
        int64_t date = 0;
        EXPECT_EQ(MacroDateFromText(c.text, now, date), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(MacroDateText(date), c.date) << c.text;
        }
    }
    unsetenv("TZ");
    tzset();
}
