// The TransIt model's sender and receiver against each other, in both forms, with a cancel from either
// side. The engines are judged by these two afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/models/model_pair.h"
#include "tests/transfer/models/transit_codec.h"

namespace {

using modeltest::ModelPath;
using modeltest::RandomBytes;

// Used while reporting a failure, so an unreadable log becomes a placeholder and does not throw
// out of the test.
std::string Log(const std::string& path) {
    try {
        return kvtest::ReadFileBytes(path);
    } catch (const std::exception&) {
        return "(none)";
    }
}

TEST(TransItModelPair, FilesArriveWholeInBothForms) {
    // The sizes sit on the packet limits: 91 bytes fill one packet with sums and 92 need a second,
    // as do 106 and 107 in "G" mode. Size 0 sends no data packet but the empty one. 300000 bytes
    // take 2831 packets, so the 8-bit numbers wrap eleven times.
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
        // Telling the receiver is enough: it offers "G" with 0, and the sender then stays with
        // sums.
        if (c.noG) receiver.push_back("--no-g");
        const auto r = modeltest::RunPair(sender, receiver);
        EXPECT_EQ(r.first, 0) << c.size;
        EXPECT_EQ(r.second, 0) << c.size;
        EXPECT_EQ(kvtest::ReadFileBytes(dst / "T.BIN"), content) << c.size;
    }
}

TEST(TransItModelPair, CancelFromEitherSide) {
    // The side that cancels exits with 3, and the other, on reading its "T", with 4.
    struct Case {
        bool senderCancels;
        int senderExit, receiverExit;
    } cases[] = {{true, 3, 4}, {false, 4, 3}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("tisrc"), dst("tidst");
        // Ten times the cancel limit, so the file cannot be finished before the cancel takes
        // effect.
        kvtest::WriteFileBytes(src / "C.BIN", RandomBytes(50000, 3));
        std::vector<std::string> sender{ModelPath("transit_model"), "--send", src / "C.BIN", "--timeout", "20"};
        std::vector<std::string> receiver{ModelPath("transit_model"), "--receive", dst.Path(), "--timeout", "20"};
        (c.senderCancels ? sender : receiver).insert((c.senderCancels ? sender : receiver).end(), {"--cancel-after", "5000"});
        const auto r = modeltest::RunPair(sender, receiver);
        EXPECT_EQ(r.first, c.senderExit);
        EXPECT_EQ(r.second, c.receiverExit);
    }
}

// Through the damaging relay (a byte dropped or flipped in 10,000, both ways), in both forms: the file
// arrives whole or the receiver fails, and neither side hangs.
TEST(TransItModelPair, DamageGivesTheFileOrAClearFailure) {
    const std::string content = RandomBytes(200000, 12);
    struct Case {
        bool noG;
        uint64_t skip;
    } cases[] = {{false, 100}, {false, 5555}, {true, 100}, {true, 4321}};
    for (const auto& c : cases) {
        kvtest::TempFolder src("tisrc"), dst("tidst");
        kvtest::WriteFileBytes(src / "D.BIN", content);
        std::vector<std::string> receiver{ModelPath("transit_model"), "--receive", dst.Path(), "--timeout", "30", "--verbose", "--log", dst / "log"};
        if (c.noG) receiver.push_back("--no-g");
        const auto r = modeltest::RunPairDamaged({ModelPath("transit_model"), "--send", src / "D.BIN", "--timeout", "30", "--verbose", "--log", src / "log"},
                                                 receiver, 10000, c.skip);
        // Printed ahead of the assertions, since a failing ASSERT leaves the test at once and the
        // logs would go unseen.
        if (r.second != 0 || r.first != 0) {
            std::printf("sender:\n%s\nreceiver:\n%s\n", Log(src / "log").c_str(), Log(dst / "log").c_str());
        }
        ASSERT_NE(r.first, -1) << "sender hung, skip " << c.skip;
        ASSERT_NE(r.second, -1) << "receiver hung, skip " << c.skip;
        // A receiver that stopped early leaves a partial file, so the content is compared only
        // after exit code 0.
        if (r.second == 0) {
            EXPECT_EQ(kvtest::ReadFileBytes(dst / "D.BIN"), content) << c.skip;
        }
        // A failed receiver fails the test as well, so every skip listed has to bring the file
        // through. EXPECT lets the remaining cases run.
        EXPECT_EQ(r.second, 0) << "no clean run through the damage, skip " << c.skip;
    }
}

// Lines of the receiver as a scripted sender sees them.
class Lines {
  public:
    explicit Lines(peers::PtyPair& pty) : pty_(pty) {}
    // The next line's packet in the given form; nothing on a time-out or a line that does not decode.
    std::optional<timodel::Packet> Next(bool g) {
        while (buf_.find('\r') == std::string::npos) {
            char b[512];
            const auto n = pty_.Read(b, sizeof b, 5000);
            // The five seconds apply to each read, not to the whole line. A part of a line already
            // received stays in buf_ for the next call.
            if (n <= 0) return std::nullopt;
            buf_.append(b, static_cast<std::size_t>(n));
        }
        const auto cr = buf_.find('\r');
        const std::string line = buf_.substr(0, cr);
        buf_.erase(0, cr + 1);
        return timodel::DecodeLine(line, g);
    }

  private:
    peers::PtyPair& pty_;
    // One read can bring several lines, such as the four acknowledgements sent together below;
    // what follows the returned line waits here.
    std::string buf_;
};

// Packets 2, 3 and 4 before 1 (one of them with noise characters in its line): the receiver keeps the
// early ones, writes the file in order and acknowledges each in sequence.
TEST(TransItModelPair, TheReceiverPutsEarlyPacketsInOrder) {
    kvtest::TempFolder dst("tidst");
    peers::PtyPair pty;
    peers::PeerProcess receiver;
    peers::PeerProcess::Options o;
    o.terminal = pty.SlavePath();
    // With --no-g the whole exchange stays in the sum form, which is why each Next below passes
    // false.
    ASSERT_TRUE(receiver.Start({ModelPath("transit_model"), "--receive", dst.Path(), "--no-g", "--timeout", "10"}, o));
    Lines lines(pty);
    auto w = lines.Next(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, 0);
    // The length is given because the last byte is NUL, the refused "G" offer, and would otherwise
    // end the string early.
    EXPECT_EQ(w->payload, std::string("W\x04G\x00", 4));
    auto send = [&](int kind, int seq, const std::string& payload, bool noise = false) {
        std::string line = timodel::EncodeLine(kind, seq, payload, false);
        // Space, 0x7F and "~" all lie outside 0x30 to 0x6F, so Decode6 drops them and the packet
        // still passes its check.
        if (noise) line.insert(5, " \x7F~");
        return pty.Write(line + "\r", 2000);
    };
    // The literal is split after \0 because the digits that follow would be read as part of the
    // octal escape. Its ten bytes are five of name, the NUL and four of "300b".
    ASSERT_TRUE(send(1, 0, std::string("R.BIN\0" "300b", 10)));
    auto a = lines.Next(false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->payload, "A");
    EXPECT_EQ(a->seq, 0);
    const std::string content = RandomBytes(300, 4);
    // While 1 is awaited, packets 2, 3 and 4 are one, two and three ahead, the furthest the
    // receiver stores. 300 bytes make three parts of 91 and a last one of 27.
    ASSERT_TRUE(send(1, 2, content.substr(91, 91)));
    ASSERT_TRUE(send(1, 3, content.substr(182, 91), true));
    ASSERT_TRUE(send(1, 4, content.substr(273)));
    ASSERT_TRUE(send(1, 1, content.substr(0, 91)));
    // Nothing was answered for the early packets, so all four acknowledgements come after packet
    // 1, in number order.
    for (int seq = 1; seq <= 4; ++seq) {
        a = lines.Next(false);
        ASSERT_TRUE(a) << seq;
        EXPECT_EQ(a->payload, "A");
        EXPECT_EQ(a->seq, seq);
    }
    // The empty packet ends the file; its acknowledgement comes first, then the "W" that opens the
    // closing exchange.
    ASSERT_TRUE(send(1, 5, ""));
    a = lines.Next(false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->seq, 5);
    w = lines.Next(false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, 0);
    ASSERT_TRUE(send(1, 0, ""));
    // The receiver acknowledges the closing packet twice, and both copies must arrive.
    for (int i = 0; i < 2; ++i) {
        a = lines.Next(false);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->payload, "A");
        EXPECT_EQ(a->seq, 0);
    }
    // The file is compared only once the receiver has ended, so its exit code and its output are
    // both final.
    ASSERT_TRUE(receiver.Wait(5000));
    EXPECT_EQ(receiver.ExitCode(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dst / "R.BIN"), content);
}

}  // namespace
