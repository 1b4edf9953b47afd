// The whole road of a telnet login: the Connect command dials the access point, the connecting dialog
// looks the host up and connects, and the automatic login answers a scripted prompt server of the
// test's own over loopback (user and password prompts, a half-second pause before the password), with
// the negotiation traced on the terminal and the password on no screen, trace or status text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "app/routing/line_router.h"
#include "terminal/connect_host.h"
#include "terminal/global_settings.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

constexpr const char* kUser = "kvuser";
constexpr const char* kPassword = "pw-Secret9";

// The connect host of a program without windows, with the telnet attempt and the login wired in.
class TelnetConnectHost : public ConnectHost {
  public:
    TelnetConnectHost() { SetConnectHost(this); }
    ~TelnetConnectHost() override { SetConnectHost(nullptr); }
    bool StartTelnetLookup(CKvlDoc& doc, std::string_view host) override {
        return StartDialTelnetLookup(doc, host);
    }
    void CancelTelnetLookup(CKvlDoc& doc) override { CancelDialTelnetAttempt(doc); }
    void StartAutoLogin(CKvlDoc& doc, int ap) override { doc.Line().StartAutoLogin(ap); }
};

// A host that asks for a user and a password and records the answers. Telnet commands are skipped, a
// NUL after CR too; a line ends at CR.
class PromptServer {
  public:
    PromptServer() {
        thread_ = std::thread([this] { Serve(); });
    }
    ~PromptServer() {
        stop_ = true;
        thread_.join();
    }
    const Listener& Listening() const { return listener_; }
    uint16_t Port() const { return listener_.port(); }
    std::string User() {
        std::lock_guard lock(mutex_);
        return user_;
    }
    std::string Password() {
        std::lock_guard lock(mutex_);
        return password_;
    }
    // Milliseconds between the user's line and the first byte of the password's.
    long PasswordDelayMs() const { return delay_.load(); }
    bool Done() const { return done_.load(); }

  private:
    bool ReadByte(int fd, uint8_t* b) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            return ::recv(fd, b, 1, 0) == 1;
        }
        return false;
    }
    // The next line of text, telnet commands left out.
    bool ReadLine(int fd, std::string* line, std::chrono::steady_clock::time_point* first) {
        line->clear();
        uint8_t b = 0;
        bool any = false;
        while (ReadByte(fd, &b)) {
            if (b == 255) {
                uint8_t verb = 0, option = 0;
                if (!ReadByte(fd, &verb)) return false;
                if (verb >= 251 && !ReadByte(fd, &option)) return false;
                continue;
            }
            if (b == 0 || b == '\n') continue;
            if (!any && first != nullptr) *first = std::chrono::steady_clock::now();
            any = true;
            if (b == '\r') return true;
            *line += static_cast<char>(b);
        }
        return false;
    }
    void Serve() {
        const int fd = listener_.Accept(10000);
        if (fd < 0) return;
        // The client speaks first (its negotiation); the prompt comes once it is connected.
        uint8_t b = 0;
        for (int i = 0; i < 3; ++i) ReadByte(fd, &b);  // IAC DO SUPPRESS-GO-AHEAD
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string banner = "Kovlin test host\r\nlogin: ";
        ::send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
        std::string user, password;
        std::chrono::steady_clock::time_point userEnd, passwordStart;
        if (ReadLine(fd, &user, nullptr)) {
            userEnd = std::chrono::steady_clock::now();
            // The password prompt in two pieces.
            ::send(fd, "Pass", 4, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::send(fd, "word: ", 6, MSG_NOSIGNAL);
            if (ReadLine(fd, &password, &passwordStart)) {
                delay_ =
                    std::chrono::duration_cast<std::chrono::milliseconds>(passwordStart - userEnd).count();
                const std::string welcome = "\r\nWelcome, " + user + "\r\n$ ";
                ::send(fd, welcome.data(), welcome.size(), MSG_NOSIGNAL);
            }
        }
        {
            std::lock_guard lock(mutex_);
            user_ = user;
            password_ = password;
        }
        done_ = true;
        while (!stop_ && ReadByte(fd, &b)) {
        }
        ::close(fd);
    }

    Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<long> delay_{-1};
    std::mutex mutex_;
    std::string user_, password_;
};

class AutoLoginPeerTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        lines.realEmulator = true;
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        ASSERT_TRUE(server.Listening().ok()) << server.Listening().Error();
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, std::to_string(server.Port()));
        doc->m_nKanjiCode = KANJI_SJIS;
        doc->m_astrApHost[0] = "127.0.0.1";
        doc->m_anApLoginCommand[0] = 1;
        doc->m_astrLoginCommand[0] = "[login:]$I'[Password:]*$P'";
        doc->m_strUserId = kUser;
        doc->m_strPassword = kPassword;
        doc->m_bRedial = false;
    }
    void TearDown() override {
        g_bPrintTelnetOptions = false;
        doc.reset();
        ProfileAppFixture::TearDown();
    }

    PromptServer server;
    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    TelnetLineHost lines;
    TelnetConnectHost connect;
    std::unique_ptr<CKvlDoc> doc;
};

TEST_F(AutoLoginPeerTest, ConnectsAndAnswersBothPromptsWithThePause) {
    g_bPrintTelnetOptions = true;
    doc->m_bLocalEcho = true;
    ASSERT_TRUE(doc->Emulator().SetEmulation(EMU_TTY));
    doc->Line().OnConnect();
    ASSERT_TRUE(RunUntil(loop, [&] { return doc->m_bAutoLoginRunning; }))
        << ::testing::PrintToString(lines.log);
    EXPECT_TRUE(doc->m_bConnected);
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
    ASSERT_TRUE(RunUntil(loop, [&] { return !doc->m_bAutoLoginRunning; }));
    ASSERT_TRUE(RunUntil(loop, [&] { return server.Done(); }));
    EXPECT_EQ(server.User(), kUser);
    EXPECT_EQ(server.Password(), kPassword);
    // The asterisk before $P waits half a second after the prompt.
    EXPECT_GE(server.PasswordDelayMs(), 450);
    EXPECT_FALSE(doc->m_bBusy);
    RunUntil(
        loop, [&] { return false; }, 100);

    const std::vector<std::string> finished = lines.Entries("status:オート ログインが終了しました");
    EXPECT_EQ(finished.size(), 1u);
    // The negotiation was shown, the ID echoed; the password on no screen, trace or status.
    std::string shown;
    for (const std::string& entry : lines.log) {
        EXPECT_EQ(entry.find(kPassword), std::string::npos) << entry;
        shown += entry;
    }
    EXPECT_NE(shown.find("[Sent will TERMINAL TYPE]"), std::string::npos);
    EXPECT_NE(shown.find(std::string("show:") + kUser), std::string::npos);
    EXPECT_EQ(lines.received.find(kPassword), std::string::npos);
    for (int line = 0; line <= doc->Screen().RingLastLine(); ++line)
        EXPECT_EQ(std::string(doc->Screen().GetLineText(RingLine(line)), 80).find(kPassword),
                  std::string::npos);
}

TEST_F(AutoLoginPeerTest, ALoginPromptThatNeverComesKeepsTheLoginOpen) {
    doc->m_astrLoginCommand[0] = "[Username:]$I'";
    doc->Line().OnConnect();
    ASSERT_TRUE(RunUntil(loop, [&] { return doc->m_bAutoLoginRunning; }));
    // The host asks for "login:", which is not what the command waits for.
    RunUntil(
        loop, [&] { return false; }, 400);
    EXPECT_TRUE(doc->m_bAutoLoginRunning);
    EXPECT_TRUE(doc->m_bBusy);
    ASSERT_NE(doc->Line().m_pAutoLoginDlg, nullptr);
    EXPECT_TRUE(doc->Line().m_pAutoLoginDlg->IsWaiting());
    doc->Line().m_pAutoLoginDlg->Cancel();
    EXPECT_FALSE(doc->m_bAutoLoginRunning);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_TRUE(doc->m_bConnected);
}

}  // namespace
}  // namespace kvtest
