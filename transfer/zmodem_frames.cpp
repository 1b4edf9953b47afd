// The ZMODEM frame layer: headers in their three forms, ZDLE escaping both ways, data subpackets and
// their CRCs. Every byte sent passes one table look-up; received data are scanned eight bytes a step.
#include <algorithm>
#include <array>
#include <cstring>

#include "transfer/crc.h"
#include "transfer/zmodem.h"

using namespace zm;

namespace {

// How long each byte of a header or subpacket is awaited.
constexpr int kByteMs = 2500;
// The wait for a header's first byte; ten of them in a row end the search.
constexpr int kPadWaitMs = 1000;
constexpr int kPadTimeouts = 10;
// After a CAN the next byte is awaited this long: a cancel sends its CANs together.
constexpr int kCanFollowMs = 120;
constexpr int kCansToCancel = 5;
// Bytes that are no header and end the search for one.
constexpr int kStrayLimit = 2048;
// A hex header's line end: at most this many bytes, each awaited this long (the peer sends them with
// the header, so they are there at once or not at all).
constexpr int kLineEndBytes = 5;
constexpr int kLineEndMs = 55;
constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;
// Writes in a row that must find the output queue empty before streamed subpackets are gathered.
constexpr int kCalmWritesToGather = 8;

// ---- Escaping tables ----------------------------------------------------------------------------

// Sent: 1 where the byte goes as ZDLE, byte ^ 0x40.
constexpr std::array<uint8_t, 256> MakeEscapeTable(bool controls) {
    std::array<uint8_t, 256> t{};
    for (int b : {0x0D, 0x10, 0x11, 0x13, 0x18, 0x8D, 0x90, 0x91, 0x93}) t[b] = 1;
    if (controls) {
        for (int b = 0; b < 256; ++b) {
            if ((b & 0x60) == 0) t[b] = 1;
        }
    }
    return t;
}
constexpr std::array<uint8_t, 256> kEscapeStd = MakeEscapeTable(false);
constexpr std::array<uint8_t, 256> kEscapeAll = MakeEscapeTable(true);

// Received, outside an escape: plain data, dropped (XON and XOFF with or without parity), or ZDLE.
enum : uint8_t { kRxPlain = 0, kRxDrop = 1, kRxZdle = 2 };
constexpr std::array<uint8_t, 256> MakeRxClass() {
    std::array<uint8_t, 256> t{};
    for (int b : {0x11, 0x13, 0x91, 0x93}) t[b] = kRxDrop;
    t[ZDLE] = kRxZdle;
    return t;
}
constexpr std::array<uint8_t, 256> kRxClass = MakeRxClass();

// The length of the run of plain bytes at `p`, at most `limit`. Eight bytes a step while none of them
// is ZDLE, XON or XOFF: a streamed file is almost all plain bytes, and this is where each one passes.
int PlainRun(const uint8_t* p, int limit) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    // Nonzero exactly when one of the eight bytes is zero.
    auto hasZeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    int run = 0;
    for (; run + 8 <= limit; run += 8) {
        uint64_t v;
        std::memcpy(&v, p + run, sizeof v);
        // XON and XOFF with or without bit 7 (0x11, 0x13, 0x91, 0x93) are the bytes that are 0x11 once
        // bits 7 and 1 are cleared.
        const uint64_t flow = (v & (kOnes * 0x7D)) ^ (kOnes * 0x11);
        const uint64_t zdle = v ^ (kOnes * ZDLE);
        if (hasZeroByte(flow) | hasZeroByte(zdle)) break;
    }
    while (run < limit && kRxClass[p[run]] == kRxPlain) ++run;
    return run;
}

// Received after ZDLE: the byte it stands for (0..255), a frame end (ZM_FRAME_END | letter), another
// CAN (kAfterCan), or a byte that is dropped, the next one taking its place (kAfterDrop).
constexpr int16_t kAfterCan = -1;
constexpr int16_t kAfterDrop = -2;
constexpr std::array<int16_t, 256> MakeAfterZdle() {
    std::array<int16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = (b & 0x60) == 0x40 ? static_cast<int16_t>(b ^ 0x40) : kAfterDrop;
    for (int b = ZCRCE; b <= ZCRCW; ++b) t[b] = static_cast<int16_t>(ZM_FRAME_END | b);
    t['l'] = 0x7F;
    t['m'] = 0xFF;
    t[CAN] = kAfterCan;
    return t;
}
constexpr std::array<int16_t, 256> kAfterZdle = MakeAfterZdle();

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(int b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;  // upper case too: the form is lower case only
}

TransferContext* Io(ZModemControl* z) {
    return z->ctx;
}

// Everything gathered goes out before anything else is written.
bool Write(ZModemControl* z, const uint8_t* data, std::size_t size) {
    if (ZmFlushGathered(z) && XferWriteBlock(Io(z), data, size)) return true;
    if (z->nError == 0) z->nError = ZM_ERR_CANCELLED;
    return false;
}

// A streamed piece (ZDATA and its ZCRCG subpackets): gathered while the line keeps up, written at
// once while it does not, so the queue reading of each write tells which.
bool WriteStreamed(ZModemControl* z, const uint8_t* data, std::size_t size) {
    if (static_cast<std::size_t>(z->nGatherCount) + size > sizeof z->abGather && !ZmFlushGathered(z))
        return false;
    std::memcpy(z->abGather + z->nGatherCount, data, size);
    z->nGatherCount += static_cast<int>(size);
    // Flushed once enough is gathered, or while the line has not shown it keeps up; below the bound
    // the next piece always fits.
    if (z->nCalmWrites < kCalmWritesToGather || z->nGatherCount >= kGatherBytes) return ZmFlushGathered(z);
    return true;
}

// Four bytes of a binary header's CRC-32, or two of CRC-16, after the type and data.
int ReadBinaryHeader(ZModemControl* z, ZmHeader* h, bool crc32) {
    uint8_t bytes[9];
    const int count = 5 + (crc32 ? 4 : 2);
    for (int i = 0; i < count; ++i) {
        const int v = ZmReadEscaped(z);
        if (v == XFER_ERR_CANCELLED || v == ZM_GOT_CANCEL) return v;
        if (v < 0 || v >= ZM_FRAME_END) return ZM_HDR_BAD;
        bytes[i] = static_cast<uint8_t>(v);
    }
    if (crc32) {
        if (Crc32Update(0xFFFFFFFFu, bytes, 9) != kCrc32Residue) return ZM_HDR_BAD;
    } else if (Crc16Update(0, bytes, 7) != 0) {
        return ZM_HDR_BAD;
    }
    h->type = bytes[0];
    std::memcpy(h->data, bytes + 1, 4);
    return h->type;
}

int ReadHexHeader(ZModemControl* z, ZmHeader* h) {
    TransferContext* c = Io(z);
    uint8_t bytes[7];
    for (int i = 0; i < 7; ++i) {
        int digits[2];
        for (int& d : digits) {
            const int b = XferReadByte(c, kByteMs);
            if (b == XFER_ERR_CANCELLED) return b;
            if (b < 0) return ZM_HDR_BAD;
            d = HexValue(b);
            if (d < 0) return ZM_HDR_BAD;
        }
        bytes[i] = static_cast<uint8_t>(digits[0] << 4 | digits[1]);
    }
    if (Crc16Update(0, bytes, 7) != 0) return ZM_HDR_BAD;
    // The line end: CR and XON are skipped, LF ends it, each also with bit 7 set, as some senders
    // give one of them parity.
    z->bLineEnd = false;
    for (int i = 0; i < kLineEndBytes; ++i) {
        const int b = XferReadByte(c, kLineEndMs);
        if (b == XFER_ERR_CANCELLED) return b;
        if (b < 0) break;
        const int low = b & 0x7F;
        if (low == '\n') {
            z->bLineEnd = true;
            break;
        }
        if (low == '\r' || low == XON) continue;
        return ZM_HDR_BAD;
    }
    h->type = bytes[0];
    std::memcpy(h->data, bytes + 1, 4);
    return h->type;
}

// After a CAN: more CANs count, any other byte is stray. A cancel answers ZM_GOT_CANCEL.
int CountCans(ZModemControl* z, int* stray) {
    for (;;) {
        const int b = XferReadByte(Io(z), kCanFollowMs);
        if (b == XFER_ERR_CANCELLED) return b;
        if (b != CAN) {
            z->nCanCount = 0;
            if (b >= 0) ++*stray;
            return 0;
        }
        if (++z->nCanCount >= kCansToCancel) return ZM_GOT_CANCEL;
    }
}

}  // namespace

int ZmSyncToPad(ZModemControl* z) {
    TransferContext* c = Io(z);
    int timeouts = 0;
    int stray = 0;
    z->nCanCount = 0;
    while (stray < kStrayLimit) {
        int b = XferReadByte(c, kPadWaitMs);
        if (b == XFER_ERR_CANCELLED) return b;
        if (b < 0) {
            if (++timeouts >= kPadTimeouts) return ZM_HDR_TIMEOUT;
            continue;
        }
        timeouts = 0;
        if (b == CAN) {
            z->nCanCount = 1;
            const int r = CountCans(z, &stray);
            if (r != 0) return r;
            continue;
        }
        if (b != ZPAD) {
            ++stray;
            continue;
        }
        do {
            b = XferReadByte(c, kByteMs);
        } while (b == ZPAD);
        if (b == XFER_ERR_CANCELLED) return b;
        if (b < 0) return ZM_HDR_BAD;
        if (b != ZDLE) {
            ++stray;
            continue;
        }
        const int format = XferReadByte(c, kByteMs);
        if (format == XFER_ERR_CANCELLED) return format;
        if (format < 0) return ZM_HDR_BAD;
        if (format == CAN) {
            // ZPAD followed by a run of CANs: a cancel after all.
            z->nCanCount = 2;
            const int r = CountCans(z, &stray);
            if (r != 0) return r;
            continue;
        }
        if (format == ZBIN || format == ZHEX || format == ZBIN32) return format;
        // No header has this form: ZPAD, then an escaped byte of data.
        ++stray;
    }
    return ZM_HDR_STRAY;
}

bool ZmCountError(ZModemControl* z) {
    ++z->nErrors;
    if (++z->nConsecutiveErrors >= z->nRetryLimit) {
        if (z->nError == 0) z->nError = ZM_ERR_TOO_MANY;
        return false;
    }
    return true;
}

bool ZmFlushGathered(ZModemControl* z) {
    const auto size = static_cast<std::size_t>(z->nGatherCount);
    if (size == 0) return true;
    z->nGatherCount = 0;
    std::size_t queued = 0;
    // A single piece longer than the batch goes the way of every other write, in batches.
    const bool single = z->nCalmWrites < kCalmWritesToGather;
    const bool ok = single && size > static_cast<std::size_t>(kXferOutBatchBytes)
                        ? XferWriteBlock(Io(z), z->abGather, size)
                        : XferWriteGathered(Io(z), z->abGather, size, &queued);
    if (!ok) {
        z->nCalmWrites = 0;
        if (z->nError == 0) z->nError = ZM_ERR_CANCELLED;
        return false;
    }
    // Telnet has no queue to read: its subpackets go one by one, as the batch has them.
    if (queued != 0 || Io(z)->pLine->bTelnet) {
        z->nCalmWrites = 0;
    } else if (z->nCalmWrites < kCalmWritesToGather) {
        ++z->nCalmWrites;
    }
    return true;
}

int ZmGetHeader(ZModemControl* z, ZmHeader* header, bool giveUpAtFirstBad) {
    // Whatever waits for an answer must have gone out first.
    if (!ZmFlushGathered(z)) return ZM_HDR_FAILED;
    for (;;) {
        int r = ZmSyncToPad(z);
        const int format = r;
        if (r >= 0) {
            switch (r) {
                case ZBIN:
                    r = ReadBinaryHeader(z, header, false);
                    break;
                case ZBIN32:
                    r = ReadBinaryHeader(z, header, true);
                    break;
                case ZHEX:
                    r = ReadHexHeader(z, header);
                    break;
                default:
                    break;
            }
        }
        if (r >= 0) {
            header->format = format;
            z->lastHeader = *header;
            z->nDrainAllowance = 0;
            // A receiver checks the subpackets that follow with the CRC of the header before them.
            if (!z->bSending) z->bCrc32 = format == ZBIN32;
            return r;
        }
        if (r == XFER_ERR_CANCELLED) {
            if (z->nError == 0) z->nError = ZM_ERR_CANCELLED;
            return ZM_HDR_FAILED;
        }
        if (r == ZM_GOT_CANCEL) {
            if (z->nError == 0) z->nError = ZM_ERR_PEER_CANCEL;
            return ZM_HDR_FAILED;
        }
        if (r == ZM_HDR_STRAY && z->nDrainAllowance > 0) {
            // The rest of a stream we asked to be sent again is still arriving: no error yet.
            --z->nDrainAllowance;
            continue;
        }
        if (!ZmCountError(z)) return ZM_HDR_FAILED;
        if (giveUpAtFirstBad) return r;
    }
}

int ZmReadEscaped(ZModemControl* z) {
    TransferContext* c = Io(z);
    for (;;) {
        int b = XferReadByte(c, kByteMs);
        if (b < 0) return b;
        const uint8_t kind = kRxClass[static_cast<uint8_t>(b)];
        if (kind == kRxPlain) return b;
        if (kind == kRxDrop) continue;
        int cans = 1;
        for (;;) {
            b = XferReadByte(c, kByteMs);
            if (b < 0) return b;
            const int v = kAfterZdle[static_cast<uint8_t>(b)];
            if (v >= 0) return v;
            if (v == kAfterCan) {
                if (++cans >= kCansToCancel) return ZM_GOT_CANCEL;
            } else {
                cans = 1;
            }
        }
    }
}

int ZmReceiveData(ZModemControl* z, int* count) {
    *count = 0;
    int n = 0;
    int end;
    TransferContext* c = Io(z);
    for (;;) {
        // A run of plain bytes is taken straight from the batch; anything else goes the long way. The
        // scan works on copies of the batch's position: stores through a byte pointer would otherwise
        // make the compiler reload it at every byte.
        const uint8_t* p = c->pRecvNext;
        const int run = PlainRun(p, std::min(c->nRecvAvail, kMaxSubpacket - n));
        std::memcpy(z->abData + n, p, static_cast<std::size_t>(run));
        n += run;
        c->pRecvNext = p + run;
        c->nRecvAvail -= run;
        const int v = ZmReadEscaped(z);
        if (v >= ZM_FRAME_END) {
            end = v & 0xFF;
            break;
        }
        if (v < 0) return v == XFER_ERR_CANCELLED || v == ZM_GOT_CANCEL ? v : ZM_DATA_BAD;
        if (n >= kMaxSubpacket) return ZM_DATA_BAD;
        z->abData[n++] = static_cast<uint8_t>(v);
    }
    uint8_t check[4];
    const int checkSize = z->bCrc32 ? 4 : 2;
    for (int i = 0; i < checkSize; ++i) {
        const int v = ZmReadEscaped(z);
        if (v == XFER_ERR_CANCELLED || v == ZM_GOT_CANCEL) return v;
        if (v < 0 || v >= ZM_FRAME_END) return ZM_DATA_BAD;
        check[i] = static_cast<uint8_t>(v);
    }
    const uint8_t endByte = static_cast<uint8_t>(end);
    if (z->bCrc32) {
        uint32_t crc = Crc32Update(0xFFFFFFFFu, z->abData, static_cast<std::size_t>(n));
        crc = Crc32Byte(crc, endByte);
        if (Crc32Update(crc, check, 4) != kCrc32Residue) return ZM_DATA_BAD;
    } else {
        uint16_t crc = Crc16Update(0, z->abData, static_cast<std::size_t>(n));
        crc = Crc16Byte(crc, endByte);
        if (Crc16Update(crc, check, 2) != 0) return ZM_DATA_BAD;
    }
    *count = n;
    ++z->nSubpackets;
    return end;
}

std::size_t ZmEscape(const uint8_t* data, std::size_t count, bool escapeControls, uint8_t* out) {
    const uint8_t* table = escapeControls ? kEscapeAll.data() : kEscapeStd.data();
    uint8_t* o = out;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        if (table[b]) {
            *o++ = ZDLE;
            *o++ = static_cast<uint8_t>(b ^ 0x40);
        } else {
            *o++ = b;
        }
    }
    return static_cast<std::size_t>(o - out);
}

bool ZmSendHexHeader(ZModemControl* z, int type, const uint8_t data[4]) {
    uint8_t bytes[5] = {static_cast<uint8_t>(type), data[0], data[1], data[2], data[3]};
    const uint16_t crc = Crc16Update(0, bytes, 5);
    uint8_t out[4 + 14 + 3];
    std::size_t n = 0;
    out[n++] = ZPAD;
    out[n++] = ZPAD;
    out[n++] = ZDLE;
    out[n++] = ZHEX;
    auto hex = [&](uint8_t b) {
        out[n++] = static_cast<uint8_t>(kHexDigits[b >> 4]);
        out[n++] = static_cast<uint8_t>(kHexDigits[b & 0x0F]);
    };
    for (uint8_t b : bytes) hex(b);
    hex(static_cast<uint8_t>(crc >> 8));
    hex(static_cast<uint8_t>(crc));
    out[n++] = '\r';
    out[n++] = '\n';
    // XON restarts a sender stopped by flow control; ZACK and ZFIN go without, for what follows them
    // is read at once.
    if (type != ZACK && type != ZFIN) out[n++] = XON;
    return Write(z, out, n);
}

bool ZmSendBinHeader(ZModemControl* z, int type, const uint8_t data[4]) {
    uint8_t bytes[9] = {static_cast<uint8_t>(type), data[0], data[1], data[2], data[3]};
    std::size_t length = 5;
    if (z->bCrc32) {
        const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, bytes, 5);
        for (int i = 0; i < 4; ++i) bytes[length++] = static_cast<uint8_t>(crc >> (8 * i));
    } else {
        const uint16_t crc = Crc16Update(0, bytes, 5);
        bytes[length++] = static_cast<uint8_t>(crc >> 8);
        bytes[length++] = static_cast<uint8_t>(crc);
    }
    uint8_t* out = z->abFrame;
    out[0] = ZPAD;
    out[1] = ZDLE;
    out[2] = z->bCrc32 ? ZBIN32 : ZBIN;
    const std::size_t n = 3 + ZmEscape(bytes, length, (z->bySendFlags & ESCCTL) != 0, out + 3);
    // ZDATA starts a stream; every other binary header waits for an answer.
    return type == ZDATA ? WriteStreamed(z, out, n) : Write(z, out, n);
}

bool ZmSendData(ZModemControl* z, const uint8_t* data, int count, uint8_t frameEnd) {
    const bool controls = (z->bySendFlags & ESCCTL) != 0;
    uint8_t* out = z->abFrame;
    std::size_t n = ZmEscape(data, static_cast<std::size_t>(count), controls, out);
    out[n++] = ZDLE;
    out[n++] = frameEnd;
    uint8_t check[4];
    std::size_t checkSize;
    if (z->bCrc32) {
        uint32_t crc = Crc32Update(0xFFFFFFFFu, data, static_cast<std::size_t>(count));
        crc = ~Crc32Byte(crc, frameEnd);
        for (int i = 0; i < 4; ++i) check[i] = static_cast<uint8_t>(crc >> (8 * i));
        checkSize = 4;
    } else {
        uint16_t crc = Crc16Update(0, data, static_cast<std::size_t>(count));
        crc = Crc16Byte(crc, frameEnd);
        check[0] = static_cast<uint8_t>(crc >> 8);
        check[1] = static_cast<uint8_t>(crc);
        checkSize = 2;
    }
    n += ZmEscape(check, checkSize, controls, out + n);
    if (frameEnd == ZCRCW) out[n++] = XON;
    ++z->nSubpackets;
    return frameEnd == ZCRCG ? WriteStreamed(z, out, n) : Write(z, out, n);
}

bool ZmSendByte(ZModemControl* z, uint8_t byte) {
    return XferWriteByte(Io(z), byte);
}

void ZmPositionData(int64_t position, uint8_t data[4]) {
    const auto wire = static_cast<uint32_t>(position);
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(wire >> (8 * i));
}

uint32_t ZmDataPosition(const uint8_t data[4]) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

int64_t ZmUnwrapPosition(uint32_t wire, int64_t near) {
    // Headers carry 32 bits; a file past 4 GiB is positioned by the window of 2^32 around where the
    // transfer stands.
    constexpr int64_t kSpan = int64_t{1} << 32;
    const int64_t base = near < 0 ? 0 : near & ~(kSpan - 1);
    int64_t best = base + wire;
    for (const int64_t candidate : {best - kSpan, best + kSpan}) {
        if (candidate < 0) continue;
        const int64_t d = candidate > near ? candidate - near : near - candidate;
        const int64_t bestD = best > near ? best - near : near - best;
        if (d < bestD) best = candidate;
    }
    return best;
}
