// The TransIt model's sender and receiver against each other, in both forms, with a cancel from either
// side. The engines are judged by these two afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/transfer/models/model_pair.h"

namespace {

using modeltest::ModelPath;
using modeltest::RandomBytes;

// Each case wants exit code 0 from both programs and the same bytes at the far end. The sizes
// include the empty file and the neighbours 91/92 and 106/107, so a limit that is off by one can
// fail one case and pass the next.
TEST(TransItModelPair, FilesArriveWholeInBothForms) {
    struct Case {
        std::size_t size;
        bool noG;
    } cases[] = {{0, false}, {1, true}, {91, true}, {92, true}, {106, false}, {107, false}, {300000, false}, {100000, true}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("tisrc"), dst("tidst");
        const std::string content = RandomBytes(c.size, static_cast<unsigned>(c.size));
        kvtest::WriteFileBytes(src / "T.BIN", content);
        std::vector<std::string> sender{ModelPath("transit_model"), "--send", src / "T.BIN", "--timeout", "20"};
        std::vector<std::string> receiver{ModelPath("transit_model"), "--receive", dst.Path(), "--timeout", "20"};
        // Only the receiver's command line differs between the two forms; the sender gets the same
        // arguments in both and has to cope with either.
        if (c.noG) receiver.push_back("--no-g");
        const auto r = modeltest::RunPair(sender, receiver);
        EXPECT_EQ(r.first, 0) << c.size;
        EXPECT_EQ(r.second, 0) << c.size;
        EXPECT_EQ(kvtest::ReadFileBytes(dst / "T.BIN"), content) << c.size;
    }
}

TEST(TransItModelPair, CancelFromEitherSide) {
    struct Case {
        bool senderCancels;
        // The side that cancels exits with 3 and the other side with 4, so the two codes swap with
        // the flag.
        int senderExit, receiverExit;
    } cases[] = {{true, 3, 4}, {false, 4, 3}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("tisrc"), dst("tidst");
        kvtest::WriteFileBytes(src / "C.BIN", RandomBytes(50000, 3));
        std::vector<std::string> sender{ModelPath("transit_model"), "--send", src / "C.BIN", "--timeout", "20"};
        std::vector<std::string> receiver{ModelPath("transit_model"), "--receive", dst.Path(), "--timeout", "20"};
        (c.senderCancels ? sender : receiver).insert((c.senderCancels ? sender : receiver).end(), {"--cancel-after", "5000"});
        // The exit codes come back in argument order, sender first, whichever side was given the
        // cancel option.
        const auto r = modeltest::RunPair(sender, receiver);
        EXPECT_EQ(r.first, c.senderExit);
        EXPECT_EQ(r.second, c.receiverExit);
    }
}

}  // namespace
