// The host model's own B Plus line code: packet framing, quoting, the two checks and a byte-fed reader.
// Written apart from the engine on purpose, so that the two can only agree by both being right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bpmodel {

constexpr uint8_t kEtx = 0x03, kEnq = 0x05, kDle = 0x10, kNak = 0x15, kEsc = 0x1B;

// CRC-16, polynomial 0x1021, most significant bit first (the caller starts it at 0xFFFF).
uint16_t CrcStep(uint16_t crc, uint8_t byte);
// The B checksum: rotate left by one, add, fold the carry back in.
uint8_t SumStep(uint8_t sum, uint8_t byte);

// Which bytes go out as DLE and a substitute.
struct Quoting {
    bool all = false;       // every control character, low and high
    bool highOn = false;    // 0x80-0x9F by `high`
    bool low[32] = {};      // 0x00-0x1F
    bool high[32] = {};     // 0x80-0x9F
    bool Needs(uint8_t b) const;
};
// ETX, ENQ, DLE, XON, XOFF and NAK, no high range.
Quoting InitialQuoting();
// The quote set as the two 4-byte maps of a transport-parameters packet.
std::string QuoteMaps(const Quoting& q);
// Adds the characters marked in two 4-byte maps to `q`.
void MergeQuoteMaps(std::string_view eight, Quoting& q);

void AppendQuoted(std::string& out, uint8_t b, const Quoting& q);
// DLE "B", the sequence character, the quoted data, ETX and the quoted check.
std::string EncodePacket(int seq, std::string_view data, bool crc, const Quoting& q);
inline std::string EncodeAck(int seq) { return std::string{char(kDle), char('0' + seq)}; }
// The byte a quoted pair stands for.
inline uint8_t Unquote(uint8_t c) { return static_cast<uint8_t>((c >= 0x60 ? c + 0x80 : c) & 0x9F); }

// Fed one received byte at a time; tells what the bytes so far make up.
class Reader {
  public:
    enum class Event { None, Ack, Packet, Bad, Nak, Enq, Other };
    Event Feed(uint8_t b);

    // After Ack and Packet: the sequence number (0-9); after Packet: the unquoted data; after Other:
    // the byte.
    int Seq() const { return seq_; }
    const std::string& Data() const { return data_; }
    uint8_t Byte() const { return byte_; }

    void SetCrc(bool on) { crc_ = on; }
    // The longest data (type byte included) a packet may carry; longer is a bad packet.
    void SetMaxData(std::size_t n) { max_ = n; }
    void Reset() { state_ = State::Idle; }

  private:
    enum class State { Idle, Dle, Seq, Data, DataQuoted, Check, CheckQuoted };
    Event CheckByte(uint8_t b);

    State state_ = State::Idle;
    bool crc_ = false;
    bool overlong_ = false;
    std::size_t max_ = 1025;
    int seq_ = 0;
    std::string data_;
    uint8_t byte_ = 0;
    uint16_t acc_ = 0;
    uint16_t got_ = 0;
    int checkBytes_ = 0;
};

}  // namespace bpmodel
