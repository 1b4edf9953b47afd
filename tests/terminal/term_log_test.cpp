// The terminal log and the call history: file names (one file, one a day, names that try to leave the
// log folder), starting, stopping and the log command, appending, the holds against other writers,
// opening between writes, failures and their messages, the back-space's cut, the call history's lines,
// and that received text reaches the file without allocating.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "allocation_hook.h"
#include "emulator_streams.h"
#include "platform/file.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_emulator_link.h"
#include "terminal/term_log.h"
#include "tests/terminal/term_log_support.h"
#include "tests/terminal/terminal_test_support.h"

namespace kvtest {
namespace {

// The program-wide settings a test changes, put back afterwards.
struct SavedLogSettings {
    // The initialisers read the globals when the object is built, so it must exist before a test
    // changes them.
    bool altLogOpen = g_bAltLogOpen;
    bool exclusive = g_bLogExclusive;
    bool history = g_bRecordHistory;
    ~SavedLogSettings() {
        g_bAltLogOpen = altLogOpen;
        g_bLogExclusive = exclusive;
        g_bRecordHistory = history;
    }
};

class TermLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.Emulator().SetEmulatorLink(&GetLineEmulatorLink());
        g_bAltLogOpen = false;
        g_bLogExclusive = true;
        g_bRecordHistory = true;
    }

    // Received bytes, as the line hands them to the emulator.
    void Receive(std::string_view bytes) {
        char out[8192];
        doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()), false, false);
    }
    void UseLog(int mode, const std::string& name) {
        // Set directly and not through SetLogMode, which would cut the name at its dot and restart
        // a running log.
        doc.m_nLogMode = mode;
        doc.m_strLogName = name;
    }
    std::string LogFile(const std::string& name) const { return log.logFolder + name; }
    // The messages the document showed, in UTF-8.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        // The document's texts are in the program's code page, while the literals they are
        // compared with are UTF-8.
        for (const std::string& m : ui.messages) out.push_back(platform::codepage::ToUtf8(m));
        return out;
    }
    // The names in a folder.
    static std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first: it reads the settings before SetUp changes them and puts them back after the
    // document is gone.
    SavedLogSettings saved;
    TempProfile profile;
    RecordingHost ui;
    TestLogHost log;
    // Declared last and so destroyed first, while the log host and the recording host are still in
    // place.
    CKvlDoc doc;
};

// ---- File names ---------------------------------------------------------------------------------------

TEST_F(TermLogTest, FileNamesOfOneFileAndOfOneFileADay) {
    // Mode 1 gives one file and ignores the day. Mode 2 adds the date as two digits each of year,
    // month and day, counted back from the host's clock: 7 March 2008 less 7 days is 080229. Other
    // modes have no name.
    struct Case {
        int mode;
        const char* name;
        int daysBack;
        std::time_t now;
        const char* file;  // in the log folder; null: no name at all
    } cases[] = {
        {1, "host", 0, LocalTime(2008, 3, 7, 12, 0, 0), "host.LOG"},
        {1, "host", 1, LocalTime(2008, 3, 7, 12, 0, 0), "host.LOG"},
        {2, "HOST", 0, LocalTime(2008, 3, 7, 12, 0, 0), "HOST080307.LOG"},
        {2, "HOST", 1, LocalTime(2008, 3, 7, 12, 0, 0), "HOST080306.LOG"},
        // Back over a leap day and a year's end.
        {2, "HOST", 7, LocalTime(2008, 3, 7, 12, 0, 0), "HOST080229.LOG"},
        {2, "", 1, LocalTime(2000, 1, 1, 12, 0, 0), "991231.LOG"},
        {2, "", 0, LocalTime(2000, 1, 1, 0, 0, 0), "000101.LOG"},
        {0, "host", 0, LocalTime(2008, 3, 7, 12, 0, 0), nullptr},
        {3, "host", 0, LocalTime(2008, 3, 7, 12, 0, 0), nullptr},
    };
    for (const Case& c : cases) {
        UseLog(c.mode, c.name);
        log.now = c.now;
        // A null in the table stands for the empty string, the sign that there is no log file.
        EXPECT_EQ(doc.GetLogFileName(c.daysBack), c.file ? LogFile(c.file) : "")
            << c.mode << " " << c.name << " " << c.daysBack;
    }
}

// Just the part after the last '/' or '\' is kept. A name of ".." has no separator, so it stays
// and becomes the harmless file name "...LOG"; "back/" leaves nothing in front of the extension,
// and a line break turns into an underscore.
TEST_F(TermLogTest, ALogNameThatNamesFoldersStillLandsInTheLogFolder) {
    struct Case {
        int mode;
        std::string name;
        std::string file;
    } cases[] = {
        {1, "../escape", "escape.LOG"},
        {1, "../../../../tmp/escape", "escape.LOG"},
        {1, "/etc/kovlin", "kovlin.LOG"},
        {1, "sub/folder/name", "name.LOG"},
        {1, "..\\up", "up.LOG"},
        {1, "..", "...LOG"},
        {1, "back/", ".LOG"},
        {1, "line\nbreak", "line_break.LOG"},
        {2, "../HOST", "HOST080307.LOG"},
        // 表 ends in the byte of '\', which is no separator inside the character.
        {1, Sjis("表"), Sjis("表.LOG")},
    };
    for (const Case& c : cases) {
        UseLog(c.mode, c.name);
        ASSERT_EQ(doc.GetLogFileName(0), LogFile(c.file)) << c.name;
        ASSERT_EQ(doc.StartLog(), 0) << c.name;
        Receive("text\r\n");
        doc.StopLog();
        // The document keeps paths in its code page, but names on disk are UTF-8, which matters
        // for the Japanese case.
        const std::string onDisk = platform::codepage::ToUtf8(LogFile(c.file));
        EXPECT_EQ(ReadFileBytes(onDisk), "text\r\n") << c.name;
        // Two cases share escape.LOG, and a log is appended to, so a file left here would spoil
        // the next comparison.
        std::filesystem::remove(onDisk);
    }
    // Nothing was written anywhere but in the log folder.
    EXPECT_TRUE(Entries(log.logFolder).empty());
    // The temporary folder is where "../escape" would have landed.
    EXPECT_EQ(Entries(log.root.Path()), (std::vector<std::string>{"Kvl", "Log"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TermLogTest, TheDailyNameRollsAtMidnightButARunningLogKeepsItsFile) {
    UseLog(2, "HOST");
    log.now = LocalTime(2008, 3, 7, 23, 59, 59);
    EXPECT_EQ(doc.GetLogFileName(0), LogFile("HOST080307.LOG"));
    ASSERT_EQ(doc.StartLog(), 0);
    Receive("before\r\n");

    // One second carries 23:59:59 over to midnight of the 8th.
    log.now += 1;
    // A name asked for now follows the clock, even while the running log stays with the file of
    // the 7th.
    EXPECT_EQ(doc.GetLogFileName(0), LogFile("HOST080308.LOG"));
    EXPECT_EQ(doc.GetLogFileName(1), LogFile("HOST080307.LOG"));
    // The name was fixed when the log started: the connection goes on in the day it began.
    Receive("after\r\n");
    EXPECT_EQ(doc.m_strLogPath, LogFile("HOST080307.LOG"));
    // Started again, the log takes the new day's file.
    doc.StopLog();
    ASSERT_EQ(doc.StartLog(), 0);
    Receive("next day\r\n");
    doc.StopLog();
    EXPECT_EQ(ReadFileBytes(LogFile("HOST080307.LOG")), "before\r\nafter\r\n");
    EXPECT_EQ(ReadFileBytes(LogFile("HOST080308.LOG")), "next day\r\n");
}

// ---- Starting, stopping, the command ------------------------------------------------------------------

TEST_F(TermLogTest, StartingWithoutALogModeFailsAndChangesNothing) {
    UseLog(0, "host");
    // No message goes with this failure, unlike a file that cannot be opened.
    EXPECT_EQ(doc.StartLog(), term_log_ids::kFailed);
    EXPECT_FALSE(doc.m_bLogging);
    EXPECT_TRUE(doc.m_strLogPath.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(Entries(log.logFolder).empty());
}

TEST_F(TermLogTest, TheLogCommandTogglesAndItsItemFollowsModeAndState) {
    auto item = [&] {
        // This local object hides the fixture's recording host of the same name inside the lambda.
        CommandUi ui;
        doc.UpdateLogCommand(ui);
        return ui;
    };
    // The item depends on the mode alone for being enabled, and on a running log for its check
    // mark.
    UseLog(0, "host");
    EXPECT_FALSE(item().enabled);
    EXPECT_FALSE(item().checked);
    UseLog(1, "host");
    EXPECT_TRUE(item().enabled);
    EXPECT_FALSE(item().checked);

    doc.OnLog();
    EXPECT_TRUE(doc.m_bLogging);
    EXPECT_EQ(doc.m_strLogPath, LogFile("host.LOG"));
    EXPECT_TRUE(item().checked);
    // A start while it runs is no new start.
    EXPECT_EQ(doc.StartLog(), 0);
    Receive("logged");

    doc.OnLog();
    EXPECT_FALSE(doc.m_bLogging);
    EXPECT_TRUE(doc.m_strLogPath.empty());
    EXPECT_FALSE(doc.m_fileLog.IsOpen());
    EXPECT_FALSE(item().checked);
    // Text that arrives after the stop must not reopen the file.
    Receive(" not logged");
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "logged");
}

TEST_F(TermLogTest, SetLogModeKeepsTheNameUpToItsDotAndRestartsARunningLog) {
    // The extension given is dropped, and the file gets .LOG whatever the name brought with it.
    doc.SetLogMode(1, "daily.txt");
    EXPECT_EQ(doc.m_nLogMode, 1);
    EXPECT_EQ(doc.m_strLogName, "daily");
    EXPECT_EQ(doc.GetLogFileName(0), LogFile("daily.LOG"));
    EXPECT_FALSE(doc.m_bLogging);

    ASSERT_EQ(doc.StartLog(), 0);
    Receive("first ");
    // A mode of -1 leaves the mode as it is. The running log closes daily.LOG and goes on in the
    // new file without another start.
    doc.SetLogMode(-1, "other");
    EXPECT_EQ(doc.m_nLogMode, 1);
    EXPECT_TRUE(doc.m_bLogging);
    EXPECT_EQ(doc.m_strLogPath, LogFile("other.LOG"));
    Receive("second ");
    // An empty name likewise keeps the old one, so only the mode changes; the date in the file
    // name is that of the test host's clock.
    doc.SetLogMode(2, "");
    EXPECT_EQ(doc.m_strLogName, "other");
    EXPECT_EQ(doc.m_strLogPath, LogFile("other080307.LOG"));
    Receive("third");
    doc.StopLog();
    EXPECT_EQ(ReadFileBytes(LogFile("daily.LOG")), "first ");
    EXPECT_EQ(ReadFileBytes(LogFile("other.LOG")), "second ");
    EXPECT_EQ(ReadFileBytes(LogFile("other080307.LOG")), "third");
}

TEST_F(TermLogTest, ALogIsAppendedToAndNeverEmptied) {
    // Written before the log starts, so a file opened with truncation would lose this line.
    WriteFileBytes(LogFile("host.LOG"), "yesterday\r\n");
    UseLog(1, "host");
    ASSERT_EQ(doc.StartLog(), 0);
    Receive("today\r\n");
    doc.StopLog();
    ASSERT_EQ(doc.StartLog(), 0);
    Receive("again");
    doc.StopLog();
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "yesterday\r\ntoday\r\nagain");
}

// ---- Other writers and failures -----------------------------------------------------------------------

TEST_F(TermLogTest, ALogFileAnotherProgramHoldsIsRefusedWithItsMessageAndTriedAgainNextTime) {
    const std::string path = LogFile("host.LOG");
    // A foreign exclusive hold must be respected under both settings, not just when the log itself
    // asks for exclusive use.
    for (bool exclusive : {true, false}) {
        g_bLogExclusive = exclusive;
        ui.messages.clear();
        ui.icons.clear();
        platform::File other;
        // Not truncated, because the second round opens the file that already holds the first
        // round's "kept".
        ASSERT_TRUE(
            other.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kNoTruncate));
        // Held through a separate open file, which conflicts with the log's own hold even though
        // both are in one process.
        ASSERT_TRUE(other.TryHold(platform::File::Hold::kExclusive));
        UseLog(1, "host");
        EXPECT_EQ(doc.StartLog(), term_log_ids::kFailed);
        EXPECT_FALSE(doc.m_bLogging);
        EXPECT_TRUE(doc.m_strLogPath.empty());
        EXPECT_FALSE(doc.m_fileLog.IsOpen());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(Messages()[0],
                  platform::codepage::ToUtf8(path) +
                      "\nのログ用のファイルがオープンできませんでした。"
                      "他のアプリケーションで使用している可能性があります。ログは作成されません。");
        EXPECT_EQ(ui.icons[0], MsgIcon::Stop);
        // No log is running, so these bytes are dropped and not saved up for the next start.
        Receive("lost");
        // Closing gives up the hold, and the same document can then start without being set up
        // again.
        other.Close();
        EXPECT_EQ(doc.StartLog(), 0);
        Receive("kept");
        doc.StopLog();
    }
    // One "kept" from each round and no "lost" from either.
    EXPECT_EQ(ReadFileBytes(path), "keptkept");
}

TEST_F(TermLogTest, AnExclusiveLogKeepsOtherTerminalsOutAndASharedOneLetsThemAppend) {
    // A second document stands for the other terminal. It has no emulator link set here, so the
    // test writes through WriteLog and not through received bytes.
    CKvlDoc second;
    ASSERT_TRUE(second.OnNewDocument());
    for (CKvlDoc* d : {&doc, &second}) {
        d->m_nLogMode = 1;
        d->m_strLogName = "shared";
    }
    g_bLogExclusive = true;
    ASSERT_EQ(doc.StartLog(), 0);
    // The first holder keeps the file; the second start fails and shows its message.
    EXPECT_EQ(second.StartLog(), term_log_ids::kFailed);
    EXPECT_EQ(ui.messages.size(), 1u);
    doc.StopLog();

    g_bLogExclusive = false;
    ASSERT_EQ(doc.StartLog(), 0);
    ASSERT_EQ(second.StartLog(), 0);
    // The writes alternate so that each must go to the current end of the file. A log writing from
    // its own old position would put "three" at offset 4, over "two ".
    doc.WriteLog("one ", 4);
    second.WriteLog("two ", 4);
    doc.WriteLog("three", 5);
    doc.StopLog();
    second.StopLog();
    EXPECT_EQ(ReadFileBytes(LogFile("shared.LOG")), "one two three");
    // Still the one message from the exclusive half, so sharing raised no complaint.
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(TermLogTest, OpenedBetweenWritesTheFileIsFreeWhileNothingArrives) {
    // In this mode the log counts as running while its file is closed; each write opens the file,
    // appends and closes it again.
    g_bAltLogOpen = true;
    UseLog(1, "host");
    ASSERT_EQ(doc.StartLog(), 0);
    EXPECT_TRUE(doc.m_bLogging);
    EXPECT_FALSE(doc.m_fileLog.IsOpen());
    Receive("one\r\n");
    EXPECT_FALSE(doc.m_fileLog.IsOpen());
    // Back-spaces are not taken back yet, so the control byte itself goes into the file.
    Receive("two\b");
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "one\r\ntwo\b");
    // Switched on while the log runs: the setting acts on what arrives next, and the back-space
    // already in the file stays.
    doc.m_bLogDeleteBs = true;
    Receive("x\r\nab");
    // The back-space comes in a receive of its own, so the "b" it removes is already on disk from
    // an earlier opening.
    Receive("\b");
    EXPECT_FALSE(doc.m_fileLog.IsOpen());
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "one\r\ntwo\bx\r\na");

    // Another program may take the file between writes; the next write then fails to open it.
    platform::File other;
    ASSERT_TRUE(other.Open(LogFile("host.LOG"), platform::File::kRead));
    // Taking the hold disturbs nothing by itself: the log notices it at its next write and not
    // before.
    ASSERT_TRUE(other.TryHold(platform::File::Hold::kExclusive));
    EXPECT_TRUE(ui.messages.empty());
    Receive("lost");
    // A failed reopening ends the log for good, so the text after it is dropped without a second
    // message.
    EXPECT_FALSE(doc.m_bLogging);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(Messages()[0].find("のログ用のファイルがオープンできませんでした。"), std::string::npos);
    Receive("more");
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(TermLogTest, AWriteThatFailsStopsTheLogWithItsMessageOnce) {
    // /dev/full opens normally but refuses each write for lack of space, so the start succeeds and
    // just the write fails.
    ASSERT_EQ(::symlink("/dev/full", platform::codepage::ToUtf8(LogFile("full.LOG")).c_str()), 0);
    // The failure takes another path when the file is opened for each write, but has to end in the
    // same state.
    for (bool between : {false, true}) {
        g_bAltLogOpen = between;
        ui.messages.clear();
        UseLog(1, "full");
        ASSERT_EQ(doc.StartLog(), 0);
        Receive("no room\r\n");
        // The stop must come with the very receive that failed, so a write error may not wait in a
        // buffer until the file is closed.
        EXPECT_FALSE(doc.m_bLogging) << between;
        EXPECT_FALSE(doc.m_fileLog.IsOpen()) << between;
        EXPECT_TRUE(doc.m_strLogPath.empty()) << between;
        ASSERT_EQ(ui.messages.size(), 1u) << between;
        EXPECT_EQ(Messages()[0], platform::codepage::ToUtf8(LogFile("full.LOG")) +
                                     "\n\nのログの書き込みに失敗しました。ログの作成を中止します。");
        EXPECT_EQ(ui.icons[0], MsgIcon::Stop);
        Receive("still no room\r\n");
        // The log is off by now, so more text does not repeat the message.
        EXPECT_EQ(ui.messages.size(), 1u) << between;
    }
}

TEST_F(TermLogTest, WithoutALogFolderNoFileOpens) {
    log.logFolder.clear();
    UseLog(1, "host");
    EXPECT_EQ(doc.StartLog(), term_log_ids::kFailed);
    EXPECT_FALSE(doc.m_bLogging);
    EXPECT_EQ(ui.messages.size(), 1u);
    // With an empty folder the path would shrink to a bare file name, and the log would land in
    // the working directory.
    EXPECT_FALSE(std::filesystem::exists("host.LOG"));
}

TEST_F(TermLogTest, TheBackSpaceCutTakesOneByteAndNothingFromAnEmptyFile) {
    UseLog(1, "host");
    ASSERT_EQ(doc.StartLog(), 0);
    // The file is still empty here; the cut must neither fail nor stop the log.
    doc.LogDeleteLastByte();
    doc.WriteLog("abc", 3);
    doc.LogDeleteLastByte();
    doc.LogDeleteLastByte();
    doc.WriteLog("Z", 1);
    // "abc" less two bytes is "a", and the next write follows it directly. A write position left
    // at 3 would leave a gap before the "Z".
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "aZ");
    doc.LogDeleteLastByte();
    doc.LogDeleteLastByte();
    // One cut more than the two bytes in the file, so the last one again finds it empty.
    doc.LogDeleteLastByte();
    EXPECT_EQ(ReadFileBytes(LogFile("host.LOG")), "");
    EXPECT_TRUE(doc.m_bLogging);
    EXPECT_TRUE(ui.messages.empty());
}

// ---- Call history -------------------------------------------------------------------------------------

class CallHistoryTest : public TermLogTest {
  protected:
    std::string History() const { return ReadFileBytes(log.termFolder + "PHONE.TXT"); }
    // Plays a whole connection: the clock is set before each call because start and end take their
    // times from the log host.
    void Connection(std::time_t from, std::time_t to) {
        log.now = from;
        doc.WriteHistoryLine(true);
        log.now = to;
        doc.WriteHistoryLine(false);
    }
};

TEST_F(CallHistoryTest, AConnectionThroughAnAccessPointGivesOneLineOfTheFixedFormat) {
    doc.SetPathName(log.termFolder + "Host.kvl", false);
    // Access points are counted from 0 here but from 1 in the file, so 1 is written as 2.
    doc.m_nCurrentAP = 1;
    Connection(LocalTime(2008, 3, 3, 10, 15, 0), LocalTime(2008, 3, 3, 10, 20, 30));
    EXPECT_FALSE(doc.m_bHistoryOpen);
    // The name and the access point take 30 columns.
    EXPECT_EQ(History(),
              "Host.kvl 2" + std::string(20, ' ') + Sjis("2008.03.03(月) 10:15:00～10:20:30") + "\r\n");
    EXPECT_TRUE(ui.messages.empty());
}

// The name is the file name of the path or, without a path, the title up to its " + ". The access
// point is written plus one, while -1 and 99 come out as 0. In the second case the 3 is access
// point 2 plus one, not the 3 of the title. Name and number are padded to 30 bytes, a kanji or
// kana taking two; the long name needs 40 and is neither padded nor cut.
TEST_F(CallHistoryTest, NamesAccessPointsAndDaysOfTheWeek) {
    struct Case {
        std::string path, title;
        int ap;
        int day;  // of March 2008: the 2nd was a Sunday
        std::string line;
    } cases[] = {
        {"/home/u/Kvl/Net.kvl", "", -1, 2, "Net.kvl 0" + std::string(21, ' ') + "2008.03.02(日)"},
        {"", Sjis("ターミナル1 + 3 ホスト"), 2, 4,
         "ターミナル1  3" + std::string(16, ' ') + "2008.03.04(火)"},
        {"", "plain", 7, 5, "plain 8" + std::string(23, ' ') + "2008.03.05(水)"},
        {"", "", 0, 6, " 1" + std::string(28, ' ') + "2008.03.06(木)"},
        {"/k/A-name-that-is-far-too-long-for-it.kvl", "", 7, 7,
         "A-name-that-is-far-too-long-for-it.kvl 82008.03.07(金)"},
        {"/k/x.kvl", "", 99, 8, "x.kvl 0" + std::string(23, ' ') + "2008.03.08(土)"},
    };
    std::string expected;
    for (const Case& c : cases) {
        // A new document for each case, so that no path or title carries over from the one before.
        CKvlDoc term;
        ASSERT_TRUE(term.OnNewDocument());
        if (!c.path.empty()) term.SetPathName(c.path, false);
        if (!c.title.empty()) term.SetTitle(c.title);
        term.m_nCurrentAP = c.ap;
        log.now = LocalTime(2008, 3, c.day, 9, 8, 7);
        term.WriteHistoryLine(true);
        // 61 seconds change both the minute and the second: 09:08:07 becomes 09:09:08.
        log.now += 61;
        term.WriteHistoryLine(false);
        expected += Sjis(c.line) + Sjis(" 09:08:07～09:09:08") + "\r\n";
    }
    EXPECT_EQ(History(), expected);
}

TEST_F(CallHistoryTest, SwitchingTheHistoryOffStillFinishesTheOpenLine) {
    doc.SetTitle("host");
    log.now = LocalTime(2008, 3, 3, 10, 0, 0);
    doc.WriteHistoryLine(true);
    // The setting is looked at when a line is begun, not when it is finished, so a line begun
    // earlier is completed.
    g_bRecordHistory = false;
    log.now += 5;
    doc.WriteHistoryLine(false);
    const std::string one = History();
    EXPECT_NE(one.find(Sjis("10:00:00～10:00:05\r\n")), std::string::npos);
    // Off, a connection leaves nothing.
    Connection(LocalTime(2008, 3, 3, 11, 0, 0), LocalTime(2008, 3, 3, 11, 0, 5));
    EXPECT_FALSE(doc.m_bHistoryOpen);
    EXPECT_EQ(History(), one);
    // An end without a start writes nothing either.
    g_bRecordHistory = true;
    // With the history on again, an end still has no open line to complete.
    doc.WriteHistoryLine(false);
    EXPECT_EQ(History(), one);
}

// A time of 0 or -1 counts as no time. A start is then skipped, while an end leaves the line open
// so that a later end with a real time can complete it.
TEST_F(CallHistoryTest, AClockWithoutATimeStartsNothingAndKeepsAnOpenLineOpen) {
    doc.SetTitle("host");
    log.now = 0;
    doc.WriteHistoryLine(true);
    EXPECT_FALSE(doc.m_bHistoryOpen);
    log.now = LocalTime(2008, 3, 3, 10, 0, 0);
    doc.WriteHistoryLine(true);
    ASSERT_TRUE(doc.m_bHistoryOpen);
    log.now = -1;
    doc.WriteHistoryLine(false);
    EXPECT_TRUE(doc.m_bHistoryOpen);
    // The start alone writes nothing: the whole line goes to the file when the connection ends.
    EXPECT_FALSE(std::filesystem::exists(log.termFolder + "PHONE.TXT"));
    log.now = LocalTime(2008, 3, 3, 10, 30, 0);
    doc.WriteHistoryLine(false);
    EXPECT_NE(History().find(Sjis("10:00:00～10:30:00\r\n")), std::string::npos);
}

TEST_F(CallHistoryTest, TheStartMarksTheRingLineOfTheConnection) {
    Receive("one\r\ntwo\r\nthree");
    doc.WriteHistoryLine(true);
    // Lines are counted from 0, and the text stands in its third line when the connection starts.
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 2);
}

TEST_F(CallHistoryTest, AHistoryFileThatCannotBeWrittenLosesThatLineWithItsMessage) {
    doc.SetTitle("host");
    // A folder that does not exist: the file cannot be opened.
    log.termFolder = log.root / "missing/";
    Connection(LocalTime(2008, 3, 3, 10, 0, 0), LocalTime(2008, 3, 3, 10, 0, 1));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(Messages()[0], log.root / "missing/PHONE.TXT" + "\nの書き込み用オープンに失敗しました。");
    EXPECT_EQ(ui.icons[0], MsgIcon::Stop);
    // The line is given up and not kept for another try, so the next connection starts afresh.
    EXPECT_FALSE(doc.m_bHistoryOpen);

    // A file that takes nothing.
    log.termFolder = log.root / "Kvl/";
    // The opening now succeeds and the write fails, which gives a message of its own.
    ASSERT_EQ(::symlink("/dev/full", (log.termFolder + "PHONE.TXT").c_str()), 0);
    Connection(LocalTime(2008, 3, 3, 10, 0, 0), LocalTime(2008, 3, 3, 10, 0, 1));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(Messages()[1], log.termFolder + "PHONE.TXT" + "\nの書き込みに失敗しました。");
}

TEST_F(CallHistoryTest, WithoutATerminalFolderNoHistoryIsKept) {
    log.termFolder.clear();
    doc.SetTitle("host");
    Connection(LocalTime(2008, 3, 3, 10, 0, 0), LocalTime(2008, 3, 3, 10, 0, 1));
    // An empty folder means that no history is wanted and stays silent, unlike a folder that is
    // named but missing.
    EXPECT_TRUE(ui.messages.empty());
    // An empty folder must not lead to a file in the working directory.
    EXPECT_FALSE(std::filesystem::exists("PHONE.TXT"));
    EXPECT_FALSE(doc.m_bHistoryOpen);
}

// ---- The hot path -------------------------------------------------------------------------------------

TEST_F(TermLogTest, ReceivedTextReachesTheLogFileWithoutAllocating) {
    // Without the hook nothing would be counted, and the test would pass without proving anything.
    if (!AllocationHookInstalled()) GTEST_SKIP() << "no sanitizer malloc hook in this build";
    struct Case {
        const char* name;
        bool faithful, deleteBs, between;
    } cases[] = {
        {"converted", false, false, false},
        {"converted, back-spaces taken back", false, true, false},
        {"faithful", true, false, false},
        {"opened between writes", false, true, true},
    };
    // The back-spaces follow both plain text and two-byte characters, so the path that takes bytes
    // back out of the log is measured too.
    const std::string stream = AsciiLines(64 << 10) + "ab\b\b" + JapaneseShiftJis(16 << 10) + "\b\b\r\n";
    for (const Case& c : cases) {
        CKvlDoc term;
        ASSERT_TRUE(term.OnNewDocument());
        term.Emulator().SetEmulatorLink(&GetLineEmulatorLink());
        term.m_nLogMode = 1;
        term.m_strLogName = "alloc";
        term.m_bLogFaithful = c.faithful;
        term.m_bLogDeleteBs = c.deleteBs;
        g_bAltLogOpen = c.between;
        ASSERT_EQ(term.StartLog(), 0);
        char out[2 * 4096 + 1];
        auto push = [&](std::string_view chunk) {
            term.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(chunk.data()),
                                      static_cast<int>(chunk.size()), false, false);
        };
        // The first chunk builds the program-wide tables (code page 932, character widths).
        push("warm \x88\x9f\r\n");
        HookedAllocationCount count;
        // The steps take no notice of character boundaries, so a two-byte character may be split
        // between two chunks.
        for (std::size_t at = 0; at < stream.size(); at += 4096)
            push(std::string_view(stream).substr(at, 4096));
        // Counting ends here, so that closing the log and looking at the file are not included.
        EXPECT_EQ(count.Stop(), 0) << c.name;
        EXPECT_TRUE(term.m_bLogging) << c.name;
        term.StopLog();
        // Guards against a log that allocates nothing because it wrote nothing; half the stream is
        // a loose bound, since taken-back characters make the file shorter.
        EXPECT_GT(std::filesystem::file_size(LogFile("alloc.LOG")), stream.size() / 2) << c.name;
        // The next case appends to the same name, so its size check needs the file gone.
        std::filesystem::remove(LogFile("alloc.LOG"));
    }
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace kvtest
