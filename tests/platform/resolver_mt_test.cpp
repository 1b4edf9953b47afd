/*
 * Checks host and service lookup end to end, with the test thread acting as the loop thread.
 * Requests go out through Resolve, are looked up on the resolver's own thread, and come back as
 * tasks queued in a headless loop, so a callback runs only while the test turns that loop. The
 * tests use this gap to cancel a request, or destroy the resolver, at a chosen moment between
 * lookup and delivery. A last test covers the blocking call, which needs no loop and returns its
 * result directly.
 */
#include "platform/resolver.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop_headless.h"
#include "tests/platform/loop_turns.h"

namespace platform {
namespace {

// Only names the machine knows by itself (the hosts file, the services database): no test here may
// reach a name server.

using SteadyTime = std::chrono::steady_clock;
// Bounds the hand-written polling loops below. When it runs out the loop just ends, and the
// assertion after it reports the failure instead of the test hanging.
constexpr int kGiveUpMs = 5000;
using kvtest::TurnFor;
using kvtest::TurnUntil;

// Address and port are compared together, so the right host with a wrong port does not count as
// found. The host must be in numeric form.
bool HasAddress(const ResolveResult& r, const char* host, uint16_t port) {
    const SocketAddress want = SocketAddress::FromNumeric(host, port);
    return std::find(r.addresses.begin(), r.addresses.end(), want) != r.addresses.end();
}

TEST(Resolver, LooksUpHostsAndServicesOnItsThreadAndAnswersOnTheLoop) {
    struct Case {
        const char* name;
        // A std::string, since a C string would end at the embedded NUL: "localhost\0x" with
        // length 11 keeps 9 letters, the NUL and the x.
        std::string host;
        std::string service;
        ResolveStatus status;
        // An address the answer must hold, and the port every address must have.
        const char* address;
        uint16_t port;
    };
    // Well-formed input that names no usable port gives kServiceNotFound, while malformed or
    // overlong input gives kInvalidName. The port cases sit on the edges: 65535 passes, 65536 and
    // 0 do not, and "0023" must be read as decimal 23, not as octal 19.
    const std::vector<Case> cases = {
        {"name and service name", "localhost", "telnet", ResolveStatus::kOk, "127.0.0.1", 23},
        {"name and port", "localhost", "23", ResolveStatus::kOk, "127.0.0.1", 23},
        {"IPv4 and service name", "127.0.0.1", "telnet", ResolveStatus::kOk, "127.0.0.1", 23},
        {"IPv4 and port", "127.0.0.1", "23", ResolveStatus::kOk, "127.0.0.1", 23},
        {"IPv6 and port", "::1", "2323", ResolveStatus::kOk, "::1", 2323},
        {"leading zeros", "127.0.0.1", "0023", ResolveStatus::kOk, "127.0.0.1", 23},
        {"highest port", "127.0.0.1", "65535", ResolveStatus::kOk, "127.0.0.1", 65535},
        {"unknown service", "localhost", "no-such-service-kv", ResolveStatus::kServiceNotFound, nullptr, 0},
        {"unknown service, numeric host", "127.0.0.1", "nosuchsvc", ResolveStatus::kServiceNotFound, nullptr,
         0},
        {"port 0", "127.0.0.1", "0", ResolveStatus::kServiceNotFound, nullptr, 0},
        {"port too high", "127.0.0.1", "65536", ResolveStatus::kServiceNotFound, nullptr, 0},
        {"no service", "127.0.0.1", "", ResolveStatus::kServiceNotFound, nullptr, 0},
        {"no host", "", "23", ResolveStatus::kInvalidName, nullptr, 0},
        {"line break in host", "localhost\nevil", "23", ResolveStatus::kInvalidName, nullptr, 0},
        {"NUL in host", std::string("localhost\0x", 11), "23", ResolveStatus::kInvalidName, nullptr, 0},
        {"DEL in host", "local\x7fhost", "23", ResolveStatus::kInvalidName, nullptr, 0},
        {"host too long", std::string(kMaxHostNameLength + 1, 'a'), "23", ResolveStatus::kInvalidName,
         nullptr, 0},
        {"control byte in service", "localhost", "tel\tnet", ResolveStatus::kInvalidName, nullptr, 0},
        {"service too long", "localhost", std::string(kMaxServiceNameLength + 1, 't'),
         ResolveStatus::kInvalidName, nullptr, 0},
    };
    // Declared before the resolver, which refers to it, so that it is destroyed after it.
    HeadlessEventLoop loop;
    Resolver resolver(loop);
    // Maps request id to case index. Answers are stored by index as well, so the test does not
    // depend on the order in which they arrive.
    std::map<uint64_t, std::size_t> case_of;
    std::map<std::size_t, ResolveResult> answers;
    bool on_loop_thread = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is captured by value because the callback runs after this iteration has ended.
        const uint64_t id = resolver.Resolve(cases[i].host, cases[i].service, [&, i](const ResolveResult& r) {
            on_loop_thread = on_loop_thread && loop.IsLoopThread();
            EXPECT_FALSE(answers.count(i)) << "answered twice: " << cases[i].name;
            answers[i] = r;
        });
        EXPECT_NE(id, 0u);
        EXPECT_FALSE(case_of.count(id)) << "request id reused";
        case_of[id] = i;
    }
    EXPECT_TRUE(answers.empty()) << "answered inside Resolve";
    // Requests with invalid names count as pending too, until their answer is delivered.
    EXPECT_EQ(resolver.PendingCount(), cases.size());
    // Must stop the test on failure: answers[i] below would otherwise insert an empty result for a
    // missing case and check that.
    ASSERT_TRUE(TurnUntil(loop, [&] { return answers.size() == cases.size(); }));
    EXPECT_TRUE(on_loop_thread);
    EXPECT_EQ(resolver.PendingCount(), 0u);
    for (const auto& [id, i] : case_of) {
        const Case& c = cases[i];
        const ResolveResult& r = answers[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.request, id);
        EXPECT_EQ(r.status, c.status) << "gai " << r.gaiError << " " << gai_strerror(r.gaiError);
        // Failed cases have a null address, so they must leave before HasAddress is called.
        if (c.status != ResolveStatus::kOk) {
            EXPECT_TRUE(r.addresses.empty());
            continue;
        }
        // A name such as localhost may give several addresses, IPv4 and IPv6, so one is required
        // by value and the rest are checked only for their port.
        EXPECT_TRUE(HasAddress(r, c.address, c.port));
        for (const SocketAddress& a : r.addresses) EXPECT_EQ(a.Port(), c.port) << a.ToText();
    }
    // A numeric address is itself the whole answer.
    const auto numeric = std::find_if(case_of.begin(), case_of.end(), [&](const auto& e) {
        // The std::string makes this compare text; two const char* would compare pointers.
        return cases[e.second].name == std::string("IPv4 and port");
    });
    ASSERT_NE(numeric, case_of.end());
    EXPECT_EQ(answers[numeric->second].addresses.size(), 1u);
}

TEST(Resolver, CancelledRequestsNeverCallBack) {
    HeadlessEventLoop loop;
    Resolver resolver(loop);
    std::vector<uint64_t> answered;
    auto record = [&](const ResolveResult& r) { answered.push_back(r.request); };

    // Cancelled while its answer already waits in the loop's queue (nothing runs on the loop meanwhile).
    std::vector<uint64_t> cancelled;
    const uint64_t late = resolver.Resolve("localhost", "telnet", record);
    const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kGiveUpMs);
    // Sleeps instead of turning the loop, as a turn would deliver the answer before it could be
    // cancelled.
    while (loop.PendingCount() < 1 && SteadyTime::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(loop.PendingCount(), 1u);
    EXPECT_TRUE(resolver.Cancel(late));
    cancelled.push_back(late);
    // Cancelling does not take the task out of the loop's queue. It still runs and is counted as
    // 1, but finds its request cancelled and calls nobody.
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_TRUE(answered.empty());

    // Cancelled while waiting its turn, or while being looked up.
    std::vector<uint64_t> kept;
    // Odd rounds are cancelled at once and even ones kept, so 10 of the 20 must answer, with
    // cancelled requests lying between them.
    for (int i = 0; i < 20; ++i) {
        const uint64_t id = resolver.Resolve("127.0.0.1", "telnet", record);
        if (i % 2) {
            EXPECT_TRUE(resolver.Cancel(id));
            cancelled.push_back(id);
        } else {
            kept.push_back(id);
        }
    }
    // An invalid name is answered from the loop too, so it can be cancelled as well.
    const uint64_t invalid = resolver.Resolve("", "23", record);
    EXPECT_TRUE(resolver.Cancel(invalid));
    cancelled.push_back(invalid);

    // The test is >= so that a surplus answer also ends the wait and shows up in the comparison.
    // The extra turns after it give a wrongly delivered answer time to arrive.
    ASSERT_TRUE(TurnUntil(loop, [&] { return answered.size() >= kept.size(); }));
    TurnFor(loop, 30);
    // Only the answers are sorted; kept stays in issue order, so the comparison also relies on ids
    // growing with each Resolve.
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, kept);
    for (uint64_t id : cancelled) EXPECT_FALSE(resolver.Cancel(id)) << "cancelled twice";
    EXPECT_FALSE(resolver.Cancel(kept.front())) << "answered already";
    EXPECT_FALSE(resolver.Cancel(0));
    EXPECT_EQ(resolver.PendingCount(), 0u);
}

TEST(Resolver, DestroyedWithRequestsPendingEndsAtOnceAndNeverCallsBack) {
    HeadlessEventLoop loop;
    // Shared by both halves of the test: still 0 after the first resolver is gone, and exactly 1
    // at the end.
    int calls = 0;
    // The measured time includes waiting for the first answers, so the limit of 2000 ms leaves
    // room for that but not for a destructor that hangs on the queue.
    const auto start = SteadyTime::now();
    {
        Resolver resolver(loop);
        for (int i = 0; i < 200; ++i)
            resolver.Resolve(i % 2 ? "localhost" : "::1", "telnet", [&](const ResolveResult&) { ++calls; });
        // Let some answers reach the loop's queue before the resolver goes.
        const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kGiveUpMs);
        while (loop.PendingCount() < 3 && SteadyTime::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Queued tasks outlive the resolver. Turning the loop now runs them after its destruction,
    // when they must neither use it nor call back.
    EXPECT_GT(loop.PendingCount(), 0u);
    TurnFor(loop, 30);
    EXPECT_EQ(calls, 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - start).count(), 2000);

    // Never started: nothing to wait for.
    { Resolver unused(loop); }

    // Destroyed from inside one of its own answers: the others are not delivered.
    auto owned = std::make_unique<Resolver>(loop);
    // All three requests are made before the loop turns, so owned is still set for each call. The
    // first callback to run destroys the resolver while it is delivering, and touches nothing
    // captured after the reset.
    for (int i = 0; i < 3; ++i)
        owned->Resolve("127.0.0.1", "23", [&](const ResolveResult&) {
            ++calls;
            owned.reset();
        });
    ASSERT_TRUE(TurnUntil(loop, [&] { return owned == nullptr; }));
    TurnFor(loop, 30);
    EXPECT_EQ(calls, 1);
}

// The trailing carriage return is rejected as a control byte, not trimmed, so the status is
// kInvalidName and not kServiceNotFound.
TEST(Resolver, ResolveNowAnswersLikeTheThread) {
    const ResolveResult r = ResolveNow("127.0.0.1", "telnet");
    EXPECT_EQ(r.status, ResolveStatus::kOk);
    // Stops here if the list is empty, before the first element is read.
    ASSERT_EQ(r.addresses.size(), 1u);
    EXPECT_EQ(r.addresses[0].ToText(), "127.0.0.1:23");
    EXPECT_EQ(ResolveNow("localhost", "telnet\r").status, ResolveStatus::kInvalidName);
}

}  // namespace
}  // namespace platform
