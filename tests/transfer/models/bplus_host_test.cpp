// The host model as a program: a terminal scripted in the test answers it over a pseudo-terminal, so
// that the model's own conduct (wake-up, parameters, the transfer packets, cancel, the final text) is
// known to be right before engines are judged by it.
#include <gtest/gtest.h>

#include <algorithm>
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

    // ENQ answered, then (unless the host goes without) the parameters exchanged.
    bool Start(bool params = true) {
        if (!WaitFor(0x05) || !pty_.Write("\x10++\x10" "0", 2000)) return false;
        return !params || Params();
    }
    // The host's "+" read and ours returned, from the first values, as at the start of every transfer.
    bool Params() {
        crc_ = false;
        reader_.SetCrc(false);
        quoting_ = bpmodel::InitialQuoting();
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

    // Plain text until `needle` has come, from what this end has read already and then from the line.
    bool Text(const std::string& needle) {
        std::string seen;
        while (seen.find(needle) == std::string::npos) {
            const int c = Byte();
            if (c < 0) return false;
            seen += static_cast<char>(c);
        }
        return true;
    }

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
        EXPECT_TRUE(t.Text("\r\nOK\r\n"));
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

// The acknowledgement of "TC" lost: the host asks with ENQ and the terminal, back at idle, gives its
// idle answer. The transfer was complete, so the host must not call it a failure.
TEST(BPlusHostModel, ALostFinalAcknowledgementIsNotAFailure) {
    kvtest::TempFolder dir("bphost");
    const std::string file = dir / "data.bin";
    kvtest::WriteFileBytes(file, Pattern(100));
    peers::PtyPair pty;
    peers::PeerProcess host;
    ASSERT_TRUE(host.Start({kHost, "--download", file, "--no-info", "--timeout", "20"}, OnTerminal(pty)));
    Terminal t(pty);
    ASSERT_TRUE(t.Start());
    int seq = -1;
    std::string p;
    for (;;) {
        ASSERT_TRUE(t.Packet(&seq, &p));
        if (p == "TC") break;
        t.Ack(seq);
    }
    ASSERT_TRUE(t.WaitFor(0x05));
    ASSERT_TRUE(pty.Write("\x10++\x10" "0", 2000));
    EXPECT_TRUE(t.Text("\r\nOK\r\n"));
    ASSERT_TRUE(host.Wait(5000));
    EXPECT_EQ(host.ExitCode(), 0);
}

// Resume: the terminal answers the request with "Tr", its length and the CRC of what it has. A CRC that
// fits makes the host go on from there; one that does not makes it start again with "Tf".
TEST(BPlusHostModel, ResumeGoesOnOnlyFromAMatchingPart) {
    const std::string content = Pattern(10500);
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < 10000; ++i) crc = bpmodel::CrcStep(crc, static_cast<uint8_t>(content[i]));
    struct Case {
        uint16_t crc;
        std::size_t from;
    } cases[] = {{crc, 10000}, {static_cast<uint16_t>(crc ^ 1), 0}};
    for (const auto& c : cases) {
        kvtest::TempFolder dir("bphost");
        const std::string file = dir / "data.bin";
        kvtest::WriteFileBytes(file, content);
        peers::PtyPair pty;
        peers::PeerProcess host;
        ASSERT_TRUE(host.Start({kHost, "--download", file, "--timeout", "20"}, OnTerminal(pty)));
        Terminal t(pty);
        ASSERT_TRUE(t.Start());
        int seq = -1;
        std::string p;
        ASSERT_TRUE(t.Packet(&seq, &p));
        ASSERT_EQ(p, "TDBdata.bin");
        int mine = (seq + 1) % 10;
        ASSERT_TRUE(t.Send(mine, "Tr10000 " + std::to_string(c.crc)));
        ASSERT_TRUE(t.AckOf(mine));
        std::string got;
        bool restarted = false, info = false;
        for (;;) {
            ASSERT_TRUE(t.Packet(&seq, &p));
            t.Ack(seq);
            if (p == "TC") break;
            if (p == "Tf") restarted = true;
            else if (p.rfind("TI", 0) == 0) info = true;
            else got += p.substr(1);
        }
        EXPECT_TRUE(info);
        EXPECT_EQ(restarted, c.from == 0);
        EXPECT_EQ(got, content.substr(c.from)) << c.from;
        ASSERT_TRUE(host.Wait(5000));
        EXPECT_EQ(host.ExitCode(), 0);
    }
}

// --expect-level: the host fails when the terminal's quoting level byte is another.
TEST(BPlusHostModel, ChecksTheLevelByteWhenAsked) {
    kvtest::TempFolder dir("bphost");
    const std::string file = dir / "data.bin";
    kvtest::WriteFileBytes(file, Pattern(10));
    struct Case {
        const char* level;
        int exitCode;
    } cases[] = {{"1", 0}, {"2", 1}};
    for (const auto& c : cases) {
        peers::PtyPair pty;
        peers::PeerProcess host;
        ASSERT_TRUE(host.Start({kHost, "--download", file, "--no-info", "--expect-level", c.level, "--timeout", "5"}, OnTerminal(pty)));
        Terminal t(pty);
        ASSERT_TRUE(t.Start());
        int seq = -1;
        std::string p;
        while (c.exitCode == 0 && t.Packet(&seq, &p)) {
            t.Ack(seq);
            if (p == "TC") break;
        }
        ASSERT_TRUE(host.Wait(10000));
        EXPECT_EQ(host.ExitCode(), c.exitCode) << c.level;
    }
}

// Two transfers in one connection: after the first, sequence numbers, check and quoting start again
// from their first values and the parameters are agreed anew.
TEST(BPlusHostModel, TwoTransfersInOneRun) {
    kvtest::TempFolder dir("bphost");
    const std::string down = Pattern(2000), up = Pattern(1500).substr(7);
    kvtest::WriteFileBytes(dir / "down.bin", down);
    peers::PtyPair pty;
    peers::PeerProcess host;
    ASSERT_TRUE(host.Start({kHost, "--download", dir / "down.bin", "--upload", "UP.BIN", "--into", dir.Path(), "--no-info",
                            "--timeout", "20"},
                           OnTerminal(pty)));
    Terminal t(pty);
    ASSERT_TRUE(t.Start());
    int seq = -1;
    std::string p, got;
    ASSERT_TRUE(t.Packet(&seq, &p));
    ASSERT_EQ(p, "TDBdown.bin");
    t.Ack(seq);
    for (;;) {
        ASSERT_TRUE(t.Packet(&seq, &p));
        t.Ack(seq);
        if (p == "TC") break;
        got += p.substr(1);
    }
    EXPECT_EQ(got, down);
    ASSERT_TRUE(t.Params());
    ASSERT_TRUE(t.Packet(&seq, &p));
    EXPECT_EQ(seq, 3);
    ASSERT_EQ(p, "TUBUP.BIN");
    t.Ack(seq);
    int s = seq;
    for (std::size_t off = 0; off < up.size(); off += 1024) {
        s = (s + 1) % 10;
        ASSERT_TRUE(t.Send(s, "N" + up.substr(off, 1024)));
        ASSERT_TRUE(t.AckOf(s));
    }
    s = (s + 1) % 10;
    ASSERT_TRUE(t.Send(s, "TC"));
    ASSERT_TRUE(t.AckOf(s));
    EXPECT_TRUE(t.Text("\r\nOK\r\n"));
    ASSERT_TRUE(host.Wait(5000));
    EXPECT_EQ(host.ExitCode(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "UP.BIN"), up);
}

// The host's own choices: checksum instead of CRC, no parameters at all (1,024-byte packets with the
// checksum), a smaller block, no send-ahead, every control character quoted.
TEST(BPlusHostModel, DownloadInEachForm) {
    const std::string content = Pattern(3000);
    struct Case {
        std::vector<std::string> options;
        bool params;
        std::size_t longest;
        int firstSeq;
    } cases[] = {
        {{"--check", "sum"}, true, 1024, 3},
        {{"--no-params"}, false, 1024, 1},
        {{"--block", "2"}, true, 256, 3},
        {{"--window", "0"}, true, 1024, 3},
        {{"--quote-all"}, true, 1024, 3},
    };
    for (const auto& c : cases) {
        kvtest::TempFolder dir("bphost");
        kvtest::WriteFileBytes(dir / "f.bin", content);
        peers::PtyPair pty;
        peers::PeerProcess host;
        std::vector<std::string> argv{kHost, "--download", dir / "f.bin", "--no-info", "--timeout", "20"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(host.Start(argv, OnTerminal(pty)));
        Terminal t(pty);
        ASSERT_TRUE(t.Start(c.params)) << c.options[0];
        int seq = -1;
        std::string p, got;
        ASSERT_TRUE(t.Packet(&seq, &p)) << c.options[0];
        EXPECT_EQ(seq, c.firstSeq);
        ASSERT_EQ(p, "TDBf.bin");
        t.Ack(seq);
        std::size_t longest = 0;
        for (;;) {
            ASSERT_TRUE(t.Packet(&seq, &p)) << c.options[0];
            t.Ack(seq);
            if (p == "TC") break;
            longest = std::max(longest, p.size() - 1);
            got += p.substr(1);
        }
        EXPECT_EQ(got, content) << c.options[0];
        EXPECT_EQ(longest, c.longest) << c.options[0];
        ASSERT_TRUE(host.Wait(5000));
        EXPECT_EQ(host.ExitCode(), 0) << c.options[0];
    }
}

}  // namespace
