/*
 * Exercises DDE-style conversations over Unix domain sockets, with the server on a thread of its
 * own and the test thread as client. RuntimeFolder points the runtime directory at a fresh folder,
 * so it has to be created before any server or connection and outlive them. ServerThread registers
 * a service, runs its event loop and records the transactions it receives; the test then compares
 * that record with what it sent. Most tests talk through Conversation, while those about malformed
 * frames, stale sockets and foreign users open sockets directly to do what Conversation would not.
 */
#include "platform/dde.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop_headless.h"
#include "platform/local_socket.h"

using platform::HeadlessEventLoop;
using platform::dde::Conversation;
using platform::dde::Outcome;
using platform::dde::Reply;
using platform::dde::Server;
using platform::dde::Transaction;
using platform::dde::TransactionKind;

namespace {

// A private runtime folder per test, so parallel runs never meet.
class RuntimeFolder {
  public:
    // Changes the environment of the whole process, so only one of these may exist at a time, and
    // it must be set up before a server thread starts.
    RuntimeFolder() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/kv_dde_XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    ~RuntimeFolder() {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }
    const std::string& Root() const { return root_; }

  private:
    std::string root_;
};

// A server on a loop of its own thread, recording what it is sent.
class ServerThread {
  public:
    // Returns only once registration has succeeded or failed. Two servers created one after the
    // other are therefore registered in that order, which the takeover test depends on.
    ServerThread(std::string service, std::vector<std::string> topics, std::string answer = "answer")
        : service_(std::move(service)), topics_(std::move(topics)), answer_(std::move(answer)) {
        std::promise<bool> started;
        auto ready = started.get_future();
        // started is a local captured by reference; that works because the constructor waits for
        // its value before it returns.
        thread_ = std::thread([this, &started] {
            HeadlessEventLoop loop;
            // Declared after the loop it refers to, so it is destroyed first. Both live on this
            // thread's stack, and the pointers to them are valid only until the thread ends.
            Server server(loop);
            loop_ = &loop;
            server_ = &server;
            std::string error;
            bool ok = server.Register(
                service_,
                [this](std::string_view topic) {
                    for (const auto& t : topics_)
                        if (t == topic) return true;
                    return false;
                },
                [this](const Transaction& t) {
                    // The handler runs on the server's thread while Seen reads the list from the
                    // test's thread.
                    std::lock_guard lock(mutex_);
                    // Recorded before the answer is chosen, so a refused transaction appears in
                    // the list too.
                    seen_.push_back(t);
                    // The item "refuse" is turned down and reaches the client as kNack; anything
                    // else is acknowledged with the fixed answer.
                    return Reply{t.item != "refuse", answer_};
                },
                &error);
            // Publishes loop_ and server_ as well: they were written before this call, and the
            // constructor reads the future before anyone can use them.
            started.set_value(ok);
            if (ok) {
                loop.Run();
                // Quit may still be waking the loop: it goes only once Quit has returned.
                quitReturned_.get_future().wait();
            }
            // Runs on the server's own thread, while the loop still exists.
            server.Unregister();
        });
        registered_ = ready.get();
    }
    ~ServerThread() { Stop(); }

    // May be called more than once: after the join the thread is no longer joinable, so
    // quitReturned_ is not set a second time, which would throw.
    void Stop() {
        if (!thread_.joinable()) return;
        // When registration failed the loop never ran and may be gone already, so loop_ must not
        // be touched and joining is enough.
        if (registered_) {
            loop_->Quit(0);
            quitReturned_.set_value();
        }
        thread_.join();
    }
    // Runs on the server's thread.
    void Unregister() {
        // Posts the work to the loop and blocks until it is done, so it needs a running loop and
        // would wait forever if called on the server's thread. The loop keeps running afterwards,
        // and Stop is still needed to end it.
        std::promise<void> done;
        loop_->Post([this, &done] {
            server_->Unregister();
            done.set_value();
        });
        done.get_future().wait();
    }
    bool Registered() const { return registered_; }
    // Hands out a copy made under the lock, so the caller can examine it while the server goes on
    // receiving.
    std::vector<Transaction> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::string service_;
    std::vector<std::string> topics_;
    std::string answer_;
    // Assigned in the constructor's body, when the members below already exist, and joined in the
    // destructor before they go.
    std::thread thread_;
    HeadlessEventLoop* loop_ = nullptr;
    Server* server_ = nullptr;
    bool registered_ = false;
    std::promise<void> quitReturned_;
    std::mutex mutex_;
    std::vector<Transaction> seen_;
};

TEST(DdeTest, TextsWithQuotesBracketsNulAndLineEndsArriveWhole) {
    RuntimeFolder folder;
    ServerThread server("KOVLIN", {"SYSTEM"});
    ASSERT_TRUE(server.Registered());
    auto conv = Conversation::Connect("kovlin", "SYSTEM");  // service names ignore case
    ASSERT_NE(conv, nullptr);

    // The NUL is added as a separate character because a literal would end there when turned into
    // a string.
    const std::string hostile = std::string("[open(\"a\")][open(\"b\"]\r\n)") + '\0' + "\"\"]";
    EXPECT_EQ(conv->Execute(hostile).outcome, Outcome::kAck);
    EXPECT_EQ(conv->Poke("item\"]", hostile).outcome, Outcome::kAck);
    auto answer = conv->Request("FindOpenDocument", hostile);
    EXPECT_EQ(answer.outcome, Outcome::kAck);
    EXPECT_EQ(answer.data, "answer");
    EXPECT_EQ(conv->Poke("refuse", "x").outcome, Outcome::kNack);
    EXPECT_TRUE(conv->IsOpen());

    auto seen = server.Seen();
    // Execute, two Pokes and Request; the refused Poke counts as well.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, TransactionKind::kExecute);
    EXPECT_EQ(seen[0].topic, "SYSTEM");
    EXPECT_EQ(seen[0].data, hostile);
    EXPECT_EQ(seen[1].kind, TransactionKind::kPoke);
    EXPECT_EQ(seen[1].item, "item\"]");
    EXPECT_EQ(seen[1].data, hostile);
    EXPECT_EQ(seen[2].kind, TransactionKind::kRequest);
    EXPECT_EQ(seen[2].data, hostile);
}

TEST(DdeTest, AConversationOnATopicTheServerDoesNotOfferIsRefused) {
    RuntimeFolder folder;
    ServerThread server("KOVLIN", {"SYSTEM"});
    ASSERT_TRUE(server.Registered());
    EXPECT_EQ(Conversation::Connect("KOVLIN", "OTHER"), nullptr);
    EXPECT_EQ(Conversation::Connect("NOSUCH", "SYSTEM"), nullptr);
    // The refusals above must not have disturbed the server, so a valid topic still connects.
    EXPECT_NE(Conversation::Connect("KOVLIN", "SYSTEM"), nullptr);
}

TEST(DdeTest, TheServerRegisteredFirstAnswersAndTheNextTakesOverWhenItGoes) {
    RuntimeFolder folder;
    ServerThread first("KOVLIN", {"SYSTEM"}, "first");
    ServerThread second("KOVLIN", {"SYSTEM"}, "second");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    EXPECT_EQ(platform::dde::ListServers("KOVLIN").size(), 2u);

    auto conv = Conversation::Connect("KOVLIN", "SYSTEM");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->Request("x").data, "first");

    // Returns only after the first server has unregistered, so the request below cannot still be
    // answered by it.
    first.Unregister();
    // The open conversation ends with its server.
    EXPECT_EQ(conv->Request("x").outcome, Outcome::kLost);
    EXPECT_FALSE(conv->IsOpen());
    auto next = Conversation::Connect("KOVLIN", "SYSTEM");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Request("x").data, "second");
}

TEST(DdeTest, ASocketLeftByADeadServerIsSkippedAndRemoved) {
    RuntimeFolder folder;
    std::string dir = platform::local::PrivateRuntimeFolder(nullptr);
    ASSERT_FALSE(dir.empty());
    // What a crashed server leaves: a socket under a final name with nobody listening.
    std::string stale = dir + "dde.KOVLIN.00000000000000000001.999999";
    {
        // bind creates the socket file and close leaves it in place. Without listen, a later
        // attempt to connect is refused, which is how a dead server looks to a client.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", stale.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    ServerThread server("KOVLIN", {"SYSTEM"});
    ASSERT_TRUE(server.Registered());
    auto servers = platform::dde::ListServers("KOVLIN");
    ASSERT_EQ(servers.size(), 1u);
    // The entry that remains belongs to this process, since the server runs on one of its threads.
    EXPECT_EQ(servers[0].pid, ::getpid());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_NE(Conversation::Connect("KOVLIN", "SYSTEM"), nullptr);
}

TEST(DdeTest, AFrameAnnouncingTooMuchEndsThatConversationOnly) {
    RuntimeFolder folder;
    ServerThread server("KOVLIN", {"SYSTEM"});
    ASSERT_TRUE(server.Registered());
    auto servers = platform::dde::ListServers("KOVLIN");
    ASSERT_EQ(servers.size(), 1u);

    platform::local::UniqueFd raw;
    ASSERT_EQ(platform::local::Connect(servers[0].socketPath, 1000, &raw),
              platform::local::ConnectResult::kConnected);
    // Read low byte first, this length is 0x7FFFFFFF, or 2,147,483,647 bytes, with no payload
    // behind it.
    const unsigned char huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    // MSG_NOSIGNAL turns a connection closed early into an error instead of a signal that would
    // end the test program.
    ASSERT_EQ(::send(raw.Get(), huge, 4, MSG_NOSIGNAL), 4);
    std::string payload;
    // kClosed means that the server hung up; merely waiting for the rest of the frame would not
    // satisfy this.
    EXPECT_EQ(platform::local::ReadFrame(raw.Get(), &payload, 2000), platform::local::ReadResult::kClosed);

    // A transaction before the conversation is taken up is refused the same way.
    platform::local::UniqueFd early;
    ASSERT_EQ(platform::local::Connect(servers[0].socketPath, 1000, &early),
              platform::local::ConnectResult::kConnected);
    std::string frame(1, '\x02');
    platform::local::AppendField(&frame, "[open(\"x\")]");
    ASSERT_TRUE(platform::local::WriteFrame(early.Get(), frame, 1000));
    EXPECT_EQ(platform::local::ReadFrame(early.Get(), &payload, 2000), platform::local::ReadResult::kClosed);
    // Neither raw connection may have reached the transaction handler.
    EXPECT_TRUE(server.Seen().empty());

    auto conv = Conversation::Connect("KOVLIN", "SYSTEM");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->Execute("[open(\"y\")]").outcome, Outcome::kAck);
}

TEST(DdeTest, APeerOfAnotherUserIsTurnedAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    RuntimeFolder folder;
    ServerThread server("KOVLIN", {"SYSTEM"});
    ASSERT_TRUE(server.Registered());
    auto servers = platform::dde::ListServers("KOVLIN");
    ASSERT_EQ(servers.size(), 1u);
    // Open the way to the socket for the other user, so that only the peer check stands in between.
    std::string dir = platform::local::PrivateRuntimeFolder(nullptr);
    // 0711 lets others pass through a folder without listing it, and connecting to a socket needs
    // write permission on it, hence 0666 below.
    ASSERT_EQ(::chmod(folder.Root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(servers[0].socketPath.c_str(), 0666), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it never runs the destructors that would
    // remove the folder or join a thread it does not have.
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be denied.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", servers[0].socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(11);
        std::string frame(1, '\x01');
        platform::local::AppendField(&frame, "1");
        platform::local::AppendField(&frame, "KOVLIN");
        platform::local::AppendField(&frame, "SYSTEM");
        platform::local::WriteFrame(fd, frame, 1000);
        std::string reply;
        // Any result but a whole frame counts as turned away, including a closed connection.
        auto r = platform::local::ReadFrame(fd, &reply, 3000);
        ::_exit(r == platform::local::ReadResult::kFrame ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.c_str(), 0700);
    // The exit status has a meaning only if the child ended normally and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no switch of user, 11: no connection, 12: answered";
    EXPECT_TRUE(server.Seen().empty());
}

}  // namespace
