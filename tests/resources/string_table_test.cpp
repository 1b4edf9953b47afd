#include "resources/string_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

// What glibc's own converter makes of a UTF-8 text, to compare the table with.
std::string Cp932ByIconv(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(StringTable, JapaneseTextIsTheCp932BytesIconvGives) {
    const std::string expected = Cp932ByIconv("レジストリの書き込みに失敗しました。");
    ASSERT_EQ(expected.size(), 36u);  // 18 double-byte characters
    EXPECT_EQ(resources::LoadString(17957), expected);
}

TEST(StringTable, ValueNamesAreTheirOwnText) {
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {1539, "AutoLogin"},   {1551, "Connect"},       {1557, "Disconnect"}, {1577, "InitModem"},
        {1587, "LogCompress"}, {1588, "LogUncompress"}, {1624, "TextSend"},   {1643, "ListBox"},
        {1654, "Find"},        {1694, "Transfer"},      {1732, "Sentence"},   {2144, "MacroModeless"},
        {2149, "Watch"},
    };
    for (const Case& c : cases) EXPECT_EQ(resources::LoadString(c.id), c.text) << c.id;
}

TEST(StringTable, MissingIdGivesEmpty) {
    // Ids on both sides of a present one, below and above every id in the table.
    const auto ids = resources::StringIds();
    ASSERT_FALSE(ids.empty());
    // A present id with a gap on either side (the table grows, so it is looked for rather than named).
    bool gapFound = false;
    std::vector<unsigned> asked;
    for (std::size_t i = 1; i + 1 < ids.size() && !gapFound; ++i) {
        if (ids[i - 1] + 1 < ids[i] && ids[i] + 1 < ids[i + 1]) {
            gapFound = true;
            EXPECT_FALSE(resources::LoadString(ids[i]).empty());
            EXPECT_TRUE(resources::LoadString(ids[i] - 1).empty());
            EXPECT_TRUE(resources::LoadString(ids[i] + 1).empty());
            asked = {ids[i] - 1, ids[i] + 1};
        }
    }
    EXPECT_TRUE(gapFound);
    if (ids.front() > 0) {
        EXPECT_TRUE(resources::LoadString(ids.front() - 1).empty());
        asked.push_back(ids.front() - 1);
    }
    EXPECT_TRUE(resources::LoadString(ids.back() + 1).empty());
    EXPECT_TRUE(resources::LoadString(65536).empty());
    EXPECT_TRUE(resources::LoadString(~0u).empty());
    // Every miss was recorded once, in the order asked; the present ids were not. Taking them back
    // empties the record (the test run fails on whatever is left in it).
    EXPECT_TRUE(resources::LoadString(ids.back() + 1).empty());
    asked.insert(asked.end(), {ids.back() + 1, 65536u, ~0u});
    EXPECT_EQ(resources::TakeMissingStringIds(), asked);
    EXPECT_TRUE(resources::TakeMissingStringIds().empty());
}

TEST(StringTable, TheMissingRecordKeepsItsBoundAndFillsAgainAfterItIsTaken) {
    // More distinct misses than the record holds: the first ones are kept, the rest dropped.
    const unsigned base = resources::StringIds().back() + 1;
    for (unsigned i = 0; i < resources::kMaxMissingStringIds + 10; ++i) resources::LoadString(base + i);
    const std::vector<unsigned> kept = resources::TakeMissingStringIds();
    ASSERT_EQ(kept.size(), resources::kMaxMissingStringIds);
    EXPECT_EQ(kept.front(), base);
    EXPECT_EQ(kept.back(), base + resources::kMaxMissingStringIds - 1);
    resources::LoadString(base + 7);
    EXPECT_EQ(resources::TakeMissingStringIds(), std::vector<unsigned>{base + 7});
}

TEST(StringTable, EveryEntryIsSortedUniqueAndFound) {
    const auto ids = resources::StringIds();
    ASSERT_FALSE(ids.empty());
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "at index " << i;
    for (unsigned id : ids) {
        const std::string_view text = resources::LoadString(id);
        EXPECT_FALSE(text.empty()) << id;
        // The NUL after the text is what lets callers pass data() on as a C string.
        EXPECT_EQ(text.data()[text.size()], '\0') << id;
        EXPECT_EQ(std::string_view(text.data()).size(), text.size()) << id << " holds a NUL";
    }
}

}  // namespace
