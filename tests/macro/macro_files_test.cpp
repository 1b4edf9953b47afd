/*
 * Runs macro programs that work on real files in a temporary folder, then compares the result
 * code, the printed text and the bytes left on disk. RunIn puts a CHDIR to that folder before the
 * program, so relative names resolve there, and then loads, scans labels and executes, stopping at
 * the first step that fails. The fixture gives a test its own folder, but the rows of a table
 * share it, so files made by one row are there for the next. FileRequestHost stands in for the
 * application and logs the requests it receives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "tests/macro/macro_run_fixture.h"
#include "tests/support/temp_folder.h"

using namespace macro;

namespace {

// A host that answers the folder requests and keeps the string and record requests it was sent.
class FileRequestHost : public CapturingMacroHost {
  public:
    // Logged as "code:argument " in order of arrival, so one string comparison checks the codes,
    // their arguments and their sequence.
    int OnMacroRequest(int code, intptr_t argument) override {
        requests += std::to_string(code) + ":" + std::to_string(argument) + " ";
        return 0;
    }
    // Printed text stays out of the log because the base class already collects it; the call is
    // still passed on, or printed would stay empty.
    int OnMacroRequestString(int code, std::string_view text) override {
        if (code != MRQ_PRINT) strings += std::to_string(code) + ":" + std::string(text) + " ";
        return CapturingMacroHost::OnMacroRequestString(code, text);
    }
    // The answer goes back in text[0]. A code not listed here leaves the record as it came, which
    // is why UPPATH prints nothing in the path test. The endings differ on purpose: a slash, a
    // bare root, a backslash, and a trail byte that only looks like a backslash.
    int OnMacroRequestRecord(int code, MacroRequestRecord& record) override {
        if (code == MRQ_GET_KVLPATH) record.text[0] = kvl;
        if (code == MRQ_GET_APPPATH) record.text[0] = "/";
        if (code == MRQ_GET_LOGPATH) record.text[0] = "/log\\";
        if (code == MRQ_GET_TEXTPATH) record.text[0] = "abcd\x83\x5C";  // ends in a trail byte 0x5C
        return 0;
    }
    std::string kvl = "/home/u/kvl/";
    std::string strings;
};

// Runs the program in `folder`, the run's current folder (it starts in the process's own).
MacroRunOutcome RunIn(const kvtest::TempFolder& folder, std::string_view program, FileRequestHost* given = nullptr) {
    // A caller passes its own host when it wants to read the request logs after the run; otherwise
    // this local one serves and only its printed text survives, copied into the outcome.
    FileRequestHost own;
    FileRequestHost& host = given ? *given : own;
    MacroContext ctx;
    ctx.host = &host;
    ctx.step_limit = 1000000;
    CMacroInterpreter interp(&ctx);
    // The folder change must be the program's first line, since a run begins in the process's own
    // folder and would otherwise create its files there.
    std::string text = "CHDIR \"" + folder.Path() + "\"\n" + std::string(program);
    int counter = 0;
    MacroRunOutcome out;
    out.result = interp.LoadMacroText("test.mac", text, counter);
    // Labels are scanned after loading and before execution, and each step runs only if the one
    // before returned 0, so the outcome keeps the first error.
    if (out.result == 0) out.result = interp.ScanLabels();
    if (out.result == 0) out.result = interp.ExecuteProgram();
    out.printed = host.printed;
    out.line = ctx.nCurLine.load() - 1;  // the CHDIR line does not count
    return out;
}

class MacroFiles : public ::testing::Test {
  protected:
    // Made anew for each test, so tests cannot see one another's files.
    kvtest::TempFolder dir{"macrofiles"};
};

}  // namespace

// PRINT puts a blank before a number that is not negative, and a closing semicolon holds back the
// line end, so "x" and "y" share a line. A comma moves to the next 14-column zone: "A" is followed
// by 13 blanks. The column carries over between statements on a channel, so after "ab"; the
// leading comma of the next PRINT adds only 12.
TEST_F(MacroFiles, PrintAndWriteAreByteExact) {
    MacroRunOutcome out = RunIn(dir,
                                "OPEN \"a.txt\" FOR OUTPUT AS #1\n"
                                "PRINT #1, 5; -3\n"
                                "PRINT #1, \"A\", \"B\"\n"
                                "PRINT #1, \"x\";\n"
                                "PRINT #1, \"y\"\n"
                                "PRINT #1,\n"
                                "PRINT #1, 1, SPC(2); \"s\"; TAB(20); \"t\"\n"
                                "PRINT #1, \"ab\";\n"
                                "PRINT #1, , \"c\"\n"
                                "WRITE #1, 1, \"x\"\n"
                                "WRITE #1,\n"
                                "WRITE #1, DATESERIAL(2024, 5, 6), -7\n"
                                "CLOSE #1\n");
    ASSERT_EQ(out.result, MR_END) << out.line;
    // Lines end in CR LF on every platform. WRITE separates its values with bare commas, quotes
    // strings, puts dates between # signs and adds no blank before a number, which lets INPUT read
    // the values back.
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "a.txt"),
              " 5-3\r\n"
              "A             B\r\n"
              "xy\r\n"
              "\r\n"
              " 1              s     t\r\n"
              "ab            c\r\n"
              "1,\"x\"\r\n"
              "\r\n"
              "#2024-05-06 00:00:00#,-7\r\n");
}

TEST_F(MacroFiles, ChannelStatementsSayWhatWentWrong) {
    // Channels run from 1 to 10, so 0 and 11 are bad numbers. For a valid channel that is not open
    // the code depends on the statement: CLOSE, PRINT and WRITE report a bad file number, while
    // INPUT, LINE INPUT, EOF, SEEK and the INPUT function report a file that is not open. Byte
    // positions start at 1, so SEEK to 0 is refused.
    struct Case {
        const char* program;
        int result;
    } cases[] = {
        {"OPEN \"missing.txt\" FOR INPUT AS #1\n", IDS_FILE_NOT_FOUND},
        {"OPEN \"x.txt\" FOR OUTPUT AS #11\n", IDS_BAD_FILE_NUMBER},
        {"OPEN \"x.txt\" FOR OUTPUT AS 0\n", IDS_BAD_FILE_NUMBER},
        {"OPEN \"x.txt\" FOR BINARY AS #1\n", IDS_SYNTAX_ERROR},
        {"OPEN \"x.txt\" FOR OUTPUT ACCESS TEXT AS #1\n", IDS_SYNTAX_ERROR},
        {"OPEN \"x.txt\" FOR OUTPUT #1\n", IDS_SYNTAX_ERROR},
        {"OPEN \"x.txt\" FOR OUTPUT AS #1\nOPEN \"y.txt\" FOR OUTPUT AS #1\n", IDS_FILE_ALREADY_OPEN},
        // The statement's open keeps every other opener out.
        {"OPEN \"x.txt\" FOR OUTPUT AS #1\nOPEN \"x.txt\" FOR INPUT AS #2\n", IDS_CANNOT_OPEN_FILE},
        {"CLOSE #3\n", IDS_BAD_FILE_NUMBER},
        {"CLOSE\nRESET\nCLOSE 10\n", IDS_BAD_FILE_NUMBER},
        {"PRINT #4, 1\n", IDS_BAD_FILE_NUMBER},
        {"OPEN \"x.txt\" FOR OUTPUT AS #4\nPRINT #4 1\n", IDS_SYNTAX_ERROR},
        {"WRITE 4, 1\n", IDS_SYNTAX_ERROR},
        {"WRITE #4, 1\n", IDS_BAD_FILE_NUMBER},
        {"OPEN \"x.txt\" FOR OUTPUT AS #4\nWRITE #4, NOW; 1\n", IDS_SYNTAX_ERROR},
        {"INPUT #5, A\n", IDS_FILE_NOT_OPEN},
        {"LINE INPUT #5, A$\n", IDS_FILE_NOT_OPEN},
        {"X = EOF(5)\n", IDS_FILE_NOT_OPEN},
        {"X = LOF(0)\n", IDS_BAD_FILE_NUMBER},
        {"SEEK #5, 1\n", IDS_FILE_NOT_OPEN},
        {"OPEN \"x.txt\" FOR OUTPUT AS #5\nSEEK #5, 0\n", IDS_BAD_BYTE_POSITION},
        {"X = INPUT(1, #6)\n", IDS_FILE_NOT_OPEN},
    };
    // Several rows stop with x.txt still open, and later rows open it again. That works only
    // because the end of a run releases its channels; a leaked one would turn their expected codes
    // into IDS_CANNOT_OPEN_FILE.
    for (const Case& c : cases) EXPECT_EQ(RunIn(dir, c.program).result, c.result) << c.program;
}

TEST_F(MacroFiles, TheOpenFunctionTakesTheLowestFreeChannel) {
    kvtest::WriteFileBytes(dir / "in.txt", "data");
    // The OPEN function answers a failed open with 0 and the run goes on, unlike the statement.
    // With 2 taken, A, B and C get 1, 3 and 4: two ACCESS READ opens can share in.txt. D gets 0
    // because c.txt is already held. The six opens in the loop then fill 5 to 10, and FREEFILE
    // gives 0 when nothing is left.
    MacroRunOutcome out = RunIn(dir,
                                "PRINT OPEN(\"missing.txt\" FOR INPUT); FREEFILE\n"
                                "OPEN \"b.txt\" FOR OUTPUT AS #2\n"
                                "A = OPEN(\"in.txt\" FOR INPUT ACCESS READ)\n"
                                "B = OPEN(\"in.txt\" FOR INPUT ACCESS READ)\n"
                                "C = OPEN(\"c.txt\" FOR OUTPUT ACCESS READ WRITE)\n"
                                "D = OPEN(\"c.txt\" FOR OUTPUT)\n"
                                "PRINT A; B; C; D; FREEFILE\n"
                                "FOR I = 1 TO 6\nX = OPEN(\"f\" & STR(I) FOR OUTPUT)\nNEXT\n"
                                "PRINT FREEFILE()\n"
                                "RESET\n"
                                "PRINT FREEFILE\n"
                                "FOR I = 1 TO 10\nOPEN \"g\" & STR(I) FOR APPEND AS I\nNEXT\n"
                                "PRINT FREEFILE\n"
                                "X = OPEN(\"h\" FOR OUTPUT)\n");
    EXPECT_EQ(out.printed, " 0 1\n 1 3 4 0 5\n 0\n 1\n 0\n");
    // Having no free channel is not an ordinary failed open: the function ends the run with an
    // error instead of returning 0.
    EXPECT_EQ(out.result, IDS_SYNTAX_ERROR);
    // Lines count from zero, so 17 is the program's eighteenth line, the last OPEN.
    EXPECT_EQ(out.line, 17);
}

TEST_F(MacroFiles, WriteAndInputRoundTrip) {
    // The 3661 seconds added to the date come back as 01:01:01. Unquoted text ends at a comma, so
    // "plain text,7" fills T$ and L%(2). The empty line and the line of blanks are skipped before
    // the next field. 99999999999 is written in full but read back as 2147483647, the 32-bit
    // limit.
    MacroRunOutcome out = RunIn(dir,
                                "OPEN \"r.txt\" FOR OUTPUT AS #2\n"
                                "WRITE #2, \"a b\", -12, DATESERIAL(2024, 5, 6) + 3661\n"
                                "PRINT #2, \"plain text,7\"\n"
                                "PRINT #2,\n"
                                "PRINT #2, \"   \"\n"
                                "WRITE #2, \"q\", 99999999999\n"
                                "CLOSE\n"
                                "OPEN \"r.txt\" FOR INPUT AS #2\n"
                                "DIM L%(3)\n"
                                "INPUT #2, A$, N, D\n"
                                "INPUT #2, T$, L%(2)\n"
                                "INPUT #2, Q, M\n"
                                "PRINT A$; \"|\"; N; \"|\"; CSTR(D); \"|\"; T$; \"|\"; L%(2); \"|\"; Q; M\n"
                                "PRINT EOF(2)\n"
                                "INPUT #2, X\n");
    EXPECT_EQ(out.printed, "a b|-12|2024/05/06 01:01:01|plain text| 7|q 2147483647\n-1\n");
    // EOF gave -1 just before, and reading on from there is an error, not an empty value.
    EXPECT_EQ(out.result, IDS_END_OF_FILE);
}

TEST_F(MacroFiles, InputFieldsAndTheirKinds) {
    // A variable without a suffix takes the kind of the field it reads, while a declared or
    // suffixed one must match it, except that a string variable accepts a number as text. A number
    // ends at its last digit, so "12abc" fills A with 12 and B with "abc". Text between a closing
    // quote and the comma is dropped. INPUT counts characters and INPUTB bytes: INPUT(2) takes
    // three bytes here, a double-byte character and "a".
    struct Case {
        const char* bytes;
        const char* program;
        int result;
        const char* printed;
    } cases[] = {
        {"a,12\r\n", "INPUT #1, A$, B\nPRINT A$; B\n", MR_END, "a 12\n"},
        {"", "INPUT #1, A$\n", IDS_END_OF_FILE, ""},
        {"\r\n\r\n \t 5\r\n", "INPUT #1, N\nPRINT N; EOF(1)\n", MR_END, " 5-1\n"},
        {"\"q,r\" tail,x", "INPUT #1, A, B$\nPRINT A; \"|\"; B$\n", MR_END, "q,r|x\n"},
        {"12abc", "INPUT #1, A, B\nPRINT A; B\n", MR_END, " 12abc\n"},
        {"-", "INPUT #1, A\nPRINT A\n", MR_END, " 0\n"},
        {"#2024/5/6 7:08:09# junk\n", "INPUT #1, D\nPRINT CSTR(D)\n", MR_END, "2024/05/06 07:08:09\n"},
        {"#2024/13/6#\n", "INPUT #1, D\n", IDS_ARG_OUT_OF_RANGE, ""},
        {"12\n", "INPUT #1, S$\nPRINT S$ & \"!\"\n", MR_END, "12!\n"},
        {"\"x\"\n", "DIM N AS INTEGER\nINPUT #1, N\n", IDS_TYPE_MISMATCH, ""},
        {"abc\n", "INPUT #1, N%\n", IDS_TYPE_MISMATCH, ""},
        {"12\n", "DIM T AS TIME\nINPUT #1, T\n", IDS_TYPE_MISMATCH, ""},
        {"12\n", "A$ = \"s\"\nINPUT #1, A%\n", IDS_TYPE_MISMATCH, ""},
        {"12\n", "DIM A(2)\nINPUT #1, A(1)\n", IDS_TYPE_MISMATCH, ""},
        {"1,2\n", "DIM A$(2)\nINPUT #1, A$(0), A$(3)\n", IDS_INDEX_OUT_OF_RANGE, ""},
        {"1\n", "INPUT #1, 5\n", IDS_SYNTAX_ERROR, ""},
        {"1\n", "INPUT 1, A\n", IDS_SYNTAX_ERROR, ""},
        {"line one\r\nline two\nlast", "LINE INPUT #1, A$\nLINE INPUT #1, B\nLINE INPUT #1, C$\nPRINT A$; \"|\"; B; \"|\"; C$\nLINE INPUT #1, D$\n",
         IDS_END_OF_FILE, "line one|line two|last\n"},
        {"\n", "LINE INPUT #1, A$\nPRINT LEN(A$); EOF(1)\n", MR_END, " 0-1\n"},
        {"x\n", "LINE INPUT #1, A%\n", IDS_TYPE_MISMATCH, ""},
        {"\x82\xA0" "ab", "PRINT INPUT(2, #1); \"|\"; INPUTB(2, 1); \"|\"; INPUT(5, 1); \"|\"\n", MR_END,
         "\x82\xA0" "a|b||\n"},
        {"abc", "PRINT INPUT(-1, 1); \"|\"; SEEK(1); LOC(1); LOF(1)\n", MR_END, "| 1 0 3\n"},
    };
    for (const Case& c : cases) {
        // Written again for every row, so a row always starts from its own bytes.
        kvtest::WriteFileBytes(dir / "in.txt", c.bytes);
        MacroRunOutcome out = RunIn(dir, std::string("OPEN \"in.txt\" FOR INPUT AS #1\n") + c.program);
        EXPECT_EQ(out.result, c.result) << c.program;
        EXPECT_EQ(out.printed, c.printed) << c.program;
    }
}

TEST_F(MacroFiles, LongLinesComeInPiecesAndPositionsMove) {
    // The file has 305 bytes: 300, CR LF and "end". LINE INPUT returns at most 255 bytes, so the
    // first line arrives as 255 and then 45, and the third read gets "end".
    kvtest::WriteFileBytes(dir / "in.txt", std::string(300, 'x') + "\r\nend");
    MacroRunOutcome out = RunIn(dir,
                                "OPEN \"in.txt\" FOR INPUT AS #1\n"
                                "LINE INPUT #1, A$\nLINE INPUT #1, B$\nLINE INPUT #1, C$\n"
                                "PRINT LEN(A$); LEN(B$); C$; SEEK(1); LOC(1); LOF(1); EOF(1)\n"
                                "SEEK #1, 1\n"
                                "PRINT SEEK(1); LOC(1); EOF(1); INPUTB(3, #1)\n"
                                "SEEK 1, 400\n"
                                "PRINT SEEK(1); EOF(1); \"|\"; INPUT(3, 1); \"|\"\n");
    ASSERT_EQ(out.result, MR_END) << out.line;
    // SEEK gives the next byte to be read, counted from 1, hence 306 after all 305. Moving past
    // the end is allowed: position 400 reads back as 400, EOF gives 0 there, and INPUT returns
    // empty text without an error.
    EXPECT_EQ(out.printed, " 255 45end 306 2 305-1\n 1 0 0xxx\n 400 0||\n");
}

TEST_F(MacroFiles, AppendKeepsTheContentAndAReadWriteChannelDoesBoth) {
    kvtest::WriteFileBytes(dir / "log.txt", "old\r\n");
    // Reading and writing share one position. SEEK to 3 makes INPUTB return "cd" and leaves the
    // position at 5, so "Z" replaces the "e" and the "f" after it stays.
    MacroRunOutcome out = RunIn(dir,
                                "OPEN \"log.txt\" FOR APPEND AS #1\nPRINT #1, \"new\"\nCLOSE #1\n"
                                "OPEN \"rw.txt\" FOR OUTPUT AS #2\nPRINT #2, \"abcdef\";\nSEEK #2, 3\n"
                                "PRINT INPUTB(2, 2)\nPRINT #2, \"Z\";\nCLOSE\n");
    ASSERT_EQ(out.result, MR_END) << out.line;
    EXPECT_EQ(out.printed, "cd\n");
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "log.txt"), "old\r\nnew\r\n");
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "rw.txt"), "abcdZf");
}

TEST_F(MacroFiles, FilesAndFolders) {
    kvtest::WriteFileBytes(dir / "src.txt", std::string(3000, 's'));
    kvtest::WriteFileBytes(dir / "dst.txt", "d");
    kvtest::WriteFileBytes(dir / "old.txt", "o");
    kvtest::WriteFileBytes(dir / "taken.txt", "t");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // Both slashes separate folders in a name. FILEAPPEND adds its first file to the end of the
    // second, 1 + 3000 = 3001 bytes, and FILERENAME can move a file into another folder. GETATTR
    // gives 32 for a plain file and 16 for a folder. After KILL the folder is empty, so DIR finds
    // nothing.
    MacroRunOutcome out = RunIn(dir,
                                "FILECOPY \"src.txt\", \"copy.txt\"\n"
                                "FILEAPPEND \"src.txt\", \"dst.txt\"\n"
                                "FILERENAME \"old.txt\", \"sub\\renamed.txt\"\n"
                                "PRINT FILELEN(\"copy.txt\"); FILELEN(\"dst.txt\"); FILELEN(\"sub/renamed.txt\")\n"
                                "CHDIR \"sub\"\n"
                                "PRINT FILELEN(\"renamed.txt\"); GETATTR(\"renamed.txt\"); GETATTR(\"..\\sub\")\n"
                                "KILL \"renamed.txt\"\n"
                                "PRINT DIR(\"*\") & \"|\"\n");
    ASSERT_EQ(out.result, MR_END) << out.line;
    EXPECT_EQ(out.printed, " 3000 3001 1\n 1 32 16\n|\n");
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "dst.txt"), "d" + std::string(3000, 's'));

    // These rows build on what the first program left: copy.txt and sub must exist for the refused
    // rename and the refused KILL. FILEAPPEND does not create its target, and later rows depend on
    // that, since they still expect missing.txt to be absent.
    struct Case {
        const char* program;
        int result;
    } cases[] = {
        {"FILECOPY \"missing.txt\", \"x.txt\"\n", IDS_MACRO_FAILED},
        {"FILECOPY \"src.txt\", \"nofolder/x.txt\"\n", IDS_MACRO_FAILED},
        {"FILEAPPEND \"src.txt\", \"missing.txt\"\n", IDS_MACRO_FAILED},
        {"FILEAPPEND \"missing.txt\", \"dst.txt\"\n", IDS_MACRO_FAILED},
        {"FILERENAME \"missing.txt\", \"x.txt\"\n", IDS_FILE_NOT_FOUND},
        // An existing file is not replaced by a rename.
        {"FILERENAME \"copy.txt\", \"taken.txt\"\n", IDS_MACRO_FAILED},
        {"KILL \"missing.txt\"\n", IDS_FILE_NOT_FOUND},
        {"KILL \"sub\"\n", IDS_FILE_NOT_FOUND},
        {"CHDIR \"nowhere\"\n", IDS_DIRECTORY_NOT_FOUND},
        {"CHDRIVE \"nowhere\"\n", IDS_DIRECTORY_NOT_FOUND},
        {"X = FILELEN(\"missing.txt\")\n", IDS_FILE_NOT_FOUND},
        {"X = FILEDATETIME(\"missing.txt\")\n", IDS_FILE_NOT_FOUND},
        {"X = GETATTR(\"missing.txt\")\n", IDS_FILE_NOT_FOUND},
        {"X = DIR(\"*\", -1)\n", IDS_ARG_OUT_OF_RANGE},
    };
    for (const Case& c : cases) EXPECT_EQ(RunIn(dir, c.program).result, c.result) << c.program;
    // The failed rename and the failed append must also leave their targets as they were, which a
    // result code alone would not show.
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "taken.txt"), "t");
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "dst.txt"), "d" + std::string(3000, 's'));
}

TEST_F(MacroFiles, TheCurrentFolderIsTheRunsOwn) {
    // CHDIR may move only the folder kept by the run. The process's folder is shared by everything
    // in it, so it is read before and after and must be the same, while here.txt still lands in
    // the temporary folder.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(RunIn(dir, "OPEN \"here.txt\" FOR OUTPUT AS #1\nCLOSE\n").result, MR_END);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "here.txt"), "");
}

TEST_F(MacroFiles, DatesAndAttributes) {
    kvtest::WriteFileBytes(dir / "f.txt", "x");
    kvtest::WriteFileBytes(dir / ".hidden", "x");
    kvtest::WriteFileBytes(dir / "ro.txt", "x");
    ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
    struct stat st{};
    // Taken before the run, which only queries f.txt, so the modification time is still the same
    // when the output is compared.
    ASSERT_EQ(stat((dir / "f.txt").c_str(), &st), 0);
    MacroRunOutcome out = RunIn(dir,
                                "PRINT CLNG(FILEDATETIME(\"f.txt\")); GETATTR(\".hidden\"); GETATTR(\"ro.txt\") AND 1\n");
    ASSERT_EQ(out.result, MR_END);
    // Nobody may write ro.txt: it is read-only even for a process that could write it anyway.
    EXPECT_EQ(out.printed, " " + std::to_string(st.st_mtime) + " 34 1\n");
}

TEST_F(MacroFiles, DirListsByTheAttributeMask) {
    // Created out of order, so the sorted listing has to come from DIR itself.
    for (const char* name : {"b.txt", "a.txt", ".hidden.txt", "c.log"}) kvtest::WriteFileBytes(dir / name, "x");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / ".hsub").c_str(), 0755), 0);
    // DIR with a pattern starts a listing, and DIR without one returns the next name, or empty
    // text at the end or before any pattern. The mask selects a kind instead of adding to the
    // plain files: 16 gives only the visible folder, 2 only the hidden file, and 18 = 16 + 2 only
    // the hidden folder. 33 = 32 + 1 lists the visible files although none is read-only.
    MacroRunOutcome out = RunIn(dir,
                                "PRINT DIR & \"|\" & DIR() & \"|\"\n"
                                "PRINT DIR(\"*.txt\"); \",\"; DIR; \",\"; DIR(); \",\"; DIR(\"\"); \",\"; DIR\n"
                                "PRINT DIR(\"*\", 16); \",\"; DIR\n"
                                "PRINT DIR(\"*\", 2); \",\"; DIR\n"
                                "PRINT DIR(\"*\", 18); \",\"; DIR\n"
                                "PRINT DIR(\"*\", 33); \",\"; DIR; \",\"; DIR; \",\"; DIR; \",\"; DIR\n"
                                "PRINT DIR(\"" + dir.Path() + "sub\\*\") & \"|\"\n");
    ASSERT_EQ(out.result, MR_END) << out.line;
    EXPECT_EQ(out.printed,
              "||\n"
              "a.txt,b.txt,,,\n"
              "sub,\n"
              ".hidden.txt,\n"
              ".hsub,\n"
              "a.txt,b.txt,c.log,,\n"
              "|\n");
}

TEST_F(MacroFiles, PathsAndDocumentRequests) {
    FileRequestHost host;
    // PATHTOFILE cuts after the last backslash, slash or colon. The paths from the host lose a
    // closing separator, except for the root "/", which would become empty. The 0x5C that ends
    // TEXTPATH is half of a double-byte character and has to stay.
    MacroRunOutcome out = RunIn(dir,
                                "PRINT FILETOPATH(\"dir\", \"n.txt\"); \",\"; FILETOPATH(\"\", \"a\\b\"); \",\"; "
                                "PATHTOFILE(\"c:\\x\\y.txt\"); \",\"; PATHTOFILE(\"a/b:c\")\n"
                                "PRINT KVLPATH; \",\"; APPPATH; \",\"; LOGPATH; \",\"; TEXTPATH; \",\"; UPPATH() & \"|\"\n"
                                "FILEOPEN \"doc.kvl\"\n"
                                "FILESAVE \"/abs/doc.kvl\"\n"
                                "FILECLOSE \"\"\n"
                                "FILENEW 1\n"
                                "FILESAVEALL\n"
                                "FILENEW 3\n",
                                &host);
    EXPECT_EQ(out.result, IDS_ARG_OUT_OF_RANGE);
    EXPECT_EQ(out.printed, "dir/n.txt,a\\b,y.txt,c\n/home/u/kvl,/,/log,abcd\x83\x5C,|\n");
    // A relative document name is sent with the run's folder in front and an absolute one
    // unchanged. FILECLOSE passes its empty name on without adding a folder.
    EXPECT_EQ(host.strings, "33:" + dir.Path() + "doc.kvl 31:/abs/doc.kvl 32: ");
    // FILENEW 3 is refused before a request goes out, so only FILENEW 1 and FILESAVEALL appear.
    EXPECT_EQ(host.requests, "34:1 119:0 ");
}

TEST_F(MacroFiles, WithoutWorldAccessNothingOutsideTheRunIsTouched) {
    kvtest::WriteFileBytes(dir / "keep.txt", "k");
    CapturingMacroHost host;
    MacroContext ctx;
    ctx.host = &host;
    // RunIn builds its own context, so this test sets one up by hand to turn access off. The
    // programs cover deleting, creating by statement and by function, and querying a length.
    ctx.world_access = false;
    const char* programs[] = {"KILL \"%skeep.txt\"\n", "OPEN \"%snew.txt\" FOR OUTPUT AS #1\n",
                              "X = OPEN(\"%snew.txt\" FOR OUTPUT)\n", "X = FILELEN(\"%skeep.txt\")\n"};
    for (const char* program : programs) {
        std::string text(program);
        // The full path makes the names absolute, so no CHDIR is needed first.
        text.replace(text.find("%s"), 2, dir.Path());
        CMacroInterpreter run(&ctx);
        int counter = 0;
        ASSERT_EQ(run.LoadMacroText("t.mac", text, counter), 0);
        ASSERT_EQ(run.ScanLabels(), 0);
        // Even the OPEN function, which returns 0 for an ordinary failed open, must end the run
        // here.
        EXPECT_EQ(run.ExecuteProgram(), IDS_MACRO_FAILED) << text;
    }
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "keep.txt"), "k");
    struct stat st{};
    // stat has to fail, which shows that neither form of OPEN created the file before reporting
    // its error.
    EXPECT_NE(stat((dir / "new.txt").c_str(), &st), 0);
}
