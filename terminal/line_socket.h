// A telnet line's connection as the terminal line's send and receive paths see it. The telnet code
// owns the connection and hands the line this view of it; the connection never blocks.
#pragma once

#include <cstddef>

struct LineSocketResult {
    enum Status {
        kDone,        // `bytes` were moved (a send may take fewer than offered)
        kWouldBlock,  // nothing could be moved now
        kClosed,      // a receive found the end of the stream
        kError,       // `error` (an errno value) says why
    };
    Status status = kDone;
    std::size_t bytes = 0;
    int error = 0;
};

class LineSocket {
  public:
    virtual ~LineSocket() = default;
    // Sends what the connection takes now.
    virtual LineSocketResult Send(const void* data, std::size_t size) = 0;
    // Takes what has arrived, up to `size` bytes.
    virtual LineSocketResult Receive(void* buffer, std::size_t size) = 0;
    // Asks for one call of TermLine::OnSocketWritable once the connection takes bytes again.
    virtual void RequestWritable() = 0;
};
