// The name a sender gives a file, made ours: a code page 932 name stays, a UTF-8 one becomes the same
// characters, and what is neither becomes '_' without ever pairing into a character nobody sent.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "transfer/sender_name.h"

namespace xfertest {
namespace {

struct NameCase {
    const char* what;
    std::string sent;
    std::string taken;  // code page 932; empty: nothing usable
};

TEST(SenderName, EachNameBecomesOneOfOurs) {
    const NameCase cases[] = {
        {"plain", "plain.txt", "plain.txt"},
        // 表 ends in 0x5C, which is no separator inside the character.
        {"code_page_932_stays", "\x95\x5c.txt", "\x95\x5c.txt"},
        {"shift_jis_kana_stays", "\x82\xa0\x83\x41.txt", "\x82\xa0\x83\x41.txt"},
        {"utf8_japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\x93\xfa\x96\x7b\x8c\xea.txt"},
        // E6 97 A5 is also CP932 (two other characters): UTF-8 text wins.
        {"utf8_that_is_also_code_page_932", "\xe6\x97\xa5.txt", "\x93\xfa.txt"},
        // é has no CP932 form, nor has an emoji (outside the BMP).
        {"utf8_characters_cp932_lacks", "\xe6\x97\xa5\xc3\xa9\xf0\x9f\x98\x80.txt", "\x93\xfa__.txt"},
        {"stray_high_bytes", "a\xff\xfe-b.txt", "a__-b.txt"},
        // A lead byte before a stray byte: a '_' after it would make the pair 0x93 0x5F.
        {"no_new_double_byte_character", "\x93\xff.txt", "__.txt"},
        {"lone_lead_byte_at_the_end", "ab\x81", "ab_"},
        {"surrogate_in_utf8", "x\xed\xa0\x80", "x___"},
        {"utf8_folders_are_dropped", "dir/\xe6\x97\xa5.txt", "\x93\xfa.txt"},
        {"stray_bytes_with_folders", "\xff/../x\xff", "x_"},
        {"nothing_left", "\xe6\x97\xa5/..", ""},
        {"empty", "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string taken = TakeSenderName(c.sent);
        EXPECT_EQ(taken, c.taken);
        // Whatever comes out names exactly one file on disk.
        bool lossless = true;
        platform::codepage::ToUtf8(taken, &lossless);
        EXPECT_TRUE(lossless);
    }
}

TEST(SenderName, TheTextForAMessageKeepsTheFolders) {
    EXPECT_EQ(SenderNameText("dir/\xe6\x97\xa5\xff"), "dir/\x93\xfa_");
    EXPECT_EQ(SenderNameText("../x"), "../x");
}

// A file we send goes out under its last part, whatever folder or drive the path names it by.
TEST(SenderName, AFileGoesOutUnderItsLastPart) {
    const struct {
        const char* path;
        const char* offered;
    } cases[] = {
        {"A:\\X.TXT", "X.TXT"},
        {"..\\..\\x", "x"},
        {"dir/x", "x"},
        {"x", "x"},
        {"/home/u/up/file.txt", "file.txt"},
        {"C:\\dir\\name.lzh", "name.lzh"},
        {"A:plain", "plain"},
        // A double-byte character whose trail byte is 0x5C stays whole: "表" is 0x95 0x5C.
        {"dir\\\x95\x5c.txt", "\x95\x5c.txt"},
        {"C:..", ""},
        {"A:", ""},
        {"notes:1.txt", "1.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(OfferedName(c.path), c.offered) << c.path;
}

}  // namespace
}  // namespace xfertest
