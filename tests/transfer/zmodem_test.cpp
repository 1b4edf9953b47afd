// ZMODEM in virtual time: the frame layer (escaping, headers, subpackets, positions) and both
// directions of the engine against scripted peers, for the edges a real peer rarely shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "tests/transfer/zmodem_script.h"
#include "transfer/zmodem.h"

namespace xfertest {
namespace {

using namespace zmtest;

// The frame layer on a line of its own.
struct FrameRig {
    Rig rig{PROT_ZMODEM, XFER_RECEIVE};
    ZModemContext context;
    ZModemControl z;
    FrameRig() {
        InitZModemContext(&context, &rig.line, &rig.vl);
        z.ctx = &context;
        PortDriver* driver = &driverStorage;
        InstallPortDriver(driver);
        z.pDriver = driver;
    }
    void Arrive(const std::string& bytes) { rig.vl.Deliver(0, bytes); }
    PortDriver driverStorage;
};

TEST(ZmodemFrames, EscapingFollowsTheTables) {
    struct Case {
        uint8_t byte;
        bool always;
        bool withControls;
    };
    const Case cases[] = {
        {0x0D, true, true},  {0x8D, true, true},   {0x10, true, true},   {0x90, true, true},
        {0x11, true, true},  {0x91, true, true},   {0x13, true, true},   {0x93, true, true},
        {0x18, true, true},  {0x00, false, true},  {0x1F, false, true},  {0x80, false, true},
        {0x9F, false, true}, {0x20, false, false}, {0x7F, false, false}, {0xFF, false, false},
        {'*', false, false}, {0x41, false, false}, {0xA0, false, false},
    };
    for (const Case& c : cases) {
        for (bool controls : {false, true}) {
            uint8_t out[2];
            const std::size_t n = ZmEscape(&c.byte, 1, controls, out);
            const bool escaped = controls ? c.withControls : c.always;
            ASSERT_EQ(n, escaped ? 2u : 1u) << std::hex << int{c.byte} << " controls " << controls;
            if (escaped) {
                EXPECT_EQ(out[0], 0x18);
                EXPECT_EQ(out[1], c.byte ^ 0x40);
            } else {
                EXPECT_EQ(out[0], c.byte);
            }
        }
    }
}

TEST(ZmodemFrames, EveryByteValueSurvivesASubpacket) {
    std::string data;
    for (int i = 0; i < 1024; ++i) data += static_cast<char>(i * 7 + (i >> 8));
    for (bool crc32 : {false, true}) {
        for (bool all : {false, true}) {
            for (char end : {'h', 'i', 'j', 'k'}) {
                FrameRig f;
                f.z.bCrc32 = crc32;
                // Our writer and the tests' own: each must read back as the data.
                f.Arrive(Subpacket(data, end, crc32, all));
                int count = 0;
                ASSERT_EQ(ZmReceiveData(&f.z, &count), end);
                ASSERT_EQ(count, 1024);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(f.z.abData), 1024), data);
                f.z.bySendFlags = all ? zm::ESCCTL : 0;
                ASSERT_TRUE(ZmSendData(&f.z, reinterpret_cast<const uint8_t*>(data.data()), 1024,
                                       static_cast<uint8_t>(end)));
                EXPECT_EQ(f.rig.vl.Wire(), Subpacket(data, end, crc32, all));
            }
        }
    }
}

// The wire as a sender that escapes nothing would send it: the data raw, then ZDLE, the frame end and
// the (escaped) CRC-32.
std::string RawSubpacket(const std::string& data, char end) {
    return data + "\x18" + end + Escape(Pos(Crc32(data + end)), false);
}

TEST(ZmodemFrames, OnlyZdleAndFlowControlBytesAreTakenOutOfTheData) {
    // Every other byte value stands for itself, also the ones that differ from XON, XOFF or ZDLE in
    // a single bit.
    std::string plain;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) {
            if (b != 0x18 && b != 0x11 && b != 0x13 && b != 0x91 && b != 0x93) plain += static_cast<char>(b);
        }
    }
    plain.resize(1000);
    {
        FrameRig f;
        f.z.bCrc32 = true;
        f.Arrive(RawSubpacket(plain, 'h'));
        int count = 0;
        ASSERT_EQ(ZmReceiveData(&f.z, &count), 'h');
        ASSERT_EQ(count, 1000);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(f.z.abData), 1000), plain);
    }
    // XON and XOFF (with or without parity) put on the line by flow control vanish wherever they fall.
    const std::string data = plain.substr(0, 40);
    for (char flow : {'\x11', '\x13', '\x91', '\x93'}) {
        for (std::size_t at = 0; at <= data.size(); ++at) {
            FrameRig f;
            f.z.bCrc32 = true;
            std::string wire = RawSubpacket(data, 'h');
            wire.insert(at, 1, flow);
            f.Arrive(wire);
            int count = 0;
            ASSERT_EQ(ZmReceiveData(&f.z, &count), 'h') << int{flow} << " at " << at;
            ASSERT_EQ(std::string(reinterpret_cast<char*>(f.z.abData), static_cast<std::size_t>(count)), data)
                << int{flow} << " at " << at;
        }
    }
}

TEST(ZmodemFrames, ABadSubpacketIsRefused) {
    const std::string data(100, 'x');
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = Subpacket(data, 'k', true);
    flipped[10] ^= 0x04;
    const Case cases[] = {
        {"crc", flipped},
        {"too long", Subpacket(std::string(1025, 'y'), 'k', true)},
        {"frame end in the crc", std::string(data) + "\x18k\x18h\x01\x02\x03"},
        {"cut short", data},
    };
    for (const Case& c : cases) {
        FrameRig f;
        f.z.bCrc32 = true;
        f.Arrive(c.bytes);
        int count = -1;
        EXPECT_EQ(ZmReceiveData(&f.z, &count), ZM_DATA_BAD) << c.name;
        EXPECT_EQ(count, 0) << c.name;
    }
}

TEST(ZmodemFrames, HexHeadersEndInAnyFormOfCrAndLf) {
    for (const char* end : {"\r\n", "\r\x8a\x11", "\x8d\x8a", "\n", "\r\n\x11"}) {
        FrameRig f;
        f.Arrive(HexHeader(9, Pos(0x12345678), end) + "next");
        ZmHeader h;
        ASSERT_EQ(ZmGetHeader(&f.z, &h, true), zm::ZRPOS);
        EXPECT_EQ(ZmDataPosition(h.data), 0x12345678u);
        EXPECT_TRUE(f.z.bLineEnd);
        // Nothing after the line end was taken (an XON after it is left for the reader to drop).
        int next = XferReadByte(&f.context, 0);
        if (next == 0x11) next = XferReadByte(&f.context, 0);
        EXPECT_EQ(next, 'n');
    }
}

TEST(ZmodemFrames, RzsZrinitAsItComes) {
    FrameRig f;
    f.Arrive(
        std::string("rz waiting to receive.**\x18"
                    "B0100000023be50\r\x8a\x11"));
    ZmHeader h;
    ASSERT_EQ(ZmGetHeader(&f.z, &h, true), zm::ZRINIT);
    EXPECT_EQ(h.data[zm::ZF0], 0x23);
    EXPECT_EQ(h.format, 'B');
}

TEST(ZmodemFrames, HexHeadersTakeOnlyLowerCaseDigits) {
    FrameRig f;
    // Lower-case digits of the same header would be good: only the case is wrong.
    f.Arrive(HexHeader(9, Pos(0xABCDEF01), "\r\n", true));
    ZmHeader h;
    EXPECT_EQ(ZmGetHeader(&f.z, &h, true), ZM_HDR_BAD);
    EXPECT_EQ(f.z.nErrors, 1);
}

TEST(ZmodemFrames, BinaryHeadersInBothChecks) {
    for (bool crc32 : {false, true}) {
        FrameRig f;
        f.Arrive(BinHeader(10, Pos(0x18131110), crc32, true));
        ZmHeader h;
        ASSERT_EQ(ZmGetHeader(&f.z, &h, true), zm::ZDATA);
        EXPECT_EQ(ZmDataPosition(h.data), 0x18131110u);
        // The subpackets that follow are checked the same way.
        EXPECT_EQ(f.z.bCrc32, crc32);
        f.z.bySendFlags = 0;
        f.z.bCrc32 = crc32;
        uint8_t data[4];
        ZmPositionData(0x18131110, data);
        ASSERT_TRUE(ZmSendBinHeader(&f.z, zm::ZDATA, data));
        EXPECT_EQ(f.rig.vl.Wire(), BinHeader(10, Pos(0x18131110), crc32));
    }
}

TEST(ZmodemFrames, FiveCansCancelAndFewerDoNot) {
    FrameRig f;
    f.Arrive("\x18\x18\x18\x18x" + HexHeader(3, Pos(0)));
    ZmHeader h;
    EXPECT_EQ(ZmGetHeader(&f.z, &h, true), zm::ZACK);
    f.Arrive("\x18\x18\x18\x18\x18\x08\x08");
    EXPECT_EQ(ZmGetHeader(&f.z, &h, true), ZM_HDR_FAILED);
    EXPECT_EQ(f.z.nError, ZM_ERR_PEER_CANCEL);
}

TEST(ZmodemFrames, TenBadHeadersInARowEndTheRun) {
    FrameRig f;
    std::string bad = HexHeader(9, Pos(1));
    bad[6] = bad[6] == '0' ? '1' : '0';
    for (int i = 0; i < 10; ++i) f.Arrive(bad);
    ZmHeader h;
    EXPECT_EQ(ZmGetHeader(&f.z, &h, false), ZM_HDR_FAILED);
    EXPECT_EQ(f.z.nError, ZM_ERR_TOO_MANY);
    EXPECT_EQ(f.z.nErrors, 10);
}

TEST(ZmodemFrames, PositionsPast4GiBFollowTheTransfer) {
    constexpr int64_t k4G = int64_t{1} << 32;
    struct Case {
        uint32_t wire;
        int64_t near;
        int64_t expected;
    };
    const Case cases[] = {
        {1000, 0, 1000},
        {0xFFFFFF00u, 0, 0xFFFFFF00LL},      // nothing below 0: the plain value
        {100, k4G - 200, k4G + 100},         // the stream crossed 4 GiB
        {0xFFFFFF00u, k4G + 50, k4G - 256},  // a ZRPOS a little back, before 4 GiB
        {5, 3 * k4G + 1, 3 * k4G + 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZmUnwrapPosition(c.wire, c.near), c.expected) << c.wire << " near " << c.near;
    uint8_t data[4];
    ZmPositionData(k4G + 0x01020304, data);
    EXPECT_EQ(ZmDataPosition(data), 0x01020304u);
}

// ---- Our sender --------------------------------------------------------------------------------

struct SendRun {
    Rig rig{PROT_ZMODEM, XFER_SEND};
    ScriptReceiver receiver;
    explicit SendRun(ScriptReceiver::Options o) : receiver(o) {}
    int Run() {
        rig.vl.SetPeer(&receiver);
        receiver.Start(rig.vl);
        return rig.Run();
    }
    // The frame ends of the data subpackets, in order, and "H" for each ZDATA.
    std::string Shape() const {
        std::string s;
        bool data = false;
        for (const Frame& f : receiver.frames) {
            if (f.header) {
                data = f.type == 10;
                if (data) s += 'D';
                if (f.type == 11) s += 'E';
            } else if (data) {
                s += f.data.empty() ? static_cast<char>(f.end - 'a' + 'A') : f.end;
            }
        }
        return s;
    }
};

TEST(ZmodemSend, AnEmptyFileIsOneEmptyFrame) {
    SendRun run({});
    run.rig.AddSendFile("empty.bin", "");
    ASSERT_EQ(run.Run(), 0);
    // ZDATA at 0, one empty ZCRCW subpacket, ZEOF at 0.
    EXPECT_EQ(run.Shape(), "DKE");
    EXPECT_EQ(run.receiver.zdata, std::vector<uint32_t>{0});
    EXPECT_EQ(run.receiver.zeof, std::vector<uint32_t>{0});
    EXPECT_EQ(run.receiver.info.substr(0, 10), std::string("empty.bin\0", 10));
    EXPECT_TRUE(run.receiver.finished);
    std::string over = run.receiver.Over();
    std::erase(over, '\x11');  // the XON after each ZCRCW
    EXPECT_EQ(over, "OO");
}

TEST(ZmodemSend, TheFileInformationNamesOnlyTheFile) {
    SendRun run({});
    const std::string path = run.rig.AddSendFile("info.bin", Pattern(3000, 1));
    platform::fs::FileInfo info;
    ASSERT_TRUE(platform::fs::GetFileInfo(path, &info));
    ASSERT_EQ(run.Run(), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "3000 %llo 0",
                  static_cast<unsigned long long>(info.modifiedTime));
    EXPECT_EQ(run.receiver.info, std::string("info.bin") + '\0' + expected + '\0');
}

TEST(ZmodemSend, AResumeAtTheEndSendsOnlyTheEnd) {
    ScriptReceiver::Options o;
    o.startAt = 5000;
    SendRun run(o);
    run.rig.AddSendFile("done.bin", Pattern(5000, 2));
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Shape(), "DKE");
    EXPECT_EQ(run.receiver.zdata, std::vector<uint32_t>{5000});
    EXPECT_EQ(run.receiver.zeof, std::vector<uint32_t>{5000});
}

TEST(ZmodemSend, StreamsToAReceiverWithOverlappedIo) {
    SendRun run({});
    const std::string data = Pattern(10 * 1024 + 5, 3);
    run.rig.AddSendFile("s.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Shape(), "DiiiiiiiiiikE");
    EXPECT_TRUE(run.receiver.files[0] == data);
    for (const Frame& f : run.receiver.frames) {
        if (f.header && f.format != 'B') {
            EXPECT_EQ(f.format, 'C');  // CRC-32 offered, CRC-32 used
        }
    }
}

TEST(ZmodemSend, OneSubpacketAFrameWithoutOverlappedIoAndCrc16WithoutCrc32) {
    ScriptReceiver::Options o;
    o.flags = zm::CANFDX;
    SendRun run(o);
    const std::string data = Pattern(2500, 4);
    run.rig.AddSendFile("w.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Shape(), "DkDkDkE");
    EXPECT_TRUE(run.receiver.files[0] == data);
    for (const Frame& f : run.receiver.frames) {
        if (f.header && f.format != 'B') {
            EXPECT_EQ(f.format, 'A');
        }
    }
}

TEST(ZmodemSend, AWindowEndsEachFrameWhenFull) {
    ScriptReceiver::Options o;
    o.window = 2048;
    SendRun run(o);
    const std::string data = Pattern(5000, 5);
    run.rig.AddSendFile("win.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Shape(), "DikDikDkE");
    EXPECT_EQ(run.receiver.zdata, (std::vector<uint32_t>{0, 2048, 4096}));
    EXPECT_TRUE(run.receiver.files[0] == data);
}

TEST(ZmodemSend, AZrposDuringTheStreamIsObeyed) {
    ScriptReceiver::Options o;
    o.rposWhenAt = 4096;
    o.rposTo = 2048;
    SendRun run(o);
    // A line slow enough for the ZRPOS to arrive while the stream is under way.
    run.rig.vl.SetOutputRate(100);
    const std::string data = Pattern(64 * 1024, 6);
    run.rig.AddSendFile("r.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == data);
    // After the ZRPOS: an empty ZCRCE, ZDATA at 2048 with an empty ZCRCW, and after its ZACK the
    // stream goes on.
    const std::string shape = run.Shape();
    EXPECT_NE(shape.find("HDK"), std::string::npos) << shape;
    EXPECT_EQ(run.receiver.zdata.size(), 3u);
    EXPECT_EQ(run.receiver.zdata[1], 2048u);
    EXPECT_EQ(run.receiver.zdata[2], 2048u);
}

// Each write to a line wakes its reader once: a line that keeps up gets a few subpackets a write, and
// a write goes once it holds the gathered bound, with no more than one subpacket past it.
TEST(ZmodemSend, ALineThatKeepsUpGetsTheStreamInFewWrites) {
    SendRun run({});
    const std::string data = Pattern(200 * 1024, 11);
    run.rig.AddSendFile("g.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == data);
    const std::string shape = run.Shape();
    EXPECT_EQ(shape, "D" + std::string(199, 'i') + "kE");
    std::size_t inGatheredWrites = 0;
    for (const xfertest::WireWrite& w : run.rig.vl.Writes()) {
        EXPECT_LT(w.bytes.size(), zm::kGatherBytes + sizeof ZModemControl::abFrame);
        if (w.bytes.size() >= static_cast<std::size_t>(zm::kGatherBytes)) inGatheredWrites += w.bytes.size();
    }
    EXPECT_GT(inGatheredWrites, data.size() * 3 / 4);
}

// A line slower than the sender gets each subpacket as it is made: no write waits for a big run.
TEST(ZmodemSend, ASlowLineGetsEachSubpacketAsItIsMade) {
    SendRun run({});
    run.rig.vl.SetOutputRate(100);
    const std::string data = Pattern(40 * 1024, 12);
    run.rig.AddSendFile("n.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == data);
    for (const xfertest::WireWrite& w : run.rig.vl.Writes())
        EXPECT_LE(w.bytes.size(), static_cast<std::size_t>(kXferOutBatchBytes));
}

// A ZRPOS that finds the gathered stream already sent: the file is read again from the place the
// receiver names, not from what was read ahead.
TEST(ZmodemSend, AZrposAfterAGatheredStreamSendsFromThere) {
    ScriptReceiver::Options o;
    o.rposWhenAt = 100 * 1024;
    o.rposTo = 30000;
    SendRun run(o);
    const std::string data = Pattern(300 * 1024, 13);
    run.rig.AddSendFile("q.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == data);
    ASSERT_EQ(run.receiver.zdata.size(), 3u);
    EXPECT_EQ(run.receiver.zdata[1], 30000u);
    EXPECT_EQ(run.receiver.zdata[2], 30000u);
    EXPECT_NE(run.Shape().find("kDKDi"), std::string::npos) << run.Shape();
}

TEST(ZmodemSend, AZrposAfterZeofSendsTheRestAgain) {
    ScriptReceiver::Options o;
    o.rposAfterEof = 3000;
    SendRun run(o);
    const std::string data = Pattern(6000, 7);
    run.rig.AddSendFile("e.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.receiver.zeof, (std::vector<uint32_t>{6000, 6000}));
    EXPECT_EQ(run.receiver.zdata.back(), 3000u);
    EXPECT_TRUE(run.receiver.files[0] == data);
}

TEST(ZmodemSend, ASkippedFileSendsNoData) {
    ScriptReceiver::Options o;
    o.skip = true;
    SendRun run(o);
    run.rig.AddSendFile("k.bin", Pattern(4000, 8));
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.zdata.empty());
    EXPECT_TRUE(run.receiver.finished);
}

TEST(ZmodemSend, EscapesEveryControlWhenAsked) {
    ScriptReceiver::Options o;
    o.flags = 0x23 | zm::ESCCTL;
    SendRun run(o);
    std::string data;
    for (int i = 0; i < 2048; ++i) data += static_cast<char>(i);
    run.rig.AddSendFile("c.bin", data);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == data);
    // From ZFILE to ZFIN every control byte on the wire is ZDLE, or the XON after a ZCRCW.
    const std::string& wire = run.receiver.wire;
    const std::size_t from = wire.find(
        "*\x18"
        "C");
    const std::size_t to = wire.rfind("**\x18");
    for (std::size_t i = from; i < to; ++i) {
        const uint8_t b = static_cast<uint8_t>(wire[i]);
        if ((b & 0x60) == 0) {
            ASSERT_TRUE(b == 0x18 || b == 0x11) << "byte " << int{b} << " at " << i;
        }
    }
}

TEST(ZmodemSend, APositionPast4GiBIsSentFromThere) {
    constexpr int64_t k4G = int64_t{1} << 32;
    ScriptReceiver::Options o;
    o.startAt = k4G - 1500;
    SendRun run(o);
    const std::string path = run.rig.Path("huge.bin");
    const std::string tail = Pattern(1000, 9);
    {
        // Sparse: only the last bytes take room on the disk.
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ftruncate(fd, k4G) == 0 &&
                           pwrite(fd, tail.data(), tail.size(), k4G) == static_cast<ssize_t>(tail.size());
        close(fd);
        if (!sized) GTEST_SKIP() << "no sparse file of 4 GiB here";
    }
    run.rig.vl.Document().sendFiles.push_back(path);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.receiver.files[0] == std::string(1500, '\0') + tail);
    EXPECT_EQ(run.receiver.zeof, std::vector<uint32_t>{1000});  // 4 GiB + 1000, in 32 bits
    EXPECT_NE(run.receiver.info.find(std::to_string(k4G + 1000) + " "), std::string::npos);
}

// ---- Our receiver ------------------------------------------------------------------------------

std::string Info(const std::string& name, const std::string& rest) {
    return name + '\0' + rest + '\0';
}

struct ReceiveRun {
    Rig rig{PROT_ZMODEM, XFER_RECEIVE};
    ScriptSender sender;
    bool resume = false;
    // Called at each progress report, while the engine waits for the answer.
    std::function<void()> onProgress;
    explicit ReceiveRun(ScriptSender::Options o) : sender(std::move(o)) {
        rig.vl.onNotice = [this](const Notice& n) -> std::optional<intptr_t> {
            if (n.code == XFER_NOTIFY_FILENAME && n.value == XFER_NAME_OFFERED) rig.line.bResume = resume;
            if (n.code == XFER_NOTIFY_PROGRESS && onProgress) onProgress();
            return std::nullopt;
        };
    }
    int Run() {
        rig.vl.SetPeer(&sender);
        sender.Start(rig.vl);
        return rig.Run();
    }
    int64_t LastProgress() const {
        int64_t last = -1;
        for (const Notice& n : rig.vl.Notices()) {
            if (n.code == XFER_NOTIFY_PROGRESS) last = rig.line.nBytesDone;
        }
        return last;
    }
};

TEST(ZmodemReceive, TakesOnlyTheLastPartOfTheName) {
    ScriptSender::Options o;
    o.data = Pattern(3000, 10);
    o.info = Info("../../etc/evil.bin", "3000 14000000000 0");
    ReceiveRun run(o);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.rig.Read("evil.bin") == o.data);
    EXPECT_EQ(run.rig.vl.Document().offered, std::vector<std::string>{"evil.bin"});
    EXPECT_TRUE(run.sender.over);
}

// The files of a folder, hidden ones too: a temporary file left behind would show.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<platform::fs::FolderEntry> entries;
    platform::fs::ListFolder(folder, "*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

bool HasMessage(const Rig& rig, const std::string& part) {
    for (const std::string& m : rig.vl.Messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

TEST(ZmodemReceive, ANameItCannotHoldIsSkippedAndTheBatchGoesOn) {
    for (const std::string& name : {std::string(300, 'n'), std::string(".."), std::string("//")}) {
        SCOPED_TRACE(name);
        ScriptSender::Options o;
        o.data = "data";
        o.info = Info(name, "4");
        o.then = {{Info("next.bin", "5"), "next!"}};
        ReceiveRun run(o);
        ASSERT_EQ(run.Run(), 0);
        // Nobody was asked about the name: the sender heard ZSKIP, and no cancel.
        EXPECT_EQ(run.rig.vl.Document().offered, std::vector<std::string>{"next.bin"});
        EXPECT_EQ(run.sender.skipped, std::vector<int>{0});
        EXPECT_EQ(run.rig.vl.Wire().find(std::string(5, '\x18')), std::string::npos);
        EXPECT_TRUE(HasMessage(run.rig, "Unusable file name"));
        EXPECT_EQ(run.rig.Read("next.bin"), "next!");
        EXPECT_TRUE(run.sender.over);
    }
}

// A batch of three whose middle file is not taken: the document refuses it, or it cannot be made.
TEST(ZmodemReceive, AFileNotTakenIsSkippedAndTheOthersArrive) {
    enum class Why { kRefused, kCannotBeMade };
    for (const Why why : {Why::kRefused, Why::kCannotBeMade}) {
        ScriptSender::Options o;
        o.info = Info("a.txt", "3");
        o.data = "aaa";
        o.then = {{Info("b.txt", "3"), "bbb"}, {Info("c.txt", "3"), "ccc"}};
        ReceiveRun run(o);
        if (why == Why::kRefused) {
            run.rig.vl.Document().refuseOffered = {"b.txt"};
        } else {
            ASSERT_TRUE(platform::fs::CreateFolder(run.rig.Path("b.txt")).ok());
        }
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(run.sender.skipped, std::vector<int>{1});
        EXPECT_EQ(run.rig.Read("a.txt"), "aaa");
        EXPECT_EQ(run.rig.Read("c.txt"), "ccc");
        EXPECT_EQ(run.rig.vl.Wire().find(std::string(5, '\x18')), std::string::npos);
        if (why == Why::kCannotBeMade) {
            // The document hears that the name it gave holds no received file, and why.
            EXPECT_EQ(run.rig.vl.Document().notTaken, std::vector<std::string>{run.rig.Path("b.txt")});
            EXPECT_TRUE(HasMessage(run.rig, "b.txt: cannot create"));
            EXPECT_TRUE(platform::fs::IsFolder(run.rig.Path("b.txt")));
        } else {
            EXPECT_FALSE(platform::fs::Exists(run.rig.Path("b.txt")));
            EXPECT_TRUE(run.rig.vl.Document().notTaken.empty());
        }
        EXPECT_TRUE(run.sender.over);
    }
}

// A file of the name appears while the data arrive: it is never replaced unasked. The question goes
// to the document again, and its answer is done.
TEST(ZmodemReceive, AFileThatTakesTheNameMeanwhileIsAskedAbout) {
    using Taken = TestDocument::Taken;
    struct Case {
        Taken answer;
        int result;           // 0 or not
        std::string user;     // the user's file afterwards
        std::string renamed;  // other.bin afterwards ("" : none)
    };
    const std::string data = Pattern(5000, 40);
    const std::string mine = "the user's own file";
    const Case cases[] = {
        {Taken::kRefuse, 0, mine, ""},         // what arrived is dropped
        {Taken::kReplace, 0, data, ""},        // the user chose to replace the newcomer
        {Taken::kRename, 0, mine, data},       // another name
        {Taken::kAppend, 0, mine + data, ""},  // added to the newcomer
        {Taken::kCancel, 1, mine, ""},         // the transfer ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        ScriptSender::Options o;
        o.info = Info("f.bin", "5000");
        o.data = data;
        ReceiveRun run(o);
        run.rig.vl.Document().taken = c.answer;
        run.rig.vl.Document().takenRename = "other.bin";
        bool written = false;
        run.onProgress = [&] {
            if (!written) kvtest::WriteFileBytes(run.rig.Path("f.bin"), mine);
            written = true;
        };
        EXPECT_EQ(run.Run() != 0, c.result != 0);
        EXPECT_EQ(run.rig.vl.Document().takenAsked, std::vector<std::string>{run.rig.Path("f.bin")});
        EXPECT_TRUE(run.rig.Read("f.bin") == c.user);
        std::vector<std::string> names = {"f.bin"};
        if (!c.renamed.empty()) {
            EXPECT_TRUE(run.rig.Read("other.bin") == c.renamed);
            names.push_back("other.bin");
        }
        // What arrived is nowhere else.
        EXPECT_EQ(FolderNames(run.rig.folder.Path()), names);
    }
}

TEST(ZmodemReceive, CrashRecoveryContinuesAShorterFile) {
    ScriptSender::Options o;
    o.data = Pattern(5000, 11);
    o.info = Info("part.bin", "5000");
    ReceiveRun run(o);
    run.resume = true;
    run.rig.Write("part.bin", o.data.substr(0, 1000));
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.sender.rpos.front(), 1000u);
    EXPECT_TRUE(run.rig.Read("part.bin") == o.data);
    // The progress counts what came over the line, not what was there.
    EXPECT_EQ(run.LastProgress(), 4000);
}

// Crash recovery continues only a shorter file: one as long or longer is some other file, and what
// becomes of it is asked again, as for a file that exists.
TEST(ZmodemReceive, CrashRecoveryAsksAgainAboutAFileNotShorter) {
    using Taken = TestDocument::Taken;
    struct Case {
        std::size_t there;  // bytes of the local file
        Taken answer;
        bool replaced;
    };
    const Case cases[] = {
        {6000, Taken::kRefuse, false},
        {5000, Taken::kRefuse, false},
        {6000, Taken::kReplace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.there);
        ScriptSender::Options o;
        o.data = Pattern(5000, 12);
        o.info = Info("long.bin", "5000");
        ReceiveRun run(o);
        run.resume = true;
        run.rig.vl.Document().taken = c.answer;
        const std::string before = Pattern(c.there, 13);
        run.rig.Write("long.bin", before);
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(run.rig.vl.Document().takenAsked, std::vector<std::string>{run.rig.Path("long.bin")});
        if (c.replaced) {
            EXPECT_EQ(run.sender.rpos.front(), 0u);
            EXPECT_TRUE(run.rig.Read("long.bin") == o.data);
        } else {
            EXPECT_EQ(run.sender.skipped, std::vector<int>{0});
            EXPECT_TRUE(run.sender.rpos.empty());
            EXPECT_TRUE(run.rig.Read("long.bin") == before);
        }
    }
}

TEST(ZmodemReceive, CrashRecoveryAskedForAgainLeavesTheFileAsItIs) {
    ScriptSender::Options o;
    o.data = Pattern(5000, 14);
    o.info = Info("long.bin", "5000");
    ReceiveRun run(o);
    run.resume = true;
    const std::string before = Pattern(7000, 15);
    run.rig.Write("long.bin", before);
    // A document that answers every question with recovery.
    run.rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_FILENAME && n.value == XFER_NAME_TAKEN) {
            run.rig.line.bResume = true;
            return 0;
        }
        if (n.code == XFER_NOTIFY_FILENAME) run.rig.line.bResume = true;
        return std::nullopt;
    };
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.sender.skipped, std::vector<int>{0});
    EXPECT_TRUE(run.rig.Read("long.bin") == before);
    EXPECT_EQ(run.rig.vl.Document().notTaken, std::vector<std::string>{run.rig.Path("long.bin")});
}

TEST(ZmodemReceive, AppendingOverwritesOnlyAnEndOfFileMark) {
    for (const std::string& before : {std::string("abc\x1a"), std::string("abc")}) {
        ScriptSender::Options o;
        o.data = "defg";
        o.info = Info("log.txt", "4");
        ReceiveRun run(o);
        run.rig.vl.Document().append = true;
        run.rig.Write("log.txt", before);
        ASSERT_EQ(run.Run(), 0);
        EXPECT_EQ(run.rig.Read("log.txt"), "abcdefg");
    }
}

TEST(ZmodemReceive, ADamagedSubpacketIsAskedForAgain) {
    ScriptSender::Options o;
    o.data = Pattern(6000, 14);
    o.info = Info("d.bin", "6000");
    o.corruptOnce = 3;
    ReceiveRun run(o);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.sender.rpos.front(), 0u);
    EXPECT_EQ(run.sender.rpos.back(), 3072u);
    EXPECT_TRUE(run.rig.Read("d.bin") == o.data);
}

TEST(ZmodemReceive, AZeofElsewhereIsNotTheEnd) {
    ScriptSender::Options o;
    o.data = Pattern(3000, 15);
    o.info = Info("z.bin", "3000");
    o.staleEofFirst = true;
    ReceiveRun run(o);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.rig.Read("z.bin") == o.data);
}

TEST(ZmodemReceive, Crc16AndPlainLineEnds) {
    ScriptSender::Options o;
    o.data = Pattern(2000, 16);
    o.info = Info("c.bin", "2000");
    o.crc32 = false;
    o.lineEnd = "\r\n";
    ReceiveRun run(o);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.rig.Read("c.bin") == o.data);
    // Our ZRINIT offers full duplex, overlapped I/O, break and CRC-32, and no buffer limit.
    ASSERT_FALSE(run.sender.frames.empty());
    const Frame& zrinit = run.sender.frames.front();
    EXPECT_EQ(zrinit.type, 1);
    EXPECT_EQ(zrinit.data, std::string("\0\0\0\x27", 4));
}

TEST(ZmodemReceive, EscapeControlsIsAskedForWhenSet) {
    ScriptSender::Options o;
    o.data = "x";
    o.info = Info("e.bin", "1");
    ReceiveRun run(o);
    run.rig.line.bEscapeCtrl = true;
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.sender.frames.front().data, std::string("\0\0\0\x67", 4));
}

TEST(ZmodemReceive, WhatFollowsTheEndIsTheFarEndsAndGoesBackToTheTerminal) {
    struct Case {
        std::string after;  // what the sender says once our receiver has answered ZFIN
        std::string back;   // what the terminal gets
    } cases[] = {
        {"OO", ""},
        {"OO$ ", "$ "},
        // A sender without "OO": its next words are no part of the protocol.
        {"$ prompt", "$ prompt"},
        {"O$ ", "$ "},
        {"login: ", "login: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        ScriptSender::Options o;
        o.data = "x";
        o.info = Info("o.bin", "1");
        o.over = c.after;
        o.finOnce = true;
        ReceiveRun run(o);
        ASSERT_EQ(run.Run(), 0);
        EXPECT_TRUE(run.rig.Read("o.bin") == o.data);
        std::string back;
        for (const Notice& n : run.rig.vl.Notices())
            if (n.code == XFER_NOTIFY_LEFTOVER_DATA) back += n.text;
        EXPECT_EQ(back, c.back);
    }
}

}  // namespace
}  // namespace xfertest
