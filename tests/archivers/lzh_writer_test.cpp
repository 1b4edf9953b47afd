// Our LZH writer: what it writes lhasa's lha lists, tests and extracts, and our own reader extracts,
// byte for byte; names that could lead a reader out of its folder are never written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivers/lzh_archive.h"
#include "archivers/lzh_writer.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using kvtest::RandomBytes;

bool HaveLha() { return std::system("command -v lhasa >/dev/null 2>&1") == 0; }

// Log-like lines: a time, words that recur in another order each line.
std::string LogText(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"login:", "guest", "$", "ls", "mail", "Subject:", "re:", "CONNECT", "9600",
                                         "\x93\xfa\x96\x7b"};
    return kvtest::LogText(size, seed, {kWords, 9});
}

// lhasa's lha tests `archive` and extracts it into "theirs", and our reader extracts it into "ours",
// each without a complaint.
void TestAndExtractBothWays(const kvtest::TempFolder& folder, const std::string& archive) {
    std::string tested;
    EXPECT_EQ(kvtest::Lha("-t '" + archive + "'", &tested), 0) << tested;
    std::filesystem::create_directory(folder / "theirs");
    std::string extracted;
    EXPECT_EQ(kvtest::Lha("-xw='" + (folder / "theirs") + "' '" + archive + "'", &extracted), 0) << extracted;
    const archivers::ExtractResult ours = archivers::Extract(archive, folder / "ours", true);
    EXPECT_EQ(ours.code, 0) << ours.report;
}

TEST(LzhWriter, ArchivesAreReadByLhasaAndByUs) {
    kvtest::TempFolder folder("lzhwrite");
    struct Member {
        std::string name;
        std::string data;
    };
    // Sizes that put the header size's low byte on 0 are among the names' lengths (a name of 227
    // bytes makes a header of 256).
    const std::vector<Member> members = {
        {"empty.log", ""},
        {"202612.log", "login: guest\r\n$ ls\r\n"},
        {"big.log", RandomBytes(300000, 1)},
        {std::string(227, 'n'), "padded header"},
    };
    std::vector<archivers::LzhSource> sources;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string src = folder / ("src" + std::to_string(i));
        kvtest::WriteFileBytes(src, members[i].data);
        sources.push_back({members[i].name, src});
    }
    const std::string archive = folder / "month.lzh";
    std::string error;
    ASSERT_TRUE(archivers::WriteLzhArchive(archive, sources, &error)) << error;

    TestAndExtractBothWays(folder, archive);
    for (const Member& m : members) {
        SCOPED_TRACE(m.name.substr(0, 20));
        EXPECT_EQ(kvtest::ReadFileBytes(folder / ("theirs/" + m.name)), m.data);
        EXPECT_EQ(kvtest::ReadFileBytes(folder / ("ours/" + m.name)), m.data);
    }
    // Nothing but the archive and the sources were made beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, static_cast<int>(members.size()) + 3);
}

// Each member compressed only when that makes it smaller; lhasa's lha tests (CRC included) and extracts
// the archive, and so do we.
TEST(LzhWriter, MembersAreCompressedWhenThatMakesThemSmaller) {
    if (!HaveLha()) GTEST_SKIP() << "lhasa is not installed: the archives cannot be checked";
    kvtest::TempFolder folder("lzhlh5");
    std::string farBack;
    const std::string block = RandomBytes(8000, 20);
    while (farBack.size() < 100000) farBack += block + LogText(150, static_cast<unsigned>(farBack.size()));
    struct Member {
        std::string name;
        std::string data;
        const char* method;
    };
    const std::vector<Member> members = {
        {"empty.log", "", "-lh0-"},
        {"one.log", "x", "-lh0-"},
        {"short.log", "login: guest\r\n", "-lh0-"},
        {"run.log", std::string(100000, '='), "-lh5-"},
        {"window.log", LogText(8192, 21), "-lh5-"},
        {"windows.log", LogText(3 * 8192 + 5, 22), "-lh5-"},
        {"random.bin", RandomBytes(50000, 23), "-lh0-"},
        {"far.log", farBack, "-lh5-"},
        {"month.log", LogText(700000, 24), "-lh5-"},
    };
    std::vector<archivers::LzhSource> sources;
    for (const Member& m : members) {
        kvtest::WriteFileBytes(folder / ("src." + m.name), m.data);
        sources.push_back({m.name, folder / ("src." + m.name)});
    }
    const std::string archive = folder / "m.lzh";
    std::string error;
    ASSERT_TRUE(archivers::WriteLzhArchive(archive, sources, &error)) << error;

    const std::map<std::string, std::string> methods = kvtest::LhasaMethods(archive);
    TestAndExtractBothWays(folder, archive);
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(methods.count(m.name) ? methods.at(m.name) : "missing", m.method);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / ("theirs/" + m.name)) == m.data);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / ("ours/" + m.name)) == m.data);
        EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, m.name, folder / ("src." + m.name)));
    }
    // The archive is smaller than the text it holds by far.
    EXPECT_LT(std::filesystem::file_size(archive), 700000u / 2);
}

// Adding to an archive copies its compressed members as they are and compresses the new ones.
TEST(LzhWriter, AddingKeepsCompressedMembers) {
    if (!HaveLha()) GTEST_SKIP() << "lhasa is not installed: the archives cannot be checked";
    kvtest::TempFolder folder("lzhlh5add");
    const std::string first = LogText(90000, 40);
    const std::string second = LogText(20000, 41);
    kvtest::WriteFileBytes(folder / "01.log", first);
    kvtest::WriteFileBytes(folder / "02.log", second);
    std::string error;
    ASSERT_TRUE(archivers::AddToLzhArchive(folder / "m.lzh", {{"01.log", folder / "01.log"}}, &error)) << error;
    ASSERT_TRUE(archivers::AddToLzhArchive(folder / "m.lzh", {{"02.log", folder / "02.log"}}, &error)) << error;
    EXPECT_EQ(kvtest::LhasaMethods(folder / "m.lzh"), (std::map<std::string, std::string>{{"01.log", "-lh5-"}, {"02.log", "-lh5-"}}));
    TestAndExtractBothWays(folder, folder / "m.lzh");
    for (const char* reader : {"theirs/", "ours/"}) {
        SCOPED_TRACE(reader);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / (reader + std::string("01.log"))) == first);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / (reader + std::string("02.log"))) == second);
    }
}

// A compressed member whose data was damaged fails the readers' check and is never taken as holding
// the file, so the log is not deleted.
TEST(LzhWriter, DamagedCompressedMemberFailsTheCheck) {
    if (!HaveLha()) GTEST_SKIP() << "lhasa is not installed: the archives cannot be checked";
    kvtest::TempFolder folder("lzhlh5bad");
    const std::string text = LogText(40000, 30);
    kvtest::WriteFileBytes(folder / "a.log", text);
    std::string error;
    ASSERT_TRUE(archivers::WriteLzhArchive(folder / "m.lzh", {{"a.log", folder / "a.log"}}, &error)) << error;
    ASSERT_EQ(kvtest::LhasaMethods(folder / "m.lzh")["a.log"], "-lh5-");
    const std::string archive = kvtest::ReadFileBytes(folder / "m.lzh");
    const std::size_t headerSize = static_cast<unsigned char>(archive[0]) | static_cast<unsigned char>(archive[1]) << 8;
    for (std::size_t at : {headerSize + 40, (headerSize + archive.size()) / 2, archive.size() - 3}) {
        SCOPED_TRACE(at);
        std::string damaged = archive;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        kvtest::WriteFileBytes(folder / "bad.lzh", damaged);
        std::string tested;
        EXPECT_NE(kvtest::Lha("-t '" + (folder / "bad.lzh") + "'", &tested), 0) << tested;
        EXPECT_FALSE(archivers::ArchiveHoldsFile(folder / "bad.lzh", "a.log", folder / "a.log"));
    }
    EXPECT_TRUE(archivers::ArchiveHoldsFile(folder / "m.lzh", "a.log", folder / "a.log"));
}

TEST(LzhWriter, CrcIsTheOneReadersCheck) {
    for (const std::string& data : {std::string(), std::string("123456789"), RandomBytes(1000, 2)}) {
        EXPECT_EQ(archivers::LzhCrc16(data), kvtest::LzhCrc16(data));
    }
    EXPECT_EQ(archivers::LzhCrc16("123456789"), 0xBB3D);  // CRC-16/ARC's check value
}

TEST(LzhWriter, RefusesWhatCouldHarmOrLose) {
    kvtest::TempFolder folder("lzhrefuse");
    kvtest::WriteFileBytes(folder / "src", "x");
    struct Case {
        std::string name;
        std::string source;
    };
    const Case cases[] = {
        {"../x", folder / "src"},   {"/etc/x", folder / "src"}, {"a\\b", folder / "src"},
        {"C:x", folder / "src"},    {"..", folder / "src"},     {"", folder / "src"},
        {"a\xFF" "b", folder / "src"},
        {"ok.log", folder / "missing"},
        {"ok.log", folder.Path()},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(archivers::WriteLzhArchive(folder / "a.lzh", {{c.name, c.source}}, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "a.lzh"));
    }
    EXPECT_TRUE(archivers::IsStorableMemberName("\x95\x5C.log"));  // 表: a trail byte is no separator
    // An archive that exists is never replaced.
    kvtest::WriteFileBytes(folder / "a.lzh", "old");
    std::string error;
    EXPECT_FALSE(archivers::WriteLzhArchive(folder / "a.lzh", {{"ok.log", folder / "src"}}, &error));
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "a.lzh"), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, 2);
}

// A log may go only when the archive holds it whole and checks good.
TEST(LzhWriter, ArchiveHoldsFileOnlyWhenItsBytesAreThere) {
    kvtest::TempFolder folder("lzhholds");
    const std::string data = RandomBytes(70000, 3);
    kvtest::WriteFileBytes(folder / "a.log", data);
    kvtest::WriteFileBytes(folder / "b.log", "short");
    std::string error;
    ASSERT_TRUE(archivers::WriteLzhArchive(folder / "m.lzh", {{"a.log", folder / "a.log"}, {"b.log", folder / "b.log"}},
                                           &error))
        << error;
    const std::string archive = kvtest::ReadFileBytes(folder / "m.lzh");
    std::string corrupt = archive;
    corrupt[100] = static_cast<char>(corrupt[100] ^ 1);  // inside a.log's data
    kvtest::WriteFileBytes(folder / "corrupt.lzh", corrupt);
    kvtest::WriteFileBytes(folder / "cut.lzh", archive.substr(0, archive.size() - 3));
    kvtest::WriteFileBytes(folder / "a-changed.log", data.substr(0, 69999) + "x");
    kvtest::WriteFileBytes(folder / "a-longer.log", data + "x");
    struct Case {
        const char* archive;
        const char* member;
        const char* file;
        bool holds;
    };
    const Case cases[] = {
        {"m.lzh", "a.log", "a.log", true},
        {"m.lzh", "b.log", "b.log", true},
        {"m.lzh", "c.log", "a.log", false},          // no such member
        {"m.lzh", "a.log", "a-changed.log", false},  // the log differs
        {"m.lzh", "a.log", "a-longer.log", false},   // the log grew since
        {"corrupt.lzh", "a.log", "a.log", false},    // the CRC fails
        {"cut.lzh", "a.log", "a.log", false},        // the archive does not end cleanly
        {"missing.lzh", "a.log", "a.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.member + " " + c.file);
        EXPECT_EQ(archivers::ArchiveHoldsFile(folder / c.archive, c.member, folder / c.file), c.holds);
    }
}

TEST(LzhWriter, AddingKeepsWhatTheArchiveHeldAndReplacesANameAddedAgain) {
    kvtest::TempFolder folder("lzhadd");
    kvtest::WriteFileBytes(folder / "a.log", "first a");
    kvtest::WriteFileBytes(folder / "b.log", "first b");
    std::string error;
    ASSERT_TRUE(archivers::AddToLzhArchive(folder / "m.lzh", {{"a.log", folder / "a.log"}, {"b.log", folder / "b.log"}},
                                           &error))
        << error;
    kvtest::WriteFileBytes(folder / "b.log", RandomBytes(5000, 4));
    kvtest::WriteFileBytes(folder / "c.log", "new c");
    ASSERT_TRUE(archivers::AddToLzhArchive(folder / "m.lzh", {{"b.log", folder / "b.log"}, {"c.log", folder / "c.log"}},
                                           &error))
        << error;
    // Members of other levels and with folders, as other archivers write them, are kept as they were.
    kvtest::WriteFileBytes(folder / "theirs.lzh",
                           kvtest::MakeLzh({{.name = "old0.log", .data = "zero", .level = 0},
                                            {.name = "old1.log", .data = "one", .level = 1},
                                            {.name = "in.log", .folder = std::string("sub\xFF"), .data = "sub", .level = 2}}));
    ASSERT_TRUE(archivers::AddToLzhArchive(folder / "theirs.lzh", {{"c.log", folder / "c.log"}}, &error)) << error;

    for (const char* archive : {"m.lzh", "theirs.lzh"}) {
        SCOPED_TRACE(archive);
        std::string listing;
        EXPECT_EQ(kvtest::Lha("-t '" + (folder / archive) + "'", &listing), 0) << listing;
        const std::string out = folder / (std::string(archive) + ".x");
        std::filesystem::create_directory(out);
        std::string extracted;
        EXPECT_EQ(kvtest::Lha("-xw='" + out + "' '" + (folder / archive) + "'", &extracted), 0) << extracted;
        EXPECT_FALSE(extracted.empty());
        EXPECT_TRUE(archivers::ArchiveHoldsFile(folder / archive, "c.log", folder / "c.log"));
    }
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "m.lzh.x/a.log"), "first a");
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "m.lzh.x/b.log"), kvtest::ReadFileBytes(folder / "b.log"));
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "theirs.lzh.x/old0.log"), "zero");
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "theirs.lzh.x/old1.log"), "one");
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "theirs.lzh.x/sub/in.log"), "sub");
    // Only one b.log: the old one was replaced, not kept beside the new.
    std::string listing;
    EXPECT_EQ(kvtest::Lha("-l '" + (folder / "m.lzh") + "'", &listing), 0) << listing;
    EXPECT_EQ(listing.find("b.log"), listing.rfind("b.log")) << listing;

    // Something that is no archive is refused and left as it was.
    kvtest::WriteFileBytes(folder / "junk.lzh", "not an archive at all, just text");
    EXPECT_FALSE(archivers::AddToLzhArchive(folder / "junk.lzh", {{"c.log", folder / "c.log"}}, &error));
    EXPECT_EQ(kvtest::ReadFileBytes(folder / "junk.lzh"), "not an archive at all, just text");
}

}  // namespace
