// The replay tool prints the screen our emulator shows for a recording, and its answers to the host, as
// the conformance fixtures hold them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "run_program.h"

namespace {

const std::string kTool = std::string(KV_BINARY_DIR) + "/tools/termreplay/termreplay";
const std::string kData = std::string(KV_TEST_DATA_DIR) + "/vt/";

class Termreplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a build without the tool reports
        // every test here as skipped, not failed.
        if (::access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << "termreplay is not built";
    }
};

TEST_F(Termreplay, PrintsTheScreenAndTheAnswers) {
    const auto r = kvtest::RunProgramWithInput({kTool, "--kanji", "utf8", kData + "vttest_0_menu.bin"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kvtest::ReadWholeFile(kData + "expected/vttest_0_menu.txt"));
    // The emulator's answers come on standard error, which leaves standard output to the screen
    // alone, and each is compared with a fixture of its own.
    EXPECT_EQ(r.err, kvtest::ReadWholeFile(kData + "expected/vttest_0_menu.answers"));
}

TEST_F(Termreplay, ReadsStandardInputInEveryCode) {
    // With no file named the recording is read from standard input. The width is left out too, so
    // the expected screen rests on the tool's default.
    const auto r = kvtest::RunProgramWithInput({kTool, "--kanji", "euc", "--rows", "100"},
                                               kvtest::ReadWholeFile(kData + "jp_prose.eucjp.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kvtest::ReadWholeFile(kData + "expected/jp_prose.100x80.txt"));
}

TEST_F(Termreplay, RingAndAttributes) {
    // "-" also names standard input. The tty emulation does not obey ESC[2J as an erase: the ESC
    // and the bracket vanish and "2J" is printed after "cd". No blank rows follow, unlike the
    // five-row screen below.
    auto r = kvtest::RunProgramWithInput({kTool, "--emulation", "tty", "-"}, "ab\r\ncd\x1b[2J");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ab\ncd2J\n");
    // The attribute rows follow the text rows, one hex byte to a cell. ESC[31m gives a and b 01,
    // and ESC[0m returns c to the 07 that untouched cells have.
    r = kvtest::RunProgramWithInput({kTool, "--rows", "5", "--cols", "10", "--attrs"}, "\x1b[31mab\x1b[0mc");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "abc\n\n\n\n\n"
              "01 01 07 07 07 07 07 07 07 07\n"
              "07 07 07 07 07 07 07 07 07 07\n"
              "07 07 07 07 07 07 07 07 07 07\n"
              "07 07 07 07 07 07 07 07 07 07\n"
              "07 07 07 07 07 07 07 07 07 07\n");
}

TEST_F(Termreplay, RefusesBadOptions) {
    // The first list spells out its type because the element type cannot be deduced from bare
    // braces. Four rows are too few where five were accepted above, and the last case names two
    // inputs.
    for (std::vector<std::string> args : {std::vector<std::string>{kTool, "--kanji", "latin1"},
                                          {kTool, "--rows", "4"},
                                          {kTool, "--cols", "256"},
                                          {kTool, "--emulation", "vt220"},
                                          {kTool, "--bogus"},
                                          {kTool, "a", "b"}}) {
        const auto r = kvtest::RunProgramWithInput(args, "");
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_FALSE(r.err.empty());
    }
    // A well-formed command line whose input cannot be opened ends with 1, which keeps it apart
    // from the 2 of a usage error.
    EXPECT_EQ(kvtest::RunProgramWithInput({kTool, "/nonexistent/file"}, "").status, 1);
}

}  // namespace
