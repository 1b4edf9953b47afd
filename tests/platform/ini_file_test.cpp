/*
 * Checks an INI reader and writer that works on raw bytes, largely through tables whose rows give
 * the file's bytes, a request and the expected result. Parse turns the bytes into an IniFile; read
 * rows query it, while edit rows change it, compare Serialize with the complete expected file and
 * then parse that output again. A refused write must leave both the bytes and the modified flag as
 * they were. The tests on disk put the same rules through Load, Save and the one-call functions
 * that take a path, and check that a path which could not be read is still there unchanged
 * afterwards.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// "表" is 0x95 0x5C: its second byte is a backslash. "ア" is 0x83 0x41 and "ャ" 0x83 0x61: their second
// bytes are the letters 'A' and 'a', so folding them would make two different names equal. "ゾ" is
// 0x83 0x5D, whose second byte is ']'.
const std::string kHyo = "\x95\x5C";
const std::string kA = "\x83\x41";
const std::string kSmallYa = "\x83\x61";
const std::string kZo = "\x83\x5D";

// EXPECT is used because ASSERT needs a function that returns void. A failed load is recorded as a
// test failure, and the caller goes on with the object as the load left it.
IniFile Parse(std::string_view bytes) {
    IniFile ini;
    EXPECT_TRUE(ini.LoadFromMemory(bytes, "test", IniDamageReport::kQuiet));
    return ini;
}

// A row's expected value is nullopt when the key must not be found. That is different from an
// empty string: a line "k=" gives a key that exists and has no text.
struct ReadCase {
    // Becomes the last part of the test's name through the generator under the table, so it has to
    // be unique in its table and made of letters, digits and underscores.
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsWhatTheSystemWouldFind) {
    const ReadCase& c = GetParam();
    IniFile ini = Parse(c.file);
    EXPECT_EQ(ini.Find(c.section, c.key), c.expected);
    // The fallback may appear only where Find gives nullopt. For the row EmptyValue both calls
    // must therefore give an empty string and not "dflt".
    EXPECT_EQ(ini.GetString(c.section, c.key, "dflt"), c.expected.value_or("dflt"));
}

// The source text \\N3 is one backslash and N3 in the file. The modem command has to come back
// with that backslash, so the reader may not treat it as an escape.
const std::string kModemDat =
    "; modem database\r\n[Name]\r\n0=Standard\r\n1=Fast 288\r\n\r\n[Init3]\r\n1=AT&F\\N3\r\n";

// Lookup joins sections whose names differ in ASCII case only, and the first key that matches
// wins: with x=1 under [a] and x=2 under [A] the answer is 1, yet a y found only under [A] is
// still seen. A header without its ']' ends the section before it, so in "[s] k=1 [t j=2" s keeps
// k and j belongs to nothing. Literals with the suffix s hold a NUL; without the suffix the string
// would end there and the row would test a shorter file.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    testing::Values(
        ReadCase{"SectionCaseIgnored", "[Settings]\r\nPort=3\r\n", "SETTINGS", "port", "3"},
        ReadCase{"BlanksTrimmed", "[ S ]\r\n \t key \t=  a b \t\r\n", "s", "key", "a b"},
        ReadCase{"QueryTrimmed", "[s]\r\nk=1\r\n", " s ", " k ", "1"},
        ReadCase{"DoubleQuotesRemoved", "[s]\r\nk=\"  padded  \"\r\n", "s", "k", "  padded  "},
        ReadCase{"SingleQuotesRemoved", "[s]\r\nk='x'\r\n", "s", "k", "x"},
        ReadCase{"MismatchedQuotesKept", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
        ReadCase{"LoneQuoteKept", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        ReadCase{"InnerQuotesKept", "[s]\r\nk=a\"b\"\r\n", "s", "k", "a\"b\""},
        ReadCase{"FirstDuplicateWins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        ReadCase{"RepeatedSectionIsRead", "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=2\r\n", "a", "y", "2"},
        ReadCase{"RepeatedSectionFirstWins", "[a]\r\nx=1\r\n[A]\r\nx=2\r\n", "a", "x", "1"},
        ReadCase{"EqualsInValue", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        ReadCase{"EmptyValue", "[s]\r\nk=\r\n", "s", "k", ""},
        ReadCase{"MissingKey", "[s]\r\nk=1\r\n", "s", "j", std::nullopt},
        ReadCase{"MissingSection", "[s]\r\nk=1\r\n", "t", "k", std::nullopt},
        ReadCase{"KeyOfOtherSection", "[s]\r\nk=1\r\n[t]\r\n", "t", "k", std::nullopt},
        ReadCase{"CommentIsNoKey", "[s]\r\n;k=1\r\n", "s", ";k", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "k=1\r\n[s]\r\n", "", "k", std::nullopt},
        ReadCase{"TextAfterHeaderIgnored", "[s] trailing\r\nk=1\r\n", "s", "k", "1"},
        ReadCase{"LfOnly", "[s]\nk=1\n", "s", "k", "1"},
        ReadCase{"NoFinalLineEnd", "[s]\r\nk=1", "s", "k", "1"},
        ReadCase{"CrAtEndOfFile", "[s]\r\nk=1\r", "s", "k", "1"},
        ReadCase{"NulLineSkipped", "[s]\r\nk\0x=1\r\nj=2\r\n"s, "s", "j", "2"},
        ReadCase{"NulLineUnreadable", "[s]\r\nk=1\0\r\n"s, "s", "k", std::nullopt},
        ReadCase{"NoEqualsSkipped", "[s]\r\njunk\r\nk=1\r\n", "s", "k", "1"},
        ReadCase{"KeysAfterBrokenHeaderLost", "[s]\r\nk=1\r\n[t\r\nj=2\r\n", "s", "j", std::nullopt},
        ReadCase{"KeysBeforeBrokenHeaderKept", "[s]\r\nk=1\r\n[t\r\nj=2\r\n", "s", "k", "1"},
        ReadCase{"ModemName", kModemDat, "Name", "1", "Fast 288"},
        ReadCase{"ModemCommandBackslash", kModemDat, "init3", "1", "AT&F\\N3"},
        ReadCase{"KanjiTrail5CInValue", "[s]\r\nk=" + kHyo + "示\r\n", "s", "k", kHyo + "示"},
        ReadCase{"KanjiTrail5CInNames", "[" + kHyo + "]\r\n" + kHyo + "X=1\r\n", kHyo, kHyo + "x", "1"},
        ReadCase{"TrailLetterNotFolded", "[s]\r\n" + kA + "=1\r\n", "s", kSmallYa, std::nullopt},
        ReadCase{"TrailLetterExact", "[s]\r\n" + kA + "=1\r\n", "s", kA, "1"},
        ReadCase{"TrailBracketInHeader", "[" + kZo + "x]\r\nk=1\r\n", kZo + "X", "k", "1"},
        ReadCase{"LoneCrInsideName", "[s]\r\na\rb=1\r\n", "s", "a\rb", "1"},
        ReadCase{"LoneLeadByteBeforeEquals", "[s]\r\n\x95=1\r\n", "s", "\x95", "1"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

enum class Op { kSet, kDeleteKey, kDeleteSection };

// Rows that delete a key leave value empty, and rows that delete a section leave key empty too, as
// those calls do not take them.
struct EditCase {
    const char* name;
    std::string before;
    Op op;
    std::string section, key, value;
    // The whole file expected after the edit, so a comment, blank line or line end that moved or
    // changed fails the row as well.
    std::string after;
};

class IniEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    IniFile ini = Parse(c.before);
    switch (c.op) {
        case Op::kSet: {
            std::string error;
            // A refused write ends the test here with its reason, since the comparisons below make
            // sense only after the edit went in.
            ASSERT_TRUE(ini.SetString(c.section, c.key, c.value, &error)) << error;
            EXPECT_EQ(ini.Find(c.section, c.key), c.value);
            break;
        }
        case Op::kDeleteKey:
            EXPECT_TRUE(ini.DeleteKey(c.section, c.key));
            // The key must be gone from every occurrence of the section. If only k=1 under [a]
            // were removed, the K=2 under a later [A] would come to light and be found here.
            EXPECT_EQ(ini.Find(c.section, c.key), std::nullopt);
            break;
        case Op::kDeleteSection:
            EXPECT_TRUE(ini.DeleteSection(c.section));
            EXPECT_FALSE(ini.HasSection(c.section));
            break;
    }
    // Each row makes a real change, so the flag must be set after all three operations. Writing
    // the value that is already there is tested on its own below.
    EXPECT_TRUE(ini.IsModified());
    EXPECT_EQ(ini.Serialize(), c.after);
    // What was written reads the same after a reload.
    IniFile again = Parse(ini.Serialize());
    EXPECT_EQ(again.Serialize(), c.after);
}

// The common starting file for rows about position. It has a comment above the first header, one
// between two keys, blanks around one '=' and an empty line that counts as part of [Alpha]:
// deleting Alpha takes the empty line along, while a new key of Alpha goes in above it.
const std::string kCommented =
    "; top comment\r\n"
    "[Alpha]\r\n"
    "One = 1\r\n"
    "; about two\r\n"
    "Two=2\r\n"
    "\r\n"
    "[Beta]\r\n"
    "Three=3\r\n";

// An existing key is changed where it stands, even in a later occurrence of its section. A new key
// goes behind the last key of the first occurrence, or right under the header if there is none, so
// "[a]", "; note" becomes "[a]", "k=v", "; note". New lines use the file's own line end, LF in an
// LF file and CR LF in an empty one. If the last line has no end, or just a CR, it is completed
// before a line is added, but changing its value adds no end.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEdit,
    testing::Values(
        EditCase{"ValueInPlace", kCommented, Op::kSet, "alpha", "two", "22",
                 "; top comment\r\n[Alpha]\r\nOne = 1\r\n; about two\r\nTwo=22\r\n\r\n[Beta]\r\nThree=3\r\n"},
        EditCase{"SpacingKept", kCommented, Op::kSet, "ALPHA", "one", "x",
                 "; top comment\r\n[Alpha]\r\nOne = x\r\n; about two\r\nTwo=2\r\n\r\n[Beta]\r\nThree=3\r\n"},
        EditCase{"NewKeyAfterLastKeyOfSection", kCommented, Op::kSet, "Alpha", "Four", "4",
                 "; top comment\r\n[Alpha]\r\nOne = 1\r\n; about two\r\nTwo=2\r\nFour=4\r\n\r\n[Beta]\r\n"
                 "Three=3\r\n"},
        EditCase{"NewKeyInLastSection", kCommented, Op::kSet, "beta", "Five", "5", kCommented + "Five=5\r\n"},
        EditCase{"NewKeyInEmptySection", "[a]\r\n; note\r\n[b]\r\n", Op::kSet, "a", "k", "v",
                 "[a]\r\nk=v\r\n; note\r\n[b]\r\n"},
        EditCase{"NewSectionAtEnd", kCommented, Op::kSet, "Gamma", "k", "v",
                 kCommented + "[Gamma]\r\nk=v\r\n"},
        EditCase{"NewSectionEndsUnendedLastLine", "[a]\r\nk=1", Op::kSet, "b", "j", "2",
                 "[a]\r\nk=1\r\n[b]\r\nj=2\r\n"},
        EditCase{"NewKeyEndsUnendedLastLine", "[a]\r\nk=1", Op::kSet, "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        EditCase{"UnendedLineKeptUnended", "[a]\r\nk=1", Op::kSet, "a", "k", "2", "[a]\r\nk=2"},
        EditCase{"NewSectionAfterEndingCr", "[a]\r\nk=1\r", Op::kSet, "b", "j", "2",
                 "[a]\r\nk=1\r\n[b]\r\nj=2\r\n"},
        EditCase{"NewKeyAfterEndingCr", "[a]\r\nk=1\r", Op::kSet, "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        EditCase{"LfFileStaysLf", "[a]\nk=1\n", Op::kSet, "b", "j", "2", "[a]\nk=1\n[b]\nj=2\n"},
        EditCase{"EmptyFileGetsCrLf", "", Op::kSet, "s", "k", "v", "[s]\r\nk=v\r\n"},
        EditCase{"FirstOfRepeatedSection", "[a]\r\nx=1\r\n[A]\r\ny=2\r\n", Op::kSet, "a", "z", "3",
                 "[a]\r\nx=1\r\nz=3\r\n[A]\r\ny=2\r\n"},
        EditCase{"KeyOfSecondOccurrenceInPlace", "[a]\r\nx=1\r\n[A]\r\ny=2\r\n", Op::kSet, "a", "Y", "9",
                 "[a]\r\nx=1\r\n[A]\r\ny=9\r\n"},
        EditCase{"DamagedLinesKept", "[a]\r\njunk\r\n\x01\x02\x03\r\nk=1\r\n[broken\r\nq=1\r\n", Op::kSet,
                 "a", "k", "2", "[a]\r\njunk\r\n\x01\x02\x03\r\nk=2\r\n[broken\r\nq=1\r\n"},
        EditCase{"KanjiSectionFoldedAscii", "[" + kHyo + "Abc]\r\nk=1\r\n", Op::kSet, kHyo + "aBC", "k",
                 kHyo + "\\", "[" + kHyo + "Abc]\r\nk=" + kHyo + "\\\r\n"},
        EditCase{"KanjiKeysStayApart", "[s]\r\n" + kA + "=1\r\n", Op::kSet, "s", kSmallYa, "2",
                 "[s]\r\n" + kA + "=1\r\n" + kSmallYa + "=2\r\n"},
        EditCase{"DeleteKeyEveryOccurrence", "[a]\r\nk=1\r\nj=0\r\n[A]\r\nK=2\r\n", Op::kDeleteKey, "a", "k",
                 "", "[a]\r\nj=0\r\n[A]\r\n"},
        EditCase{"DeleteKeyKeepsComments", kCommented, Op::kDeleteKey, "alpha", "ONE", "",
                 "; top comment\r\n[Alpha]\r\n; about two\r\nTwo=2\r\n\r\n[Beta]\r\nThree=3\r\n"},
        EditCase{"DeleteSectionUpToNextHeader", kCommented, Op::kDeleteSection, "alpha", "", "",
                 "; top comment\r\n[Beta]\r\nThree=3\r\n"},
        EditCase{"DeleteLastSection", kCommented, Op::kDeleteSection, "Beta", "", "",
                 "; top comment\r\n[Alpha]\r\nOne = 1\r\n; about two\r\nTwo=2\r\n\r\n"},
        EditCase{"DeleteRepeatedSection", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[A]\r\nz=3\r\n", Op::kDeleteSection,
                 "A", "", "", "[b]\r\ny=2\r\n"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The value of "k = v" is v once the blanks are trimmed, which equals the new value, so the call
// succeeds without touching the line. The section and key are asked for in the other case to show
// that this holds after folding.
TEST(IniFile, UnchangedValueLeavesTheFileUnmodified) {
    IniFile ini = Parse("[s]\r\nk = v\r\n");
    ASSERT_TRUE(ini.SetString("S", "K", "v", nullptr));
    EXPECT_FALSE(ini.IsModified());
}

struct BadWrite {
    const char* name;
    std::string section, key, value;
};

class IniRefusedWrite : public testing::TestWithParam<BadWrite> {};

// Each of these would change the file's structure (a new line, a new section, a comment) if it went in.
TEST_P(IniRefusedWrite, LeavesTheFileAsItWas) {
    const BadWrite& c = GetParam();
    const std::string before = "[s]\r\nk=1\r\n";
    IniFile ini = Parse(before);
    std::string error;
    EXPECT_FALSE(ini.SetString(c.section, c.key, c.value, &error));
    // A refusal has to come with a reason, which callers can show; the text itself is left open
    // here.
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ini.IsModified());
    EXPECT_EQ(ini.Serialize(), before);
}

// Written out, "1\n[t]" would open a section t below k=1, the key "a=b" would read back as key a,
// and a key that starts with '[' or ';' would be taken for a header or a comment. The key of two
// blanks is empty once trimmed. The value with a NUL needs the suffix s to reach the call whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusedWrite,
    testing::Values(BadWrite{"ValueWithLf", "s", "k", "1\n[t]"}, BadWrite{"ValueWithCr", "s", "k", "1\rx"},
                    BadWrite{"ValueWithNul", "s", "k", "1\0x"s}, BadWrite{"KeyWithEquals", "s", "a=b", "1"},
                    BadWrite{"KeyLikeHeader", "s", "[t]", "1"}, BadWrite{"KeyLikeComment", "s", ";k", "1"},
                    BadWrite{"EmptyKey", "s", "  ", "1"}, BadWrite{"KeyWithLf", "s", "a\nb", "1"},
                    BadWrite{"SectionWithBracket", "a]b", "k", "1"},
                    // The lead byte would take the closing ']' for its second byte.
                    BadWrite{"SectionEndingInLeadByte", "a\x95", "k", "1"},
                    BadWrite{"SectionWithLf", "a\n", "k", "1"}, BadWrite{"EmptySection", "", "k", "1"}),
    [](const testing::TestParamInfo<BadWrite>& info) { return std::string(info.param.name); });

// k0 stands before any header and so appears in no list. [NAME] is joined to [Name] and adds only
// 2, because its 1 is already known. The broken header ends the section named kHyo, so z is not
// listed as one of its keys.
TEST(IniFile, SectionAndKeyNamesOnceInFileOrderAsFirstSpelled) {
    IniFile ini =
        Parse("k0=orphan\r\n[Name]\r\n0=a\r\n1=b\r\n[init3]\r\n1=x\r\n[NAME]\r\n2=c\r\n1=shadowed\r\n[" +
              kHyo + "]\r\n[broken\r\nz=1\r\n");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Name", "init3", kHyo}));
    EXPECT_EQ(ini.KeyNames("name"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(ini.KeyNames(kHyo), std::vector<std::string>{});
    EXPECT_EQ(ini.KeyNames("missing"), std::vector<std::string>{});
}

// The bytes include a UTF-8 byte order mark, a line of NULs and a line that is no text at all.
// Such lines give no key but are kept, so that serializing an unedited file returns exactly what
// was loaded.
TEST(IniFile, DamagedFileLoadsWhatItCanAndRewritesByteForByte) {
    const std::string damaged =
        "\xEF\xBB\xBFgarbage\r\n[ok]\r\na=1\r\n\0\0\0\r\n= no key\r\n[bad\r\n"
        "x=lost\r\n[ok2]\r\nb=\"2\"\r\n\xFF\xFE\r\n"s;
    IniFile ini = Parse(damaged);
    EXPECT_EQ(ini.Find("ok", "a"), "1");
    EXPECT_EQ(ini.Find("ok2", "b"), "2");
    EXPECT_EQ(ini.DamagedLineCount(), 5u);
    EXPECT_EQ(ini.Serialize(), damaged);
    ASSERT_TRUE(ini.SetString("ok2", "c", "3", nullptr));
    std::string expected = damaged;
    // The new key goes behind b, the last key of [ok2], and thus in front of the unreadable last
    // line. The place is found by that line's two bytes, which occur once in the file.
    expected.insert(expected.find("\xFF\xFE"), "c=3\r\n");
    EXPECT_EQ(ini.Serialize(), expected);
}

TEST(IniFile, DamageReportedOnceOnStderr) {
    testing::internal::CaptureStderr();
    IniFile ini;
    // No report mode is passed, so the default one is tested. Three damaged lines give one message
    // with their count and the first line number, which is 2 because lines are counted from 1 and
    // the header comes first.
    ini.LoadFromMemory("[s]\r\nbad one\r\nbad two\r\n[open\r\n", "MODEMDAT.INI");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "MODEMDAT.INI: 3 damaged line(s) ignored, the first is line 2\n");
    testing::internal::CaptureStderr();
    // The same object is loaded again: the damage counted for the earlier file must not carry over
    // to this one.
    ini.LoadFromMemory("[s]\r\nk=1\r\n", "clean.ini");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IniFile, LengthsAreBounded) {
    IniFile ini;
    std::string error;
    // One byte over the limit is enough for a refusal.
    EXPECT_FALSE(
        ini.LoadFromMemory(std::string(kIniMaxFileBytes + 1, 'x'), "big", IniDamageReport::kQuiet, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{});
    // A file of nothing but line ends is bounded by its line count.
    EXPECT_FALSE(ini.LoadFromMemory("[s]\r\nk=1\r\n" + std::string(kIniMaxLines, '\n'), "lines",
                                    IniDamageReport::kQuiet, &error));
    // The refused text began with a valid section and key. Nothing that was read before the limit
    // was passed may stay in the object.
    EXPECT_EQ(ini.Find("s", "k"), std::nullopt);
    // The two lines in front and the kIniMaxLines - 10 line ends make kIniMaxLines - 8 lines,
    // which is within the bound.
    EXPECT_TRUE(ini.LoadFromMemory("[s]\r\nk=1\r\n" + std::string(kIniMaxLines - 10, '\n'), "lines",
                                   IniDamageReport::kQuiet, &error));
    EXPECT_EQ(ini.Find("s", "k"), "1");

    // One line of 8 MiB is fine; a write that would pass the bound is refused.
    std::string value(kIniMaxFileBytes / 2, 'v');
    ini = Parse("[s]\r\nk=" + value + "\r\n");
    EXPECT_EQ(ini.Find("s", "k"), value);
    // The two values alone add up to kIniMaxFileBytes, so the header, the names and the line ends
    // take the file over it. The refusal must leave no trace of j, and the small value after it
    // must still fit.
    EXPECT_FALSE(ini.SetString("s", "j", value, &error));
    EXPECT_EQ(ini.Find("s", "j"), std::nullopt);
    EXPECT_TRUE(ini.SetString("s", "j", "small", &error)) << error;
}

// Files in a folder of the test's own.
class IniFileOnDisk : public testing::Test {
  protected:
    kvtest::TempFolder m_folder{"ini"};
    // Built from m_folder, so it must stay declared after it. The tests append file names without
    // a separator and need the path to end in a slash.
    const std::string m_dir = m_folder.Path();
};

TEST_F(IniFileOnDisk, MissingFileReadsEmptyAndIsCreatedOnWrite) {
    const std::string path = m_dir + "WIN.INI";
    EXPECT_EQ(IniReadString(path, "s", "k", "dflt"), "dflt");
    std::string error;
    ASSERT_TRUE(IniWriteString(path, "Kovlin", "Count", "1", &error)) << error;
    // No object lives on between these calls, so each has to find in the file what the one before
    // wrote. Here the section is asked for as kovlin, and the key still lands under the existing
    // [Kovlin].
    ASSERT_TRUE(IniWriteString(path, "kovlin", "Name", kHyo, &error)) << error;
    EXPECT_EQ(kvtest::ReadFileBytes(path), "[Kovlin]\r\nCount=1\r\nName=" + kHyo + "\r\n");
    EXPECT_EQ(IniReadString(path, "KOVLIN", "name"), kHyo);
    EXPECT_EQ(IniReadSectionNames(path), std::vector<std::string>{"Kovlin"});
    EXPECT_EQ(IniReadKeyNames(path, "kovlin"), (std::vector<std::string>{"Count", "Name"}));
    ASSERT_TRUE(IniDeleteKey(path, "kovlin", "count", &error)) << error;
    EXPECT_EQ(kvtest::ReadFileBytes(path), "[Kovlin]\r\nName=" + kHyo + "\r\n");
    ASSERT_TRUE(IniDeleteSection(path, "KOVLIN", &error)) << error;
    EXPECT_EQ(kvtest::ReadFileBytes(path), "");
}

// Deleting something that is not there counts as success, and as nothing changes, no empty file
// may appear.
TEST_F(IniFileOnDisk, DeletingFromMissingFileCreatesNothing) {
    const std::string path = m_dir + "none.ini";
    std::string error;
    EXPECT_TRUE(IniDeleteKey(path, "s", "k", &error)) << error;
    EXPECT_TRUE(IniDeleteSection(path, "s", &error)) << error;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(IniFileOnDisk, SaveKeepsEverythingElseOfTheFile) {
    const std::string path = m_dir + "macro.ini";
    const std::string before = "; keep me\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n";
    kvtest::WriteFileBytes(path, before);
    IniFile ini;
    std::string error;
    ASSERT_EQ(ini.Load(path, &error), IniLoadResult::kLoaded) << error;
    ASSERT_TRUE(ini.SetString("a", "X", "9", &error)) << error;
    // Save takes no path: it writes to the one that Load was given.
    ASSERT_TRUE(ini.Save(&error)) << error;
    EXPECT_FALSE(ini.IsModified());
    EXPECT_EQ(kvtest::ReadFileBytes(path), "; keep me\r\n[A]\r\nx = 9\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileOnDisk, UnreadableFileIsNeverOverwritten) {
    // A folder where the file should be stands for any file that cannot be read.
    const std::string path = m_dir + "dir.ini";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    IniFile ini;
    std::string error;
    EXPECT_EQ(ini.Load(path, &error), IniLoadResult::kFailed);
    EXPECT_FALSE(error.empty());
    // After a failed load the object knows nothing of what is at the path, so saving it would
    // replace unknown content with almost nothing. IniWriteString, which does the whole job in one
    // call, has to stop for the same reason.
    EXPECT_FALSE(ini.Save(&error));
    EXPECT_FALSE(IniWriteString(path, "s", "k", "v", &error));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(IniFileOnDisk, FifoIsRefusedWithoutWaitingForAWriter) {
    // Opening a FIFO to read waits for a writer, for ever if none comes.
    const std::string path = m_dir + "MODEMDAT.INI";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The calls run in a child process, because one that waited on the FIFO would otherwise hold
    // up this one. The checks are joined into one result, since a failure recorded by an EXPECT in
    // the child would stay in the child's memory.
    kvtest::ChildEnd end = kvtest::RunInChild([&] {
        IniFile ini;
        std::string error;
        return ini.Load(path, &error, IniDamageReport::kQuiet) == IniLoadResult::kFailed &&
               error.find("not a regular file") != std::string::npos && !ini.Save(&error) &&
               IniReadString(path, "Name", "0", "none") == "none" &&
               !IniWriteString(path, "Name", "0", "x", &error);
    });
    EXPECT_EQ(end, kvtest::ChildEnd::kTrue);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(IniFileOnDisk, OversizedFileRefused) {
    const std::string path = m_dir + "big.ini";
    kvtest::WriteFileBytes(path, "[s]\r\nk=1\r\n");
    // Growing the file with truncate fills it with zero bytes up to one byte over the limit. The
    // valid section at its start must not make the load accept it.
    ASSERT_EQ(truncate(path.c_str(), off_t(kIniMaxFileBytes) + 1), 0);
    IniFile ini;
    std::string error;
    EXPECT_EQ(ini.Load(path, &error), IniLoadResult::kFailed);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_FALSE(IniWriteString(path, "s", "k", "2", &error));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The size is still the oversized one, so the refused write neither shortened nor replaced the
    // file.
    EXPECT_EQ(st.st_size, off_t(kIniMaxFileBytes) + 1);
}

}  // namespace
}  // namespace platform
