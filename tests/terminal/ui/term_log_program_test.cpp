// The terminal log and the call history in the program: its terminal host gives them the folders of the
// folder set in use; a pty host's text goes into the log there (whatever folders the log's name tries),
// and a connected terminal whose window closes leaves its line in PHONE.TXT.
//
// Not among the threaded tests, as tests/terminal/ui/terminal_line_test.cpp says of its own.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>
#include <memory>

#include "app/program/terminal_program_host.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/ui/program_on_line.h"

namespace kvtest {
namespace {

using TermLogProgramTest = ProgramOnLineTest;

TEST_F(TermLogProgramTest, TheLogAndTheHistoryLineOfAClosedTerminalGoIntoTheProgramsFolders) {
    std::unique_ptr<ProgramTerminalHost> host;
    std::string logPath, historyPath;
    RunOnLine(
        "Host.kvl",
        [&](Program& p) {
            // As the program installs it.
            host = std::make_unique<ProgramTerminalHost>(p.app, p.ui, p.lines);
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
            host.reset();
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

}  // namespace
}  // namespace kvtest
