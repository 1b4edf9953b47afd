// Kermit in virtual time: the packet format and its quoting against known packets, and both directions
// of the engine against scripted peers written from the protocol, with the faults a line has (a lost
// acknowledgement, a damaged packet, silence, an error packet) and the peers that ask for odd things.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/kermit.h"

namespace xfertest {
namespace {

constexpr char kSoh = '\x01';

char Check(const std::string& counted) {
    unsigned s = 0;
    for (unsigned char ch : counted) s += ch;
    s &= 0xFF;
    return static_cast<char>(32 + ((s + ((s & 0xC0) >> 6)) & 0x3F));
}

// A packet as a sender of the protocol puts it on the wire (data quoted already).
std::string Packet(char type, int seq, const std::string& data, char eol = '\r') {
    std::string counted;
    counted += static_cast<char>(32 + 3 + data.size());
    counted += static_cast<char>(32 + seq);
    counted += type;
    counted += data;
    return std::string(1, kSoh) + counted + Check(counted) + eol;
}

std::string Quote(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        const unsigned char low = b & 0x7F;
        if (low < 32 || low == 127) {
            out += '#';
            out += static_cast<char>(b ^ 0x40);
        } else if (low == '#') {
            out += '#';
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string Unquote(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == '#' && i + 1 < data.size()) {
            b = static_cast<unsigned char>(data[++i]);
            if ((b & 0x7F) != '#') b ^= 0x40;
        }
        out += static_cast<char>(b);
    }
    return out;
}

struct Parsed {
    char type = 0;
    int seq = -1;
    std::string data;
};

// Cuts the engine's writes into packets; a packet with a wrong check fails the test.
class PacketCutter {
  public:
    std::vector<Parsed> Feed(const uint8_t* data, std::size_t size) {
        buffer_.append(reinterpret_cast<const char*>(data), size);
        std::vector<Parsed> out;
        for (;;) {
            const std::size_t start = buffer_.find(kSoh);
            if (start == std::string::npos) {
                buffer_.clear();
                break;
            }
            if (buffer_.size() < start + 2) break;
            const int len = static_cast<unsigned char>(buffer_[start + 1]) - 32;
            if (buffer_.size() < start + 2 + static_cast<std::size_t>(len)) break;
            const std::string counted = buffer_.substr(start + 1, static_cast<std::size_t>(len));
            const char check = buffer_[start + 1 + static_cast<std::size_t>(len)];
            EXPECT_EQ(check, Check(counted)) << "a packet of ours with a wrong check";
            Parsed p;
            p.seq = static_cast<unsigned char>(counted[1]) - 32;
            p.type = counted[2];
            p.data = counted.substr(3);
            EXPECT_LE(static_cast<std::size_t>(len), 94u);
            out.push_back(p);
            buffer_.erase(0, start + 2 + static_cast<std::size_t>(len));
        }
        return out;
    }

  private:
    std::string buffer_;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// A receiver for our sender: acknowledges each packet with its sequence number and collects the
// files. `answer`, when set, may replace the answer to a packet (an empty text: no answer at all).
class ScriptedReceiver final : public Peer {
  public:
    std::string parameters = "~* @-#";  // its own, in the acknowledgement of "S"
    std::function<std::optional<std::string>(const Parsed&, int index)> answer;
    std::vector<Parsed> packets;
    Files files;
    bool done = false;

    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (const Parsed& p : cutter_.Feed(data, size)) {
            packets.push_back(p);
            Take(p);
            if (answer) {
                if (std::optional<std::string> a = answer(p, static_cast<int>(packets.size()) - 1)) {
                    line.Deliver(2, *a);
                    continue;
                }
            }
            line.Deliver(2, Packet('Y', p.seq, p.type == 'S' ? parameters : ""));
        }
    }

  private:
    void Take(const Parsed& p) {
        if (p.seq == lastSeq_) return;  // a repeat
        lastSeq_ = p.seq;
        if (p.type == 'F') files.emplace_back(Unquote(p.data), "");
        if (p.type == 'D' && !files.empty()) files.back().second += Unquote(p.data);
        if (p.type == 'B') done = true;
    }
    PacketCutter cutter_;
    int lastSeq_ = -1;
};

// A sender for our receiver: its packets in order, each sent again on a NAK or when its answer does
// not come. `before`, when set, may replace what goes on the wire for a packet the first time.
class ScriptedSender final : public Peer {
  public:
    explicit ScriptedSender(std::vector<std::pair<char, std::string>> script) : script_(std::move(script)) {}

    std::function<std::optional<std::string>(int index, const std::string& wire)> before;
    // After the acknowledgement of this packet it is sent once more, as when that answer was lost.
    int repeatAfterAck = -1;
    // From this packet on nothing more is sent: the sender has gone.
    int silentFrom = -1;
    std::vector<Parsed> answers;

    void Start(VirtualLine& line) { Send(line); }

    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override {
        for (const Parsed& p : cutter_.Feed(data, size)) {
            answers.push_back(p);
            if (index_ >= script_.size()) continue;
            const int seq = static_cast<int>(index_ % 64);
            if (p.type == 'Y' && p.seq == seq) {
                if (static_cast<int>(index_) == repeatAfterAck) {
                    repeatAfterAck = -1;
                    Send(line);
                    continue;
                }
                ++index_;
                if (index_ < script_.size()) Send(line);
            } else if (p.type == 'N' || p.type == 'Y') {
                Send(line);
            }
        }
    }

  private:
    void Send(VirtualLine& line) {
        if (silentFrom >= 0 && static_cast<int>(index_) >= silentFrom) return;
        const auto& [type, data] = script_[index_];
        const std::string wire = Packet(type, static_cast<int>(index_ % 64), data);
        if (before && sentOnce_.size() <= index_) {
            sentOnce_.resize(index_ + 1);
            if (std::optional<std::string> w = before(static_cast<int>(index_), wire)) {
                line.Deliver(2, *w);
                return;
            }
        }
        if (sentOnce_.size() <= index_) sentOnce_.resize(index_ + 1);
        line.Deliver(2, wire);
    }

    std::vector<std::pair<char, std::string>> script_;
    std::size_t index_ = 0;
    std::vector<bool> sentOnce_;
    PacketCutter cutter_;
};

// The packets a sender of the protocol makes for a batch: its data in pieces of at most 80 quoted
// characters.
std::vector<std::pair<char, std::string>> SenderScript(const Files& files, const std::string& params = "~* @-#") {
    std::vector<std::pair<char, std::string>> script = {{'S', params}};
    for (const auto& [name, data] : files) {
        script.push_back({'F', Quote(name)});
        std::string piece;
        for (char ch : data) {
            const std::string q = Quote(std::string(1, ch));
            if (piece.size() + q.size() > 80) {
                script.push_back({'D', piece});
                piece.clear();
            }
            piece += q;
        }
        if (!piece.empty()) script.push_back({'D', piece});
        script.push_back({'Z', ""});
    }
    script.push_back({'B', ""});
    return script;
}

std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s + s;
}

// The edges of a packet's data (a 94-byte packet holds 87 data characters at most) and every byte.
Files EdgeBatch() {
    return {{"zero.bin", ""},          {"one.bin", "A"},
            {"p93.bin", Pattern(93)},  {"p94.bin", Pattern(94, 2)},
            {"p95.bin", Pattern(95, 3)}, {"controls.bin", AllBytes()},
            {"with space.txt", Pattern(1000, 4)}};
}

// ---- The packet ----------------------------------------------------------------------------------

TEST(KermitPacket, ChecksOfKnownPacketsAndWhatGoesOnTheWire) {
    LineContext line;
    VirtualLine vl(line);
    KermitContext c;
    KermitInit(&c, &line, &vl);
    // The NAK and the ACK of packet 0 every Kermit prints in its debug log.
    ASSERT_TRUE(KermitSendPacket(&c, 'N', 0, 0, nullptr));
    ASSERT_TRUE(KermitSendPacket(&c, 'Y', 0, 0, nullptr));
    EXPECT_EQ(vl.Wire(), std::string("\x01# N3\r\x01# Y>\r"));
    // Pads of the other side first, its EOL last; the sequence number wraps at 64.
    c.nPad = 2;
    c.cPad = 0x7F;
    c.cEol = '\n';
    const uint8_t data[] = {'a', 'b'};
    ASSERT_TRUE(KermitSendPacket(&c, 'D', 65, 2, data));
    EXPECT_EQ(vl.Wire().substr(12), "\x7f\x7f" + Packet('D', 1, "ab", '\n'));
    FreeKermitContext(&c);
}

TEST(KermitPacket, QuotingOfEachKindOfByte) {
    const struct {
        uint8_t byte;
        std::string wire;
    } cases[] = {
        {0x01, "#A"},     {0x00, "#@"},  {0x1F, "#_"},     {0x7F, "#?"},     {'#', "##"},
        {0x81, "#\xC1"},  {0xFF, "#\xBF"}, {0xA3, "#\xA3"}, {'A', "A"},      {0xC1, "\xC1"},
        {' ', " "},       {'~', "~"},
    };
    for (const auto& c : cases) {
        uint8_t out[2];
        const int n = KermitEncodeByte(c.byte, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.wire)
            << int{c.byte};
        uint8_t back[2];
        ASSERT_EQ(KermitDecode(out, n, '#', back), 1) << int{c.byte};
        EXPECT_EQ(back[0], c.byte);
    }
}

TEST(KermitPacket, ReadingTakesGoodPacketsAndRefusesDamagedOnes) {
    const std::string good = Packet('D', 5, "hello");
    std::string badCheck = good;
    badCheck[badCheck.size() - 2] ^= 1;
    const struct {
        const char* what;
        std::string wire;
        char type;
        std::string data;
    } cases[] = {
        {"a good packet", good, 'D', "hello"},
        {"noise and a CR before it", "xyz\r\n" + good, 'D', "hello"},
        {"a damaged check", badCheck, 0, ""},
        {"a packet cut short, then a whole one", good.substr(0, 5) + good, 'D', "hello"},
        {"a packet cut in its header, then a whole one", good.substr(0, 2) + good, 'D', "hello"},
        {"LEN beyond 94", std::string("\x01\x7f") + " D" + std::string(100, 'a'), 0, ""},
        {"LEN below 3", std::string("\x01\"") + " DX\r", 0, ""},
        {"a packet that never ends", good.substr(0, 6), 0, ""},
        {"silence", "", 0, ""},
        {"a type that is no letter", Packet('1', 0, ""), 0, ""},
    };
    for (const auto& tc : cases) {
        LineContext line;
        VirtualLine vl(line);
        KermitContext c;
        KermitInit(&c, &line, &vl);
        vl.Deliver(1, tc.wire);
        int length = -1;
        int seq = -1;
        const int64_t before = vl.Now();
        EXPECT_EQ(KermitReadPacket(&c, &length, &seq), tc.type) << tc.what;
        if (tc.type != 0) {
            EXPECT_EQ(seq, 5) << tc.what;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(c.abRecvPacket), static_cast<std::size_t>(length)),
                      tc.data)
                << tc.what;
        }
        // A read never waits long: five seconds for the start, a second for each byte after it.
        EXPECT_LE(vl.Now() - before, 6000) << tc.what;
        FreeKermitContext(&c);
    }
}

// ---- Receiving -----------------------------------------------------------------------------------

struct ReceiveRun {
    Rig rig{PROT_KERMIT, XFER_RECEIVE};
    ScriptedSender sender;
    explicit ReceiveRun(const Files& files, const std::string& params = "~* @-#")
        : sender(SenderScript(files, params)) {
        rig.vl.SetPeer(&sender);
        sender.Start(rig.vl);
    }
};

TEST(KermitReceive, ABatchOfEveryEdgeArrivesWhole) {
    const Files files = EdgeBatch();
    ReceiveRun run(files);
    ASSERT_EQ(run.rig.Run(), 0);
    for (const auto& [name, data] : files) EXPECT_TRUE(run.rig.Read(name) == data) << name;
    // The progress window was told of the last file's end.
    EXPECT_EQ(run.rig.line.nBytesDone, static_cast<int64_t>(files.back().second.size()));
}

TEST(KermitReceive, DamagedAndRepeatedPacketsLeaveTheFileWhole) {
    const std::string data = Pattern(5000, 7);
    const struct {
        const char* what;
        int repeatAfterAck;
        std::function<std::optional<std::string>(int, const std::string&)> before;
    } cases[] = {
        {"a D packet with a flipped byte", -1,
         [](int i, const std::string& w) -> std::optional<std::string> {
             if (i != 5) return std::nullopt;
             std::string bad = w;
             bad[6] ^= 0x10;
             return bad;
         }},
        {"a D packet lost", -1, [](int i, const std::string&) -> std::optional<std::string> {
             if (i != 7) return std::nullopt;
             return std::string();
         }},
        {"the acknowledgement of F lost", 1, nullptr},
        {"the acknowledgement of a D lost", 4, nullptr},
        {"the acknowledgement of Z lost", static_cast<int>(SenderScript({{"f.bin", data}}).size()) - 2, nullptr},
    };
    for (const auto& tc : cases) {
        ReceiveRun run(Files{{"f.bin", data}});
        run.sender.repeatAfterAck = tc.repeatAfterAck;
        run.sender.before = tc.before;
        ASSERT_EQ(run.rig.Run(), 0) << tc.what;
        EXPECT_TRUE(run.rig.Read("f.bin") == data) << tc.what;
    }
}

TEST(KermitReceive, ARepeatedDataPacketIsAnsweredWithAnEmptyAcknowledgement) {
    // Data that begin with "X" and "Z": an answer that carried them would stop the file or the batch.
    for (const std::string start : {"X", "Z"}) {
        const std::string data = start + "rest of the file";
        ReceiveRun run(Files{{"f.bin", data}});
        run.sender.repeatAfterAck = 2;  // S, F, then the D
        ASSERT_EQ(run.rig.Run(), 0);
        int repeats = 0;
        for (const Parsed& a : run.sender.answers) {
            EXPECT_EQ(a.data.empty() || a.seq == 0, true) << "an answer with data: " << a.data;
            if (a.type == 'Y' && a.seq == 2) ++repeats;
        }
        EXPECT_EQ(repeats, 2);
        EXPECT_EQ(run.rig.Read("f.bin"), data);
    }
}

TEST(KermitReceive, AppendingContinuesAFileThatIsThereAndMakesOneThatIsNot) {
    const struct {
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {std::string("old "), "old new"},
        // A DOS end-of-file mark at the end gives way to what arrives; any other last byte stays.
        {std::string("old\x1a"), "oldnew"},
        {std::nullopt, "new"},
    };
    for (const auto& tc : cases) {
        ReceiveRun run(Files{{"f.txt", "new"}});
        run.rig.vl.Document().append = true;
        if (tc.before) run.rig.Write("f.txt", *tc.before);
        ASSERT_EQ(run.rig.Run(), 0);
        EXPECT_EQ(run.rig.Read("f.txt"), tc.after);
    }
}

TEST(KermitReceive, TheNameIsUnquotedAndReducedToItsLastPart) {
    const struct {
        std::string sent;  // as the sender meant it (quoted on the way)
        std::string kept;
    } cases[] = {
        {"a#b.txt", "a#b.txt"},
        {"../../etc/x#y", "x#y"},
        {"dir\\sub\\name.bin", "name.bin"},
    };
    for (const auto& tc : cases) {
        ReceiveRun run(Files{{tc.sent, "data"}});
        ASSERT_EQ(run.rig.Run(), 0) << tc.sent;
        EXPECT_EQ(run.rig.Read(tc.kept), "data") << tc.sent;
        ASSERT_EQ(run.rig.vl.Document().offered.size(), 1u);
        EXPECT_EQ(run.rig.vl.Document().offered[0], tc.kept);
    }
}

TEST(KermitReceive, AnAbortIsAFailureAndKeepsNoFile) {
    const std::string data = Pattern(2000, 8);
    const struct {
        const char* what;
        std::function<void(ReceiveRun&)> arrange;
        const char* message;
    } cases[] = {
        {"an error packet in the data",
         [](ReceiveRun& r) {
             r.sender.before = [](int i, const std::string& w) -> std::optional<std::string> {
                 if (i != 4) return std::nullopt;
                 (void)w;
                 return Packet('E', 4, "Disk full");
             };
         },
         "Aborting:\nDisk full\n"},
        {"a sender gone silent",
         [](ReceiveRun& r) { r.sender.silentFrom = 4; },
         "Too many retries"},
        {"a cancel", [](ReceiveRun& r) { r.rig.vl.CancelAt(12); }, nullptr},
    };
    for (const auto& tc : cases) {
        ReceiveRun run(Files{{"f.bin", data}});
        tc.arrange(run);
        EXPECT_NE(run.rig.Run(), 0) << tc.what;
        EXPECT_FALSE(platform::fs::Exists(run.rig.Path("f.bin"))) << tc.what;
        if (tc.message != nullptr) {
            const std::vector<std::string> m = run.rig.vl.Messages();
            EXPECT_NE(std::find(m.begin(), m.end(), tc.message), m.end()) << tc.what;
        }
        // Eleven tries of five seconds at most, never a hang.
        EXPECT_LT(run.rig.vl.Now(), 70000) << tc.what;
    }
}

// ---- Sending -------------------------------------------------------------------------------------

struct SendRun {
    Rig rig{PROT_KERMIT, XFER_SEND};
    ScriptedReceiver receiver;
    explicit SendRun(const Files& files) {
        for (const auto& [name, data] : files) rig.AddSendFile(name, data);
        rig.vl.SetPeer(&receiver);
    }
};

TEST(KermitSend, ABatchOfEveryEdgeArrivesWhole) {
    const Files files = EdgeBatch();
    SendRun run(files);
    ASSERT_EQ(run.rig.Run(), 0);
    EXPECT_TRUE(run.receiver.done);
    EXPECT_TRUE(run.receiver.files == files);
    EXPECT_EQ(run.rig.line.nBytesDone, static_cast<int64_t>(files.back().second.size()));
    // An empty file is F then Z at once; no D packet is empty.
    for (std::size_t i = 0; i < run.receiver.packets.size(); ++i) {
        const Parsed& p = run.receiver.packets[i];
        if (p.type == 'D') {
            EXPECT_FALSE(p.data.empty());
        }
        if (p.type == 'F' && Unquote(p.data) == "zero.bin") {
            EXPECT_EQ(run.receiver.packets[i + 1].type, 'Z');
        }
    }
}

TEST(KermitSend, TheOtherSidesMaxlIsKeptWithinBounds) {
    // MAXL 0 would make empty D packets for ever; blank and missing fields take the default (80).
    const struct {
        std::string params;
        std::size_t longestPacket;  // LEN of the longest D packet
    } cases[] = {
        {" * @-#", 80},  {"", 80}, {"\"* @-#", 10}, {"~* @-#", 94}, {"0* @-#", 16},
    };
    const std::string data = AllBytes() + Pattern(3000, 9);
    for (const auto& tc : cases) {
        SendRun run(Files{{"f.bin", data}});
        run.receiver.parameters = tc.params;
        ASSERT_EQ(run.rig.Run(), 0) << tc.params;
        ASSERT_EQ(run.receiver.files.size(), 1u);
        EXPECT_TRUE(run.receiver.files[0].second == data) << tc.params;
        std::size_t longest = 0;
        for (const Parsed& p : run.receiver.packets)
            if (p.type == 'D') longest = std::max(longest, p.data.size() + 3);
        EXPECT_LE(longest, tc.longestPacket) << tc.params;
        EXPECT_GE(longest, tc.longestPacket - 8) << tc.params;
    }
}

TEST(KermitSend, LostAndDamagedAnswers) {
    const std::string data = Pattern(3000, 10);
    const struct {
        const char* what;
        std::function<std::optional<std::string>(const Parsed&, int)> answer;
        bool succeeds;
        int dPackets;  // D packets sent, when it fails; 0: not counted
    } cases[] = {
        {"a NAK of the next packet counts as its acknowledgement",
         [](const Parsed& p, int) -> std::optional<std::string> {
             if (p.type != 'D') return std::nullopt;
             return Packet('N', (p.seq + 1) % 64, "");
         },
         true, 0},
        {"a NAK and a damaged answer repeat the packet",
         [](const Parsed& p, int i) -> std::optional<std::string> {
             if (i == 3) return Packet('N', p.seq, "");
             if (i == 6) return Packet('Y', p.seq, "").replace(4, 1, "Q");
             return std::nullopt;
         },
         true, 0},
        {"the acknowledgement of F lost once",
         [](const Parsed& p, int i) -> std::optional<std::string> {
             if (p.type == 'F' && i == 1) return std::string();
             return std::nullopt;
         },
         true, 0},
        {"eleven unanswered D packets and the sender gives up",
         [](const Parsed& p, int) -> std::optional<std::string> {
             if (p.type == 'D') return std::string();
             return std::nullopt;
         },
         false, 11},
        {"an error packet",
         [](const Parsed& p, int) -> std::optional<std::string> {
             if (p.type == 'D') return Packet('E', p.seq, "No room");
             return std::nullopt;
         },
         false, 1},
    };
    for (const auto& tc : cases) {
        SendRun run(Files{{"f.bin", data}});
        run.receiver.answer = tc.answer;
        const int result = run.rig.Run();
        EXPECT_EQ(result == 0, tc.succeeds) << tc.what;
        if (tc.succeeds) {
            ASSERT_EQ(run.receiver.files.size(), 1u) << tc.what;
            EXPECT_TRUE(run.receiver.files[0].second == data) << tc.what;
        } else {
            int d = 0;
            for (const Parsed& p : run.receiver.packets) d += p.type == 'D';
            EXPECT_EQ(d, tc.dPackets) << tc.what;
            EXPECT_LT(run.rig.vl.Now(), 70000) << tc.what;
        }
    }
}

TEST(KermitSend, ASilentReceiverEndsTheRunAsAFailure) {
    SendRun run(Files{{"f.bin", "data"}});
    run.receiver.answer = [](const Parsed&, int) -> std::optional<std::string> { return std::string(); };
    EXPECT_NE(run.rig.Run(), 0);
    EXPECT_EQ(run.receiver.packets.size(), 11u);
    EXPECT_LT(run.rig.vl.Now(), 70000);
}

// ---- Progress ------------------------------------------------------------------------------------

// What the progress window was told, file by file: each total size starts a file.
struct ProgressLog {
    std::vector<std::vector<int64_t>> files;
    explicit ProgressLog(Rig& rig) {
        rig.vl.onNotice = [this, &rig](const Notice& n) -> std::optional<intptr_t> {
            if (n.code == XFER_NOTIFY_TOTALSIZE) files.emplace_back();
            if (n.code == XFER_NOTIFY_PROGRESS && !files.empty()) files.back().push_back(rig.line.nBytesDone);
            return std::nullopt;
        };
    }
};

// Both directions tell the count every kilobyte or so, not of every packet, and each file's end
// exactly once; an empty file has nothing to tell.
TEST(KermitProgress, ToldEveryKilobyteAndExactlyAtEachFilesEnd) {
    const Files files = {{"big.bin", Pattern(5000, 11)}, {"small.bin", Pattern(300, 12)}, {"zero.bin", ""}};
    constexpr int64_t kStep = 1024;
    constexpr int64_t kPacketData = 94;  // a packet holds less than this of a file
    for (const int direction : {XFER_SEND, XFER_RECEIVE}) {
        const char* what = direction == XFER_SEND ? "sending" : "receiving";
        std::optional<SendRun> send;
        std::optional<ReceiveRun> receive;
        Rig& rig = direction == XFER_SEND ? send.emplace(files).rig : receive.emplace(files).rig;
        ProgressLog log(rig);
        ASSERT_EQ(rig.Run(), 0) << what;
        ASSERT_EQ(log.files.size(), files.size()) << what;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::vector<int64_t>& told = log.files[i];
            const auto size = static_cast<int64_t>(files[i].second.size());
            const std::string where = std::string(what) + " " + files[i].first;
            if (size == 0) {
                EXPECT_TRUE(told.empty()) << where;
                continue;
            }
            ASSERT_FALSE(told.empty()) << where;
            EXPECT_EQ(told.back(), size) << where;
            for (std::size_t j = 0; j < told.size(); ++j) {
                const int64_t step = told[j] - (j == 0 ? 0 : told[j - 1]);
                EXPECT_GT(step, 0) << where << " notice " << j;
                EXPECT_LT(step, kStep + kPacketData) << where << " notice " << j;
                if (j + 1 < told.size()) {
                    EXPECT_GE(step, kStep) << where << " notice " << j;
                }
            }
        }
        EXPECT_EQ(log.files[0].size(), 5u) << what;  // four steps on the way and the end
    }
}

}  // namespace
}  // namespace xfertest
