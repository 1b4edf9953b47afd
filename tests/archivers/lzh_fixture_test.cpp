// The log-text generator the archive tests' size bars were set on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/archivers/lzh_fixture.h"

namespace {

const char* const kWords[] = {"login:", "guest", "$", "ls"};

// The first lines for a few seeds and word counts, as the tests that depend on them were written
// against: another engine or order of draws shifts every size bar set on this text.
TEST(LogText, KeepsTheSequencesTheTestsWereSetOn) {
    struct Case {
        kvtest::LogWords words;
        unsigned seed;
        std::string text;
    };
    const Case cases[] = {
        {{kWords, 2}, 1, "13:55 login: ls\r\n17:23 ls login:\r\n23:58 ls guest\r\n16:50 $ lo"},
        {{kWords, 5, " \r\n"}, 1, "13:55 login: ls \r\n17:23 ls login: login: \r\n22:59 guest login"},
        {{kWords, 5}, 7, "16:25 $ ls ls\r\n11:47 guest $\r\n12:41 $ $ $\r\n19:32 login: logi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kvtest::LogText(c.text.size(), c.seed, c.words), c.text);
    }
}

// The block comes first and again at the first line that starts at or after each further distance.
TEST(LogText, ABlockComesAgainBeforeALineAtEachDistance) {
    const std::string block = "<block>";
    const std::string text = kvtest::LogText(400, 3, {kWords, 3, "\r\n", block, 100});
    ASSERT_EQ(text.size(), 400u);
    std::vector<std::size_t> at;
    for (std::size_t p = text.find(block); p != std::string::npos; p = text.find(block, p + 1)) at.push_back(p);
    EXPECT_EQ(at, (std::vector<std::size_t>{0, 109, 212, 316}));
    for (std::size_t k = 1; k < at.size(); ++k) {
        SCOPED_TRACE(at[k]);
        EXPECT_GE(at[k], 100 * k);
        EXPECT_EQ(text.substr(at[k] - 2, 2), "\r\n");
        // No line start was passed over: the one before the block is short of the distance.
        EXPECT_LT(text.rfind("\r\n", at[k] - 3) + 2, 100 * k);
    }
}

// Settings it cannot draw from fail loudly rather than divide by zero or fill the text with blocks.
TEST(LogText, RefusesWordsItCannotDraw) {
    struct Case {
        const char* name;
        kvtest::LogWords words;
    };
    const Case cases[] = {
        {"no words", {{}, 3}},
        {"no words at most", {kWords, 0}},
        {"one word at most", {kWords, 1}},
        {"a block with no distance", {kWords, 3, "\r\n", "<block>", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(kvtest::LogText(100, 1, c.words), std::invalid_argument);
    }
}

}  // namespace
