/*
 * Reads and writes little-endian integers, raw blocks and length-prefixed strings. On the reading
 * side each request ends in Take, which checks the size against the bytes left and then advances
 * m_pos, so values must be read in the order they were written. ReadString adds a rollback,
 * because one string needs several Take calls. The writer only appends to m_bytes in memory;
 * nothing reaches the disk until SaveAtomically passes the whole buffer on.
 */
#include "platform/archive.h"

#include <cstring>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/file_read.h"
#include "platform/fs.h"

namespace platform {

ArchiveReader ArchiveReader::FromFile(const std::string& path, std::size_t maxBytes) {
    std::string bytes;
    std::string error;
    if (ReadFileLimited(fs::ToNativePath(path), maxBytes, &bytes, &error) != FileReadResult::kRead) {
        throw ArchiveError(error, 0);
    }
    return ArchiveReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

const uint8_t* ArchiveReader::Take(std::size_t size, const char* what) {
    // Comparing with the bytes left avoids computing m_pos + size, which could wrap for a huge
    // size and pass the test. Throwing before m_pos moves keeps the position where the read began.
    if (size > Remaining()) {
        throw ArchiveError(std::string("archive ends inside ") + what + " (" + std::to_string(size) +
                               " bytes wanted at offset " + std::to_string(m_pos) + ", " +
                               std::to_string(Remaining()) + " left)",
                           m_pos);
    }
    const uint8_t* p = m_data + m_pos;
    m_pos += size;
    return p;
}

uint64_t ArchiveReader::ReadLittleEndian(std::size_t size, const char* what) {
    const uint8_t* p = Take(size, what);
    uint64_t v = 0;
    // Goes from the last byte to the first, so the bytes 34 12 give 0x12, then 0x1234, whatever
    // the byte order of the machine.
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

uint8_t ArchiveReader::ReadU8() {
    return static_cast<uint8_t>(ReadLittleEndian(1, "a byte"));
}
uint16_t ArchiveReader::ReadU16() {
    return static_cast<uint16_t>(ReadLittleEndian(2, "a 16-bit value"));
}
uint32_t ArchiveReader::ReadU32() {
    return static_cast<uint32_t>(ReadLittleEndian(4, "a 32-bit value"));
}
uint64_t ArchiveReader::ReadU64() {
    return ReadLittleEndian(8, "a 64-bit value");
}

std::span<const uint8_t> ArchiveReader::ReadBytes(std::size_t size) {
    return {Take(size, "a byte block"), size};
}

void ArchiveReader::ReadBytes(void* out, std::size_t size) {
    const uint8_t* p = Take(size, "a byte block");
    // An empty archive can have a null data pointer, and memcpy must not be given one even for
    // zero bytes.
    if (size != 0) std::memcpy(out, p, size);
}

void ArchiveReader::Skip(std::size_t size) {
    Take(size, "skipped bytes");
}

// The prefix's value; `utf16` tells whether the UTF-16 marker came first. The length is checked against
// the bytes left here, before the caller allocates anything for it.
std::size_t ArchiveReader::ReadLength(bool* utf16, std::size_t start) {
    *utf16 = false;
    for (;;) {
        uint8_t b = ReadU8();
        if (b < 0xFF) return b;
        uint16_t w = ReadU16();
        if (w == 0xFFFE) {
            // The marker stands once, before the real prefix; twice is damage, not a longer prefix.
            if (*utf16) throw ArchiveError("damaged string length at offset " + std::to_string(start), start);
            *utf16 = true;
            continue;
        }
        if (w < 0xFFFF) return w;
        return ReadU32();
    }
}

std::string ArchiveReader::ReadString() {
    const std::size_t start = m_pos;
    try {
        bool utf16 = false;
        std::size_t length = ReadLength(&utf16, start);
        std::size_t unit = utf16 ? 2 : 1;
        // Dividing the bytes left, instead of doubling the length, cannot overflow. With 7 bytes
        // left a UTF-16 string may have 3 units at most.
        if (length > Remaining() / unit) {
            throw ArchiveError("archive ends inside a string of " + std::to_string(length) +
                                   (utf16 ? " UTF-16 units" : " bytes") + " at offset " +
                                   std::to_string(start),
                               start);
        }
        const uint8_t* p = Take(length * unit, "a string");
        if (!utf16) return std::string(reinterpret_cast<const char*>(p), length);
        std::u16string units(length, u'\0');
        for (std::size_t i = 0; i < length; ++i) {
            units[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        }
        // Characters without a code page 932 form come back as "?", and the loss is not reported
        // here.
        return codepage::FromUtf16(units);
    } catch (const ArchiveError& e) {
        // The prefix, and perhaps the marker, may already be consumed, so the position goes back
        // to the start of the string. An error raised by an inner read carries a later offset and
        // is thrown again with the string's own.
        m_pos = start;
        if (e.Offset() == start) throw;
        throw ArchiveError(e.what(), start);
    }
}

void ArchiveWriter::WriteLittleEndian(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) {
        m_bytes.push_back(static_cast<char>(v & 0xFF));
        v >>= 8;
    }
}

void ArchiveWriter::WriteBytes(std::span<const uint8_t> bytes) {
    m_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ArchiveWriter::WriteString(std::string_view cp932) {
    const uint64_t n = cp932.size();
    if (n < 0xFF) {
        WriteU8(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        // 0xFFFE is the UTF-16 marker and 0xFFFF announces the 32-bit form, so neither is a 16-bit length.
        WriteU8(0xFF);
        WriteU16(static_cast<uint16_t>(n));
    } else if (n < 0xFFFFFFFF) {
        // For example, 300 bytes get the prefix FF 2C 01, while 65534 bytes need FF FF FF FE FF 00
        // 00.
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<uint32_t>(n));
    } else {
        throw ArchiveError("string too long for the archive (" + std::to_string(n) + " bytes)",
                           m_bytes.size());
    }
    m_bytes.append(cp932);
}

bool ArchiveWriter::SaveAtomically(const std::string& path, std::string* error) const {
    return WriteFileAtomically(fs::ToNativePath(path), m_bytes, error);
}

}  // namespace platform
