// A telnet host that writes its last lines and closes at once: every byte it sent before the close
// reaches the emulator, the ring and the log, and the log holds all of it by the time the disconnect
// has closed it. The host's close comes in the ways a real one's does (an orderly end, the end in the
// same segment as the data, a reset), and while the terminal is still busy with the first chunk, so
// that the end is already waiting in the socket behind bytes not yet read. The socket events reach the
// document through the main window's router, as in the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/routing/line_router.h"
#include "terminal/line_messages.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/telnet_test_support.h"
#include "tests/terminal/term_log_support.h"

namespace kvtest {
namespace {

// The document's own emulator, log and disconnect, and a seam in the emulator's chunk.
class ClosingTelnetHost : public TelnetLineHost {
  public:
    ClosingTelnetHost() { realEmulator = true; }
    int ProcessReceivedBytes(CKvlDoc& doc, char* out, int outSize, const uint8_t* in, int count, bool local,
                             bool convert) override {
        if (duringChunk) duringChunk();
        return TelnetLineHost::ProcessReceivedBytes(doc, out, outSize, in, count, local, convert);
    }
    void StartLog(CKvlDoc& doc) override { LineHost::StartLog(doc); }
    void OnLineDisconnected(CKvlDoc& doc) override {
        ++disconnects;
        receivedAtDisconnect = received.size();
        LineHost::OnLineDisconnected(doc);
        loggingAfterDisconnect = doc.m_bLogging;
        if (afterDisconnect) afterDisconnect();
    }

    std::function<void()> duringChunk;
    std::function<void()> afterDisconnect;
    int disconnects = 0;
    std::size_t receivedAtDisconnect = 0;
    bool loggingAfterDisconnect = true;
};

// How the host writes its lines and ends.
enum class HostEnd {
    kFin,          // close() after reading what the terminal sent: an orderly end
    kFinWithData,  // the last data and the end in one segment (the socket corked until the end)
    // close() with the terminal's negotiation still unread: a reset. The system may throw away bytes
    // still on their way when the reset overtakes them, so only what did arrive is owed.
    kReset,
};

struct CloseCase {
    const char* name;
    int lines;
    // Bytes per send; 0 sends line by line.
    int piece;
    HostEnd end;
    // The lines after the first send, and the end, go while the terminal processes its first chunk.
    bool whileBusy;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

std::string HostLine(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "LINE %04d\r\n", n);
    return text;
}

class TelnetCloseTest : public ProfileAppFixture, public ::testing::WithParamInterface<CloseCase> {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        ASSERT_TRUE(listener.ok()) << listener.Error();
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, std::to_string(listener.port()));
        doc->m_nLogMode = 1;
        doc->m_strLogName = "host";
        RecordingAttempt attempt;
        ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
        ASSERT_TRUE(RunUntil(loop, [&] { return attempt.Ended(); }));
        ASSERT_EQ(attempt.connects, 1);
        peer = listener.Accept(5000);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(doc->StartLog(), 0);
        ASSERT_TRUE(doc->m_bLogging);
    }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        doc.reset();
        ProfileAppFixture::TearDown();
    }

    bool PeerSends(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(peer, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Sends `text` as the case says, then ends the connection.
    void PeerSendsAndEnds(const std::string& text, const CloseCase& c) {
        const int one = 1;
        // Each send goes out as it is made (a reset would throw away what the host still held back),
        // or, corked, everything waits for the end.
        if (c.end == HostEnd::kFinWithData)
            ::setsockopt(peer, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
        else
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (c.piece == 0) {
            for (std::size_t at = 0; at < text.size(); at += HostLine(1).size())
                ASSERT_TRUE(PeerSends(text.substr(at, HostLine(1).size())));
        } else {
            for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(c.piece))
                ASSERT_TRUE(PeerSends(text.substr(at, static_cast<std::size_t>(c.piece))));
        }
        if (c.end == HostEnd::kFinWithData) {
            ::shutdown(peer, SHUT_WR);
        } else if (c.end == HostEnd::kFin) {
            // What the terminal sent is read, so that the close is an orderly one.
            char sink[256];
            while (::recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        ::close(peer);
        peer = -1;
        // The end has reached the terminal's socket before the terminal goes on.
        pollfd p{doc->Line().m_line.sock, POLLRDHUP, 0};
        ::poll(&p, 1, 2000);
    }
    std::string LogText() const { return ReadFileBytes(log.logFolder + "host.LOG"); }
    // The ring's lines from the first one, CR LF after each, the line being written last.
    std::string RingText() const {
        std::string text;
        const TermScreen& screen = doc->Screen();
        for (int line = 0; line <= screen.RingLastLine(); ++line) {
            std::string row(screen.GetLineText(RingLine(line)), kRingLineBytes);
            row.resize(std::min(row.find('\0'), row.size()));
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (!row.empty()) text += row + "\r\n";
        }
        return text;
    }

    TestLogHost log;
    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    ClosingTelnetHost lines;
    Listener listener;
    std::unique_ptr<CKvlDoc> doc;
    int peer = -1;
};

TEST_P(TelnetCloseTest, EveryByteBeforeTheCloseReachesTheScreenAndTheClosedLog) {
    const CloseCase& c = GetParam();
    std::string text;
    for (int n = 1; n <= c.lines; ++n) text += HostLine(n);
    const std::string first = HostLine(1);
    std::string logAtDisconnect;
    lines.afterDisconnect = [&] { logAtDisconnect = LogText(); };

    bool sent = false;
    if (c.whileBusy) {
        lines.duringChunk = [&] {
            if (std::exchange(sent, true)) return;
            PeerSendsAndEnds(text.substr(first.size()), c);
        };
        ASSERT_TRUE(PeerSends(first));
    } else {
        PeerSendsAndEnds(text, c);
    }
    ASSERT_TRUE(RunUntil(loop, [&] { return lines.disconnects > 0; }));
    // Anything more would come after the end.
    RunUntil(
        loop, [] { return false; }, 50);

    EXPECT_EQ(lines.disconnects, 1);
    // What the emulator was given: everything, or after a reset what came before it.
    const std::string& got = lines.received;
    if (c.end == HostEnd::kReset) {
        EXPECT_EQ(text.compare(0, got.size(), got), 0) << "the emulator was given bytes the host never sent";
        EXPECT_GE(got.size(), first.size());
    } else {
        EXPECT_TRUE(got == text) << "the emulator was given " << got.size() << " of " << text.size()
                                 << " bytes";
    }
    EXPECT_EQ(lines.receivedAtDisconnect, got.size()) << "bytes came after the disconnect";
    EXPECT_FALSE(lines.loggingAfterDisconnect);
    EXPECT_TRUE(logAtDisconnect == got)
        << "the closed log holds " << logAtDisconnect.size() << " of the " << got.size() << " bytes received";
    if (c.end != HostEnd::kReset) {
        EXPECT_TRUE(RingText().find(HostLine(c.lines)) != std::string::npos)
            << "the ring lacks the host's last line";
    }
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_LT(doc->Line().m_line.sock, 0);
}

// Twelve hundred lines are more than one receive buffer takes.
INSTANTIATE_TEST_SUITE_P(
    HostEnds, TelnetCloseTest,
    ::testing::Values(CloseCase{"LinesThenTheEndWhileBusy", 30, 0, HostEnd::kFin, true},
                      CloseCase{"TheEndRightAfterOneWrite", 30, 30 * 11, HostEnd::kFin, false},
                      CloseCase{"SmallSegmentsOverSeveralBuffersWhileBusy", 1200, 7, HostEnd::kFin, true},
                      CloseCase{"DataAndTheEndInOneSegment", 30, 0, HostEnd::kFinWithData, false},
                      CloseCase{"DataAndTheEndInOneSegmentWhileBusy", 1200, 0, HostEnd::kFinWithData, true},
                      CloseCase{"AResetAfterTheLinesWhileBusy", 1200, 0, HostEnd::kReset, true},
                      CloseCase{"AResetRightAfterOneWrite", 30, 30 * 11, HostEnd::kReset, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvtest
