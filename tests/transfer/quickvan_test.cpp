// Quick-VAN's codec against worked examples: blocks, control packets with their check, the file
// header both ways, the capability digits' rules and the name a header carries; and the engine in
// virtual time against a far end that falls silent.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/models/quickvan_codec.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/quickvan.h"

namespace xfertest {
namespace {

std::string Bytes(const uint8_t* p, int n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

TEST(QuickVanCodec, BlocksCarryNumberComplementPaddingAndSum) {
    uint8_t b[qv::kBlockBytes];
    const uint8_t abc[] = {'a', 'b', 'c'};
    QvMakeDataBlock(257, abc, 3, b);
    EXPECT_EQ(b[0], qv::SOH);
    EXPECT_EQ(b[1], 1);  // mod 256
    EXPECT_EQ(b[2], 254);
    EXPECT_EQ(Bytes(b + 3, 4), "abc\x1a");
    EXPECT_EQ(b[130], 0x1a);
    // The sum of the 128 data bytes only: 'a'+'b'+'c' + 125 x 0x1A = 294 + 3250 = 3544 = 0xDD8.
    EXPECT_EQ(b[131], 0xD8);

    // A header block sums all 131 bytes before it: SOH + 0 + '0' + "100211".
    const std::string init = "100211";
    QvMakeHeaderBlock('0', reinterpret_cast<const uint8_t*>(init.data()), 6, b);
    EXPECT_EQ(Bytes(b, 9), std::string("\x01\x00" "0100211", 9));
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(b[131], (1 + '0' + '1' + '0' + '0' + '2' + '1' + '1') & 0xFF);
}

TEST(QuickVanCodec, ControlPacketsCheckWithBitSeven) {
    struct Case {
        char letter;
        std::string fields;
        std::string wire;
    };
    const Case cases[] = {
        // STX + 'A' + 0x85 = 0xC8, already with bit 7.
        {'A', "\x85", "\x02" "A\x85\xc8\r"},
        // STX + 'T' + 0x81 + '0' = 0x107: low byte 0x07 with bit 7 set.
        {'T', "\x81" "0", "\x02" "T\x81" "0\x87\r"},
        // STX + 'P' + 0x80 + '7' = 0x109 -> 0x89.
        {'P', "\x80" "7", "\x02" "P\x80" "7\x89\r"},
    };
    for (const Case& c : cases) {
        uint8_t out[64];
        const int n = QvMakePacket(c.letter, reinterpret_cast<const uint8_t*>(c.fields.data()),
                                   static_cast<int>(c.fields.size()), out);
        EXPECT_EQ(Bytes(out, n), c.wire) << c.letter;
    }
}

TEST(QuickVanCodec, CapabilityDigitsByTheReceiversRules) {
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    const Case cases[] = {
        {"1011", true, "1011"},
        {"0000", true, "0000"},
        {std::string("10\x31\0", 4), true, "1010"},  // a NUL fourth digit counts as "0"
        {"1051", true, "1011"},                       // a third digit above "0" counts as "1"
        {"2011", false, ""},                          // first digit only "0" or "1"
        {"1111", false, ""},                          // second digit must be "0"
        {"1091", false, ""},                          // third digit at most "8"
        {"1012", false, ""},                          // fourth digit only "0" or "1"
        {"1002", true, "1000"},                       // fourth ignored when the third is "0"
    };
    for (const Case& c : cases) {
        QvDigits d;
        EXPECT_EQ(QvCheckDigits(c.in.data(), &d), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(std::string(d.d, 4), c.out) << c.in;
        }
    }
}

TEST(QuickVanCodec, FileHeaderBothWays) {
    QvFileHeader h;
    h.sequence = 7;
    h.name = "data.bin";
    h.size = 5000;
    h.modified = 1700000000;  // 2023-11-14 22:13:20 UTC
    uint8_t text[qv::kBlock];
    const int n = QvFormatFileHeader(h, text);
    EXPECT_EQ(Bytes(text, n), std::string("07data.bin\0" "5000\0" "20231114221320", 30));
    QvFileHeader back;
    ASSERT_TRUE(QvParseFileHeader(text, &back));
    EXPECT_EQ(back.sequence, 7);
    EXPECT_EQ(back.name, "data.bin");
    EXPECT_EQ(back.size, 5000);
    EXPECT_EQ(back.modified, 1700000000);

    // No time: absent; a date alone: its midnight; no size: refused.
    uint8_t t[qv::kBlock] = {};
    std::memcpy(t, "01a\0" "12\0", 7);
    ASSERT_TRUE(QvParseFileHeader(t, &back));
    EXPECT_EQ(back.modified, 0);
    std::memcpy(t, "01a\0" "12\0" "20231114", 15);
    ASSERT_TRUE(QvParseFileHeader(t, &back));
    EXPECT_EQ(back.modified, 1699920000);
    uint8_t none[qv::kBlock] = {};
    std::memcpy(none, "01a\0\0", 5);
    EXPECT_FALSE(QvParseFileHeader(none, &back));
}

// ---- A far end that falls silent ---------------------------------------------------------------

// Answers the engine as the far end would for `answers` of its messages, then says nothing more.
// Sending: the engine's block "0" gets "R", its header "P" (from block 0). Receiving: the engine's
// first NAK gets block "0", its "R" the header of a 4,000-byte file, its "P" the first two blocks.
class FallsSilent : public Peer {
  public:
    FallsSilent(bool engineSends, int answers) : sends_(engineSends), left_(answers) {}
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size && left_ > 0; ++i) {
            const uint8_t b = data[i];
            if (sends_) {
                // SOH 0 and the type digit start the engine's header blocks.
                if (b == qvmodel::kSoh && i + 2 < size && data[i + 1] == 0) {
                    if (data[i + 2] == '0') Answer(line, qvmodel::Control('R', "\x80" "101611"));
                    if (data[i + 2] == '1') Answer(line, qvmodel::Control('P', "\x80" "0"));
                }
            } else if (b == qvmodel::kNak && !started_) {
                started_ = true;
                Answer(line, qvmodel::HeaderBlock('0', qvmodel::InitBody(16)));
            } else if (b == qvmodel::kStx && i + 1 < size) {
                if (data[i + 1] == 'R')
                    Answer(line, qvmodel::HeaderBlock('1', qvmodel::FileBody(1, "file.bin", 4000, "20260101000000")));
                if (data[i + 1] == 'P')
                    Answer(line, qvmodel::DataBlock(1, std::string(128, 'a')) + qvmodel::DataBlock(2, std::string(128, 'b')));
            }
        }
    }

  private:
    void Answer(VirtualLine& line, const std::string& bytes) {
        --left_;
        line.Deliver(5, bytes);
    }
    bool sends_;
    int left_;
    bool started_ = false;
};

struct SilenceCase {
    const char* what;
    bool engineSends;
    int answers;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.what; }

class QuickVanSilence : public ::testing::TestWithParam<SilenceCase> {};

// However far the transfer got, a silent line ends it with a failure within about a minute, after the
// engine waited and asked again (not at once).
TEST_P(QuickVanSilence, ASilentLineEndsTheTransferWithinAMinute) {
    const SilenceCase& c = GetParam();
    Rig rig(PROT_QUICKVAN, c.engineSends ? XFER_SEND : XFER_RECEIVE);
    if (c.engineSends) {
        rig.Write("up.bin", std::string(5000, 'u'));
        rig.vl.Document().sendFiles.push_back(rig.Path("up.bin"));
        rig.vl.Deliver(1, std::string(1, static_cast<char>(qvmodel::kNak)));
    }
    FallsSilent peer(c.engineSends, c.answers);
    rig.vl.SetPeer(&peer);
    EXPECT_NE(rig.Run(), 0);
    EXPECT_GE(rig.vl.Now(), 10000);
    EXPECT_LE(rig.vl.Now(), 70000);
    if (!c.engineSends) {
        // The receiver's last word is one CAN, and nothing half-received is left as if it were the file.
        ASSERT_FALSE(rig.vl.Wire().empty());
        EXPECT_EQ(rig.vl.Wire().back(), static_cast<char>(qvmodel::kCan));
        EXPECT_TRUE(rig.line.bCancel.load());
        EXPECT_FALSE(platform::fs::Exists(rig.Path("file.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuickVanSilence,
    ::testing::Values(SilenceCase{"receiving: nobody there", false, 0},
                      SilenceCase{"receiving: silent after the first blocks", false, 3},
                      SilenceCase{"sending: no answer to the opening", true, 0},
                      SilenceCase{"sending: silent inside the file", true, 2}));

// Crash recovery of a file that is as long as the one offered asks again; recovery answered again
// skips the file, which stays as it was, and the document hears that the name it gave was not taken
// (else it would hand that other file on as received).
TEST(QuickVanReceive, RecoveryAnsweredAgainSkipsTheFileAndSaysItWasNotTaken) {
    Rig rig(PROT_QUICKVAN, XFER_RECEIVE);
    const std::string before(5000, 'o');
    rig.Write("file.bin", before);
    rig.vl.Document().taken = TestDocument::Taken::kReplace;
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_FILENAME && n.value != XFER_NAME_NOT_TAKEN) rig.line.bResume = true;
        return std::nullopt;
    };
    FallsSilent peer(false, 3);
    rig.vl.SetPeer(&peer);
    rig.Run();
    EXPECT_EQ(rig.vl.Document().takenAsked, std::vector<std::string>{rig.Path("file.bin")});
    EXPECT_EQ(rig.vl.Document().notTaken, std::vector<std::string>{rig.Path("file.bin")});
    EXPECT_TRUE(rig.Read("file.bin") == before);
}

}  // namespace
}  // namespace xfertest
