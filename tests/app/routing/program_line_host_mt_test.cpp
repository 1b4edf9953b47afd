// A terminal's COM line on a pseudo-terminal with the program's line host and no main window: the line
// registers in the host's router, its receive thread posts on the host's loop, the carrier and the
// host's text reach the terminal, and the status text reaches the window lent to the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/routing/program_line_host.h"
#include "platform/event_loop_headless.h"
#include "terminal/line_messages.h"
#include "tests/app/routing/line_host_window.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

constexpr int kPort = 4;

class ProgramLineHostLineTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines = std::make_unique<ProgramLineHost>(loop);
        lines->SetWindow(&window);
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return lines->Router().HandleMessage(m).value_or(0); });
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Emulator().SetEmulatorLink(&GetLineEmulatorLink());
        doc->m_line.bTelnet = false;  // a new terminal is a telnet one
        doc->m_line.nPort = kPort;
        doc->m_line.pModemLines = &modem;
    }
    void TearDown() override {
        doc.reset();
        loop.SetMessageHandler({});
        lines.reset();
        ProfileAppFixture::TearDown();
    }
    bool Run(const std::function<bool()>& done) { return RunUntil(loop, done); }

    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    RecordingWindow window;
    std::unique_ptr<ProgramLineHost> lines;
    peers::PtyPair pty;
    // Outlives the document, whose receive thread reads it until the document goes.
    FakeModemLines modem;
    std::unique_ptr<CKvlDoc> doc;
};

TEST_F(ProgramLineHostLineTest, ALineRunsOnTheHostAloneFromOpeningToClosing) {
    ASSERT_TRUE(doc->OpenComPort());
    EXPECT_EQ(FindPortDocument(&lines->Router().Ports(), kPort), doc.get());
    // The receive thread's first carrier report comes back through the host's loop and router.
    ASSERT_TRUE(Run([&] { return doc->m_bConnected; }));
    EXPECT_EQ(window.texts, std::vector<std::string>{"接続しました|-1"});

    ASSERT_TRUE(pty.Write("hello", 1000));
    ASSERT_TRUE(Run([&] { return std::string(doc->Screen().RowChars(Row(0)), 5) == "hello"; }));
    EXPECT_GE(window.receiveLamps, 1);

    doc->ClosePort();
    EXPECT_EQ(lines->Router().Ports().nCount, 0);
    EXPECT_EQ(FindPortDocument(&lines->Router().Ports(), kPort), nullptr);
}

TEST_F(ProgramLineHostLineTest, APortThatWillNotOpenSoundsTheCommunicationErrorThroughTheWindow) {
    ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), "/nonexistent/kv-port"));
    EXPECT_FALSE(doc->OpenComPort());
    EXPECT_EQ(window.sounds, std::vector<int>{kSoundCommError});
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(FindPortDocument(&lines->Router().Ports(), kPort), nullptr);
}

}  // namespace
}  // namespace kvtest
