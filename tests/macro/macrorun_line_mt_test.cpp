// The telnet line of a macro run without windows against a far end that writes a lot before it reads
// anything: with both directions' socket buffers full, the line's send still finishes, because its
// reader goes on draining the socket meanwhile. What the far end gets is every send whole, its IAC
// doubled and its CR followed by NUL, and the answers to the host's negotiation.
#include "tools/macrorun/macrorun_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "macro/macro_context.h"
#include "tests/support/loopback_listener.h"

namespace {

using namespace std::chrono_literals;

constexpr char kIac = static_cast<char>(255);
constexpr char kWill = static_cast<char>(251), kWont = static_cast<char>(252), kDo = static_cast<char>(253);
// Small fixed buffers on both sockets: a few hundred kilobytes fill them whatever the system's tuning.
constexpr int kSocketBuffer = 32 * 1024;
constexpr std::size_t kFloodBytes = 2 * 1024 * 1024;
constexpr std::size_t kSendBytes = 2 * 1024 * 1024;
constexpr auto kDeadline = 15s;

// Every byte value, so that IAC and CR occur in it many times; `seed` keeps two sends apart.
std::string SendText(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 256);
    return s;
}

std::string Command(char verb, int option) { return {kIac, verb, static_cast<char>(option)}; }

// What a telnet host makes of the bytes it reads: the data, and the commands (three bytes each).
struct HostReader {
    enum { kData, kIacSeen, kVerbSeen, kCrSeen } state = kData;
    char verb = 0;
    std::string data;
    std::vector<std::string> commands;

    void Feed(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char b = p[i];
            switch (state) {
            case kCrSeen:
                state = kData;
                if (b == '\0') break;
                [[fallthrough]];
            case kData:
                if (b == kIac) {
                    state = kIacSeen;
                } else {
                    data.push_back(b);
                    if (b == '\r') state = kCrSeen;
                }
                break;
            case kIacSeen:
                if (b == kIac) {
                    data.push_back(b);
                    state = kData;
                } else {
                    verb = b;
                    state = kVerbSeen;
                }
                break;
            case kVerbSeen:
                commands.push_back({kIac, verb, b});
                state = kData;
                break;
            }
        }
    }
};

bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void SetBuffers(int fd) {
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer), 0);
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer), 0);
}

struct FillCase {
    const char* name;
    int senders;       // threads sending at once
    bool negotiates;   // the host asks for options at the start and in the middle of its flood
};

class MacroLineFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(MacroLineFill, ASendFinishesWhileTheHostWritesBeforeItReads) {
    const FillCase& c = GetParam();
    kvtest::Listener listener(1);
    ASSERT_TRUE(listener.ok()) << listener.Error();
    ASSERT_GE(listener.fd(), 0);
    ASSERT_NE(listener.port(), 0);

    macro::MacroContext context;
    MacroLine line;
    ASSERT_EQ(line.OpenTelnet("127.0.0.1:" + std::to_string(listener.port())), "");
    const int host = listener.Accept(static_cast<int>(std::chrono::milliseconds(kDeadline).count()));
    listener.Close();
    ASSERT_GE(host, 0);
    SetBuffers(host);
    SetBuffers(line.Socket());

    // The host's flood: its requests, then data, the last request halfway, and a mark at the end.
    const std::string mark = "END OF FLOOD";
    std::string flood;
    if (c.negotiates) flood = Command(kDo, 3) + Command(kWill, 1);
    flood.append(kFloodBytes / 2, 'x');
    if (c.negotiates) flood += Command(kDo, 24);
    flood.append(kFloodBytes / 2, 'y');
    flood += mark;
    std::vector<std::string> expectedCommands;
    if (c.negotiates) expectedCommands = {Command(kWill, 3), Command(kDo, 1), Command(kWont, 24)};

    std::vector<std::string> texts;
    for (int i = 0; i < c.senders; ++i) texts.push_back(SendText(kSendBytes, i * 7));

    HostReader heard;
    std::atomic<bool> hostDone{false};
    std::thread far([&] {
        for (std::size_t at = 0; at < flood.size();) {
            const ssize_t w = ::send(host, flood.data() + at, flood.size() - at, MSG_NOSIGNAL);
            if (w <= 0) break;
            at += static_cast<std::size_t>(w);
        }
        char buffer[65536];
        while (heard.data.size() < kSendBytes * texts.size() || heard.commands.size() < expectedCommands.size()) {
            const ssize_t n = ::recv(host, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            heard.Feed(buffer, static_cast<std::size_t>(n));
        }
        hostDone = true;
    });

    line.Start(context);
    std::atomic<int> sent{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (const std::string& text : texts)
        senders.emplace_back([&, &text = text] { (line.Send(text) ? sent : failed) += 1; });

    const bool finished = WaitFor([&] { return sent + failed == c.senders; });
    const bool received = finished && WaitFor([&] { return context.ReceivedData().ends_with(mark); });
    const bool answered = received && WaitFor([&] { return hostDone.load(); });
    // Whatever hangs is let go, so that the test fails rather than waits for ever: the host's own
    // thread wakes at the shutdown, and closing with unread bytes resets the connection, which ends
    // a send that waits for room.
    ::shutdown(host, SHUT_RDWR);
    far.join();
    ::close(host);
    for (std::thread& t : senders) t.join();
    line.Close();

    ASSERT_TRUE(finished) << "the sends never finished";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(received) << "the host's flood never arrived whole";
    ASSERT_TRUE(answered) << "the host never heard everything";
    // Every send whole: one after the other in either order, never mixed.
    if (texts.size() == 1) {
        EXPECT_TRUE(heard.data == texts[0]);
    } else {
        EXPECT_TRUE(heard.data == texts[0] + texts[1] || heard.data == texts[1] + texts[0]);
    }
    EXPECT_EQ(heard.data.size(), kSendBytes * texts.size());
    EXPECT_EQ(heard.commands, expectedCommands);
}

const FillCase kFillCases[] = {
    {"one_send_to_a_silent_host", 1, false},
    {"one_send_while_the_host_negotiates", 1, true},
    {"two_sends_at_once", 2, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MacroLineFill, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
