// The hand-over between a line's receive thread and the transfer's reads: the real receive thread on
// a pseudo-terminal, the real XferWaitData on the transfer's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "terminal/comm_watch.h"
#include "tests/peers/pty_pair.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/line_port.h"
#include "transfer/xfer_io.h"

namespace xfertest {
namespace {

TEST(CommHandover, ATransferTakingBytesAsTheyComeMissesNoneAndNeverWaitsForHeldBytes) {
    // The receive thread wakes the transfer once for each batch it starts in an empty buffer; the
    // transfer's reads must still see every byte in order, and a read must never sit out its time-out
    // while bytes wait in the buffer. The writer's pieces and pauses make both cases common: bytes
    // added to a buffer the transfer has not emptied yet, and bytes added just after it emptied it.
    peers::PtyPair pty;
    LineContext line;
    ASSERT_TRUE(line.port.Open(pty.SlavePath()));
    line.hComm = line.port.Descriptor();
    line.nPort = 3;
    line.bTransfer = true;
    line.bStop = false;
    CommThread comm;
    ASSERT_TRUE(comm.Start(&line, 0));

    const std::string data = Pattern(3 << 20, 17);
    std::thread writer([&] {
        std::mt19937 random(5);
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + random() % 20000);
            if (!pty.Write(std::string_view(data).substr(at, n), 10000)) {
                ADD_FAILURE() << "the receive thread stopped reading at " << at;
                return;
            }
            at += n;
            if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    });
    LinePort port(line);
    auto context = std::make_unique<TransferContext>();
    InitTransferContext(context.get(), &line, &port);
    std::string got;
    bool ranOut = false;
    while (got.size() < data.size() && !ranOut) {
        // Far longer than any pause of the writer: only bytes left unannounced can make it run out.
        const int n = XferWaitData(context.get(), 5000);
        if (n < 0) {
            ranOut = true;
            break;
        }
        got.append(reinterpret_cast<const char*>(context->pRecvNext), static_cast<std::size_t>(n));
        context->nRecvAvail = 0;
    }
    writer.join();
    EXPECT_FALSE(ranOut) << "a read waited out its time-out after " << got.size() << " bytes";
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST(CommHandover, APurgeAlsoDropsWhatTheReceiveSideReadBeforeItButHadNotHandedOver) {
    // The receive thread has read stale bytes into its stage when the transfer purges: they must not
    // turn up afterwards as the answer to whatever the transfer sends next. Bytes read after the purge
    // are the line's new ones and stay.
    peers::PtyPair pty;
    LineContext line;
    ASSERT_TRUE(line.port.Open(pty.SlavePath()));
    line.hComm = line.port.Descriptor();
    line.bTransfer = true;
    LinePort port(line);
    auto context = std::make_unique<TransferContext>();
    InitTransferContext(context.get(), &line, &port);

    // What a pass read from the device just before the purge, not yet in the buffer.
    CommReadStage stage;
    std::memcpy(stage.bytes.data(), "stale", 5);
    stage.count = 5;
    stage.purges = line.nPurges;

    XferPurge(context.get());
    ASSERT_TRUE(pty.Write("fresh", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string got;
    for (int pass = 0; pass < 3; ++pass) {
        CommReadAvailable(&line, &stage);
        platform::CriticalSectionGuard guard(line.csReceive);
        got.append(reinterpret_cast<const char*>(line.abReceive.data()),
                   static_cast<std::size_t>(line.nReceived));
        line.nReceived = 0;
    }
    EXPECT_EQ(got, "fresh");
}

}  // namespace
}  // namespace xfertest
