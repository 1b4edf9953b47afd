// The monthly log archives without windows: a month of daily logs in a temporary log folder packed
// through the real archiver library (and through ones that misbehave), read back by lhasa's lha and by
// the library, and unpacked again; hostile and damaged archives never write outside the log folder and
// are never deleted.
#include "app/core/log_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/app_ids.h"
#include "archivers/lzh_archive.h"
#include "platform/libraries.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Lha;
using kvtest::Tree;

// Noon keeps the date clear of the hour that summer time may shift, and tm_isdst = -1 lets mktime
// find out whether it applies. tm counts years from 1900 and months from 0, so 2026, 12, 20 is
// stored as 126, 11, 20.
std::time_t LocalTime(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// 20 December 2026: the month's logs up to the 19th are done, the 20th's is still being written.
const std::time_t kToday = LocalTime(2026, 12, 20);

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}


// Stand-ins for the archiver that misbehave in the ways the walk must not trust.
int g_fakeRuns = 0;
// Claims success without touching a file, so a caller that believes the return value alone would
// delete a log stored nowhere. The count lets a test see whether the archiver was run at all.
int FakeSaysDone(void*, const char*, char* out, uint32_t size) {
    ++g_fakeRuns;
    if (size) out[0] = '\0';
    return UNLHA_OK;
}
int FakeFails(void*, const char*, char* out, uint32_t size) {
    ++g_fakeRuns;
    if (size) out[0] = '\0';
    return UNLHA_ERROR_WRITE;
}
int FakeIdle() {
    return 0;
}
int FakeRunning() {
    return 1;
}
int FakeCheck(const char*, int) {
    return 1;
}
int FakeMode(int) {
    return 1;
}

// Holds the real archiver and a fresh log folder for each test. Names builds the names of a month,
// Job and Extraction wrap them into the work for CompressLogs and ExtractLzhArchive, and the tests
// then compare the folder's content with what should have been packed, deleted or kept.
class LogArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ = platform::SharedLibrary::Open(KV_UNLHA_LIBRARY);
        ASSERT_TRUE(lib_.IsOpen());
        real_ = LzhArchiverOf(lib_);
        ASSERT_TRUE(real_.usable());
        fs::create_directories(Logs());
        output_.assign(12000, '\0');
    }
    // Lies two levels below root_, so that a member called ../x would land in up/, still inside
    // the temporary folder and where Tree can show it.
    std::string Logs() const { return root_ / "up/logs/"; }
    std::string Log(const std::string& name, const std::string& bytes) {
        kvtest::WriteFileBytes(Logs() + name, bytes);
        return Logs() + name;
    }
    // The logs of December 2026 of the terminal HOST, each its own bytes.
    std::vector<std::string> AMonthOfLogs() {
        std::vector<std::string> names;
        // Day 1 gives HOST261201.LOG and day 20 HOST261220.LOG. The last one is the log of kToday,
        // which a run is to leave out.
        for (int day = 1; day <= 20; ++day) {
            char name[32];
            std::snprintf(name, sizeof name, "HOST2612%02d.LOG", day);
            Log(name, Bytes(name));
            names.push_back(name);
        }
        return names;
    }
    // The name is part of the content, so a log stored or unpacked under another's name is
    // noticed.
    static std::string Bytes(const std::string& name) { return "log of " + name + "\r\n" + std::string(300, 'x'); }
    MonthlyLogNames Names(int year = 26, int month = 12, const std::string& ext = "LOG") {
        auto names = MonthlyLogArchiveNames(2, "HOST", Logs(), year, month, ext, kToday);
        EXPECT_TRUE(names.has_value());
        return names.value_or(MonthlyLogNames{});
    }
    CompressLogsJob Job(bool deleteLogs) {
        CompressLogsJob job;
        job.names = Names();
        job.deleteLogs = deleteLogs;
        // The job borrows output_: the string must not be resized while the job is in use, and
        // jobs from here and from Extraction share it, so they run one after another.
        job.output = output_.data();
        job.outputSize = output_.size();
        return job;
    }
    // Unpacks the archive of December 2026 back into the folder its logs came from. With check the
    // archive is tested as a whole before a member is written, as the CRC cases below show.
    LzhExtraction Extraction(bool deleteArchive, bool check = true) {
        LzhExtraction job;
        job.archive = Names().archive;
        job.destination = Logs();
        job.command = "x -n";
        job.checkArchive = check;
        job.deleteArchive = deleteArchive;
        job.output = output_.data();
        job.outputSize = output_.size();
        return job;
    }

    kvtest::TempFolder root_{"logarc"};
    // real_ calls into this library, so it has to stay open as long as real_ is used.
    platform::SharedLibrary lib_;
    LzhArchiver real_;
    std::string output_;
};

TEST_F(LogArchiveTest, TheMonthsNamesComeFromThePrefixTheYearAndTheMonth) {
    auto names = MonthlyLogArchiveNames(2, "HOST", "/var/logs/", 8, 3, "LOG", LocalTime(2008, 3, 7));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->archive, "/var/logs/HOST0803.LZH");
    EXPECT_EQ(names->archiveName, "HOST0803.LZH");
    EXPECT_EQ(names->prefix, "HOST0803");
    EXPECT_EQ(names->today, "HOST080307.LOG");
    // A prefix that names folders stays in the log folder, as the log itself does.
    names = MonthlyLogArchiveNames(2, "../../etc/HOST", "/var/logs", 26, 1, "", kToday);
    ASSERT_TRUE(names);
    // The folder was given without its final slash and the extension was empty: a slash is put in,
    // and LOG is taken.
    EXPECT_EQ(names->archive, "/var/logs/HOST2601.LZH");
    EXPECT_EQ(names->extension, "LOG");
    EXPECT_EQ(names->today, "HOST261220.LOG");

    struct Refused {
        int mode, year, month;
        const char* folder;
    };
    // Each row spoils one thing: the mode, the month, the year or the folder. The month must lie
    // in 1 to 12 and the year must fit two digits, so 100 and -1 are refused.
    for (const Refused& r : {Refused{1, 26, 12, "/l/"}, Refused{0, 26, 12, "/l/"}, Refused{2, 26, 13, "/l/"},
                             Refused{2, 26, 0, "/l/"}, Refused{2, 100, 1, "/l/"}, Refused{2, -1, 1, "/l/"},
                             Refused{2, 26, 12, ""}})
        EXPECT_FALSE(MonthlyLogArchiveNames(r.mode, "HOST", r.folder, r.year, r.month, "LOG", kToday))
            << r.mode << " " << r.year << " " << r.month << " '" << r.folder << "'";
}

TEST_F(LogArchiveTest, TheMonthsLogsFollowTheExtensionAndNeverWidenToOtherTerminals) {
    struct Case {
        const char* logName;
        const char* ext;
        const char* file;
        bool match;
    };
    // A name must begin with the prefix and end with the dot and the extension, with something or
    // nothing between, and small and capital ASCII letters are equal. Some string literals are
    // split after \x41 or \x61 because a hex escape would swallow the digits that follow.
    const Case cases[] = {
        {"HOST", "LOG", "HOST261201.LOG", true},
        {"HOST", "LOG", "host261201.log", true},
        {"HOST", "LOG", "HOST2612.LOG", true},
        {"HOST", "LOG", "HOST261201.TXT", false},
        {"HOST", "TXT", "HOST261201.TXT", true},
        {"HOST", "TXT", "HOST261201.LOG", false},
        {"HOST", "LOG", "HOST261101.LOG", false},
        {"HOST", "LOG", "HOST2612.LZH", false},
        {"HOST", "LOG", "OTHER261201.LOG", false},
        {"HOST", "LOG", "HOST261201.LOG.bak", false},
        // The terminal's own wildcards are letters of its name.
        {"*", "LOG", "HOST261201.LOG", false},
        {"*", "LOG", "*261201.LOG", true},
        {"H?ST", "LOG", "HOST261201.LOG", false},
        // 0x83 0x41 and 0x83 0x61 are two katakana whose second bytes read as "A" and "a": they never fold.
        {"\x83\x41", "LOG", "\x83\x41" "261201.log", true},
        {"\x83\x41", "LOG", "\x83\x61" "261201.LOG", false},
        {"\x83\x61X", "LOG", "\x83\x61x261201.LOG", true},
    };
    for (const Case& c : cases) {
        auto names = MonthlyLogArchiveNames(2, c.logName, "/l/", 26, 12, c.ext, kToday);
        ASSERT_TRUE(names);
        EXPECT_EQ(IsMonthlyLogName(*names, c.file), c.match) << c.logName << " " << c.ext << " " << c.file;
    }
}

TEST_F(LogArchiveTest, AMonthIsPackedWithoutTodaysLogAndOutsideReadersTakeTheArchive) {
    const std::vector<std::string> month = AMonthOfLogs();
    Log("HOST261130.LOG", "last month");
    Log("OTHER261201.LOG", "another terminal");
    fs::create_directories(Logs() + "HOST2612XX.LOG");  // a folder is no log
    std::vector<std::string> shown;
    const CompressLogsResult r =
        CompressLogs(real_, Job(true), [&](std::string_view name) { shown.emplace_back(name); }, nullptr);
    EXPECT_EQ(r.error, 0u);
    const std::vector<std::string> done(month.begin(), month.end() - 1);
    EXPECT_EQ(r.archived, done);
    EXPECT_EQ(r.deleted, done);
    EXPECT_EQ(shown, done);
    // Today's log stays where it is written; the rest of the folder is untouched.
    EXPECT_EQ(Tree(Logs()), (std::vector<std::string>{"HOST261130.LOG", "HOST2612.LZH", "HOST261220.LOG",
                                                      "HOST2612XX.LOG/", "OTHER261201.LOG"}));

    const std::string archive = Logs() + "HOST2612.LZH";
    // The archive is read in three ways: by the library with a full CRC check, by the lha program,
    // and by ArchiveHoldsFile, which compares a member with a file. An archive only its own writer
    // understands would fail here.
    EXPECT_NE(real_.check(archive.c_str(), UNLHA_CHECK_FULLCRC), 0);
    std::string out;
    ASSERT_EQ(Lha("t " + Quote(archive), &out), 0) << out;
    const std::string elsewhere = root_ / "lha/";
    fs::create_directories(elsewhere);
    ASSERT_EQ(Lha("xw=" + elsewhere + " " + Quote(archive), &out), 0) << out;
    EXPECT_EQ(Tree(elsewhere).size(), done.size());
    for (const std::string& name : done) {
        // lhasa writes the all-capital names of an MS-DOS archive in small letters.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
        EXPECT_EQ(kvtest::ReadFileBytes(elsewhere + lower), Bytes(name)) << name;
        EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, name, elsewhere + lower)) << name;
    }

    // A log a terminal still writes (its connection went past midnight) stays out too.
    Log("HOST261219.LOG", "yesterday's, still written");
    CompressLogsJob open = Job(true);
    open.openLogs = {Logs() + "HOST261219.LOG"};
    // Only the logs of the 19th and the 20th are left for this month: one is listed as open, the
    // other is today's. Nothing is archived, and although deleting is on, the 19th's log stays.
    EXPECT_TRUE(CompressLogs(real_, open, nullptr, nullptr).archived.empty());
    EXPECT_EQ(kvtest::ReadFileBytes(Logs() + "HOST261219.LOG"), "yesterday's, still written");

    // Next month's run adds today's log once it is done, and keeps the rest.
    auto later = MonthlyLogArchiveNames(2, "HOST", Logs(), 26, 12, "LOG", LocalTime(2027, 1, 2));
    ASSERT_TRUE(later);
    CompressLogsJob job = Job(false);
    job.names = *later;
    // The 19th's log goes in again with its new content, the 20th's for the first time.
    EXPECT_EQ(CompressLogs(real_, job, nullptr, nullptr).archived,
              (std::vector<std::string>{"HOST261219.LOG", "HOST261220.LOG"}));
    EXPECT_TRUE(fs::exists(Logs() + "HOST261220.LOG"));
    EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, "HOST261201.LOG", elsewhere + "host261201.log"));
    EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, "HOST261220.LOG", Logs() + "HOST261220.LOG"));
}

TEST_F(LogArchiveTest, TheFirstLogThatDoesNotGoInEndsTheWalkAndIsKept) {
    Log("HOST261201.LOG", "one");
    Log("HOST261202.LOG", "two");
    // No LZH reader could store this name safely, so the archiver refuses it.
    Log("HOST261203:x.LOG", "three");
    Log("HOST261204.LOG", "four");
    // The walk goes by name: 01 and 02 go in, 03 is refused, and 04 is not tried.
    const CompressLogsResult r = CompressLogs(real_, Job(true), nullptr, nullptr);
    EXPECT_EQ(r.error, log_archive_ids::kCompressError);
    EXPECT_EQ(r.failedLog, "HOST261203:x.LOG");
    // The failure takes nothing back: logs stored before it count as deleted and are gone from the
    // folder.
    EXPECT_EQ(r.deleted, (std::vector<std::string>{"HOST261201.LOG", "HOST261202.LOG"}));
    EXPECT_EQ(Tree(Logs()), (std::vector<std::string>{"HOST2612.LZH", "HOST261203:x.LOG", "HOST261204.LOG"}));
    const std::string archive = Logs() + "HOST2612.LZH";
    EXPECT_FALSE(archivers::ArchiveHoldsFile(archive, "HOST261204.LOG", Logs() + "HOST261204.LOG"));
    // What went in before is whole.
    EXPECT_NE(real_.check(archive.c_str(), UNLHA_CHECK_FULLCRC), 0);
}

TEST_F(LogArchiveTest, NoLogIsDeletedOnAnArchiversWordAloneOrWhileItIsBusy) {
    struct Case {
        const char* what;
        UnlhaFn run;
        UnlhaGetRunningFn running;
        unsigned error;
        int runs;
    };
    // The first two fail after one run although two logs wait, so the walk ends at the first log
    // not proved to be stored. In the busy case the archiver must not be run at all.
    const Case cases[] = {
        {"done said, but no archive", FakeSaysDone, FakeIdle, log_archive_ids::kCompressError, 1},
        {"a failure", FakeFails, FakeIdle, log_archive_ids::kCompressError, 1},
        {"busy", FakeSaysDone, FakeRunning, app_ids::kUnlhaRunning, 0},
    };
    Log("HOST261201.LOG", "one");
    Log("HOST261202.LOG", "two");
    for (const Case& c : cases) {
        g_fakeRuns = 0;
        const LzhArchiver fake{c.run, c.running, FakeCheck, FakeMode, FakeMode};
        const CompressLogsResult r = CompressLogs(fake, Job(true), nullptr, nullptr);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_TRUE(r.deleted.empty()) << c.what;
        EXPECT_EQ(g_fakeRuns, c.runs) << c.what;
        EXPECT_EQ(Tree(Logs()), (std::vector<std::string>{"HOST261201.LOG", "HOST261202.LOG"})) << c.what;
    }
    // Without the delete box the logs stay, archived.
    EXPECT_EQ(CompressLogs(real_, Job(false), nullptr, nullptr).archived.size(), 2u);
    EXPECT_EQ(Tree(Logs()), (std::vector<std::string>{"HOST2612.LZH", "HOST261201.LOG", "HOST261202.LOG"}));
    // A stop asked for before the walk leaves everything as it is.
    fs::remove(Logs() + "HOST2612.LZH");
    // The archive was removed first, so that one made despite the stop would show in the folder.
    const std::atomic<bool> stop{true};
    const CompressLogsResult stopped = CompressLogs(real_, Job(true), nullptr, &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.archived.empty());
    EXPECT_EQ(Tree(Logs()), (std::vector<std::string>{"HOST261201.LOG", "HOST261202.LOG"}));
}

TEST_F(LogArchiveTest, UnpackingBringsTheLogsBackByteForByteAndThenDeletesTheArchive) {
    const std::vector<std::string> month = AMonthOfLogs();
    // Deletes the first nineteen logs, so apart from the 5th's, written anew below, they can only
    // come back from the archive. The 20th's was not packed and still lies there.
    ASSERT_EQ(CompressLogs(real_, Job(true), nullptr, nullptr).error, 0u);
    // A log written again since, newer than its member, is kept (only a newer member replaces a log).
    Log("HOST261205.LOG", "mine, newer");
    bool started = false;
    EXPECT_EQ(ExtractLzhArchive(real_, Extraction(true), [&] { started = true; }), 0u);
    EXPECT_TRUE(started);
    for (const std::string& name : month)
        EXPECT_EQ(kvtest::ReadFileBytes(Logs() + name), name == "HOST261205.LOG" ? "mine, newer" : Bytes(name)) << name;
    EXPECT_FALSE(fs::exists(Names().archive));
    EXPECT_EQ(Tree(Logs()).size(), month.size());
}

TEST_F(LogArchiveTest, AHostileOrDamagedArchiveWritesNothingOutsideAndIsKept) {
    using kvtest::LzhMember;
    // The member is put between two sound ones; goodOnesOut says whether those are expected to be
    // unpacked.
    struct Case {
        const char* what;
        LzhMember member;
        bool check;
        unsigned error;
        bool goodOnesOut;
    };
    // The first two rows differ only in check: a member with a bad path has a correct CRC, so the
    // check passes and the member is refused during extraction. With a bad CRC the check makes the
    // difference: without it the neighbours are still unpacked, with it the run ends before
    // anything is written. In a folder name the byte 0xFF is LZH's separator.
    const Case cases[] = {
        {"a member going up", {.name = "../x", .data = "evil", .level = 0}, false, app_ids::kExtractError, true},
        {"a member going up, checked", {.name = "../x", .data = "evil", .level = 0}, true, app_ids::kExtractError, true},
        {"an absolute member", {.name = "/etc/x", .data = "evil", .level = 0}, false, app_ids::kExtractError, true},
        {"a member going up by its folder", {.name = "x", .folder = "..\xff", .data = "evil"}, false,
         app_ids::kExtractError, true},
        {"a member failing its CRC", {.name = "HOST261202.LOG", .data = "bad", .badCrc = true}, false,
         app_ids::kExtractError, true},
        {"a member failing its CRC, checked first", {.name = "HOST261202.LOG", .data = "bad", .badCrc = true}, true,
         app_ids::kArchiveBroken, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "up");
        fs::create_directories(Logs());
        const std::string archive = Names().archive;
        kvtest::WriteFileBytes(archive, kvtest::MakeLzh({{.name = "HOST261201.LOG", .data = "one"}, c.member,
                                                         {.name = "HOST261203.LOG", .data = "three"}}));
        // Deleting is asked for in every case, so the archive's survival is due to the error.
        EXPECT_EQ(ExtractLzhArchive(real_, Extraction(true, c.check), nullptr), c.error);
        EXPECT_TRUE(fs::exists(archive));
        std::vector<std::string> expected = {"logs/", "logs/HOST2612.LZH"};
        if (c.goodOnesOut) expected = {"logs/", "logs/HOST2612.LZH", "logs/HOST261201.LOG", "logs/HOST261203.LOG"};
        // The listing starts one level above the log folder: an escaped ../x would appear as an
        // extra entry x.
        EXPECT_EQ(Tree(root_ / "up/"), expected);
        EXPECT_FALSE(fs::exists("/etc/x"));
    }
    // A busy archiver: nothing starts.
    const LzhArchiver busy{FakeSaysDone, FakeRunning, FakeCheck, FakeMode, FakeMode};
    g_fakeRuns = 0;
    // Even with deleting asked for, a busy archiver makes the call return before anything is run,
    // which the zero count proves.
    EXPECT_EQ(ExtractLzhArchive(busy, Extraction(true), nullptr), app_ids::kUnlhaRunning);
    EXPECT_EQ(g_fakeRuns, 0);
}

}  // namespace
