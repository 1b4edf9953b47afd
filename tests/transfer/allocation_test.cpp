// The transfer loop allocates nothing per block: a transfer of 16 times the blocks makes exactly as
// many allocations as a short one, in both directions, as the test-support allocation counter counts.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/allocation_counter.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"

namespace xfertest {
namespace {

// A sender whose blocks are all made before the count starts: it hands out the next one per ACK.
class LeanSender final : public Peer {
  public:
    LeanSender(const std::string& data, int blockSize) {
        for (std::size_t offset = 0, n = 1; offset < data.size(); offset += blockSize, ++n) {
            const std::string block = MakeBlock(
                static_cast<int>(n), std::string_view(data).substr(offset, blockSize), true, blockSize);
            blocks_ += block;
            blockLength_ = block.size();
        }
    }
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != 'C' && data[i] != 0x06) continue;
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
    void OnBytes(VirtualLine& line, const uint8_t*, std::size_t) override { line.Deliver(1, "\x06"); }
};

long CountReceive(std::size_t blocks) {
    Rig rig(PROT_XMODEM_1K, XFER_RECEIVE);
    rig.vl.SetRecording(false);
    LeanSender sender(Pattern(blocks * 1024), 1024);
    rig.vl.SetPeer(&sender);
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
    rig.vl.Deliver(0, "C");
    kvtest::CountAllocations counter;
    TransferThread(&rig.line, &rig.vl);
    const long allocations = counter.Stop();
    EXPECT_EQ(rig.Result(), 0);
    return allocations;
}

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

}  // namespace
}  // namespace xfertest
