/*
 * Reads a file in large blocks and hands out its lines one by one. ReadLine scans the block from
 * m_nBufPos, calls Refill when it is used up, and copies the text into the caller's vector, which
 * Reserve enlarges first. The block and its position last from one call to the next, so Open has
 * to come first, and a line may span several blocks.
 */
#include "base/text_file.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The bytes that need a decision of their own; everything else is copied in runs.
constexpr bool IsOrdinary(unsigned char c) {
    return c > '\r' || (c != '\0' && c != '\t' && c != '\n' && c != '\r');
}

}  // namespace

CMyFile::CMyFile() : m_pBuf(new char[kReadBlockBytes]) {}

bool CMyFile::Open(std::string_view path) {
    // Emptying the block keeps unread bytes of an earlier file out of the first line.
    m_nBufBytes = 0;
    m_nBufPos = 0;
    m_bBadLineEnd = false;
    return File::Open(path, kRead);
}

bool CMyFile::Refill() {
    m_nBufPos = 0;
    std::ptrdiff_t n = Read(m_pBuf.get(), kReadBlockBytes);
    m_nBufBytes = n > 0 ? static_cast<int>(n) : 0;
    return n > 0;
}

bool CMyFile::Reserve(std::vector<char>& line, std::size_t used, std::size_t more) {
    // The extra byte is for the terminator, so ReadLine can write line[length] without checking
    // again.
    std::size_t needed = used + more + 1;
    if (needed <= line.size()) return true;
    // The result is an int: a line that could not be counted by it is as good as out of memory.
    if (needed > static_cast<std::size_t>(INT_MAX)) return false;
    // Rounds the shortfall up to whole steps: with 4000 bytes held and 4011 needed, (11 + 3999) /
    // 4000 gives one step, hence 8000 bytes.
    std::size_t steps = (needed - line.size() + kLineBufferStep - 1) / kLineBufferStep;
    try {
        line.resize(line.size() + steps * kLineBufferStep);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

int CMyFile::ReadLine(std::vector<char>& line, bool& hasTab) {
    if (line.empty() && !Reserve(line, 0, kLineBufferStep - 1)) return kOutOfMemory;
    std::size_t length = 0;
    // Declared outside the loop so that it survives a Refill: a CR ending one block and an LF
    // starting the next still make one line end.
    bool afterCr = false;
    for (;;) {
        if (m_nBufPos >= m_nBufBytes && !Refill()) {
            if (afterCr) m_bBadLineEnd = true;
            line[length] = '\0';
            return kEndOfFile;
        }
        const char* buf = m_pBuf.get();
        while (m_nBufPos < m_nBufBytes) {
            unsigned char c = static_cast<unsigned char>(buf[m_nBufPos]);
            if (c == '\n') {
                ++m_nBufPos;
                if (!afterCr) m_bBadLineEnd = true;
                line[length] = '\0';
                return static_cast<int>(length);
            }
            if (c == '\r') {
                afterCr = true;
                ++m_nBufPos;
                continue;
            }
            if (afterCr) {
                // The byte after a lone CR starts the next line; it stays in the read buffer.
                m_bBadLineEnd = true;
                line[length] = '\0';
                return static_cast<int>(length);
            }
            if (IsOrdinary(c)) {
                int run = m_nBufPos + 1;
                while (run < m_nBufBytes && IsOrdinary(static_cast<unsigned char>(buf[run]))) ++run;
                std::size_t count = static_cast<std::size_t>(run - m_nBufPos);
                if (!Reserve(line, length, count)) return kOutOfMemory;
                std::memcpy(line.data() + length, buf + m_nBufPos, count);
                length += count;
                m_nBufPos = run;
                continue;
            }
            if (!Reserve(line, length, 1)) return kOutOfMemory;
            if (c == '\t') hasTab = true;
            line[length++] = c == '\0' ? ' ' : static_cast<char>(c);
            ++m_nBufPos;
        }
    }
}
