/*
 * Runs small macro programs, from text or from files, and compares their result code, their
 * printed text and the requests that reach the host. A program is loaded, its labels are scanned
 * and then it is executed, in that order. Plain cases leave this to RunMacroText; tests that need
 * the host, the context or the variables afterwards build the interpreter themselves. Lines are
 * counted from 0 in the context and from 1 in the message shown at the end of a run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "macro/macro_interpreter.h"
#include "macro/macro_token.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "tests/macro/macro_run_fixture.h"
#include "tests/support/temp_folder.h"

using namespace macro;

TEST(MacroStatements, ResultsOfSmallPrograms) {
    struct Case {
        const char* program;
        int result;
        const char* printed;
    } cases[] = {
        // Declarations and arrays.
        {"DIM A%(3)\nA%(3) = 1\nA%(4) = 1\n", IDS_INDEX_OUT_OF_RANGE, ""},
        {"DIM A(3)\nA(0) = 1\n", IDS_TYPE_MISMATCH, ""},
        {"DIM A%(2 TO 5)\nA%(1) = 1\n", IDS_INDEX_OUT_OF_RANGE, ""},
        {"DIM A%(5 TO 2)\nA%(3) = 1\n", IDS_INDEX_OUT_OF_RANGE, ""},
        {"X = 1\nDIM X AS INTEGER\n", IDS_DUPLICATE_DECLARATION, ""},
        {"DIM X AS INTEGER\nDIM X AS INTEGER\n", IDS_DUPLICATE_DECLARATION, ""},
        {"DIM X\n", IDS_SYNTAX_ERROR, ""},
        {"DIM X$ AS INTEGER\n", IDS_TYPE_MISMATCH, ""},
        {"DIM X$ AS WHATEVER\nX$ = \"a\"\nPRINT X$\n", MR_END, "a\n"},
        {"DIM X AS WHATEVER\n", IDS_SYNTAX_ERROR, ""},
        {"DIM T AS TIME\nT = 1\n", IDS_TYPE_MISMATCH, ""},
        {"DIM A%(3)\nPRINT A%\n", IDS_SYNTAX_ERROR, ""},
        {"X = 1\nPRINT X(0)\n", IDS_SYNTAX_ERROR, ""},
        {"DIM A%(2000000000)\n", IDS_MACRO_FAILED, ""},
        {"DIM A%(-9223372036854775807 - 1 TO 9223372036854775807)\n", IDS_MACRO_FAILED, ""},
        // Jumps and subroutines.
        {"GOTO NOWHERE\n", IDS_LABEL_NOT_FOUND, ""},
        {"GOTO\nPRINT \"on\"\n", MR_END, "on\n"},
        {"RETURN\n", IDS_NO_GOSUB, ""},
        {"L:\nL:\n", IDS_DUPLICATE_LABEL, ""},
        {"1 = 2\n", IDS_SYNTAX_ERROR, ""},
        {"X\n", IDS_SYNTAX_ERROR, ""},
        {"L: PRINT 1\n", IDS_SYNTAX_ERROR, ""},
        {"ON TIMEOUT GOTO NOWHERE\n", IDS_LABEL_NOT_FOUND, ""},
        {"L:\nON TIMEOUT GOTO L\nON HANGUP GOTO L\nON TIMEOUT RESUME NEXT\nPRINT \"ok\"\n", MR_END, "ok\n"},
        // Blocks and the words that only close them.
        {"END IF\n", IDS_UNEXPECTED_END_IF, ""},
        {"END SELECT\n", IDS_UNEXPECTED_END_SELECT, ""},
        {"CASE 1\n", IDS_UNEXPECTED_CASE, ""},
        {"WEND\n", IDS_UNEXPECTED_WEND, ""},
        {"LOOP\n", IDS_SYNTAX_ERROR, ""},
        {"NEXT\n", IDS_SYNTAX_ERROR, ""},
        {"ELSE\n", IDS_SYNTAX_ERROR, ""},
        {"EXIT FOR\n", IDS_EXIT_FOR_OUTSIDE, ""},
        {"EXIT WHILE\n", IDS_SYNTAX_ERROR, ""},
        {"IF 1 THEN\nPRINT 1\n", IDS_SYNTAX_ERROR, " 1\n"},
        {"IF 1 PRINT 1\n", IDS_SYNTAX_ERROR, ""},
        {"IF \"a\" THEN PRINT 1\n", IDS_TYPE_MISMATCH, ""},
        {"FOR I$ = 1 TO 2\nNEXT\n", IDS_SYNTAX_ERROR, ""},
        {"I = \"a\"\nFOR I = 1 TO 2\nNEXT\n", IDS_TYPE_MISMATCH, ""},
        {"FOR I = 1 TO 2\n", IDS_SYNTAX_ERROR, ""},
        {"WHILE 1\n", IDS_SYNTAX_ERROR, ""},
        {"DO WHILE 0\n", IDS_SYNTAX_ERROR, ""},
        {"DO FOREVER\nLOOP\n", IDS_SYNTAX_ERROR, ""},
        {"SELECT CASE 1\nCASE 1\n", IDS_SYNTAX_ERROR, ""},
        {"SELECT CASE 1 + \"a\"\nEND SELECT\n", IDS_TYPE_MISMATCH, ""},
        {"SELECT CASE 2\nCASE \"2\"\nPRINT \"s\"\nCASE 2\nPRINT \"i\"\nEND SELECT\n", MR_END, "i\n"},
        {"SELECT CASE 1\nCASE 1\nIF 1 THEN BREAK\nEND SELECT\n", MR_BREAK, ""},
        {"SELECT CASE 1\nCASE 1\nSELECT CASE 2\nCASE 2\nPRINT \"in\"\nEND SELECT\nPRINT \"out\"\nCASE 2\nPRINT \"no\"\nEND SELECT\n",
         MR_END, "in\nout\n"},
        {"FOR I = 1 TO 3\nIF I = 2 THEN\nEXIT FOR\nEND IF\nNEXT\nPRINT I\n", MR_END, " 2\n"},
        // The last value runs past the top without a trap.
        {"M = (2147483647 + 1) * (2147483647 + 1) * 2 - 1\nN = 0\nFOR I = M - 1 TO M\nN = N + 1\nIF N > 3 THEN EXIT FOR\n"
         "NEXT\nPRINT N; I = M + 2\n",
         MR_END, " 4-1\n"},
        {"STOP\n", IDS_MACRO_ABORTED, ""},
        {"APPEXIT\nPRINT \"goes on\"\n", MR_END, "goes on\n"},
        {"DOEVENTS\n", MR_END, ""},
        // The other families' statements and functions run here too; one that needs a terminal fails
        // without one.
        {"SLEEP 1\n", MR_END, ""},
        {"X = FONTSIZE\n", MR_END, ""},
        {"TERMKANJI = 1\n", IDS_NO_TERMINAL, ""},
        {"TIMEOUT 1\n", IDS_SYNTAX_ERROR, ""},
        // A text longer than one request goes out whole, in pieces.
        {"S$ = \"0123456789\"\nS$ = S$ + S$ + S$ + S$\nS$ = S$ + S$ + S$ + S$ + S$ + S$ + S$ + S$\nPRINT S$; \"!\"\n", MR_END,
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "01234567890123456789!\n"},
    };
    for (const auto& c : cases) {
        MacroRunOutcome o = RunMacroText(c.program);
        EXPECT_EQ(o.result, c.result) << c.program;
        // The text is compared for failing programs too: what was printed before the error has to
        // be there, as in the IF block without its END IF, which prints " 1" first.
        EXPECT_EQ(o.printed, c.printed) << c.program;
    }
}

// B$ and A$ take 68 bytes, which leaves 187 of 255: room for 93 double-byte characters, 186 bytes,
// and one byte that must stay unused. The first request is therefore 254 bytes long, and the
// second carries the other 54 bytes and the line end.
TEST(MacroStatements, LongPrintTextGoesInRequestsOfAtMost255BytesOnWholeCharacters) {
    CapturingMacroHost host;
    MacroContext ctx;
    ctx.host = &host;
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    // 60 + 8 bytes, then double-byte characters: the 255-byte boundary falls inside one.
    std::string text = "A$ = \"12345678\"\nB$ = \"" + std::string(60, 'x') + "\"\nK$ = \"";
    for (int i = 0; i < 60; ++i) text += "\x8a\xbf";
    text += "\"\nPRINT B$; A$; K$; K$\n";
    ASSERT_EQ(interp.LoadMacroText("p.mac", text, counter), 0);
    ASSERT_EQ(interp.ScanLabels(), 0);
    EXPECT_EQ(interp.ExecuteProgram(), MR_END);
    // K$ is printed twice, 120 bytes each time, and the last byte is the line end: 309 bytes in
    // total, so nothing was lost at the cut.
    EXPECT_EQ(host.printed.size(), 60u + 8u + 240u + 1u);
    EXPECT_EQ(host.longest, 254u);
    EXPECT_EQ(host.prints, 2);
    EXPECT_EQ(host.split_characters, 0);
}

TEST(MacroErrors, EveryErrorHasItsMessage) {
    int count = 0;
    const int* ids = MacroErrorIds(&count);
    // Without a lower limit an empty or shortened list would pass the loop below unnoticed.
    ASSERT_GT(count, 40);
    for (int i = 0; i < count; ++i) EXPECT_FALSE(resources::LoadString(static_cast<unsigned>(ids[i])).empty()) << ids[i];
    // One message is compared byte for byte, because the loop above only shows that the texts are
    // not empty.
    EXPECT_EQ(resources::LoadString(IDS_SYNTAX_ERROR), "\x8d\x5c\x95\xb6\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7");
}

TEST(MacroErrors, TheTextAtTheEndOfARun) {
    struct Case {
        int result;
        const char* text;  // UTF-8 here, code page 932 from the call
    } cases[] = {
        {MR_END, ""},
        {IDS_MACRO_ABORTED, ""},
        {MR_BREAK, "inc.mac(12): Break が予想外の所に現れました。"},
        {IDS_SYNTAX_ERROR, "inc.mac(12): 構文エラーです"},
        {IDS_SOURCE_EMPTY, "inc.mac は空です。"},
        {IDS_SOURCE_OPEN_FAILED, "inc.mac の読み込み用オープンに失敗しました。"},
    };
    // The line passed in is 11, counted from 0, and the text shows 12. A normal end and an abort
    // give no text at all, and the two errors about the source itself name the file without a
    // line.
    for (const Case& c : cases)
        EXPECT_EQ(platform::codepage::ToUtf8(MacroFinishedText(c.result, "inc.mac", 11)), c.text) << c.result;
}

TEST(MacroStatements, StringsThatOutgrowTheCapEndTheRunInsteadOfTheProcess) {
    MacroRunOutcome o = RunMacroText("S$ = \"ab\"\nDO\nS$ = S$ + S$\nLOOP WHILE TRUE\n");
    EXPECT_EQ(o.result, IDS_MACRO_FAILED);
    EXPECT_EQ(o.line, 2);
}

// Running out of steps gives the same result as a stop by the user, so a caller cannot tell the
// two apart by the code.
TEST(MacroStatements, TheStepLimitStopsAnEndlessLoop) {
    MacroRunOutcome o = RunMacroText("DO\nLOOP WHILE TRUE\n", 1000);
    EXPECT_EQ(o.result, IDS_MACRO_ABORTED);
}

TEST(MacroStatements, ASettingsStatementMarksTheBoundTerminalModifiedFirst) {
    CapturingMacroHost host;
    MacroContext ctx;
    ctx.host = &host;
    int terminal = 0;
    // Any address serves as the bound terminal here, as the test looks only at the requests sent
    // to the host. With no terminal bound, the same statement ends with IDS_NO_TERMINAL in the
    // table of small programs.
    ctx.pDoc.store(&terminal);
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    ASSERT_EQ(interp.LoadMacroText("t.mac", "TERMKANJI = 1\n", counter), 0);
    ASSERT_EQ(interp.ScanLabels(), 0);
    EXPECT_EQ(interp.ExecuteProgram(), MR_END);
    // Marked modified, then the kanji code sent.
    EXPECT_EQ(host.requests, "4 85 ");
}

TEST(MacroLoading, FilesIncludesAndLongLines) {
    kvtest::TempFolder dir("macro");
    // Path() ends with a separator; it is cut off because the helpers below add their own.
    const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    auto write = [&](const std::string& name, const std::string& text) {
        kvtest::WriteFileBytes(folder + "/" + name, text);
        return folder + "/" + name;
    };
    // Names in $INCLUDE are resolved through the host, so this one places them in the temporary
    // folder. The fixture's host returns names unchanged.
    struct Host : CapturingMacroHost {
        std::string folder;
        std::string MakeMacroPath(std::string_view name) override { return folder + "/" + std::string(name); }
    } host;
    host.folder = folder;
    // Each call gets a new context and interpreter but shares the host, which is why printed is
    // cleared before output is compared. The file and line are read after the run, and show where
    // it ended.
    auto run = [&](const std::string& path, std::string* file = nullptr, int* line = nullptr) {
        MacroContext ctx;
        ctx.host = &host;
        ctx.szPath = path;
        CMacroInterpreter interp(&ctx);
        int r = interp.RunMacro();
        if (file) *file = ctx.CurFile();
        if (line) *line = ctx.nCurLine.load();
        return r;
    };
    std::string file;
    EXPECT_EQ(run(write("empty.mac", ""), &file), IDS_SOURCE_EMPTY);
    EXPECT_EQ(file, folder + "/empty.mac");
    // The reported file is the one that could not be opened, not the one that includes it.
    EXPECT_EQ(run(write("missing_inc.mac", "$INCLUDE \"nothere.mac\"\n"), &file), IDS_SOURCE_OPEN_FAILED);
    EXPECT_EQ(file, folder + "/nothere.mac");
    // A file that includes itself has to end with an error while loading, instead of nesting
    // without end.
    EXPECT_EQ(run(write("self.mac", "PRINT 1\n$INCLUDE \"self.mac\"\n")), IDS_SOURCE_READ_FAILED);
    EXPECT_EQ(run(write("noname.mac", "$INCLUDE X\n")), IDS_SYNTAX_ERROR);
    // INIFILE is a statement of its own, not an inclusion.
    host.printed.clear();
    EXPECT_EQ(run(write("inifile.mac", "INIFILE = \"A.INI\"\nPRINT INIFILE\n")), MR_END);
    EXPECT_EQ(host.printed, "A.INI\n");
    // A line of 300 characters is read as two lines: the second half starts a statement of its own.
    std::string longline = "X = \"" + std::string(290, 'a') + "\"\n";
    int line = -1;
    EXPECT_EQ(run(write("long.mac", longline), &file, &line), IDS_SYNTAX_ERROR);
    EXPECT_EQ(line, 1);  // the second half is no statement
    // This line is 248 characters long, or 250 with its CR LF, and must stay in one piece.
    std::string fits = "PRINT \"" + std::string(240, 'b') + "\"\r\nPRINT \"c\"\r\n";
    host.printed.clear();
    EXPECT_EQ(run(write("fits.mac", fits)), MR_END);
    EXPECT_EQ(host.printed, std::string(240, 'b') + "\nc\n");
    // A failure inside an included file names that file and its own line.
    write("inc.mac", "\n\nX = 1 / 0\n");
    EXPECT_EQ(run(write("main.mac", "PRINT 1\n$INCLUDE \"inc.mac\"\nPRINT 2\n"), &file, &line), IDS_DIVIDE_BY_ZERO);
    // The line alone would not tell the files apart: index 2 is the division in inc.mac, but also
    // PRINT 2 in main.mac.
    EXPECT_EQ(file, folder + "/inc.mac");
    EXPECT_EQ(line, 2);
}

TEST(MacroWatch, LookupOfVariablesByText) {
    MacroContext ctx;
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    ASSERT_EQ(interp.LoadMacroText("w.mac", "N% = 5\nS$ = \"s\"\nDIM A%(1 TO 3)\nA%(2) = 9\nU = U\n", counter), 0);
    ASSERT_EQ(interp.ScanLabels(), 0);
    // The variables outlive the run inside the interpreter, and the lookups below read them from
    // there. The result of the run itself is not compared.
    interp.ExecuteProgram();
    struct Case {
        const char* name;
        int type;
        int64_t value;
        const char* text;
    } cases[] = {
        {"N", MVT_INTEGER, 5, ""}, {"N%", MVT_INTEGER, 5, ""}, {"S$", MVT_STRING, 0, "s"},
        {"A%(2)", MVT_INTEGER, 9, ""}, {"A(4)", 0, 0, ""}, {"A", MVT_ANY, 0, ""}, {"NOBODY", MVT_ANY, 0, ""},
        {"1X", 0, 0, ""}, {"N(1)", 0, 0, ""}, {"A(X)", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        int64_t value = 0;
        // Three kinds of answer are told apart: the type of a variable that has a value, MVT_ANY
        // for a well-formed name without a single value (an unknown name or a whole array), and 0
        // for text that cannot be looked up. A(4) gives 0 because the array runs from 1 to 3, and
        // N(1) because N is no array.
        EXPECT_EQ(interp.LookupWatchVariable(c.name, text, value), c.type) << c.name;
        // The value and the text are compared only for the type that fills them.
        if (c.type == MVT_INTEGER) {
            EXPECT_EQ(value, c.value) << c.name;
        }
        if (c.type == MVT_STRING) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
}
