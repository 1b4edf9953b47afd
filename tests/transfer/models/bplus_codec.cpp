/*
 * Builds packets for the wire and takes them apart again one byte at a time. EncodePacket and
 * Reader keep a running check over the same sequence, namely the sequence character, the data
 * before quoting and the closing ETX, so both must use the same check mode. Quoting decides which
 * bytes travel as a DLE pair, while the reader undoes any pair it meets without knowing the
 * sender's set.
 */
#include "tests/transfer/models/bplus_codec.h"

namespace bpmodel {

uint16_t CrcStep(uint16_t crc, uint8_t byte) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int i = 0; i < 8; ++i) {
        // The cast drops the bit shifted out at the top: from crc 0, byte 0x01 reaches 0x8000
        // after seven shifts and the eighth gives 0x1021.
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint8_t SumStep(uint8_t sum, uint8_t byte) {
    unsigned s = ((sum << 1) | (sum >> 7)) & 0xFF;
    s += byte;
    // One fold is enough, as the sum is at most 0x1FE: sum 0x80 with byte 0xFF rotates to 0x01,
    // adds to 0x100 and folds to 0x01.
    if (s > 0xFF) s = (s & 0xFF) + 1;
    return static_cast<uint8_t>(s);
}

bool Quoting::Needs(uint8_t b) const {
    if (b < 0x20) return all || low[b];
    if (b >= 0x80 && b < 0xA0) return all || (highOn && high[b - 0x80]);
    return false;
}

Quoting InitialQuoting() {
    Quoting q;
    for (uint8_t c : {0x03, 0x05, 0x10, 0x11, 0x13, 0x15}) q.low[c] = true;
    return q;
}

std::string QuoteMaps(const Quoting& q) {
    std::string out(8, '\0');
    for (int i = 0; i < 32; ++i) {
        // The lowest character takes the top bit of its byte, so 0x11 is bit 0x40 of byte 2 and
        // 0x91 the same bit of byte 6.
        if (q.low[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
        if (q.high[i]) out[4 + i / 8] = static_cast<char>(out[4 + i / 8] | (0x80 >> (i % 8)));
    }
    return out;
}

// Only adds marks, never clears them, and a short input counts as unmarked past its end. Marks in
// the high map have no effect until highOn is set, which is left to the caller.
void MergeQuoteMaps(std::string_view eight, Quoting& q) {
    for (int i = 0; i < 32; ++i) {
        const auto bit = static_cast<uint8_t>(0x80 >> (i % 8));
        if (static_cast<std::size_t>(i / 8) < eight.size() && (eight[i / 8] & bit)) q.low[i] = true;
        if (static_cast<std::size_t>(4 + i / 8) < eight.size() && (eight[4 + i / 8] & bit)) q.high[i] = true;
    }
}

void AppendQuoted(std::string& out, uint8_t b, const Quoting& q) {
    if (!q.Needs(b)) {
        out += static_cast<char>(b);
        return;
    }
    out += static_cast<char>(kDle);
    // 0x03 goes out as DLE 0x43 and 0x83 as DLE 0x63; Unquote tells the ranges apart by the second
    // byte being 0x60 or more.
    out += static_cast<char>(b < 0x20 ? b + 0x40 : b - 0x20);
}

// `seq` must be 0 to 9, since the reader rejects other characters. `q` must cover DLE and ETX, or
// such a byte in the data would be read as framing.
std::string EncodePacket(int seq, std::string_view data, bool crc, const Quoting& q) {
    std::string out{char(kDle), 'B', char('0' + seq)};
    uint16_t c = 0xFFFF;
    uint8_t s = 0;
    auto take = [&](uint8_t b) {
        c = CrcStep(c, b);
        s = SumStep(s, b);
    };
    take(static_cast<uint8_t>('0' + seq));
    for (char ch : data) {
        const auto b = static_cast<uint8_t>(ch);
        take(b);
        AppendQuoted(out, b, q);
    }
    take(kEtx);
    out += static_cast<char>(kEtx);
    if (crc) {
        AppendQuoted(out, static_cast<uint8_t>(c >> 8), q);
        AppendQuoted(out, static_cast<uint8_t>(c & 0xFF), q);
    } else {
        AppendQuoted(out, s, q);
    }
    return out;
}

Reader::Event Reader::Feed(uint8_t b) {
    switch (state_) {
        case State::Idle:
            if (b == kDle) {
                state_ = State::Dle;
                return Event::None;
            }
            if (b == kNak) return Event::Nak;
            if (b == kEnq) return Event::Enq;
            byte_ = b;
            return Event::Other;
        case State::Dle:
            if (b >= '0' && b <= '9') {
                state_ = State::Idle;
                seq_ = b - '0';
                return Event::Ack;
            }
            if (b == 'B') {
                state_ = State::Seq;
                return Event::None;
            }
            // A repeated DLE keeps waiting, so DLE DLE 'B' still opens a packet.
            if (b == kDle) return Event::None;
            state_ = State::Idle;
            return b == kEnq ? Event::Enq : Event::None;
        case State::Seq:
            if (b < '0' || b > '9') {
                state_ = State::Idle;
                return Event::Bad;
            }
            seq_ = b - '0';
            data_.clear();
            overlong_ = false;
            acc_ = crc_ ? CrcStep(0xFFFF, b) : SumStep(0, b);
            state_ = State::Data;
            return Event::None;
        case State::Data:
        case State::DataQuoted: {
            if (state_ == State::Data) {
                if (b == kDle) {
                    state_ = State::DataQuoted;
                    return Event::None;
                }
                if (b == kEnq) {
                    state_ = State::Idle;
                    return Event::Enq;
                }
                // Only a bare ETX ends the data; a quoted one arrives through DataQuoted and is
                // stored.
                if (b == kEtx) {
                    acc_ = crc_ ? CrcStep(acc_, b) : SumStep(static_cast<uint8_t>(acc_), b);
                    state_ = State::Check;
                    got_ = 0;
                    checkBytes_ = 0;
                    return Event::None;
                }
            } else {
                b = Unquote(b);
                state_ = State::Data;
            }
            // Excess bytes are dropped but reading goes on through the check, so the packet's tail
            // isn't taken for idle traffic; CheckByte then reports Bad.
            if (data_.size() >= max_) overlong_ = true;
            else data_ += static_cast<char>(b);
            acc_ = crc_ ? CrcStep(acc_, b) : SumStep(static_cast<uint8_t>(acc_), b);
            return Event::None;
        }
        case State::Check:
            if (b == kDle) {
                state_ = State::CheckQuoted;
                return Event::None;
            }
            return CheckByte(b);
        case State::CheckQuoted:
            state_ = State::Check;
            return CheckByte(Unquote(b));
    }
    return Event::None;
}

Reader::Event Reader::CheckByte(uint8_t b) {
    // The CRC comes high byte first: 0x12 then 0x34 makes 0x1234.
    got_ = static_cast<uint16_t>((got_ << 8) | b);
    if (++checkBytes_ < (crc_ ? 2 : 1)) return Event::None;
    state_ = State::Idle;
    const uint16_t want = crc_ ? acc_ : static_cast<uint8_t>(acc_);
    if (overlong_ || got_ != want) return Event::Bad;
    return Event::Packet;
}

}  // namespace bpmodel
