// TransIt's codec against worked examples: both printable line forms (with noise in the line), and
// packets with their sum or CRC, a damaged one refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transfer/xfer_rig.h"
#include "transfer/transit.h"

namespace xfertest {
namespace {

uint16_t BitCrc(const std::string& bytes) {
    uint16_t crc = 0;
    for (char ch : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(ch) << 8);
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

TEST(TransItCodec, LineFormsOfWorkedExamples) {
    struct Case {
        bool g;
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {false, std::string(3, '\0'), "0000"},
        {false, "\xff\xff\xff", "oooo"},
        {false, "A", "@1"},          // 010000|01 -> 16, then the last two bits as they stand: 1
        {false, "AB", "@D2"},        // 010000|010100|0010 -> 16, 20, 2
        {true, "\xff", "\xdf\xa0"},  // 1111111 -> 127 + 0x60; 1 padded -> 64 + 0x60
        {true, std::string(7, '\0'), std::string(8, '0')},
        {true, "A", "P\xa0"},        // 0100000|1 -> 32; 1000000 -> 64
    };
    for (const Case& c : cases) {
        char out[64];
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
        const int n = c.g ? TiEncode7(data, static_cast<int>(c.bytes.size()), out)
                          : TiEncode6(data, static_cast<int>(c.bytes.size()), out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.line) << c.g << " " << c.bytes.size();
        // Noise outside the alphabet, anywhere in the line, is passed over.
        const std::string noisy = " " + c.line.substr(0, 1) + "\x7f~" + c.line.substr(1) + "\x01";
        uint8_t back[64];
        const int m = c.g ? TiDecode7(noisy.data(), static_cast<int>(noisy.size()), back)
                          : TiDecode6(noisy.data(), static_cast<int>(noisy.size()), back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<std::size_t>(m)), c.bytes);
    }
}

TEST(TransItCodec, EveryByteSurvivesBothForms) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (bool g : {false, true}) {
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{6}, std::size_t{7},
                                 std::size_t{8}, std::size_t{111}}) {
            const std::string data = size == 111 ? all.substr(0, 111) : Pattern(size, static_cast<unsigned>(size));
            char line[256];
            const auto* p = reinterpret_cast<const uint8_t*>(data.data());
            const int n = g ? TiEncode7(p, static_cast<int>(size), line) : TiEncode6(p, static_cast<int>(size), line);
            for (int i = 0; i < n; ++i) {
                const auto ch = static_cast<uint8_t>(line[i]);
                EXPECT_TRUE((ch >= 0x30 && ch <= 0x6F) || (g && ch >= 0xA0 && ch <= 0xDF)) << int(ch);
            }
            uint8_t back[256];
            const int m = g ? TiDecode7(line, n, back) : TiDecode6(line, n, back);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<std::size_t>(m)), data) << g << size;
        }
    }
}

TEST(TransItCodec, PacketsWithSumOrCrc) {
    uint8_t p[32];
    const uint8_t t = 'T';
    int n = TiMakePacket(0, 0, &t, 1, false, p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), static_cast<std::size_t>(n)), std::string("\x01\x00\x00T\x55", 5));
    int kind = -1, seq = -1, size = -1;
    EXPECT_TRUE(TiCheckPacket(p, n, false, &kind, &seq, &size));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(size, 1);
    p[3] ^= 0x02;
    EXPECT_FALSE(TiCheckPacket(p, n, false, &kind, &seq, &size));

    const uint8_t a = 'A';
    n = TiMakePacket(1, 200, &a, 1, true, p);
    const uint16_t crc = BitCrc(std::string("\x01\x01\xc8" "A", 4));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(p[4], crc >> 8);
    EXPECT_EQ(p[5], crc & 0xFF);
    EXPECT_TRUE(TiCheckPacket(p, n, true, &kind, &seq, &size));
    EXPECT_EQ(seq, 200);
    // A length that does not fit what arrived is a bad packet, whatever the check says.
    p[0] = 2;
    EXPECT_FALSE(TiCheckPacket(p, n, true, &kind, &seq, &size));
}

// A file that cannot be opened ends the upload as a failure, with nothing sent.
TEST(TransItEngine, AFileThatCannotBeOpenedFails) {
    Rig rig(PROT_TRANSIT, XFER_SEND);
    rig.vl.Document().sendFiles.push_back(rig.Path("missing.bin"));
    EXPECT_NE(rig.Run(), 0);
    EXPECT_EQ(rig.vl.Wire(), "");
}

// A far end in the 6-bit form: each line we write is answered as one packet.
class LinePeer : public Peer {
  public:
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != '\r') {
                text_ += static_cast<char>(data[i]);
                continue;
            }
            uint8_t bytes[ti::kLine];
            const int n = TiDecode6(text_.data(), static_cast<int>(text_.size()), bytes);
            text_.clear();
            int kind = 0;
            int seq = 0;
            int length = 0;
            if (TiCheckPacket(bytes, n, false, &kind, &seq, &length))
                Answer(line, kind, seq, std::string(reinterpret_cast<char*>(bytes + 3), static_cast<std::size_t>(length)));
        }
    }

  protected:
    virtual void Answer(VirtualLine& line, int kind, int seq, const std::string& payload) = 0;

    // `damage`: a character of the line changed, so that its check fails.
    static void Send(VirtualLine& line, int kind, int seq, const std::string& payload, bool damage = false) {
        uint8_t packet[ti::kLine];
        const int n = TiMakePacket(kind, seq, reinterpret_cast<const uint8_t*>(payload.data()),
                                   static_cast<int>(payload.size()), false, packet);
        char encoded[ti::kLine];
        std::string wire(encoded, static_cast<std::size_t>(TiEncode6(packet, n, encoded)));
        if (damage) wire[wire.size() / 2] ^= 1;
        line.Deliver(1, wire + '\r');
    }

  private:
    std::string text_;
};

// The sender of a download, one packet at a time: the header on the first W, the next packet on each
// acknowledgement, the one asked for again on a NAK, the closing empty packet on the second W. The
// packet with sequence `damaged` goes out once with a character changed first.
class OneAtATimeSender final : public LinePeer {
  public:
    OneAtATimeSender(const std::string& name, const std::string& data, int damaged) : damaged_(damaged) {
        packets_.push_back(name + '\0' + std::to_string(data.size()) + 'b');
        for (std::size_t at = 0; at < data.size(); at += ti::kData6) packets_.push_back(data.substr(at, ti::kData6));
        packets_.emplace_back();
    }

  private:
    void Answer(VirtualLine& line, int kind, int seq, const std::string& payload) override {
        if (payload.empty()) return;
        const int count = static_cast<int>(packets_.size());
        if (kind == 0 && payload[0] == 'W') {
            if (next_ == 0) SendPacket(line, next_++);
            else if (next_ == count) Send(line, 1, 0, "");
        } else if (kind == 1 && payload[0] == 'A' && seq == next_ - 1 && next_ < count) {
            SendPacket(line, next_++);
        } else if (kind == 1 && payload[0] == 'N' && seq < next_) {
            SendPacket(line, seq);
        }
    }

    void SendPacket(VirtualLine& line, int seq) {
        const bool damage = seq == damaged_;
        if (damage) damaged_ = -1;
        Send(line, 1, seq, packets_[static_cast<std::size_t>(seq)], damage);
    }

    std::vector<std::string> packets_;
    int next_ = 0;
    int damaged_;
};

// The receiver of an upload: a W to begin, each packet acknowledged, and a W again after the file's
// empty last packet. What the packets after the header carry is kept in `data`.
class AckingReceiver final : public LinePeer {
  public:
    void Start(VirtualLine& line) { SendW(line); }
    std::string data;

  private:
    void Answer(VirtualLine& line, int kind, int seq, const std::string& payload) override {
        if (kind != 1) return;
        Send(line, 1, seq, "A");
        if (seq != 0 && seq != last_) data += payload;
        last_ = seq;
        if (payload.empty() && !ended_) {
            ended_ = true;
            SendW(line);
        }
    }

    static void SendW(VirtualLine& line) { Send(line, 0, 0, std::string{'W', 4, 'G', 0}); }

    bool ended_ = false;
    int last_ = 0;
};

// The progress window hears of the bytes every kilobyte or so and exactly at the end, not of every
// packet; a trouble on the line is shown and cleared once the next packet goes through.
TEST(TransItEngine, ProgressIsToldSparinglyAndExactlyAtTheEnd) {
    const struct {
        const char* what;
        int direction;
        int damaged;
        std::vector<std::string> messages;
    } cases[] = {
        {"a download on a clean line", XFER_RECEIVE, -1, {}},
        {"a download with one damaged packet", XFER_RECEIVE, 7, {"ｴﾗｰ", ""}},
        {"an upload on a clean line", XFER_SEND, -1, {}},
    };
    const std::string data = Pattern(5000, 3);
    for (const auto& tc : cases) {
        Rig rig(PROT_TRANSIT, tc.direction);
        OneAtATimeSender sender("file.bin", data, tc.damaged);
        AckingReceiver receiver;
        if (tc.direction == XFER_RECEIVE) {
            rig.vl.SetPeer(&sender);
        } else {
            rig.AddSendFile("file.bin", data);
            rig.vl.SetPeer(&receiver);
            receiver.Start(rig.vl);
        }
        ASSERT_EQ(rig.Run(), 0) << tc.what;
        EXPECT_TRUE((tc.direction == XFER_RECEIVE ? rig.Read("file.bin") : receiver.data) == data) << tc.what;
        int progress = 0;
        for (const Notice& n : rig.vl.Notices()) progress += n.code == XFER_NOTIFY_PROGRESS ? 1 : 0;
        EXPECT_GE(progress, 1) << tc.what;
        EXPECT_LE(progress, 5000 / 1024 + 1) << tc.what;
        EXPECT_EQ(rig.line.nBytesDone, 5000) << tc.what;
        EXPECT_EQ(rig.vl.Messages(), tc.messages) << tc.what;
    }
}

}  // namespace
}  // namespace xfertest
