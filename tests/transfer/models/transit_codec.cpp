/*
 * Turns a packet into one line of characters and back. EncodeLine frames kind, number and payload
 * with a check, then spells the bytes as 6-bit or 7-bit characters; DecodeLine goes the same way
 * backwards and gives a packet only when length and check both agree. The g flag picks check and
 * spelling together, so both ends must use the same value for a line. Nothing is kept between
 * calls, and the CR that ends a line on the wire is left to the caller.
 */
#include "tests/transfer/models/transit_codec.h"

namespace timodel {

uint16_t Crc(std::string_view bytes) {
    uint16_t crc = 0;
    for (char ch : bytes) {
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(ch) << 8));
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string Frame(int kind, int seq, std::string_view payload, bool g) {
    // The length byte counts the payload alone and holds eight bits, so a payload must stay within
    // 255 bytes for DecodeLine to find the same length again.
    std::string f{char(payload.size() & 0xFF), char(kind), char(seq & 0xFF)};
    f += payload;
    if (g) {
        const uint16_t c = Crc(f);
        f += static_cast<char>(c >> 8);
        f += static_cast<char>(c & 0xFF);
    } else {
        uint8_t s = 0;
        for (char ch : f) s = static_cast<uint8_t>(s + static_cast<uint8_t>(ch));
        f += static_cast<char>(s);
    }
    return f;
}

std::string Encode6(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Each char goes through uint8_t first; a negative one widened directly would set the bits
        // of its neighbours. "Cat" is 0x436174, which splits into 16, 54, 5, 52 and gives "@f5d".
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) out += static_cast<char>(0x30 + ((v >> (6 * k)) & 0x3F));
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        const uint8_t a = uint8_t(bytes[i]);
        out += static_cast<char>(0x30 + (a >> 2));
        out += static_cast<char>(0x30 + (a & 0x03));
    } else if (left == 2) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 8) | uint8_t(bytes[i + 1]);
        out += static_cast<char>(0x30 + ((v >> 10) & 0x3F));
        out += static_cast<char>(0x30 + ((v >> 4) & 0x3F));
        out += static_cast<char>(0x30 + (v & 0x0F));
    }
    return out;
}

std::string Decode6(std::string_view chars) {
    std::string vals;
    for (char ch : chars) {
        const auto c = static_cast<uint8_t>(ch);
        // Filtering comes before grouping, so noise inside a group of four does not shift the
        // characters after it.
        if (c >= 0x30 && c <= 0x6F) vals += static_cast<char>(c - 0x30);
    }
    std::string out;
    std::size_t i = 0;
    for (; i + 4 <= vals.size(); i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 6) | uint8_t(vals[i + k]);
        out += static_cast<char>(v >> 16);
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    }
    const std::size_t left = vals.size() - i;
    if (left == 2) {
        out += static_cast<char>((uint8_t(vals[i]) << 2) | (uint8_t(vals[i + 1]) & 0x03));
    } else if (left == 3) {
        const uint32_t v = (uint32_t(uint8_t(vals[i])) << 10) | (uint32_t(uint8_t(vals[i + 1])) << 4) | (uint8_t(vals[i + 2]) & 0x0F);
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    }
    return out;
}

std::string Encode7(std::string_view bytes) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // 63 becomes 0x6F and 64 becomes 0xA0, so 0x70 to 0x9F are never produced.
    auto put = [&](uint32_t v) { out += static_cast<char>(v < 64 ? 0x30 + v : v + 0x60); };
    for (char ch : bytes) {
        acc = (acc << 8) | uint8_t(ch);
        bits += 8;
        while (bits >= 7) {
            put((acc >> (bits - 7)) & 0x7F);
            bits -= 7;
        }
        // At most six bits wait here for the next byte, so acc cannot overflow on long input.
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) put((acc << (7 - bits)) & 0x7F);
    return out;
}

std::string Decode7(std::string_view chars) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : chars) {
        const auto c = static_cast<uint8_t>(ch);
        uint32_t v;
        if (c >= 0x30 && c <= 0x6F) v = c - 0x30;
        else if (c >= 0xA0 && c <= 0xDF) v = c - 0x60;
        else continue;
        acc = (acc << 7) | v;
        bits += 7;
        // At most seven bits are waiting before a character adds seven, so one character completes
        // at most one byte and no loop is needed.
        if (bits >= 8) {
            out += static_cast<char>((acc >> (bits - 8)) & 0xFF);
            bits -= 8;
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string EncodeLine(int kind, int seq, std::string_view payload, bool g) {
    const std::string f = Frame(kind, seq, payload, g);
    return g ? Encode7(f) : Encode6(f);
}

std::optional<Packet> DecodeLine(std::string_view line, bool g) {
    if (line.size() < 4) return std::nullopt;
    const std::string f = g ? Decode7(line) : Decode6(line);
    const std::size_t checkLen = g ? 2 : 1;
    if (f.size() < 3 + checkLen) return std::nullopt;
    const std::size_t n = uint8_t(f[0]);
    // The size must match exactly, so a lost byte and an extra one are both refused before the
    // check is looked at.
    if (f.size() != 3 + n + checkLen) return std::nullopt;
    const std::string_view body(f.data(), 3 + n);
    if (g) {
        const uint16_t c = Crc(body);
        if (uint8_t(f[3 + n]) != (c >> 8) || uint8_t(f[4 + n]) != (c & 0xFF)) return std::nullopt;
    } else {
        // All decoded bytes, the sum among them, add up to twice the sum.
        unsigned all = 0;
        for (char ch : f) all += uint8_t(ch);
        if ((all & 0xFF) != ((2u * uint8_t(f.back())) & 0xFF)) return std::nullopt;
    }
    // The casts bring kind and number back as 0 to 255; number 200 would be negative as a signed
    // char.
    return Packet{uint8_t(f[1]), uint8_t(f[2]), std::string(f.substr(3, n))};
}

}  // namespace timodel
