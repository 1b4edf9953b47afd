// The line I/O the engines share, through a virtual line: reading with time-outs, purging, batched and
// unbuffered writes (0xFF doubled on telnet, no batch over 2,000 bytes), the output queue's bound,
// notifications and their message form, the names asked for, and the bytes handed back at the end.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/transfer/xfer_rig.h"
#include "transfer/xfer_io.h"

namespace xfertest {
namespace {

struct IoRig {
    LineContext line;
    VirtualLine vl{line};
    std::unique_ptr<TransferContext> ctx = std::make_unique<TransferContext>();

    explicit IoRig(bool telnet = false) {
        line.bTelnet = telnet;
        line.sock = 42;
        line.nPort = 0x10005;  // only the low 16 bits travel
        InitTransferContext(ctx.get(), &line, &vl);
    }
    TransferContext* c() { return ctx.get(); }
};

TEST(XferRead, AZeroTimeOutWithNothingPendingAnswersAtOnce) {
    IoRig r;
    EXPECT_EQ(XferReadByte(r.c(), 0), XFER_ERR_TIMEOUT);
    EXPECT_EQ(r.vl.Now(), 0);
    EXPECT_EQ(XferReadByte(r.c(), 250), XFER_ERR_TIMEOUT);
    EXPECT_EQ(r.vl.Now(), 250);
}

TEST(XferSleep, APauseTakesItsTimeAndSaysWhetherACancelCameMeanwhile) {
    IoRig r;
    EXPECT_EQ(XferSleep(r.c(), 500), 0);
    EXPECT_EQ(r.vl.Now(), 500);
    r.vl.CancelAt(700);
    EXPECT_EQ(XferSleep(r.c(), 1000), XFER_ERR_CANCELLED);
    EXPECT_EQ(r.vl.Now(), 1500);  // the pause is whole; the cancel is seen after it
}

TEST(XferRead, BytesComeInOrderAndTheWholeBufferMovesAtOnce) {
    IoRig r;
    r.vl.DeliverAt(100, "abc");
    r.vl.DeliverAt(150, "de");
    EXPECT_EQ(XferReadByte(r.c(), 1000), 'a');
    EXPECT_EQ(r.vl.Now(), 100);
    EXPECT_EQ(r.c()->nRecvAvail, 2);
    EXPECT_EQ(XferReadByte(r.c(), 0), 'b');
    EXPECT_EQ(XferReadByte(r.c(), 0), 'c');
    EXPECT_EQ(XferReadByte(r.c(), 0), XFER_ERR_TIMEOUT);
    EXPECT_EQ(XferReadByte(r.c(), 1000), 'd');
    EXPECT_EQ(r.vl.Now(), 150);
    EXPECT_EQ(XferReadByte(r.c(), 10), 'e');
}

TEST(XferRead, ACancelWhileWaitingAnswersAtOnce) {
    IoRig r;
    r.vl.CancelAt(300);
    EXPECT_EQ(XferReadByte(r.c(), 10000), XFER_ERR_CANCELLED);
    EXPECT_EQ(r.vl.Now(), 300);
    // And every operation after it says so too.
    EXPECT_EQ(XferReadByte(r.c(), 0), XFER_ERR_CANCELLED);
    EXPECT_EQ(XferWaitData(r.c(), 100), XFER_ERR_CANCELLED);
    EXPECT_FALSE(XferWriteByte(r.c(), 'x'));
    EXPECT_TRUE(r.vl.Wire().empty());
    EXPECT_EQ(XferSleep(r.c(), 10), XFER_ERR_CANCELLED);
}

TEST(XferPurge, ThrowsAwayTheBatchTheBufferAndWhatHasArrived) {
    IoRig r;
    r.vl.DeliverAt(0, "old");
    EXPECT_EQ(XferReadByte(r.c(), 10), 'o');
    r.vl.DeliverAt(0, "stale");
    XferPurge(r.c());
    r.vl.DeliverAt(5, "new");
    EXPECT_EQ(XferReadByte(r.c(), 10), 'n');
}

TEST(XferWrite, SerialBytesGoOutOneByOneOrGatheredUntilTheFlush) {
    IoRig r;
    EXPECT_TRUE(XferWriteByte(r.c(), 'a'));
    EXPECT_TRUE(XferWriteByte(r.c(), 0xFF));
    ASSERT_EQ(r.vl.Writes().size(), 2u);
    r.c()->bBuffered = true;
    for (char ch : std::string("packet")) XferWriteByte(r.c(), static_cast<uint8_t>(ch));
    EXPECT_EQ(r.vl.Writes().size(), 2u);
    EXPECT_TRUE(XferFlush(r.c()));
    EXPECT_FALSE(r.c()->bBuffered);
    ASSERT_EQ(r.vl.Writes().size(), 3u);
    EXPECT_EQ(r.vl.Writes()[2].bytes, "packet");
    EXPECT_EQ(r.vl.Wire(), std::string("a\xff") + "packet");
    // An empty flush writes nothing.
    EXPECT_TRUE(XferFlush(r.c()));
    EXPECT_EQ(r.vl.Writes().size(), 3u);
}

TEST(XferWrite, TelnetDoublesEveryIacUnbufferedAndBuffered) {
    IoRig r(/*telnet=*/true);
    XferWriteByte(r.c(), 0xFF);
    ASSERT_EQ(r.vl.Writes().size(), 1u);
    EXPECT_EQ(r.vl.Writes()[0].bytes, "\xff\xff");
    r.c()->bBuffered = true;
    XferWriteByte(r.c(), 'x');
    XferWriteByte(r.c(), 0xFF);
    XferWriteByte(r.c(), 'y');
    XferFlush(r.c());
    EXPECT_EQ(r.vl.Writes()[1].bytes, "x\xff\xffy");
    const std::string block =
        "a\xff"
        "b\xff\xff";
    XferWriteBlock(r.c(), reinterpret_cast<const uint8_t*>(block.data()), block.size());
    EXPECT_EQ(r.vl.Writes()[2].bytes,
              "a\xff\xff"
              "b\xff\xff\xff\xff");
}

TEST(XferWrite, ABatchNeverExceeds2000BytesAndADoubledIacIsNeverSplit) {
    IoRig r(/*telnet=*/true);
    r.c()->bBuffered = true;
    for (int i = 0; i < 1999; ++i) XferWriteByte(r.c(), 'a');
    // The doubled IAC would not fit the last free byte: the batch goes first.
    XferWriteByte(r.c(), 0xFF);
    EXPECT_TRUE(r.c()->bBuffered);
    XferFlush(r.c());
    ASSERT_EQ(r.vl.Writes().size(), 2u);
    EXPECT_EQ(r.vl.Writes()[0].bytes, std::string(1999, 'a'));
    EXPECT_EQ(r.vl.Writes()[1].bytes, "\xff\xff");

    // A block of 3,001 IACs: batches of at most 2,000 bytes, every IAC doubled within its batch.
    IoRig b(/*telnet=*/true);
    const std::string iacs(3001, '\xff');
    EXPECT_TRUE(XferWriteBlock(b.c(), reinterpret_cast<const uint8_t*>(iacs.data()), iacs.size()));
    std::size_t total = 0;
    for (const WireWrite& w : b.vl.Writes()) {
        EXPECT_LE(w.bytes.size(), 2000u);
        EXPECT_EQ(w.bytes.size() % 2, 0u);
        total += w.bytes.size();
    }
    EXPECT_EQ(total, 6002u);
    EXPECT_EQ(b.vl.Wire(), std::string(6002, '\xff'));
}

TEST(XferWrite, ALargeSerialBlockGoesInBatchesOf2000AndKeepsTheBufferingSwitch) {
    IoRig r;
    const std::string data = Pattern(5000);
    r.c()->bBuffered = true;
    XferWriteByte(r.c(), '<');
    EXPECT_TRUE(XferWriteBlock(r.c(), reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    EXPECT_TRUE(r.c()->bBuffered);
    ASSERT_EQ(r.vl.Writes().size(), 4u);
    EXPECT_EQ(r.vl.Writes()[0].bytes, "<");  // what was gathered goes first when the block does not fit
    EXPECT_EQ(r.vl.Writes()[1].bytes.size(), 2000u);
    EXPECT_EQ(r.vl.Writes()[2].bytes.size(), 2000u);
    EXPECT_EQ(r.vl.Writes()[3].bytes.size(), 1000u);
    EXPECT_EQ(r.vl.Wire(), "<" + data);
    // A small block joins what is gathered.
    IoRig s;
    s.c()->bBuffered = true;
    XferWriteByte(s.c(), '<');
    XferWriteBlock(s.c(), reinterpret_cast<const uint8_t*>("abc"), 3);
    ASSERT_EQ(s.vl.Writes().size(), 1u);
    EXPECT_EQ(s.vl.Writes()[0].bytes, "<abc");
}

TEST(XferWrite, TheOutputQueueStaysWithinItsBound) {
    IoRig r;
    r.vl.SetOutputRate(10);  // 10 bytes per ms: 2,000 bytes take 200 ms
    const std::string data = Pattern(1800);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(XferWriteBlock(r.c(), reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        XferWriteByte(r.c(), 'x');
    }
    EXPECT_LE(r.vl.MaxQueueAfterWrite(), static_cast<std::size_t>(XFER_MAX_QUEUE));
    EXPECT_GT(r.vl.MaxQueueAfterWrite(), static_cast<std::size_t>(XFER_MAX_QUEUE) - 2000);
    // Everything sent: the queue drains to nothing.
    XferWaitOutQueue(r.c(), 0);
    EXPECT_EQ(r.vl.OutputQueue(), 0u);
}

TEST(XferWrite, ACarrierLostWhileWaitingForTheQueueCancels) {
    IoRig r;
    r.vl.SetOutputRate(1);
    const std::string data(2000, 'd');
    r.vl.CarrierLossAt(5000);
    for (int i = 0; i < 20 && !r.line.bCancel; ++i) {
        XferWriteBlock(r.c(), reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    EXPECT_TRUE(r.line.bCancel);
    EXPECT_LE(r.vl.Now(), 5000 + 20);
    EXPECT_EQ(XferReadByte(r.c(), 100), XFER_ERR_CANCELLED);
}

TEST(XferWrite, LineErrorsAreReportedToTheWindowAndTheWriteGoesOn) {
    IoRig r;
    r.vl.AddLineErrors(0x0008);
    EXPECT_TRUE(XferWriteByte(r.c(), 'a'));
    ASSERT_EQ(r.vl.Posts().size(), 1u);
    EXPECT_EQ(r.vl.Posts()[0].id, WM_COMMERROR);
    EXPECT_EQ(r.vl.Posts()[0].wParam, COMMERROR_WRITE);
    EXPECT_EQ(r.vl.Posts()[0].lParam, 0x0008);
    EXPECT_EQ(r.vl.Wire(), "a");
    // Telnet has no line errors to look at.
    IoRig t(true);
    t.vl.AddLineErrors(0x0008);
    XferWriteByte(t.c(), 'a');
    EXPECT_TRUE(t.vl.Posts().empty());
}

TEST(XferWrite, TheSendLampIsLitOnlyWhenItWantsLight) {
    IoRig r;
    XferWriteByte(r.c(), 'a');
    EXPECT_TRUE(r.vl.Notices().empty());
    r.vl.SetSendLampWanted(true);
    XferWriteByte(r.c(), 'b');
    r.c()->bBuffered = true;
    XferWriteByte(r.c(), 'c');
    EXPECT_EQ(r.vl.Notices().size(), 1u);  // a gathered byte is no write yet
    XferFlush(r.c());
    ASSERT_EQ(r.vl.Notices().size(), 2u);
    EXPECT_EQ(r.vl.Notices()[0].code, XFER_NOTIFY_SENDING);
}

TEST(XferWrite, TheAbortSequenceGoesOutAfterACancelOtherWritesDoNot) {
    IoRig r;
    r.line.bCancel = true;
    EXPECT_FALSE(XferWriteByte(r.c(), 'a'));
    r.c()->bBuffered = true;
    XferWriteByte(r.c(), 'b');
    EXPECT_FALSE(XferFlush(r.c()));
    EXPECT_TRUE(r.vl.Wire().empty());
    r.c()->bAbortWrite = true;
    XferWriteByte(r.c(), 0x18);
    EXPECT_EQ(r.vl.Wire(), "\x18");
}

TEST(XferNotify, TheMessageFormOfSerialAndTelnetLines) {
    IoRig serial;
    XferStart(serial.c());
    // The window saw WM_TRANSFERNOTIFY with the code in the high word and the port in the low one
    // (the virtual line checks both).
    ASSERT_EQ(serial.vl.Notices().size(), 1u);
    EXPECT_EQ(serial.vl.Notices()[0].code, XFER_NOTIFY_START);

    IoRig telnet(true);
    XferMessage(telnet.c(), "hello");
    ASSERT_EQ(telnet.vl.Notices().size(), 1u);
    EXPECT_EQ(telnet.vl.Notices()[0].code, XFER_NOTIFY_MESSAGE);
    EXPECT_EQ(telnet.vl.Notices()[0].text, "hello");
    EXPECT_EQ(telnet.vl.LastSocketRecord().sock, 42);
    EXPECT_EQ(telnet.vl.LastSocketRecord().code, XFER_NOTIFY_MESSAGE);
}

TEST(XferNotify, ProgressTotalSizeAndCharValues) {
    IoRig r;
    r.line.nResumeOffset = 77;
    r.line.nBytesDone = 5;
    XferTotalSize(r.c(), 1000);
    EXPECT_EQ(r.line.nTotalSize, 1000);
    EXPECT_EQ(r.line.nBytesDone, 0);
    EXPECT_EQ(r.line.nResumeOffset, 0);
    XferProgress(r.c(), 100);
    XferProgress(r.c(), 300);
    XferPutChar(r.c(), 0xE9);
    // Sizes and counts beyond 32 bits reach the progress window whole.
    XferTotalSize(r.c(), int64_t{5} << 32);
    EXPECT_EQ(r.line.nTotalSize, int64_t{5} << 32);
    XferProgress(r.c(), int64_t{3} << 32);
    EXPECT_EQ(r.line.nBytesDone, int64_t{3} << 32);
    const auto& n = r.vl.Notices();
    ASSERT_EQ(n.size(), 6u);
    EXPECT_EQ(n[0].code, XFER_NOTIFY_TOTALSIZE);
    EXPECT_EQ(n[1].code, XFER_NOTIFY_PROGRESS);
    EXPECT_EQ(n[1].value, 1);  // the first count after 0 restarts the speed clock
    EXPECT_EQ(n[2].value, 0);
    EXPECT_EQ(n[3].code, XFER_NOTIFY_CHAR);
    EXPECT_EQ(n[3].value, -23);  // sign-extended
}

// The window hears of a count only once it moved on by a whole step, or at the end when it moved at
// all; what it was told is remembered only when it was told.
TEST(XferNotify, ThrottledProgressIsToldEveryStepAndAtTheEnd) {
    const struct {
        const char* what;
        int64_t told, done;
        bool end;
        bool notice;
    } cases[] = {
        {"nothing new", 0, 0, false, false},
        {"one byte short of a step", 0, XFER_PROGRESS_BYTES - 1, false, false},
        {"a whole step", 0, XFER_PROGRESS_BYTES, false, true},
        {"more than a step", 100, 100 + 3 * XFER_PROGRESS_BYTES, false, true},
        {"a step short after an earlier notice", 5000, 5000 + XFER_PROGRESS_BYTES - 1, false, false},
        {"the end, a byte on", 5000, 5001, true, true},
        {"the end, nothing new", 5000, 5000, true, false},
        {"the end of an empty file", 0, 0, true, false},
        {"past 4 GiB, a step on", int64_t{5} << 32, (int64_t{5} << 32) + XFER_PROGRESS_BYTES, false, true},
    };
    for (const auto& tc : cases) {
        IoRig r;
        int64_t told = tc.told;
        XferProgressThrottled(r.c(), tc.done, &told, tc.end);
        EXPECT_EQ(r.vl.Notices().size(), tc.notice ? 1u : 0u) << tc.what;
        EXPECT_EQ(told, tc.notice ? tc.done : tc.told) << tc.what;
        EXPECT_EQ(r.line.nBytesDone, tc.notice ? tc.done : 0) << tc.what;
        if (tc.notice) {
            EXPECT_EQ(r.vl.Notices()[0].code, XFER_NOTIFY_PROGRESS) << tc.what;
        }
    }
}

TEST(XferNames, TheProposalIsCutTo259CharactersAndTheAnswerComesBack) {
    IoRig r;
    r.vl.Document().receiveFolder = "/dl/";
    char name[kTransferFileNameBytes];
    std::string longName(300, 'n');
    std::snprintf(name, sizeof name, "%s", longName.c_str());
    EXPECT_TRUE(XferGetReceiveName(r.c(), name));
    EXPECT_EQ(r.line.nDirection, XFER_RECEIVE);
    ASSERT_EQ(r.vl.Document().offered.size(), 1u);
    EXPECT_EQ(r.vl.Document().offered[0], std::string(259, 'n'));
    EXPECT_EQ(std::string(name), std::string("/dl/") + std::string(255, 'n'));

    r.vl.Document().sendFiles = {"/up/a"};
    char send[kTransferFileNameBytes] = {};
    EXPECT_TRUE(XferGetSendName(r.c(), send));
    EXPECT_EQ(r.line.nDirection, XFER_SEND);
    EXPECT_EQ(std::string(send), "/up/a");
    // With nothing left the answer is empty: the end of a batch.
    send[0] = '\0';
    EXPECT_TRUE(XferGetSendName(r.c(), send));
    EXPECT_STREQ(send, "");
}

TEST(XferNames, ARefusalAnswersFalse) {
    IoRig r;
    r.vl.Document().refuseName = 1;
    char name[kTransferFileNameBytes] = "x";
    EXPECT_FALSE(XferGetReceiveName(r.c(), name));
}

// A name taken after all, asked about again: what the engine cannot do refuses the file, and only a
// name the document gave and the engine then refused is told back as not taken.
TEST(XferNames, ANameAskedAboutAgainIsTakenOrRefusedByWhatTheEngineCanDo) {
    using Taken = TestDocument::Taken;
    constexpr unsigned kAppend = XFER_TAKEN_MAY_APPEND;
    constexpr unsigned kBoth = XFER_TAKEN_MAY_APPEND | XFER_TAKEN_MAY_RESUME;
    struct Case {
        Taken answer;
        bool resume;  // the answer asks for crash recovery too
        unsigned may;
        TakenAnswer expected;
        bool told;
        const char* name;  // left in the buffer
    };
    const Case cases[] = {
        {Taken::kCancel, false, kBoth, TakenAnswer::kCancelled, false, "/dl/f"},
        {Taken::kRefuse, false, kBoth, TakenAnswer::kRefused, false, ""},
        {Taken::kReplace, false, 0, TakenAnswer::kTaken, false, "/dl/f"},
        {Taken::kRename, false, 0, TakenAnswer::kTaken, false, "/dl/g"},
        {Taken::kAppend, false, kAppend, TakenAnswer::kTaken, false, "/dl/f"},
        {Taken::kAppend, false, XFER_TAKEN_MAY_RESUME, TakenAnswer::kRefused, true, "/dl/f"},
        {Taken::kRename, true, kAppend, TakenAnswer::kRefused, true, "/dl/g"},
        {Taken::kReplace, true, kBoth, TakenAnswer::kTaken, false, "/dl/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        IoRig r;
        r.vl.Document().receiveFolder = "/dl/";
        r.vl.Document().taken = c.answer;
        r.vl.Document().takenRename = "g";
        r.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
            if (n.code == XFER_NOTIFY_FILENAME && n.value == XFER_NAME_TAKEN) r.line.bResume = c.resume;
            return std::nullopt;
        };
        // What the first answer asked for is not carried into the second.
        r.line.bAppend = true;
        char name[kTransferFileNameBytes] = "/dl/f";
        EXPECT_EQ(XferAskTakenAgain(r.c(), name, c.may), c.expected);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(r.vl.Document().takenAsked, std::vector<std::string>{"/dl/f"});
        EXPECT_EQ(r.vl.Document().notTaken, c.told ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        if (c.expected == TakenAnswer::kTaken) {
            EXPECT_EQ(r.line.bAppend, c.answer == Taken::kAppend);
        }
    }
}

TEST(XferEnd, UnusedBytesGoBackToTheTerminalInOrderThenTheLineIsFree) {
    IoRig r;
    r.vl.DeliverAt(0, "ACK and the prompt$ ");
    EXPECT_EQ(XferReadByte(r.c(), 10), 'A');
    // More came meanwhile, still in the line's buffer.
    r.vl.DeliverAt(0, "more");
    std::string handedBack;
    r.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        EXPECT_TRUE(r.line.bTransfer.load());  // the line stays the transfer's until all is back
        if (n.code == XFER_NOTIFY_LEFTOVER_DATA) handedBack += n.text;
        return std::nullopt;
    };
    EndTransferContext(r.c());
    EXPECT_EQ(handedBack, "CK and the prompt$ more");
    EXPECT_FALSE(r.line.bTransfer.load());
    EXPECT_EQ(r.line.nReceived, 0);
}

TEST(XferEnd, NothingLeftMeansNoNotice) {
    IoRig r;
    EndTransferContext(r.c());
    EXPECT_TRUE(r.vl.Notices().empty());
    EXPECT_FALSE(r.line.bTransfer.load());
}

TEST(XferEnd, AWindowThatDoesNotAnswerGetsTheBytesBackInTheBuffer) {
    IoRig r;
    r.vl.DeliverAt(0, "prompt");
    EXPECT_EQ(XferReadByte(r.c(), 10), 'p');
    r.vl.SetWindowHungFor(1);
    EndTransferContext(r.c());
    EXPECT_FALSE(r.line.bTransfer.load());
    ASSERT_EQ(r.line.nReceived, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.line.abReceive.data()), 5), "rompt");
}

}  // namespace
}  // namespace xfertest
