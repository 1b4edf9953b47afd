// The transfer thread's procedure: the engine table, what it clears first, the one XFER_NOTIFY_DONE at
// the very end, and what happens when no engine runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/xy_peers.h"
#include "transfer/transfer_thread.h"

namespace xfertest {
namespace {

TEST(TransferThread, AProtocolWithoutAnEngineEndsAtOnceWithAFailureAndFreesTheLine) {
    std::vector<int> unbuilt = {PROT_ASK, -1, 12, 1000};
    for (int protocol = PROT_ZMODEM; protocol <= PROT_TRANSIT; ++protocol) {
        if (FindTransferEngine(protocol) == nullptr) unbuilt.push_back(protocol);  // engines still to come
    }
    for (int protocol : unbuilt) {
        Rig rig(protocol, XFER_RECEIVE);
        EXPECT_NE(rig.Run(), 0) << protocol;
        ASSERT_EQ(rig.vl.Notices().size(), 1u);  // only the end
        EXPECT_TRUE(rig.vl.Wire().empty());
        // Received bytes go to the terminal again.
        EXPECT_FALSE(rig.line.bTransfer.load());
    }
}

TEST(TransferThread, EveryXyVariantHasItsEngineAndNoIndexOutsideTheTable) {
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_YMODEM_G_BATCH; ++protocol) {
        EXPECT_EQ(FindTransferEngine(protocol), FindTransferEngine(PROT_XMODEM_SUM)) << protocol;
    }
    EXPECT_NE(FindTransferEngine(PROT_XMODEM_SUM), nullptr);
    for (int protocol : {-1, 12, int{PROT_ASK}}) EXPECT_EQ(FindTransferEngine(protocol), nullptr) << protocol;
}

TEST(TransferThread, ClearsTheRequestsCountsAndCancelFirstAndEndsWithOneDone) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    rig.line.bCancel = true;  // left over from an earlier transfer
    rig.line.nBytesDone = 99;
    rig.line.nTotalSize = 99;
    rig.line.nResumeOffset = 99;
    std::vector<int> seenTotals;
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_START) {
            EXPECT_FALSE(rig.line.bCancel.load());
            seenTotals.push_back(rig.line.nTotalSize);
        }
        return std::nullopt;
    };
    XSender sender({{"", "hello", std::nullopt}}, {});
    rig.vl.SetPeer(&sender);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(seenTotals, std::vector<int>{0});
    EXPECT_EQ(rig.vl.Notices().back().code, XFER_NOTIFY_DONE);
    EXPECT_FALSE(rig.line.bTransfer.load());
}

TEST(TransferThread, TheReceivingSideRunsOnlyForXferReceive) {
    // XFER_BY_HOST and any other value run the sending side: an upload asks for a name first.
    for (int direction : {int{XFER_SEND}, int{XFER_BY_HOST}, 0}) {
        Rig rig(PROT_XMODEM_CRC, direction);
        EXPECT_EQ(rig.Run(), 0);  // no file to send: done at once
        EXPECT_EQ(rig.vl.Document().nameQuestions, 1) << direction;
        EXPECT_EQ(rig.line.nDirection, XFER_SEND);
    }
}

TEST(TransferThread, TheHostsNextPromptAfterTheLastAckAppearsInTheTerminal) {
    Rig rig(PROT_XMODEM_CRC, XFER_RECEIVE);
    XSender::Options o;
    o.afterEot = "$ ";  // the host's shell prompt follows the EOT closely
    XSender sender({{"", std::string(128, 'd'), std::nullopt}}, o);
    rig.vl.SetPeer(&sender);
    EXPECT_EQ(rig.Run(), 0);
    std::string back;
    int size = 0;
    for (const Notice& n : rig.vl.Notices()) {
        if (n.code == XFER_NOTIFY_LEFTOVER_SIZE) size = static_cast<int>(n.value);
        if (n.code == XFER_NOTIFY_LEFTOVER_DATA) back += n.text;
    }
    EXPECT_EQ(size, 2);
    EXPECT_EQ(back, "$ ");
    EXPECT_EQ(rig.vl.Notices().back().code, XFER_NOTIFY_DONE);
}

}  // namespace
}  // namespace xfertest
