// The transfer loop allocates nothing per block: a transfer of 16 times the blocks makes exactly as
// many allocations as a short one, in both directions. This file replaces the program's global
// allocation functions with counting ones; they count only while a test asks them to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* CountedAllocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// These replacements pair malloc with free themselves; GCC, inlining them into callers at -O2, takes
// operator new's pointer reaching free for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = CountedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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
    g_allocations = 0;
    g_counting = true;
    TransferThread(&rig.line, &rig.vl);
    g_counting = false;
    EXPECT_EQ(rig.Result(), 0);
    EXPECT_EQ(rig.Read("xmodem.bin").size(), blocks * 1024);
    return g_allocations.load();
}

long CountSend(std::size_t blocks) {
    Rig rig(PROT_XMODEM_1K, XFER_SEND);
    rig.vl.SetRecording(false);
    rig.AddSendFile("out.bin", Pattern(blocks * 1024));
    LeanReceiver receiver;
    rig.vl.SetPeer(&receiver);
    rig.vl.Deliver(0, "C");
    g_allocations = 0;
    g_counting = true;
    TransferThread(&rig.line, &rig.vl);
    g_counting = false;
    EXPECT_EQ(rig.Result(), 0);
    return g_allocations.load();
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
