// The telnet command machine: answers to the host's option requests, our own requests answered, data
// bytes 0xFF, two-byte commands, the terminal-type sub-negotiation, the trace, binary mode, 0xFF on
// the send side and the connection kind.
#include <gtest/gtest.h>

#include <string>

#include "terminal/global_settings.h"
#include "tests/terminal/allocation_hook.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

using namespace telnet;

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

class TelnetOptionsTest : public BasicLineFixture<TelnetLineHost> {
  protected:
    void SetUp() override {
        BasicLineFixture::SetUp();
        if (HasFatalFailure()) return;
        MakeTelnet();
        doc->m_nKanjiCode = KANJI_SJIS;
        lines.realEmulator = true;
    }
    void TearDown() override {
        g_bPrintTelnetOptions = false;
        BasicLineFixture::TearDown();
    }
    // Feeds the bytes through the machine; the verdicts in order.
    std::vector<int> Feed(const std::string& bytes) {
        std::vector<int> verdicts;
        for (char c : bytes) verdicts.push_back(doc->Line().HandleTelnetCommand(static_cast<uint8_t>(c)));
        return verdicts;
    }
    // The bytes through the whole emulator; the text it gives back.
    std::string Receive(const std::string& bytes) {
        char out[512];
        const int n =
            doc->ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int>(bytes.size()), false, false);
        return std::string(out, static_cast<std::size_t>(n));
    }
};

struct AnswerCase {
    const char* name;
    int verb;
    int option;
    bool binarySetting;
    bool transfer;
    int answerVerb;
};

TEST_F(TelnetOptionsTest, AnswersEveryRequestAsTheTableSays) {
    const AnswerCase cases[] = {
        {"will binary, off", kWill, kOptBinary, false, false, kDont},
        {"will binary, on", kWill, kOptBinary, true, false, kDo},
        {"wont binary during a transfer", kWont, kOptBinary, false, true, kDo},
        {"will echo", kWill, kOptEcho, false, false, kDo},
        {"wont echo", kWont, kOptEcho, false, false, kDont},
        {"will sga", kWill, kOptSuppressGoAhead, false, false, kDo},
        {"wont sga", kWont, kOptSuppressGoAhead, false, false, kDo},
        {"will other", kWill, 31, false, false, kDont},
        {"wont other", kWont, 200, false, false, kDont},
        {"do ttype", kDo, kOptTerminalType, false, false, kWill},
        {"dont ttype", kDont, kOptTerminalType, false, false, kWont},
        {"do binary, on", kDo, kOptBinary, true, false, kWill},
        {"dont binary, off", kDont, kOptBinary, false, false, kWont},
        {"do sga", kDo, kOptSuppressGoAhead, false, false, kWill},
        {"dont sga", kDont, kOptSuppressGoAhead, false, false, kWill},
        {"do other", kDo, 31, false, false, kWont},
        {"do option 255", kDo, 255, false, false, kWont},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        socket.sent.clear();
        doc->Line().Telnet().m_abOurWill.fill(0);
        doc->Line().Telnet().m_abOurDo.fill(0);
        doc->m_bTelnetBinary = c.binarySetting;
        doc->Line().m_line.bTransfer = c.transfer;
        EXPECT_EQ(Feed(Bytes({kIac, c.verb, c.option})), (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(doc->Line().m_nCmdLen, 0);
        EXPECT_EQ(socket.sent, Bytes({kIac, c.answerVerb, c.option}));
    }
    doc->Line().m_line.bTransfer = false;
}

TEST_F(TelnetOptionsTest, TheHostsAnswerToOurRequestIsNotAnsweredAgain) {
    ASSERT_TRUE(doc->Line().SendTelnetOption(kWill, kOptTerminalType));
    EXPECT_EQ(doc->Line().Telnet().m_abOurWill[kOptTerminalType], kWill);
    socket.sent.clear();

    Feed(Bytes({kIac, kDo, kOptTerminalType}));
    EXPECT_EQ(socket.sent, "");
    EXPECT_EQ(doc->Line().Telnet().m_abOurWill[kOptTerminalType], 0);

    // Once cleared, the same request from the host is a new one and gets its answer.
    Feed(Bytes({kIac, kDo, kOptTerminalType}));
    EXPECT_EQ(socket.sent, Bytes({kIac, kWill, kOptTerminalType}));
}

TEST_F(TelnetOptionsTest, BinarySendingFollowsWhatWeAgreeToSend) {
    doc->m_bTelnetBinary = true;
    doc->Line().m_bTelnetBinaryActive = false;
    Feed(Bytes({kIac, kDo, kOptBinary}));
    EXPECT_TRUE(doc->Line().m_bTelnetBinaryActive);
    // The host's offer to send binary itself says nothing about our side.
    Feed(Bytes({kIac, kWill, kOptBinary}));
    EXPECT_TRUE(doc->Line().m_bTelnetBinaryActive);

    doc->m_bTelnetBinary = false;
    Feed(Bytes({kIac, kDo, kOptBinary}));
    EXPECT_FALSE(doc->Line().m_bTelnetBinaryActive);
}

TEST_F(TelnetOptionsTest, DataBytesAndTwoByteCommands) {
    // IAC IAC is one data byte 0xFF; a two-byte command is taken whole and answered with nothing.
    EXPECT_EQ(Feed(Bytes({kIac, kIac})), (std::vector<int>{1, 2}));
    for (int command = 240; command <= 249; ++command) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Feed(Bytes({kIac, command, 'A'})), (std::vector<int>{1, 1, 0}));
    }
    EXPECT_EQ(socket.sent, "");
    EXPECT_EQ(Feed("plain"), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(doc->Line().HandleTelnetCommand('x'), 0);

    // Off telnet lines every byte is data.
    doc->Line().m_line.bTelnet = false;
    EXPECT_EQ(Feed(Bytes({kIac, kWill, kOptEcho})), (std::vector<int>{0, 0, 0}));
}

TEST_F(TelnetOptionsTest, CommandsInsideTheEmulatorLeaveOnlyTheText) {
    EXPECT_EQ(Receive("x" + Bytes({kIac, 241}) + "Ay" + Bytes({kIac, kWill, kOptEcho}) + "z"), "xAyz");
    EXPECT_EQ(socket.sent, Bytes({kIac, kDo, kOptEcho}));

    // A printable option byte that arrives in the next chunk still belongs to its command: the machine
    // keeps the command open between the chunks.
    socket.sent.clear();
    EXPECT_EQ(Receive("ab" + Bytes({kIac, kWill})), "ab");
    EXPECT_GT(doc->Line().m_nCmdLen, 0);
    EXPECT_EQ(Receive("Mcd"), "cd");
    EXPECT_EQ(socket.sent, Bytes({kIac, kDont, 'M'}));
}

TEST_F(TelnetOptionsTest, SubNegotiationStaysOpenUntilIacSe) {
    std::string sb = Bytes({kIac, kSb, 99});
    for (int i = 0; i < 200; ++i) sb += static_cast<char>('a' + i % 26);
    // IAC IAC inside is a data byte and does not end it; only IAC SE does.
    sb += Bytes({kIac, kIac, kSe});
    for (char c : sb) {
        EXPECT_EQ(doc->Line().HandleTelnetCommand(static_cast<uint8_t>(c)), 1);
        EXPECT_GT(doc->Line().m_nCmdLen, 0);
    }
    EXPECT_EQ(Feed(Bytes({kIac, kSe})), (std::vector<int>{1, 1}));
    EXPECT_EQ(doc->Line().m_nCmdLen, 0);
    EXPECT_EQ(doc->Line().HandleTelnetCommand('q'), 0);
    EXPECT_EQ(socket.sent, "");
}

struct TypeCase {
    const char* name;
    int emulation;
    const char* key;  // a profile value to set, or null
    std::string value;
    std::string expected;  // the name sent; empty: nothing is sent
};

TEST_F(TelnetOptionsTest, TerminalTypeAnswersWithTheEmulationsName) {
    const TypeCase cases[] = {
        {"VT52 without a profile value", EMU_VT52, nullptr, "", "VT52"},
        {"VT100 without a profile value", EMU_VT100, nullptr, "", "VT100"},
        {"TTY without a profile value", EMU_TTY, nullptr, "", "UNKNOWN"},
        {"VT100 named in the profile", EMU_VT100, "TelnetTypeVT100", "xterm", "xterm"},
        {"a name of 246 characters", EMU_TTY, "TelnetTypeTTY", std::string(246, 'n'), std::string(246, 'n')},
        {"a name of 247 characters", EMU_TTY, "TelnetTypeTTY", std::string(247, 'n'), ""},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key != nullptr) app_->WriteProfileString("Settings", c.key, c.value);
        doc->m_nEmulation = c.emulation;
        for (int request = 0; request < 2; ++request) {
            socket.sent.clear();
            Feed(Bytes({kIac, kSb, kOptTerminalType, kSubSend, kIac, kSe}));
            EXPECT_EQ(socket.sent, c.expected.empty() ? std::string()
                                                      : Bytes({kIac, kSb, kOptTerminalType, kSubIs}) +
                                                            c.expected + Bytes({kIac, kSe}));
        }
    }
    // Another sub-negotiation is not answered.
    socket.sent.clear();
    Feed(Bytes({kIac, kSb, kOptTerminalType, kSubSend, 7, kIac, kSe}));
    Feed(Bytes({kIac, kSb, 31, kSubSend, kIac, kSe}));
    EXPECT_EQ(socket.sent, "");
}

TEST_F(TelnetOptionsTest, TraceShowsTheNegotiationAfterTheChunk) {
    g_bPrintTelnetOptions = true;
    platform::HeadlessEventLoop loop;
    lines.loop = &loop;
    EXPECT_EQ(Receive("a" +
                      Bytes({kIac, kWill, kOptEcho, kIac, kSb, kOptTerminalType, kSubSend, kIac, kSe, kIac,
                             kDo, 42}) +
                      "b"),
              "ab");
    // Nothing is shown while the emulator is at work on the chunk.
    EXPECT_TRUE(lines.Entries("show:").empty());
    loop.ProcessPending();
    EXPECT_EQ(lines.Entries("show:"),
              (std::vector<std::string>{"show:[Recv will ECHO]\r[Sent do ECHO]\r[Recv SB 24 1 SE]\r"
                                        "[Recv do 42]\r[Sent won't 42]\r"}));

    // Sent on its own, outside the emulator, a request is shown at once.
    lines.log.clear();
    doc->Line().SendTelnetOption(kWont, kOptBinary);
    EXPECT_EQ(lines.Entries("show:"), (std::vector<std::string>{"show:[Sent won't BINARY]\r"}));
    lines.loop = nullptr;
}

TEST_F(TelnetOptionsTest, ReceivedCommandsAndTheirAnswersAllocateNothing) {
    if (!AllocationHookInstalled()) GTEST_SKIP() << "no sanitizer runtime to count allocations";
    const std::string chunk = "text" + Bytes({kIac, kIac, kIac, kWill, kOptEcho, kIac, 241}) + "more" +
                              Bytes({kIac, kSb, 31, 1, 2, kIac, kSe, kIac, kDo, 42}) + "end\r\n";
    socket.sent.reserve(1 << 16);
    socket.writes.reserve(1 << 12);
    // The first chunk makes what is made once: the telnet state, the out-queue.
    Receive(chunk);
    char out[512];
    HookedAllocationCount count;
    for (int i = 0; i < 20; ++i)
        doc->ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(chunk.data()),
                                  static_cast<int>(chunk.size()), false, false);
    EXPECT_EQ(count.Stop(), 0);
    // A request repeated before we hear back is taken for the answer to ours: every other chunk answers.
    EXPECT_EQ(socket.sent.size(), 11u * 6u);
}

TEST(TelnetTrace, NamesVerbsAndOptions) {
    EXPECT_EQ(TelnetTraceLine(kDo, true, 3), "[Sent do SUPRESS GO AHEAD]\r");
    EXPECT_EQ(TelnetTraceLine(kDont, false, 5), "[Recv don't STATUS]\r");
    EXPECT_EQ(TelnetTraceLine(kWill, false, 6), "[Recv will TIMING MARK]\r");
    EXPECT_EQ(TelnetTraceLine(kWont, true, 34), "[Sent won't LINE MODE]\r");
    EXPECT_EQ(TelnetTraceLine(kWill, true, 24), "[Sent will TERMINAL TYPE]\r");
    EXPECT_EQ(TelnetTraceLine(kSb, true, 0), "[Sent unknown BINARY]\r");
    EXPECT_EQ(TelnetTraceLine(kDo, false, 1), "[Recv do ECHO]\r");
    EXPECT_EQ(TelnetTraceLine(kDo, false, 250), "[Recv do 250]\r");
}

TEST_F(TelnetOptionsTest, DataByte0xFFGoesDoubledButCommandsGoAsTheyAre) {
    ASSERT_TRUE(
        doc->Line().SendLineString("a\xff"
                                   "b",
                                   3, 0));
    EXPECT_EQ(socket.sent,
              "a\xff\xff"
              "b");
    socket.sent.clear();
    ASSERT_TRUE(doc->Line().SendTelnetOption(kWill, kOptBinary));
    EXPECT_EQ(socket.sent, Bytes({kIac, kWill, kOptBinary}));
}

TEST_F(TelnetOptionsTest, ConnectionKindChangesOnlyWhileTheLineIsClosed) {
    // Open: refused, but the kind it already has is no change.
    EXPECT_EQ(doc->Line().SetConnectionKind(CONN_COM), static_cast<int>(kIdsKindWhileOpen));
    EXPECT_EQ(doc->GetConnectionKind(), CONN_TELNET);
    EXPECT_EQ(doc->Line().SetConnectionKind(CONN_TELNET), 0);

    doc->Line().AttachLineSocket(nullptr);
    doc->Line().m_line.sock = -1;
    EXPECT_EQ(doc->Line().SetConnectionKind(CONN_COM), 0);
    EXPECT_EQ(doc->GetConnectionKind(), CONN_COM);
    // Without a telephony line device the telephony kind is a COM line.
    EXPECT_EQ(doc->Line().SetConnectionKind(CONN_TAPI), 0);
    EXPECT_EQ(doc->GetConnectionKind(), CONN_COM);
    EXPECT_EQ(doc->Line().SetConnectionKind(CONN_TELNET), 0);
    EXPECT_EQ(doc->GetConnectionKind(), CONN_TELNET);
}

}  // namespace
}  // namespace kvtest
