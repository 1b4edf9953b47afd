// The Quick-VAN codec: blocks, control packets, the file header and the capability digits. No I/O.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "transfer/quickvan.h"

using namespace qv;

// The number wraps at 256: block 300 goes out as 44 with complement 211. The complement guards the
// number, since the closing sum covers the data alone. `size` must lie in 0 to 128, because the
// copy and the padding length both rely on it.
void QvMakeDataBlock(int number, const uint8_t* data, int size, uint8_t out[kBlockBytes]) {
    out[0] = SOH;
    out[1] = static_cast<uint8_t>(number & 0xFF);
    out[2] = static_cast<uint8_t>(255 - (number & 0xFF));
    std::memcpy(out + 3, data, static_cast<std::size_t>(size));
    std::memset(out + 3 + size, SUB, static_cast<std::size_t>(kBlock - size));
    unsigned sum = 0;
    for (int i = 0; i < kBlock; ++i) sum += out[3 + i];
    out[kBlockBytes - 1] = static_cast<uint8_t>(sum);
}

// A type digit is 48 to 50, while data block 0 carries 255 in that place, so the two kinds can be
// told apart by the third byte. Data beyond 128 bytes is cut.
void QvMakeHeaderBlock(char type, const uint8_t* data, int size, uint8_t out[kBlockBytes]) {
    out[0] = SOH;
    out[1] = 0;
    out[2] = static_cast<uint8_t>(type);
    std::memset(out + 3, 0, kBlock);
    std::memcpy(out + 3, data, static_cast<std::size_t>(std::min(size, kBlock)));
    unsigned sum = 0;
    for (int i = 0; i < kBlockBytes - 1; ++i) sum += out[i];
    out[kBlockBytes - 1] = static_cast<uint8_t>(sum);
}

// `out` must have room for size + 4 bytes, which is also the result.
int QvMakePacket(char letter, const uint8_t* fields, int size, uint8_t* out) {
    int n = 0;
    out[n++] = STX;
    out[n++] = static_cast<uint8_t>(letter);
    std::memcpy(out + n, fields, static_cast<std::size_t>(size));
    n += size;
    unsigned sum = 0;
    for (int i = 0; i < n; ++i) sum += out[i];
    // With bit 7 set the check lies in 0x80 to 0xFF, so it can't be mistaken for the closing CR: a
    // sum of 0x0D is sent as 0x8D.
    out[n++] = static_cast<uint8_t>(sum | 0x80);
    out[n++] = CR;
    return n;
}

bool QvCheckDigits(const char in[4], QvDigits* out) {
    if (in[0] != '0' && in[0] != '1') return false;
    if (in[1] != '0') return false;
    if (in[2] < '0' || in[2] > '8') return false;
    out->d[0] = in[0];
    out->d[1] = '0';
    // Digits '1' to '8' all collapse to '1'. The fourth digit counts only then: "1009" is accepted
    // as "1000", but "1059" is refused.
    out->d[2] = in[2] == '0' ? '0' : '1';
    out->d[3] = '0';
    if (out->d[2] != '0') {
        const char d4 = in[3] == '\0' ? '0' : in[3];
        if (d4 != '0' && d4 != '1') return false;
        out->d[3] = d4;
    }
    return true;
}

namespace {

// `*value` is left alone on failure. The caller bounds `n`, as nothing here checks for overflow.
bool Digits(const uint8_t* p, int n, int64_t* value) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Fields are stored as they are parsed, so a false result can leave `header` partly filled.
bool QvParseFileHeader(const uint8_t data[kBlock], QvFileHeader* header) {
    int64_t seq = 0;
    if (!Digits(data, 2, &seq)) return false;
    header->sequence = static_cast<int>(seq);
    const auto* end = data + kBlock;
    const uint8_t* p = data + 2;
    const uint8_t* nul = std::find(p, end, 0);
    if (nul == end || nul == p) return false;
    header->name.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(nul - p));
    p = nul + 1;
    nul = std::find(p, end, 0);
    // Eighteen digits stay below 10^18, which fits int64_t.
    if (nul == end || nul == p || nul - p > 18 || !Digits(p, static_cast<int>(nul - p), &header->size))
        return false;
    p = nul + 1;
    header->modified = 0;
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Hours, minutes and seconds have no range check; timegm carries the excess over, so hour 25
    // becomes 01 the next day. A missing or bad date still leaves the header valid.
    if (end - p >= 14 && Digits(p, 4, &y) && Digits(p + 4, 2, &mo) && Digits(p + 6, 2, &d) && Digits(p + 8, 2, &h) &&
        Digits(p + 10, 2, &mi) && Digits(p + 12, 2, &s) && mo >= 1 && mo <= 12 && d >= 1 && d <= 31) {
        std::tm t{};
        t.tm_year = static_cast<int>(y) - 1900;
        t.tm_mon = static_cast<int>(mo) - 1;
        t.tm_mday = static_cast<int>(d);
        t.tm_hour = static_cast<int>(h);
        t.tm_min = static_cast<int>(mi);
        t.tm_sec = static_cast<int>(s);
        header->modified = static_cast<int64_t>(timegm(&t));
    } else if (end - p >= 8 && Digits(p, 4, &y) && Digits(p + 4, 2, &mo) && Digits(p + 6, 2, &d) && mo >= 1 &&
               mo <= 12 && d >= 1 && d <= 31) {
        // A date without its time counts as midnight.
        std::tm t{};
        t.tm_year = static_cast<int>(y) - 1900;
        t.tm_mon = static_cast<int>(mo) - 1;
        t.tm_mday = static_cast<int>(d);
        header->modified = static_cast<int64_t>(timegm(&t));
    }
    return true;
}

int QvFormatFileHeader(const QvFileHeader& header, uint8_t out[kBlock]) {
    std::memset(out, 0, kBlock);
    char text[kBlock + 64];
    int n = std::snprintf(text, sizeof text, "%02d%s", header.sequence % 100, header.name.c_str());
    // snprintf returns the untruncated length, hence the clamp. The 40 bytes kept back hold two
    // NULs, a size of up to 20 characters and a 14-digit time.
    n = std::min(n, kBlock - 40);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n++] = 0;
    int m = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(header.size));
    std::memcpy(out + n, text, static_cast<std::size_t>(m));
    n += m;
    out[n++] = 0;
    const std::time_t when = static_cast<std::time_t>(header.modified);
    std::tm t{};
    // A `modified` of 0 is written as 19700101000000, which parses back to 0.
    gmtime_r(&when, &t);
    m = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(out + n, text, static_cast<std::size_t>(m));
    return n + m;
}

