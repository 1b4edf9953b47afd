// The telephony line application over the AT-modem back end, against the AT modem scripted on a
// pseudo-terminal: the call connects and carries data both ways, the drop hangs the modem up, and busy,
// no answer and an unsafe number end the attempt.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_loop_headless.h"
#include "platform/telephony_modem.h"
#include "terminal/tapi.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/scripted_modem.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// Records what the telephony application reports while calls run over a real event loop and a
// pseudo-terminal. A call goes from TapiSupport to the modem service, which writes AT commands to
// the slave side, and the scripted modem answers from the other end. A successful call hands this
// host a descriptor, which the test reads and writes directly and the host closes at the end.
// Every finished attempt adds one entry to `ended`, true for a busy tone.
class Host : public TapiHost {
  public:
    std::vector<unsigned> messages;
    std::vector<bool> ended;
    int fd = -1;
    int idle = 0;
    bool Message(unsigned id, Ask) override {
        messages.push_back(id);
        return false;
    }
    void OutOfMemory() override {}
    void Connected(uint32_t, int line) override { fd = line; }
    void Disconnected(bool busy) override { ended.push_back(busy); }
    void IdleUpdate() override { ++idle; }
    ~Host() override {
        if (fd >= 0) ::close(fd);
    }
};

class ModemTelephonyTest : public ::testing::Test {
  protected:
    // The service is given the slave path while the members are being set up, so the
    // pseudo-terminal must be declared before it. The 7 in the device entry is the number that the
    // tests pass when they make a call.
    ModemTelephonyTest()
        : service(loop, {{"Scripted Modem", pty.SlavePath(), 7, {}, "ATZ", "ATDT"}}), tapi(&service, loop, host) {
        modem = std::make_unique<ScriptedModem>(pty, lines);
    }
    ~ModemTelephonyTest() override {
        // The telephony side shuts down first, while the modem is still there to answer, and only
        // then does the modem go.
        tapi.TapiShutdown();
        modem.reset();
    }
    // This loop has no manual clock, so the wait is in real time. The condition is tested before
    // the deadline, so one that already holds succeeds even with no time left.
    template <class Done>
    bool PumpUntil(Done done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.RunOnce(10);
        }
        return true;
    }

    peers::PtyPair pty;
    FakeModemLines lines;
    platform::HeadlessEventLoop loop;
    platform::ModemTelephony service;
    Host host;
    TapiSupport tapi;
    std::unique_ptr<ScriptedModem> modem;
};

TEST_F(ModemTelephonyTest, ACallConnectsCarriesDataBothWaysAndIsDropped) {
    modem->QueueDial(ScriptedModem::Connect("\r\nCONNECT 9600\r\n"));
    std::string dialable;
    std::string displayable;
    ASSERT_TRUE(tapi.TapiDialStrings(displayable, "1234-5678", "3", "日本 (81)", 7, false, dialable));
    // Area code 3 gets the trunk 0 in front and the hyphen is dropped: 0 + 3 + 12345678.
    EXPECT_EQ(dialable, "0312345678");
    ASSERT_TRUE(tapi.TapiMakeCall(dialable, displayable, 7, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return host.fd >= 0; }));
    EXPECT_TRUE(host.ended.empty());
    const std::vector<std::string> commands = modem->Commands();
    ASSERT_FALSE(commands.empty());
    // Only the last command is compared, because the service can send its setup string before it
    // dials.
    EXPECT_EQ(commands.back(), "ATDT0312345678");

    ASSERT_EQ(::write(host.fd, "hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return modem->Data() == "hello"; }));
    ASSERT_TRUE(pty.Write("from host", 1000));
    std::string got;
    // The text may come in pieces, so it is collected until it is complete. A read that gives
    // nothing just means another turn of the loop.
    ASSERT_TRUE(PumpUntil([&] {
        char buf[32];
        const ssize_t n = ::read(host.fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.find("from host") != std::string::npos;
    }));

    tapi.TapiDropCall();
    ASSERT_TRUE(PumpUntil([&] { return !tapi.TapiIsBusy() && !tapi.CallInProgress(); }));
    EXPECT_TRUE(PumpUntil([&] { return modem->DtrHangUps() == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return host.idle == 1; }));
    // Our own drop ends the call once, as an end that was no busy tone.
    EXPECT_EQ(host.ended, std::vector<bool>{false});
}

TEST_F(ModemTelephonyTest, BusyAndNoAnswerEndTheAttemptWithTheirOutcome) {
    struct Case {
        const char* answer;
        bool busy;
    } cases[] = {{"BUSY", true}, {"NO ANSWER", false}, {"NO CARRIER", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The outcomes are cleared for each case, so the single entry expected belongs to this
        // call. Waiting for the call to be over as well lets the next case dial at once.
        host.ended.clear();
        modem->QueueDial(ScriptedModem::Reply({std::string("\r\n") + c.answer + "\r\n"}));
        ASSERT_TRUE(tapi.TapiMakeCall("123", "123", 7, nullptr));
        ASSERT_TRUE(PumpUntil([&] { return !host.ended.empty() && !tapi.CallInProgress(); }));
        EXPECT_EQ(host.ended, std::vector<bool>{c.busy});
        EXPECT_LT(host.fd, 0);
    }
}

TEST_F(ModemTelephonyTest, ANumberThatWouldEndTheDialCommandIsNeverSent) {
    // A semicolon or a carriage return would end the dial command early, and "123\rATH" would even
    // add a command of its own. A space and an empty number are refused too, before a call exists.
    for (const char* number : {"123;H", "123\rATH", "12 3", ""}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(tapi.TapiMakeCall(number, number, 7, nullptr));
        EXPECT_FALSE(tapi.CallInProgress());
    }
    loop.RunOnce(50);
    // Looks for dial commands only, so a setup command sent by the service would not fail the
    // test.
    for (const std::string& c : modem->Commands()) EXPECT_EQ(c.find("ATD"), std::string::npos) << c;
}

}  // namespace
}  // namespace kvtest
