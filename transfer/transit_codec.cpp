// The TransIt codec: packets and their checks, and the two printable line forms. No I/O.
#include <algorithm>
#include <cstring>

#include "transfer/crc.h"
#include "transfer/transit.h"

// `out` needs room for `size` + 5 bytes, and the length byte limits `size` to 255. Kind 1,
// sequence 2 and payload 0x41 without "G" give 01 01 02 41 and the sum 45.
int TiMakePacket(int kind, int seq, const uint8_t* payload, int size, bool g, uint8_t* out) {
    out[0] = static_cast<uint8_t>(size);
    out[1] = static_cast<uint8_t>(kind);
    out[2] = static_cast<uint8_t>(seq);
    std::memcpy(out + 3, payload, static_cast<std::size_t>(size));
    const int n = 3 + size;
    if (g) {
        const uint16_t crc = Crc16Update(0, out, static_cast<std::size_t>(n));
        out[n] = static_cast<uint8_t>(crc >> 8);
        out[n + 1] = static_cast<uint8_t>(crc);
        return n + 2;
    }
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum += out[i];
    out[n] = static_cast<uint8_t>(sum);
    return n + 1;
}

bool TiCheckPacket(const uint8_t* packet, int size, bool g, int* kind, int* seq, int* payloadSize) {
    const int checkBytes = g ? 2 : 1;
    // The length byte must match the number of bytes decoded, so a lost or extra byte fails before
    // the check is computed. The parts are written only once everything holds.
    if (size < 3 + checkBytes || packet[0] != size - 3 - checkBytes) return false;
    const int n = size - checkBytes;
    if (g) {
        const uint16_t crc = Crc16Update(0, packet, static_cast<std::size_t>(n));
        if (packet[n] != (crc >> 8) || packet[n + 1] != (crc & 0xFF)) return false;
    } else {
        // The sum of all bytes, the check among them, is twice the check.
        unsigned sum = 0;
        for (int i = 0; i < size; ++i) sum += packet[i];
        // For 01 01 02 41 45 the total is 8A, twice 45. Only the low 8 bits count on both sides.
        if ((sum & 0xFF) != ((2u * packet[n]) & 0xFF)) return false;
    }
    *kind = packet[1];
    *seq = packet[2];
    *payloadSize = packet[0];
    return true;
}

namespace {

// Cuts the bytes' bit stream, most significant bit first, into `width`-bit values, the last padded
// with zero bits.
template <typename Put>
int Cut(const uint8_t* data, int size, int width, Put put) {
    // Only the low `bits` bits of acc are still to be put out; older ones may run off the top. At
    // width 7, FF gives 127 and leaves one bit, which is padded to 64.
    uint32_t acc = 0;
    int bits = 0;
    int n = 0;
    for (int i = 0; i < size; ++i) {
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= width) {
            bits -= width;
            put(n++, static_cast<int>((acc >> bits) & ((1u << width) - 1)));
        }
    }
    if (bits > 0) put(n++, static_cast<int>((acc << (width - bits)) & ((1u << width) - 1)));
    return n;
}

// The reverse of Cut. Values below 0 are skipped. Fewer than 8 bits left at the end are dropped,
// which removes the padding: two 7-bit values hold 14 bits and give one byte.
template <typename Value>
int Join(const char* text, int size, int width, uint8_t* out, Value value) {
    uint32_t acc = 0;
    int bits = 0;
    int n = 0;
    for (int i = 0; i < size; ++i) {
        const int v = value(static_cast<uint8_t>(text[i]));
        if (v < 0) continue;
        acc = (acc << width) | static_cast<uint32_t>(v);
        bits += width;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    return n;
}

}  // namespace

// The bits of a last incomplete group make one more character as they stand: its value is those bits.
int TiEncode6(const uint8_t* data, int size, char* out) {
    // Only whole groups go through Cut, which would shift the last bits up. The rest is cut here
    // with its last bits at the low end: 0x41 gives 16 and 1, the text "@1", where Cut would make
    // the second value 16.
    const int whole = size / 3 * 3;
    int n = Cut(data, whole, 6, [out](int i, int v) { out[i] = static_cast<char>(0x30 + v); });
    const int rest = size - whole;
    if (rest == 0) return n;
    const uint32_t bits = rest == 1 ? data[whole] : (static_cast<uint32_t>(data[whole]) << 8) | data[whole + 1];
    const int count = rest * 8;
    for (int left = count; left > 0; left -= 6) {
        const int width = std::min(left, 6);
        out[n++] = static_cast<char>(0x30 + ((bits >> (left - width)) & ((1u << width) - 1)));
    }
    return n;
}

// Ignored characters are taken out first, because the grouping by four depends on the count of
// valid ones. At most 512 are used, and a single character left over gives no byte.
int TiDecode6(const char* text, int size, uint8_t* out) {
    char values[512];
    int count = 0;
    for (int i = 0; i < size && count < static_cast<int>(sizeof values); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x30 && c <= 0x6F) values[count++] = static_cast<char>(c - 0x30);
    }
    const int whole = count / 4 * 4;
    int n = Join(values, whole, 6, out, [](uint8_t v) { return static_cast<int>(v); });
    const int rest = count - whole;
    // Two characters carry one byte (6 + 2 bits), three carry two (6 + 6 + 4).
    if (rest == 2) {
        // "@1" gives 16 and 1, so (16 << 2) | 1 is 0x41 again.
        out[n++] = static_cast<uint8_t>((values[whole] << 2) | (values[whole + 1] & 0x03));
    } else if (rest == 3) {
        const uint32_t bits = (static_cast<uint32_t>(values[whole]) << 10) |
                              (static_cast<uint32_t>(values[whole + 1]) << 4) | (values[whole + 2] & 0x0F);
        out[n++] = static_cast<uint8_t>(bits >> 8);
        out[n++] = static_cast<uint8_t>(bits);
    }
    return n;
}

// Values 0 to 63 become 0x30 to 0x6F and 64 to 127 become 0xA0 to 0xDF, so no output can be the CR
// that ends a line.
int TiEncode7(const uint8_t* data, int size, char* out) {
    return Cut(data, size, 7, [out](int i, int v) { out[i] = static_cast<char>(v < 64 ? 0x30 + v : v + 0x60); });
}

int TiDecode7(const char* text, int size, uint8_t* out) {
    // Characters outside the two ranges give -1, which Join skips without disturbing the bits
    // around them.
    return Join(text, size, 7, out, [](uint8_t c) {
        if (c >= 0x30 && c <= 0x6F) return c - 0x30;
        if (c >= 0xA0 && c <= 0xDF) return c - 0x60;
        return -1;
    });
}
