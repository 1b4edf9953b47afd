// The emulator reads a protocol's start from a COM line itself, byte by byte, while the receive thread
// waits for the chunk to be done: the line errors since the last look are cleared and reported then,
// as a read error, once. A pseudo-terminal has no error counters, so the port is given errors the test
// raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/routing/line_router.h"
#include "platform/event_loop_headless.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

constexpr int kPort = 4;

struct ReadErrorCase {
    const char* name;
    // Raised on the line before the emulator reads.
    unsigned errors;
    // The status texts that follow (UTF-8, with the sound event).
    std::vector<std::string> reports;
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadLineByteErrorTest : public LineFixture, public ::testing::WithParamInterface<ReadErrorCase> {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        doc->Line().m_line.pModemLines = &modem;
        doc->Line().m_line.pLineErrors = &errors;
    }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    peers::PtyPair pty;
    // Outlive the document, whose receive thread uses them until the document goes.
    FakeModemLines modem;
    FakeLineErrors errors;
};

TEST_P(ReadLineByteErrorTest, TheErrorsSinceTheLastLookAreClearedAndReportedOnce) {
    const ReadErrorCase& c = GetParam();
    std::string read;
    int takesBefore = -1;
    std::size_t statusBefore = 0;
    // Inside the chunk, as the start-sequence answer reads: the receive thread waits for the chunk.
    lines.emulator = [&](CKvlDoc& d, char* out, int outSize, const uint8_t* in, int count) {
        if (takesBefore < 0) {
            takesBefore = errors.takes.load();
            statusBefore = lines.Entries("status:").size();
            errors.pending.store(c.errors);
            for (const char b : std::string("BI")) {
                EXPECT_TRUE(pty.Write(std::string(1, b), 2000));
                read += d.Emulator().ReadLineByte();
            }
        }
        const int n = std::min(count, outSize);
        std::copy_n(in, n, out);
        return n;
    };
    ASSERT_TRUE(doc->Line().OpenComPort());
    ASSERT_TRUE(pty.Write("\x05", 2000));
    ASSERT_TRUE(RunUntil(loop, [&] { return !read.empty() && read.size() == 2; }));

    EXPECT_EQ(read, "BI") << "the bytes the emulator read";
    EXPECT_GT(errors.takes.load(), takesBefore) << "the line's errors were not looked at";
    EXPECT_EQ(errors.pending.load(), 0u) << "the errors were not cleared";
    const std::vector<std::string> status = lines.Entries("status:");
    EXPECT_EQ(
        std::vector<std::string>(status.begin() + static_cast<std::ptrdiff_t>(statusBefore), status.end()),
        c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ReadLineByteErrorTest,
    ::testing::Values(ReadErrorCase{"None", 0, {}},
                      ReadErrorCase{"ParityAndFraming",
                                    platform::kLineErrorParity | platform::kLineErrorFrame,
                                    {"status:通信読み込みエラー (CE 12) が発生しました|15"}},
                      ReadErrorCase{"Overrun",
                                    platform::kLineErrorOverrun,
                                    {"status:通信読み込みエラー (CE 2) が発生しました|15"}}),
    [](const ::testing::TestParamInfo<ReadErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvtest
