// A telephony terminal over the AT-modem back end, against the AT modem scripted on a pseudo-terminal:
// the terminal dials through the telephony layer, takes the connected call's line, carries data both
// ways and hangs up by dropping the call, or ends when the far end hangs up; busy and no answer end the
// attempt with their outcome; the call history gets its line.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/telephony_modem.h"
#include "terminal/dial_ids.h"
#include "terminal/line_messages.h"
#include "terminal/term_log.h"
#include "tests/app/routing/telephony_fixture.h"
#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/scripted_modem.h"

namespace kvtest {
namespace {

class TelephonyModemTerminalTest : public TelephonyFixture {
  protected:
    void SetUp() override {
        TelephonyFixture::SetUp();
        modem = std::make_unique<ScriptedModem>(pty, modemLines);
        telephony.UseTelephony(std::make_unique<platform::ModemTelephony>(
            loop, std::vector<platform::AtModemDevice>{
                      {"Scripted Modem", pty.SlavePath(), 7, {}, "ATZ", "ATDT", &modemLines}}));
        MakeTapiTerminal();
        doc->m_dwTapiPermanentId = 7;
    }
    void TearDown() override {
        TelephonyFixture::TearDown();
        modem.reset();
    }
    // The call history; empty while there is none.
    std::string History() const {
        const std::string path = logs.termFolder + kHistoryFileName;
        return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
    }

    peers::PtyPair pty;
    FakeModemLines modemLines;
    std::unique_ptr<ScriptedModem> modem;
};

TEST_F(TelephonyModemTerminalTest, DialsTakesTheCallsLineCarriesDataBothWaysAndHangsUp) {
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 9600\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_TRUE(doc->Line().IsLineOpen());
    EXPECT_FALSE(doc->m_bDialling);
    EXPECT_EQ(telephony.TapiDoc(), doc.get());
    // The number went through the telephony layer's translation: own country, area with its trunk
    // prefix.
    const std::vector<std::string> commands = modem->Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "ATDT0312345678");
    EXPECT_TRUE(StatusShown(dial_ids::kConnected));

    doc->Line().SendData("hello", 5, false);
    doc->Line().FlushSendBuffer();
    ASSERT_TRUE(Until([&] { return modem->Data() == "hello"; }));
    ASSERT_TRUE(pty.Write("from host", 1000));
    ASSERT_TRUE(Until([&] { return lines.received.find("from host") != std::string::npos; }));

    ASSERT_TRUE(doc->Line().HangUp(false));
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !telephony.TapiCallExists(); }));
    EXPECT_EQ(modem->DtrHangUps(), 1);
    EXPECT_FALSE(doc->Line().IsLineOpen());
    EXPECT_FALSE(doc->Line().m_pCommThread);
    EXPECT_EQ(telephony.TapiDoc(), nullptr);
    EXPECT_TRUE(StatusShown(dial_ids::kDisconnected));
    EXPECT_EQ(lines.Entries("history:"), (std::vector<std::string>{"history:1", "history:0"}));
    // One line for the call, through access point 1.
    const std::string history = History();
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
    EXPECT_NE(history.find(" 1 "), std::string::npos) << history;

    // The line is free for the next call.
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 9600\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    ASSERT_TRUE(doc->Line().HangUp(false));
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !telephony.TapiCallExists(); }));
}

TEST_F(TelephonyModemTerminalTest, TheCheckOfAModemSaysWhetherItCanDial) {
    EXPECT_EQ(terminal.TapiCheckDevice(7), 0u);
    EXPECT_EQ(terminal.TapiCheckDevice(8), 18281u);
    // Held by a COM line.
    platform::SerialPort held;
    ASSERT_TRUE(held.Open(pty.SlavePath()));
    EXPECT_EQ(terminal.TapiCheckDevice(7), 18282u);
    held.Close();
    EXPECT_EQ(terminal.TapiCheckDevice(7), 0u);
}

TEST_F(TelephonyModemTerminalTest, TheFarEndHangingUpEndsTheConnection) {
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 9600\r\n"));
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    // The carrier stays up a while: nothing ends.
    EXPECT_FALSE(Until([&] { return !doc->m_bConnected; }, 400));
    modem->DropCarrier();
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !telephony.TapiCallExists(); }));
    EXPECT_FALSE(doc->Line().IsLineOpen());
    EXPECT_TRUE(StatusShown(dial_ids::kDisconnected));
    EXPECT_EQ(lines.Entries("history:"), (std::vector<std::string>{"history:1", "history:0"}));
}

TEST_F(TelephonyModemTerminalTest, BusyAndNoAnswerEndTheAttemptWithTheirOutcome) {
    struct Case {
        const char* answer;
        unsigned status;
    } cases[] = {
        {"BUSY", dial_ids::kWasBusy},
        {"NO ANSWER", dial_ids::kNoConnectStatus},
        {"NO CARRIER", dial_ids::kNoConnectStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        lines.log.clear();
        modem->QueueDial(ScriptedModem::Reply({std::string("\r\n") + c.answer + "\r\n"}));
        doc->Line().OnConnect();
        ASSERT_TRUE(Until([&] { return doc->m_bDialling; }));
        // The skip wait ends the attempt once the call has gone.
        ASSERT_TRUE(Until([&] { return !doc->m_bBusy && doc->Line().m_pConnectingDlg == nullptr; }));
        EXPECT_TRUE(StatusShown(c.status));
        EXPECT_FALSE(doc->m_bConnected);
        EXPECT_FALSE(doc->Line().IsLineOpen());
        EXPECT_FALSE(telephony.TapiCallExists());
        EXPECT_EQ(telephony.TapiDoc(), nullptr);
        EXPECT_TRUE(lines.Entries("history:").empty());
    }
    EXPECT_TRUE(History().empty());
}

}  // namespace
}  // namespace kvtest
