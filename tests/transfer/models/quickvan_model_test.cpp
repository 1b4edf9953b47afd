// The Quick-VAN model's sender and receiver against each other: batches, the sizes around a block,
// resume, skip and a cancel from either side. The engine is judged by these two afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/transfer/models/model_pair.h"

namespace {

using modeltest::ModelPath;
using modeltest::RandomBytes;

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

}  // namespace
