// A macro's SENDTEXT through the program's macro host to the text sender of its terminal, connected
// over telnet to a loopback host: the host hears the lines the macro asked for, and the macro waits
// until the send has ended (sent whole, stopped, failed at once), its terminal has gone or the macro
// was stopped; never longer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/routing/program_line_host.h"
#include "app/routing/program_macro_host.h"
#include "editor/text_sender.h"
#include "platform/archive.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_messages.h"
#include "tests/app/routing/macro_host_window.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

std::string Message(unsigned id) {
    return Utf8(resources::LoadString(id));
}

// The far end of the connection: it keeps what it hears (telnet's NUL after a bare CR left out) and,
// when told, answers each line with LF, the wait character of a terminal in wait mode.
class LoopbackHost {
  public:
    explicit LoopbackHost(int fd) : fd_(fd), thread_([this] { Serve(); }) {}
    ~LoopbackHost() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string Heard() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.clear();
    }
    std::atomic<bool> echo{false};

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            int lines = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == '\0') continue;
                    heard_.push_back(buf[i]);
                    if (buf[i] == '\r') ++lines;
                }
            }
            if (echo)
                for (int i = 0; i < lines; ++i) (void)!::write(fd_, "\n", 1);
        }
    }

    int fd_;
    mutable std::mutex mutex_;
    std::string heard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The program's text sending without its window: senders made on the terminal, kept until the test
// ends. The end of a send is told as the program tells it (the default TextSendEnded).
class HeadlessTextSend : public TextSendHost {
  public:
    explicit HeadlessTextSend(std::string folder) : folder_(std::move(folder)) { SetTextSendHost(this); }
    ~HeadlessTextSend() override { SetTextSendHost(nullptr); }
    std::string MakeTextPath(std::string_view name) override { return folder_ + std::string(name); }
    // The file box: the file it gives, none when it was cancelled.
    std::optional<std::string> AskTextFile(CKvlDoc&) override { return chosen; }
    bool CreateTextSender(CKvlDoc& doc, const TextSendRequest& request) override {
        if (refuse) return false;
        TextSendFormat none;
        senders.push_back(std::make_unique<CTextSender>(doc, request, none, display_));
        senders.back()->Start();
        return true;
    }
    std::vector<std::unique_ptr<CTextSender>> senders;
    // No sender can be made (its window could not be had).
    bool refuse = false;
    std::optional<std::string> chosen;

  private:
    std::string folder_;
    TextSendDisplay display_;
};

// The connect host's macro calls answered by the macro host, as the program's connect host does.
class MacroConnectHost : public ConnectHost {
  public:
    explicit MacroConnectHost(ProgramMacroHost& macro) : macro_(macro) { SetConnectHost(this); }
    ~MacroConnectHost() override { SetConnectHost(nullptr); }
    int MacroPendingOp(const CKvlDoc& doc) override { return macro_.PendingOp(doc); }
    void SetMacroDoneEvent() override { macro_.OperationDone(); }
    void SetMacroOpResult(int result) override { macro_.SetOpResult(result); }

  private:
    ProgramMacroHost& macro_;
};

// A terminal that goes tells the macro host, as the program's terminal host does.
class ClosingTerminalHost : public ScriptedTerminalHost {
  public:
    void OnTerminalDestroyed(CKvlDoc* doc) override {
        if (macro) macro->TerminalClosing(doc);
    }
    ProgramMacroHost* macro = nullptr;
};

// One terminal and its far end, the program's hosts around them, and a macro host to run on it.
class Rig {
  public:
    Rig() {
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return lines.Router().HandleMessage(m).value_or(0); });
        lines.SetMacroHost(&host);
        ui.macro = &host;
        EXPECT_TRUE(listener.ok()) << listener.Error();
        doc = std::make_unique<CKvlDoc>();
        EXPECT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, std::to_string(listener.port()));
        doc->m_bWaitForChar = false;
        doc->m_chWaitChar = '\n';
        doc->m_wLineDelay = 0;
        doc->m_wCharDelay = 0;
    }
    ~Rig() {
        if (host.IsMacroRunning()) {
            host.AbortMacro();
            RunToEnd();
        }
        texts.senders.clear();
        doc.reset();
        peer.reset();
        lines.SetMacroHost(nullptr);
        loop.SetMessageHandler({});
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void Connect() {
        RecordingAttempt attempt;
        ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
        ASSERT_TRUE(RunUntil(
            loop, [&] { return attempt.Ended(); }, 5000));
        ASSERT_EQ(attempt.connects, 1);
        const int fd = listener.Accept(5000);
        ASSERT_GE(fd, 0);
        peer = std::make_unique<LoopbackHost>(fd);
        // The terminal's option offers at the start are not the text.
        RunUntil(
            loop, [] { return false; }, 200);
        peer->Forget();
    }
    std::string Write(const std::string& name, std::string_view text) {
        WriteFileBytes(folder / name, text);
        return folder / name;
    }
    bool Heard(const std::string& text, int ms = 5000) {
        return RunUntil(
            loop, [&] { return peer->Heard() == text; }, ms);
    }
    // Runs the loop until the macro's end was told.
    bool RunToEnd() {
        return RunUntil(
            loop, [this] { return !host.IsMacroRunning(); }, 10000);
    }
    CTextSender* Sender() { return texts.senders.empty() ? nullptr : texts.senders.back().get(); }

    TempFolder folder{"macro_sendtext"};
    ClosingTerminalHost ui;
    platform::HeadlessEventLoop loop;
    ShowingLineHost lines{loop};
    RecordingMacroWindow window{loop, folder.Path()};
    ProgramMacroHost host{loop, window};
    MacroConnectHost connect{host};
    HeadlessTextSend texts{folder.Path()};
    Listener listener;
    std::unique_ptr<CKvlDoc> doc;
    std::unique_ptr<LoopbackHost> peer;
};

using MacroSendTextTest = ProfileAppFixture;

const char kText[] = "one\r\ntwo\r\nthree\r\n";

TEST_F(MacroSendTextTest, TheMacroGoesOnOnceTheSendHasEndedAndLearnsHowItEnded) {
    enum Action { kNone, kStopAfterFirstLine };
    struct Case {
        const char* name;
        const char* macro;
        bool waitMode;  // the terminal waits for the host's LF after each line
        Action action;
        std::string heard;  // everything the host heard
        std::string shown;  // the macro's PRINTs
        bool fileKept;
    };
    const Case cases[] = {
        // Without the wait, END would leave before the host answered the first line.
        {"sent whole from the second line on, in wait mode",
         "R = SENDTEXT(\"t.txt\", 0, 2)\r\nSEND \"END\"\r\nPRINT R\r\n", true, kNone, "two\rthree\rEND\r",
         " 1\r", true},
        {"sent whole, then deleted", "SENDTEXT \"t.txt\", 2\r\nSEND \"END\"\r\nPRINT \"after\"\r\n", false,
         kNone, "one\rtwo\rthree\rEND\r", "after\r", false},
        {"stopped after the first line: not sent whole, not deleted",
         "PRINT SENDTEXT(\"t.txt\", 2)\r\nSEND \"END\"\r\n", true, kStopAfterFirstLine, "one\rEND\r", " 0\r",
         true},
        {"every line skipped", "PRINT SENDTEXT(\"t.txt\", 0, 9)\r\n", false, kNone, "", " 1\r", true},
        {"no name: the file chosen in the box", "PRINT SENDTEXT(\"\")\r\n", false, kNone, "one\rtwo\rthree\r",
         " 1\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.Connect();
        r.peer->echo = c.waitMode && c.action == kNone;
        r.texts.chosen = r.folder / "t.txt";
        r.doc->m_bWaitForChar = c.waitMode;
        const std::string file = r.Write("t.txt", kText);
        r.Write("s.mac", c.macro);
        ASSERT_TRUE(r.host.StartMacro("s.mac", false, r.doc.get()));
        if (c.action == kStopAfterFirstLine) {
            ASSERT_TRUE(r.Heard("one\r"));
            // The macro still waits for the send it started.
            RunUntil(
                r.loop, [] { return false; }, 100);
            EXPECT_TRUE(r.host.IsMacroRunning());
            EXPECT_EQ(r.lines.shown, "");
            ASSERT_NE(r.Sender(), nullptr);
            r.Sender()->Stop();
        }
        ASSERT_TRUE(r.RunToEnd());
        EXPECT_EQ(r.window.status.back(), Message(16853) + "|21");
        EXPECT_TRUE(r.Heard(c.heard, 1000)) << r.peer->Heard();
        EXPECT_EQ(r.lines.shown, c.shown);
        EXPECT_EQ(std::filesystem::exists(file), c.fileKept);
        EXPECT_FALSE(r.doc->m_bBusy);
    }
}

TEST_F(MacroSendTextTest, ASendThatCannotStartEndsTheWaitAtOnce) {
    struct Case {
        const char* name;
        bool connected;
        bool refused;  // the program can make no sender
        const char* macro;
        std::string status;  // "%s" the macro file
        std::string shown;
        unsigned box;  // a message box of the sender, 0 none
    };
    const Case cases[] = {
        {"a file that is not there", true, false, "PRINT SENDTEXT(\"absent.txt\")\r\n",
         Message(16853) + "|21", " 0\r", 18209},
        {"an empty file", true, false, "PRINT SENDTEXT(\"empty.txt\")\r\n", Message(16853) + "|21", " 0\r",
         18211},
        {"no name and the file box cancelled", true, false, "SENDTEXT \"\"\r\n",
         "%s(1): " + Message(17929) + "|22", "", 0},
        {"no sender can be made", true, true, "SENDTEXT \"t.txt\"\r\n", "%s(1): " + Message(17929) + "|22",
         "", 0},
        {"a terminal not connected", false, false, "SENDTEXT \"t.txt\"\r\n",
         "%s(1): " + Message(17946) + "|22", "", 0},
        {"as a function, a terminal not connected", false, false, "PRINT SENDTEXT(\"t.txt\")\r\n",
         Message(16853) + "|21", " 0\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.connected) r.Connect();
        r.texts.refuse = c.refused;
        r.Write("t.txt", kText);
        r.Write("empty.txt", "");
        const std::string mac = r.Write("s.mac", c.macro);
        ASSERT_TRUE(r.host.StartMacro("s.mac", false, r.doc.get()));
        ASSERT_TRUE(r.RunToEnd());
        std::string status = c.status;
        if (std::size_t at = status.find("%s"); at != std::string::npos) status.replace(at, 2, mac);
        EXPECT_EQ(r.window.status.back(), status);
        EXPECT_EQ(r.lines.shown, c.shown);
        if (c.box != 0) {
            ASSERT_EQ(r.ui.messages.size(), 1u);
            std::string text = Message(c.box);
            text.replace(text.find("%1"), 2, r.folder / (c.box == 18209 ? "absent.txt" : "empty.txt"));
            EXPECT_EQ(r.ui.messages[0], text);
        }
        EXPECT_FALSE(r.doc->m_bBusy);
    }
}

TEST_F(MacroSendTextTest, AStopOrTheTerminalGoingEndsTheWaitOfASendThatGoesOn) {
    for (bool closeTerminal : {false, true}) {
        SCOPED_TRACE(closeTerminal ? "the terminal closes" : "the macro is stopped");
        Rig r;
        r.Connect();
        r.doc->m_bWaitForChar = true;  // the host never answers: the send would go on for ever
        r.Write("t.txt", kText);
        const std::string mac = r.Write("s.mac", "SENDTEXT \"t.txt\"\r\nPRINT \"after\"\r\n");
        ASSERT_TRUE(r.host.StartMacro("s.mac", false, r.doc.get()));
        ASSERT_TRUE(r.Heard("one\r"));
        if (closeTerminal) {
            r.doc.reset();
            ASSERT_TRUE(r.RunToEnd());
            // The wait ended without the terminal: the next statement has none to show its text on.
            EXPECT_EQ(r.window.status.back(), mac + "(2): " + Message(17947) + "|22");
        } else {
            r.host.AbortMacro();
            ASSERT_TRUE(r.RunToEnd());
            EXPECT_EQ(r.window.status.back(), mac + "(1): " + Message(17928) + "|22");
            // The send is the terminal's: it goes on after the macro.
            ASSERT_NE(r.Sender(), nullptr);
            EXPECT_FALSE(r.Sender()->IsFinished());
            EXPECT_TRUE(r.doc->m_bBusy);
        }
        EXPECT_EQ(r.lines.shown, "");
    }
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

// A terminal file as the program saves it, holding a password.
std::string TerminalFileWithPassword() {
    CKvlDoc term;
    EXPECT_TRUE(term.OnNewDocument());
    term.m_strPassword = "secret";
    term.m_strUserId = "someone";
    term.SeedPasswordFiller();
    platform::ArchiveWriter out;
    term.Serialize(out);
    return out.Bytes();
}

// Sent or opened by the program's own runs: the check is the program's host's, and no start-up has to
// install it.
TEST_F(MacroSendTextTest, ATerminalFileWithAPasswordGoesToTheHostOnlyWhereThePasswordIsAllowed) {
    struct Case {
        const char* name;
        bool sends;  // SENDTEXT, else OPEN for reading
    };
    for (const Case& c : {Case{"sent", true}, Case{"opened", false}}) {
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (allowed ? ", /AllowPassword" : ", without /AllowPassword"));
            Rig r;
            r.Connect();
            r.window.password_allowed = allowed;
            // Under another name too: the file's contents decide, not its name.
            const std::string file = r.Write("t.txt", TerminalFileWithPassword());
            const std::string use = c.sends ? "SENDTEXT \"t.txt\"" : "OPEN \"" + file + "\" FOR INPUT AS #1\r\nCLOSE #1";
            const std::string mac = r.Write("s.mac", use + "\r\nPRINT \"after\"\r\n");
            ASSERT_TRUE(r.host.StartMacro("s.mac", false, r.doc.get()));
            ASSERT_TRUE(r.RunToEnd());
            if (allowed) {
                EXPECT_EQ(r.window.status.back(), Message(16853) + "|21");
                EXPECT_EQ(r.lines.shown, "after\r");
                if (c.sends) {
                    EXPECT_TRUE(RunUntil(
                        r.loop, [&] { return r.peer->Heard().size() > 100; }, 5000));
                }
            } else {
                EXPECT_EQ(r.window.status.back(), mac + "(1): " + Message(18306) + "|22");
                EXPECT_EQ(r.lines.shown, "");
                RunUntil(
                    r.loop, [] { return false; }, 200);
                EXPECT_EQ(r.peer->Heard(), "");
                EXPECT_EQ(r.Sender(), nullptr);
            }
            EXPECT_TRUE(std::filesystem::exists(file));
            EXPECT_FALSE(r.doc->m_bBusy);
        }
    }
}

}  // namespace
}  // namespace kvtest
