// The transfer loop allocates nothing per block: a transfer of 16 times the blocks makes exactly as
// many allocations as a short one, in both directions, as the test-support allocation counter counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"
#include "transfer/kermit.h"

namespace xfertest {
namespace {

// A sender whose blocks are all made before the count starts: it hands out the next one per ACK.
class LeanSender final : public Peer {
  public:
    // Blocks lie end to end in one string, so block k starts at k * blockLength_. That holds
    // because the data is a multiple of blockSize and the blocks come out equally long. Numbering
    // starts at 1.
    LeanSender(const std::string& data, int blockSize) {
        for (std::size_t offset = 0, n = 1; offset < data.size(); offset += blockSize, ++n) {
            const std::string block = MakeBlock(
                static_cast<int>(n), std::string_view(data).substr(offset, blockSize), true, blockSize);
            blocks_ += block;
            blockLength_ = block.size();
        }
    }
    // Each "C" or ACK releases one block, and other bytes are skipped. Nothing is ever sent again,
    // so the transfer has to run without a NAK.
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != 'C' && data[i] != 0x06) continue;
            // With 8 blocks, next_ reaches 8 after the last one, the offset equals the total size,
            // and the next answer brings the single EOT. Answers after that get nothing.
            if (next_ * blockLength_ < blocks_.size()) {
                line.Deliver(1, std::string_view(blocks_).substr(next_++ * blockLength_, blockLength_));
            } else if (!eotSent_) {
                eotSent_ = true;
                line.Deliver(1, "\x04");
            }
        }
    }

  private:
    std::string blocks_;
    std::size_t blockLength_ = 0;
    std::size_t next_ = 0;
    bool eotSent_ = false;
};

// A receiver that acknowledges whatever comes, after asking once with "C".
class LeanReceiver final : public Peer {
  public:
    // One ACK goes out per call, whatever the number of bytes, and the block's content is not
    // looked at.
    void OnBytes(VirtualLine& line, const uint8_t*, std::size_t) override { line.Deliver(1, "\x06"); }
};

// The data is a whole number of 1024-byte blocks, so no padding can blur the size check at the
// end.
long CountReceive(std::size_t blocks) {
    Rig rig(PROT_XMODEM_1K, XFER_RECEIVE);
    rig.vl.SetRecording(false);
    LeanSender sender(Pattern(blocks * 1024), 1024);
    rig.vl.SetPeer(&sender);
    // The rig, the blocks and the peer all exist by now, so their allocations stay out of the
    // count. Stop() comes before the checks for the same reason: reading the file back allocates
    // too.
    kvtest::CountAllocations counter;
    TransferThread(&rig.line, &rig.vl);
    const long allocations = counter.Stop();
    EXPECT_EQ(rig.Result(), 0);
    EXPECT_EQ(rig.Read("xmodem.bin").size(), blocks * 1024);
    return allocations;
}

long CountSend(std::size_t blocks) {
    Rig rig(PROT_XMODEM_1K, XFER_SEND);
    rig.vl.SetRecording(false);
    rig.AddSendFile("out.bin", Pattern(blocks * 1024));
    LeanReceiver receiver;
    rig.vl.SetPeer(&receiver);
    // The receiver speaks only when spoken to, so this "C" must be waiting before the transfer
    // starts, or neither side would begin.
    rig.vl.Deliver(0, "C");
    kvtest::CountAllocations counter;
    TransferThread(&rig.line, &rig.vl);
    const long allocations = counter.Stop();
    EXPECT_EQ(rig.Result(), 0);
    return allocations;
}

// Fixed costs are the same in both runs and cancel out. A single allocation per block would show
// as 120 more in the long run.
TEST(TransferAllocations, ReceivingMoreBlocksAllocatesNothingMore) {
    const long few = CountReceive(8);
    const long many = CountReceive(128);
    EXPECT_GT(few, 0);  // the counting works: the context itself is allocated
    EXPECT_EQ(many, few);
}

TEST(TransferAllocations, SendingMoreBlocksAllocatesNothingMore) {
    const long few = CountSend(8);
    const long many = CountSend(128);
    EXPECT_GT(few, 0);
    EXPECT_EQ(many, few);
}

// ---- Kermit: the same, packet by packet ---------------------------------------------------------

std::string KermitPacket(char type, int seq, const std::string& data) {
    std::string counted;
    // The length character counts sequence, type and check besides the data: 80 data bytes give 32
    // + 83 = 115, "s". More than 91 data bytes would leave the printable range.
    counted += static_cast<char>(32 + 3 + data.size());
    counted += static_cast<char>(32 + seq % 64);
    counted += type;
    counted += data;
    // The check covers length, sequence, type and data but not the leading 0x01. It comes from the
    // engine's own KermitCheck, so these tests don't prove the check itself.
    const uint8_t check = KermitCheck(reinterpret_cast<const uint8_t*>(counted.data()), counted.size());
    return "\x01" + counted + static_cast<char>(check) + "\r";
}

// A sender whose packets are all made before the count starts: the next one per answer.
class LeanKermitSender final : public Peer {
  public:
    // The data is cut up raw, so it must hold nothing that needs quoting. Eight data packets make
    // twelve in all, with S, F, Z and B around them.
    explicit LeanKermitSender(const std::string& data) {
        int seq = 0;
        packets_.push_back(KermitPacket('S', seq++, "~* @-#"));
        packets_.push_back(KermitPacket('F', seq++, "lean.bin"));
        for (std::size_t offset = 0; offset < data.size(); offset += 80)
            packets_.push_back(KermitPacket('D', seq++, data.substr(offset, 80)));
        packets_.push_back(KermitPacket('Z', seq++, ""));
        packets_.push_back(KermitPacket('B', seq++, ""));
    }
    // Must run before the transfer, since OnBytes only ever answers.
    void Start(VirtualLine& line) { line.Deliver(1, packets_[next_++]); }
    // Whatever arrives counts as one acknowledgement, and once B is out further answers get
    // nothing.
    void OnBytes(VirtualLine& line, const uint8_t*, std::size_t) override {
        if (next_ < packets_.size()) line.Deliver(1, packets_[next_++]);
    }

  private:
    std::vector<std::string> packets_;
    std::size_t next_ = 0;
};

// A receiver that acknowledges each packet by its sequence number.
class LeanKermitReceiver final : public Peer {
  public:
    LeanKermitReceiver() {
        initAck_ = KermitPacket('Y', 0, "~* @-#");
        for (int seq = 0; seq < 64; ++seq) acks_.push_back(KermitPacket('Y', seq, ""));
    }
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        // The bound keeps the sequence at i + 2 and the type at i + 3 readable. A packet has to
        // arrive whole in one call to be answered.
        for (std::size_t i = 0; i + 3 < size; ++i) {
            if (data[i] != 0x01) continue;
            const int seq = data[i + 2] - 32;
            line.Deliver(1, data[i + 3] == 'S' ? initAck_ : acks_[static_cast<std::size_t>(seq & 63)]);
        }
    }

  private:
    std::string initAck_;
    std::vector<std::string> acks_;
};

long CountKermitReceive(std::size_t packets) {
    Rig rig(PROT_KERMIT, XFER_RECEIVE);
    rig.vl.SetRecording(false);
    // Printable bytes: no quoting, so that each packet holds 80 of them.
    std::string data = Pattern(packets * 80);
    for (char& ch : data) ch = static_cast<char>('A' + static_cast<uint8_t>(ch) % 26);
    LeanKermitSender sender(data);
    rig.vl.SetPeer(&sender);
    // The first packet is queued before counting starts, so its delivery is not counted.
    sender.Start(rig.vl);
    kvtest::CountAllocations counter;
    TransferThread(&rig.line, &rig.vl);
    const long allocations = counter.Stop();
    EXPECT_EQ(rig.Result(), 0);
    EXPECT_TRUE(rig.Read("lean.bin") == data);
    return allocations;
}

// The engine cuts its own packets here, so `packets` only scales the file: 640 bytes against
// 16,000.
long CountKermitSend(std::size_t packets) {
    Rig rig(PROT_KERMIT, XFER_SEND);
    rig.vl.SetRecording(false);
    rig.AddSendFile("out.bin", Pattern(packets * 80));
    LeanKermitReceiver receiver;
    rig.vl.SetPeer(&receiver);
    kvtest::CountAllocations counter;
    TransferThread(&rig.line, &rig.vl);
    const long allocations = counter.Stop();
    EXPECT_EQ(rig.Result(), 0);
    return allocations;
}

// The long run sends 204 packets, so the sequence number passes 63 and starts again at 0 three
// times.
TEST(TransferAllocations, KermitReceivingMorePacketsAllocatesNothingMore) {
    const long few = CountKermitReceive(8);
    const long many = CountKermitReceive(200);
    EXPECT_GT(few, 0);
    EXPECT_EQ(many, few);
}

TEST(TransferAllocations, KermitSendingMorePacketsAllocatesNothingMore) {
    const long few = CountKermitSend(8);
    const long many = CountKermitSend(200);
    EXPECT_GT(few, 0);
    EXPECT_EQ(many, few);
}

}  // namespace
}  // namespace xfertest
