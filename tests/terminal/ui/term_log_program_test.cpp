// The terminal log and the call history in the program: its terminal host (the fixture's, the program's
// with its questions scripted) gives them the folders of the folder set in use; a pty host's text goes
// into the log there (whatever folders the log's name tries), and a connected terminal whose window
// closes leaves its line in PHONE.TXT.
//
// Not among the threaded tests, as tests/terminal/ui/terminal_line_test.cpp says of its own.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>
#include <utility>

#include "base/command_target.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/ui/program_on_line.h"

namespace kvtest {
namespace {

using TermLogProgramTest = ProgramOnLineTest;

TEST_F(TermLogProgramTest, TheLogAndTheHistoryLineOfAClosedTerminalGoIntoTheProgramsFolders) {
    std::string logPath, historyPath;
    RunOnLine(
        "Host.kvl",
        [&](Program& p) {
            p.doc.m_nLogMode = 1;
            p.doc.m_strLogName = "../host";
            logPath = p.app.MakeLogPath("host.LOG");
            historyPath = CombineFolderFile("PHONE.TXT", p.app.m_strTermDir[p.app.m_nDirSet == 1 ? 1 : 0]);
        },
        [&](Program& p) {
            // On a pseudo-terminal the carrier is always there: the receive thread's first report connects.
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.doc.m_bConnected; }, 5000));
            EXPECT_TRUE(p.doc.m_bLogging);
            EXPECT_EQ(p.doc.m_strLogPath, logPath);
            EXPECT_TRUE(p.doc.m_bHistoryOpen);
            ASSERT_TRUE(HostSends("logged text\r\n", [&] { return RowText(p.doc, 0, 11) == "logged text"; }));
            p.frame.close();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return p.ui.MainFrame()->MdiArea()->subWindowList().isEmpty(); }, 5000));
        });
    EXPECT_EQ(ReadFileBytes(platform::codepage::ToUtf8(logPath)), "logged text\r\n");
    const std::string history =
        platform::codepage::ToUtf8(ReadFileBytes(platform::codepage::ToUtf8(historyPath)));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Host\\.kvl 0 {20}\\d{4}\\.\\d\\d\\.\\d\\d\\([日月火水木金土]\\) "
                                          "\\d\\d:\\d\\d:\\d\\d～\\d\\d:\\d\\d:\\d\\d\\r\\n$"))
            .match(QString::fromStdString(history))
            .hasMatch())
        << history;
}

// The log command (as the terminal window's menu item sends it) stops the log the connection started and
// starts it again; its item is checked while the log runs and stays enabled, as the log mode allows it. Text
// that comes while the log is stopped stays out of the file, which the restart appends to.
TEST_F(TermLogProgramTest, TheWindowsLogCommandStopsAndRestartsTheLogAndItsItemFollows) {
    constexpr unsigned kIdLog = 32789;
    std::string logPath;
    // The item as the active window's command route shows it.
    auto item = [](Program& p) {
        CommandUi ui;
        p.ui.MainFrame()->UpdateCommand(kIdLog, ui);
        return std::pair(ui.enabled, ui.checked);
    };
    RunOnLine(
        "Toggle.kvl",
        [&](Program& p) {
            // No log mode: nothing to start.
            EXPECT_EQ(item(p), std::pair(false, false));
            p.doc.m_nLogMode = 1;
            p.doc.m_strLogName = "toggle";
            logPath = p.app.MakeLogPath("toggle.LOG");
            EXPECT_EQ(item(p), std::pair(true, false));
        },
        [&](Program& p) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.doc.m_bConnected; }, 5000));
            EXPECT_EQ(item(p), std::pair(true, true));
            ASSERT_TRUE(HostSends("one\r\n", [&] { return RowText(p.doc, 0, 3) == "one"; }));
            ASSERT_TRUE(p.ui.MainFrame()->RouteCommand(kIdLog));
            EXPECT_FALSE(p.doc.m_bLogging);
            EXPECT_EQ(item(p), std::pair(true, false));
            ASSERT_TRUE(HostSends("two\r\n", [&] { return RowText(p.doc, 1, 3) == "two"; }));
            ASSERT_TRUE(p.ui.MainFrame()->RouteCommand(kIdLog));
            EXPECT_TRUE(p.doc.m_bLogging);
            EXPECT_EQ(item(p), std::pair(true, true));
            ASSERT_TRUE(HostSends("three\r\n", [&] { return RowText(p.doc, 2, 5) == "three"; }));
            p.doc.StopLog();
        });
    EXPECT_EQ(ReadFileBytes(platform::codepage::ToUtf8(logPath)), "one\r\nthree\r\n");
}

}  // namespace
}  // namespace kvtest
