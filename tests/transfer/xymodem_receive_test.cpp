// Receiving with XMODEM and YMODEM in virtual time, against a scripted sender: every size and variant,
// the faults of a real line, time-outs counted exactly, names from the other side, and files that are
// replaced only once the new one has arrived whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"
#include "transfer/xymodem.h"

namespace xfertest {
namespace {

// Ten CAN, ten backspaces and one NUL, 21 bytes in all, are what the tests expect the receiver to
// send when it gives up. The pieces are built by count because a NUL inside a plain literal would
// end the string early.
const std::string kCancelSequence = std::string(10, '\x18') + std::string(10, '\x08') + std::string(1, '\0');

int CountOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The files of the folder, hidden ones too (a temporary file left behind would show).
std::vector<std::string> FolderNames(const std::string& folder) {
    // The names come in the order ListFolder gives them and are not sorted. The callers compare
    // with a list of one name or none, so the order makes no difference; a comparison with several
    // names would have to sort first.
    std::vector<platform::fs::FolderEntry> entries;
    platform::fs::ListFolder(folder, "*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

struct SizeCase {
    int protocol;
    int blockSize;  // what the sender uses
    std::size_t size;
};

class ReceiveSizes : public ::testing::TestWithParam<SizeCase> {};

// The same data goes through each variant. XMODEM has no header and so no length: 129 bytes sent
// in 128-byte blocks come out as 256, the last 127 of them SUB. YMODEM's header gives the size,
// and the file is cut back to 129.
TEST_P(ReceiveSizes, EveryFileArrivesWholeXmodemPaddedYmodemExact) {
    const SizeCase c = GetParam();
    Rig rig(c.protocol, XFER_RECEIVE);
    const std::string data = Pattern(c.size, static_cast<unsigned>(c.size));
    XSender::Options o;
    o.ymodem = c.protocol >= PROT_YMODEM;
    o.blockSize = c.blockSize;
    XSender sender({{"file.bin", data, std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    ASSERT_EQ(rig.Run(), 0);
    const std::string name = o.ymodem ? "file.bin" : "xmodem.bin";
    const std::string got = rig.Read(name);
    if (o.ymodem) {
        EXPECT_EQ(got, data);
    } else {
        EXPECT_EQ(got, Padded(data, static_cast<std::size_t>(c.blockSize)));
    }
    // Only the file itself is left in the folder.
    EXPECT_EQ(FolderNames(rig.folder.Path()), std::vector<std::string>{name});
    EXPECT_EQ(sender.Naks(), 0);
    // The request that starts the data tells the variant.
    const char expected = c.protocol == PROT_XMODEM_SUM ? '\x15' : (c.protocol >= PROT_YMODEM_G ? 'G' : 'C');
    ASSERT_FALSE(rig.vl.Wire().empty());
    EXPECT_EQ(rig.vl.Wire()[0], expected);
    // A single-file YMODEM receiver stops after the first EOT and asks for no further header,
    // while this sender still has the empty header to send. It therefore need not reach its end in
    // those two variants.
    EXPECT_TRUE(sender.Done() || c.protocol == PROT_YMODEM || c.protocol == PROT_YMODEM_G);
}

std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases;
    // The sizes lie just below, on and above one block of 128 and of 1,024 bytes, with the empty
    // file and one of several blocks: 5,000 bytes are five blocks of 1,024, the last holding 904.
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 5000};
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_YMODEM_G_BATCH; ++protocol) {
        for (std::size_t size : sizes) {
            // PROT_XMODEM_1K is tried with 1,024-byte blocks alone, the variants numbered below it
            // with 128-byte blocks alone, and those above it with both, since the sender and not
            // the receiver picks the block size.
            if (protocol != PROT_XMODEM_1K) cases.push_back({protocol, 128, size});
            if (protocol >= PROT_XMODEM_1K) cases.push_back({protocol, 1024, size});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ReceiveSizes, ::testing::ValuesIn(SizeCases()), [](const auto& info) {
    return "p" + std::to_string(info.param.protocol) + "_b" + std::to_string(info.param.blockSize) + "_s" +
           std::to_string(info.param.size);
});

// Blocks 2 and 5 fail their first check, one in the middle and one just before the EOT. Five full
// blocks need no padding, so the file can be compared with the data as it is; a bad copy that was
// written too would make it 128 bytes longer.
TEST(XyReceive, ABlockWithABadCheckIsAskedForAgainAndWrittenOnce) {
    for (int protocol : {PROT_XMODEM_SUM, PROT_XMODEM_CRC}) {
        Rig rig(protocol, XFER_RECEIVE);
        const std::string data = Pattern(128 * 5, 9);
        XSender::Options o;
        o.corruptOnce = {2, 5};
        XSender sender({{"", data, std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.Read("xmodem.bin"), data);
        EXPECT_EQ(sender.Naks(), 2);
        const std::string error = protocol == PROT_XMODEM_SUM ? "Checksum error" : "CRC error";
        EXPECT_EQ(CountOf(rig.vl.Messages(), error), 2);
    }
}

// A block carries its number and the complement, which add up to 255: 1 goes with 254. With the
// first block's complement wrong the receiver cannot tell which block it has, so it must ask again
// instead of writing it.
TEST(XyReceive, AGarbledBlockNumberIsAskedForAgain) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    const std::string data = Pattern(128 * 3, 4);
    XSender::Options o;
    o.garbleOnce = {1};
    XSender sender({{"", data, std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("xmodem.bin"), data);
    EXPECT_TRUE(Contains(rig.vl.Messages(), "Sector number garbled"));
}

// The sender sends blocks 1 and 3 once more after their ACK. The receiver must answer a repeat
// with ACK, since a NAK would bring the same block again, and must not write it. For 1,000 bytes
// in eight blocks that leaves 1,024 bytes with XMODEM and 1,000 with YMODEM.
TEST(XyReceive, ARepeatedBlockAfterALostAckIsAcknowledgedAgainAndWrittenOnce) {
    for (int protocol : {PROT_XMODEM_CRC, PROT_YMODEM_BATCH}) {
        Rig rig(protocol, XFER_RECEIVE);
        const std::string data = Pattern(1000, 5);
        XSender::Options o;
        o.ymodem = protocol == PROT_YMODEM_BATCH;
        o.repeatOnce = {1, 3};
        XSender sender({{"f", data, std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.Read(o.ymodem ? "f" : "xmodem.bin"), o.ymodem ? data : Padded(data, 128));
        EXPECT_EQ(CountOf(rig.vl.Messages(), "Received duplicate sector"), 2);
        EXPECT_EQ(sender.Naks(), 0);
    }
}

// Two blocks are already in when CAN CAN comes in place of block 3. The sender has given up by
// itself, so the receiver has nobody to cancel and its answers contain no CAN.
TEST(XyReceive, TheSendersCanCanEndsAtOnceWithoutACancelSequence) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    rig.Write("xmodem.bin", "the old file");
    XSender::Options o;
    o.cancelAt = 3;
    XSender sender({{"", Pattern(128 * 6), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_TRUE(Contains(rig.vl.Messages(), "Sender canceled"));
    EXPECT_EQ(rig.vl.Wire().find('\x18'), std::string::npos);
    // The file that was there is untouched, and no piece of the new one is left.
    EXPECT_EQ(rig.Read("xmodem.bin"), "the old file");
    EXPECT_EQ(FolderNames(rig.folder.Path()), std::vector<std::string>{"xmodem.bin"});
}

// One CAN can be line noise, so it must not end the transfer as two do. The receiver reads on and
// finds block 2 right behind it, which is why no NAK goes out.
TEST(XyReceive, ALoneCanCountsAsAnAttemptOnly) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    const std::string data = Pattern(128 * 3);
    XSender::Options o;
    o.loneCanAt = 2;
    XSender sender({{"", data, std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("xmodem.bin"), data);
    EXPECT_EQ(sender.Naks(), 0);
}

TEST(XyReceive, WithoutASenderTheStartIsRepeatedEverySixSecondsTenTimesThenCancelled) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    EXPECT_NE(rig.Run(), 0);
    std::vector<int64_t> starts;
    std::string all;
    for (const WireWrite& w : rig.vl.Writes()) {
        if (w.bytes == "C") starts.push_back(w.at);
        all += w.bytes;
    }
    const std::vector<int64_t> expected = {0, 6000, 12000, 18000, 24000, 30000, 36000, 42000, 48000, 54000};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(all, std::string(10, 'C') + kCancelSequence);
    // The tenth request, at 54,000, gets its full six seconds as well, so the cancel goes out at
    // 60,000.
    EXPECT_EQ(rig.vl.Writes().back().at, 60000);
    // Time-outs before the first block are no news.
    EXPECT_FALSE(Contains(rig.vl.Messages(), "Timeout"));
}

TEST(XyReceive, ASenderThatFallsSilentIsAskedTenSecondsApartThenCancelled) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    XSender::Options o;
    o.silentAt = 3;
    XSender sender({{"", Pattern(128 * 5), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    // Block 2's ACK is the last answer; from then on every 10 s a NAK, nine of them, then the cancel.
    const std::vector<WireWrite>& w = rig.vl.Writes();
    std::size_t lastAck = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].bytes == "\x06") lastAck = i;
    }
    // Times are counted from the ACK of block 2, so the latency of the blocks before it does not
    // enter. Ten waits of 10 s follow: the first nine end in a NAK, the tenth in the cancel at
    // 100,000, and each is reported as a time-out.
    const int64_t t0 = w[lastAck].at;
    std::vector<int64_t> naks;
    for (std::size_t i = lastAck + 1; i < w.size(); ++i) {
        if (w[i].bytes == "\x15") naks.push_back(w[i].at - t0);
    }
    const std::vector<int64_t> expected = {10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000, 90000};
    EXPECT_EQ(naks, expected);
    EXPECT_EQ(rig.vl.Wire().substr(rig.vl.Wire().size() - kCancelSequence.size()), kCancelSequence);
    EXPECT_EQ(w.back().at - t0, 100000);
    EXPECT_EQ(CountOf(rig.vl.Messages(), "Timeout"), 10);
}

TEST(XyReceive, TheFirstBlockOfEach128IsWaitedForSixSecondsTheOthersTen) {
    // Block 129 comes after 128 good ones: its wait is the short one again.
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    XSender::Options o;
    o.silentAt = 129;
    XSender sender({{"", Pattern(128 * 130), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    const std::vector<WireWrite>& w = rig.vl.Writes();
    std::size_t lastAck = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].bytes == "\x06") lastAck = i;
    }
    // The ACK of block 128 is the last one. The write after it must exist before it is read below;
    // what matters is its time, not whether it is a NAK.
    ASSERT_LT(lastAck + 1, w.size());
    EXPECT_EQ(w[lastAck + 1].at - w[lastAck].at, 6000);
}

TEST(XyReceive, TheUsersCancelSendsTheCancelSequenceAndKeepsTheOldFile) {
    Rig rig(PROT_YMODEM_BATCH, XFER_RECEIVE);
    rig.Write("big.bin", "keep me");
    rig.line.bCancel = false;
    XSender::Options o;
    o.ymodem = true;
    o.silentAt = 4;  // the cancel comes while the receiver waits for block 4
    XSender sender({{"big.bin", Pattern(128 * 8), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    // With answers that take 1 ms, the header and blocks 1 to 3 are in well before 20, so the
    // cancel meets a receiver that is waiting and holds part of a file.
    rig.vl.CancelAt(20);
    EXPECT_NE(rig.Run(), 0);
    const std::string& wire = rig.vl.Wire();
    ASSERT_GE(wire.size(), kCancelSequence.size());
    EXPECT_EQ(wire.substr(wire.size() - kCancelSequence.size()), kCancelSequence);
    // At once, not after the time-out.
    EXPECT_EQ(rig.vl.Writes().back().at, 20);
    EXPECT_EQ(rig.Read("big.bin"), "keep me");
    EXPECT_EQ(FolderNames(rig.folder.Path()), std::vector<std::string>{"big.bin"});
}

TEST(XyReceive, AReplacedFileChangesOnlyWhenTheNewOneHasArrived) {
    Rig rig(PROT_YMODEM, XFER_RECEIVE);
    rig.Write("doc.txt", "old contents");
    chmod(rig.Path("doc.txt").c_str(), 0640);
    const std::string data = Pattern(3000);
    XSender::Options o;
    o.ymodem = true;
    o.blockSize = 1024;
    XSender sender({{"doc.txt", data, std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    // While the blocks come in, the old file is still the old file.
    bool checked = false;
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        // The old file is looked at once, at the first progress notice, when part of the new data
        // is in. The flag is checked after the run, or a run without notices would pass with
        // nothing compared.
        if (n.code == XFER_NOTIFY_PROGRESS && !checked) {
            checked = true;
            EXPECT_EQ(rig.Read("doc.txt"), "old contents");
        }
        return std::nullopt;
    };
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(rig.Read("doc.txt"), data);
    struct stat st;
    ASSERT_EQ(stat(rig.Path("doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(XyReceive, AppendingContinuesTheFileOverItsEndOfFileMarkAndAFailureUndoesIt) {
    {
        Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
        // Ten characters and the SUB make 11 bytes. Appending starts on the SUB, not after it, so
        // with one full block the file ends up with 10 + 128 = 138 bytes.
        rig.Write("xmodem.bin", std::string("first part\x1a", 11));
        rig.vl.Document().append = true;
        XSender sender({{"", std::string(128, 'x'), std::nullopt}}, {});
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.Read("xmodem.bin"), "first part" + std::string(128, 'x'));
    }
    {
        Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
        rig.Write("xmodem.bin", std::string("first part\x1a", 11));
        rig.vl.Document().append = true;
        XSender::Options o;
        // Blocks 1 and 2 have arrived by the time of the cancel. The file must come back whole,
        // with the SUB that appending takes away.
        o.cancelAt = 3;
        XSender sender({{"", std::string(128 * 4, 'x'), std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        EXPECT_NE(rig.Run(), 0);
        EXPECT_EQ(rig.Read("xmodem.bin"), std::string("first part\x1a", 11));
    }
    {
        // A file without the mark keeps every byte.
        Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
        rig.Write("xmodem.bin", "abc");
        rig.vl.Document().append = true;
        XSender sender({{"", "def", std::nullopt}}, {});
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        // Three bytes of data in a block of 128 leave 125 of padding, and XMODEM has no size by
        // which to cut them off.
        EXPECT_EQ(rig.Read("xmodem.bin"), "abcdef" + std::string(125, '\x1a'));
    }
}

// Appending needs a file to continue, and one is not made for it. The receiver finds this out
// before its first request: the wire holds the cancel sequence and no C.
TEST(XyReceive, AppendingToAMissingFileFails) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    rig.vl.Document().append = true;
    XSender sender({{"", "abc", std::nullopt}}, {});
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_TRUE(Contains(rig.vl.Messages(), "Cannot open file"));
    EXPECT_EQ(rig.vl.Wire(), kCancelSequence);
    EXPECT_TRUE(sender.CancelledByReceiver());
}

// YMODEM cannot refuse one file of a batch and go on: a file not taken (one that cannot be made, or
// one the document refuses) is received and dropped, and the batch goes on. A single file ends the
// transfer.
TEST(XyReceive, AFileNotTakenIsDroppedInABatchAndEndsASingleTransfer) {
    enum class Why { kCannotBeMade, kRefused };
    struct Case {
        int protocol;
        Why why;
        bool batchGoesOn;
    };
    const Case cases[] = {
        {PROT_YMODEM_BATCH, Why::kCannotBeMade, true},
        {PROT_YMODEM_BATCH, Why::kRefused, true},
        {PROT_YMODEM_G_BATCH, Why::kCannotBeMade, true},
        {PROT_YMODEM, Why::kCannotBeMade, false},
        {PROT_YMODEM, Why::kRefused, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol * 10 + static_cast<int>(c.why));
        Rig rig(c.protocol, XFER_RECEIVE);
        if (c.why == Why::kCannotBeMade) {
            ASSERT_TRUE(platform::fs::CreateFolder(rig.Path("b.txt")).ok());
        } else {
            rig.vl.Document().refuseOffered = {"b.txt"};
        }
        XSender::Options o;
        o.ymodem = true;
        o.blockSize = 1024;
        // The 3,000 bytes of b.txt take three blocks that must be taken off the line although
        // nothing is kept, or the sender could not get on to c.txt.
        XSender sender({{"b.txt", Pattern(3000, 1), std::nullopt}, {"c.txt", "ccc", std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        const int result = rig.Run();
        if (c.batchGoesOn) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(Contains(rig.vl.Messages(), "File skipped"));
            EXPECT_FALSE(sender.CancelledByReceiver());
            EXPECT_TRUE(sender.Done());
            EXPECT_EQ(rig.Read("c.txt"), "ccc");
        } else {
            EXPECT_NE(result, 0);
            EXPECT_TRUE(Contains(rig.vl.Messages(), "Cannot open file"));
            EXPECT_TRUE(sender.CancelledByReceiver());
            EXPECT_FALSE(platform::fs::Exists(rig.Path("c.txt")));
        }
        if (c.why == Why::kCannotBeMade) {
            EXPECT_TRUE(platform::fs::IsFolder(rig.Path("b.txt")));
            EXPECT_EQ(rig.vl.Document().notTaken, std::vector<std::string>{rig.Path("b.txt")});
        } else {
            EXPECT_FALSE(platform::fs::Exists(rig.Path("b.txt")));
        }
    }
}

// A file of the name appears while the data arrive: the document is asked again before the EOT is
// answered, and a refusal leaves the newcomer as it is.
TEST(XyReceive, AFileThatTakesTheNameMeanwhileIsNotReplacedUnasked) {
    for (int protocol : {PROT_XMODEM_CRC, PROT_YMODEM_BATCH}) {
        Rig rig(protocol, XFER_RECEIVE);
        const std::string data = Pattern(2000, 2);
        rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
            // The hook makes the file at the first progress notice. That it finds no f.bin then
            // also means the arriving data is kept under another name until the end.
            if (n.code == XFER_NOTIFY_PROGRESS && !platform::fs::Exists(rig.Path("f.bin")))
                kvtest::WriteFileBytes(rig.Path("f.bin"), "mine");
            return std::nullopt;
        };
        rig.vl.Document().xmodemName = "f.bin";
        XSender::Options o;
        o.ymodem = protocol != PROT_XMODEM_CRC;
        XSender sender({{"f.bin", data, std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        // The refusal is no failure: the EOT is acknowledged, the sender finishes and the received
        // data is dropped.
        EXPECT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.vl.Document().takenAsked, std::vector<std::string>{rig.Path("f.bin")});
        EXPECT_EQ(rig.Read("f.bin"), "mine");
        EXPECT_EQ(FolderNames(rig.folder.Path()), std::vector<std::string>{"f.bin"});
        EXPECT_TRUE(sender.Done());
    }
}

// YMODEM continues no file: crash recovery asked for a file that is there asks again.
TEST(XyReceive, RecoveryOfAFileThatIsThereAsksAgain) {
    using Taken = TestDocument::Taken;
    for (const Taken answer : {Taken::kRefuse, Taken::kReplace}) {
        Rig rig(PROT_YMODEM_BATCH, XFER_RECEIVE);
        rig.Write("r.bin", "an older, longer and unrelated file");
        rig.vl.Document().taken = answer;
        rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
            // The switch is set when the name is offered, so the receiver meets it when it comes
            // to open the file that is already there.
            if (n.code == XFER_NOTIFY_FILENAME && n.value == XFER_NAME_OFFERED) rig.line.bResume = true;
            return std::nullopt;
        };
        XSender::Options o;
        o.ymodem = true;
        XSender sender({{"r.bin", "new", std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        EXPECT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.vl.Document().takenAsked, std::vector<std::string>{rig.Path("r.bin")});
        // With kReplace the result is exactly the three new bytes: had the old file been continued
        // or overwritten in place, some of its text would remain.
        EXPECT_EQ(rig.Read("r.bin"),
                  answer == Taken::kReplace ? "new" : "an older, longer and unrelated file");
    }
}

// This refusal is not the one of refuseOffered, which skips a file and lets a batch go on: here
// the whole transfer is cancelled, though its variant could skip a file.
TEST(XyReceive, TheDocumentRefusingTheNameCancelsTheTransfer) {
    Rig rig(PROT_YMODEM_BATCH, XFER_RECEIVE);
    rig.vl.Document().refuseName = 1;
    XSender::Options o;
    o.ymodem = true;
    XSender sender({{"a.txt", "abc", std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_TRUE(sender.CancelledByReceiver());
    EXPECT_EQ(FolderNames(rig.folder.Path()), std::vector<std::string>{});
}

TEST(XyReceive, TheHeaderGivesTheSizeAndTheTimeWhichIsKeptWhenSoSet) {
    for (bool keep : {true, false}) {
        Rig rig(PROT_YMODEM, XFER_RECEIVE);
        rig.line.bKeepFileTime = keep;
        const std::string data = Pattern(300);
        XSender::Options o;
        o.ymodem = true;
        // 1700000000 seconds, in octal.
        XSender sender({{"t.bin", data, std::string("300 14524770400 0 0 0 0")}}, o);
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.Read("t.bin"), data);
        platform::fs::FileInfo info;
        ASSERT_TRUE(platform::fs::GetFileInfo(rig.Path("t.bin"), &info));
        if (keep) {
            EXPECT_EQ(info.modifiedTime, 1700000000);
        } else {
            EXPECT_NE(info.modifiedTime, 1700000000);
        }
        EXPECT_EQ(rig.line.nTotalSize, 300);
    }
}

struct HeaderCase {
    const char* text;
    std::size_t expectedSize;  // of the file written from 300 bytes sent in 128-byte blocks
};

// The 300 bytes come in three blocks, 384 bytes with the padding. A usable size cuts that down,
// even below the real data: 200 leaves 200 bytes. Without one, or with one larger than what came,
// all 384 stay, because there is nothing to tell data from padding.
TEST(XyReceive, HeaderTextsWithoutSizeOrTimeAreTakenAsFarAsTheyGo) {
    const std::string data = Pattern(300);
    const HeaderCase cases[] = {
        {"", 384},             // no size: the blocks whole
        {"200", 200},          // a size without a time
        {"  250   777", 250},  // blanks around
        {"+100 12", 100},      // a sign
        {"-5 100", 384},       // no sensible size
        {"1000", 384},         // more announced than sent: the blocks whole
        {"abc", 384},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig(PROT_YMODEM, XFER_RECEIVE);
        XSender::Options o;
        o.ymodem = true;
        XSender sender({{"h.bin", data, std::string(c.text)}}, o);
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        EXPECT_EQ(rig.Read("h.bin"), Padded(data, 128).substr(0, c.expectedSize));
    }
}

// Twenty nines exceed the largest 64-bit size, 9223372036854775807. Text that is no number at all
// is taken as no size, but a size too large to hold cancels the transfer.
TEST(XyReceive, ASizeNoNumberCanHoldIsRefused) {
    Rig rig(PROT_YMODEM, XFER_RECEIVE);
    XSender::Options o;
    o.ymodem = true;
    XSender sender({{"h.bin", "abc", std::string("99999999999999999999 0")}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_TRUE(Contains(rig.vl.Messages(), "File size too large"));
    EXPECT_TRUE(sender.CancelledByReceiver());
}

TEST(XyHeaderText, ParsesDecimalSizeAndOctalTime) {
    struct Case {
        const char* text;
        bool hasSize;
        int64_t size;
        bool hasTime;
        int64_t time;
        bool tooLarge;
    };
    // 17 in octal is 15. The largest 64-bit number still passes, and one more sets sizeTooLarge
    // with no size given. In 89 there is no octal digit, so the time is absent, which hasTime
    // tells from a time of 0 as in the last case, where a tab and a line feed count as blanks.
    const Case cases[] = {
        {"123 17", true, 123, true, 15, false},
        {"9223372036854775807 1", true, INT64_MAX, true, 1, false},
        {"9223372036854775808", false, 0, false, 0, true},
        {"12 89", true, 12, false, 0, false},
        {"", false, 0, false, 0, false},
        {"\t7\n0", true, 7, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The parser is handed the NUL that ends the name and the text behind it, with an end
        // pointer that bounds the text.
        const std::string text = std::string(1, '\0') + c.text;
        const XyHeaderInfo info = ParseXyHeaderText(text.data(), text.data() + text.size());
        EXPECT_EQ(info.hasSize, c.hasSize);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.hasTime, c.hasTime);
        EXPECT_EQ(info.time, c.time);
        EXPECT_EQ(info.sizeTooLarge, c.tooLarge);
    }
}

struct NameCase {
    std::string sent;
    std::string offered;  // empty: refused
};

// A name from the other side must not lead out of the folder. Both slashes separate, a trailing
// one is ignored, and a control character becomes an underscore. A name with no usable last part,
// such as .. or ///, is refused before the document is asked, so offered stays empty.
TEST(XyReceive, NamesFromTheOtherSideAreReducedToTheirLastPart) {
    // The literal with \x01 is split before the b because a hex escape takes in all hex digits
    // that follow, and \x01b would be read as one character.
    const NameCase cases[] = {
        {"../../etc/passwd", "passwd"},
        {"/tmp/x", "x"},
        {"C:\\DOS\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
        {"dir/sub/", "sub"},
        {"a\x01"
         "b",
         "a_b"},
        // A double-byte character whose second byte is 0x5C is no separator.
        {"\x95\x5c.txt", "\x95\x5c.txt"},
        {"..", ""},
        {".", ""},
        {"///", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.sent);
        Rig rig(PROT_YMODEM, XFER_RECEIVE);
        XSender::Options o;
        o.ymodem = true;
        XSender sender({{c.sent, "data", std::nullopt}}, o);
        rig.vl.SetPeer(&sender);
        const int result = rig.Run();
        if (c.offered.empty()) {
            EXPECT_NE(result, 0);
            EXPECT_TRUE(rig.vl.Document().offered.empty());
            EXPECT_TRUE(Contains(rig.vl.Messages(), "Invalid file name"));
            EXPECT_TRUE(sender.CancelledByReceiver());
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(rig.vl.Document().offered.size(), 1u);
            EXPECT_EQ(rig.vl.Document().offered[0], c.offered);
        }
    }
}

TEST(XyReceive, ABatchOfSeveralFilesEndsAtTheEmptyHeader) {
    for (int protocol : {PROT_YMODEM_BATCH, PROT_YMODEM_G_BATCH}) {
        Rig rig(protocol, XFER_RECEIVE);
        std::vector<PeerFile> files = {{"one", Pattern(10, 1), std::nullopt},
                                       {"two", Pattern(0, 2), std::nullopt},
                                       {"three", Pattern(2500, 3), std::nullopt}};
        XSender::Options o;
        o.ymodem = true;
        o.blockSize = 1024;
        o.eotRepeats = 1;  // a sender that repeats its EOT is answered and not taken for a header
        XSender sender(files, o);
        rig.vl.SetPeer(&sender);
        ASSERT_EQ(rig.Run(), 0);
        for (const PeerFile& f : files) EXPECT_EQ(rig.Read(f.name), f.data) << f.name;
        EXPECT_TRUE(sender.Done());
        int starts = 0;
        // Each comparison adds 0 or 1. Three starts for three files mean that the empty file gets
        // one as well and the empty header that ends the batch gets none.
        for (const Notice& n : rig.vl.Notices()) starts += n.code == XFER_NOTIFY_START;
        EXPECT_EQ(starts, 3);
    }
}

TEST(XyReceive, YmodemSingleTakesOneFileAndStops) {
    Rig rig(PROT_YMODEM, XFER_RECEIVE);
    XSender::Options o;
    o.ymodem = true;
    XSender sender({{"one", "1", std::nullopt}, {"two", "2", std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("one"), "1");
    EXPECT_FALSE(platform::fs::Exists(rig.Path("two")));
}

TEST(XyReceive, StreamingGAcknowledgesNoDataBlockOnlyTheEot) {
    Rig rig(PROT_YMODEM_G, XFER_RECEIVE);
    const std::string data = Pattern(1024 * 6 + 5);
    XSender::Options o;
    o.ymodem = true;
    o.blockSize = 1024;
    XSender sender({{"g.bin", data, std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("g.bin"), data);
    // G for the header, G for the data, ACK for the EOT.
    EXPECT_EQ(rig.vl.Wire(), "GG\x06");
}

TEST(XyReceive, ProgressCountsTheBytesWrittenAndRestartsTheClockOnce) {
    Rig rig(PROT_YMODEM, XFER_RECEIVE);
    XSender::Options o;
    o.ymodem = true;
    XSender sender({{"p", Pattern(300), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    std::vector<int> done;
    std::vector<intptr_t> restart;
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_PROGRESS) {
            done.push_back(rig.line.nBytesDone);
            restart.push_back(n.value);
        }
        return std::nullopt;
    };
    ASSERT_EQ(rig.Run(), 0);
    // The third block brings 44 bytes of data and 84 of padding, so the count stops at 300 and not
    // at 384. The value that comes with the notice is 1 for the first block and 0 after it.
    EXPECT_EQ(done, (std::vector<int>{128, 256, 300}));
    EXPECT_EQ(restart, (std::vector<intptr_t>{1, 0, 0}));
}

}  // namespace
}  // namespace xfertest
