// The Quick-VAN model's own line code: the sender's 132-byte blocks, the receiver's control packets,
// the capability digits, and byte-fed readers for both. Apart from the engine on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvmodel {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kCr = 0x0D;

// SOH, n, 255 - n, 128 bytes (a short block padded with 0x1A), the sum of the 128.
std::string DataBlock(int n, std::string_view data);
// SOH, 0, the type digit, 128 bytes (`body` zero-filled), the sum of the 131 before it.
std::string HeaderBlock(char type, std::string_view body);
// Block "0": two capability digits, the window in two digits, two more digits ("10" and "11").
std::string InitBody(int window, std::string_view digits = "1011");
// Block "1": sequence in two digits and the name, NUL, the size, NUL, the time as 14 digits.
std::string FileBody(int seq, std::string_view name, long long size, std::string_view time14);
// Block "2": the low byte of the block count, then "0".
std::string EndBody(int count);

// STX, the letter, the fields, the sum of those with bit 7 set, CR.
std::string Control(char letter, std::string_view fields);
inline std::string BlockField(int n) { return std::string(1, static_cast<char>((n & 0x7F) | 0x80)); }

// The four capability digits checked and brought to their kept values ("1" for a third digit above
// "0", "0" for a NUL fourth): empty when they break the rules.
std::optional<std::string> CheckDigits(char d1, char d2, char d3, char d4);

// What a file header block says.
struct FileHeader {
    int seq = -1;
    std::string name;
    long long size = -1;
    std::string time;  // 14 digits, or empty
};
std::optional<FileHeader> ParseFileBody(std::string_view body128);

// The receiver's reader of the sender's blocks and single control bytes.
class BlockReader {
  public:
    enum class Event { None, Data, Header, Bad, Control };
    Event Feed(uint8_t b);
    int Number() const { return number_; }   // data: the block number; header: the type digit
    const std::string& Body() const { return body_; }
    uint8_t Byte() const { return byte_; }

  private:
    enum class State { Idle, Number, Second, Body, Sum };
    State state_ = State::Idle;
    bool header_ = false;
    int number_ = 0;
    uint8_t sum_ = 0;  // the 131 bytes for a header, the 128 for data
    std::string body_;
    uint8_t byte_ = 0;
};

// The sender's reader of control packets and single control bytes.
class PacketReader {
  public:
    enum class Event { None, Packet, Bad, Control };
    Event Feed(uint8_t b);
    char Letter() const { return letter_; }
    const std::string& Fields() const { return fields_; }
    uint8_t Byte() const { return byte_; }

  private:
    bool in_ = false;
    std::string raw_;  // letter, fields and check
    char letter_ = 0;
    std::string fields_;
    uint8_t byte_ = 0;
};

}  // namespace qvmodel
