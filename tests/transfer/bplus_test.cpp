// B Plus: the codec against worked examples and an independent coder, and the engine in virtual time
// against a scripted host: both directions at the sizes that matter, a damaged line, crash recovery,
// appending, the host's failure text, a cancel, and the ends of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/bplus_host.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/bplus.h"

namespace xfertest {
namespace {

// Takes the length explicitly, because encoded packets and parameter blocks can contain zero
// bytes.
std::string Wire(const uint8_t* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// ---- Codec -----------------------------------------------------------------------------------------

TEST(BPlusCodec, ChecksumRotatesAndFoldsTheCarry) {
    struct Case {
        uint8_t sum, byte, expected;
    };
    const Case cases[] = {
        {0x00, 0x31, 0x31},  // nothing to rotate
        {0x40, 0x10, 0x90},  // plain shift
        {0x80, 0x00, 0x01},  // bit 7 comes round into bit 0
        {0xFF, 0x01, 0x01},  // 0xFF + 1 carries: low 8 bits and one more
        {0x7F, 0x02, 0x01},  // 0xFE + 2 = 0x100: folded to 0x01
        {0xB6, 0x43, 0xB0},  // 0x6D + 0x43, the rotation's carry only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BpChecksumByte(c.sum, c.byte), c.expected) << int(c.sum) << " + " << int(c.byte);
    }
}

TEST(BPlusCodec, QuotingByModeAndQuoteSet) {
    struct Case {
        int mode;
        bool highRange;
        uint8_t byte;
        std::string wire;
    };
    const Case cases[] = {
        {4, false, 0x03, "\x10\x43"},  // ETX is in the initial set
        {4, false, 0x10, "\x10\x50"},  // DLE itself
        {4, false, 0x01, "\x01"},      // not in the set
        {3, false, 0x01, "\x10\x41"},  // mode 3 quotes every control character
        {3, false, 0x83, "\x10\x63"},  // and the high range
        {4, false, 0x91, "\x91"},      // high range off
        {4, true, 0x91, "\x10\x71"},   // high range on, XON's bit 4 set below
        {4, true, 0x85, "\x85"},       // ENQ's bit 4 not set
        {4, false, 'A', "A"},
    };
    for (const Case& c : cases) {
        BpQuoting q;
        q.nMode = c.mode;
        q.bHighRange = c.highRange;
        BpInitialQuoteSet(q.abSet);
        // Entry 0x11 serves both 0x11 and 0x91, and bit 4 brings in the high one. The table shows
        // it taking effect only with the high range on, while 0x85 stays bare because its entry is
        // left as it was.
        q.abSet[0x11] |= 0x10;
        uint8_t out[bp::kMaxWire];
        const std::size_t n = BpEncodePacket(q, false, 0, &c.byte, 1, out);
        // DLE "B" "0", the byte, ETX, one check byte (quoted or not).
        const std::string got = Wire(out + 3, n - 3).substr(0, c.wire.size());
        EXPECT_EQ(got, c.wire) << "byte " << int(c.byte) << " mode " << c.mode;
        // A two-byte form means the byte was quoted, so the second byte must also decode back to
        // the original.
        if (c.wire.size() == 2) {
            EXPECT_EQ(BpUnquote(static_cast<uint8_t>(c.wire[1])), c.byte);
        }
    }
}

TEST(BPlusCodec, PacketsMatchAWorkedExampleAndAnIndependentCoder) {
    BpQuoting q;
    BpInitialQuoteSet(q.abSet);
    uint8_t out[bp::kMaxWire];
    // "TC" with sequence 1 and the B checksum, worked by hand: 0x31, 0xB6, 0xB0, 0x64.
    const uint8_t tc[] = {'T', 'C'};
    std::size_t n = BpEncodePacket(q, false, 1, tc, 2, out);
    // From 0, "1" gives 0x31. Rotated to 0x62, plus "T" (0x54), it is 0xB6; rotated to 0x6D, plus
    // "C" (0x43), 0xB0; rotated to 0x61, plus ETX, 0x64, which is "d". The literal is split so
    // that "B" and "d" are not read as hex digits of the escapes.
    EXPECT_EQ(Wire(out, n), std::string("\x10" "B1TC\x03" "d"));

    // Every byte value, quoted as fully as the host model quotes, in both check forms.
    q.nMode = 3;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The inputs are all 256 byte values, the smallest data packet, and 1025 bytes, which is the
    // packet type and a full 1024-byte block.
    for (const std::string& data : {all, std::string("N"), Pattern(1025, 7)}) {
        for (bool crc : {false, true}) {
            // 0 and 9 are the two ends of the sequence range.
            for (int seq : {0, 9}) {
                n = BpEncodePacket(q, crc, seq, reinterpret_cast<const uint8_t*>(data.data()), data.size(), out);
                EXPECT_EQ(Wire(out, n), HostPacket(seq, data, crc)) << data.size() << " crc " << crc;
            }
        }
    }
}

TEST(BPlusCodec, TransportParametersLevelMapAndAdoption) {
    struct Case {
        const char* what;
        std::string host;
        uint8_t level;
        uint8_t map[8];
        BpAgreed agreed;
    };
    std::string withSet = HostParams(1, 4, true, 1, true);
    // The quote set starts at byte 7 with the highest bit first: 0x80 is character 0 and 0x40 is
    // character 1. Its first four bytes cover 0x00-0x1F and the last four 0x80-0x9F, so byte 13
    // begins at 0x90 and 0x40 there means 0x91.
    withSet[7] = 0x40;   // char 1
    withSet[13] = 0x40;  // 0x91
    // The buffer is the block count times 128 plus one for the packet type: 4 gives 513 and 8
    // gives 1025. A host asking for 16 is held to our 8, and a missing count is treated as 8 too.
    // In the map, 0x14 marks 0x03 and 0x05, and 0xD4 marks 0x10, 0x11, 0x13 and 0x15; the merged
    // set turns 0x14 into 0x54 by adding character 1.
    const Case cases[] = {
        {"no quote set from the host", HostParams(2, 8, true, 0, false), 1,
         {0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0}, {2, 1025, true, 0, false}},
        {"the host's set merged", withSet, 0,
         {0x54, 0x00, 0xD4, 0x00, 0, 0, 0x40, 0}, {1, 513, true, 1, true}},
        {"a short packet: missing bytes are 0", std::string("+"), 1,
         {0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0}, {0, 1025, false, 0, false}},
        {"the host's window above ours, resume above 2", HostParams(9, 16, false, 7, true), 0,
         {0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0}, {2, 1025, false, 2, true}},
    };
    for (const Case& c : cases) {
        uint8_t set[32];
        BpInitialQuoteSet(set);
        uint8_t ours[bp::kParamsBytes];
        BpAgreed a;
        BpBuildParams(reinterpret_cast<const uint8_t*>(c.host.data()), c.host.size(), set, ours, &a);
        // Our first five bytes are the same whatever the host offers: the limits are applied in
        // the agreed values, not in what we announce.
        const uint8_t head[] = {'+', 2, 2, 8, 1};
        EXPECT_EQ(Wire(ours, 5), Wire(head, 5)) << c.what;
        EXPECT_EQ(ours[5], c.level) << c.what;
        EXPECT_EQ(Wire(ours + 7, 8), Wire(c.map, 8)) << c.what;
        EXPECT_EQ(ours[15], 2);
        EXPECT_EQ(ours[16], 0);
        EXPECT_EQ(ours[17], 1);
        EXPECT_EQ(a.nWindow, c.agreed.nWindow) << c.what;
        EXPECT_EQ(a.nBuffer, c.agreed.nBuffer) << c.what;
        EXPECT_EQ(a.bCrc, c.agreed.bCrc) << c.what;
        EXPECT_EQ(a.nDownloadResume, c.agreed.nDownloadResume) << c.what;
        EXPECT_EQ(a.bFileInfo, c.agreed.bFileInfo) << c.what;
    }
}

TEST(BPlusCodec, FileSizeCarriesItsSign) {
    struct Case {
        std::string packet;
        bool ok;
        int64_t size;
    };
    // The size is the text after the zero that ends the name. The failing rows have nothing after
    // that zero, a sign without digits, or no zero at all. Lengths are given because the strings
    // hold zeros, and the literals are split because "\012" would be read as one octal escape.
    const Case cases[] = {
        {std::string("TIxname\0" "12345", 13), true, 12345},
        {std::string("TIx\0" "-1", 6), true, -1},
        {std::string("TIx\0" "+7", 6), true, 7},
        {std::string("TIxname\0", 8), false, 0},
        {std::string("TIxname\0" "-", 9), false, 0},
        {std::string("TIxname"), false, 0},
    };
    for (const Case& c : cases) {
        int64_t size = 0;
        EXPECT_EQ(BpParseFileSize(reinterpret_cast<const uint8_t*>(c.packet.data()),
                                  static_cast<int>(c.packet.size()), &size),
                  c.ok)
            << c.packet;
        // On failure the size is not checked, so nothing here depends on what the parser leaves in
        // it.
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
}

// ---- Engine ----------------------------------------------------------------------------------------

using Step = BHost::Step;

// The host's "+" is answered by our own "+", not by an acknowledgement, so it is a kAnswered step
// followed by a kExpect that takes the reply.
std::vector<Step> Opening(bool crc, int downloadResume = 0) {
    return {{BHost::kAnswered, HostParams(2, 8, crc, downloadResume, true)}, {BHost::kExpect, ""}};
}

// Empty data gives no steps at all, so a zero-length file goes from its size packet straight to
// "TC".
std::vector<Step> DataPackets(const std::string& data, std::size_t block = 1024) {
    std::vector<Step> steps;
    for (std::size_t at = 0; at < data.size(); at += block) steps.push_back({BHost::kSend, "N" + data.substr(at, block)});
    return steps;
}

std::vector<Step> Download(const std::string& name, const std::string& data, bool crc) {
    std::vector<Step> s = Opening(crc);
    s.push_back({BHost::kSend, "TDB" + name});
    // The explicit length 4 keeps the zero between the empty name and the size; from a plain
    // literal the string would end before it.
    s.push_back({BHost::kSend, std::string("TIx\0", 4) + std::to_string(data.size())});
    for (const Step& d : DataPackets(data)) s.push_back(d);
    s.push_back({BHost::kSend, "TC"});
    s.push_back({BHost::kRaw, "\r\nHost> "});
    return s;
}

// Text reaches the terminal in two ways, as single characters and as a leftover run, so both are
// joined in the order they were reported.
std::string TerminalText(const VirtualLine& vl) {
    std::string text;
    for (const Notice& n : vl.Notices()) {
        if (n.code == XFER_NOTIFY_CHAR) text += static_cast<char>(n.value);
        if (n.code == XFER_NOTIFY_LEFTOVER_DATA) text += n.text;
    }
    return text;
}

// Enquiry and identification are answered without ending the wait; the plain text after the second
// enquiry ends it. The answer carries acknowledgement number 0 since no packet has been seen yet.
TEST(BPlusEngine, IdleEnquiryAndIdentificationThenTextEndsTheRun) {
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    rig.vl.Deliver(1, "\x05");
    rig.vl.Deliver(2, "\x1bI");
    rig.vl.Deliver(3, "\x05ok");
    EXPECT_NE(rig.Run(), 0);  // no transfer ran
    const std::string answer = "\x10++\x10" "0";
    EXPECT_EQ(rig.vl.Wire(), answer + "#KOVLIN:1.51:W31,CA,PB,+1446\r" + answer);
    EXPECT_EQ(TerminalText(rig.vl), "ok");
}

struct SizeCase {
    std::size_t size;
    bool crc;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of SizeCase. Without it
// a failing case would be shown as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.size << (c.crc ? " bytes, CRC" : " bytes, checksum");
}

class BPlusSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BPlusSizes, DownloadArrivesWhole) {
    const SizeCase c = GetParam();
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    const std::string data = Pattern(c.size, static_cast<unsigned>(c.size) + 3);
    BHost::Options o;
    // Our "+" offers CRC in every case, so the host has to be told separately. Left at the
    // default, it would switch to CRC after the exchange while the checksum cases had agreed on
    // one byte.
    o.crc = c.crc;
    BHost host(rig.vl, Download("got.bin", data, c.crc), o);
    rig.vl.SetPeer(&host);
    host.Start();
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_TRUE(host.Done());
    EXPECT_EQ(rig.Read("got.bin"), data);
    EXPECT_EQ(rig.line.nTotalSize, static_cast<int64_t>(c.size));
    // The host's prompt after the transfer ends the run and reaches the terminal.
    EXPECT_EQ(TerminalText(rig.vl), "\r\nHost> ");
}

// The host names the file by its full path and then collects our data up to "TC". The closing "$"
// is plain text and ends the run.
TEST_P(BPlusSizes, UploadArrivesWhole) {
    const SizeCase c = GetParam();
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    const std::string data = Pattern(c.size, static_cast<unsigned>(c.size) + 5);
    rig.Write("up.bin", data);
    std::vector<Step> s = Opening(c.crc);
    s.push_back({BHost::kSend, "TUB" + rig.Path("up.bin")});
    s.push_back({BHost::kCollect, ""});
    s.push_back({BHost::kRaw, "$"});
    BHost::Options o;
    o.crc = c.crc;
    BHost host(rig.vl, s, o);
    rig.vl.SetPeer(&host);
    host.Start();
    ASSERT_EQ(rig.Run(), 0);
    EXPECT_TRUE(host.Done());
    EXPECT_EQ(host.Collected(), data);
    // The run starts as XFER_BY_HOST, so the direction is known only from the host's upload
    // request.
    EXPECT_EQ(rig.line.nDirection, XFER_SEND);
}

// 1024 bytes fill one packet and 1025 need a second with a single byte. 300000 bytes take 293
// packets, so the one-digit sequence number wraps many times.
INSTANTIATE_TEST_SUITE_P(Sizes, BPlusSizes,
                         ::testing::Values(SizeCase{0, true}, SizeCase{1, true}, SizeCase{1024, true},
                                           SizeCase{1025, true}, SizeCase{1025, false},
                                           SizeCase{300000, true}, SizeCase{70000, false}));

struct FaultCase {
    const char* what;
    bool upload;
    // Step numbers count from 0 and depend on the script, so a change to Opening or Download
    // shifts them. ackLostOnce counts our packets from 1 instead, beginning with our "+".
    BHost::Options options;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.what;
}

class BPlusFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BPlusFaults, TheFileArrivesExactlyOnce) {
    const FaultCase& c = GetParam();
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    // 8292 bytes make nine data packets, the last of 100 bytes. In a download they are steps 4 to
    // 12, so the case that repeats step 12 hits the short final one.
    const std::string data = Pattern(8 * 1024 + 100, 11);
    std::vector<Step> s;
    if (c.upload) {
        rig.Write("up.bin", data);
        s = Opening(true);
        s.push_back({BHost::kSend, "TUB" + rig.Path("up.bin")});
        s.push_back({BHost::kCollect, ""});
        s.push_back({BHost::kRaw, "$"});
    } else {
        s = Download("got.bin", data, true);
    }
    BHost host(rig.vl, s, c.options);
    rig.vl.SetPeer(&host);
    host.Start();
    // Success alone would not reveal a block written twice or left out, so the content is compared
    // below as well.
    ASSERT_EQ(rig.Run(), 0) << c.what;
    EXPECT_TRUE(host.Done()) << c.what;
    EXPECT_EQ(c.upload ? host.Collected() : rig.Read("got.bin"), data) << c.what;
}

BHost::Options Corrupt(std::set<int> steps) {
    BHost::Options o;
    o.corruptOnce = std::move(steps);
    return o;
}
BHost::Options Repeat(std::set<int> steps) {
    BHost::Options o;
    o.repeatOnce = std::move(steps);
    return o;
}
BHost::Options AckLost(std::set<int> packets) {
    BHost::Options o;
    o.ackLostOnce = std::move(packets);
    return o;
}

// Steps of Download: 0 "+", 1 our "+", 2 TD, 3 TI, 4.. data.
INSTANTIATE_TEST_SUITE_P(
    Faults, BPlusFaults,
    ::testing::Values(FaultCase{"a damaged data packet is asked for again", false, Corrupt({5, 9})},
                      FaultCase{"a damaged request and size", false, Corrupt({2, 3})},
                      FaultCase{"a damaged transport packet", false, Corrupt({0})},
                      FaultCase{"a data packet sent twice is written once", false, Repeat({4, 6, 12})},
                      FaultCase{"acknowledgements lost on the way up", true, AckLost({3, 5, 6, 11})},
                      FaultCase{"the last acknowledgement lost", true, AckLost({12})}));

// The script stops after "TC", so the run must end by itself, and the result of the finished file
// must outlast the silence. The second rig has no peer and tells this apart from a wait in which
// nothing happened.
TEST(BPlusEngine, SilenceAfterASuccessfulTransferKeepsItsSuccess) {
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    std::vector<Step> s = Download("got.bin", "abc", true);
    s.pop_back();  // no prompt: the host falls silent
    BHost host(rig.vl, s, {});
    rig.vl.SetPeer(&host);
    host.Start();
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("got.bin"), "abc");

    // Silence with no transfer at all is no success.
    Rig idle(PROT_BPLUS, XFER_BY_HOST);
    EXPECT_NE(idle.Run(), 0);
}

TEST(BPlusEngine, AutomaticStartHasTheDleBConsumed) {
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    // This flag and Start(true) belong together: the host leaves DLE "B" off its first packet, and
    // the engine has to go on at the sequence digit.
    rig.line.bAutoStart = true;
    BHost host(rig.vl, Download("got.bin", "hello", true), {});
    rig.vl.SetPeer(&host);
    host.Start(true);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("got.bin"), "hello");
}

TEST(BPlusEngine, AppendKeepsTheLastByteOfTheExistingFile) {
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    // 0x1A is the old end-of-file mark. Appending must keep it in place and write after it, so the
    // result holds it between the two parts.
    rig.Write("got.bin", "old\x1a");
    rig.vl.Document().append = true;
    BHost host(rig.vl, Download("got.bin", "new", true), {});
    rig.vl.SetPeer(&host);
    host.Start();
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.Read("got.bin"), "old\x1anew");
}

TEST(BPlusEngine, CrashRecoveryOffersLengthAndCrcThenContinues) {
    Rig rig(PROT_BPLUS, XFER_BY_HOST);
    const std::string data = Pattern(15000, 21);
    const std::string partial = data.substr(0, 10000);
    rig.Write("got.bin", partial);
    // Resuming is chosen while the file name is being offered, as the user would in the dialog.
    // The empty return value leaves the notice to its normal handling.
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        if (n.code == XFER_NOTIFY_FILENAME && n.value == XFER_NAME_OFFERED) rig.line.bResume = true;
        return std::nullopt;
    };
    // The expected CRC is worked out with the host's own routine over the 10000 bytes already on
    // disk, so the engine's figure is checked independently.
    uint16_t crc = 0xFFFF;
    for (char ch : partial) crc = HostCrc(crc, static_cast<uint8_t>(ch));
    std::vector<Step> s = Opening(true, 1);
    // The download request is answered by our "Tr" packet instead of an acknowledgement, hence
    // kAnswered and the kExpect after it.
    s.push_back({BHost::kAnswered, "TDBgot.bin"});
    s.push_back({BHost::kExpect, ""});
    // The size announced is that of the whole file, though only the remaining 5000 bytes follow,
    // in five packets.
    s.push_back({BHost::kSend, std::string("TIx\0", 4) + "15000"});
    for (const Step& d : DataPackets(data.substr(10000))) s.push_back(d);
    s.push_back({BHost::kSend, "TC"});
    int64_t offsetAfterSize = -1;
    BHost host(rig.vl, s, {});
    rig.vl.SetPeer(&host);
    host.Start();
    // The first handler is copied before it is replaced and is still called from the new one;
    // without that call the resume choice would be lost.
    auto previous = rig.vl.onNotice;
    rig.vl.onNotice = [&](const Notice& n) -> std::optional<intptr_t> {
        // Takes the offset at the first progress notice alone, as the -1 is gone once a valid
        // offset is stored.
        if (n.code == XFER_NOTIFY_PROGRESS && offsetAfterSize < 0) offsetAfterSize = rig.line.nResumeOffset;
        return previous(n);
    };
    EXPECT_EQ(rig.Run(), 0);
    // Guards the index below: entry 0 is our "+" and entry 1 the answer to the download request.
    ASSERT_GE(host.Received().size(), 2u);
    EXPECT_EQ(host.Received()[1], "Tr10000 " + std::to_string(crc));
    EXPECT_EQ(offsetAfterSize, 10000);
    EXPECT_EQ(rig.Read("got.bin"), data);
}

TEST(BPlusEngine, HostFailureTextAndUserCancel) {
    {
        Rig rig(PROT_BPLUS, XFER_BY_HOST);
        std::vector<Step> s = Opening(true);
        s.push_back({BHost::kSend, "TDBgot.bin"});
        s.push_back({BHost::kSend, "N" + Pattern(1024, 1)});
        // The message expected below starts after the first two characters, so the packet type "F"
        // and the "X" must not reach the user.
        s.push_back({BHost::kSend, "FXDisk full on host"});
        BHost host(rig.vl, s, {});
        rig.vl.SetPeer(&host);
        host.Start();
        EXPECT_NE(rig.Run(), 0);
        const std::vector<std::string> m = rig.vl.Messages();
        EXPECT_NE(std::find(m.begin(), m.end(), "B protocol Failure: Disk full on host"), m.end());
        // Nothing of a failed new file is left.
        EXPECT_FALSE(platform::fs::Exists(rig.Path("got.bin")));
    }
    {
        Rig rig(PROT_BPLUS, XFER_BY_HOST);
        std::vector<Step> s = Download("got.bin", Pattern(20 * 1024, 2), true);
        BHost host(rig.vl, s, {});
        rig.vl.SetPeer(&host);
        host.Start();
        // The cancel has to fall while data is flowing. The host has 24 packets to send and waits
        // for an acknowledgement after each, with 1 ms latency, so "TC" is still ahead at 15.
        rig.vl.CancelAt(15);
        EXPECT_NE(rig.Run(), 0);
        // Guards back() on the next line. The host accepts a failure packet whatever its number,
        // so the cancel is recorded even when it crosses a data packet.
        ASSERT_FALSE(host.Failures().empty());
        EXPECT_EQ(host.Failures().back(), "FATransfer cancelled");
        EXPECT_FALSE(platform::fs::Exists(rig.Path("got.bin")));
    }
}

}  // namespace
}  // namespace xfertest
