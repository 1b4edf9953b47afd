// The telnet send path over a real connected socket whose reader is slow: the out-queue waits for the
// socket to become writable on the loop, and ten megabytes arrive complete and in order while the loop
// keeps running other work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/event_loop_headless.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;

// A non-blocking stream socket watched on the loop for writability when asked.
class LoopSocket : public LineSocket {
  public:
    // The loop and the descriptor are borrowed: the destructor only ends the watch, so the loop
    // must outlive this object, and the test closes the descriptor itself.
    LoopSocket(platform::HeadlessEventLoop& loop, int fd) : loop_(loop), fd_(fd) {}
    ~LoopSocket() override { loop_.UnwatchFd(fd_); }

    LineSocketResult Send(const void* data, std::size_t size) override {
        // MSG_NOSIGNAL turns a write to a closed peer into an error result; otherwise SIGPIPE
        // could end the test process. The count returned may be less than the size asked for.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n >= 0) return {LineSocketResult::kDone, static_cast<std::size_t>(n), 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {LineSocketResult::kWouldBlock, 0, 0};
        return {LineSocketResult::kError, 0, errno};
    }
    LineSocketResult Receive(void* buffer, std::size_t size) override {
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) return {LineSocketResult::kDone, static_cast<std::size_t>(n), 0};
        // Zero bytes on a stream means that the peer has closed, which is different from having
        // nothing to read yet.
        if (n == 0) return {LineSocketResult::kClosed, 0, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {LineSocketResult::kWouldBlock, 0, 0};
        return {LineSocketResult::kError, 0, errno};
    }
    void RequestWritable() override {
        ++requests;
        // The watch serves one request. It is removed before the document is called, because
        // sending more may fill the socket and request a new watch, which a later removal would
        // cancel.
        loop_.WatchFd(fd_, platform::kFdWritable, [this](unsigned) {
            loop_.UnwatchFd(fd_);
            if (doc != nullptr) doc->Line().OnSocketWritable();
        });
    }

    // Must be set before the loop runs; while it is null a writable event is dropped.
    CKvlDoc* doc = nullptr;
    int requests = 0;

  private:
    platform::HeadlessEventLoop& loop_;
    int fd_;
};

TEST_F(LineFixture, TenMegabytesToASlowTelnetPeerArriveInOrderWithoutBlockingTheLoop) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Only the document's end is non-blocking; the peer's end keeps blocking in read.
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    platform::HeadlessEventLoop loop;
    LoopSocket connection(loop, fds[0]);
    connection.doc = doc.get();
    doc->Line().m_line.bTelnet = true;
    doc->Line().m_line.sock = fds[0];
    doc->Line().AttachLineSocket(&connection);

    const std::string data = PatternBytes(10u << 20, 5);
    std::string seen;
    std::thread peer([&] {
        char buffer[16384];
        while (seen.size() < data.size()) {
            const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
            // Pauses after each mebibyte boundary. A read adds at most 16,384 bytes, so one that
            // crosses a boundary lands within that distance of it: 1,040,384 plus 16,384 leaves a
            // remainder of 8,192, and the peer sleeps.
            if (seen.size() % (1u << 20) < sizeof buffer) std::this_thread::sleep_for(5ms);
        }
    });

    // Sends in pieces as the keyboard or the text sender would, each returning at once.
    constexpr std::size_t kPiece = 1500;
    int ticks = 0;
    // The timer fires only while the loop is served, so the ticks show that other work ran during
    // the transfer.
    loop.SetTimer(1, 10, [&] { ++ticks; });
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
        // 6,990 full pieces cover 10,485,000 bytes, which leaves 760 for the last one.
        const std::size_t n = std::min(kPiece, data.size() - at);
        const auto start = std::chrono::steady_clock::now();
        while (doc->Line().SocketBytesQueued() > (2u << 20)) loop.RunOnce(10);
        ASSERT_TRUE(
            doc->Line().SocketSend(reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<int>(n)));
        ASSERT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    // An empty queue means that the socket has accepted everything, not that the peer has read it;
    // the join below waits for that.
    ASSERT_TRUE(RunUntil(
        loop, [&] { return doc->Line().SocketBytesQueued() == 0; }, 60000));
    peer.join();
    // Shows that the socket really filled up and the queue had to wait for it at least once.
    EXPECT_GT(connection.requests, 0);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(seen.size(), data.size());
    EXPECT_TRUE(seen == data);
    EXPECT_TRUE(ui.messages.empty());
    // The document outlives this local socket object, so it must let go of the pointer and the
    // descriptor before they become invalid.
    doc->Line().AttachLineSocket(nullptr);
    doc->Line().m_line.sock = -1;
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kvtest
