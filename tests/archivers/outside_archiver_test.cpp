// Archives that another archiver wrote (jlha, a Java LHA archiver, from package jlha-utils), read by
// ours: every compression method and header level it offers comes out byte for byte, and what it wrote
// that we cannot read whole (a flipped byte, a method we do not know) fails instead of giving other bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archivers/lzh_archive.h"
#include "archivers/unlha.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using kvtest::RandomBytes;

namespace fs = std::filesystem;

bool HaveJlha() {
    return std::system("command -v jlha >/dev/null 2>&1") == 0;
}

constexpr char kNoJlha[] =
    "jlha (package jlha-utils) is not installed: no archive of another archiver to read";

// Runs jlha in `folder` with `args`, without a shell, and gives its exit status. Its names on the disk are
// UTF-8 whatever the test's locale: under the C locale Java cannot see a non-ASCII name at all.
int Jlha(const std::string& folder, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> argv{const_cast<char*>("jlha")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp("jlha", argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Log-like lines, and every so often a block that came 40 KiB before: a match further back than the
// -lh5- window, inside the -lh6- and -lh7- ones.
std::string FarText(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"login:", "guest",   "$",    "ls",
                                         "mail",   "CONNECT", "9600", "\x93\xfa\x96\x7b"};
    const std::string block = RandomBytes(3000, seed + 1);
    return kvtest::LogText(size, seed, {kWords, 7, "\r\n", block, 40960});
}

// The method of each member as liblhasa reads the headers, keyed by the path as it lists it.
struct Input {
    std::string disk;    // its path below the folder jlha runs in, UTF-8
    std::string stored;  // its name in the archive, code page 932 (empty: in a sub-folder, not plain)
    std::string data;
    bool compressible;  // jlha compresses it, where it may
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = {
        {"login.txt", "login.txt", "login: guest\r\nPassword:\r\n$ ls\r\nmail news\r\n$ ls\r\nmail news\r\n",
         true},
        {"noise.bin", "noise.bin", RandomBytes(20000, 7), false},
        {"empty.txt", "empty.txt", "", false},
        {"month.log", "month.log", FarText(200000, 8), true},
        // 日本語.txt on the disk, stored as jlha's y option has it: code page 932.
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\x93\xfa\x96\x7b\x8c\xea.txt", "nihongo\r\n", false},
        {"sub/inner.txt", "", std::string(5000, 'z') + "inner", true},
    };
    return inputs;
}

// Writes the inputs under `folder`/src and has jlha make `archive` of them with `options` (its method
// and header level letters, after the create command).
void MakeWithJlha(const kvtest::TempFolder& folder, const std::string& options, const std::string& archive,
                  const std::vector<Input>& inputs) {
    fs::create_directories(folder / "src/sub");
    std::vector<std::string> args{"c" + options + "y", archive};
    for (const Input& in : inputs) {
        kvtest::WriteFileBytes(folder / ("src/" + in.disk), in.data);
        args.push_back(in.disk);
    }
    ASSERT_EQ(Jlha(folder / "src", args), 0) << "jlha " << args[0];
    ASSERT_TRUE(fs::exists(archive));
}

struct Kind {
    // The header level's digit comes before the method's letters: jlha takes "o71" for -lh5- at level 2.
    const char* options;
    const char* method;  // what a compressible input is stored with
    int level;
};

void PrintTo(const Kind& kind, std::ostream* os) {
    *os << "c" << kind.options << " " << kind.method << " level " << kind.level;
}

// The header level of the first member: the same byte in every level's header.
int FirstLevel(const std::string& archive) {
    const std::string bytes = kvtest::ReadFileBytes(archive);
    return bytes.size() > 20 ? static_cast<unsigned char>(bytes[20]) : -1;
}

class JlhaArchive : public ::testing::TestWithParam<Kind> {};

TEST_P(JlhaArchive, IsReadByOursByteForByte) {
    if (!HaveJlha()) GTEST_SKIP() << kNoJlha;
    const Kind kind = GetParam();
    kvtest::TempFolder folder("jlha");
    const std::string archive = folder / "theirs.lzh";
    MakeWithJlha(folder, kind.options, archive, Inputs());

    // jlha used the method and level asked for, so each decoder and header reader really ran.
    EXPECT_EQ(FirstLevel(archive), kind.level);
    const std::map<std::string, std::string> methods = kvtest::LhasaMethods(archive);
    ASSERT_EQ(methods.size(), Inputs().size());
    for (const Input& in : Inputs()) {
        const std::string listed = in.stored.empty() ? in.disk : in.stored;
        ASSERT_TRUE(methods.count(listed)) << listed;
        if (in.compressible) {
            EXPECT_EQ(methods.at(listed), kind.method) << listed;
        }
    }

    EXPECT_TRUE(archivers::CheckArchive(archive, UNLHA_CHECK_FULLCRC));
    const archivers::ExtractResult withFolders = archivers::Extract(archive, folder / "ours", true);
    EXPECT_EQ(withFolders.code, UNLHA_OK) << withFolders.report;
    const archivers::ExtractResult flat = archivers::Extract(archive, folder / "flat", false);
    EXPECT_EQ(flat.code, UNLHA_OK) << flat.report;
    for (const Input& in : Inputs()) {
        SCOPED_TRACE(in.disk);
        const std::string source = folder / ("src/" + in.disk);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / ("ours/" + in.disk)) == in.data);
        EXPECT_TRUE(kvtest::ReadFileBytes(folder / ("flat/" + fs::path(in.disk).filename().string())) ==
                    in.data);
        if (!in.stored.empty()) {
            EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, in.stored, source));
        }
    }
    // A file with one byte more, or one byte less, is not the one the archive holds.
    const Input& log = Inputs()[3];
    kvtest::WriteFileBytes(folder / "longer", log.data + "x");
    kvtest::WriteFileBytes(folder / "shorter", log.data.substr(0, log.data.size() - 1));
    EXPECT_FALSE(archivers::ArchiveHoldsFile(archive, log.stored, folder / "longer"));
    EXPECT_FALSE(archivers::ArchiveHoldsFile(archive, log.stored, folder / "shorter"));
}

INSTANTIATE_TEST_SUITE_P(MethodsAndLevels, JlhaArchive,
                         ::testing::Values(Kind{"", "-lh5-", 2}, Kind{"o5", "-lh5-", 2},
                                           Kind{"o6", "-lh6-", 2}, Kind{"o7", "-lh7-", 2},
                                           Kind{"z", "-lh0-", 2}, Kind{"0", "-lh5-", 0},
                                           Kind{"1", "-lh5-", 1}, Kind{"1o7", "-lh7-", 1},
                                           Kind{"0o6", "-lh6-", 0}, Kind{"1z", "-lh0-", 1}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             std::string name = std::string("c") + info.param.options + "_level" +
                                                std::to_string(info.param.level) + "_";
                             for (const char* p = info.param.method; *p; ++p)
                                 if (*p != '-') name += *p;
                             return name;
                         });

// The one member's data start after its header, whose size the first two bytes give (level 2).
std::size_t Level2DataStart(const std::string& archive) {
    return static_cast<unsigned char>(archive[0]) |
           static_cast<std::size_t>(static_cast<unsigned char>(archive[1])) << 8;
}

// One data byte of a member flipped. Stored data then always differ and the CRC tells; compressed data
// differ for certain only where the first block's code tables are, since a flip further on can turn a
// copy's distance to another place holding the same bytes. Wherever it is, we give either the file's
// own bytes or no file and "damaged", never other bytes.
TEST(JlhaArchiveDamaged, AFlippedDataByteFailsOurCheckAndGivesNoOtherBytes) {
    if (!HaveJlha()) GTEST_SKIP() << kNoJlha;
    const Input& log = Inputs()[3];
    for (const auto& [options, method] : {std::pair{"2o5", "-lh5-"}, std::pair{"2o6", "-lh6-"},
                                          std::pair{"2o7", "-lh7-"}, std::pair{"2z", "-lh0-"}}) {
        SCOPED_TRACE(options);
        const bool stored = std::string(method) == "-lh0-";
        kvtest::TempFolder folder("jlhabad");
        const std::string archive = folder / "one.lzh";
        const std::string source = folder / "src/month.log";
        MakeWithJlha(folder, options, archive, {log});
        ASSERT_EQ(FirstLevel(archive), 2);
        ASSERT_EQ(kvtest::LhasaMethods(archive), (std::map<std::string, std::string>{{log.stored, method}}));
        ASSERT_TRUE(archivers::ArchiveHoldsFile(archive, log.stored, source));
        const std::string bytes = kvtest::ReadFileBytes(archive);
        const std::size_t start = Level2DataStart(bytes);
        ASSERT_LT(start + 100, bytes.size());
        struct Flip {
            std::size_t at;
            bool mustFail;
        };
        // The data run from `start` to the end mark, the archive's last byte.
        const Flip flips[] = {{start, true},
                              {start + 3, true},
                              {start + 10, true},
                              {(start + bytes.size()) / 2, stored},
                              {bytes.size() - 2, stored}};
        for (const Flip& flip : flips) {
            SCOPED_TRACE(flip.at);
            std::string damaged = bytes;
            damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ 0x04);
            const std::string bad = folder / "bad.lzh";
            kvtest::WriteFileBytes(bad, damaged);
            const std::string out = folder / ("out" + std::to_string(flip.at));
            const archivers::ExtractResult result = archivers::Extract(bad, out, true);
            if (flip.mustFail) {
                EXPECT_NE(result.code, UNLHA_OK) << result.report;
            }
            if (result.code == UNLHA_OK) {
                EXPECT_TRUE(kvtest::ReadFileBytes(out + "/month.log") == log.data);
                EXPECT_TRUE(archivers::CheckArchive(bad, UNLHA_CHECK_FULLCRC));
                EXPECT_TRUE(archivers::ArchiveHoldsFile(bad, log.stored, source));
                continue;
            }
            EXPECT_EQ(result.code, UNLHA_ERROR_DAMAGED) << result.report;
            EXPECT_NE(result.report.find("month.log\tdamaged"), std::string::npos) << result.report;
            EXPECT_FALSE(fs::exists(out + "/month.log"));
            EXPECT_FALSE(archivers::CheckArchive(bad, UNLHA_CHECK_FULLCRC));
            EXPECT_FALSE(archivers::ArchiveHoldsFile(bad, log.stored, source));
        }
    }
}

// A method we do not know, in a header otherwise as jlha wrote it (level 1, whose header checksum is
// made right again), gives no file, and says so.
TEST(JlhaArchiveDamaged, AnUnknownMethodFailsInsteadOfGivingOtherBytes) {
    if (!HaveJlha()) GTEST_SKIP() << kNoJlha;
    const Input& log = Inputs()[3];
    kvtest::TempFolder folder("jlhamethod");
    const std::string archive = folder / "one.lzh";
    MakeWithJlha(folder, "1o5", archive, {log});
    ASSERT_EQ(FirstLevel(archive), 1);
    std::string bytes = kvtest::ReadFileBytes(archive);
    ASSERT_EQ(bytes.substr(2, 5), "-lh5-");
    const std::size_t headerSize = static_cast<unsigned char>(bytes[0]);
    ASSERT_LT(headerSize + 2, bytes.size());
    const auto checksum = [headerSize](const std::string& header) {
        unsigned sum = 0;
        for (std::size_t i = 2; i < headerSize + 2; ++i) sum += static_cast<unsigned char>(header[i]);
        return static_cast<char>(sum & 0xFF);
    };
    ASSERT_EQ(checksum(bytes), bytes[1]);
    for (const char* method : {"-lh9-", "-lhz-", "-xyz-"}) {
        SCOPED_TRACE(method);
        std::string changed = bytes;
        changed.replace(2, 5, method);
        changed[1] = checksum(changed);
        const std::string odd = folder / "odd.lzh";
        kvtest::WriteFileBytes(odd, changed);
        EXPECT_FALSE(archivers::CheckArchive(odd, UNLHA_CHECK_FULLCRC));
        EXPECT_FALSE(archivers::ArchiveHoldsFile(odd, log.stored, folder / "src/month.log"));
        const std::string out = folder / (std::string("out") + method);
        const archivers::ExtractResult result = archivers::Extract(odd, out, true);
        EXPECT_NE(result.code, UNLHA_OK) << result.report;
        EXPECT_FALSE(fs::exists(out + "/month.log"));
        EXPECT_FALSE(result.report.empty());
    }
}

}  // namespace
