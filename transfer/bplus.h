// B Plus: a host drives the connection and asks, by transfer packets, for downloads and uploads of
// the files it names; this side answers its enquiries and runs every transfer it starts. Packets carry
// a sequence digit, quoted data and a CRC-16 or the B checksum, and up to five of ours may wait for
// their acknowledgements.
//
// The codec (checks, quoting, packets on the wire, the transport parameters) is pure; the engine reads
// and writes only through the transfer I/O layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "transfer/crc.h"
#include "transfer/receive_file.h"
#include "transfer/xfer_io.h"

namespace bp {
inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t ENQ = 0x05;
inline constexpr uint8_t DLE = 0x10;
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t ESC = 0x1B;

// The largest buffer a negotiation gives: 8 x 128 data bytes and the packet's type byte.
inline constexpr int kMaxBuffer = 8 * 128 + 1;
inline constexpr int kSlots = 5;
inline constexpr int kParamsBytes = 18;
// A packet on the wire: DLE "B" seq, every data byte quoted, ETX, two quoted check bytes.
inline constexpr int kMaxWire = 3 + 2 * kMaxBuffer + 1 + 4;
}  // namespace bp

// How bytes are quoted on the way out.
struct BpQuoting {
    int nMode = 4;            // 3: every control character; 4: by the quote set
    bool bHighRange = false;  // 0x80-0x9F are quoted by the quote set too
    // For the control characters 0 to 31: bit 0 quotes the character, bit 4 the character + 128.
    uint8_t abSet[32] = {};
};

// The quote set a run starts with: ETX, ENQ, DLE, XON, XOFF and NAK, low range only.
void BpInitialQuoteSet(uint8_t set[32]);
// Whether `byte` goes out as DLE and a printable form.
bool BpMustQuote(const BpQuoting& q, uint8_t byte);
// The byte a DLE and `c` stand for.
inline uint8_t BpUnquote(uint8_t c) {
    return static_cast<uint8_t>((c >= 0x60 ? c + 0x80 : c) & 0x9F);
}
// One step of the B checksum.
inline uint8_t BpChecksumByte(uint8_t sum, uint8_t byte) {
    unsigned s = ((sum << 1) | (sum >> 7)) & 0xFF;
    s += byte;
    if (s > 0xFF) s = (s & 0xFF) + 1;
    return static_cast<uint8_t>(s);
}
// A packet's block check, byte by byte: the CRC-16 from 0xFFFF when both sides agreed on it, else the
// B checksum from 0.
struct BpCheck {
    explicit BpCheck(bool useCrc) : crc(useCrc), value(useCrc ? 0xFFFF : 0) {}
    void Add(uint8_t byte) {
        value = crc ? Crc16Byte(value, byte) : BpChecksumByte(static_cast<uint8_t>(value), byte);
    }
    bool crc;
    uint16_t value;
};
// The whole packet on the wire for sequence number `seq` (0-9) and `data`; its length. `out` holds
// bp::kMaxWire bytes; `size` is at most bp::kMaxBuffer.
std::size_t BpEncodePacket(const BpQuoting& q, bool crc, int seq, const uint8_t* data, std::size_t size,
                           uint8_t* out);

// What this side adopts of the host's transport parameters.
struct BpAgreed {
    int nWindow = 0;
    int nBuffer = bp::kMaxBuffer;  // block size + 1
    bool bCrc = false;
    int nDownloadResume = 0;
    bool bFileInfo = false;
};
// This side's "+" packet for the host's (`host`, `size` bytes, missing bytes counted as 0), with the
// host's quote set merged into `set` when it sent one; and what is adopted once ours is acknowledged.
void BpBuildParams(const uint8_t* host, std::size_t size, uint8_t set[32], uint8_t out[bp::kParamsBytes],
                   BpAgreed* agreed);

// Statuses of BpReadPacket.
enum BpStatus : int {
    BP_OK = 0,
    BP_TIMEOUT = 1,
    BP_NO_MEMORY = 2,
    BP_PACKET = 3,
    BP_CANCELLED = 9,
    BP_RESYNC = 10,
};

struct BpSlot {
    uint8_t abData[bp::kMaxBuffer];
    int nLength = 0;
    int nSeq = 0;
};

struct BPlusControl {
    uint8_t abSend[bp::kMaxBuffer + 1] = {};
    uint8_t abRecv[bp::kMaxBuffer + 1] = {};
    int nRecvLength = 0;
    int nWindow = 0;
    int nBuffer = bp::kMaxBuffer;
    int nErrorLimit = 10;
    BpQuoting quoting;
    int nStatus = 0;
    BpSlot slots[bp::kSlots];
    int nFirstSlot = 0;
    int nWaiting = 0;
    int nSeq = 0;
    bool bCrc = false;
    bool bResync = false;
    int nResyncAck = -1;  // the acknowledgement seen once during a resynchronisation
    int nReceivedSinceSend = 0;
    int nDownloadResume = 0;
    bool bFileInfo = false;
    bool bEscapeAll = false;  // LineContext::bEscapeCtrl
    // The packet on its way out.
    uint8_t abWire[bp::kMaxWire] = {};
};

struct BPlusContext : TransferContext {
    BPlusControl* pControl = nullptr;
    char szFailure[80] = {};
    ReceivedFileControl recv;    // a new or appended file
    platform::File hResumeFile;  // a file continued in place
    platform::File hSendFile;
};

// Sequence, slots, window, check and quoting back to the start of a transfer; the buffers stay.
void BpResetControl(BPlusControl* b, bool escapeAll);
// The whole run: answers the host until it sends terminal text or falls silent; true when the last
// transfer succeeded.
bool RunBPlus(BPlusContext* context);
// Frees the control block and ends the transfer.
void FreeBPlusContext(BPlusContext* context);

// Reads the "TI" packet's size: the decimal number after the text's NUL, with an optional sign. False
// when there is none.
bool BpParseFileSize(const uint8_t* data, int size, int64_t* value);

extern const struct TransferEngine kBPlusEngine;
