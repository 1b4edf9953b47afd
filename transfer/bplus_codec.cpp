// The B Plus codec: quoting, checks, packets on the wire and the transport parameters. No I/O.
#include <algorithm>
#include <cstring>

#include "transfer/bplus.h"

using namespace bp;

void BpInitialQuoteSet(uint8_t set[32]) {
    std::memset(set, 0, 32);
    for (uint8_t c : {ETX, ENQ, DLE, XON, XOFF, NAK}) set[c] = 0x01;
}

bool BpMustQuote(const BpQuoting& q, uint8_t byte) {
    if (byte < 0x20) return q.nMode == 3 || (q.abSet[byte] & 0x01) != 0;
    if (byte >= 0x80 && byte <= 0x9F)
        return q.nMode == 3 || (q.bHighRange && (q.abSet[byte - 0x80] & 0x10) != 0);
    return false;
}

namespace {

uint8_t* PutQuoted(const BpQuoting& q, uint8_t byte, uint8_t* out) {
    if (BpMustQuote(q, byte)) {
        *out++ = DLE;
        *out++ = static_cast<uint8_t>(byte < 0x20 ? byte + 0x40 : byte - 0x20);
    } else {
        *out++ = byte;
    }
    return out;
}

// How far a host must quote a control character, and one of the high range, for this side to read it.
int LowLevel(int c) {
    if (c == 0) return 1;
    if (c == ETX || c == ENQ || c == DLE || c == XON || c == XOFF || c == NAK) return 0;
    return 3;
}

int HighLevel(int c) {
    return c == 0x91 || c == 0x93 ? 2 : 3;
}

}  // namespace

std::size_t BpEncodePacket(const BpQuoting& q, bool crc, int seq, const uint8_t* data, std::size_t size,
                           uint8_t* out) {
    uint8_t* p = out;
    *p++ = DLE;
    *p++ = 'B';
    const auto seqChar = static_cast<uint8_t>('0' + seq);
    *p++ = seqChar;
    BpCheck check(crc);
    check.Add(seqChar);
    for (std::size_t i = 0; i < size; ++i) {
        check.Add(data[i]);
        p = PutQuoted(q, data[i], p);
    }
    *p++ = ETX;
    check.Add(ETX);
    if (crc) p = PutQuoted(q, static_cast<uint8_t>(check.value >> 8), p);
    p = PutQuoted(q, static_cast<uint8_t>(check.value & 0xFF), p);
    return static_cast<std::size_t>(p - out);
}

void BpBuildParams(const uint8_t* host, std::size_t size, uint8_t set[32], uint8_t out[kParamsBytes],
                   BpAgreed* agreed) {
    uint8_t h[kParamsBytes] = {};
    std::memcpy(h, host, std::min<std::size_t>(size, kParamsBytes));
    // The host's quote set (bytes 7 to 14) is there when its packet reaches them.
    const bool hostSet = size >= 15;
    if (hostSet) {
        for (int c = 0; c < 32; ++c) {
            const int bit = 0x80 >> (c % 8);
            if ((h[7 + c / 8] & bit) != 0) set[c] |= 0x01;
            if ((h[11 + c / 8] & bit) != 0) set[c] |= 0x10;
        }
    }
    std::memset(out, 0, kParamsBytes);
    out[0] = '+';
    out[1] = 2;
    out[2] = 2;
    out[3] = 8;
    out[4] = 1;
    int highest = 0;
    for (int c = 0; c < 32; ++c) {
        if ((set[c] & 0x01) != 0) highest = std::max(highest, LowLevel(c));
        if ((set[c] & 0x10) != 0) highest = std::max(highest, HighLevel(c + 0x80));
        const int bit = 0x80 >> (c % 8);
        if ((set[c] & 0x01) != 0) out[7 + c / 8] |= static_cast<uint8_t>(bit);
        if ((set[c] & 0x10) != 0) out[11 + c / 8] |= static_cast<uint8_t>(bit);
    }
    static constexpr uint8_t kLevelByte[4] = {1, 0, 2, 3};
    out[5] = hostSet ? 0 : kLevelByte[highest];
    out[15] = 2;
    out[16] = 0;
    out[17] = 1;
    if (agreed != nullptr) {
        agreed->bCrc = h[4] != 0;
        // A host that names no block size keeps the one packets have now rather than packets of none.
        const int blocks = h[3] == 0 ? 8 : std::min<int>(h[3], 8);
        agreed->nBuffer = blocks * 128 + 1;
        agreed->nWindow = std::min<int>(h[2], out[1]);
        agreed->nDownloadResume = std::min<int>(h[15], 2);
        agreed->bFileInfo = h[17] != 0;
    }
}

bool BpParseFileSize(const uint8_t* data, int size, int64_t* value) {
    // "T" "I", one further byte, a text and its NUL, then the size.
    int at = 3;
    while (at < size && data[at] != 0) ++at;
    ++at;
    if (at >= size) return false;
    bool negative = false;
    if (data[at] == '-' || data[at] == '+') negative = data[at++] == '-';
    int64_t n = 0;
    int digits = 0;
    for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at, ++digits) {
        if (n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (data[at] - '0');
    }
    if (digits == 0) return false;
    *value = negative ? -n : n;
    return true;
}
