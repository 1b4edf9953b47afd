// The telephony line application over the scripted service: every call-state rule, the make-call
// failures, the drop with its reply and idle waits, and a shutdown that comes while a drop runs.
#include "terminal/tapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "platform/telephony_scripted.h"

using platform::CallState;
using platform::DisconnectMode;

namespace {

// Drives TapiSupport through a scripted telephony service, a recording host and a clock moved by
// hand, so waits of many seconds take no real time. A test dials, then plays the service's part by
// delivering call states and replies, and reads the outcome from what the host recorded and what
// the service still holds. Work left to the event loop runs when a test pumps the loop or advances
// the clock. A new call is refused while the last one exists, so loops over several cases finish
// each call before they dial again.
class RecordingHost : public TapiHost {
  public:
    std::vector<unsigned> messages;
    std::vector<bool> ended;  // busy flag of each WM_TAPIDISCONNECTED
    std::vector<int> fds;
    // Returned for each question whatever its text, so a test sets it before the step that may
    // ask.
    bool answer = false;
    int reinits = 0;
    int idleUpdates = 0;
    int devicesChanged = 0;
    int modemSetups = 0;

    bool Message(unsigned textId, Ask) override {
        messages.push_back(textId);
        return answer;
    }
    // Recorded as 0 in the same list as the text ids, so an out-of-memory notice can be told from
    // no message at all.
    void OutOfMemory() override { messages.push_back(0); }
    void RunModemSetup() override { ++modemSetups; }
    // The host owns each descriptor it is handed and closes it in its destructor.
    void Connected(uint32_t, int fd) override { fds.push_back(fd); }
    void Disconnected(bool busy) override { ended.push_back(busy); }
    void DevicesChanged() override { ++devicesChanged; }
    void Reinit() override { ++reinits; }
    void IdleUpdate() override { ++idleUpdates; }
    ~RecordingHost() override {
        for (int fd : fds) ::close(fd);
    }
};

platform::TelDevice Modem(const char* name, uint32_t id) {
    platform::TelDevice d;
    d.name = name;
    d.permanentId = id;
    // Usable in every respect; a test switches off the one ability whose lack it wants to see.
    d.voice = d.dataModem = d.makeCall = true;
    return d;
}

class TapiTest : public ::testing::Test {
  protected:
    TapiTest() : loop(&clock), tapi(&service, loop, host) {
        service.devices = {Modem("First Modem", 11), Modem("Second Modem", 22)};
        int p[2];
        // The service gets the write end as the line of a call, and the fixture keeps the read end
        // to see what arrives there.
        if (::pipe2(p, O_CLOEXEC) == 0) {
            commRead = p[0];
            service.commFd = p[1];
        }
    }
    ~TapiTest() override {
        ::close(commRead);
        ::close(service.commFd);
    }

    // The default id 22 belongs to the second modem, so a call that ignored the id and took the
    // first device would be noticed.
    bool Dial(uint32_t id = 22) { return tapi.TapiMakeCall("0312345678", "03-1234-5678", id, nullptr); }
    void Pump() { loop.ProcessPending(); }
    void Advance(int ms) {
        // The clock moves before the loop runs, so timers that fall due within the step fire in
        // this same call.
        clock.Advance(std::chrono::milliseconds(ms));
        loop.ProcessPending();
    }
    // Nothing of the call is left with the service.
    void ExpectClean() {
        // Both sides are checked: the lines and calls the service still holds, and what
        // TapiSupport believes about itself.
        EXPECT_TRUE(service.openLines.empty());
        EXPECT_TRUE(service.liveCalls.empty());
        EXPECT_FALSE(tapi.CallInProgress());
        EXPECT_FALSE(tapi.TapiIsBusy());
    }

    platform::ManualClock clock;
    platform::HeadlessEventLoop loop;
    platform::ScriptedTelephony service;
    RecordingHost host;
    // Declared last and so destroyed first, while the loop, the service and the host it was given
    // still exist.
    TapiSupport tapi;
    int commRead = -1;
};

// The busy flag comes from the state itself for kBusy, but from the disconnect mode for
// kDisconnected, which is why that state appears with three modes.
TEST_F(TapiTest, EveryEndingCallStateEndsTheCallWithItsBusyFlag) {
    struct Case {
        CallState state;
        DisconnectMode mode;
        bool busy;
    } cases[] = {
        {CallState::kIdle, DisconnectMode::kNormal, false},
        {CallState::kSpecialInfo, DisconnectMode::kNormal, false},
        {CallState::kBusy, DisconnectMode::kNormal, true},
        {CallState::kDisconnected, DisconnectMode::kBusy, true},
        {CallState::kDisconnected, DisconnectMode::kNoAnswer, false},
        {CallState::kDisconnected, DisconnectMode::kNormal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state) * 10 + static_cast<int>(c.mode));
        host.ended.clear();
        ASSERT_TRUE(Dial());
        service.DeliverCallState(service.LastCall(), c.state, c.mode);
        // Checked before the loop is pumped: the host has to hear of the end during the delivery
        // itself, and just once.
        ASSERT_EQ(host.ended.size(), 1u);
        EXPECT_EQ(host.ended[0], c.busy);
        // The drop's reply and the idle state end it.
        if (service.lastDropRequest != 0 && c.state != CallState::kIdle) {
            // An idle call has nothing left to wait for, so that case skips both deliveries. The
            // others need the reply and then the idle state before the next round may dial.
            service.DeliverReply(service.lastDropRequest, 0);
            service.DeliverCallState(service.LastCall(), CallState::kIdle);
        }
        Pump();
        ExpectClean();
        // Cleared so that the next round cannot mistake this request for a drop of its own.
        service.lastDropRequest = 0;
    }
}

TEST_F(TapiTest, ConnectedHandsOutTheLineOnceAndOtherStatesAreIgnored) {
    ASSERT_TRUE(Dial());
    EXPECT_EQ(service.lastDialable, "0312345678");
    // The number in the log is the device's index counted from 0, not its permanent id.
    EXPECT_EQ(service.log[1], "open 1");  // the device of permanent id 22
    service.DeliverCallState(service.LastCall(), CallState::kDialing);
    service.DeliverCallState(service.LastCall(), CallState::kProceeding);
    service.DeliverCallState(service.LastCall(), CallState::kConnected);
    // The second kConnected must not hand out another descriptor; the count of one below covers
    // it.
    service.DeliverCallState(service.LastCall(), CallState::kConnected);
    // The idle state would end the call if the call's handle were not compared first.
    service.DeliverCallState(service.LastCall() + 1, CallState::kIdle);  // not our call
    Pump();
    ASSERT_EQ(host.fds.size(), 1u);
    EXPECT_TRUE(host.ended.empty());
    EXPECT_TRUE(tapi.CallInProgress());
    // The descriptor is the call's data line.
    ASSERT_EQ(::write(host.fds[0], "ok", 2), 2);
    char buf[2];
    // The pipe blocks when empty, so this read relies on the write above having reached the call's
    // own line.
    ASSERT_EQ(::read(commRead, buf, 2), 2);
    // A second call is refused while the first exists.
    EXPECT_FALSE(Dial());
}

// A privilege delivered along with the state marks a call handed over from elsewhere. The host is
// told of an end first, and the state itself is acted on just for an owned call.
TEST_F(TapiTest, CallsHandedToUsAreEndedAndOnlyOwnedOnesGoOn) {
    ASSERT_TRUE(Dial());
    service.DeliverCallState(service.LastCall(), CallState::kConnected, DisconnectMode::kNormal,
                             platform::kPrivilegeMonitor);
    EXPECT_EQ(host.ended, std::vector<bool>{false});
    Pump();
    // The call was connected, but with monitor rights alone no data line is handed out.
    EXPECT_TRUE(host.fds.empty());

    // Clears away what is left of the first call, since the next Dial would otherwise be refused.
    tapi.TapiShutdown();
    host.ended.clear();
    ASSERT_TRUE(Dial());
    service.DeliverCallState(service.LastCall(), CallState::kBusy, DisconnectMode::kNormal,
                             platform::kPrivilegeOwner);
    // Two reports for one delivery: false for the handover, then true from the busy state, which
    // is still handled because the call is owned.
    EXPECT_EQ(host.ended, (std::vector<bool>{false, true}));
}

TEST_F(TapiTest, FailedMakeCallStepsShowTheirMessageAndLeaveNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // service it spoils as its argument.
        void (*arrange)(platform::ScriptedTelephony&);
        // Here 0 means that no message is expected.
        unsigned message;
    } cases[] = {
        {"version", [](platform::ScriptedTelephony& s) {
             for (auto& d : s.devices) d.lowVersion = d.highVersion = 0x20000;
         }, 18280},
        {"no data modem", [](platform::ScriptedTelephony& s) {
             for (auto& d : s.devices) d.dataModem = false;
         }, 18281},
        {"in use", [](platform::ScriptedTelephony& s) { s.openResults = {platform::kTelAllocated}; }, 18282},
        {"open fails", [](platform::ScriptedTelephony& s) { s.openResults = {platform::kTelBadDevice}; }, 18281},
        {"address", [](platform::ScriptedTelephony& s) { s.canMakeCall = false; }, 18281},
        {"make call", [](platform::ScriptedTelephony& s) { s.makeCallResults = {platform::kTelInvalAddress}; }, 0},
    };
    // Every device is made unusable where the step concerns the device: another usable one would
    // otherwise stand in as the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Devices and the address ability are put back for each case. The scripted results are
        // not: the last case expects no message, so it counts on the failed open of an earlier
        // case having been used up.
        service.devices = {Modem("First Modem", 11), Modem("Second Modem", 22)};
        service.canMakeCall = true;
        host.messages.clear();
        c.arrange(service);
        EXPECT_FALSE(tapi.TapiMakeCall("1", "1", 22, nullptr));
        if (c.message != 0) {
            EXPECT_EQ(host.messages, std::vector<unsigned>{c.message});
        } else {
            // A refused number is reported by the return value alone.
            EXPECT_TRUE(host.messages.empty());
        }
        Pump();
        ExpectClean();
    }
}

TEST_F(TapiTest, AFailedMakeCallReplyEndsTheAttempt) {
    std::vector<uint8_t> config{1, 2, 3};
    // Id 99 matches neither modem, and the configuration passed along has to reach the service
    // unchanged.
    ASSERT_TRUE(tapi.TapiMakeCall("1", "1", 99, &config));
    EXPECT_EQ(service.lastConfigSet, config);
    EXPECT_EQ(service.log[1], "open 1");  // unknown id: the last usable device
    // With the call already idle at the service, the clean-up needs no further event: one pump
    // after the failed reply leaves no open line.
    service.callState = CallState::kIdle;
    service.DeliverReply(service.lastMakeCallRequest, platform::kTelOperationFailed);
    EXPECT_EQ(host.ended, std::vector<bool>{false});
    Pump();
    EXPECT_TRUE(service.openLines.empty());
    EXPECT_FALSE(tapi.CallInProgress());
}

// Two waits follow each other, first for the reply to the drop and then for the idle state, and
// each has its own ten seconds.
TEST_F(TapiTest, TheDropWaitsForItsReplyAndTheIdleStateEachAtMostTenSeconds) {
    ASSERT_TRUE(Dial());
    service.DeliverCallState(service.LastCall(), CallState::kConnected);
    tapi.TapiDropCall();
    EXPECT_TRUE(tapi.TapiIsBusy());
    ASSERT_NE(service.lastDropRequest, 0);
    // One millisecond short of the limit, so the reply wait must still be running.
    Advance(9999);
    EXPECT_TRUE(tapi.TapiIsBusy());
    service.DeliverReply(service.lastDropRequest, 0);
    EXPECT_TRUE(tapi.TapiIsBusy());  // not idle yet
    Advance(9000);
    // The idle wait starts afresh at this state. 9000 ms passed before it and 9000 after it, 18000
    // since the reply, yet the drop is still busy; the next 1001 bring the time since this state
    // to 10001 and end it.
    service.DeliverCallState(service.LastCall(), CallState::kDisconnected);  // a step, not the end
    Advance(9000);
    EXPECT_TRUE(tapi.TapiIsBusy());
    Advance(1001);
    ExpectClean();
    // The whole drop, with both waits, gives the host a single update.
    EXPECT_EQ(host.idleUpdates, 1);

    // A reply that never comes ends its wait too.
    ASSERT_TRUE(Dial());
    tapi.TapiDropCall();
    // No reply is delivered here. Once this wait has run out, the idle state alone finishes the
    // drop.
    Advance(10001);
    service.DeliverCallState(service.LastCall(), CallState::kIdle);
    Pump();
    ExpectClean();
}

TEST_F(TapiTest, AnUnreadableCallStatusShutsDownAndInitialisesAgain) {
    ASSERT_TRUE(Dial());
    // Three failures in a row are scripted, so asking again does not help and the drop has to give
    // up.
    service.callStateResults = {platform::kTelBadDevice, platform::kTelBadDevice, platform::kTelBadDevice};
    tapi.TapiDropCall();
    Advance(1500);
    Advance(3000);
    EXPECT_FALSE(service.initialized);
    // After 1500 + 3000 = 4500 ms telephony is down, but the host has not yet been asked to start
    // again; that request comes within the next 1000.
    EXPECT_EQ(host.reinits, 0);
    Advance(1000);
    EXPECT_EQ(host.reinits, 1);
    ExpectClean();
}

TEST_F(TapiTest, AShutdownDuringTheDropFinishesItFirst) {
    // Stage 0 shuts down while the reply is awaited, stage 1 while the idle state is.
    for (int stage = 0; stage < 2; ++stage) {
        SCOPED_TRACE(stage);
        // In the second round this dials from the uninitialised service that the first round's
        // shutdown left behind.
        ASSERT_TRUE(Dial());
        service.DeliverCallState(service.LastCall(), CallState::kConnected);
        tapi.TapiDropCall();
        if (stage == 1) service.DeliverReply(service.lastDropRequest, 0);  // now waiting for idle
        ASSERT_TRUE(tapi.TapiIsBusy());
        // Neither the clock nor the loop is moved by the test between this call and the checks, so
        // the shutdown has to complete the drop before it returns.
        EXPECT_TRUE(tapi.TapiShutdown());
        ExpectClean();
        EXPECT_FALSE(service.initialized);
        // Late events and the old timers find nothing.
        service.DeliverReply(service.lastDropRequest, 0);
        // Longer than both ten-second waits together, so a timer left over from the drop would
        // have fired.
        Advance(20000);
        EXPECT_EQ(host.reinits, 0);
    }
}

TEST_F(TapiTest, ErrorHandlingAsksRetriesOrShutsDown) {
    struct Case {
        int32_t result;
        bool answer;
        bool retry;
        // Here 1 means no message and 0 the out-of-memory notice, which the host records as 0.
        unsigned message;
    } cases[] = {
        {platform::kTelOk, false, true, 1},
        {platform::kTelInvalLocation, true, true, 18286},
        {platform::kTelIniFileCorrupt, false, false, 18286},
        {platform::kTelNoDriver, true, false, 18287},
        {platform::kTelOperationFailed, true, false, 18288},
        {platform::kTelResourceUnavail, true, true, 18289},
        {platform::kTelResourceUnavail, false, false, 18289},
        {platform::kTelNoMem, true, false, 0},
        {platform::kTelAllocated, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        host.messages.clear();
        // A yes leads to a retry just for errors that offer one: kTelNoDriver and
        // kTelOperationFailed are answered yes and still give false.
        host.answer = c.answer;
        EXPECT_EQ(tapi.TapiCheckError(c.result), c.retry);
        if (c.message == 1) {
            EXPECT_TRUE(host.messages.empty());
        } else {
            EXPECT_EQ(host.messages, std::vector<unsigned>{c.message});
        }
    }
    ASSERT_TRUE(tapi.TapiInitialize());
    EXPECT_FALSE(tapi.TapiCheckError(platform::kTelReinit));
    // Telephony is down as soon as the call returns; the host's request to start again is counted
    // after the pump.
    EXPECT_FALSE(service.initialized);
    Pump();
    EXPECT_EQ(host.reinits, 1);
}

TEST_F(TapiTest, WithoutDevicesTheModemSetupIsOfferedAndTelephonyGoes) {
    service.devices.clear();
    host.answer = true;
    EXPECT_FALSE(tapi.TapiInitialize());
    EXPECT_EQ(host.messages, std::vector<unsigned>{18290});
    // The yes opens the modem setup, but this attempt still fails and telephony is unloaded; a new
    // device does not rescue it.
    EXPECT_EQ(host.modemSetups, 1);
    EXPECT_FALSE(tapi.Loaded());
}

// The country code is read from the parentheses in the country text, and 81 stands in when they
// are missing or unclosed. Inside Japan the area code gets a leading 0 unless it has one, so both
// "3" and "03" begin with 03. Abroad the number is 010, country, area and digits: 010 + 1 + 212 +
// 5550100.
TEST(TapiNumbers, CanonicalNumbersAndTheirTranslation) {
    struct Case {
        const char* country;
        const char* area;
        const char* number;
        const char* canonical;
        const char* displayable;  // with the default location (Japan, no area code of its own)
    } cases[] = {
        {"日本 (81)", "", "1234-5678", "+81 1234-5678", "12345678"},
        {"日本 (81)", "3", "1234-5678", "+81 (3) 1234-5678", "0312345678"},
        {"日本 (81)", "03", "1234", "+81 (03) 1234", "031234"},
        {"アメリカ合衆国 (1)", "212", "555-0100", "+1 (212) 555-0100", "01012125550100"},
        {"no code", "", "99", "+81 99", "99"},
        {"broken (44", "", "99", "+81 99", "99"},
        {"日本 (81)", "", "", "", ""},
    };
    platform::ScriptedTelephony service;
    service.devices = {Modem("M", 1)};
    platform::HeadlessEventLoop loop;
    RecordingHost host;
    TapiSupport tapi(&service, loop, host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canonical);
        EXPECT_EQ(TapiSupport::CanonicalNumber(c.country, c.area, c.number), c.canonical);
        EXPECT_EQ(tapi.TapiPreviewDialString(c.country, c.area, c.number), c.displayable);
    }
    // A letter in the number gives the error text in place of a number, in the program's code
    // page.
    EXPECT_EQ(tapi.TapiPreviewDialString("日本 (81)", "", "12a"), platform::codepage::FromUtf8("電話番号が不正です"));

    service.locations[0].outsideLine = "0,";
    service.locations[0].cancelCallWaiting = "*70,";
    service.locations[0].areaCode = "3";
    std::string dialable;
    std::string displayable;
    // The area code equals the location's own, so it is left out: "*70," + "0," + "1234" is
    // dialled. The displayable form drops the call-waiting prefix but keeps the outside line.
    ASSERT_TRUE(tapi.TapiDialStrings(displayable, "1234", "3", "日本 (81)", 0, false, dialable));
    EXPECT_EQ(dialable, "*70,0,1234");
    EXPECT_EQ(displayable, "0,1234");
}

}  // namespace
