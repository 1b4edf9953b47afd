// The text decoders against the standard tools: sharutils uuencode/uudecode, uudeview's xxencode and
// Base64, coreutils base64, nkf and iconv for MIME words and ISO-2022-JP; and the names and files a
// decode writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/text_decoders.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

// The shell command's result; its output is redirected by the command itself.
int Shell(const std::string& command) {
    return std::system(command.c_str());
}

using kvtest::RandomBytes;

// The tools write LF; a terminal selection has CR LF.
std::string ToCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string ToLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

// Sizes around the 45-byte line and the 3-byte group.
const std::vector<std::size_t> kSizes = {0, 1, 2, 44, 45, 46, 90, 1000, 4099};

TEST(TextDecoders, DecodesWhatUuencodeAndXxencodeWrite) {
    kvtest::TempFolder folder("decode_uu");
    for (const char* tool : {"uuencode '%s' 'd x.bin'", "uuenview -x '%s'"}) {
        for (std::size_t size : kSizes) {
            SCOPED_TRACE(std::string(tool) + " size " + std::to_string(size));
            const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
            const std::string in = folder / "d x.bin";
            kvtest::WriteFileBytes(in, bytes);
            char command[512];
            std::snprintf(command, sizeof command, tool, in.c_str());
            ASSERT_EQ(Shell(std::string(command) + " > '" + (folder / "out.txt") + "' 2>/dev/null"), 0);
            // Text before the begin line, as a selection in a terminal has it.
            const std::string text = "login: guest\r\n" + ToCrLf(kvtest::ReadFileBytes(folder / "out.txt"));
            std::string name;
            std::size_t start = 0;
            ASSERT_TRUE(FindUuencodeBlock(text, name, start));
            EXPECT_EQ(name, "d x.bin");
            const auto decoded = DecodeBlock(std::string_view(text).substr(start), kDecodeUuOrXx);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, bytes);
        }
    }
}

TEST(TextDecoders, UuencodeFileIsReadByUudecodeAndUudeview) {
    kvtest::TempFolder folder("encode_uu");
    for (std::size_t size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 7);
        kvtest::WriteFileBytes(folder / "src.bin", bytes);
        const auto text = UuencodeFile(folder / "src.bin");
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->starts_with("begin 600 src.bin\r\n"));
        EXPECT_TRUE(text->ends_with("\r\n`\r\nend\r\n"));
        kvtest::WriteFileBytes(folder / "lf.uu", ToLf(*text));
        ASSERT_EQ(Shell("uudecode -o '" + (folder / "a.out") + "' '" + (folder / "lf.uu") + "'"), 0);
        EXPECT_EQ(kvtest::ReadFileBytes(folder / "a.out"), bytes);
        // uudeview reads the CR LF text as it stands (it takes a block of a few lines for no data,
        // so only the longer files go to it).
        kvtest::WriteFileBytes(folder / "crlf.uu", *text);
        std::filesystem::create_directory(folder / "uv");
        ASSERT_EQ(Shell("uudeview -i -o -q -p '" + (folder / "uv/") + "' '" + (folder / "crlf.uu") + "' >/dev/null 2>&1"),
                  0);
        if (size >= 1000) {
            EXPECT_EQ(kvtest::ReadFileBytes(folder / "uv/src.bin"), bytes);
        }
        std::filesystem::remove_all(folder / "uv");
        // And ours reads ours.
        std::string name;
        std::size_t start = 0;
        ASSERT_TRUE(FindUuencodeBlock(*text, name, start));
        EXPECT_EQ(DecodeBlock(std::string_view(*text).substr(start), kDecodeUuOrXx), bytes);
    }
}

TEST(TextDecoders, DecodesBase64MimeParts) {
    kvtest::TempFolder folder("decode_b64");
    for (const char* tool : {"base64 -w 76 '%s'", "uuenview -b '%s'"}) {
        for (std::size_t size : {13, 14, 15, 57, 58, 1000, 4099}) {
            SCOPED_TRACE(std::string(tool) + " size " + std::to_string(size));
            const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) * 3);
            kvtest::WriteFileBytes(folder / "in.bin", bytes);
            char command[512];
            std::snprintf(command, sizeof command, tool, (folder / "in.bin").c_str());
            ASSERT_EQ(Shell(std::string(command) + " > '" + (folder / "out.txt") + "' 2>/dev/null"), 0);
            const std::string part =
                "--XyZ\r\nContent-Type: application/octet-stream; name=\"report 1.bin\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n" +
                ToCrLf(kvtest::ReadFileBytes(folder / "out.txt")) + "\r\n--XyZ--\r\n";
            std::string name;
            std::size_t start = 0;
            ASSERT_TRUE(FindBase64Block(part, name, start));
            EXPECT_EQ(name, "report1.bin");  // blanks inside a parameter are folding, not the name's
            EXPECT_EQ(DecodeBlock(std::string_view(part).substr(start), kDecodeBase64), bytes);
        }
    }
}

TEST(TextDecoders, FindsBlocksOnlyWhereTheyAreWhole) {
    struct Case {
        const char* text;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n", true, "a.txt"},
        {"junk\r\nbegin 6 b c\r\n`\r\nend\r\n", true, "b c"},
        {"begin 644 a.txt\r\n#86)C\r\n", false, ""},        // no end line
        {"begin x a.txt\r\n`\r\nend\r\n", false, ""},       // no mode
        {"begin 644 \r\n`\r\nend\r\n", false, ""},          // no name
        {"begin 644 a.txt", false, ""},                     // no CR after the name
        {"xbegin 644 a.txt\r\n`\r\nend\r\n", false, ""},    // not at a line start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = "stale";
        std::size_t start = 0;
        EXPECT_EQ(FindUuencodeBlock(c.text, name, start), c.found);
        EXPECT_EQ(name, c.name);
    }
    const Case base64[] = {
        {"QUJDREVGR0hJSktMTU5PUA==\r\n", true, ""},
        {"short\r\nQUJD\r\nnot base64 at all!\r\nQUJDREVGR0hJSktMTU5PUA==\r\n", true, ""},
        {"QUJDREVGR0hJSktMTU5PUA==", false, ""},  // the line must end with CR
        {"QUJDREVGR0hJSktM\r\n", false, ""},       // 16 characters are not enough
        {"name=\"x.bin\"\r\nQUJDREVGR0hJSktMTU5PUA==\r\n", false, ""},  // no empty line after the header
    };
    for (const Case& c : base64) {
        SCOPED_TRACE(c.text);
        std::string name = "stale";
        std::size_t start = 0;
        EXPECT_EQ(FindBase64Block(c.text, name, start), c.found);
        EXPECT_EQ(name, c.name);
    }
}

// Lines that must fail the block, and the forms of check characters that must not.
TEST(TextDecoders, CheckCharactersAndAlphabets) {
    struct Case {
        const char* lines;
        bool decodes;
        const char* bytes;
    };
    // "abc" is #86)C; the byte sum of "abc" is 294 % 64 = 38 ('F' in uuencode), the code sum of the
    // group "86)C" is 218 % 64 = 26 (":").
    const Case cases[] = {
        {"#86)C\r\n`\r\nend", true, "abc"},
        {"#86)CF\r\n``\r\nend", true, "abc"},     // byte-sum check character
        {"#86)C:\r\n``\r\nend", true, "abc"},     // encoded-sum check character
        {"#86)CG\r\n`\r\nend", false, ""},       // a check character matching neither sum
        {"#86)CF\r\n#86)C\r\nend", false, ""},  // the mode found holds: the second line lacks it
        {"#86)Cq\r\n#86)Cz\r\nend", true, "abcabc"},  // lowercase-letter mode
        {"#86)C\r\n", false, ""},                // no end line
        {"#86)\r\nend", false, ""},              // a group cut short
        {"#86)C \x01\r\nend", false, ""},        // something after the data
        {"#86)C\r\n\r\n`\r\nend", true, "abc"},  // an empty line decodes to nothing
        {"1MK7X\r\n+\r\nend", true, "abc"},      // xxencode recognised
        // Once uuencode worked the block stays uuencode: the xxencode line does not decode.
        {"#86)C\r\n1MK7X\r\nend", false, ""},
        {"#86)C\r\nf\r\nend", false, ""},  // 'f' stands for 6 bytes, whose groups are missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto decoded = DecodeBlock(c.lines, kDecodeUuOrXx);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_EQ(*decoded, c.bytes);
        }
    }
}

TEST(TextDecoders, Base64Bodies) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},         {"QUI=", "AB"},     {"QQ==", "A"},
        {"QU JD\r\n\tRA==", "ABCD"},                  // blanks anywhere
        {"QUJD\r\n--b\r\nQUJD", "ABC"},               // a boundary ends the body
        {"QUJDRA", "ABC"},                           // an incomplete last group is dropped
        {"QUJD*QUJD", ""},                            // a foreign character: no data
        {"QQ==QUJD", "A"},                           // the padding ends the data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeBase64(c.text), c.bytes);
    }
}

// The Shift-JIS of UTF-8 text, through iconv.
std::string ToCp932(const kvtest::TempFolder& folder, std::string_view utf8) {
    kvtest::WriteFileBytes(folder / "u8.txt", utf8);
    EXPECT_EQ(Shell("iconv -f UTF-8 -t CP932 '" + (folder / "u8.txt") + "' > '" + (folder / "sj.txt") + "'"), 0);
    return kvtest::ReadFileBytes(folder / "sj.txt");
}

TEST(TextDecoders, MimeWordsAndJisAgreeWithNkfAndIconv) {
    kvtest::TempFolder folder("mime");
    const char* names[] = {"日本語ファイル名.txt", "報告書（第２版）表示.doc", "ａｂｃ ソース・改.c", "plain.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string expected = ToCp932(folder, name);
        // nkf writes the encoded words (folding long ones over lines).
        kvtest::WriteFileBytes(folder / "name.txt", name);
        ASSERT_EQ(Shell("nkf -W -j -M '" + (folder / "name.txt") + "' > '" + (folder / "mime.txt") + "'"), 0);
        std::string encoded = kvtest::ReadFileBytes(folder / "mime.txt");
        while (!encoded.empty() && encoded.back() == '\n') encoded.pop_back();
        EXPECT_EQ(MimeNameToFileName(encoded), CleanFileName(expected));
        // nkf -m reads them back to the same Shift-JIS as ours.
        ASSERT_EQ(Shell("nkf -m -s '" + (folder / "mime.txt") + "' > '" + (folder / "back.txt") + "'"), 0);
        std::string nkfBack = kvtest::ReadFileBytes(folder / "back.txt");
        while (!nkfBack.empty() && nkfBack.back() == '\n') nkfBack.pop_back();
        EXPECT_EQ(nkfBack, expected);
        // The JIS text itself, line ends included, as iconv converts it.
        kvtest::WriteFileBytes(folder / "u8.txt", std::string(name) + "\r\n" + name + "\n");
        ASSERT_EQ(Shell("iconv -f UTF-8 -t ISO-2022-JP '" + (folder / "u8.txt") + "' > '" + (folder / "jis.txt") + "'"),
                  0);
        EXPECT_EQ(JisToShiftJis(kvtest::ReadFileBytes(folder / "jis.txt")),
                  ToCp932(folder, std::string(name) + "\r\n" + name + "\n"));
    }
    // Half-width katakana in SO/SI, an unknown escape dropped, a charset we do not read keeps its text.
    EXPECT_EQ(JisToShiftJis("\x0E\x31\x32\x0F" "a\x1B$(Db"), "\xB1\xB2" "ab");
    EXPECT_EQ(DecodeMimeWords("x=?UTF-8?B?QUJD?=y"), "xUTF-8?B?QUJD?=y");
    EXPECT_EQ(DecodeMimeWords("=?iso-2022-jp?b?GyRCJCIbKEI=?=.txt"), "\x82\xA0.txt");
}

TEST(TextDecoders, NamesStayInsideTheChosenFolder) {
    struct Case {
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {"a.txt", "/d/a.txt"},
        {"../x", "/d/x"},
        {"/etc/x", "/d/x"},
        {"C:\\tmp\\dir\\r.lzh", "/d/r.lzh"},
        {"C:r.lzh", "/d/r.lzh"},
        {"..", ""},
        {".", ""},
        {"a/.. ", ""},
        {"", ""},
        {"\x95\x5C.txt", "/d/\x95\x5C.txt"},          // 表: its trail byte is no separator
        {"x\\\x95\x5C", "/d/\x95\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTargetPath(c.name, "/d"), c.path);
    }
    EXPECT_EQ(CleanFileName("a/b\\c:d*e?\"<>|\x01 .$%'-_@~`!(){}^#&+,;=[]"),
              "a b c d e       .$%'-_@~`!(){}^#&+,;=[]");
    EXPECT_EQ(CleanFileName("\x95\x5C\x81\x40"), "\x95\x5C\x81\x40");  // pairs stay whole
    EXPECT_EQ(MimeNameToFileName("=?ISO-2022-JP?B?Li4=?="), "");       // ".." decoded is refused
}

TEST(TextDecoders, DecodedFileIsWrittenWholeAndNeverOverAnotherUnasked) {
    kvtest::TempFolder folder("decode_write");
    const std::string good = "#86)C\r\n`\r\nend\r\n";
    const std::string bad = "#86)C\r\n#86)\r\nend\r\n";
    const std::string target = folder / "t.txt";

    EXPECT_EQ(DecodeBlockToFile(target, good, kDecodeUuOrXx, false), DecodeWriteResult::kWritten);
    EXPECT_EQ(kvtest::ReadFileBytes(target), "abc");

    kvtest::WriteFileBytes(target, "old");
    EXPECT_EQ(DecodeBlockToFile(target, good, kDecodeUuOrXx, false), DecodeWriteResult::kExists);
    EXPECT_EQ(kvtest::ReadFileBytes(target), "old");
    EXPECT_EQ(DecodeBlockToFile(target, bad, kDecodeUuOrXx, true), DecodeWriteResult::kNotDecoded);
    EXPECT_EQ(kvtest::ReadFileBytes(target), "old");
    EXPECT_EQ(DecodeBlockToFile(target, good, kDecodeUuOrXx, true), DecodeWriteResult::kWritten);
    EXPECT_EQ(kvtest::ReadFileBytes(target), "abc");

    // A missing folder is a failure, not a success.
    EXPECT_EQ(DecodeBlockToFile(folder / "no/t.txt", good, kDecodeUuOrXx, true), DecodeWriteResult::kFileError);
    // Nothing but the target is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(TextDecoders, EmptyFileEncodesAsBeginGraveEnd) {
    kvtest::TempFolder folder("encode_empty");
    kvtest::WriteFileBytes(folder / "%HOME%.txt", "");
    EXPECT_EQ(UuencodeFile(folder / "%HOME%.txt"), "begin 600 %HOME%.txt\r\n`\r\nend\r\n");
    EXPECT_EQ(UuencodeFile(folder / "missing"), std::nullopt);
}

}  // namespace
