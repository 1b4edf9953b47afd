// The line's state as the commands and senders see it.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Checks how the document's flags decide which commands are offered, whether text can be sent and
// what a carrier change does. Two tables drive the parameterised tests, and a plain test follows
// one line from closed through open to locked. A test writes the flags straight into the document
// and its line, then asks or notifies the document and reads back the result, so no real port or
// modem is needed. In this table the first six flags are set and the last three are expected.
struct CommandCase {
    const char* name;
    bool telnet, tapi, dialling, transfer, busy, initModem;
    bool onlineEnabled, initEnabled, initChecked;
};

class CommandStateTest : public LineFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandStateTest, OnLineAndModemInitialisationCommands) {
    const CommandCase& c = GetParam();
    doc->Line().m_line.bTelnet = c.telnet;
    doc->Line().m_line.bUseTapi = c.tapi;
    doc->m_bDialling = c.dialling;
    doc->Line().m_line.bTransfer = c.transfer;
    doc->m_bBusy = c.busy;
    doc->m_bInitModemRunning = c.initModem;
    EXPECT_EQ(doc->UpdateOnlineCommand().enabled, c.onlineEnabled);
    EXPECT_FALSE(doc->UpdateOnlineCommand().checked);
    EXPECT_EQ(doc->UpdateInitModemCommand().enabled, c.initEnabled);
    EXPECT_EQ(doc->UpdateInitModemCommand().checked, c.initChecked);
}

// The two commands are blocked by different things. Dialling stops going on line but not modem
// initialisation, while a running text send does the reverse. Initialisation in progress stays
// enabled and is shown checked.
const CommandCase kCommandCases[] = {
    {"com_idle", false, false, false, false, false, false, true, true, false},
    {"telnet", true, false, false, false, false, false, false, false, false},
    {"telephony_modem", false, true, false, false, false, false, false, false, false},
    {"dialling", false, false, true, false, false, false, false, true, false},
    {"transfer_owns_the_line", false, false, false, true, true, false, false, false, false},
    {"text_send_busy", false, false, false, false, true, false, true, false, false},
    {"modem_initialising", false, false, false, false, false, true, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandStateTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineFixture, OpenMeansAPortOrASocketAndSendingAlsoAnUnlockedKeyboard) {
    doc->Line().m_line.bTelnet = false;
    EXPECT_FALSE(doc->IsLineOpen());
    EXPECT_FALSE(doc->CanSend());
    EXPECT_FALSE(doc->Line().WaitOutQueueRoom(1));  // no port to wait for
    MakeTelnet();
    EXPECT_TRUE(doc->IsLineOpen());
    EXPECT_TRUE(doc->CanSend());
    // The lock stops sending but does not close the line, so CanSend and IsLineOpen part ways
    // here.
    doc->Emulator().m_bKeyboardUnlocked = false;
    EXPECT_FALSE(doc->CanSend());
    // Telnet lines are always on line: the command changes nothing.
    EXPECT_TRUE(doc->ToggleOnline());
    EXPECT_TRUE(doc->IsLineOpen());
}

struct CarrierCase {
    const char* name;
    bool cdAlwaysOn, initModem;
    bool connects;
};

class CarrierChangeTest : public LineFixture, public ::testing::WithParamInterface<CarrierCase> {};

// The carrier flag follows the signal in all three cases, but the connected state changes just for
// a plain modem, where carrier really tells of a call.
TEST_P(CarrierChangeTest, CarrierConnectsUnlessTheModemSaysNothingByIt) {
    const CarrierCase& c = GetParam();
    doc->Line().m_line.bTelnet = false;
    doc->m_aModem.bCdAlwaysOn = c.cdAlwaysOn;
    doc->m_bInitModemRunning = c.initModem;
    // The counters start at 3 and 2 so that a reset to 0 can be told from a counter left alone.
    doc->Line().m_nCarrierOffCheck = 3;
    // Cleared first, so that finding it set proves the carrier change did it, whether or not the
    // line connects.
    doc->Line().m_line.hReadEnableEvent.Reset();
    doc->Line().OnCarrierChange(true);
    EXPECT_TRUE(doc->Line().m_bCarrier);
    EXPECT_EQ(doc->m_bConnected, c.connects);
    EXPECT_EQ(doc->Line().m_nCarrierOffCheck, c.connects ? 0 : 3);
    EXPECT_EQ(lines.Entries("history:1").size(), c.connects ? 1u : 0u);
    EXPECT_TRUE(doc->Line().m_line.hReadEnableEvent.IsSet());

    doc->Line().m_nCarrierOnCheck = 2;
    doc->Line().OnCarrierChange(false);
    EXPECT_FALSE(doc->Line().m_bCarrier);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_EQ(doc->Line().m_nCarrierOnCheck, c.connects ? 0 : 2);
    // Where carrier made no connection there is none to lose, so no disconnection is logged.
    EXPECT_EQ(lines.Entries("disconnected").size(), c.connects ? 1u : 0u);
}

const CarrierCase kCarrierCases[] = {
    {"plain_modem", false, false, true},
    {"modem_always_reports_carrier", true, false, false},
    {"during_modem_initialisation", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CarrierChangeTest, ::testing::ValuesIn(kCarrierCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvtest
