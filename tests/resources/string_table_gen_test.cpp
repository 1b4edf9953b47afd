// The string-table generator's checks of its source files: every fault fails the run with
// "FILE:LINE: message" and leaves no output behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// A status of -1 means that there was no normal exit: the pipe could not be made, or the generator
// was ended by a signal.
struct RunResult {
    int status = -1;
    std::string output;
};

// Runs the generator with an argument vector (no shell) and collects what it writes.
RunResult RunGenerator(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = KV_STRING_TABLE_GEN;
    argv.push_back(program.data());
    // execv wants pointers to writable characters, so the arguments are copied. The copies must
    // not change once their pointers are in argv, or those pointers could dangle.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output and standard error share the pipe, so a message is found whichever
        // stream it was written to.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        // Reached only when execv fails. The status 127 differs from the 0 and 1 the tests expect,
        // and _exit keeps the child from flushing buffers copied from the test process.
        _exit(127);
    }
    // While the parent holds a write end open, the read loop never sees the end of the output.
    close(fds[1]);
    RunResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a generator that filled the pipe would block on its
    // write and never exit.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The framework builds a new fixture for each test, so every test starts with its own folder
// object.
class StringTableGenerator : public ::testing::Test {
  protected:
    // Returns the full path, which serves both as the generator's argument and as the start of the
    // message looked for.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ / name;
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // Only names the output; no file is made here, so its existence after a run tells what the
    // generator did.
    std::string Output() const { return dir_ / "table.cpp"; }

    kvtest::TempFolder dir_{"strgen"};
};

TEST_F(StringTableGenerator, BadLinesFailNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // after "<file>:"
    };
    const Case cases[] = {
        {"no tab", "1539 AutoLogin\n", "1: expected a decimal id, a tab and the text"},
        {"id not decimal", "# comment\n\n0x10\tA\n", "3: expected a decimal id"},
        {"no id", "\tA\n", "1: expected a decimal id"},
        {"id too large", "65536\tA\n", "1: id 65536 is out of range (0-65535)"},
        {"huge id", "99999999999999999999\tA\n", "1: id 99999999999999999999 is out of range"},
        {"unknown escape", "1\tA\n2\ta\\qb\n", "2: unknown escape \\q"},
        {"lone backslash", "1\tab\\\n", "1: the text ends in a lone backslash"},
        {"empty text", "1\tA\n7\t\n", "2: empty text for id 7"},
        {"not in CP932", "1\tcaf\xC3\xA9\n", "1: character U+00E9 has no code page 932 form"},
        {"emoji", "1\t\xF0\x9F\x98\x80\n", "1: character U+1F600 has no code page 932 form"},
        {"bad UTF-8", "1\t\xFF\xFE\n", "1: the text is not valid UTF-8"},
        {"overlong UTF-8", "1\t\xC0\xAF\n", "1: the text is not valid UTF-8"},
        {"NUL byte", std::string("1\ta\0b\n", 6), "1: the text holds a NUL byte"},
        {"duplicate in one file", "5\tA\n# x\n5\tB\n", "3: duplicate id 5, first given at "},
    };
    for (const Case& c : cases) {
        const std::string file = Write("bad.txt", c.text);
        const RunResult r = RunGenerator({Output(), file});
        EXPECT_EQ(r.status, 1) << c.what;
        // A substring search: the expected text may stop early, as in the duplicate row, which
        // leaves out where the id was first given.
        EXPECT_NE(r.output.find(file + ":" + c.expected), std::string::npos) << c.what << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(Output())) << c.what;
    }
}

TEST_F(StringTableGenerator, DuplicateAcrossFilesNamesBothPlaces) {
    const std::string a = Write("a.txt", "1\tA\n2\tB\n");
    const std::string b = Write("b.txt", "# other\n2\tC\n");
    const RunResult r = RunGenerator({Output(), a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(b + ":2: duplicate id 2, first given at " + a + ":2"), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(StringTableGenerator, EveryFaultIsReportedAndAFailedRunRemovesAnOldOutput) {
    // An old output is planted first, so its absence at the end proves that the failed run removed
    // it.
    Write("table.cpp", "stale");
    const std::string a = Write("a.txt", "x\tA\n2\t\\z\n3\tok\n");
    const std::string missing = dir_ / "missing.txt";
    const RunResult r = RunGenerator({Output(), a, missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(a + ":1:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(a + ":2:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(a + ":3:"), std::string::npos) << r.output;
    // A file that cannot be opened has no line to name, so the message follows the path directly.
    // Finding it also shows that the faults in a.txt did not end the run.
    EXPECT_NE(r.output.find(missing + ": cannot be read"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(StringTableGenerator, GoodFileIsConvertedSortedAndEscaped) {
    // A byte-order mark, CR LF line ends, comments and blank lines are all accepted.
    const std::string a = Write("a.txt",
                                "\xEF\xBB\xBF# first\r\n"
                                "20\ta\\nb\\tc\\\\d \"q\"?\r\n"
                                "\r\n"
                                "   \n"
                                "10\t\xE8\xA1\xA8\r\n");  // U+8868, CP932 0x95 0x5C
    const RunResult r = RunGenerator({Output(), a});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string source = kvtest::ReadFileBytes(Output());
    EXPECT_NE(source.find("kStringCount = 2;"), std::string::npos) << source;
    // The input gives 20 before 10, so finding 10 first shows that the table was sorted by id.
    const size_t id10 = source.find("10u,");
    const size_t id20 = source.find("20u,");
    ASSERT_NE(id10, std::string::npos) << source;
    ASSERT_NE(id20, std::string::npos) << source;
    EXPECT_LT(id10, id20);
    // The trail byte 0x5C must come out as an escaped backslash, not as the start of an escape.
    EXPECT_NE(source.find("\"\\225\\\\\\0\""), std::string::npos) << source;
    // Newline and tab come out as the octal escapes \012 and \011; quotes, backslashes and the
    // question mark get a backslash, and the text ends with an explicit \0.
    EXPECT_NE(source.find("\"a\\012b\\011c\\\\d \\\"q\\\"\\?\\0\""), std::string::npos) << source;
    EXPECT_FALSE(std::filesystem::exists(Output() + ".tmp"));
}

TEST_F(StringTableGenerator, NoInputsGiveAnEmptyTable) {
    // The output path alone is a valid call: no inputs means a table of zero entries, not an
    // error.
    const RunResult r = RunGenerator({Output()});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string source = kvtest::ReadFileBytes(Output());
    EXPECT_NE(source.find("kStringCount = 0;"), std::string::npos) << source;
}

}  // namespace
