// The host model as a program: a terminal scripted in the test answers it over a pseudo-terminal, so
// that the model's own conduct (wake-up, parameters, the transfer packets, cancel, the final text) is
// known to be right before engines are judged by it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/peer_process.h"
#include "tests/peers/pty_pair.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/models/bplus_codec.h"

namespace {

using bpmodel::Reader;

const std::string kHost = std::string(KV_BINARY_DIR) + "/tests/transfer/models/bplus_host";

// The terminal's end, as little of it as the script needs.
class Terminal {
  public:
    explicit Terminal(peers::PtyPair& pty) : pty_(pty) {}

    // Bytes until `b` has come; false on a time-out.
    bool WaitFor(uint8_t b) {
        for (;;) {
            const int c = Byte();
            if (c < 0) return false;
            if (c == b) return true;
        }
    }
    // The next packet (acknowledging nothing), skipping acknowledgements, which go to `acks`.
    bool Packet(int* seq, std::string* data, std::vector<int>* acks = nullptr) {
        for (;;) {
            const int c = Byte();
            if (c < 0) return false;
            const auto e = reader_.Feed(static_cast<uint8_t>(c));
            if (e == Reader::Event::Ack && acks) acks->push_back(reader_.Seq());
            if (e == Reader::Event::Bad) return false;
            if (e == Reader::Event::Packet) {
                *seq = reader_.Seq();
                *data = reader_.Data();
                return true;
            }
        }
    }
    bool Ack(int seq) { return pty_.Write(bpmodel::EncodeAck(seq), 2000); }
    bool Send(int seq, const std::string& data) { return pty_.Write(bpmodel::EncodePacket(seq, data, crc_, quoting_), 2000); }
    // The acknowledgement of `seq`; false when something else comes first.
    bool AckOf(int seq) {
        for (;;) {
            const int c = Byte();
            if (c < 0) return false;
            const auto e = reader_.Feed(static_cast<uint8_t>(c));
            if (e == Reader::Event::Ack) return reader_.Seq() == seq;
            if (e != Reader::Event::None) return false;
        }
    }

    // ENQ answered, the host's "+" read and ours returned; true when both sides now use CRC.
    bool Start() {
        if (!WaitFor(0x05) || !pty_.Write("\x10++\x10" "0", 2000)) return false;
        int seq = -1;
        std::string p;
        if (!Packet(&seq, &p) || seq != 1 || p.size() != 18 || p[0] != '+') return false;
        hostParams_ = p;
        Ack(1);
        std::string mine(18, '\0');
        mine[0] = '+';
        mine[1] = mine[2] = 2;
        mine[3] = 8;
        mine[4] = 1;
        mine[5] = 1;
        mine.replace(7, 8, bpmodel::QuoteMaps(bpmodel::InitialQuoting()));
        mine[15] = 2;
        mine[17] = 1;
        quoting_.all = true;
        Send(2, mine);
        if (!AckOf(2)) return false;
        quoting_.all = false;
        quoting_.highOn = true;
        crc_ = hostParams_[4] != 0;
        reader_.SetCrc(crc_);
        return true;
    }

    const std::string& HostParams() const { return hostParams_; }

  private:
    int Byte() {
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
            char b[4096];
            const auto n = pty_.Read(b, sizeof b, 10000);
            if (n <= 0) return -1;
            buf_.assign(b, static_cast<std::size_t>(n));
        }
        return static_cast<uint8_t>(buf_[pos_++]);
    }

    peers::PtyPair& pty_;
    Reader reader_;
    bpmodel::Quoting quoting_ = bpmodel::InitialQuoting();
    bool crc_ = false;
    std::string hostParams_;
    std::string buf_;
    std::size_t pos_ = 0;
};

peers::PeerProcess::Options OnTerminal(const peers::PtyPair& pty) {
    peers::PeerProcess::Options o;
    o.terminal = pty.SlavePath();
    return o;
}

std::string Pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

// Downloads of several sizes: the file arrives in order, in packets no longer than the agreed block,
// after the file information, and the run ends with the host's text.
TEST(BPlusHostModel, DownloadReachesTheTerminalWhole) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
        kvtest::TempFolder dir("bphost");
        const std::string file = dir / "data.bin";
        const std::string content = Pattern(size);
        kvtest::WriteFileBytes(file, content);
        peers::PtyPair pty;
        peers::PeerProcess host;
        ASSERT_TRUE(host.Start({kHost, "--download", file, "--window", "2", "--timeout", "20"},
                               OnTerminal(pty)))
            << host.Error();
        Terminal t(pty);
        ASSERT_TRUE(t.Start()) << size;
        EXPECT_EQ(t.HostParams()[1], 2);
        EXPECT_EQ(t.HostParams()[3], 8);
        int seq = -1;
        std::string p;
        ASSERT_TRUE(t.Packet(&seq, &p));
        EXPECT_EQ(seq, 3);
        EXPECT_EQ(p, "TDBdata.bin");
        t.Ack(seq);
        ASSERT_TRUE(t.Packet(&seq, &p));
        EXPECT_EQ(p, std::string("TIBdata.bin") + '\0' + std::to_string(size));
        t.Ack(seq);
        std::string got;
        int expect = 5;
        for (;;) {
            ASSERT_TRUE(t.Packet(&seq, &p)) << size;
            ASSERT_EQ(seq, expect % 10);
            expect++;
            t.Ack(seq);
            if (p == "TC") break;
            ASSERT_EQ(p[0], 'N');
            ASSERT_LE(p.size(), 1025u);
            got += p.substr(1);
        }
        EXPECT_EQ(got, content) << size;
        std::string tail;
        EXPECT_TRUE(pty.ReadUntil(&tail, "\r\nOK\r\n", 5000));
        const auto status = host.Wait(5000);
        ASSERT_TRUE(status);
        EXPECT_EQ(host.ExitCode(), 0) << size;
    }
}

// An upload: the host asks for the file by name, keeps what comes and writes it in its folder; a
// repeated packet (its acknowledgement lost) is not kept twice.
TEST(BPlusHostModel, UploadIsWrittenOnceEvenWhenAPacketRepeats) {
    kvtest::TempFolder dir("bphost");
    peers::PtyPair pty;
    peers::PeerProcess host;
    ASSERT_TRUE(host.Start({kHost, "--upload", "C:\\DIR\\UP.BIN", "--into", dir.Path(), "--timeout", "20"},
                           OnTerminal(pty)));
    Terminal t(pty);
    ASSERT_TRUE(t.Start());
    int seq = -1;
    std::string p;
    ASSERT_TRUE(t.Packet(&seq, &p));
    EXPECT_EQ(p, "TUBC:\\DIR\\UP.BIN");
    t.Ack(seq);
    const std::string content = Pattern(3000);
    int s = seq;
    for (std::size_t off = 0; off < content.size(); off += 1024) {
        s = (s + 1) % 10;
        ASSERT_TRUE(t.Send(s, "N" + content.substr(off, 1024)));
        ASSERT_TRUE(t.AckOf(s));
        if (off == 0) {
            ASSERT_TRUE(t.Send(s, "N" + content.substr(off, 1024)));
            ASSERT_TRUE(t.AckOf(s));
        }
    }
    s = (s + 1) % 10;
    ASSERT_TRUE(t.Send(s, "TC"));
    ASSERT_TRUE(t.AckOf(s));
    ASSERT_TRUE(host.Wait(5000));
    EXPECT_EQ(host.ExitCode(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "UP.BIN"), content);
}

// --cancel-after: the host stops with a failure packet of code "A" and exits 3; a failure packet of the
// terminal makes it exit 4.
TEST(BPlusHostModel, CancelsAreTold) {
    kvtest::TempFolder dir("bphost");
    const std::string file = dir / "data.bin";
    kvtest::WriteFileBytes(file, Pattern(5000));
    struct Case {
        bool hostCancels;
        int exitCode;
    } cases[] = {{true, 3}, {false, 4}};
    for (const auto& c : cases) {
        peers::PtyPair pty;
        peers::PeerProcess host;
        std::vector<std::string> argv{kHost, "--download", file, "--no-info", "--timeout", "20"};
        if (c.hostCancels) argv.insert(argv.end(), {"--cancel-after", "1024"});
        ASSERT_TRUE(host.Start(argv, OnTerminal(pty)));
        Terminal t(pty);
        ASSERT_TRUE(t.Start());
        int seq = -1;
        std::string p;
        ASSERT_TRUE(t.Packet(&seq, &p));
        if (c.hostCancels) {
            t.Ack(seq);
            ASSERT_TRUE(t.Packet(&seq, &p));
            EXPECT_EQ(p[0], 'N');
            t.Ack(seq);
            ASSERT_TRUE(t.Packet(&seq, &p));
            EXPECT_EQ(p.substr(0, 2), "FA");
            t.Ack(seq);
        } else {
            ASSERT_TRUE(t.Send((seq + 1) % 10, "FATransfer cancelled"));
            ASSERT_TRUE(t.AckOf((seq + 1) % 10));
        }
        ASSERT_TRUE(host.Wait(5000));
        EXPECT_EQ(host.ExitCode(), c.exitCode);
    }
}

}  // namespace
