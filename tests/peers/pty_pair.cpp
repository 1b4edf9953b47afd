/*
 * Drives the master end of a pseudo-terminal under time limits. Reading has two layers: Fill does
 * one poll and one read and sorts the result into pending data, control bits or an end flag, and
 * Read hands out pending data, calling Fill while there is none. ReadUntil, ReadExactly and
 * ReadQuiet loop over Read, while WaitControl calls Fill directly, so data met on the way to a
 * control packet stays queued. These loops turn their time-out into one deadline, so that retries
 * share it.
 */
#include "tests/peers/pty_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace peers {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left gives 1 and the caller polls once more; 0 means that the deadline has
// really passed.
int MsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

void Raw(int fd) {
    struct termios t {};
    if (tcgetattr(fd, &t) < 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) < 0) throw std::system_error(errno, std::generic_category(), "tcsetattr");
}

}  // namespace

PtyPair::PtyPair(bool packetMode) : packet_(packetMode) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) < 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    slavePath_ = name;
    try {
        for (int fd : {master_, slave_})
            if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
                throw std::system_error(errno, std::generic_category(), "cloexec");
        if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) < 0)
            throw std::system_error(errno, std::generic_category(), "nonblock");
        Raw(slave_);
        Raw(master_);
        int on = packetMode ? 1 : 0;
        if (packetMode && ioctl(master_, TIOCPKT, &on) < 0)
            throw std::system_error(errno, std::generic_category(), "TIOCPKT");
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so both descriptors
        // are closed here before the error goes on.
        close(master_);
        close(slave_);
        throw;
    }
}

PtyPair::~PtyPair() {
    CloseSlave();
    CloseMaster();
}

void PtyPair::CloseSlave() {
    if (slave_ >= 0) close(slave_);
    // The -1 turns a second call, such as the destructor's, into a no-op; a stale number could by
    // then belong to another open file.
    slave_ = -1;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool PtyPair::Fill(int timeout_ms) {
    if (master_ < 0 || eof_) return false;
    struct pollfd pfd = {master_, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r <= 0) return false;
    // One byte more than the data, because in packet mode a status byte comes first.
    char buf[65536 + 1];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
        eof_ = true;  // EIO: no slave descriptor is open any more
        return false;
    }
    if (!packet_) {
        pending_.append(buf, static_cast<std::size_t>(n));
    } else if (buf[0] == TIOCPKT_DATA) {
        pending_.append(buf + 1, static_cast<std::size_t>(n - 1));
    } else {
        control_ |= static_cast<unsigned char>(buf[0]);
    }
    return true;
}

std::ptrdiff_t PtyPair::Read(void* buffer, std::size_t size, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    while (pending_.empty()) {
        // Tested once pending_ is empty, so bytes that came before the end are still handed out
        // ahead of the -1.
        if (eof_) return -1;
        // A control packet makes Fill return true without adding data, hence the loop. With a
        // time-out of 0 Fill still runs once and picks up what has already arrived.
        if (!Fill(MsUntil(deadline)) && !eof_ && MsUntil(deadline) == 0) return 0;
    }
    std::size_t n = std::min(size, pending_.size());
    pending_.copy(static_cast<char*>(buffer), n);
    pending_.erase(0, n);
    return static_cast<std::ptrdiff_t>(n);
}

bool PtyPair::ReadUntil(std::string* out, std::string_view needle, int timeout_ms, std::size_t limit) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t from = 0;  // what `out` already holds counts too
    for (;;) {
        // Goes back one needle length from the newest bytes, so a needle split over two reads is
        // found: with 10 old bytes and a needle of 3 the search starts at 7.
        std::size_t start = from >= needle.size() ? from - needle.size() : 0;
        if (out->find(needle, start) != std::string::npos) return true;
        if (out->size() >= limit) return false;
        char buf[4096];
        std::size_t want = std::min(sizeof buf, limit - out->size());
        from = out->size();
        std::ptrdiff_t n = Read(buf, want, MsUntil(deadline));
        if (n <= 0) return out->find(needle, start) != std::string::npos;
        out->append(buf, static_cast<std::size_t>(n));
    }
}

bool PtyPair::ReadExactly(std::string* out, std::size_t count, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    while (count > 0) {
        std::ptrdiff_t n = Read(buf, std::min(sizeof buf, count), MsUntil(deadline));
        if (n <= 0) return false;
        out->append(buf, static_cast<std::size_t>(n));
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string PtyPair::ReadQuiet(int quiet_ms, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string out;
    char buf[4096];
    for (;;) {
        std::ptrdiff_t n = Read(buf, sizeof buf, std::min(quiet_ms, MsUntil(deadline)));
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool PtyPair::Write(std::string_view data, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!data.empty()) {
        if (master_ < 0) return false;
        ssize_t n = write(master_, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // EAGAIN means that the non-blocking master has no room just now, so the loop waits for
        // POLLOUT. When the result is false, a first part of the data may already have gone out.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        struct pollfd pfd = {master_, POLLOUT, 0};
        int left = MsUntil(deadline);
        if (left == 0 || poll(&pfd, 1, left) == 0) return false;
    }
    return true;
}

unsigned PtyPair::TakeControl() {
    unsigned bits = control_;
    control_ = 0;
    return bits;
}

bool PtyPair::WaitControl(unsigned bits, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!(control_ & bits)) {
        if (!Fill(MsUntil(deadline)) && MsUntil(deadline) == 0) return false;
        if (eof_) return (control_ & bits) != 0;
    }
    // Bits that were not asked for stay set for a later TakeControl.
    control_ &= ~bits;
    return true;
}

}  // namespace peers
