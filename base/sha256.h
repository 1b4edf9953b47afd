// SHA-256 (FIPS 180-4) of byte strings, for telling whether something remembered about a file's
// contents still holds: unlike a checksum, nobody can make other contents with the same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
  public:
    Sha256();
    // More bytes of the message.
    void Update(std::string_view bytes);
    // A length-prefixed part, so that ("ab", "c") and ("a", "bc") never digest alike.
    void UpdateField(std::string_view bytes);
    // The digest of everything given; the object is spent afterwards.
    std::array<uint8_t, 32> Final();
    // The digest in lower-case hexadecimal.
    std::string FinalHex();

  private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    uint64_t m_length = 0;
};
