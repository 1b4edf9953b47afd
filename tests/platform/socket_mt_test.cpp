/*
 * Drives non-blocking TCP sockets over loopback and checks what their watcher reports about
 * connecting, sending, receiving and the peer's end. A typical test builds a watcher on a headless
 * loop, calls Connect and turns the loop until the callback has recorded an event; events come
 * only from those turns, never from inside Connect. Connect returns an attempt number that the
 * kConnected event carries, which ties a result to its attempt. The other end is a plain
 * descriptor from the listener, written, reset or closed directly. Extra turns after an expected
 * event let a doubled or late one show.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop_headless.h"
#include "tests/platform/loop_turns.h"
#include "tests/support/loopback_listener.h"

namespace platform {
namespace {

using SteadyTime = std::chrono::steady_clock;
// A ceiling for waits that normally end much sooner; only a failing run uses it up.
constexpr int kGiveUpMs = 5000;
using kvtest::Listener;
using kvtest::TurnFor;
using kvtest::TurnUntil;

// True also when poll reports only an error or hang-up, which it does unasked; a time-out and a
// failed poll both give false.
bool PollFd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// The listener's address as the socket layer gives it.
SocketAddress AddressOf(const Listener& listener) {
    return SocketAddress::FromSockaddr(listener.address(), listener.address_length());
}

// A loopback port that is taken but where nobody listens: connects to it are refused, and while the
// object lives no other socket (a listener of a test running beside this one, our own connecting end)
// can be given that port.
class ClosedPort {
  public:
    // Port 0 lets the kernel pick a free port, and getsockname then reads which one it was. The
    // socket is bound but never put to listening, which is what makes connects fail. If socket or
    // bind fails, address_ stays empty, and tests check that with IsEmpty before relying on it.
    explicit ClosedPort(const char* host) {
        const SocketAddress want = SocketAddress::FromNumeric(host, 0);
        fd_ = socket(want.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, want.Data(), want.Length()) < 0) return;
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
        address_ = SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&storage), length);
    }
    // Closing gives the port back, so the object has to outlive each connect that counts on being
    // refused.
    ~ClosedPort() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    const SocketAddress& address() const { return address_; }

  private:
    int fd_ = -1;
    SocketAddress address_;
};

// Records the watcher's events.
struct Recorder {
    std::vector<SocketEvent> events;
    // The callback keeps a pointer to this recorder, so the recorder must stay in place and
    // outlive the watcher; the tests declare it first for that reason.
    SocketWatcher::Callback Callback() {
        return [this](const SocketEvent& e) { events.push_back(e); };
    }
    std::size_t Count(SocketEventKind kind) const {
        std::size_t n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }
};

void ExpectConnectedEvent(const SocketEvent& e, uint64_t attempt, int error) {
    EXPECT_EQ(e.kind, SocketEventKind::kConnected);
    EXPECT_EQ(e.attempt, attempt);
    EXPECT_EQ(e.error, error) << std::strerror(e.error);
}

// Asks the kernel whether the number is in use, so a descriptor closed and then handed out again
// counts as open. Call it before anything else opens a file or socket.
bool DescriptorOpen(int fd) {
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

struct LoopbackCase {
    const char* host;
    // The address text up to the port; the test appends the port the listener was given.
    const char* text_prefix;
};

class SocketConnect : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(SocketConnect, ConnectsAndReportsBothEnds) {
    Listener listener(4, GetParam().host);
    // A machine without IPv6 skips that case and does not fail it.
    if (!listener.ok()) GTEST_SKIP() << "no " << GetParam().host << " here: " << listener.Error();
    HeadlessEventLoop loop;
    Recorder rec;
    SocketWatcher watcher(loop, rec.Callback());
    // A time-out that must be forgotten once the connect succeeds.
    const uint64_t attempt = watcher.Connect(AddressOf(listener), 50);
    // 0 stands for no attempt: Attempt() returns it after Close.
    EXPECT_NE(attempt, 0u);
    EXPECT_TRUE(rec.events.empty()) << "reported inside Connect";
    // The connect succeeds although nothing has been accepted yet, since the kernel finishes the
    // handshake for a listening socket by itself.
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    ExpectConnectedEvent(rec.events[0], attempt, 0);
    EXPECT_TRUE(watcher.IsConnected());
    EXPECT_TRUE(watcher.IsCurrent(attempt));

    const Socket& s = watcher.GetSocket();
    EXPECT_EQ(s.PeerAddress(), AddressOf(listener));
    EXPECT_EQ(s.PeerAddress().ToText(), GetParam().text_prefix + std::to_string(AddressOf(listener).Port()));
    EXPECT_EQ(s.LocalAddress().Family(), AddressOf(listener).Family());
    // The local port is picked by the kernel, so all that can be said of it is that it is not 0.
    EXPECT_NE(s.LocalAddress().Port(), 0);

    EXPECT_EQ(watcher.GetSocket().SetNoDelay(true), 0);
    EXPECT_EQ(watcher.GetSocket().SetKeepAlive(true), 0);
    int value = 0;
    socklen_t length = sizeof(value);
    // Asks the kernel directly, because a setter returning 0 does not show that the option took
    // hold.
    ASSERT_EQ(getsockopt(s.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_NE(value, 0);
    ASSERT_EQ(getsockopt(s.Descriptor(), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
    EXPECT_NE(value, 0);

    // 120 ms is more than twice the 50 ms given to Connect, so a timer still running would have
    // fired and added a second event.
    TurnFor(loop, 120);  // past the time-out
    EXPECT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(watcher.IsConnected());
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
    close(accepted);
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketConnect,
                         ::testing::Values(LoopbackCase{"127.0.0.1", "127.0.0.1:"},
                                           LoopbackCase{"::1", "[::1]:"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // host text cannot serve as one. The index follows the order of the
                             // values above.
                             return info.index == 0 ? std::string("IPv4") : std::string("IPv6");
                         });

TEST(SocketWatcher, RefusedConnectIsReportedFromTheConnectAndClosesTheSocket) {
    HeadlessEventLoop loop;
    Recorder rec;
    SocketWatcher watcher(loop, rec.Callback());
    const ClosedPort closed("127.0.0.1");
    ASSERT_FALSE(closed.address().IsEmpty());
    // With no time-out set, the error can only come from the connect itself.
    const uint64_t attempt = watcher.Connect(closed.address(), kInfinite);
    // Taken before the loop turns, because the failure closes the socket and its number can no
    // longer be asked for.
    const int fd = watcher.GetSocket().Descriptor();
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    ASSERT_EQ(rec.events.size(), 1u);
    ExpectConnectedEvent(rec.events[0], attempt, ECONNREFUSED);
    EXPECT_FALSE(watcher.IsConnected());
    EXPECT_FALSE(watcher.GetSocket().IsOpen());
    EXPECT_FALSE(DescriptorOpen(fd));
    const char byte = 'x';
    // After a failed connect the watcher answers ENOTCONN, whereas a bare closed Socket answers
    // EBADF, as the WaitReadable test further down shows.
    EXPECT_EQ(watcher.Send(&byte, 1).error, ENOTCONN);
    TurnFor(loop, 30);
    EXPECT_EQ(rec.events.size(), 1u);
}

TEST(SocketWatcher, TriesTheAddressesInTurn) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    const ClosedPort closed("127.0.0.1");
    const SocketAddress& refused = closed.address();
    ASSERT_FALSE(refused.IsEmpty());
    struct Case {
        const char* name;
        std::vector<SocketAddress> addresses;
        int error;
    };
    // An empty address is passed over, not counted as a failure. With no usable address at all the
    // result is EDESTADDRREQ, and it too arrives through the loop.
    const Case cases[] = {
        {"refused then listening", {refused, SocketAddress{}, AddressOf(listener)}, 0},
        {"all refused", {refused, refused}, ECONNREFUSED},
        {"none", {}, EDESTADDRREQ},
        {"only an empty address", {SocketAddress{}}, EDESTADDRREQ},
    };
    HeadlessEventLoop loop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        SocketWatcher watcher(loop, rec.Callback());
        // The whole list is one attempt: in the first case the refusal of the first address must
        // not show, only the final success.
        const uint64_t attempt = watcher.Connect(c.addresses, 2000);
        EXPECT_TRUE(rec.events.empty()) << "reported inside Connect";
        ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
        TurnFor(loop, 20);
        ASSERT_EQ(rec.events.size(), 1u);
        ExpectConnectedEvent(rec.events[0], attempt, c.error);
        EXPECT_EQ(watcher.IsConnected(), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(watcher.GetSocket().PeerAddress(), AddressOf(listener));
            // The listener is shared by the cases, so the connection is taken off its queue and
            // closed.
            close(listener.Accept());
        }
    }
}

TEST(SocketWatcher, ConnectThatNeverCompletesTimesOutAndClosesItsSocket) {
    // A listener whose queue of finished handshakes is full and that never accepts answers no more
    // handshakes: later connects stay under way.
    Listener listener(0);
    ASSERT_TRUE(listener.ok()) << listener.Error();
    // Full once two connects in a row stall (one might only be slow on a busy machine).
    std::vector<Socket> fillers;
    // Counts stalls in a row, and a connect that completes sets it back to 0: done, stall, done,
    // stall, stall gives 0, 1, 0, 1, 2 and ends the loop.
    int stalled = 0;
    for (int i = 0; i < 10 && stalled < 2; ++i) {
        Socket filler;
        ASSERT_EQ(filler.StartConnect(AddressOf(listener)), 0);
        // A connect under way becomes writable when it finishes, so 100 ms without that counts as
        // a stall.
        stalled = PollFd(filler.Descriptor(), POLLOUT, 100) ? 0 : stalled + 1;
        fillers.push_back(std::move(filler));
    }
    ASSERT_EQ(stalled, 2) << "the listener's queue never filled";

    HeadlessEventLoop loop;
    Recorder rec;
    SocketWatcher watcher(loop, rec.Callback());
    const auto start = SteadyTime::now();
    const uint64_t attempt = watcher.Connect(AddressOf(listener), 150);
    const int fd = watcher.GetSocket().Descriptor();
    ASSERT_TRUE(DescriptorOpen(fd));
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - start);
    ASSERT_EQ(rec.events.size(), 1u);
    ExpectConnectedEvent(rec.events[0], attempt, ETIMEDOUT);
    EXPECT_GE(elapsed.count(), 150);
    // Ten times the time-out leaves room for a busy machine, yet is far below the kernel's own
    // connect time-out, which gives the same ETIMEDOUT.
    EXPECT_LT(elapsed.count(), 1500);
    EXPECT_FALSE(watcher.GetSocket().IsOpen());
    EXPECT_FALSE(DescriptorOpen(fd));
    TurnFor(loop, 30);
    EXPECT_EQ(rec.events.size(), 1u);
}

// The byte at each position of the stream, so that a lost, doubled or reordered block shows.
unsigned char PatternByte(std::size_t i) {
    // The product alone repeats every 256 bytes, so the shifted part changes the pattern every
    // 2048: byte 0 is 0, byte 1 is 131, byte 2048 is 0 ^ 1 = 1. The whole repeats after 512 KiB.
    return static_cast<unsigned char>((i * 131u) ^ (i >> 11));
}

TEST(SocketWatcher, TenMegabytesArriveWholeThroughWouldBlock) {
    constexpr std::size_t kTotal = 10u * 1024 * 1024;
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();

    // Small buffers on the receiving end, whatever the machine's defaults, and no reading before the
    // sender has had to wait: the test is about the sends that find no room.
    const int small_buffer = 64 * 1024;
    // Set on the listener before the connect, because accepted sockets inherit the size and the
    // handshake already announces a window based on it.
    ASSERT_EQ(setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof(small_buffer)), 0);
    // Holds the reader back until the sender has met a full socket once; without it a fast reader
    // could drain the data so quickly that no send ever had to wait.
    ManualResetEvent sender_waited;
    std::size_t received = 0;
    // kTotal means no wrong byte so far, as valid positions end at kTotal - 1.
    std::size_t first_bad = kTotal;
    std::thread reader([&] {
        const int fd = listener.Accept();
        if (fd < 0) return;
        sender_waited.Wait(kGiveUpMs);
        std::vector<unsigned char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            // 0 is the sender's end and a negative result an error; both finish the reader, and
            // the totals checked at the end tell them apart.
            if (n <= 0) break;
            for (ssize_t k = 0; k < n; ++k)
                if (first_bad == kTotal && buffer[k] != PatternByte(received + k)) first_bad = received + k;
            // Added only after the comparison, because until then received is the stream position
            // of buffer[0]: with 100 received, buffer[5] is byte 105.
            received += static_cast<std::size_t>(n);
        }
        close(fd);
    });

    std::vector<unsigned char> data(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) data[i] = PatternByte(i);

    HeadlessEventLoop loop;
    std::size_t sent = 0;
    int would_block = 0;
    int writable_events = 0;
    int error = 0;
    bool done = false;
    // The callback needs the watcher before the watcher exists, so it goes through this pointer,
    // which must be set before the loop first turns.
    SocketWatcher* self = nullptr;
    // Sends until the socket is full, then returns to the loop; the next kWritable calls it again
    // and it resumes at sent. It must not wait in place, since that event comes from the loop it
    // would be blocking.
    auto pump = [&] {
        while (sent < kTotal) {
            const IoResult r = self->Send(data.data() + sent, kTotal - sent);
            if (r.status == IoStatus::kWouldBlock) {
                ++would_block;
                sender_waited.Set();
                return;  // until kWritable
            }
            if (r.status != IoStatus::kDone) {
                error = r.error;
                done = true;
                return;
            }
            // A send may take only part of what it was offered, so the next one starts after the
            // bytes actually taken.
            sent += r.bytes;
        }
        // Ends only the sending direction: the reader gets all queued bytes and then a read of 0,
        // which finishes its loop.
        self->GetSocket().ShutdownWrite();
        done = true;
    };
    SocketWatcher watcher(loop, [&](const SocketEvent& e) {
        if (e.kind == SocketEventKind::kConnected) {
            if (e.error != 0) {
                error = e.error;
                done = true;
                return;
            }
            pump();
        } else if (e.kind == SocketEventKind::kWritable && !done) {
            ++writable_events;
            pump();
        }
    });
    self = &watcher;
    watcher.Connect(AddressOf(listener), 2000);
    EXPECT_TRUE(TurnUntil(loop, [&] { return done; }));
    watcher.Close();  // ends the reader also when the sending stalled
    // Needed when no send ever had to wait or the connect failed: the reader would otherwise sit
    // out its full wait before the join.
    sender_waited.Set();
    // received and first_bad are plain variables written by the reader, so they may be read only
    // after the join.
    reader.join();
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(sent, kTotal);
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(first_bad, kTotal) << "first wrong byte";
    // If no send had to wait, the path under test never ran, and correct data alone would prove
    // little.
    EXPECT_GT(would_block, 0) << "the test never filled the socket";
    EXPECT_GT(writable_events, 0);
}

struct PeerCloseCase {
    const char* name;
    // True makes the peer end with a reset instead of an orderly close.
    bool reset;
};

class PeerClose : public ::testing::TestWithParam<PeerCloseCase> {};

TEST_P(PeerClose, LastBytesComeFirstThenOneClose) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    HeadlessEventLoop loop;
    std::string got;
    Recorder rec;
    SocketWatcher* self = nullptr;
    SocketWatcher watcher(loop, [&](const SocketEvent& e) {
        rec.events.push_back(e);
        if (e.kind != SocketEventKind::kReadable) return;
        // Takes a little at a time: the rest must still be reported before the end.
        char buffer[2];
        // Two bytes per event, so the five bytes take three: "by", "e!" and "!". Each Receive must
        // lead to another kReadable while bytes remain, and kClosed has to wait for the last of
        // them.
        const IoResult r = self->Receive(buffer, sizeof(buffer));
        if (r.ok()) got.append(buffer, r.bytes);
    });
    self = &watcher;
    watcher.Connect(AddressOf(listener), 2000);
    ASSERT_TRUE(TurnUntil(loop, [&] { return watcher.IsConnected(); }));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "bye!!", 5), 5);
    if (GetParam().reset) {
        // Lingering switched on with zero seconds makes close send a reset in place of the normal
        // end.
        const linger abort_close{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_close, sizeof(abort_close));
    }
    close(peer);
    ASSERT_TRUE(TurnUntil(loop, [&] { return rec.Count(SocketEventKind::kClosed) > 0; }));
    // Time for a second kClosed to appear; the count below must still be 1.
    TurnFor(loop, 30);
    EXPECT_EQ(got, "bye!!");
    EXPECT_EQ(rec.Count(SocketEventKind::kClosed), 1u);
    EXPECT_EQ(rec.events.back().kind, SocketEventKind::kClosed);
    if (GetParam().reset) {
        EXPECT_EQ(rec.events.back().error, ECONNRESET);
    } else {
        EXPECT_EQ(rec.events.back().error, 0);
    }
    // Still connected as far as sending goes: the send fails in order, without a signal.
    EXPECT_TRUE(watcher.IsConnected());
    IoResult r;
    // The first sends may succeed, because the peer's end is only refused once a sent byte has
    // been answered. Up to 50 tries 2 ms apart give that answer time to arrive.
    for (int i = 0; i < 50 && r.status != IoStatus::kError; ++i) {
        r = watcher.Send("x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(r.status, IoStatus::kError);
}

INSTANTIATE_TEST_SUITE_P(Peer, PeerClose,
                         ::testing::Values(PeerCloseCase{"Orderly", false}, PeerCloseCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SocketWatcher, ReadableIsReportedOnceUntilReceived) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    HeadlessEventLoop loop;
    Recorder rec;
    SocketWatcher watcher(loop, rec.Callback());
    watcher.Connect(AddressOf(listener), 2000);
    ASSERT_TRUE(TurnUntil(loop, [&] { return watcher.IsConnected(); }));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Drops the kConnected event, so the counts below cover only what the peer causes.
    rec.events.clear();

    ASSERT_EQ(write(peer, "a", 1), 1);
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    ASSERT_EQ(write(peer, "b", 1), 1);
    // The owner leaves the bytes: no second notice, and the loop does not spin on them either.
    TurnFor(loop, 40);
    // 0 means the loop found nothing to handle, so the unread bytes do not keep waking it.
    EXPECT_EQ(loop.ProcessPending(), 0);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, SocketEventKind::kReadable);

    // The peer ends while the bytes still wait: still no notice until they are taken.
    close(peer);
    TurnFor(loop, 40);
    EXPECT_EQ(loop.ProcessPending(), 0);
    EXPECT_EQ(rec.events.size(), 1u);

    char buffer[1];
    // Takes one byte of the two. That call is what allows the next notice, and since "b" is still
    // waiting, it comes at once.
    IoResult r = watcher.Receive(buffer, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(buffer[0], 'a');
    ASSERT_TRUE(TurnUntil(loop, [&] { return rec.events.size() == 2; }));
    EXPECT_EQ(rec.events[1].kind, SocketEventKind::kReadable);
    r = watcher.Receive(buffer, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(buffer[0], 'b');
    ASSERT_TRUE(TurnUntil(loop, [&] { return rec.events.size() == 3; }));
    EXPECT_EQ(rec.events[2].kind, SocketEventKind::kClosed);
    // Receiving after the end just repeats kClosed and must not bring another event, as the last
    // count shows.
    EXPECT_EQ(watcher.Receive(buffer, 1).status, IoStatus::kClosed);
    TurnFor(loop, 20);
    EXPECT_EQ(rec.events.size(), 3u);
}

TEST(SocketWatcher, LateEventsOfAnEndedAttemptAreDropped) {
    Listener first;
    Listener second;
    ASSERT_TRUE(first.ok()) << first.Error();
    ASSERT_TRUE(second.ok()) << second.Error();
    HeadlessEventLoop loop;
    Recorder rec;
    SocketWatcher watcher(loop, rec.Callback());

    // The old attempt's connect has completed, but the loop has not turned to report it yet.
    const uint64_t old_attempt = watcher.Connect(AddressOf(first), 2000);
    // Polls the descriptor directly, because turning the loop would deliver the very event that
    // has to stay undelivered here.
    ASSERT_TRUE(PollFd(watcher.GetSocket().Descriptor(), POLLOUT, kGiveUpMs));
    // Connecting again ends the earlier attempt: its socket is closed, its number is no longer
    // current, and its finished connect must not be reported.
    const uint64_t new_attempt = watcher.Connect(AddressOf(second), 2000);
    EXPECT_NE(new_attempt, old_attempt);
    EXPECT_FALSE(watcher.IsCurrent(old_attempt));
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    TurnFor(loop, 30);
    ASSERT_EQ(rec.events.size(), 1u);
    ExpectConnectedEvent(rec.events[0], new_attempt, 0);
    EXPECT_EQ(watcher.GetSocket().PeerAddress(), AddressOf(second));
    // The old connection was closed, not left behind.
    const int old_peer = first.Accept();
    ASSERT_GE(old_peer, 0);
    char byte;
    EXPECT_TRUE(PollFd(old_peer, POLLIN, kGiveUpMs));
    // A read of 0 is the orderly end sent when the old socket was closed. The poll before it keeps
    // this read from blocking for good.
    EXPECT_EQ(read(old_peer, &byte, 1), 0);
    close(old_peer);
    close(second.Accept());

    // A failure already queued on the loop is dropped once the attempt is replaced, and once closed.
    rec.events.clear();
    // An empty list fails at once with EDESTADDRREQ, but the report waits on the loop, which
    // leaves room to replace the attempt before it is delivered.
    watcher.Connect(std::span<const SocketAddress>{}, 2000);
    const uint64_t replacing = watcher.Connect(AddressOf(second), 2000);
    ASSERT_TRUE(TurnUntil(loop, [&] { return !rec.events.empty(); }));
    TurnFor(loop, 30);
    ASSERT_EQ(rec.events.size(), 1u);
    ExpectConnectedEvent(rec.events[0], replacing, 0);
    close(second.Accept());

    rec.events.clear();
    watcher.Connect(std::span<const SocketAddress>{}, 2000);
    // Close must withdraw the queued failure as well, even though no new attempt takes its place.
    watcher.Close();
    EXPECT_EQ(watcher.Attempt(), 0u);
    TurnFor(loop, 30);
    EXPECT_TRUE(rec.events.empty());
}

TEST(SocketWatcher, CallbackMayCloseOrDestroyTheWatcher) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    HeadlessEventLoop loop;

    // Closing on the first bytes: the peer's end that is already there is never reported.
    std::vector<SocketEvent> events;
    SocketWatcher* self = nullptr;
    SocketWatcher closer(loop, [&](const SocketEvent& e) {
        events.push_back(e);
        // Closes from inside the callback without receiving, so the watcher has to cope with its
        // socket going away during a notice.
        if (e.kind == SocketEventKind::kReadable) self->Close();
    });
    self = &closer;
    closer.Connect(AddressOf(listener), 2000);
    ASSERT_TRUE(TurnUntil(loop, [&] { return closer.IsConnected(); }));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "z", 1), 1);
    // Closed right after the write, so the byte and the end can both be waiting when the loop next
    // turns. Only kConnected and kReadable may be recorded.
    close(peer);
    ASSERT_TRUE(TurnUntil(loop, [&] { return events.size() >= 2; }));
    TurnFor(loop, 30);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, SocketEventKind::kReadable);
    EXPECT_FALSE(closer.GetSocket().IsOpen());

    // Destroying it from its own callback.
    std::unique_ptr<SocketWatcher> owned;
    // The reset also destroys the function being run, so the lambda does nothing after it, and the
    // watcher must not use its own members once the callback returns.
    owned = std::make_unique<SocketWatcher>(loop, [&](const SocketEvent&) { owned.reset(); });
    const ClosedPort closed("127.0.0.1");
    owned->Connect(closed.address(), 2000);
    ASSERT_TRUE(TurnUntil(loop, [&] { return owned == nullptr; }));
    // More turns after the destruction, so that anything still registered on the loop for the dead
    // watcher would run now.
    TurnFor(loop, 20);
}

TEST(Socket, WaitReadableSeesBytesAndTheEnd) {
    Listener listener;
    ASSERT_TRUE(listener.ok()) << listener.Error();
    Socket s;
    ASSERT_EQ(s.StartConnect(AddressOf(listener)), 0);
    // Writable means only that the connect has finished; ConnectError then tells whether it
    // worked. No watcher or loop is involved in this test.
    ASSERT_TRUE(PollFd(s.Descriptor(), POLLOUT, kGiveUpMs));
    EXPECT_EQ(s.ConnectError(), 0);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_FALSE(s.WaitReadable(20));
    char buffer[4];
    EXPECT_EQ(s.Receive(buffer, sizeof(buffer)).status, IoStatus::kWouldBlock);
    ASSERT_EQ(write(peer, "ok", 2), 2);
    EXPECT_TRUE(s.WaitReadable(kGiveUpMs));
    EXPECT_EQ(s.BytesWaiting(), 2u);
    const IoResult r = s.Receive(buffer, sizeof(buffer));
    EXPECT_EQ(r.status, IoStatus::kDone);
    EXPECT_EQ(r.bytes, 2u);
    close(peer);
    // The peer's end counts as readable too, so true does not promise bytes: the Receive that
    // follows returns kClosed.
    EXPECT_TRUE(s.WaitReadable(kGiveUpMs));
    EXPECT_EQ(s.Receive(buffer, sizeof(buffer)).status, IoStatus::kClosed);
    s.Close();
    // A closed socket gives false at once, with no descriptor left to wait on.
    EXPECT_FALSE(s.WaitReadable(0));
    EXPECT_EQ(s.Send("x", 1).error, EBADF);
}

TEST(SocketAddress, NumericTextsAndTheirForms) {
    struct Case {
        const char* text;
        int family;
        const char* shown;
    };
    // Only complete numeric forms are taken. A host name, the short form 127.1, five parts,
    // brackets or nothing give an empty address with an empty text. An IPv4-mapped address stays
    // IPv6, and brackets are added only for display.
    const Case cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1:23"},
        {"::1", AF_INET6, "[::1]:23"},
        {"::ffff:10.0.0.1", AF_INET6, "[::ffff:10.0.0.1]:23"},
        {"localhost", AF_UNSPEC, ""},
        {"127.1", AF_UNSPEC, ""},
        {"1.2.3.4.5", AF_UNSPEC, ""},
        {"[::1]", AF_UNSPEC, ""},
        {"", AF_UNSPEC, ""},
    };
    for (const Case& c : cases) {
        const SocketAddress a = SocketAddress::FromNumeric(c.text, 23);
        EXPECT_EQ(a.Family(), c.family) << c.text;
        EXPECT_EQ(a.ToText(), c.shown) << c.text;
        EXPECT_EQ(a.IsEmpty(), c.family == AF_UNSPEC) << c.text;
    }
    EXPECT_EQ(SocketAddress::FromNumeric("127.0.0.1", 23), SocketAddress::FromNumeric("127.0.0.1", 23));
    // Equality covers the port as well as the host, and addresses of different families differ.
    EXPECT_FALSE(SocketAddress::FromNumeric("127.0.0.1", 23) == SocketAddress::FromNumeric("127.0.0.1", 24));
    EXPECT_FALSE(SocketAddress::FromNumeric("127.0.0.1", 23) == SocketAddress::FromNumeric("::1", 23));
    const sockaddr_in v4{};
    EXPECT_TRUE(
        SocketAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4) - 1).IsEmpty());
}

}  // namespace
}  // namespace platform
