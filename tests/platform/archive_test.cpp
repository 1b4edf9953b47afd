/*
 * Pins down the byte format of the archive classes and how they behave on damaged input. Values
 * are written and compared with literal bytes, then read back in the same order, since the bytes
 * carry no type information. Tables of cases cover the string length prefixes, the UTF-16 form and
 * truncated input, where a failed read must throw and leave the position alone. The last tests
 * cover raw blocks and files, the latter in a temporary folder supplied by a fixture.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Gives two lower-case digits per byte with a space between, so 0x30 0xFF becomes "30 ff" and a
// failed comparison prints legibly. The loop variable is unsigned because a negative char would
// index outside the digit table.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The values have unequal bytes where possible, so a wrong order shows: 0xFF30 must appear as 30
// ff. Negative numbers are two's complement, -2 in 16 bits being fe ff. The two 80s at the end are
// the top byte of INT64_MIN and the single byte of -128.
TEST(Archive, IntegersAreLittleEndian) {
    ArchiveWriter w;
    w.WriteU8(0x81);
    w.WriteU16(0xFF30);
    w.WriteU32(0xAAAAAAAB);
    w.WriteU64(0x0102030405060708ull);
    w.WriteI16(-2);
    w.WriteI32(-1);
    w.WriteI64(INT64_MIN);
    w.WriteI8(-128);
    EXPECT_EQ(Hex(w.Bytes()),
              "81 30 ff ab aa aa aa 08 07 06 05 04 03 02 01 fe ff ff ff ff ff "
              "00 00 00 00 00 00 00 80 80");
    ArchiveReader r(w.Bytes());
    EXPECT_EQ(r.ReadU8(), 0x81);
    EXPECT_EQ(r.ReadU16(), 0xFF30);
    EXPECT_EQ(r.ReadU32(), 0xAAAAAAABu);
    EXPECT_EQ(r.ReadU64(), 0x0102030405060708ull);
    EXPECT_EQ(r.ReadI16(), -2);
    EXPECT_EQ(r.ReadI32(), -1);
    EXPECT_EQ(r.ReadI64(), INT64_MIN);
    EXPECT_EQ(r.ReadI8(), -128);
    // The nine reads must consume exactly the 30 bytes written; a read of the wrong width would
    // leave some over or run out.
    EXPECT_TRUE(r.AtEnd());
}

struct PrefixCase {
    std::size_t length;
    std::string prefix;  // the bytes written before the string's own
};

class ArchiveStringPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(ArchiveStringPrefix, WrittenAndReadAtEveryBoundary) {
    const PrefixCase& c = GetParam();
    std::string text(c.length, '\0');
    // A running alphabet instead of one repeated letter, so text that starts a byte early or late
    // does not compare equal.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    ArchiveWriter w;
    w.WriteString(text);
    w.WriteU8(0x5A);  // a sentinel: the reader must stop exactly at the string's end
    ASSERT_EQ(w.Size(), c.prefix.size() + c.length + 1);
    EXPECT_EQ(Hex(w.Bytes().substr(0, c.prefix.size())), Hex(c.prefix));
    ArchiveReader r(w.Bytes());
    EXPECT_EQ(r.ReadString(), text);
    EXPECT_EQ(r.ReadU8(), 0x5A);
    EXPECT_TRUE(r.AtEnd());
}

// Up to 254 the length is one byte. From 255 it is 0xFF and 16 bits, low byte first, so 256 gives
// FF 00 01. 0xFFFE cannot use that form, as FF FE FF marks a UTF-16 string, and FF FF FF
// introduces a 32-bit length; so both 0xFFFE and 0xFFFF take the 32-bit form. The s suffix keeps
// the zero bytes inside the literals.
INSTANTIATE_TEST_SUITE_P(Boundaries, ArchiveStringPrefix,
                         testing::Values(PrefixCase{0, "\x00"s}, PrefixCase{1, "\x01"s},
                                         PrefixCase{254, "\xFE"s}, PrefixCase{255, "\xFF\xFF\x00"s},
                                         PrefixCase{256, "\xFF\x00\x01"s},
                                         PrefixCase{0xFFFD, "\xFF\xFD\xFF"s},
                                         PrefixCase{0xFFFE, "\xFF\xFF\xFF\xFE\xFF\x00\x00"s},
                                         PrefixCase{0xFFFF, "\xFF\xFF\xFF\xFF\xFF\x00\x00"s},
                                         PrefixCase{0x10000, "\xFF\xFF\xFF\x00\x00\x01\x00"s}),
                         [](const testing::TestParamInfo<PrefixCase>& info) {
                             // The lengths in the table must stay distinct, because googletest
                             // requires unique names within a suite.
                             return "Length" + std::to_string(info.param.length);
                         });

struct ReadStringCase {
    const char* name;
    std::string bytes;
    std::string expected;  // code page 932
};

class ArchiveReadString : public testing::TestWithParam<ReadStringCase> {};

TEST_P(ArchiveReadString, Decodes) {
    const ReadStringCase& c = GetParam();
    ArchiveReader r(c.bytes);
    // Compared as hex because the expected text can hold code page 932 bytes that would not print
    // readably.
    EXPECT_EQ(Hex(r.ReadString()), Hex(c.expected));
    EXPECT_TRUE(r.AtEnd());
}

// Repeats one UTF-16 unit, low byte first: U+3042 becomes 42 30.
std::string Utf16Units(std::size_t count, char16_t unit) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// Literals are split after a hex escape because the escape would swallow following hex digits, as
// in "\x00abc". After the UTF-16 marker the length counts units, not bytes: 02 is followed by four
// bytes. The decoded size can differ again, three units of U+3042 giving six bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveReadString,
    testing::Values(
        // A longer prefix than needed is still a valid prefix.
        ReadStringCase{"WideFormOfShortLength",
                       "\xFF\x03\x00"
                       "abc"s,
                       "abc"},
        ReadStringCase{"LongFormOfShortLength",
                       "\xFF\xFF\xFF\x02\x00\x00\x00"
                       "ab"s,
                       "ab"},
        // "A" and "表" (U+8868, 0x95 0x5C in code page 932) as UTF-16.
        ReadStringCase{"Utf16Short",
                       "\xFF\xFE\xFF\x02"
                       "A\x00\x68\x88"s,
                       "A\x95\x5C"},
        ReadStringCase{"Utf16Empty", "\xFF\xFE\xFF\x00"s, ""},
        ReadStringCase{"Utf16WideLength", "\xFF\xFE\xFF\xFF\x00\x01"s + Utf16Units(256, u'x'),
                       std::string(256, 'x')},
        ReadStringCase{"Utf16LongLength",
                       "\xFF\xFE\xFF\xFF\xFF\xFF\x03\x00\x00\x00"s + Utf16Units(3, u'\u3042'),
                       "\x82\xA0\x82\xA0\x82\xA0"}),
    [](const testing::TestParamInfo<ReadStringCase>& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::string bytes;
    std::size_t skip;  // bytes read with ReadU8 before the failing read
    enum { kU16, kU32, kU64, kString, kBytes4 } read;
};

class ArchiveTruncated : public testing::TestWithParam<BadCase> {};

TEST_P(ArchiveTruncated, ThrowsAndKeepsThePosition) {
    const BadCase& c = GetParam();
    ArchiveReader r(c.bytes);
    for (std::size_t i = 0; i < c.skip; ++i) r.ReadU8();
    // Taken after the skipped bytes, so that cases with a skip tell the start of the failing read
    // from the start of the data.
    const std::size_t before = r.Position();
    try {
        switch (c.read) {
            case BadCase::kU16:
                r.ReadU16();
                break;
            case BadCase::kU32:
                r.ReadU32();
                break;
            case BadCase::kU64:
                r.ReadU64();
                break;
            case BadCase::kString:
                r.ReadString();
                break;
            case BadCase::kBytes4:
                r.ReadBytes(4);
                break;
        }
        // Reached when the read did not throw; FAIL records the failure and leaves the test.
        FAIL() << "no error";
    } catch (const ArchiveError& e) {
        // The offset is where the failing read began, not where the bytes ran out: in
        // Short32AfterBytes it is 1, although the data ends at 4.
        EXPECT_EQ(e.Offset(), before);
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_EQ(r.Position(), before);
}

// Each case ends too early or is malformed. ShortText promises 5 bytes and has 3, OddUtf16
// promises two units and has three bytes, and MarkerTwice puts a second marker where the length
// belongs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveTruncated,
    testing::Values(BadCase{"Empty16", "", 0, BadCase::kU16}, BadCase{"Short16", "\x01", 0, BadCase::kU16},
                    BadCase{"Short32", "\x01\x02\x03", 0, BadCase::kU32},
                    BadCase{"Short32AfterBytes", "\x09\x01\x02\x03", 1, BadCase::kU32},
                    BadCase{"Short64", "1234567", 0, BadCase::kU64},
                    BadCase{"ShortBlock", "abc", 0, BadCase::kBytes4},
                    BadCase{"NoPrefix", "", 0, BadCase::kString},
                    BadCase{"ShortText",
                            "\x05"
                            "abc",
                            0, BadCase::kString},
                    BadCase{"ShortWidePrefix", "\xFF\x01", 0, BadCase::kString},
                    BadCase{"ShortLongPrefix", "\xFF\xFF\xFF\x01\x00"s, 0, BadCase::kString},
                    BadCase{"MarkerOnly", "\xFF\xFE\xFF"s, 0, BadCase::kString},
                    BadCase{"OddUtf16",
                            "\xFF\xFE\xFF\x02"
                            "A\x00\x42"s,
                            0, BadCase::kString},
                    BadCase{"MarkerTwice", "\xFF\xFE\xFF\xFF\xFE\xFF\x00"s, 0, BadCase::kString},
                    BadCase{"StringAfterBytes",
                            "xy\x03"
                            "a"s,
                            2, BadCase::kString}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// On Linux ru_maxrss is the highest resident size so far, in kilobytes. It does not fall when
// memory is freed, so even a short-lived allocation can show.
long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A damaged prefix claiming gigabytes in a file of ten bytes: refused before anything is allocated (an
// allocation of that size, filled, would show in the peak memory or kill the test).
TEST(Archive, HugeLengthsAllocateNothing) {
    const std::vector<std::string> cases = {
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "abc"s,  // 4 GiB of text
        "\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "a"s,  // 4 G UTF-16 units
        "\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x7F"
        "a"s,  // 2 G UTF-16 units
        "\xFF\xFE\xFF\xFF\xFD\xFF"
        "abcde"s,  // 64 K units, 5 bytes left
    };
    const long before = PeakKilobytes();
    for (const std::string& bytes : cases) {
        ArchiveReader r(bytes);
        EXPECT_THROW(r.ReadString(), ArchiveError) << Hex(bytes);
        EXPECT_EQ(r.Position(), 0u);
    }
    // Allows 64 MiB of growth. The case of 0xFFFD units would need just 131066 bytes and could not
    // break this bound, so it relies on the exception and position checks above.
    EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

TEST(Archive, BytesAndSkip) {
    ArchiveWriter w;
    const uint8_t raw[] = {0, 1, 0xFF};
    w.WriteBytes(std::span<const uint8_t>(raw));
    w.WriteBytes("xyz");
    ArchiveReader r(w.Bytes());
    // Raw blocks have no length prefix, so the reader must know the sizes: 3 bytes here, 1
    // skipped, then 2 copied into the caller's buffer, six in all.
    std::span<const uint8_t> got = r.ReadBytes(3);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()),
              std::vector<uint8_t>(std::begin(raw), std::end(raw)));
    r.Skip(1);
    char two[2];
    r.ReadBytes(two, 2);
    EXPECT_EQ(std::string(two, 2), "yz");
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_THROW(r.Skip(1), ArchiveError);
    // At the end a skip of nothing is still allowed, while a skip of one byte throws.
    EXPECT_NO_THROW(r.Skip(0));
}

class ArchiveFile : public testing::Test {
  protected:
    // Must stay declared before m_dir, which is initialised from it; members are built in
    // declaration order.
    kvtest::TempFolder m_folder{"archive"};
    const std::string m_dir = m_folder.Path();
};

TEST_F(ArchiveFile, SavedAtomicallyAndReadBack) {
    const std::string path = m_dir + "term.kvl";
    ArchiveWriter w;
    w.WriteU16(0xFF30);
    w.WriteString(
        "\x95\x5C"
        "abc");
    std::string error;
    ASSERT_TRUE(w.SaveAtomically(path, &error)) << error;
    // A reader outlives the moves of its owner: the bytes it reads are its own.
    std::vector<ArchiveReader> readers;
    readers.push_back(ArchiveReader::FromFile(path));
    readers.push_back(ArchiveReader::FromFile(path));
    // Bound after both push_backs, since growing the vector moves the first reader and would leave
    // an earlier reference dangling.
    ArchiveReader& r = readers.front();
    EXPECT_EQ(r.ReadU16(), 0xFF30);
    EXPECT_EQ(r.ReadString(),
              "\x95\x5C"
              "abc");
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(ArchiveFile, MissingOrOversizedFileThrows) {
    EXPECT_THROW(ArchiveReader::FromFile(m_dir + "none.kvl"), ArchiveError);
    const std::string path = m_dir + "big.kvl";
    kvtest::WriteFileBytes(path, std::string(100, 'x'));
    // The size limit is inclusive: 100 bytes are refused with a limit of 99 and accepted with 100.
    EXPECT_THROW(ArchiveReader::FromFile(path, 99), ArchiveError);
    EXPECT_EQ(ArchiveReader::FromFile(path, 100).Size(), 100u);
}

}  // namespace
}  // namespace platform
