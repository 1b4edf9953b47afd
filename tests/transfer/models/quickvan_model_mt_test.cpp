// The Quick-VAN model's sender and receiver against each other: batches, the sizes around a block,
// resume, skip and a cancel from either side. The engine is judged by these two afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/models/model_pair.h"
#include "tests/transfer/models/quickvan_codec.h"

namespace {

using modeltest::ModelPath;
using modeltest::RandomBytes;

std::string Log(const std::string& path) {
    try {
        return kvtest::ReadFileBytes(path);
    } catch (const std::exception&) {
        return "(none)";
    }
}

TEST(QuickVanModelPair, BatchesArriveWhole) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::string sendWindow, receiveWindow;
    } cases[] = {
        {{0}, "16", "16"},
        {{1}, "1", "25"},
        {{128}, "25", "3"},
        {{129}, "2", "2"},
        {{1000, 128 * 25, 70000}, "25", "25"},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        kvtest::TempFolder src("qvsrc"), dst("qvdst");
        std::vector<std::string> sender{ModelPath("quickvan_model"), "--window", c.sendWindow, "--timeout", "20"};
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            contents.push_back(RandomBytes(c.sizes[i], seed++));
            const std::string f = src / ("F" + std::to_string(i) + ".BIN");
            kvtest::WriteFileBytes(f, contents.back());
            sender.insert(sender.end(), {"--send", f});
        }
        const auto r = modeltest::RunPair(
            sender, {ModelPath("quickvan_model"), "--receive", dst.Path(), "--window", c.receiveWindow, "--timeout", "20"});
        EXPECT_EQ(r.first, 0) << c.sizes[0];
        EXPECT_EQ(r.second, 0) << c.sizes[0];
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(kvtest::ReadFileBytes(dst / ("F" + std::to_string(i) + ".BIN")), contents[i]) << c.sizes[i];
        }
    }
}

// A partial file of 1,000 bytes of an announced 5,000: the receiver keeps its 7 whole blocks and the
// rest comes from byte 896 on. A skipped file is not written at all.
TEST(QuickVanModelPair, ResumeAndSkip) {
    const std::string content = RandomBytes(5000, 42);
    struct Case {
        const char* option;
        bool written;
    } cases[] = {{"--resume", true}, {"--skip", false}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("qvsrc"), dst("qvdst");
        kvtest::WriteFileBytes(src / "R.BIN", content);
        // Bytes past the last whole block differ, so a receiver that kept them would show it.
        kvtest::WriteFileBytes(dst / "R.BIN", content.substr(0, 896) + std::string(104, 'x'));
        const auto r = modeltest::RunPair({ModelPath("quickvan_model"), "--send", src / "R.BIN", "--timeout", "20"},
                                          {ModelPath("quickvan_model"), "--receive", dst.Path(), c.option, "--timeout", "20"});
        EXPECT_EQ(r.first, 0) << c.option;
        EXPECT_EQ(r.second, 0) << c.option;
        EXPECT_EQ(kvtest::ReadFileBytes(dst / "R.BIN") == content, c.written) << c.option;
    }
}

TEST(QuickVanModelPair, CancelFromEitherSide) {
    struct Case {
        bool senderCancels;
        int senderExit, receiverExit;
    } cases[] = {{true, 3, 4}, {false, 4, 3}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("qvsrc"), dst("qvdst");
        kvtest::WriteFileBytes(src / "C.BIN", RandomBytes(100000, 7));
        std::vector<std::string> sender{ModelPath("quickvan_model"), "--send", src / "C.BIN", "--timeout", "20"};
        std::vector<std::string> receiver{ModelPath("quickvan_model"), "--receive", dst.Path(), "--timeout", "20"};
        (c.senderCancels ? sender : receiver).insert((c.senderCancels ? sender : receiver).end(), {"--cancel-after", "10000"});
        const auto r = modeltest::RunPair(sender, receiver);
        EXPECT_EQ(r.first, c.senderExit);
        EXPECT_EQ(r.second, c.receiverExit);
    }
}

// Through the damaging relay (a byte dropped or flipped in 10,000, both ways): the file arrives whole or
// the receiver fails; it never reports a wrong file as received, and neither side hangs.
TEST(QuickVanModelPair, DamageGivesTheFileOrAClearFailure) {
    const std::string content = RandomBytes(300000, 11);
    for (uint64_t skip : {100u, 2345u, 7000u}) {
        kvtest::TempFolder src("qvsrc"), dst("qvdst");
        kvtest::WriteFileBytes(src / "D.BIN", content);
        const auto r = modeltest::RunPairDamaged(
            {ModelPath("quickvan_model"), "--send", src / "D.BIN", "--window", "8", "--timeout", "30", "--verbose", "--log", src / "log"},
            {ModelPath("quickvan_model"), "--receive", dst.Path(), "--window", "8", "--timeout", "30", "--verbose", "--log", dst / "log"},
            10000, skip);
        if (r.second != 0 || r.first != 0) {
            std::printf("sender:\n%s\nreceiver:\n%s\n", Log(src / "log").c_str(), Log(dst / "log").c_str());
        }
        ASSERT_NE(r.first, -1) << "sender hung, skip " << skip;
        ASSERT_NE(r.second, -1) << "receiver hung, skip " << skip;
        if (r.second == 0) {
            EXPECT_EQ(kvtest::ReadFileBytes(dst / "D.BIN"), content) << skip;
        }
        EXPECT_EQ(r.second, 0) << "no clean run through the damage, skip " << skip;
    }
}

// The 8-bit sum's blind spot, made on purpose: block 1 is 0x01 and 127 zeros, and its first byte is
// lost on the way, so the block read is 127 zeros and the old sum 0x01, with block 2's SOH (0x01) in
// the place of the sum: the sum fits. The receiver must ask for block 1 again, not write the zeros.
TEST(QuickVanModelPair, ALostByteThatTheSumMissesIsNotWritten) {
    kvtest::TempFolder dst("qvdst");
    peers::PtyPair pty;
    peers::PeerProcess receiver;
    peers::PeerProcess::Options o;
    o.terminal = pty.SlavePath();
    ASSERT_TRUE(receiver.Start({ModelPath("quickvan_model"), "--receive", dst.Path(), "--window", "4", "--timeout", "10"}, o));
    std::string got;
    ASSERT_TRUE(pty.ReadUntil(&got, "\x15", 5000));
    ASSERT_TRUE(pty.Write(qvmodel::HeaderBlock('0', qvmodel::InitBody(4)), 2000));
    got.clear();
    ASSERT_TRUE(pty.ReadUntil(&got, "\r", 5000));  // R
    std::string body(256, '\0');
    body[0] = 1;
    body[128] = 5;
    ASSERT_TRUE(pty.Write(qvmodel::HeaderBlock('1', qvmodel::FileBody(1, "Z.BIN", 256, "20260101000000")), 2000));
    got.clear();
    ASSERT_TRUE(pty.ReadUntil(&got, "\r", 5000));  // P
    std::string first = qvmodel::DataBlock(1, body.substr(0, 128));
    first.erase(3, 1);
    ASSERT_TRUE(pty.Write(first + qvmodel::DataBlock(2, body.substr(128)), 2000));
    // The receiver asks again from block 1.
    got.clear();
    ASSERT_TRUE(pty.ReadUntil(&got, qvmodel::Control('N', qvmodel::BlockField(1)), 5000)) << testing::PrintToString(got);
    ASSERT_TRUE(pty.Write(qvmodel::DataBlock(1, body.substr(0, 128)) + qvmodel::DataBlock(2, body.substr(128)) +
                              qvmodel::HeaderBlock('2', qvmodel::EndBody(2)), 2000));
    got.clear();
    ASSERT_TRUE(pty.ReadUntil(&got, qvmodel::Control('T', qvmodel::BlockField(2) + "0"), 5000)) << testing::PrintToString(got);
    ASSERT_TRUE(pty.Write("\x04", 2000));
    ASSERT_TRUE(receiver.Wait(10000));
    EXPECT_EQ(receiver.ExitCode(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dst / "Z.BIN"), body);
}

// --expect-window: the side that sees another window announced fails.
TEST(QuickVanModelPair, ChecksTheAnnouncedWindowWhenAsked) {
    struct Case {
        const char* expect;
        int receiverExit;
    } cases[] = {{"7", 0}, {"8", 1}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("qvsrc"), dst("qvdst");
        kvtest::WriteFileBytes(src / "W.BIN", RandomBytes(300, 9));
        const auto r = modeltest::RunPair({ModelPath("quickvan_model"), "--send", src / "W.BIN", "--window", "7", "--timeout", "5"},
                                          {ModelPath("quickvan_model"), "--receive", dst.Path(), "--expect-window", c.expect, "--timeout", "5"});
        EXPECT_EQ(r.second, c.receiverExit) << c.expect;
        EXPECT_EQ(r.first == 0, c.receiverExit == 0) << c.expect;
    }
}

}  // namespace
