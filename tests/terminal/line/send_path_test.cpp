// The send path over a scripted telnet connection: SO/SI, the send buffer, delays, CR handling, local
// echo, wide text, and the telnet out-queue with its errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Sends through the line's various entry points and checks what reaches a scripted socket:
// socket.sent holds the bytes in order, socket.writes the size of each write, and lines.log the
// order of pauses and echoes. Bytes pass the shift conversion and the send buffer, if these are
// on, before they go to the socket, and what the socket does not take waits in a queue. The
// sendScript entries play short, blocked and failed sends, and ui.answers replies to the question
// that some errors raise. Buffered bytes need FlushSendBuffer before they can be checked.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    // The values arrive as int because 0xB1 in a braced list of char would be a narrowing error
    // where char is signed; the cast keeps the byte.
    for (int v : values) out += static_cast<char>(v);
    return out;
}

struct ShiftCase {
    const char* name;
    int kanji;
    bool siso;
    std::string input;
    std::string expected;
};

class ShiftTest : public LineFixture, public ::testing::WithParamInterface<ShiftCase> {};

// The shift state lasts from one SendLineByte call to the next: a run of high bytes gets a single
// 0x0E before it, and 0x0F comes only when a low byte follows.
TEST_P(ShiftTest, HighBytesAreShiftedOutInJisCodes) {
    const ShiftCase& c = GetParam();
    MakeTelnet();
    doc->m_nKanjiCode = c.kanji;
    doc->m_bSiSo = c.siso;
    doc->Line().m_bSendBuffered = true;
    for (char b : c.input) ASSERT_TRUE(doc->Line().SendLineByte(static_cast<uint8_t>(b)));
    ASSERT_TRUE(doc->Line().FlushSendBuffer());
    EXPECT_EQ(socket.sent, c.expected);
}

// A shifted byte loses its top bit: 0xB1 goes out as 0x31 and 0xDF as 0x5F. Input that ends in
// katakana gets no closing 0x0F. Shift JIS and EUC pass unchanged even with the option on.
const ShiftCase kShiftCases[] = {
    {"katakana_then_ascii", KANJI_NEW_JIS, true, Bytes({0xB1, 0xB2, 'A'}),
     Bytes({0x0E, 0x31, 0x32, 0x0F, 'A'})},
    {"ascii_then_katakana", KANJI_OLD_JIS, true, Bytes({'A', 0xB1}), Bytes({'A', 0x0E, 0x31})},
    {"nec_jis_shifts_too", KANJI_NEC_JIS, true, Bytes({0xDF, 'x'}), Bytes({0x0E, 0x5F, 0x0F, 'x'})},
    {"shift_jis_unchanged", KANJI_SJIS, true, Bytes({0xB1, 0xB2}), Bytes({0xB1, 0xB2})},
    {"euc_unchanged", KANJI_EUC, true, Bytes({0xB1}), Bytes({0xB1})},
    {"option_off_unchanged", KANJI_NEW_JIS, false, Bytes({0xB1, 'A'}), Bytes({0xB1, 'A'})},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShiftTest, ::testing::ValuesIn(kShiftCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineFixture, RawBytesBypassShiftingAndTheOptionComesBack) {
    MakeTelnet();
    doc->m_nKanjiCode = KANJI_NEW_JIS;
    doc->m_bSiSo = true;
    // High bytes under a JIS code with the option on, which SendLineByte would shift; in a telnet
    // command that would destroy the 0xFF.
    const uint8_t raw[] = {0xFF, 0xFB, 0x18, 0xB1};
    ASSERT_TRUE(doc->Line().SendRawBytes(raw, 4));
    EXPECT_EQ(socket.sent, Bytes({0xFF, 0xFB, 0x18, 0xB1}));
    EXPECT_EQ(socket.writes, std::vector<std::size_t>{4});
    // SendRawBytes must leave the option as it was, and its high bytes must not count as a shift,
    // or later text would start in the wrong state.
    EXPECT_TRUE(doc->m_bSiSo);
    EXPECT_FALSE(doc->Emulator().m_bShiftOut);
}

TEST_F(LineFixture, TheByteAfterAFullBufferFlushesItFirst) {
    MakeTelnet();
    doc->Line().m_bSendBuffered = true;
    for (int i = 0; i < kSendBufferBytes; ++i) ASSERT_TRUE(doc->Line().SendLineByte('a'));
    // Exactly filling the buffer writes nothing; only the 2001st byte forces the first 2000 out.
    EXPECT_TRUE(socket.writes.empty());
    ASSERT_TRUE(doc->Line().SendLineByte('b'));
    EXPECT_EQ(socket.writes, std::vector<std::size_t>{2000});
    // This flush only makes room, so buffering goes on and 'b' waits. The explicit FlushSendBuffer
    // below also turns buffering off.
    EXPECT_TRUE(doc->Line().m_bSendBuffered);
    ASSERT_TRUE(doc->Line().FlushSendBuffer());
    EXPECT_EQ(socket.writes, (std::vector<std::size_t>{2000, 1}));
    EXPECT_EQ(socket.sent, std::string(2000, 'a') + "b");
    EXPECT_FALSE(doc->Line().m_bSendBuffered);
    EXPECT_EQ(doc->Line().m_nSendCount, 0);
}

// MakeTelnet is left out on purpose, so the document has no open line.
TEST_F(LineFixture, SendingOffLineSaysSoAndSendsNothing) {
    doc->Line().SendData("x", 1, false);
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:オンラインではありません|19"});
}

TEST_F(LineFixture, KeyboardLockedByTheHostSendsNothingQuietly) {
    MakeTelnet();
    doc->Emulator().m_bKeyboardUnlocked = false;
    doc->Line().SendData("x", 1, false);
    EXPECT_TRUE(socket.sent.empty());
    // Unlike sending off line, a locked keyboard gives no status text either.
    EXPECT_TRUE(lines.log.empty());
}

// Two bytes are given and three go out in one write, while the echo shows only the two that were
// given.
TEST_F(LineFixture, CrGoesOutAsCrLfButIsEchoedAlone) {
    MakeTelnet();
    doc->m_bSendCrLf = true;
    doc->m_bLocalEcho = true;
    doc->Line().SendData("a\r", 2, true);
    EXPECT_EQ(socket.sent, "a\r\n");
    EXPECT_EQ(socket.writes, std::vector<std::size_t>{3});
    EXPECT_EQ(lines.Entries("show"), std::vector<std::string>{"show:a\r|c"});
}

TEST_F(LineFixture, CharacterDelayWaitsBeforeEachByteAndWritesThemOneByOne) {
    MakeTelnet();
    doc->m_bSendCrLf = true;
    doc->m_bLocalEcho = true;
    doc->m_wCharDelay = 5;
    doc->Line().SendData("a\r", 2, true);
    // A delay of 5 is pumped as 50, and each byte is echoed after its own wait. There are two
    // waits but three writes: the LF added after the CR gets no wait of its own.
    EXPECT_EQ(lines.log, (std::vector<std::string>{"pump:50", "show:a", "pump:50", "show:\r"}));
    EXPECT_EQ(socket.sent, "a\r\n");
    EXPECT_EQ(socket.writes, (std::vector<std::size_t>{1, 1, 1}));
}

TEST_F(LineFixture, CommandStringDelayIsFourTimesLongerBeforeACr) {
    MakeTelnet();
    doc->Line().m_bTelnetBinaryActive = true;  // no NUL after a CR
    ASSERT_TRUE(doc->Line().SendLineString("at\r", 3, 100));
    // The wait comes before the byte, so the 400 stands last, ahead of the CR.
    EXPECT_EQ(lines.log, (std::vector<std::string>{"sleep:100", "sleep:100", "sleep:400"}));
    EXPECT_EQ(socket.writes, (std::vector<std::size_t>{1, 1, 1}));
    lines.log.clear();
    ASSERT_TRUE(doc->Line().SendLineString("ATZ\r", 4, 0));
    EXPECT_TRUE(lines.log.empty());
    // With no delay the string is not split up: all four bytes leave in one write.
    EXPECT_EQ(socket.writes.back(), 4u);
}

TEST_F(LineFixture, WideTextGoesOutAsUtf8) {
    MakeTelnet();
    // The count passed below is in UTF-16 units, not characters. 0x3042 becomes three bytes, the
    // pair D83D DE00 becomes one four-byte character, and the lone 0xDC00 becomes the replacement
    // character EF BF BD.
    const char16_t text[] = {u'A', 0x3042, 0xD83D, 0xDE00, 0xDC00, u'z'};
    doc->Line().SendWideText(text, 6);
    EXPECT_EQ(socket.sent, Bytes({'A', 0xE3, 0x81, 0x82, 0xF0, 0x9F, 0x98, 0x80, 0xEF, 0xBF, 0xBD, 'z'}));
}

TEST_F(LineFixture, ByteWriterRefusesAClosedOrBusyLine) {
    EXPECT_FALSE(doc->Line().SendLineByte('a'));  // a COM line that is not open
    MakeTelnet();
    doc->Line().m_line.bUseTapi = true;
    lines.tapiBusy = true;
    EXPECT_FALSE(doc->Line().SendLineByte('a'));
    lines.tapiBusy = false;
    EXPECT_TRUE(doc->Line().SendLineByte('a'));
    // A single "a" shows that the bytes refused earlier were dropped and not kept for later.
    EXPECT_EQ(socket.sent, "a");
}

TEST_F(LineFixture, PeerGoneClosesTheSocketWithoutAQuestion) {
    MakeTelnet();
    // ENOTCONN means that the connection is already gone, so trying again is pointless and no
    // question is asked.
    socket.sendScript = {ScriptedSocket::Failed(ENOTCONN)};
    EXPECT_FALSE(doc->Line().SendLineString("ls\r", 3, 0));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(lines.Entries("closeSocket").size(), 1u);
    EXPECT_EQ(doc->Line().m_line.sock, -1);
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_FALSE(doc->IsLineOpen());
    // The route for socket 7 must go with the socket, or a later event for that number would still
    // find this document.
    EXPECT_EQ(lines.Routes().sockets.Find(7), nullptr);
}

TEST_F(LineFixture, OtherSendErrorAsksAndNoClosesTheSocket) {
    MakeTelnet();
    socket.sendScript = {ScriptedSocket::Failed(EPIPE)};
    ui.answers = {MsgResult::No};
    EXPECT_FALSE(doc->Line().SendLineString("x", 1, 0));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The message carries the errno value; EPIPE is 32.
    EXPECT_NE(ui.messages[0].find("(GetLastError = 32)"), std::string::npos);
    EXPECT_EQ(ui.icons[0], MsgIcon::Stop);
    EXPECT_EQ(doc->Line().m_line.sock, -1);
}

TEST_F(LineFixture, OtherSendErrorAnsweredYesTriesAgain) {
    MakeTelnet();
    socket.sendScript = {ScriptedSocket::Failed(ECONNRESET)};
    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(doc->Line().SendLineString("xy", 2, 0));
    // The failed send took nothing, so the retry sends both bytes, once, on the same socket.
    EXPECT_EQ(socket.sent, "xy");
    EXPECT_EQ(doc->Line().m_line.sock, 7);
}

// A peer that takes part of a send: the rest waits in order, and later sends queue behind it.
TEST_F(LineFixture, ShortSendsKeepTheirOrderUntilTheSocketIsWritable) {
    MakeTelnet();
    // The first send takes "abc", then the socket blocks with "def" left over. "gh" must join the
    // queue behind it and not overtake it, which makes five bytes waiting.
    socket.sendScript = {ScriptedSocket::Took(3), ScriptedSocket::WouldBlock(), ScriptedSocket::WouldBlock()};
    EXPECT_TRUE(doc->Line().SendLineString("abcdef", 6, 0));
    EXPECT_EQ(socket.sent, "abc");
    EXPECT_EQ(doc->Line().SocketBytesQueued(), 3u);
    // One request for the writable event is enough; OnSocketWritable then empties the queue.
    EXPECT_EQ(socket.writableRequests, 1);
    EXPECT_TRUE(doc->Line().SendLineString("gh", 2, 0));
    EXPECT_EQ(socket.sent, "abc");
    EXPECT_EQ(doc->Line().SocketBytesQueued(), 5u);
    doc->Line().OnSocketWritable();
    EXPECT_EQ(socket.sent, "abcdefgh");
    EXPECT_EQ(doc->Line().SocketBytesQueued(), 0u);
}

// The question after a failed send lets the program run; a key typed meanwhile goes after the rest.
TEST_F(LineFixture, SendMadeDuringTheErrorQuestionGoesAfterTheRest) {
    MakeTelnet();
    socket.sendScript = {ScriptedSocket::Took(2), ScriptedSocket::Failed(EPIPE)};
    ui.answers = {MsgResult::Yes};
    // Runs a second send inside the first, which still holds "cd" after "ab" was taken. "Z" may
    // only join the queue, so that the retry after Yes gives "abcdZ".
    ui.during = [&](const std::string&) { doc->Line().SendLineString("Z", 1, 0); };
    EXPECT_TRUE(doc->Line().SendLineString("abcd", 4, 0));
    EXPECT_EQ(socket.sent, "abcdZ");
}

TEST_F(LineFixture, AStalledPeerCannotMakeTheQueueGrowWithoutBound) {
    MakeTelnet();
    for (int i = 0; i < 4; ++i) socket.sendScript.push_back(ScriptedSocket::WouldBlock());
    // 4 << 20 is 4194304 bytes. The whole block is accepted although the socket takes none of it,
    // and that fills the queue.
    const std::vector<uint8_t> block(std::size_t{4} << 20, 'q');
    EXPECT_TRUE(doc->Line().SocketSend(block.data(), static_cast<int>(block.size())));
    const uint8_t one = 'r';
    // One byte more is refused, and the queue keeps its size: the refused byte is not added and
    // nothing already waiting is thrown away.
    EXPECT_FALSE(doc->Line().SocketSend(&one, 1));
    EXPECT_EQ(doc->Line().SocketBytesQueued(), block.size());
}

}  // namespace
}  // namespace kvtest
