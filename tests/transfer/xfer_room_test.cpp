// Every way the transfer side takes bytes out of the line's receive buffer tells a receive side that
// waits for room: one missed path would leave it asleep until its time-out while data backs up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/transfer/xfer_rig.h"
#include "transfer/xfer_io.h"

namespace xfertest {
namespace {

struct RoomRig {
    LineContext line;
    VirtualLine vl{line};
    std::unique_ptr<TransferContext> ctx = std::make_unique<TransferContext>();

    RoomRig() {
        line.bTransfer.store(true);
        InitTransferContext(ctx.get(), &line, &vl);
    }
    // A full buffer, as the receive side leaves it before it waits for room.
    void Fill() {
        platform::CriticalSectionGuard lock(line.csReceive);
        line.abReceive.fill('x');
        line.nReceived = kReceiveBufferBytes;
        line.hRoomEvent.Reset();
    }
};

struct TakeCase {
    const char* name;
    std::function<void(RoomRig&)> take;
    bool windowAnswers;
};

TEST(XferRoom, EveryTakeOutOfAFullBufferSetsTheRoomEvent) {
    const TakeCase cases[] = {
        {"wait for data", [](RoomRig& r) { EXPECT_EQ(XferWaitData(r.ctx.get(), 10), kReceiveBufferBytes); },
         true},
        {"read a byte", [](RoomRig& r) { EXPECT_EQ(XferReadByte(r.ctx.get(), 10), 'x'); }, true},
        {"purge", [](RoomRig& r) { XferPurge(r.ctx.get()); }, true},
        {"end, bytes handed back", [](RoomRig& r) { EndTransferContext(r.ctx.get()); }, true},
        {"end, window hung", [](RoomRig& r) { EndTransferContext(r.ctx.get()); }, false},
    };
    for (const TakeCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        RoomRig r;
        if (!tc.windowAnswers) r.vl.SetWindowHungFor(1);
        r.Fill();
        ASSERT_FALSE(r.line.hRoomEvent.IsSet());
        tc.take(r);
        EXPECT_TRUE(r.line.hRoomEvent.IsSet());
    }
}

}  // namespace
}  // namespace xfertest
