/*
 * Checks the helpers for trimming, caret notation, paths and number lists, with code page 932 text
 * in which the second byte of a character can look like a separator, a caret or a lead byte. Most
 * tests walk a table of inputs and expected results. The two caret conversions are also run one
 * after the other, over short strings exhaustively and longer ones at random, to show that the
 * second undoes the first. Two fixtures change state of the whole process, environment variables
 * and the current folder, and clear or restore it after each test.
 */
#include "base/strings.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using namespace std::string_literals;

// Double-byte characters whose trail byte is a separator or a caret.
const std::string kHyo = "\x95\x5C";      // 表, trail '\'
const std::string kSo = "\x83\x5C";       // ソ, trail '\'
const std::string kZo = "\x83\x5E";       // ゾ, trail '^'
const std::string kA = "\x82\xA0";        // あ
// Looking at the last byte alone, 0x9F could be taken for a dangling lead byte and cut off.
// Whether it is one depends on where the characters before it start.
const std::string kAa = "\x88\x9F";       // 亜, trail byte in the lead-byte range
const std::string kFwSpace = "\x81\x40";  // full-width space

struct Case {
    std::string in;
    std::string out;
};

// Half-width and full-width spaces may be mixed at the end. A tab is no blank, and leading spaces
// stay.
TEST(TrimRightBlanksW, DropsTrailingHalfAndFullWidthSpaces) {
    EXPECT_EQ(TrimRightBlanksW(u"a b \u3000 \u3000"), u"a b");
    EXPECT_EQ(TrimRightBlanksW(u"\u3000"), u"");
    EXPECT_EQ(TrimRightBlanksW(u" a"), u" a");
    EXPECT_EQ(TrimRightBlanksW(u"a\t"), u"a\t");
    EXPECT_EQ(TrimRightBlanksW(u""), u"");
}

// Character boundaries have to be found from the front. In "\x89\x81@" the byte 0x81 is already
// used up as a trail byte, so "\x81@" at the end is not a full-width space.
TEST(TrimRightBlanks, Cases) {
    const Case cases[] = {
        {kFwSpace, ""},
        {"A" + kFwSpace + kFwSpace + " ", "A"},
        {"A " + kFwSpace + " " + kFwSpace, "A"},
        {"A\x82", "A"},     // dangling lead byte
        {"A \x82", "A"},    // dangling lead byte, then the blank before it
        {kA + "\x82", kA},  // dangling lead after a whole character
        {kAa, kAa},         // a trail byte that looks like a lead byte stays
        {kHyo + " ", kHyo},
        {"A" + kFwSpace + "B", "A" + kFwSpace + "B"},
        {"   ", ""},
        {"", ""},
        // 0x89 0x81 is a kanji and '@' (0x40) a character of its own: no full-width space here.
        {"X\x89\x81@", "X\x89\x81@"},
        {"\x89\x81@ ", "\x89\x81@"},
    };
    // PrintToString escapes bytes that are not printable, so a failing double-byte case can be
    // read in the output.
    for (const auto& c : cases) EXPECT_EQ(TrimRightBlanks(c.in), c.out) << testing::PrintToString(c.in);
}

// A lone 0x81 is kept here, whereas TrimRightBlanks drops a dangling lead byte at the end.
TEST(TrimLeftBlanks, Cases) {
    const Case cases[] = {
        {kFwSpace + " A ", "A "},
        {" " + kFwSpace + kFwSpace + kA, kA},
        {"\x81", "\x81"},  // half a full-width space is not a blank
        {" \x81", "\x81"},
        {kFwSpace, ""},
        {"", ""},
        {"A  ", "A  "},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimLeftBlanks(c.in), c.out) << testing::PrintToString(c.in);
}

// For a byte from 0x40 to 0x7F after the caret, the result is its low five bits: '[' is 0x5B and
// gives 0x1B, 'a' is 0x61 and gives 0x01. The exception is "^^", which stands for the caret
// itself. '?' gives 0x7F and a space gives 0. Other followers, such as '!' or '0', vanish with the
// caret, and so does a caret at the end.
TEST(CaretToControl, Cases) {
    // The s suffix keeps the zero byte. A plain "\0" would become an empty std::string.
    const Case cases[] = {
        {"^[", "\x1B"},
        {"^^A", "^A"},
        {"^!", ""},
        {"a^!b", "ab"},
        {"^", ""},
        {"ab^", "ab"},
        {"^@", "\0"s},
        {"^A^Z", "\x01\x1A"},
        {"^_", "\x1F"},
        {"^`", "\0"s},
        {"^a^z", "\x01\x1A"},
        {"^~", "\x1E"},
        {"^\x7F", "\x1F"},
        {"^?", "\x7F"},
        {"^ ", "\0"s},
        {"^\x80", ""},
        {"^\xA0", ""},
        {"^0", ""},
        {"^M^J", "\r\n"},
        {"\r\n", "\r\n"},
        {kHyo + "^[", kHyo + "\x1B"},
        {kZo + "[", kZo + "["},  // the trail byte '^' starts no caret sequence
        {"^" + kA + "x", "x"},   // a caret before a double-byte character takes all of it
        {"\x82", "\x82"},        // a lead byte at the end is copied
    };
    for (const auto& c : cases) EXPECT_EQ(CaretToControl(c.in), c.out) << testing::PrintToString(c.in);
}

// "^^" is taken by the caret itself, so 0x1E is written "^~", whose low five bits give 0x1E again.
// Zero is written as "^ ", although "^@" reads back as zero too.
TEST(ControlToCaret, Cases) {
    struct CaretCase {
        std::string in;
        // Leaves a CR directly followed by LF as it is. A CR or LF outside such a pair is still
        // converted: in "\r\r\n" the first CR becomes "^M" and the pair stays.
        bool keepCrLf;
        std::string out;
    };
    const CaretCase cases[] = {
        {"\x1B^", false, "^[^^"},
        {"\x1E", false, "^~"},
        {"\x1F", false, "^_"},
        {"\x01", false, "^A"},
        {"\0"s, false, "^ "},
        {"\x7F", false, "^?"},
        {"\r\n", true, "\r\n"},
        {"\r\n", false, "^M^J"},
        {"\r", true, "^M"},
        {"\rA", true, "^MA"},
        {"\r\r\n", true, "^M\r\n"},
        {"\n", true, "^J"},
        {"\n\r", true, "^J^M"},
        {kZo, false, kZo},  // the trail byte '^' is not doubled
        {kSo + "\x1B", false, kSo + "^["},
        {"\x82", false, "\x82"},
        {"abc ~", false, "abc ~"},
        {"\x80\xA0\xFF", false, "\x80\xA0\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlToCaret(c.in, c.keepCrLf), c.out)
            << testing::PrintToString(c.in) << " " << c.keepCrLf;
    }
}

// The order matters, since the reverse is no identity: "^!" decodes to nothing, and "^a" would
// come back as "^A". Both settings must hold because CaretToControl copies a bare CR LF unchanged.
void ExpectRoundTrip(const std::string& bytes) {
    for (bool keep : {false, true}) {
        ASSERT_EQ(CaretToControl(ControlToCaret(bytes, keep)), bytes)
            << testing::PrintToString(bytes) << " keepCrLf " << keep;
    }
}

TEST(CaretNotation, InverseForEverySingleByteAndPair) {
    // The counters are int because an 8-bit one could not reach 256 and the loop would not end.
    for (int a = 0; a < 256; ++a) {
        ExpectRoundTrip(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            // Braces build a string of these two characters; parentheses would mean a count and a
            // fill character.
            ExpectRoundTrip(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
}

TEST(CaretNotation, InverseForRandomStrings) {
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    // Half the bytes from the ones that matter most (controls, caret, CR, LF, lead bytes, 0x5C).
    const std::string interesting = "\0\r\n^\x1E\x1F\x7F\\ ~?\x81\x83\x95\x9F\xE0\xFC\x40\x5C\x5E"s;
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 23, which reaches mixtures that two bytes cannot hold, such as a
        // CR LF after a double-byte character.
        std::string s(rng() % 24, '\0');
        for (char& c : s) {
            c = rng() % 2 ? interesting[rng() % interesting.size()] : static_cast<char>(rng() % 256);
        }
        ExpectRoundTrip(s);
    }
}

// The variables belong to the whole process, so they are set before each test of this fixture and
// removed after it.
class EnvironmentTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("KV_TEST_DIR", "/tmp/kvdir", 1);
        setenv("KV_TEST_DIR_SLASH", "/tmp/kvdir/", 1);
        setenv("KV_TEST_FILE", "/var/log/f.log", 1);
        // 303 bytes once expanded, more than the 259 that a path buffer holds beside its final
        // zero.
        setenv("KV_TEST_LONG", ("/" + std::string(300, 'a') + "/b").c_str(), 1);
        setenv("KV_TEST_LOSSY", "/tmp/\xF0\x9F\x98\x80", 1);  // a character code page 932 lacks
        // A value inherited from the calling shell would otherwise break the cases that expect
        // this name to stay unexpanded.
        unsetenv("KV_TEST_UNDEFINED");
    }
    void TearDown() override {
        for (const char* name :
             {"KV_TEST_DIR", "KV_TEST_DIR_SLASH", "KV_TEST_FILE", "KV_TEST_LONG", "KV_TEST_LOSSY"})
            unsetenv(name);
    }
};

// The result keeps its last separator as written, '/' or '\'. In the last case the first 0x5C
// belongs to the character and the second is the real separator.
TEST(GetFolderPart, Cases) {
    const Case cases[] = {
        {"/home/u/a.txt", "/home/u/"},
        {"a\\b", "a\\"},
        {"C:name", "C:/"},  // a drive without a folder
        {"C:\\dir\\name", "C:\\dir\\"},
        {"name", ""},
        {"", ""},
        {"/", "/"},
        {kHyo, ""},
        {"dir/" + kHyo, "dir/"},
        {"dir/" + kSo + "x", "dir/"},
        {kSo + "\\x", kSo + "\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFolderPart(c.in), c.out) << testing::PrintToString(c.in);
}

// Variables are expanded before the name is cut off: "%KV_TEST_FILE%" becomes "/var/log/f.log" and
// then "f.log". A variable that is undefined or too long stays as text and is treated like an
// ordinary name.
TEST_F(EnvironmentTest, GetFileNamePart) {
    const Case cases[] = {
        {"/a/b.txt", "b.txt"},
        {"b.txt", "b.txt"},
        {"C:b", "b"},
        {"dir\\" + kSo + ".txt", kSo + ".txt"},
        {kHyo, kHyo},
        {"/a/" + kHyo + kSo, kHyo + kSo},
        {"/a/", ""},
        {"", ""},
        {"%KV_TEST_FILE%", "f.log"},
        {"%KV_TEST_DIR%", "kvdir"},
        {"%KV_TEST_UNDEFINED%", "%KV_TEST_UNDEFINED%"},
        {"/x/%KV_TEST_UNDEFINED%", "%KV_TEST_UNDEFINED%"},
        {"%KV_TEST_LONG%", "%KV_TEST_LONG%"},  // the expansion does not fit a path buffer
        {"100%", "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFileNamePart(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(CopyFileNamePart, CutsTo259BytesAndKeepsCharactersWhole) {
    // One byte longer than the span handed over; this extra byte shows a write past the end.
    std::array<char, kMaxPathBuffer + 1> buffer;
    auto copy = [&](const std::string& path) {
        // Refilled for each call, so nothing from a previous copy can pass for a result.
        buffer.fill('Z');
        CopyFileNamePart(path, std::span<char, kMaxPathBuffer>(buffer.data(), kMaxPathBuffer));
        EXPECT_EQ(buffer[kMaxPathBuffer], 'Z') << "wrote past the buffer";
        return std::string(buffer.data());
    };
    EXPECT_EQ(copy("/dir/name.txt"), "name.txt");
    EXPECT_EQ(copy("/dir/"), "");
    EXPECT_EQ(copy("/d/" + std::string(300, 'n')), std::string(259, 'n'));
    // Exactly 259 bytes still fit, so nothing is cut.
    EXPECT_EQ(copy("/d/" + std::string(259, 'n')), std::string(259, 'n'));
    std::string wide;
    for (int i = 0; i < 150; ++i) wide += kA;
    // 259 bytes would end on the lead byte of the 130th character.
    EXPECT_EQ(copy("/d/" + wide), wide.substr(0, 258));
    // The single 'x' shifts the characters by one: 1 + 129 * 2 = 259, so the limit falls between
    // two characters and the full length is used.
    EXPECT_EQ(copy("/d/x" + wide), ("x" + wide).substr(0, 259));
}

// A file name that already has a folder part comes back without the folder. Otherwise the folder
// is expanded and a '/' is added unless it ends in a separator; the 0x5C that ends a double-byte
// character does not count as one. A variable that is undefined, too long or not expressible in
// code page 932 keeps its %...% spelling, while a valid one beside it is still expanded.
TEST_F(EnvironmentTest, CombineFolderFile) {
    struct CombineCase {
        std::string file;
        std::string folder;
        std::string out;
    };
    const CombineCase cases[] = {
        {"name  ", "%KV_TEST_DIR%", "/tmp/kvdir/name"},
        {"name", "%KV_TEST_DIR_SLASH%", "/tmp/kvdir/name"},
        {"name", "%KV_TEST_DIR%/logs", "/tmp/kvdir/logs/name"},
        {"name", "%KV_TEST_UNDEFINED%", "%KV_TEST_UNDEFINED%/name"},
        {"name", "%KV_TEST_LONG%", "%KV_TEST_LONG%/name"},
        {"name", "%KV_TEST_LOSSY%", "%KV_TEST_LOSSY%/name"},
        {"name", "/home/%KV_TEST_UNDEFINED%%KV_TEST_DIR%", "/home/%KV_TEST_UNDEFINED%/tmp/kvdir/name"},
        {"sub/name", "/f", "sub/name"},
        {"sub\\name", "/f", "sub\\name"},
        {"/abs/name", "/f", "/abs/name"},
        {"name", "/", "/name"},
        {"name", "C:\\", "C:\\name"},
        {"name", "/f/", "/f/name"},
        {"name", "/f", "/f/name"},
        {"name ", "", "name"},
        {"name\t", "/f", "/f/name\t"},  // only ASCII spaces are trimmed
        {kHyo, "/f", "/f/" + kHyo},     // the trail byte is no folder part
        {kSo + ".txt", "/f" + kHyo, "/f" + kHyo + "/" + kSo + ".txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CombineFolderFile(c.file, c.folder), c.out)
            << testing::PrintToString(c.file) << " in " << testing::PrintToString(c.folder);
    }
}

// The call removes the first field and its comma from the list. Text that is no number gives 0,
// and numbers beyond the int range stop at INT_MAX or INT_MIN.
TEST(TakeNextInt, Cases) {
    struct IntCase {
        std::string in;
        int value;
        std::string rest;
    };
    const IntCase cases[] = {
        {"12,34", 12, "34"},
        {",5", 0, "5"},
        {"7", 7, ""},
        {"", 0, ""},
        {"-3,x", -3, "x"},
        {" 4 ,", 4, ""},
        {"abc,2", 0, "2"},
        {"99999999999,1", INT_MAX, "1"},
        {"-99999999999", INT_MIN, ""},
        {"-2147483648", INT_MIN, ""},
    };
    for (const auto& c : cases) {
        // A copy, because TakeNextInt shortens the string it is given.
        std::string list = c.in;
        EXPECT_EQ(TakeNextInt(list), c.value) << c.in;
        EXPECT_EQ(list, c.rest) << c.in;
    }
}

TEST(TakeNextInt, WalksAWindowLayoutList) {
    std::string list = "10,20,,-5";
    EXPECT_EQ(TakeNextInt(list), 10);
    EXPECT_EQ(TakeNextInt(list), 20);
    // The empty field between the two commas counts as 0 and still uses up its place, so -5
    // remains the fourth value.
    EXPECT_EQ(TakeNextInt(list), 0);
    EXPECT_EQ(TakeNextInt(list), -5);
    EXPECT_EQ(list, "");
    // An exhausted list also gives 0, so the returned value alone does not show where the list
    // ended.
    EXPECT_EQ(TakeNextInt(list), 0);
}

class CurrentFolderTest : public testing::Test {
  protected:
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time m_folder goes.
    void TearDown() override { std::filesystem::current_path(m_saved); }
    // Taken while the fixture is constructed, before a test body can change the folder.
    std::filesystem::path m_saved = std::filesystem::current_path();
    // Has to be declared before m_dir, which is initialised from its path.
    kvtest::TempFolder m_folder{"strings"};
    // Without the final '/': both spellings of the folder are taken.
    const std::string m_dir = m_folder.Path().substr(0, m_folder.Path().size() - 1);
};

TEST_F(CurrentFolderTest, EntersTheFolder) {
    ASSERT_TRUE(SetCurrentFolder(m_dir + "/"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir));
    // Moves away first, so that the next call, with the other spelling, must really change the
    // folder.
    ASSERT_TRUE(SetCurrentFolder("/"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path("/"));
    ASSERT_TRUE(SetCurrentFolder(m_dir));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir));
}

TEST_F(CurrentFolderTest, AFolderNameEndingInTrailByte5CKeepsIt) {
    // "表" ends in 0x5C: taken for a trailing separator, it would be cut to a lone lead byte.
    std::filesystem::create_directory(m_dir + "/\u8868");
    // The folder was created under its UTF-8 name and is entered by its code page 932 bytes, so
    // the call has to convert the path as well.
    ASSERT_TRUE(SetCurrentFolder(m_dir + "/" + kHyo));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir + "/\u8868"));
}

TEST_F(CurrentFolderTest, RefusesBadPathsAndStaysWhereItWas) {
    ASSERT_TRUE(SetCurrentFolder(m_dir));
    // The folder is created for real, so the refusal below is due to the length of the path and
    // not to a missing folder.
    std::string deep = m_dir + "/" + std::string(255, 'd');
    std::filesystem::create_directory(deep);
    EXPECT_FALSE(SetCurrentFolder(deep));  // 260 bytes and more are not taken
    EXPECT_FALSE(SetCurrentFolder(""));
    EXPECT_FALSE(SetCurrentFolder(m_dir + "/missing"));
    // None of the three refused calls may have moved the process.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_dir));
}

}  // namespace
