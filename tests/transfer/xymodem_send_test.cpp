// Sending with XMODEM and YMODEM in virtual time, against a scripted receiver: every size and variant,
// the check and the streaming the receiver asks for, retries, time-outs, cancels, the EOT handshake and
// the header block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"

namespace xfertest {
namespace {

int CountOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

std::string HeaderName(const std::string& header) {
    return std::string(header.c_str());
}

// The text begins behind the name's NUL and runs to the next one, which the zero padding of the
// block supplies. The header must therefore hold a NUL after the name.
std::string HeaderText(const std::string& header) {
    const std::size_t nul = header.find('\0');
    return std::string(header.c_str() + nul + 1);
}

// An upload of the files added to `rig`, to a scripted receiver on its line.
struct Upload {
    Rig rig;
    XReceiver receiver;

    explicit Upload(int protocol, const XReceiver::Options& options = {})
        : rig(protocol, XFER_SEND), receiver(options) {
        // The line is given the address of a member, so an Upload has to stay where it was made.
        rig.vl.SetPeer(&receiver);
    }
    // The receiver asks, the sender runs; the transfer's result.
    int Run() {
        // The request is put on the line first; without it the sender would have nothing to answer
        // and would wait.
        receiver.Start(rig.vl);
        return rig.Run();
    }
};

// The virtual times of the sender's writes that `match`.
template <typename Match>
std::vector<int64_t> WriteTimes(const Rig& rig, Match match) {
    // The predicate sees one write at a time. Tests can pick out a block by its number because the
    // sender writes a block in one piece.
    std::vector<int64_t> times;
    for (const WireWrite& w : rig.vl.Writes())
        if (match(w.bytes)) times.push_back(w.at);
    return times;
}

struct SendCase {
    int protocol;
    uint8_t request;
    std::size_t size;
};

class SendSizes : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendSizes, TheReceiverGetsEveryByte) {
    const SendCase c = GetParam();
    XReceiver::Options o;
    o.request = c.request;
    o.ymodem = c.protocol >= PROT_YMODEM;
    Upload up(c.protocol, o);
    const std::string data = Pattern(c.size, static_cast<unsigned>(c.size) + 11);
    up.rig.AddSendFile("up.bin", data);
    ASSERT_EQ(up.Run(), 0);
    ASSERT_EQ(up.receiver.Files().size(), 1u);
    const ReceivedByPeer& got = up.receiver.Files()[0];
    // The 1K variants use a 1,024-byte block for a rest above 896 bytes, so the padding limit is
    // higher there. For an empty file the limit of 128 also proves that no data block was sent,
    // since the smallest one has 128 bytes.
    const std::size_t tail = c.protocol >= PROT_XMODEM_1K && c.size > 896 ? 1024 : 128;
    EXPECT_EQ(got.data.substr(0, c.size), data);
    EXPECT_LT(got.data.size() - c.size, tail);
    EXPECT_EQ(got.data.find_first_not_of('\x1a', c.size), std::string::npos);  // padding is SUB
    if (o.ymodem) {
        EXPECT_EQ(HeaderName(got.header), "up.bin");
        platform::fs::FileInfo info;
        ASSERT_TRUE(platform::fs::GetFileInfo(up.rig.Path("up.bin"), &info));
        char expected[64];
        // The header carries the size in decimal and the time in octal, followed by four zeros; 15
        // as a time would read 17.
        std::snprintf(expected, sizeof expected, "%zu %llo 0 0 0 0", c.size,
                      static_cast<unsigned long long>(info.modifiedTime));
        EXPECT_EQ(HeaderText(got.header), expected);
    }
    EXPECT_EQ(up.receiver.BatchEnded(), c.protocol == PROT_YMODEM_BATCH || c.protocol == PROT_YMODEM_G_BATCH);
    EXPECT_EQ(up.receiver.BadBlocks(), 0);
    EXPECT_EQ(up.receiver.Duplicates(), 0);
}

std::vector<SendCase> SendCases() {
    std::vector<SendCase> cases;
    // 896 and 897 lie on both sides of the point where the 1K variants change the block size of
    // the rest; the neighbours of 128 and 1,024 do the same for a full block.
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 896, 897, 1023, 1024, 1025, 5000};
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_YMODEM_G_BATCH; ++protocol) {
        for (std::size_t size : sizes) {
            const uint8_t request = protocol == PROT_XMODEM_SUM ? 0x15
                                    : protocol >= PROT_YMODEM_G ? 'G'
                                                                : 'C';
            cases.push_back({protocol, request, size});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, SendSizes, ::testing::ValuesIn(SendCases()), [](const auto& info) {
    return "p" + std::to_string(info.param.protocol) + "_s" + std::to_string(info.param.size);
});

TEST(XySend, TheReceiversRequestDecidesTheCheckWhateverTheVariant) {
    // A sum sender asked with "C" sends CRC blocks; a CRC sender asked with NAK sends sums.
    for (int protocol : {PROT_XMODEM_SUM, PROT_XMODEM_CRC, PROT_XMODEM_1K}) {
        for (uint8_t request : {uint8_t('C'), uint8_t(0x15)}) {
            XReceiver::Options o;
            o.request = request;
            Upload up(protocol, o);
            const std::string data = Pattern(300);
            up.rig.AddSendFile("x", data);
            ASSERT_EQ(up.Run(), 0) << protocol << " " << int(request);
            ASSERT_EQ(up.receiver.Files().size(), 1u);
            EXPECT_EQ(up.receiver.Files()[0].data.substr(0, 300), data);
            // The peer checks each block by the method it asked for, so no bad block means that
            // the sender followed the request and not its own variant.
            EXPECT_EQ(up.receiver.BadBlocks(), 0);
        }
    }
}

TEST(XySend, StreamingOnlyWhenTheReceiverAsksWithG) {
    for (uint8_t request : {uint8_t('C'), uint8_t('G')}) {
        XReceiver::Options o;
        o.request = request;
        o.ymodem = true;
        Upload up(PROT_YMODEM_G, o);
        up.rig.AddSendFile("g", Pattern(5000));
        ASSERT_EQ(up.Run(), 0);
        ASSERT_EQ(up.receiver.Files().size(), 1u);
        // Streaming sends every block in one virtual instant; otherwise each waits for its ACK.
        const std::vector<int64_t>& t = up.receiver.BlockTimes();
        // With a single block, first and last would be the same and the comparison would prove
        // nothing. 5,000 bytes make five blocks.
        ASSERT_GE(t.size(), 2u);
        if (request == 'G') {
            EXPECT_EQ(t.front(), t.back());
        } else {
            EXPECT_LT(t.front(), t.back());
        }
    }
    // Any variant streams when asked with G.
    XReceiver::Options o;
    o.request = 'G';
    Upload up(PROT_XMODEM_1K, o);
    up.rig.AddSendFile("x", Pattern(3000));
    ASSERT_EQ(up.Run(), 0);
    EXPECT_EQ(up.receiver.BlockTimes().front(), up.receiver.BlockTimes().back());
}

// 1,920 bytes are one large block and a rest of 896, which fills seven small blocks without
// padding. With 897 an eighth would be needed, as many data bytes as one large block, so the large
// one is sent.
TEST(XySend, A1KSenderSendsTheLast896BytesOrFewerIn128ByteBlocks) {
    struct Case {
        std::size_t size;
        const char* kinds;  // K: 1,024-byte block, S: 128-byte block
    };
    const Case cases[] = {
        {1024 + 896, "KSSSSSSS"}, {1024 + 897, "KK"}, {896, "SSSSSSS"}, {897, "K"}, {2048, "KK"},
    };
    for (const Case& c : cases) {
        Upload up(PROT_XMODEM_1K);
        up.rig.AddSendFile("k", Pattern(c.size));
        ASSERT_EQ(up.Run(), 0);
        EXPECT_EQ(up.receiver.Kinds(), c.kinds) << c.size;
    }
}

// Block 4 is the last, so its repeat must come before the EOT. Four full blocks leave no padding,
// and the peer's data can be compared as a whole.
TEST(XySend, ANakedBlockIsSentAgain) {
    XReceiver::Options o;
    o.nakOnce = {2, 4};
    Upload up(PROT_XMODEM_CRC, o);
    const std::string data = Pattern(128 * 4);
    up.rig.AddSendFile("n", data);
    ASSERT_EQ(up.Run(), 0);
    EXPECT_EQ(up.receiver.Files()[0].data, data);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Received NAK on sector"), 2);
}

TEST(XySend, ALostAnswerIsWaitedForTenSecondsThenTheBlockGoesAgain) {
    XReceiver::Options o;
    o.ignoreOnce = {2};
    Upload up(PROT_XMODEM_CRC, o);
    const std::string data = Pattern(128 * 3);
    up.rig.AddSendFile("t", data);
    ASSERT_EQ(up.Run(), 0);
    EXPECT_EQ(up.receiver.Files()[0].data, data);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Timeout on sector ACK"), 1);
    // Block 2 went out twice, 10 s apart.
    const std::vector<int64_t> sends =
        WriteTimes(up.rig, [](const std::string& bytes) { return bytes.size() > 3 && bytes[1] == 2; });
    // The second byte of a block is its number, and the length test leaves out the EOT, a single
    // byte. Two matches are the first sending and the repeat after the time-out.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1] - sends[0], 10000);
}

TEST(XySend, TheReceiversCanCanEndsTheUploadAsAFailure) {
    XReceiver::Options o;
    o.cancelAt = 3;
    Upload up(PROT_XMODEM_CRC, o);
    up.rig.AddSendFile("c", Pattern(128 * 5));
    EXPECT_NE(up.Run(), 0);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Canceled"), 1);
    // No EOT after a cancel.
    EXPECT_EQ(up.receiver.Eots(), 0);
}

// Block 2 is refused each time it comes. The sender gives up at the tenth NAK, so block 3 is not
// reached, and reports the end once, apart from the ten NAKs.
TEST(XySend, TenRefusalsOfOneBlockAreTooManyErrors) {
    XReceiver::Options o;
    o.nakAlways = 2;
    Upload up(PROT_XMODEM_CRC, o);
    up.rig.AddSendFile("e", Pattern(128 * 3));
    EXPECT_NE(up.Run(), 0);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Received NAK on sector"), 10);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Too many errors"), 1);
}

TEST(XySend, AnAckToTheSixthEotStillEndsTheFile) {
    XReceiver::Options o;
    // Five EOTs go unanswered and the sixth gets its ACK, the last one that counts: with six
    // unanswered, as in the next test, the upload fails.
    o.eotIgnore = 5;
    Upload up(PROT_XMODEM_CRC, o);
    up.rig.AddSendFile("e", "abc");
    ASSERT_EQ(up.Run(), 0);
    EXPECT_EQ(up.receiver.Eots(), 6);
    // Each unanswered EOT was waited for 10 s.
    const std::vector<int64_t> eots =
        WriteTimes(up.rig, [](const std::string& bytes) { return bytes == "\x04"; });
    ASSERT_EQ(eots.size(), 6u);
    for (std::size_t i = 1; i < eots.size(); ++i) EXPECT_EQ(eots[i] - eots[i - 1], 10000);
}

TEST(XySend, SixUnansweredEotsFail) {
    XReceiver::Options o;
    o.eotIgnore = -1;
    Upload up(PROT_XMODEM_CRC, o);
    up.rig.AddSendFile("e", "abc");
    EXPECT_NE(up.Run(), 0);
    EXPECT_EQ(up.receiver.Eots(), 6);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "No ACK on EOT"), 1);
}

TEST(XySend, ANakToTheEotBringsTheNextAtOnce) {
    XReceiver::Options o;
    o.nakFirstEot = true;
    Upload up(PROT_XMODEM_CRC, o);
    up.rig.AddSendFile("e", "abc");
    ASSERT_EQ(up.Run(), 0);
    EXPECT_EQ(up.receiver.Eots(), 2);
    // A lost answer would cost 10 s of virtual time; less than one second shows that the NAK
    // itself brought the second EOT.
    EXPECT_LT(up.rig.vl.Now(), 1000);
}

TEST(XySend, YmodemSendsNoEndOfBatchYmodemBatchEndsWithAnEmptyHeader) {
    for (int protocol : {PROT_YMODEM, PROT_YMODEM_BATCH}) {
        XReceiver::Options o;
        o.ymodem = true;
        Upload up(protocol, o);
        up.rig.AddSendFile("a", "first");
        ASSERT_EQ(up.Run(), 0);
        EXPECT_EQ(up.receiver.BatchEnded(), protocol == PROT_YMODEM_BATCH);
        const std::string& wire = up.rig.vl.Wire();
        const std::string emptyHeader = MakeBlock(0, std::string(128, '\0'), true, 128);
        // The empty header is 133 bytes: three in front, 128 zeros and two of CRC. The length is
        // tested first because the subtraction would wrap round on a shorter wire. With
        // PROT_YMODEM the wire ends differently, and the comparison must be false.
        EXPECT_EQ(
            wire.size() >= emptyHeader.size() && wire.substr(wire.size() - emptyHeader.size()) == emptyHeader,
            protocol == PROT_YMODEM_BATCH);
    }
}

TEST(XySend, ABatchSendsEveryFileInOrderAndEndsOnTheEmptyName) {
    XReceiver::Options o;
    o.ymodem = true;
    Upload up(PROT_YMODEM_BATCH, o);
    up.rig.AddSendFile("one", Pattern(10, 1));
    // An empty file in the middle has a header and an EOT with no data block between, and the
    // batch must still go on to the third.
    up.rig.AddSendFile("two", "");
    up.rig.AddSendFile("three", Pattern(3000, 3));
    ASSERT_EQ(up.Run(), 0);
    const std::vector<ReceivedByPeer>& files = up.receiver.Files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(HeaderName(files[0].header), "one");
    EXPECT_EQ(HeaderName(files[1].header), "two");
    EXPECT_EQ(HeaderName(files[2].header), "three");
    EXPECT_EQ(files[2].data.substr(0, 3000), Pattern(3000, 3));
    EXPECT_TRUE(up.receiver.BatchEnded());
    // Four name questions: three files and the empty answer.
    EXPECT_EQ(up.rig.vl.Document().nameQuestions, 4);
    // Nothing was sent twice: the request after each file was taken as it came.
    EXPECT_EQ(up.receiver.Duplicates(), 0);
    EXPECT_LT(up.rig.vl.Now(), 1000);
}

TEST(XySend, RequestsThatPiledUpBeforeTheStartCountOnce) {
    XReceiver::Options o;
    o.ymodem = true;
    o.requestsAtStart = 5;
    Upload up(PROT_YMODEM_BATCH, o);
    up.rig.AddSendFile("p", Pattern(2000));
    ASSERT_EQ(up.Run(), 0);
    ASSERT_EQ(up.receiver.Files().size(), 1u);
    EXPECT_EQ(up.receiver.Duplicates(), 0);
    EXPECT_EQ(up.receiver.BadBlocks(), 0);
    // One header block went out, not one for each request.
    const std::vector<int64_t> headers = WriteTimes(up.rig, [](const std::string& bytes) {
        // Number 0 alone would also match the header that ends the batch; the first byte of the
        // data, here the file's name, is zero in that one.
        return bytes.size() > 3 && bytes[1] == 0 && bytes[3] == 'p';
    });
    EXPECT_EQ(headers.size(), 1u);
}

TEST(XySend, ALongNameTakesA1KHeaderBlock) {
    XReceiver::Options o;
    o.ymodem = true;
    Upload up(PROT_YMODEM_BATCH, o);
    // Two hundred characters do not fit in the 128 bytes of a small header block.
    const std::string name(200, 'n');
    up.rig.AddSendFile(name, "data");
    ASSERT_EQ(up.Run(), 0);
    ASSERT_EQ(up.receiver.Files().size(), 1u);
    EXPECT_EQ(up.receiver.Files()[0].header.size(), 1024u);
    EXPECT_EQ(HeaderName(up.receiver.Files()[0].header), name);
}

TEST(XySend, AFileThatCannotBeOpenedIsAFailure) {
    Upload up(PROT_XMODEM_CRC);
    // The path goes straight into the list, since AddSendFile would supply the file's contents.
    up.rig.vl.Document().sendFiles.push_back(up.rig.Path("missing"));
    EXPECT_NE(up.Run(), 0);
    EXPECT_EQ(CountOf(up.rig.vl.Messages(), "Cannot open file"), 1);
}

TEST(XySend, AnUploadWithNoFileEndsAtOnce) {
    // No peer is needed: with no file to send the upload succeeds at once, without waiting for a
    // request.
    Rig rig(PROT_XMODEM_CRC, XFER_SEND);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(rig.vl.Wire().empty());
}

TEST(XySend, ACancelWhileTheReceiverIsSilentEndsTheUploadAsAFailure) {
    Rig rig(PROT_XMODEM_CRC, XFER_SEND);
    rig.AddSendFile("s", "abc");
    // No request has come, so the sender is still waiting and has written nothing. It ends at the
    // moment of the cancel and, unlike the receiver, puts no cancel sequence on the wire at this
    // stage.
    rig.vl.CancelAt(30000);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_EQ(rig.vl.Now(), 30000);
    EXPECT_TRUE(rig.vl.Wire().empty());
}

TEST(XySend, TheReceiversCancelBeforeTheStartIsReported) {
    Rig rig(PROT_XMODEM_CRC, XFER_SEND);
    rig.AddSendFile("s", "abc");
    // The two CAN arrive at 5 in place of a request. The message differs from the Canceled of a
    // cancel after a block.
    rig.vl.Deliver(5, "\x18\x18");
    EXPECT_NE(rig.Run(), 0);
    EXPECT_EQ(CountOf(rig.vl.Messages(), "Receiver canceled"), 1);
}

TEST(XySend, ProgressCountsTheFilesBytesNotThePadding) {
    Upload up(PROT_XMODEM_CRC);
    up.rig.AddSendFile("p", Pattern(300));
    std::vector<int> done;
    up.rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_PROGRESS) done.push_back(up.rig.line.nBytesDone);
        if (n.code == XFER_NOTIFY_TOTALSIZE) {
            EXPECT_EQ(up.rig.line.nTotalSize, 300);
        }
        return std::nullopt;
    };
    ASSERT_EQ(up.Run(), 0);
    // The third block holds 44 bytes of the file and 84 of padding; the count goes up by the 44.
    EXPECT_EQ(done, (std::vector<int>{128, 256, 300}));
}

}  // namespace
}  // namespace xfertest
