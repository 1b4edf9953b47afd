// CMyFile, the buffered line reader that loads text files and logs: the file is read in blocks of
// 1,000,000 bytes, so that a large log loads with few system calls, and handed out line by line.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/file.h"

class CMyFile : public platform::File {
  public:
    static constexpr int kReadBlockBytes = 1000000;
    // A line buffer starts at this size and grows by it.
    static constexpr int kLineBufferStep = 4000;
    // ReadLine results besides a length.
    static constexpr int kEndOfFile = -1;
    static constexpr int kOutOfMemory = -2;

    CMyFile();

    // Opens a code page 932 path for reading and starts reading at its beginning.
    bool Open(std::string_view path);

    // The next line into `line`, which the caller keeps between calls: an empty vector gets 4000 bytes,
    // a full one grows by 4000 (contents kept). Returns the line's length without its line end, with
    // line[length] a NUL. NUL bytes come out as spaces; a tab sets `hasTab` (which is never cleared
    // here). LF ends a line, as does CR LF; CRs before an LF count as one line end; a CR followed by
    // any other byte ends the line before that byte; a lone CR or LF sets m_bBadLineEnd.
    // At the end of the file the result is kEndOfFile, and the last line, when it has no line end, is
    // in `line` all the same (NUL-terminated, so its length is strlen). A read error also ends the
    // file; LastError() then tells it apart. kOutOfMemory when the buffer cannot grow.
    int ReadLine(std::vector<char>& line, bool& hasTab);

    // Some line ended with a lone CR or a lone LF.
    bool m_bBadLineEnd = false;

  private:
    bool Refill();
    // Makes room for `more` bytes and the terminator after `used`; false when memory runs out.
    static bool Reserve(std::vector<char>& line, std::size_t used, std::size_t more);

    int m_nBufBytes = 0;
    int m_nBufPos = 0;
    std::unique_ptr<char[]> m_pBuf;
};
