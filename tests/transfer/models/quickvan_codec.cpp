/*
 * Builds and reads both directions of the line format. The body functions make the contents of
 * header blocks, which HeaderBlock then pads to 128 bytes and sums; ParseFileBody takes a file
 * body apart again. The two readers are state machines fed one byte at a time: Feed returns None
 * until something is complete, and the accessors then give its parts, which should be taken before
 * feeding more. Single control bytes count only between blocks or packets, since inside one the
 * same values are content.
 */
#include "tests/transfer/models/quickvan_codec.h"

#include <cstdio>
#include <cstdlib>

namespace qvmodel {

std::string DataBlock(int n, std::string_view data) {
    // The number wraps at 256, so block 257 is sent as 1 with complement 254. Data beyond 128
    // bytes is cut off, so the caller has to split it.
    std::string out{char(kSoh), char(n & 0xFF), char(255 - (n & 0xFF))};
    std::string body(data.substr(0, 128));
    body.resize(128, '\x1A');
    uint8_t sum = 0;
    for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return out + body + static_cast<char>(sum);
}

std::string HeaderBlock(char type, std::string_view body) {
    std::string out{char(kSoh), '\0', type};
    std::string b(body.substr(0, 128));
    b.resize(128, '\0');
    out += b;
    uint8_t sum = 0;
    for (char c : out) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return out + static_cast<char>(sum);
}

std::string InitBody(int window, std::string_view digits) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", window % 100);
    // The window goes between the digit pairs: 5 with "1011" gives "10", "05", "11". `digits`
    // needs at least two characters, as substr throws when it starts past the end.
    return std::string(digits.substr(0, 2)) + buf + std::string(digits.substr(2, 2));
}

std::string FileBody(int seq, std::string_view name, long long size, std::string_view time14) {
    char head[4];
    std::snprintf(head, sizeof head, "%02d", seq % 100);
    std::string out = head;
    out += name;
    out += '\0';
    out += std::to_string(size);
    out += '\0';
    out += time14;
    return out;
}

std::string EndBody(int count) { return std::string{char(count & 0xFF), '0'}; }

std::string Control(char letter, std::string_view fields) {
    std::string out{char(kStx), letter};
    out += fields;
    uint8_t sum = 0;
    for (char c : out) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // With bit 7 set the check can never equal CR, which would end the packet early. For 'A' with
    // field 0xC8 the sum is 0x10B, cut to 0x0B and sent as 0x8B.
    out += static_cast<char>(sum | 0x80);
    out += static_cast<char>(kCr);
    return out;
}

std::optional<std::string> CheckDigits(char d1, char d2, char d3, char d4) {
    if (d1 != '0' && d1 != '1') return std::nullopt;
    if (d2 != '0') return std::nullopt;
    if (d3 < '0' || d3 > '8') return std::nullopt;
    // Third digits '1' to '8' are all kept as '1'. With '0' the fourth digit is neither checked
    // nor kept, so the result has three characters.
    std::string kept{d1, '0', d3 == '0' ? '0' : '1'};
    if (d3 != '0') {
        if (d4 == '\0') d4 = '0';
        if (d4 != '0' && d4 != '1') return std::nullopt;
        kept += d4;
    }
    return kept;
}

std::optional<FileHeader> ParseFileBody(std::string_view b) {
    FileHeader h;
    if (b.size() < 3 || b[0] < '0' || b[0] > '9' || b[1] < '0' || b[1] > '9') return std::nullopt;
    h.seq = (b[0] - '0') * 10 + (b[1] - '0');
    const auto nul1 = b.find('\0', 2);
    if (nul1 == std::string_view::npos) return std::nullopt;
    h.name = std::string(b.substr(2, nul1 - 2));
    const auto nul2 = b.find('\0', nul1 + 1);
    if (nul2 == std::string_view::npos) return std::nullopt;
    const std::string size(b.substr(nul1 + 1, nul2 - nul1 - 1));
    char* end = nullptr;
    h.size = std::strtoll(size.c_str(), &end, 10);
    // An empty size would otherwise pass as 0, because strtoll stops at once on the terminator.
    if (size.empty() || *end != '\0' || h.size < 0) return std::nullopt;
    std::string_view t = b.substr(nul2 + 1);
    // The time ends at the first byte of zero fill, or at the end of the view if there is none.
    t = t.substr(0, t.find('\0'));
    h.time = std::string(t);
    return h;
}

BlockReader::Event BlockReader::Feed(uint8_t b) {
    switch (state_) {
        case State::Idle:
            if (b == kSoh) {
                state_ = State::Number;
                return Event::None;
            }
            if (b == kEot || b == kAck || b == kNak || b == kCan) {
                byte_ = b;
                return Event::Control;
            }
            return Event::None;
        case State::Number:
            number_ = b;
            state_ = State::Second;
            return Event::None;
        case State::Second:
            // A data block numbered 0 has 255 here, so the digits 48 to 50 can only mean a header.
            // The type digit then replaces the number, and the sum starts with the bytes already
            // passed.
            if (number_ == 0 && (b == '0' || b == '1' || b == '2')) {
                header_ = true;
                number_ = b;
                sum_ = static_cast<uint8_t>(kSoh + b);
            } else if (number_ + b == 255) {
                header_ = false;
                sum_ = 0;
            } else {
                state_ = State::Idle;
                return Event::None;
            }
            body_.clear();
            state_ = State::Body;
            return Event::None;
        case State::Body:
            body_ += static_cast<char>(b);
            sum_ = static_cast<uint8_t>(sum_ + b);
            if (body_.size() == 128) state_ = State::Sum;
            return Event::None;
        case State::Sum:
            state_ = State::Idle;
            if (b != sum_) return Event::Bad;
            return header_ ? Event::Header : Event::Data;
    }
    return Event::None;
}

PacketReader::Event PacketReader::Feed(uint8_t b) {
    if (!in_) {
        if (b == kStx) {
            in_ = true;
            raw_.clear();
            return Event::None;
        }
        if (b == kEot || b == kAck || b == kNak || b == kCan) {
            byte_ = b;
            return Event::Control;
        }
        return Event::None;
    }
    if (b != kCr) {
        raw_ += static_cast<char>(b);
        // Limits what a lost CR can collect: the 129th byte gives Bad and the reader waits for a
        // new STX.
        if (raw_.size() > 128) {
            in_ = false;
            return Event::Bad;
        }
        return Event::None;
    }
    in_ = false;
    if (raw_.size() < 2) return Event::Bad;
    // STX is not stored in raw_ but is part of the sum, so it is put in first. The loop leaves out
    // the last byte, which is the check itself.
    uint8_t sum = kStx;
    for (std::size_t i = 0; i + 1 < raw_.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(raw_[i]));
    if (static_cast<uint8_t>(raw_.back()) != (sum | 0x80)) return Event::Bad;
    letter_ = raw_[0];
    fields_ = raw_.substr(1, raw_.size() - 2);
    return Event::Packet;
}

}  // namespace qvmodel
