// What the special-character chooser offers: the characters of each category, the line each is listed
// by, the typed code, the recent list and its stored form.
#include "terminal/char_chooser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/terminal_test_support.h"

namespace kvtest {
namespace {

// Builds the expected stored bytes without relying on the machine's byte order: each dword goes
// low byte first, then each UTF-16 unit of the tail, with no terminator. 0x00FF0200 becomes 00 02
// FF 00.
std::string Bytes(std::initializer_list<uint32_t> dwords, std::u16string_view tail = {}) {
    std::string out;
    for (const uint32_t v : dwords)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    for (const char16_t u : tail) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST(SpecialChars, CategoriesListTheirCharactersInOrder) {
    const std::vector<char16_t> c0 = SpecialCharsOf(kCharsC0, {});
    ASSERT_EQ(c0.size(), 30u) << "31 controls less LF and CR, and DEL";
    EXPECT_EQ(c0.front(), 0x01);
    // Index i holds i + 1 up to here. Each code left out moves the rest down by one, so 0x0B is at
    // 9, 0x0E at 11 and 0x1F at 28.
    EXPECT_EQ(c0[8], 0x09);
    EXPECT_EQ(c0[9], 0x0B) << "no LF";
    EXPECT_EQ(c0[11], 0x0E) << "no CR";
    EXPECT_EQ(c0[28], 0x1F);
    EXPECT_EQ(c0.back(), 0x7F);

    const std::vector<char16_t> latin1 = SpecialCharsOf(kCharsLatin1, {});
    EXPECT_EQ(latin1.front(), 0xA1);
    EXPECT_EQ(latin1.back(), 0xFE);
    EXPECT_EQ(latin1.size(), 0xFEu - 0xA1u + 1);

    const std::vector<char16_t> latinExt = SpecialCharsOf(kCharsLatinExt, {});
    EXPECT_EQ(latinExt.front(), 0x100);
    EXPECT_EQ(latinExt.back(), 0x17E);

    // An empty entry gives no character, and an entry of several units gives only its first.
    const std::vector<std::u16string> recent = {u"\u00E9", u"", u"\u03A9x"};
    EXPECT_EQ(SpecialCharsOf(kCharsRecent, recent), (std::vector<char16_t>{0xE9, 0x3A9}));
    EXPECT_TRUE(SpecialCharsOf(7, recent).empty());
}

// The caret sign is the code with bit 0x40 flipped: 0x01 gives 0x41 'A', 0x1F gives 0x5F '_' and
// 0x7F gives 0x3F '?'.
TEST(SpecialChars, LinesShowTheCodeTheCharacterAndACaretForControls) {
    EXPECT_EQ(SpecialCharLine(0xE9), u"00E9    \u00E9");
    EXPECT_EQ(SpecialCharLine(0x17E), u"017E    \u017E");
    EXPECT_EQ(SpecialCharLine(0x01), std::u16string(u"0001    ") + char16_t{1} + u"  (^A)");
    EXPECT_EQ(SpecialCharLine(0x1F), std::u16string(u"001F    ") + char16_t{0x1F} + u"  (^_)");
    EXPECT_EQ(SpecialCharLine(0x7F), std::u16string(u"007F    ") + char16_t{0x7F} + u"  (^?)");
}

TEST(SpecialChars, TypedCodesAreHexadecimal) {
    // 0 is the answer for text that is refused, so a typed "0" can't be told from it. A bad digit
    // or a leading space refuses the whole text: "12g" is not read as 0x12. "10000" needs more
    // than sixteen bits.
    const std::pair<std::u16string_view, char16_t> cases[] = {
        {u"3A9", 0x3A9}, {u"3a9", 0x3A9}, {u"00e9", 0xE9}, {u"FFFF", 0xFFFF}, {u"", 0},
        {u"10000", 0},   {u"12g", 0},     {u" 41", 0},     {u"0", 0},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(ParseSpecialCharCode(text), code)
            << platform::codepage::ToUtf8(platform::codepage::FromUtf16(text));
}

TEST(SpecialChars, ChoosingACharacterTwiceKeepsOneEntryAndTheListHolds32) {
    std::vector<std::u16string> recent;
    PutRecentChar(recent, 0xE9);
    PutRecentChar(recent, 0x3A9);
    PutRecentChar(recent, 0xE9);
    // The newest is first: after two choices the list is 0x3A9, 0xE9, and choosing 0xE9 again
    // moves it to the front.
    EXPECT_EQ(recent, (std::vector<std::u16string>{u"\u00E9", u"\u03A9"}));

    recent.clear();
    for (char16_t ch = 0x100; ch < 0x100 + 32; ++ch) PutRecentChar(recent, ch);
    ASSERT_EQ(recent.size(), 32u);
    EXPECT_EQ(recent.back(), std::u16string(1, char16_t{0x100}));
    PutRecentChar(recent, 0x200);
    ASSERT_EQ(recent.size(), 32u);
    EXPECT_EQ(recent.front(), std::u16string(1, char16_t{0x200}));
    EXPECT_EQ(recent.back(), std::u16string(1, char16_t{0x101})) << "the oldest went";
}

class RecentCharsStore : public ::testing::Test {
  protected:
    // Must stay declared before key, whose initializer uses it; members are initialized in the
    // order of declaration.
    TempProfile profile;
    platform::RegKey key = profile.App().GetSectionKey("Settings");
};

TEST_F(RecentCharsStore, WrittenAsTheValueLayoutAndReadBack) {
    const std::vector<std::u16string> recent = {u"\u00E9", u"\u03A9", u"\u0101"};
    ASSERT_TRUE(SaveRecentChars(key, recent));
    const std::optional<platform::RegValue> value = key.QueryValue("RecentChars");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, platform::RegType::Binary);
    // The layout is a mark, the number of entries, then for each entry its length in UTF-16 units
    // and the units themselves: here 8 + 3 * (4 + 2) = 26 bytes.
    EXPECT_EQ(value->data,
              Bytes({0x00FF0200, 3, 1}, u"\u00E9") + Bytes({1}, u"\u03A9") + Bytes({1}, u"\u0101"));
    EXPECT_EQ(LoadRecentChars(key), recent);
}

TEST_F(RecentCharsStore, ADamagedValueGivesTheWholeEntriesBeforeTheDamage) {
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::u16string> expected;
    };
    // The entry is longer than the 1000 units that are read back. The "b" after it is found only
    // if the reader steps over all 1200 units; going on from unit 1000 would take letters for a
    // length.
    std::string longEntry = Bytes({0x00FF0200, 2, 1200});
    for (int i = 0; i < 1200; ++i) longEntry += Bytes({}, u"a");
    longEntry += Bytes({1}, u"b");
    // "too short" gives its size because the data starts with a zero byte. The cut length word is
    // added as a C string, which ends at its zero, so one byte of the four is there. A count that
    // is too large does no harm to the entries that are whole.
    const Case cases[] = {
        {"count past the end", Bytes({0x00FF0200, 1000000, 1}, u"x"), {u"x"}},
        {"length past the end", Bytes({0x00FF0200, 2, 1}, u"x") + Bytes({50}, u"yz"), {u"x"}},
        {"length cut inside", Bytes({0x00FF0200, 1, 1}) + "\x41", {}},
        {"no mark", Bytes({0x12345678, 1, 1}, u"x"), {}},
        {"too short", std::string("\x00\x02\xFF", 3), {}},
        {"an entry's length word cut", Bytes({0x00FF0200, 2, 1}, u"x") + "\x01\x00", {u"x"}},
        {"a long entry read in part and stepped over whole", longEntry, {std::u16string(1000, u'a'), u"b"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(key.SetValue("RecentChars", platform::RegValue::Binary(c.data)));
        EXPECT_EQ(LoadRecentChars(key), c.expected) << c.what;
    }
    // The type is checked as well as the bytes: a string value gives an empty list.
    ASSERT_TRUE(key.SetValue("RecentChars", platform::RegValue::String("text")));
    EXPECT_TRUE(LoadRecentChars(key).empty()) << "not a binary value";
}

TEST_F(RecentCharsStore, ACategoryOutsideTheListIsTheFirst) {
    EXPECT_EQ(LoadCharsCategory(key), 0) << "none stored";
    // 0xFFFFFFFF would be -1 as a signed int, so the range has to be held at both ends; 3 is still
    // kept, while 7 falls back to 0.
    for (const auto& [stored, read] :
         {std::pair{2u, 2}, std::pair{3u, 3}, std::pair{7u, 0}, std::pair{0xFFFFFFFFu, 0}}) {
        ASSERT_TRUE(key.SetValue("CharsCategory", platform::RegValue::Dword(stored)));
        EXPECT_EQ(LoadCharsCategory(key), read) << stored;
    }
    ASSERT_TRUE(SaveCharsCategory(key, 1));
    EXPECT_EQ(LoadCharsCategory(key), 1);
}

}  // namespace
}  // namespace kvtest
