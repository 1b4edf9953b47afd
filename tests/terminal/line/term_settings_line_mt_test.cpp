// The settings command on a terminal whose COM line is open (the far end a pseudo-terminal): the
// serial settings reach the open port, the connection kind and the port stay, and the document lock is
// free for the other threads while the sheet is open.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/routing/line_router.h"
#include "platform/document.h"
#include "platform/event_loop_headless.h"
#include "terminal/term_settings.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace std::chrono_literals;
using namespace term_settings;

constexpr int kPort = 3;

class SettingsOnOpenLineTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        ASSERT_TRUE(app_->WriteProfileInt("ModemA", "Port", kPort));
        ASSERT_TRUE(app_->WriteProfileInt("ModemB", "Port", 5));
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        doc->Line().m_line.pModemLines = &modem;
        ASSERT_TRUE(doc->Line().OpenComPort());
        ASSERT_TRUE(RunUntil(loop, [&] { return doc->m_bConnected; }));
    }
    void TearDown() override {
        SetSheetRunner(nullptr);
        LineFixture::TearDown();
    }
    // The sheet: `edit` changes the record while it is open; OK.
    void Run(std::function<void(TermSettingsRecord&)> edit) {
        SetSheetRunner([edit](CKvlDoc&, TermSettingsRecord& r, int, int* lastPage) {
            edit(r);
            *lastPage = 0;
            return true;
        });
        doc->OnTermSettings();
    }
    speed_t Speed() {
        struct termios t {};
        EXPECT_EQ(tcgetattr(pty.Slave(), &t), 0);
        return cfgetospeed(&t);
    }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    peers::PtyPair pty;
    FakeModemLines modem;
};

TEST_F(SettingsOnOpenLineTest, SpeedReachesTheOpenPortBothWays) {
    Run([](TermSettingsRecord& r) {
        EXPECT_TRUE(r.line.bLineOpen);
        r.line.nSpeedIndex = 16;
    });
    EXPECT_EQ(doc->m_wSpeed, kSpeed115200);
    EXPECT_EQ(Speed(), B115200);
    Run([](TermSettingsRecord& r) {
        EXPECT_EQ(r.line.nSpeedIndex, 16);
        r.line.nSpeedIndex = 6;
    });
    EXPECT_EQ(doc->m_wSpeed, 9600);
    EXPECT_EQ(Speed(), B9600);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SettingsOnOpenLineTest, AnOpenLineKeepsItsKindAndItsPortUntilTheNextConnection) {
    Run([](TermSettingsRecord& r) {
        r.line.nKind = CONN_TELNET;
        r.line.nModemProfile = 1;
    });
    EXPECT_EQ(doc->GetConnectionKind(), CONN_COM);
    EXPECT_EQ(doc->m_nModemProfile, 1);
    EXPECT_EQ(doc->m_aModem.nPort, 5);
    EXPECT_EQ(doc->Line().m_line.nPort, kPort);
    EXPECT_TRUE(doc->IsLineOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ポートの変更は、次にオンラインになったときに有効になります。");
    EXPECT_EQ(ui.icons[0], MsgIcon::Exclamation);
}

// The macro thread takes the document lock to read the screen; a transfer's thread and the receive
// thread go on beside it. None of them may find the lock held while the user looks at the sheet.
TEST_F(SettingsOnOpenLineTest, OtherThreadsTakeTheDocumentLockWhileTheSheetIsOpen) {
    std::atomic<bool> locked{false};
    bool tookLock = false;
    bool received = false;
    Run([&](TermSettingsRecord&) {
        std::thread macro([&] {
            platform::DocumentsLocked lock;
            locked = true;
        });
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!locked && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        tookLock = locked;
        if (!locked) platform::UnlockDocuments();  // let the thread end; the test has failed anyway
        macro.join();
        // The line goes on too: what the far end sends is taken while the sheet is open.
        ASSERT_TRUE(pty.Write("hello", 1000));
        received = RunUntil(loop, [&] { return lines.received == "hello"; });
    });
    EXPECT_TRUE(tookLock);
    EXPECT_TRUE(received);
}

}  // namespace
}  // namespace kvtest
