// A telnet line whose transfer does not take its bytes for a while: the peer floods a real loopback
// connection, the receive buffer fills, and the reader must then wait for room instead of hearing of
// the waiting bytes over and over. Once the transfer takes bytes, or ends, every byte arrives in order
// without the peer sending anything more. The socket events reach the document through the main
// window's router, as in the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tests/terminal/line/routed_telnet_fixture.h"

namespace kvtest {
namespace {

// More than the receive buffer holds several times over, and little enough for the loopback socket
// buffers to take whole, so the peer has sent everything before the transfer takes anything.
constexpr std::size_t kFloodBytes = 5 * kReceiveBufferBytes + 1234;
// How long the transfer leaves the full buffer alone. A busy reader hears of the waiting bytes
// thousands of times in this while; a waiting one not at all.
constexpr int kPauseMs = 300;
// Readable reports the pause may see: the one that finds the buffer full, and a spare.
constexpr int kReportsWhileFull = 2;

// The bytes on the wire for `data`: every 0xFF doubled, as a telnet peer sends a data byte 0xFF.
std::string Escaped(const std::string& data) {
    std::string out;
    for (char c : data) {
        out += c;
        if (static_cast<uint8_t>(c) == 0xFF) out += c;
    }
    return out;
}

class TelnetTransferRoomTest : public RoutedTelnetFixture {
  protected:
    void TearDown() override {
        Disconnect();
        RoutedTelnetFixture::TearDown();
    }

    // A new terminal connected to the listener, its line owned by a transfer as the transfer start
    // leaves it.
    void Connect() {
        Disconnect();
        ConnectTerminal();
        if (HasFatalFailure()) return;
        doc->Line().m_line.nReceived = 0;
        doc->Line().m_line.bTransfer = true;
        doc->Line().m_line.hRoomEvent.Set();
    }
    void Disconnect() {
        if (flooder.joinable()) flooder.join();
        ClosePeer();
        doc.reset();
        sent.store(0);
        readReports = 0;
        lines.log.clear();
        lines.received.clear();
    }

    // The peer sends `wire` whole from a thread of its own, then ends its side when `thenClose`.
    void Flood(std::string wire, bool thenClose = false) {
        flooder = std::thread([this, thenClose, wire = std::move(wire)] {
            std::size_t at = 0;
            while (at < wire.size()) {
                const ssize_t n = ::send(peer, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (thenClose) ::shutdown(peer, SHUT_WR);
            sent.store(at);
        });
    }

    // Fills the buffer from the flood, then turns the loop while nobody takes anything. The readable
    // reports of that pause.
    int PauseWhileFull(std::size_t wireBytes) {
        EXPECT_TRUE(RunUntil(loop, [&] {
            return doc->Line().m_line.nReceived == kReceiveBufferBytes && sent.load() == wireBytes;
        }));
        // The report that found the buffer full may still be due.
        TurnFor(loop, 20);
        const int before = readReports;
        TurnFor(loop, kPauseMs);
        EXPECT_EQ(doc->Line().m_line.nReceived, kReceiveBufferBytes);
        return readReports - before;
    }

    std::thread flooder;
    std::atomic<std::size_t> sent{0};
};

TEST_F(TelnetTransferRoomTest, AFullBufferWaitsForTheTransferAndLosesNothing) {
    for (const bool peerCloses : {false, true}) {
        SCOPED_TRACE(peerCloses ? "the peer closes after its last byte" : "the peer stays");
        Connect();
        const std::string data = PatternBytes(kFloodBytes, peerCloses ? 5 : 7);
        const std::string wire = Escaped(data);
        Flood(wire, peerCloses);
        EXPECT_LE(PauseWhileFull(wire.size()), kReportsWhileFull);
        // The end of the stream comes after the bytes before it, which are still waiting.
        EXPECT_TRUE(lines.Entries("disconnected").empty());

        // The transfer's side, as it takes bytes: everything held, under the buffer's lock, with room told.
        std::string taken;
        std::atomic<bool> done{false};
        std::thread transfer([&] {
            LineContext& line = doc->Line().m_line;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (taken.size() < data.size() && std::chrono::steady_clock::now() < giveUp) {
                {
                    platform::CriticalSectionGuard lock(line.csReceive);
                    if (line.nReceived > 0) {
                        taken.append(reinterpret_cast<const char*>(line.abReceive.data()),
                                     static_cast<std::size_t>(line.nReceived));
                        line.nReceived = 0;
                        line.hRoomEvent.Set();
                        continue;
                    }
                }
                if (line.hDataEvent.Wait(50)) line.hDataEvent.Reset();
            }
            done.store(true);
        });
        // The peer has sent everything already: the bytes still waiting must come without anything new.
        EXPECT_TRUE(RunUntil(
            loop, [&] { return done.load(); }, 15000));
        transfer.join();
        ASSERT_EQ(taken.size(), data.size());
        EXPECT_TRUE(taken == data) << "the transfer got the bytes out of order";
        EXPECT_TRUE(lines.received.empty()) << "transfer bytes reached the terminal";
        if (peerCloses) {
            EXPECT_TRUE(RunUntil(loop, [&] { return !lines.Entries("disconnected").empty(); }));
        }
    }
}

TEST_F(TelnetTransferRoomTest, TheEndOfTheTransferHandsTheRestToTheTerminalInOrder) {
    Connect();
    // No 0xFF: the terminal here is given the bytes as they come off the wire.
    std::string data = PatternBytes(kFloodBytes, 11);
    for (char& c : data)
        if (static_cast<uint8_t>(c) == 0xFF) c = 'x';
    Flood(data);
    EXPECT_LE(PauseWhileFull(data.size()), kReportsWhileFull);

    // The transfer ends with its bytes left in the buffer, as when the window took no hand-back.
    std::thread transfer([&] {
        platform::CriticalSectionGuard lock(doc->Line().m_line.csReceive);
        doc->Line().m_line.bTransfer.store(false);
        doc->Line().m_line.hRoomEvent.Set();
    });
    transfer.join();
    EXPECT_TRUE(RunUntil(loop, [&] { return lines.received.size() >= data.size(); }));
    ASSERT_EQ(lines.received.size(), data.size());
    EXPECT_TRUE(lines.received == data) << "the terminal got the bytes out of order";
    EXPECT_EQ(doc->Line().m_line.nReceived, 0);
}

}  // namespace
}  // namespace kvtest
