// The byte format of the class library's archives, in which terminal files are kept: little-endian
// integers, raw byte blocks and length-prefixed strings.
//
// String length prefix: a length below 255 is one byte; else the byte 0xFF and a 16-bit length below
// 0xFFFE; else 0xFF, 0xFFFF and a 32-bit length. 0xFF 0xFFFE marks a UTF-16 string: the prefix then
// follows once more, counting UTF-16 units. Readers accept such strings and turn them into code page
// 932; writers only ever write code page 932 strings.
//
// Errors: a reader throws ArchiveError when data run out or a length cannot be right; the read position
// stays where the failing read began. Every length is checked against the bytes left before anything is
// allocated, so a damaged length in a short file costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class ArchiveError : public std::runtime_error {
  public:
    ArchiveError(const std::string& what, std::size_t offset) : std::runtime_error(what), m_offset(offset) {}
    // Where in the data the failing read began.
    std::size_t Offset() const { return m_offset; }

  private:
    std::size_t m_offset;
};

// Terminal files are a few hundred kilobytes at most (7200 back-scroll lines of 160 bytes and a screen).
inline constexpr std::size_t kArchiveMaxFileBytes = std::size_t{64} << 20;

class ArchiveReader {
  public:
    // Reads bytes that the caller keeps alive for the reader's life.
    explicit ArchiveReader(std::span<const uint8_t> bytes) : m_data(bytes.data()), m_size(bytes.size()) {}
    explicit ArchiveReader(std::string_view bytes)
        : m_data(reinterpret_cast<const uint8_t*>(bytes.data())), m_size(bytes.size()) {}
    // Reads a whole file (a code page 932 path) into the reader; ArchiveError when it is missing,
    // unreadable or larger than maxBytes.
    static ArchiveReader FromFile(const std::string& path, std::size_t maxBytes = kArchiveMaxFileBytes);

    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ArchiveReader(ArchiveReader&&) noexcept = default;
    ArchiveReader& operator=(ArchiveReader&&) noexcept = default;

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }

    // The next `size` bytes, as a view into the reader's data.
    std::span<const uint8_t> ReadBytes(std::size_t size);
    void ReadBytes(void* out, std::size_t size);
    void Skip(std::size_t size);
    // A length-prefixed string, in code page 932.
    std::string ReadString();

    std::size_t Position() const { return m_pos; }
    std::size_t Size() const { return m_size; }
    std::size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }

  private:
    explicit ArchiveReader(std::vector<uint8_t> owned)
        : m_owned(std::move(owned)), m_data(m_owned.data()), m_size(m_owned.size()) {}
    const uint8_t* Take(std::size_t size, const char* what);
    uint64_t ReadLittleEndian(std::size_t size, const char* what);
    std::size_t ReadLength(bool* utf16, std::size_t start);

    // A moved vector keeps its buffer, so m_data stays valid when the reader is moved.
    std::vector<uint8_t> m_owned;
    const uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
};

class ArchiveWriter {
  public:
    void WriteU8(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    void WriteU16(uint16_t v) { WriteLittleEndian(v, 2); }
    void WriteU32(uint32_t v) { WriteLittleEndian(v, 4); }
    void WriteU64(uint64_t v) { WriteLittleEndian(v, 8); }
    void WriteI8(int8_t v) { WriteU8(static_cast<uint8_t>(v)); }
    void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }

    void WriteBytes(std::span<const uint8_t> bytes);
    void WriteBytes(std::string_view bytes) { m_bytes.append(bytes); }
    // A code page 932 string with its length prefix. ArchiveError for 0xFFFFFFFF bytes or more, which
    // the 32-bit prefix cannot hold.
    void WriteString(std::string_view cp932);

    const std::string& Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }
    // Saves the bytes to a file (a code page 932 path): a temporary file beside it, synced, then renamed,
    // so the old file stays whole when anything fails.
    bool SaveAtomically(const std::string& path, std::string* error) const;

  private:
    void WriteLittleEndian(uint64_t v, int size);

    std::string m_bytes;
};

}  // namespace platform
