// A telephony terminal over the scripted telephony service: what each call state does to the dial
// attempt and to a connection, a call made elsewhere, a second terminal refused while a call exists, a
// make-call that fails at once or by its reply, and a drop that a shutdown overtakes.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/telephony_scripted.h"
#include "terminal/connecting.h"
#include "terminal/dial_ids.h"
#include "tests/app/routing/telephony_fixture.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"

namespace kvtest {
namespace {

using platform::CallState;
using platform::DisconnectMode;

class TelephonyScriptedTerminalTest : public TelephonyFixture {
  protected:
    void SetUp() override {
        TelephonyFixture::SetUp();
        auto owned = std::make_unique<platform::ScriptedTelephony>();
        service = owned.get();
        platform::TelDevice device;
        device.name = "Scripted Modem";
        device.permanentId = 7;
        device.voice = device.dataModem = device.makeCall = true;
        service->devices = {device};
        commFd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(commFd, 0);
        service->commFd = commFd;
        telephony.UseTelephony(std::move(owned));
        MakeTapiTerminal();
        doc->m_dwTapiPermanentId = 7;
    }
    void TearDown() override {
        TelephonyFixture::TearDown();
        if (commFd >= 0) ::close(commFd);
    }
    // Dials access point 1 until the call is made.
    void Dial() {
        doc->Line().OnConnect();
        ASSERT_TRUE(Until([&] { return service->LastCall() != 0 && telephony.TapiDoc() == doc.get(); }));
        ASSERT_TRUE(doc->m_bDialling);
    }
    // The attempt has ended (its skip wait over) and nothing of the call is left; with `callGone`
    // the service does not know the call any more either.
    void ExpectAttemptEndedClean(bool callGone = true) {
        ASSERT_TRUE(Until([&] { return doc->Line().m_pConnectingDlg == nullptr && !doc->m_bBusy; }));
        EXPECT_FALSE(doc->m_bConnected);
        EXPECT_FALSE(doc->Line().IsLineOpen());
        EXPECT_FALSE(telephony.TapiCallExists());
        if (callGone) {
            EXPECT_TRUE(service->liveCalls.empty());
        }
        EXPECT_TRUE(service->openLines.empty());
    }

    // The service answers the drop that runs (one that found the call idle has ended already): its
    // reply, then the idle state.
    void FinishDrop(uint32_t call) {
        if (!telephony.TapiIsBusy()) return;
        service->DeliverReply(service->lastDropRequest, platform::kTelOk);
        service->DeliverCallState(call, CallState::kIdle);
        EXPECT_FALSE(telephony.TapiIsBusy());
    }
    peers::PtyPair pty;
    int commFd = -1;
    platform::ScriptedTelephony* service = nullptr;
};

TEST_F(TelephonyScriptedTerminalTest, EachEndingCallStateGivesTheAttemptItsOutcome) {
    struct Case {
        const char* name;
        CallState state;
        DisconnectMode mode;
        int privilege;
        unsigned status;
    } cases[] = {
        {"busy", CallState::kBusy, DisconnectMode::kNormal, platform::kPrivilegeNone, dial_ids::kWasBusy},
        {"disconnected busy", CallState::kDisconnected, DisconnectMode::kBusy, platform::kPrivilegeNone,
         dial_ids::kWasBusy},
        {"no answer", CallState::kDisconnected, DisconnectMode::kNoAnswer, platform::kPrivilegeNone,
         dial_ids::kNoConnectStatus},
        {"disconnected", CallState::kDisconnected, DisconnectMode::kNormal, platform::kPrivilegeNone,
         dial_ids::kNoConnectStatus},
        {"idle", CallState::kIdle, DisconnectMode::kNormal, platform::kPrivilegeNone, dial_ids::kNoConnectStatus},
        {"special info", CallState::kSpecialInfo, DisconnectMode::kNormal, platform::kPrivilegeNone,
         dial_ids::kNoConnectStatus},
        // A call handed over rather than made ends the attempt as no connection, even when it connects
        // or is busy.
        {"monitored", CallState::kConnected, DisconnectMode::kNormal, platform::kPrivilegeMonitor,
         dial_ids::kNoConnectStatus},
        {"owned busy", CallState::kBusy, DisconnectMode::kNormal, platform::kPrivilegeOwner,
         dial_ids::kNoConnectStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.log.clear();
        Dial();
        const uint32_t call = service->LastCall();
        service->DeliverCallState(call, c.state, c.mode, c.privilege);
        EXPECT_EQ(telephony.TapiDoc(), nullptr);
        FinishDrop(call);
        ExpectAttemptEndedClean();
        EXPECT_TRUE(StatusShown(c.status));
        const unsigned other = c.status == dial_ids::kWasBusy ? dial_ids::kNoConnectStatus : dial_ids::kWasBusy;
        EXPECT_FALSE(StatusShown(other));
    }
}

TEST_F(TelephonyScriptedTerminalTest, StatesOnTheWayLeaveTheAttemptDialling) {
    Dial();
    for (CallState s : {CallState::kDialing, CallState::kProceeding, CallState::kRingback})
        service->DeliverCallState(service->LastCall(), s);
    loop.RunOnce(50);
    EXPECT_TRUE(doc->m_bDialling);
    ASSERT_NE(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_EQ(telephony.TapiDoc(), doc.get());
    // Cancel drops the call.
    doc->Line().m_pConnectingDlg->OnCancel();
    FinishDrop(service->LastCall());
    ExpectAttemptEndedClean();
}

TEST_F(TelephonyScriptedTerminalTest, AConnectedCallIsTheLineUntilTheFarEndHangsUp) {
    Dial();
    service->DeliverCallState(service->LastCall(), CallState::kConnected);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    EXPECT_TRUE(doc->Line().IsLineOpen());
    EXPECT_TRUE(doc->Line().m_pCommThread);
    // A second CONNECTED of the same call hands out no second line.
    const std::size_t descriptors = OpenDescriptors();
    service->DeliverCallState(service->LastCall(), CallState::kConnected);
    loop.RunOnce(50);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    ASSERT_TRUE(pty.Write("far end", 1000));
    ASSERT_TRUE(Until([&] { return lines.received.find("far end") != std::string::npos; }));

    service->DeliverCallState(service->LastCall(), CallState::kDisconnected);
    EXPECT_FALSE(doc->m_bConnected);
    FinishDrop(service->LastCall());
    ASSERT_TRUE(Until([&] { return !telephony.TapiCallExists(); }));
    EXPECT_FALSE(doc->Line().IsLineOpen());
    EXPECT_FALSE(doc->Line().m_pCommThread);
    EXPECT_TRUE(StatusShown(dial_ids::kDisconnected));
    EXPECT_TRUE(service->liveCalls.empty());
    EXPECT_TRUE(service->openLines.empty());
}

TEST_F(TelephonyScriptedTerminalTest, ASecondTerminalIsRefusedWhileACallExists) {
    Dial();
    CKvlDoc other;
    ASSERT_TRUE(other.OnNewDocument());
    other.Line().m_line.bTelnet = false;
    other.Line().m_line.bUseTapi = true;
    other.m_astrApNumber[0] = "999";
    other.Line().OnConnect();
    ASSERT_FALSE(terminal.messages.empty());
    EXPECT_EQ(terminal.messages.back(), Utf8(resources::LoadString(dial_ids::kTapiInUse)));
    EXPECT_FALSE(other.m_bDialling);
    EXPECT_EQ(telephony.TapiDoc(), doc.get());
    telephony.ForgetDocument(&other);
    EXPECT_EQ(telephony.TapiDoc(), doc.get());
    doc->Line().m_pConnectingDlg->OnCancel();
    FinishDrop(service->LastCall());
    ExpectAttemptEndedClean();
}

TEST_F(TelephonyScriptedTerminalTest, AMakeCallThatFailsEndsTheAttemptAndLeavesNothing) {
    // At once: the modem is someone else's.
    service->openResults = {platform::kTelAllocated};
    doc->Line().OnConnect();
    ASSERT_TRUE(Until([&] { return !windows.messages.empty(); }));
    EXPECT_EQ(windows.messages, std::vector<unsigned>{18282});
    ExpectAttemptEndedClean();
    EXPECT_EQ(telephony.TapiDoc(), nullptr);

    // By its reply: the call was never made, and the line closes.
    Dial();
    service->DeliverReply(service->lastMakeCallRequest, platform::kTelOperationFailed);
    EXPECT_FALSE(telephony.TapiCallExists());
    ExpectAttemptEndedClean(false);
    EXPECT_TRUE(StatusShown(dial_ids::kNoConnectStatus));
}

TEST_F(TelephonyScriptedTerminalTest, ADropThatAShutdownOvertakesLeavesNothingBehind) {
    const std::size_t threads = SettledThreadCount();
    const std::size_t descriptors = OpenDescriptors();
    Dial();
    service->DeliverCallState(service->LastCall(), CallState::kConnected);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    const uint32_t call = service->LastCall();

    // The hang-up starts the drop, which waits for its reply ...
    ASSERT_TRUE(doc->Line().HangUp(false));
    ASSERT_TRUE(telephony.TapiIsBusy());
    ASSERT_NE(service->lastDropRequest, 0);
    // ... when the program shuts the telephony layer down.
    telephony.TapiShutdown();
    EXPECT_FALSE(telephony.TapiIsBusy());
    EXPECT_FALSE(telephony.TapiCallExists());
    EXPECT_EQ(telephony.TapiDoc(), nullptr);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_FALSE(doc->Line().IsLineOpen());
    EXPECT_FALSE(doc->Line().m_pCommThread);
    EXPECT_TRUE(service->liveCalls.empty());
    EXPECT_TRUE(service->openLines.empty());
    EXPECT_FALSE(service->initialized);

    // What the service still had on its way finds nothing to act on.
    service->DeliverReply(service->lastDropRequest, platform::kTelOk);
    service->DeliverCallState(call, CallState::kIdle);
    loop.RunOnce(100);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_TRUE(ThreadsComeBackTo(threads));
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // The next call starts clean.
    Dial();
    service->DeliverCallState(service->LastCall(), CallState::kConnected);
    ASSERT_TRUE(Until([&] { return doc->m_bConnected; }));
    ASSERT_TRUE(doc->Line().HangUp(false));
    FinishDrop(service->LastCall());
    ASSERT_TRUE(Until([&] { return !doc->m_bConnected && !telephony.TapiCallExists(); }));
}

}  // namespace
}  // namespace kvtest
