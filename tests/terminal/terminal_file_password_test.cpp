// Telling a file that holds a terminal's password from any other, as a macro's file statements ask it:
// files of our own writer with and without a password, cut ones, the older format, and files that only
// look a little like terminal files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_file.h"
#include "terminal/terminal_file_format.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/terminal_file_fixtures.h"

namespace {

std::string Written(const std::string& password, int emulation) {
    auto doc = std::make_unique<CKvlDoc>();
    EXPECT_TRUE(doc->OnNewDocument());
    doc->m_strPassword = password;
    doc->m_nEmulation = emulation;
    doc->SeedPasswordFiller();
    platform::ArchiveWriter out;
    doc->Serialize(out);
    return out.Bytes();
}

// Prose long enough for the older format's back-scroll part, whose first word is below the marker.
std::string LongText() {
    std::string text;
    while (text.size() < 120000) text += "The quick brown fox jumps over the lazy dog, line after line.\r\n";
    return text;
}

}  // namespace

TEST(TerminalFilePassword, OnlyFilesThatHoldAPasswordAreTold) {
    const std::string withPassword = Written("secret", EMU_VT100);
    const std::string withoutPassword = Written("", EMU_VT100);
    kvtest::OldFile oldWith;
    kvtest::OldFile oldWithout;
    oldWithout.password.clear();
    kvtest::CurrentFile wrongSecondWord;
    wrongSecondWord.password = "secret";
    wrongSecondWord.second = 1;
    kvtest::CurrentFile fixture;
    fixture.password = "s";
    // The block's first DWORDs hold pieces of later characters: three of them give a long password away.
    const std::string longPassword = Written(std::string(24, 'x'), EMU_TTY);
    struct Case {
        const char* what;
        std::string bytes;
        bool holds;
    } cases[] = {
        {"our writer, a password", withPassword, true},
        {"our writer, a TTY terminal with a password", Written("pw", EMU_TTY), true},
        {"our writer, no password", withoutPassword, false},
        {"only the header and the password block", withPassword.substr(0, term_file::kMarkerOffset), true},
        {"cut inside the password block", withPassword.substr(0, term_file::kHeaderBytes + 4 * 60), true},
        {"cut after three DWORDs of the block", longPassword.substr(0, term_file::kHeaderBytes + 4 * 3), true},
        {"only the header", withPassword.substr(0, term_file::kHeaderBytes), false},
        {"a current-format fixture", fixture.Bytes(), true},
        {"a second header word the reader refuses", wrongSecondWord.Bytes(), false},
        {"the older format, a password", oldWith.Bytes(), true},
        {"the older format, no password", oldWithout.Bytes(), false},
        {"the older format, cut in its back-scroll part", oldWith.Bytes().substr(0, 30000), false},
        {"a long text", LongText(), false},
        {"a short text", "user=me\npassword=x\n", false},
        {"empty", "", false},
        {"one byte", "\x30", false},
        {"a first word above the marker", std::string("\x31\xFF\x00\x00", 4) + withPassword.substr(4), false},
    };
    kvtest::TempFolder folder("pwfile");
    for (const Case& c : cases) {
        const std::string path = folder / "f.kvl";
        kvtest::WriteFileBytes(path, c.bytes);
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::File::kRead)) << c.what;
        EXPECT_EQ(TerminalFileHoldsPassword(file), c.holds) << c.what;
        // The file is left at its start, as a reader that goes on expects it.
        char first[4] = {};
        const std::ptrdiff_t n = file.Read(first, sizeof first);
        EXPECT_EQ(std::string(first, static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0))),
                  c.bytes.substr(0, 4))
            << c.what;
    }
}

TEST(TerminalFilePassword, AFileOpenedForWritingOnlyCountsAsUnreadable) {
    // Files that do hold a password, as a readable handle shows: only the failed read can make the
    // write-only handle's answer no. The older format is the one whose size passes the format check
    // without its bytes, so there nothing but the read stands in the way.
    kvtest::OldFile old;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"our writer", Written("secret", EMU_VT100)},
        {"the older format", old.Bytes()},
    };
    kvtest::TempFolder folder("pwfile");
    for (const auto& c : cases) {
        const std::string path = folder / "w.kvl";
        kvtest::WriteFileBytes(path, c.bytes);
        platform::File readable;
        ASSERT_TRUE(readable.Open(path, platform::File::kRead)) << c.what;
        ASSERT_TRUE(TerminalFileHoldsPassword(readable)) << c.what;
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::File::kWrite)) << c.what;
        EXPECT_FALSE(TerminalFileHoldsPassword(file)) << c.what;
    }
}
