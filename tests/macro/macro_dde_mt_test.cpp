/*
 * Runs macro programs from their text, checking the DDE statements against a live server and the
 * box statements against a host that closes its box late or not at all. A DDE test first sets up a
 * private runtime folder, then starts the server on its own thread, and only then runs the macro,
 * which finds the server by service name. The box tests need no server: the run and a second
 * thread share one MacroContext, where hDoneEvent ends the wait and bAbort makes that end a stop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "platform/dde.h"
#include "platform/event_loop_headless.h"
#include "tests/macro/macro_run_fixture.h"

using namespace macro;

namespace {

// The runtime folder the servers' sockets live in, private to one test.
class RuntimeFolder {
  public:
    RuntimeFolder() {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/kv_macro_dde_XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    ~RuntimeFolder() {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(root_);
    }

  private:
    std::string root_;
};

// A small server of its own on a thread: service "MACROTEST", topic "T". It keeps what it was sent,
// refuses the item "refuse" and the command "no", and answers a request with the item's name said
// twice ("long" gets 300 bytes).
class TestServer {
  public:
    // The loop and the server live on the new thread's stack. The constructor blocks until
    // Register has answered, so a macro run afterwards finds the service already there.
    TestServer() {
        std::promise<bool> started;
        auto ready = started.get_future();
        thread_ = std::thread([this, &started] {
            platform::HeadlessEventLoop loop;
            platform::dde::Server server(loop);
            loop_ = &loop;
            std::string error;
            bool ok = server.Register(
                "MACROTEST", [](std::string_view topic) { return topic == "T"; },
                [this](const platform::dde::Transaction& t) {
                    std::lock_guard lock(mutex_);
                    std::string kind = t.kind == platform::dde::TransactionKind::kExecute ? "exec"
                                       : t.kind == platform::dde::TransactionKind::kPoke  ? "poke"
                                                                                           : "req";
                    seen_ += kind + "(" + t.item + "," + t.data + ") ";
                    const bool ack = t.item != "refuse" && t.data != "no";
                    return platform::dde::Reply{ack, t.item == "long" ? std::string(300, 'L') : t.item + t.item};
                },
                &error);
            started.set_value(ok);
            if (ok) {
                loop.Run();
                // Run can return while Quit is still executing on the other thread; this wait
                // keeps the loop alive until that call is over.
                quit_returned_.get_future().wait();
            }
            server.Unregister();
        });
        registered_ = ready.get();
    }
    ~TestServer() {
        // When registration failed the thread never enters Run and ends by itself, so loop_ may
        // already point at a destroyed loop.
        if (registered_) {
            loop_->Quit(0);
            quit_returned_.set_value();
        }
        thread_.join();
    }
    bool Registered() const { return registered_; }
    std::string Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::thread thread_;
    platform::HeadlessEventLoop* loop_ = nullptr;
    bool registered_ = false;
    std::promise<void> quit_returned_;
    std::mutex mutex_;
    std::string seen_;
};

}  // namespace

// An unknown topic or service gives channel 0 and the run goes on. In a macro string ^" stands for
// a quote, so the server sees [go("a b")]. The 300 bytes answered for "long" reach the macro as
// 255, and after DDETERMINATE the next conversation gets channel 1 again. Opening a conversation
// leaves no trace in Seen().
TEST(MacroDde, ConversationsWithAServer) {
    RuntimeFolder folder;
    TestServer server;
    ASSERT_TRUE(server.Registered());
    MacroRunOutcome out = RunMacroText("C = DDEINITIATE(\"MACROTEST\", \"T\")\n"
                                       "PRINT C; DDEINITIATE(\"MACROTEST\", \"other\"); DDEINITIATE(\"NOSUCHSERVICE\", \"T\")\n"
                                       "DDEEXECUTE C, \"[go(^\"a b^\")]\"\n"
                                       "DDEPOKE C, \"item\", \"data\"\n"
                                       "PRINT DDEREQUEST(C, \"ab\"); LEN(DDEREQUEST(C, \"long\"))\n"
                                       "DDETERMINATE C\n"
                                       "PRINT DDEINITIATE(\"MACROTEST\", \"T\")\n");
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, " 1 0 0\nabab 255\n 1\n");
    EXPECT_EQ(server.Seen(), "exec(,[go(\"a b\")]) poke(item,data) req(ab,) req(long,) ");
}

TEST(MacroDde, ChannelsAndFailures) {
    RuntimeFolder folder;
    TestServer server;
    ASSERT_TRUE(server.Registered());
    // Channels run from 1 to 10: the eleventh DDEINITIATE finds none free, and 0 and 11 are bad
    // numbers, while 1 and 2 are valid but not open. Each program is a run of its own, so no case
    // inherits a channel from the one before.
    struct Case {
        const char* program;
        int result;
    } cases[] = {
        {"FOR I = 1 TO 11\nC = DDEINITIATE(\"MACROTEST\", \"T\")\nNEXT\n", IDS_NO_FREE_CHANNEL},
        {"C = DDEINITIATE(\"MACROTEST\", \"T\")\nDDETERMINATE C\nDDEEXECUTE C, \"x\"\n", IDS_CHANNEL_NOT_OPEN},
        {"DDEEXECUTE 0, \"x\"\n", IDS_BAD_CHANNEL},
        {"DDEEXECUTE 11, \"x\"\n", IDS_BAD_CHANNEL},
        {"X = DDEREQUEST(2, \"x\")\n", IDS_CHANNEL_NOT_OPEN},
        {"DDETERMINATE 1\n", IDS_CHANNEL_NOT_OPEN},
        // What the server refuses is told.
        {"C = DDEINITIATE(\"MACROTEST\", \"T\")\nDDEEXECUTE C, \"no\"\n", IDS_DDE_ERROR},
        {"C = DDEINITIATE(\"MACROTEST\", \"T\")\nDDEPOKE C, \"refuse\", \"x\"\n", IDS_DDE_ERROR},
        {"C = DDEINITIATE(\"MACROTEST\", \"T\")\nX = DDEREQUEST(C, \"refuse\")\n", IDS_DDE_ERROR},
        {"C = DDEINITIATE(\"MACROTEST\", \"T\")\nDDEEXECUTE C\n", IDS_SYNTAX_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(RunMacroText(c.program).result, c.result) << c.program;
}

TEST(MacroDde, AConversationOfAFinishedRunIsGone) {
    RuntimeFolder folder;
    TestServer server;
    ASSERT_TRUE(server.Registered());
    // There is no DDETERMINATE here, so only the end of the run can have freed channel 1.
    MacroRunOutcome first = RunMacroText("C = DDEINITIATE(\"MACROTEST\", \"T\")\n");
    ASSERT_EQ(first.result, MR_END);
    // A new run starts with every channel free.
    EXPECT_EQ(RunMacroText("DDEEXECUTE 1, \"x\"\n").result, IDS_CHANNEL_NOT_OPEN);
}

namespace {

// Shows every box on a thread of its own, as the program's window would, and closes it after a while.
class SlowBoxHost : public CapturingMacroHost {
  public:
    explicit SlowBoxHost(MacroContext* ctx, bool closes) : ctx_(ctx), closes_(closes) {}
    ~SlowBoxHost() override {
        // The thread uses ctx_, so it must finish before the context goes. The host is declared
        // after the context in the tests and is therefore destroyed first.
        if (closer_.joinable()) closer_.join();
    }
    int OnMacroRequest(int code, intptr_t) override { return code == MRQ_MSGBOX_RESULT ? 7 : 0; }
    int OnMacroRequestRecord(int code, MacroRequestRecord&) override {
        // The request returns at once and the waiting is left to the run. A host can close only
        // one box, since assigning over a thread that is still joinable terminates the process.
        if (code == MRQ_MSGBOX_SHOW && closes_)
            closer_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ctx_->hDoneEvent.Set();
            });
        return 0;
    }
    MacroContext* ctx_;
    bool closes_;
    std::thread closer_;
};

// Each step runs only if the one before gave 0, so the first other code is what comes back,
// whether a load error, a label error or the way the program ended.
int RunWith(MacroContext& ctx, std::string_view text) {
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    int r = interp.LoadMacroText("t.mac", text, counter);
    if (r == 0) r = interp.ScanLabels();
    if (r == 0) r = interp.ExecuteProgram();
    return r;
}

}  // namespace

TEST(MacroBoxes, TheRunWaitsForTheBoxToClose) {
    MacroContext ctx;
    SlowBoxHost host(&ctx, true);
    ctx.host = &host;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunWith(ctx, "PRINT MSGBOX(\"q\", 4)\n"), MR_END);
    // The box closes after 100 ms; the bound of 90 leaves some slack while still showing that the
    // run did not go straight on.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(host.printed, " 7\n");
    EXPECT_TRUE(ctx.hDoneEvent.IsSet());
}

TEST(MacroBoxes, AStopEndsTheWaitForABox) {
    MacroContext ctx;
    SlowBoxHost host(&ctx, false);
    ctx.host = &host;
    std::thread stopper([&ctx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The flag must be up before the event is set, or the run could wake, see no stop and
        // carry on as if the box had closed.
        ctx.bAbort.store(true);
        ctx.hDoneEvent.Set();
    });
    EXPECT_EQ(RunWith(ctx, "X = LISTBOXDO(\"t\")\nPRINT \"not here\"\n"), IDS_MACRO_ABORTED);
    // The thread holds ctx by reference and must be joined before either goes out of scope.
    stopper.join();
    EXPECT_EQ(host.printed, "");
}
