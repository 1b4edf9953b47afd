// Received text on the user-interface thread: the one consumer that gets it, the macro's copy, the
// telnet reader during transfers.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Puts bytes into a scripted telnet socket, calls ReceiveLineData and checks where they end up.
// The raw chunk shows in lines.received, the emulator's converted text goes to at most one
// consumer and is logged in lines.consumers as "name:text", and a running macro gets its own copy
// in lines.macroBuffer. MakeTelnet comes first in each test, then the flags that choose the path,
// then socket.incoming and the call. With bTransfer set the data goes into abReceive instead, and
// neither the terminal nor the consumers see it.
struct ConsumerCase {
    const char* name;
    bool dialling;
    bool connectingDialog;
    bool autoLogin;
    bool capture;
    bool sendTextWindow;
    bool initModem;
    const char* expected;  // the one consumer, or "" for none
};

class ConsumerOrderTest : public LineFixture, public ::testing::WithParamInterface<ConsumerCase> {};

TEST_P(ConsumerOrderTest, TheFirstWaitingConsumerAloneGetsTheText) {
    const ConsumerCase& c = GetParam();
    MakeTelnet();
    // Dialling alone does not select the dial watcher: the connecting dialog must be up too, or
    // the text falls through to the next waiting consumer.
    doc->m_bDialling = c.dialling;
    lines.connectingDialog = c.connectingDialog;
    doc->m_bAutoLoginRunning = c.autoLogin;
    doc->Line().m_bCaptureReply = c.capture;
    lines.sendTextWindow = c.sendTextWindow;
    doc->m_bInitModemRunning = c.initModem;
    socket.incoming = "BUSY\r\n";
    EXPECT_TRUE(doc->Line().ReceiveLineData());

    std::vector<std::string> expected;
    // The capture is a string kept by the line, not a logged consumer, so expected stays empty
    // here and the last check proves that nobody else got the text as well.
    if (std::string(c.expected) == "capture") {
        EXPECT_EQ(doc->Line().m_strReplyCapture, "BUSY\r\n");
    } else {
        EXPECT_TRUE(doc->Line().m_strReplyCapture.empty());
        if (*c.expected) expected.push_back(std::string(c.expected) + ":BUSY\r\n");
    }
    EXPECT_EQ(lines.consumers, expected);
}

// The rows fix the order dial, login, capture, sendtext, init. Each one leaves later consumers
// waiting where it can, so a swapped pair shows up as the wrong name.
const ConsumerCase kConsumerCases[] = {
    {"dial_watcher_before_everyone", true, true, true, true, true, true, "dial"},
    {"busy_during_dial_with_send_text_open", true, true, false, false, true, false, "dial"},
    {"dialling_without_dialog_skips_the_watcher", true, false, true, false, true, true, "login"},
    {"login_before_capture", false, false, true, true, true, true, "login"},
    {"capture_before_send_text", false, false, false, true, true, true, "capture"},
    {"send_text_before_modem_init", false, false, false, false, true, true, "sendtext"},
    {"modem_init_last", false, false, false, false, false, true, "init"},
    {"nobody_waits", false, false, false, false, false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsumerOrderTest, ::testing::ValuesIn(kConsumerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is tested on the length already stored, before the new text is added. With 500 stored,
// "y" is appended and makes 501; the next call finds 501, drops it all, keeps only "login:" and
// ends the capture.
TEST_F(LineFixture, ReplyCaptureStopsAfterFiveHundredCharactersAndKeepsTheLatestText) {
    MakeTelnet();
    doc->Line().m_bCaptureReply = true;
    lines.sendTextWindow = true;
    doc->Line().m_strReplyCapture = std::string(500, 'x');
    socket.incoming = "y";
    doc->Line().ReceiveLineData();
    // 500 is not more than 500: appended.
    EXPECT_EQ(doc->Line().m_strReplyCapture, std::string(500, 'x') + "y");
    // Going past the limit does not end the capture by itself; only the next text does.
    EXPECT_TRUE(doc->Line().m_bCaptureReply);
    socket.incoming = "login:";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(doc->Line().m_strReplyCapture, "login:");
    EXPECT_FALSE(doc->Line().m_bCaptureReply);
    // The text that ended the capture still belonged to it, so the waiting send-text window must
    // not get it too.
    EXPECT_TRUE(lines.consumers.empty());
    // Capture over: the send-text window gets the next text.
    socket.incoming = "$ ";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.consumers, std::vector<std::string>{"sendtext:$ "});
}

// The emulator of these tests shows every byte upper-cased and drops NULs, so converted and raw text
// differ.
int UpperCaseEmulator(CKvlDoc&, char* out, int outSize, const uint8_t* in, int count) {
    // The result can be shorter than the input: the five bytes of "ok\0go" give n = 4, so callers
    // must use the returned count and not the input's.
    int n = 0;
    for (int i = 0; i < count && n < outSize; ++i)
        if (in[i] != 0) out[n++] = static_cast<char>(std::toupper(in[i]));
    return n;
}

struct MacroCase {
    const char* name;
    int mode;
    // When false, a macro is running but lines.macroDoc is null, so this terminal must not feed
    // it.
    bool bound;
    std::string expected;
};

class MacroFeedTest : public LineFixture, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(MacroFeedTest, TheBoundMacroGetsTheTextItAskedFor) {
    const MacroCase& c = GetParam();
    MakeTelnet();
    lines.emulator = UpperCaseEmulator;
    lines.macroRunning = true;
    lines.macroDoc = c.bound ? doc.get() : nullptr;
    doc->Line().m_nMacroBufferMode = c.mode;
    // The explicit length keeps the NUL; built from the bare literal, the string would end after
    // "ok".
    socket.incoming = std::string("ok\0go", 5);
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.macroBuffer, c.expected);
}

// Mode 0 is told from the raw modes by its upper case, mode 1 from mode 2 by the NUL that it
// keeps.
const MacroCase kMacroCases[] = {
    {"mode_0_converted_text", 0, true, "OKGO"},
    {"mode_1_raw_bytes_with_nul", 1, true, std::string("ok\0go", 5)},
    {"mode_2_raw_bytes_without_nul", 2, true, "okgo"},
    {"mode_5_as_mode_2", 5, true, "okgo"},
    {"not_the_macros_terminal", 0, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacroFeedTest, ::testing::ValuesIn(kMacroCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One chunk, three views: the macro gets "ab" without the NUL, the send-text window the converted
// "AB", and lines.received all three raw bytes. The macro's mode must change nothing but the
// macro's copy.
TEST_F(LineFixture, MacroRawModeStillShowsTheConvertedTextToTheConsumers) {
    MakeTelnet();
    lines.emulator = UpperCaseEmulator;
    lines.macroRunning = true;
    lines.macroDoc = doc.get();
    lines.sendTextWindow = true;
    doc->Line().m_nMacroBufferMode = 2;
    socket.incoming = std::string("a\0b", 3);
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.macroBuffer, "ab");
    EXPECT_EQ(lines.consumers, std::vector<std::string>{"sendtext:AB"});
    EXPECT_EQ(lines.received, std::string("a\0b", 3));
}

TEST_F(LineFixture, MacroEchoBackSendsTheConvertedTextToTheLine) {
    MakeTelnet();
    lines.emulator = UpperCaseEmulator;
    lines.macroRunning = true;
    // What goes back is the emulator's output, not the received bytes: "echo" comes in and "ECHO"
    // goes out.
    doc->Line().m_bMacroEchoBack = true;
    socket.incoming = "echo";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(socket.sent, "ECHO");
    // Without a running macro nothing goes back.
    lines.macroRunning = false;
    socket.incoming = "more";
    doc->Line().ReceiveLineData();
    // socket.sent accumulates, so an unchanged "ECHO" means that the second chunk was not sent
    // back.
    EXPECT_EQ(socket.sent, "ECHO");
}

TEST_F(LineFixture, NothingIsTakenWhileTheEmulatorReadsAStartSequence) {
    MakeTelnet();
    lines.readingProtocolStart = true;
    socket.incoming = "B00";
    doc->Line().ReceiveLineData();
    // The bytes must stay in the socket, not just go unprocessed, because the emulator is reading
    // the same stream; taking them here would tear a hole in its start sequence.
    EXPECT_EQ(socket.receives, 0);
    EXPECT_EQ(socket.incoming, "B00");
    lines.readingProtocolStart = false;
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.received, "B00");
}

TEST_F(LineFixture, ReceiveLampLightsForEachChunk) {
    MakeTelnet();
    socket.incoming = "abc";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(lines.receiveLamps, 1);
    // An empty read must leave the lamp count at 1.
    doc->Line().ReceiveLineData();  // nothing came
    EXPECT_EQ(lines.receiveLamps, 1);
}

TEST_F(LineFixture, ClosedTelnetSocketTakesNothing) {
    MakeTelnet();
    doc->Line().m_line.sock = -1;
    socket.incoming = "late";
    // A closed socket is not reported as a failure: the call returns true without trying to
    // receive, even though bytes are waiting.
    EXPECT_TRUE(doc->Line().ReceiveLineData());
    EXPECT_EQ(socket.receives, 0);
    EXPECT_TRUE(lines.received.empty());
}

// During a transfer the telnet reader strips the commands and leaves the data for the transfer.
TEST_F(LineFixture, TelnetBytesForATransferLoseTheirCommands) {
    MakeTelnet();
    doc->Line().m_line.bTransfer = true;
    // Two bytes are already in the buffer, so the test also shows that new data is added behind
    // them and does not overwrite them.
    doc->Line().m_line.nReceived = 2;
    doc->Line().m_line.abReceive[0] = 'o';
    doc->Line().m_line.abReceive[1] = 'k';
    // IAC IAC is a data 0xFF; IAC WILL ECHO (FF FB 01) is a command.
    int state = 0;
    // The answer decides the fate of each byte: 0 keeps it as data, 1 drops it as part of a
    // command, 2 stands for an escaped 0xFF, which is stored once. For the input below the answers
    // are 0, 1, 2, 0, 1, 1, 1, 0, so A, FF, B and C remain.
    lines.telnetCommand = [&](uint8_t b) {
        if (state == 0) {
            if (b != 0xFF) return 0;
            state = 1;
            return 1;
        }
        if (state == 1 && b == 0xFF) {
            state = 0;
            return 2;
        }
        if (state == 1) {
            state = 2;
            return 1;
        }
        state = 0;
        return 1;
    };
    // The literal is split because a hex escape takes every hex digit that follows, and B and C
    // are hex digits: "\xFFB" would be read as one escape.
    socket.incoming = std::string(
        "A\xFF\xFF"
        "B\xFF\xFB\x01"
        "C",
        8);
    // Cleared first, so that finding it set afterwards proves that this call signalled the data.
    doc->Line().m_line.hDataEvent.Reset();
    doc->Line().ReceiveLineData();
    // Two bytes from before plus four of the eight that came in.
    ASSERT_EQ(doc->Line().m_line.nReceived, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc->Line().m_line.abReceive.data()), 6),
              "okA\xFF"
              "BC");
    EXPECT_TRUE(doc->Line().m_line.hDataEvent.IsSet());
    EXPECT_TRUE(lines.received.empty());
    EXPECT_TRUE(lines.consumers.empty());
    EXPECT_EQ(lines.receiveLamps, 1);
}

TEST_F(LineFixture, TransferReaderNeverOverfillsTheBuffer) {
    MakeTelnet();
    doc->Line().m_line.bTransfer = true;
    // Leaves room for three bytes, fewer than the five that are waiting.
    doc->Line().m_line.nReceived = kReceiveBufferBytes - 3;
    socket.incoming = "12345";
    doc->Line().ReceiveLineData();
    EXPECT_EQ(doc->Line().m_line.nReceived, kReceiveBufferBytes);
    // The reader asks for no more than fits: "123" is taken, and "45" stays in the socket for a
    // later call and is not lost.
    EXPECT_EQ(socket.incoming, "45");
}

}  // namespace
}  // namespace kvtest
