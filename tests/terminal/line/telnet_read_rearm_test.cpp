// Read reports of a telnet line that nobody reads from at once: while the emulator reads a start
// sequence from the line itself (and something inside it turns the loop, as a question box does), and
// when the main window's router has no terminal for the socket. Neither may have the waiting bytes
// reported on every turn of the loop, and bytes that wait for a reader are delivered afterwards in
// order, without the peer sending anything more. The socket events reach the document through the
// router, as in the program.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/line/routed_telnet_fixture.h"

namespace kvtest {
namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kDle = 0x10;
// How long the loop turns while nobody reads. A line that re-arms on every turn hears of the waiting
// bytes thousands of times in this while; a waiting one once.
constexpr int kPauseMs = 300;
// Readable reports the pause may see: the one that finds nobody reading, and a spare.
constexpr int kReportsWhileUnread = 2;

// Plain text for the terminal: no telnet IAC, no start byte.
std::string PlainBytes(std::size_t size, unsigned seed) {
    std::string data = PatternBytes(size, seed);
    for (char& c : data)
        if (static_cast<uint8_t>(c) == 0xFF || static_cast<uint8_t>(c) == kEnq) c = 'x';
    return data;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

class TelnetReadRearmTest : public RoutedTelnetFixture {
  protected:
    void TearDown() override {
        ClosePeer();
        doc.reset();
        RoutedTelnetFixture::TearDown();
    }

    // The terminal connected anew, with what it has heard so far forgotten.
    void Connect() {
        ConnectTerminal();
        if (HasFatalFailure()) return;
        // The first report comes after the first receive, as after the document's first read.
        RunUntil(
            loop, [] { return false; }, 20);
        lines.received.clear();
        readReports = 0;
    }
    // The reports of a pause in which the loop turns and nothing new arrives.
    int ReportsOverPause() {
        const int before = readReports;
        TurnFor(loop, kPauseMs);
        return readReports - before;
    }
};

// The emulator answers the host's ENQ and reads the host's reply from the line itself; the answer's
// send asks a question, whose box turns the loop meanwhile, while the host's reply and more text have
// arrived. The reply is left for the emulator, the text waits without a report on every turn (the
// socket is not reported again while its own report is being handled), and reaches the terminal once
// the emulator is done.
TEST_F(TelnetReadRearmTest, BytesThatWaitForTheEmulatorsStartReadAreNotReportedOverAndOver) {
    Connect();
    const std::string head = "login: " + std::string(1, static_cast<char>(kEnq));
    const std::string reply = {static_cast<char>(kDle), 'B'};
    const std::string tail = PlainBytes(3 * kReceiveBufferBytes / 2, 3);
    int reportsWhileReading = -1;
    std::string readByEmulator;
    lines.emulator = [&](CKvlDoc& d, char* out, int outSize, const uint8_t* in, int count) {
        if (count > 0 && in[count - 1] == kEnq && reportsWhileReading < 0) {
            lines.readingProtocolStart = true;
            EXPECT_TRUE(SendAll(peer, reply + tail));
            reportsWhileReading = ReportsOverPause();
            for (std::size_t i = 0; i < reply.size(); ++i) readByEmulator += d.Emulator().ReadLineByte();
            lines.readingProtocolStart = false;
        }
        const int n = std::min(count, outSize);
        std::copy_n(in, n, out);
        return n;
    };
    ASSERT_TRUE(SendAll(peer, head));
    ASSERT_TRUE(RunUntil(loop, [&] { return reportsWhileReading >= 0; }));
    EXPECT_LE(reportsWhileReading, kReportsWhileUnread);
    EXPECT_EQ(readByEmulator, reply) << "the emulator's reply was taken by someone else";

    // The peer sends nothing more: what waited must come all the same, after the text before it.
    EXPECT_TRUE(RunUntil(loop, [&] { return lines.received.size() >= head.size() + tail.size(); }));
    EXPECT_TRUE(lines.received == head + tail) << "the terminal got the bytes lost or out of order";
    // Once everything is read, the line is quiet.
    EXPECT_LE(ReportsOverPause(), kReportsWhileUnread);
}

// A socket the router finds no terminal for, or another terminal: the report goes nowhere, and the
// socket is not asked again for the same bytes. The terminal's next connection reads as before.
TEST_F(TelnetReadRearmTest, AReportForASocketNobodyOwnsIsNotAskedForAgain) {
    CKvlDoc other;
    ASSERT_TRUE(other.OnNewDocument());
    MakeTelnetTerminal(other, "23");
    for (CKvlDoc* owner : {static_cast<CKvlDoc*>(nullptr), &other}) {
        SCOPED_TRACE(owner == nullptr ? "no terminal for the socket" : "another terminal's socket");
        Connect();
        const int sock = doc->Line().Telnet().m_nMappedSock;
        ASSERT_GE(sock, 0);
        router.Routes().sockets.Remove(sock);
        if (owner != nullptr) router.Routes().sockets.Add(sock, owner);
        ASSERT_TRUE(SendAll(peer, PlainBytes(2000, 5)));
        EXPECT_LE(ReportsOverPause(), kReportsWhileUnread);
        EXPECT_TRUE(lines.received.empty()) << "bytes reached a terminal that does not own the socket";

        // Given up (the socket closes), then a new connection of the same terminal.
        router.Routes().sockets.Remove(sock);
        doc->Line().CloseTelnetSocket();
        Connect();
        const std::string data = PlainBytes(3 * kReceiveBufferBytes, 9);
        ASSERT_TRUE(SendAll(peer, data));
        EXPECT_TRUE(RunUntil(loop, [&] { return lines.received.size() >= data.size(); }));
        EXPECT_TRUE(lines.received == data) << "the terminal got the bytes lost or out of order";
        EXPECT_LE(ReportsOverPause(), kReportsWhileUnread);
        doc->Line().CloseTelnetSocket();
    }
}

}  // namespace
}  // namespace kvtest
