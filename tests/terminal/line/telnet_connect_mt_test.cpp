// A telnet attempt over real loopback sockets and the resolver thread: the look-ups, the connect and
// its first negotiation, the failures (refused port, unknown host or service, a connect that never
// ends), and attempts that follow one another on the same terminal. The socket events reach the
// document through the main window's router, as in the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/routing/line_router.h"
#include "terminal/global_settings.h"
#include "terminal/line_messages.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

using namespace telnet;

// Nine bytes make three requests of three bytes each: IAC, the verb, the option. They are do 3,
// will 24 and will 3, in the order the trace test below expects to see them.
const std::string kFirstNegotiation = "\xff\xfd\x03\xff\xfb\x18\xff\xfb\x03";
// The option here is a zero byte, so the length has to be given: built from the literal alone, the
// string would end after its first two bytes.
const std::string kBinaryNegotiation("\xff\xfd\x00\xff\xfb\x00", 6);

// What arrives on an accepted connection within `timeout_ms`, up to `want` bytes.
std::string ReadPeer(int fd, std::size_t want, int timeout_ms = 5000) {
    // Waits without turning the event loop, so callers first run the loop until the terminal has
    // sent. An empty result means either silence or a close; the two look the same here.
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // `want` ends the wait but does not cap the read: with 9 bytes wanted and 15 waiting, all 15
    // can come back, so a comparison for equality also notices surplus bytes.
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop's condition, so the deadline is
        // looked at about every 20 ms.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the terminal's close and a negative value an error such as a reset; whatever
        // came before it is still returned.
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// One unconnected telnet terminal on a loop that the test turns by hand. Socket events wait until
// the loop runs, so a test can check the state right after StartTelnetLookup before any event
// changes it.
class TelnetConnectTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        // StartTelnetLookup refuses to start while the host has no loop, so this is set before a
        // test can use the document.
        lines.loop = &loop;
        lines.routes = &router.Routes();
        // A message the router does not handle carries no result and counts as 0.
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, "23");
    }
    void TearDown() override {
        // The trace switch is global and would stay on for the tests that follow.
        g_bPrintTelnetOptions = false;
        // The document goes while the loop, the router and the host it was wired to still exist.
        doc.reset();
        ProfileAppFixture::TearDown();
    }
    // True once the attempt has ended in either way, by a connect or by a failure; the caller's
    // checks on the counts tell which.
    bool RunUntilEnded(RecordingAttempt& a, int timeout_ms = 10000) {
        return RunUntil(
            loop, [&] { return a.Ended(); }, timeout_ms);
    }

    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    TelnetLineHost lines;
    RecordingAttempt attempt;
    std::unique_ptr<CKvlDoc> doc;
};

// With nothing to look up, both look-up handles stay 0 and the connecting socket is already
// registered when StartTelnetLookup returns, before the loop has run.
TEST_F(TelnetConnectTest, DottedAddressAndNumericPortConnectWithoutAnyLookup) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "plain");
        Listener listener;
        ASSERT_TRUE(listener.ok()) << listener.Error();
        RecordingAttempt a;
        doc->m_strTelnetService = std::to_string(listener.port());
        doc->m_bTelnetBinary = binary;
        ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &a));
        EXPECT_EQ(doc->Line().Telnet().m_hHostLookup, 0u);
        EXPECT_EQ(doc->Line().Telnet().m_hServLookup, 0u);
        ASSERT_EQ(router.Sockets().Size(), 1u);
        ASSERT_TRUE(RunUntilEnded(a));
        EXPECT_EQ(a.connects, 1);
        EXPECT_EQ(a.failures, 0);
        EXPECT_TRUE(doc->m_bConnected);
        EXPECT_GE(doc->Line().m_line.sock, 0);
        EXPECT_EQ(router.Sockets().Find(doc->Line().m_line.sock), doc.get());
        EXPECT_EQ(doc->Line().m_bTelnetBinaryActive, binary);

        // The kernel completes the connection in the listener's queue, so it can be accepted after
        // the terminal already counts as connected and has sent its requests.
        const int peer = listener.Accept(5000);
        ASSERT_GE(peer, 0);
        // Plain mode expects 9 bytes; binary mode expects the same 9 followed by 6 more, 15 in
        // all.
        const std::string expected = kFirstNegotiation + (binary ? kBinaryNegotiation : "");
        EXPECT_EQ(ReadPeer(peer, expected.size()), expected);
        ::close(peer);
        // Hanging up must take the socket out of the router's map as well as clear the connected
        // flag; the second round expects to find exactly one entry again.
        doc->Line().CloseTelnetSocket();
        EXPECT_TRUE(router.Sockets().Empty());
        EXPECT_FALSE(doc->m_bConnected);
    }
}

TEST_F(TelnetConnectTest, ConnectingShowsTheThreeRequestsWhenTraced) {
    g_bPrintTelnetOptions = true;
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    doc->m_strTelnetService = std::to_string(listener.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
    ASSERT_TRUE(RunUntilEnded(attempt));
    // Each request is an entry of its own because it is sent outside the emulator's chunk;
    // requests answered within a chunk are shown together afterwards.
    EXPECT_EQ(lines.Entries("show:"), (std::vector<std::string>{"show:[Sent do SUPRESS GO AHEAD]\r",
                                                                "show:[Sent will TERMINAL TYPE]\r",
                                                                "show:[Sent will SUPRESS GO AHEAD]\r"}));
}

TEST_F(TelnetConnectTest, RefusedPortIsReportedAndLeavesNothingBehind) {
    uint16_t port = 0;
    {
        // The listener lives just long enough to be given a port number; once it is gone, nothing
        // of the test's listens there and the connect is refused.
        Listener closed;
        ASSERT_TRUE(closed.ok()) << closed.Error();
        port = closed.port();
    }
    doc->m_strTelnetService = std::to_string(port);
    // The second attempt finds the descriptors the first one left: none of its own stays open.
    std::size_t descriptors = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RecordingAttempt a;
        // The start still succeeds: a refusal reaches the attempt as a failure and does not show
        // in the return value.
        ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &a));
        ASSERT_TRUE(RunUntilEnded(a));
        EXPECT_EQ(a.failures, 1);
        EXPECT_EQ(a.failure, TelnetFailure::kRefused);
        EXPECT_EQ(a.failureError, ECONNREFUSED);
        // Found at the connect, not at a send: nothing was sent, nothing asked.
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_FALSE(doc->m_bConnected);
        EXPECT_EQ(doc->Line().m_line.sock, -1);
        EXPECT_TRUE(router.Sockets().Empty());
        // Counting after the first round, not before it, keeps descriptors that are opened once
        // and then kept from looking like a leak.
        if (round == 0)
            descriptors = OpenDescriptors();
        else
            EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

struct LookupFailureCase {
    const char* name;
    const char* host;
    const char* service;
    TelnetFailure expected;
};

TEST_F(TelnetConnectTest, NamesThatDoNotResolveAreReportedAsSuch) {
    // When both names are unknown, the host is the one reported. Port 65559 is 65536 + 23: cut to
    // 16 bits it would pass for port 23, so it has to be rejected as a service. The .invalid
    // domain is reserved and does not resolve.
    const LookupFailureCase cases[] = {
        {"unknown host", "no-such-host.invalid", "23", TelnetFailure::kHostNotFound},
        {"unknown host and service", "no-such-host.invalid", "no-such-service-kv",
         TelnetFailure::kHostNotFound},
        {"unknown service", "127.0.0.1", "no-such-service-kv", TelnetFailure::kServiceNotFound},
        {"port out of range", "127.0.0.1", "65559", TelnetFailure::kServiceNotFound},
    };
    for (const LookupFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAttempt a;
        doc->m_strTelnetService = c.service;
        ASSERT_TRUE(doc->Line().StartTelnetLookup(c.host, &a));
        ASSERT_TRUE(RunUntilEnded(a));
        // Exactly one outcome, also when the other look-up's answer comes later.
        for (int i = 0; i < 20; ++i) loop.RunOnce(5);
        EXPECT_EQ(a.failures, 1);
        EXPECT_EQ(a.connects, 0);
        EXPECT_EQ(a.failure, c.expected);
        // A failed look-up ends the attempt without leaving a socket registered.
        EXPECT_TRUE(router.Sockets().Empty());
        EXPECT_FALSE(doc->m_bConnected);
    }
}

// Goes through OnConnect, which takes the host from the document's settings, and checks the text
// the user sees instead of the failure code.
TEST_F(TelnetConnectTest, TheConnectCommandSaysWhichNameWasNotFound) {
    struct Case {
        const char* name;
        const char* host;
        const char* service;
        const char* status;  // the last status text once the attempt failed
    };
    uint16_t closedPort = 0;
    {
        Listener closed;
        ASSERT_TRUE(closed.ok()) << closed.Error();
        closedPort = closed.port();
    }
    // Kept in a variable because the table holds only a pointer to its characters.
    const std::string refused = std::to_string(closedPort);
    const Case cases[] = {
        {"unknown host", "no-such-host.invalid", "23", "status:'no-such-host.invalid' が見つかりません|-1"},
        {"unknown service", "127.0.0.1", "no-such-service-kv",
         "status:'no-such-service-kv' が見つかりません|-1"},
        {"refused port", "127.0.0.1", refused.c_str(), "status:接続できませんでした|18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, c.service);
        doc->m_astrApHost[0] = c.host;
        doc->m_bRedial = false;
        // The wait below ends at the first status entry, so one left from the previous case would
        // end it too early.
        lines.log.clear();
        doc->Line().OnConnect();
        ASSERT_TRUE(RunUntil(loop, [&] { return !lines.Entries("status:").empty(); }));
        EXPECT_EQ(lines.Entries("status:").back(), c.status);
        EXPECT_FALSE(doc->m_bConnected);
        EXPECT_TRUE(router.Sockets().Empty());
        // The terminal goes while its dialog waits out the skip wait.
        doc.reset();
        // Messages still queued for the terminal are delivered after it is gone and must not reach
        // it.
        loop.ProcessPending();
    }
}

TEST_F(TelnetConnectTest, HostNameAndServiceNameAreLookedUpOnTheResolverThread) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    // "localhost" by the hosts file, the port by number; then the service by name, to the telnet port,
    // where nothing here listens: the look-up worked when the failure is the connect's.
    doc->m_strTelnetService = std::to_string(listener.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("localhost", &attempt));
    // The handle is set and no socket exists yet: the connect has to wait for the address, which
    // arrives through the loop.
    EXPECT_NE(doc->Line().Telnet().m_hHostLookup, 0u);
    EXPECT_TRUE(router.Sockets().Empty());
    ASSERT_TRUE(RunUntilEnded(attempt));
    EXPECT_EQ(attempt.connects, 1);
    doc->Line().CloseTelnetSocket();

    RecordingAttempt byName;
    doc->m_strTelnetService = "telnet";
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &byName));
    // The address is numeric this time, so the service is the only name to look up.
    EXPECT_NE(doc->Line().Telnet().m_hServLookup, 0u);
    ASSERT_TRUE(RunUntilEnded(byName));
    EXPECT_EQ(doc->Line().Telnet().m_nPort, 23);
    EXPECT_NE(byName.failure, TelnetFailure::kServiceNotFound);
}

// A false return means the attempt was not taken on: no socket is opened and the dialog is told of
// no outcome.
TEST_F(TelnetConnectTest, WithoutADialogOrALoopNothingStarts) {
    EXPECT_FALSE(doc->Line().StartTelnetLookup("127.0.0.1", nullptr));
    lines.loop = nullptr;
    EXPECT_FALSE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
    EXPECT_TRUE(router.Sockets().Empty());
    EXPECT_FALSE(attempt.Ended());
}

TEST_F(TelnetConnectTest, AnEarlierAttemptsConnectIsNeverTakenForTheNextOne) {
    Listener first, second;
    ASSERT_TRUE(first.ok()) << first.Error();
    ASSERT_TRUE(second.ok()) << second.Error();
    RecordingAttempt old, next;
    doc->m_strTelnetService = std::to_string(first.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &old));
    // The number is kept because closing frees it. The system hands out the lowest free
    // descriptor, so the next socket can get the same number, and an event for the old one could
    // then pass for the new one's.
    const int oldSock = doc->Line().Telnet().m_nMappedSock;
    // The kernel completes the first connect at once; its event has not been handled when the dialog
    // gives the attempt up and starts the next.
    const int oldPeer = first.Accept(5000);
    ASSERT_GE(oldPeer, 0);
    doc->Line().CloseTelnetSocket();
    doc->m_strTelnetService = std::to_string(second.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &next));
    ASSERT_TRUE(RunUntilEnded(next));
    for (int i = 0; i < 10; ++i) loop.RunOnce(5);
    // An attempt that was given up hears nothing more, neither a connect nor a failure.
    EXPECT_FALSE(old.Ended());
    EXPECT_EQ(next.connects, 1);
    EXPECT_EQ(router.Sockets().Size(), 1u);
    EXPECT_EQ(router.Sockets().Find(doc->Line().m_line.sock), doc.get());
    // The first connection was closed without a byte; the second got the negotiation.
    EXPECT_EQ(ReadPeer(oldPeer, 1, 200), "");
    ::close(oldPeer);
    const int peer = second.Accept(5000);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(ReadPeer(peer, kFirstNegotiation.size()), kFirstNegotiation);

    // A connect notification still queued for a socket (the old one, or the one in use) is no news.
    loop.Post(platform::Message{WM_SOCKETNOTIFY, static_cast<uintptr_t>(oldSock), FD_CONNECT});
    loop.Post(
        platform::Message{WM_SOCKETNOTIFY, static_cast<uintptr_t>(doc->Line().m_line.sock), FD_CONNECT});
    loop.ProcessPending();
    EXPECT_EQ(next.connects, 1);
    // A notification taken for a new connect would send the negotiation a second time, and it
    // would show up here.
    EXPECT_EQ(ReadPeer(peer, 1, 200), "");
    ::close(peer);
}

TEST_F(TelnetConnectTest, ANewAttemptGivesUpTheOneStillConnecting) {
    // The first attempt hangs on a full listener; the next one looks its host up by name meanwhile.
    Listener full(0), good;
    ASSERT_TRUE(full.ok()) << full.Error();
    ASSERT_TRUE(good.ok()) << good.Error();
    // This connection is never accepted, so it holds the listener's only place for the whole test.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, full.address(), full.address_length()), 0);

    RecordingAttempt old, next;
    doc->m_nMaxWaitSeconds = 0;
    doc->m_strTelnetService = std::to_string(full.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &old));
    for (int i = 0; i < 5; ++i) loop.RunOnce(5);
    doc->m_strTelnetService = std::to_string(good.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("localhost", &next));
    // The new attempt is still looking up its host and has no socket yet, so an empty map shows
    // that the old socket was dropped at the start, not when a new one replaced it.
    EXPECT_TRUE(router.Sockets().Empty());
    ASSERT_TRUE(RunUntilEnded(next));
    EXPECT_EQ(next.connects, 1);
    EXPECT_FALSE(old.Ended());
    EXPECT_EQ(router.Sockets().Size(), 1u);
    ::close(filler);
}

TEST_F(TelnetConnectTest, ANewAttemptOnAConnectedTerminalLetsTheOldConnectionGo) {
    Listener first, second;
    ASSERT_TRUE(first.ok()) << first.Error();
    ASSERT_TRUE(second.ok()) << second.Error();
    doc->m_strTelnetService = std::to_string(first.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
    ASSERT_TRUE(RunUntilEnded(attempt));
    const int oldPeer = first.Accept(5000);
    ASSERT_GE(oldPeer, 0);
    EXPECT_EQ(ReadPeer(oldPeer, kFirstNegotiation.size()), kFirstNegotiation);

    RecordingAttempt next;
    doc->m_strTelnetService = std::to_string(second.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &next));
    // Until the new connection is made, nothing is sent anywhere.
    EXPECT_FALSE(doc->m_bConnected);
    // The new socket is still connecting and does not become the line's socket until the connect
    // succeeds, so sending fails instead of going to either host.
    EXPECT_EQ(doc->Line().m_line.sock, -1);
    EXPECT_FALSE(doc->Line().SendLineString("x", 1, 0));
    ASSERT_TRUE(RunUntilEnded(next));
    EXPECT_EQ(next.connects, 1);
    // Neither the "x" nor any part of the new negotiation may turn up on the old connection.
    EXPECT_EQ(ReadPeer(oldPeer, 1, 200), "");
    ::close(oldPeer);
    const int peer = second.Accept(5000);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(ReadPeer(peer, kFirstNegotiation.size()), kFirstNegotiation);
    ::close(peer);
}

TEST_F(TelnetConnectTest, BytesLeftWhileTheEmulatorReadsItselfAreTakenLater) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    doc->m_strTelnetService = std::to_string(listener.port());
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
    ASSERT_TRUE(RunUntilEnded(attempt));
    const int peer = listener.Accept(5000);
    ASSERT_GE(peer, 0);
    lines.readingProtocolStart = true;
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    // These turns let the notification arrive and be passed over, with the three bytes left in the
    // socket.
    for (int i = 0; i < 20; ++i) loop.RunOnce(5);
    EXPECT_EQ(lines.received, "");
    lines.readingProtocolStart = false;
    // The host sends nothing more, so the terminal must come back for the waiting bytes without
    // new data to prompt it.
    EXPECT_TRUE(RunUntil(
        loop, [&] { return lines.received == "abc"; }, 2000))
        << lines.received;
    ::close(peer);
}

TEST_F(TelnetConnectTest, AConnectThatNeverEndsTimesOutAndClosesItsSocket) {
    // A listener whose one-place queue is full drops further connection requests: the connect hangs.
    Listener full(0);
    ASSERT_TRUE(full.ok()) << full.Error();
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, full.address(), full.address_length()), 0);

    doc->m_strTelnetService = std::to_string(full.port());
    doc->m_nMaxWaitSeconds = 1;
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
    EXPECT_EQ(router.Sockets().Size(), 1u);
    // The limit is one second; the 8000 ms only bound the test's own wait.
    ASSERT_TRUE(RunUntilEnded(attempt, 8000));
    EXPECT_EQ(attempt.failure, TelnetFailure::kTimedOut);
    EXPECT_EQ(attempt.failureError, ETIMEDOUT);
    EXPECT_TRUE(router.Sockets().Empty());
    // Taken with the listener and the filler still open, so the count after the second attempt can
    // be compared directly.
    const std::size_t descriptors = OpenDescriptors();

    // The dialog's own wait gives up sooner: its hang-up leaves nothing behind either.
    RecordingAttempt cut;
    // Long enough that the time limit plays no part: the hang-up below is what ends this attempt,
    // and it is not reported as a failure.
    doc->m_nMaxWaitSeconds = 45;
    ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &cut));
    for (int i = 0; i < 5; ++i) loop.RunOnce(5);
    doc->Line().CloseTelnetSocket();
    EXPECT_TRUE(router.Sockets().Empty());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(cut.Ended());
    ::close(filler);
}

}  // namespace
}  // namespace kvtest
