// The terminal log and the call history of a COM line against a host on the far end of a pseudo-terminal:
// the carrier starts the log and the history line, the host's text (back-spaces across double-byte
// characters, NULs, lone CRs) reaches the log file as the settings say, and the carrier's fall stops the
// log and writes the history line.
#include <gtest/gtest.h>

#include <string>

#include "app/routing/line_router.h"
#include "platform/event_loop_headless.h"
#include "terminal/global_settings.h"
#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"
#include "tests/terminal/term_log_support.h"

namespace kvtest {
namespace {

using namespace std::string_literals;

constexpr int kPort = 5;

// Records as the recording host does, and lets the document's own log, history and disconnect run.
class LoggingLineHost : public RecordingLineHost {
  public:
    LoggingLineHost() { realEmulator = true; }
    void StartLog(CKvlDoc& doc) override {
        RecordingLineHost::StartLog(doc);
        LineHost::StartLog(doc);
    }
    void WriteHistoryLine(CKvlDoc& doc, bool start) override {
        RecordingLineHost::WriteHistoryLine(doc, start);
        LineHost::WriteHistoryLine(doc, start);
    }
    void OnLineDisconnected(CKvlDoc& doc) override {
        RecordingLineHost::OnLineDisconnected(doc);
        LineHost::OnLineDisconnected(doc);
    }
};

class TermLogLineTest : public BasicLineFixture<LoggingLineHost> {
  protected:
    void SetUp() override {
        BasicLineFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        doc->m_line.bTelnet = false;
        doc->m_line.nPort = kPort;
        doc->m_line.pModemLines = &modem;
        doc->m_nLogMode = 1;
        doc->m_strLogName = "host";
        savedHistory = g_bRecordHistory;
        g_bRecordHistory = true;
        // The port stays open after a connection, so that the host may still send.
        savedClose = g_bCloseCommWhenDisconnected;
        g_bCloseCommWhenDisconnected = false;
    }
    void TearDown() override {
        g_bRecordHistory = savedHistory;
        g_bCloseCommWhenDisconnected = savedClose;
        BasicLineFixture::TearDown();
    }
    bool Run(const std::function<bool()>& done) { return RunUntil(loop, done, 10000); }
    // The host sends; the emulator has taken all of it once the call returns true.
    bool HostSends(std::string_view bytes) {
        const std::size_t want = lines.received.size() + bytes.size();
        return pty.Write(bytes, 5000) && Run([&] { return lines.received.size() >= want; });
    }
    std::string LogText() const { return ReadFileBytes(log.logFolder + "host.LOG"); }

    TestLogHost log;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    peers::PtyPair pty;
    // Outlives the document, whose receive thread reads it until the document goes.
    FakeModemLines modem;
    bool savedHistory = true;
    bool savedClose = true;
};

const std::string kKan = Cp932("漢");
const std::string kJi = Cp932("字");

struct LogCase {
    const char* name;
    bool faithful, deleteBs, wideBsOnce, deleteNul, deleteLoneCr;
    std::string expected;
};
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

// Three pieces, each taken by the emulator before the next is sent, so that the back-spaces of the
// second one take back characters already in the file.
const std::string kFirst = "ab\0"s + kKan + "c" + kJi;
const std::string kSecond = "\b\b\bd\r\n";
const std::string kThird = "e" + kKan + "\b\bf\r\ng\rh\r\n";

class TermLogSettingsTest : public TermLogLineTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(TermLogSettingsTest, TheHostsTextReachesTheLogFileAsTheSettingsSay) {
    const LogCase& c = GetParam();
    doc->m_bLogFaithful = c.faithful;
    doc->m_bLogDeleteBs = c.deleteBs;
    doc->m_bWideBsOnce = c.wideBsOnce;
    doc->m_bLogDeleteNul = c.deleteNul;
    doc->m_bLogDeleteLoneCr = c.deleteLoneCr;
    ASSERT_TRUE(doc->OpenComPort());
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    ASSERT_TRUE(doc->m_bLogging);
    for (const std::string& piece : {kFirst, kSecond, kThird}) ASSERT_TRUE(HostSends(piece));
    EXPECT_EQ(Utf8(LogText()), Utf8(c.expected));
    EXPECT_EQ(LogText(), c.expected);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TermLogSettingsTest,
    ::testing::Values(
        LogCase{"Converted", false, false, false, false, false,
                "ab" + kKan + "c" + kJi + "\b\b\bd\r\ne" + kKan + "\b\bf\r\ng\rh\r\n"},
        // Two back-spaces take back a double-byte character, whole, from the file or before it gets there.
        LogCase{"BackSpacesTakeBackWholeCharacters", false, true, false, false, false,
                "ab" + kKan + "d\r\nef\r\ng\rh\r\n"},
        LogCase{"OneBackSpaceForADoubleByteCharacter", false, true, true, false, false,
                "abd\r\nf\r\ng\rh\r\n"},
        LogCase{"LoneCarriageReturnsLeftOut", false, false, false, false, true,
                "ab" + kKan + "c" + kJi + "\b\b\bd\r\ne" + kKan + "\b\bf\r\ngh\r\n"},
        LogCase{"Faithful", true, false, false, false, false, kFirst + kSecond + kThird},
        // The faithful log is the bytes as received: back-spaces stay, only the NULs may go.
        LogCase{"FaithfulWithoutNuls", true, true, false, true, true,
                "ab" + kKan + "c" + kJi + kSecond + kThird}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST_F(TermLogLineTest, AConnectionGivesItsHistoryLineAndTheCarriersFallStopsTheLog) {
    doc->SetPathName(log.termFolder + "Host.kvl", false);
    // Connected as through access point 2.
    doc->m_nCurrentAP = 1;
    log.now = LocalTime(2008, 3, 3, 10, 15, 0);
    ASSERT_TRUE(doc->OpenComPort());
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    EXPECT_TRUE(doc->m_bLogging);
    EXPECT_TRUE(doc->m_bHistoryOpen);
    ASSERT_TRUE(HostSends("logged\r\n"));

    log.now = LocalTime(2008, 3, 3, 10, 20, 30);
    modem.SetCarrier(false);
    ASSERT_TRUE(Run([&] { return !doc->m_bConnected; }));
    EXPECT_FALSE(doc->m_bLogging);
    EXPECT_FALSE(doc->m_fileLog.IsOpen());
    EXPECT_FALSE(doc->m_bHistoryOpen);
    EXPECT_EQ(ReadFileBytes(log.termFolder + "PHONE.TXT"),
              "Host.kvl 2" + std::string(20, ' ') + Cp932("2008.03.03(月) 10:15:00～10:20:30") + "\r\n");
    // What comes after the connection is no longer logged.
    ASSERT_TRUE(doc->IsLineOpen());
    ASSERT_TRUE(HostSends("after\r\n"));
    EXPECT_EQ(LogText(), "logged\r\n");

    // The next connection appends its own line.
    log.now = LocalTime(2008, 3, 4, 8, 0, 0);
    modem.SetCarrier(true);
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    log.now += 1;
    modem.SetCarrier(false);
    ASSERT_TRUE(Run([&] { return !doc->m_bConnected; }));
    const std::string history = ReadFileBytes(log.termFolder + "PHONE.TXT");
    EXPECT_NE(history.find("\r\nHost.kvl 0" + std::string(20, ' ') +
                           Cp932("2008.03.04(火) 08:00:00～08:00:01\r\n")),
              std::string::npos)
        << Utf8(history);
    EXPECT_EQ(lines.Entries("history:1").size(), 2u);
    EXPECT_EQ(lines.Entries("history:0").size(), 2u);
}

}  // namespace
}  // namespace kvtest
