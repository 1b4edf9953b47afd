// The program's line host without a main window's help: it is the line host while it lives, the lines
// post on its loop and register in its router, and what they show reaches the window lent to it, or
// nothing when there is none.
#include "app/routing/program_line_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/line_messages.h"
#include "terminal/status_lamps.h"
#include "tests/app/routing/line_host_window.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

TEST(ProgramLineHostTest, IsTheLineHostWhileItLivesOnItsLoopAndItsRouter) {
    platform::HeadlessEventLoop loop;
    EXPECT_EQ(GetLineHost().Loop(), nullptr);  // the default: a program without a loop
    {
        ProgramLineHost lines(loop);
        EXPECT_EQ(&GetLineHost(), &lines);
        EXPECT_EQ(GetLineHost().Loop(), &loop);
        EXPECT_EQ(&GetLineHost().Routes(), &lines.Router().Routes());
        {
            // A host installed after it stays when it goes.
            RecordingLineHost later;
            {
                ProgramLineHost inner(loop);
                SetLineHost(&later);
            }
            EXPECT_EQ(&GetLineHost(), &later);
        }
        SetLineHost(&lines);
    }
    EXPECT_EQ(GetLineHost().Loop(), nullptr);
}

// The lamp statics as the status bar leaves them: both lamps shown and dark.
class LampStatics {
  public:
    LampStatics() {
        g_nReceiveLampPane.store(5);
        g_nSendLampPane.store(6);
        g_bReceiveLampLit.store(false);
        g_bSendLampLit.store(false);
    }
    ~LampStatics() {
        g_nReceiveLampPane.store(-1);
        g_nSendLampPane.store(-1);
    }
};

TEST(ProgramLineHostTest, WhatTheLinesShowGoesToTheWindowWhileItIsLent) {
    platform::HeadlessEventLoop loop;
    ProgramLineHost lines(loop);
    LineHost& host = GetLineHost();
    RecordingWindow window;
    LampStatics lamps;

    // No window yet: texts go nowhere, a lamp is only marked lit, and no macro runs.
    host.ShowStatusText("nobody", kSoundNone);
    host.LightReceiveLamp();
    EXPECT_TRUE(g_bReceiveLampLit.load());
    EXPECT_FALSE(g_bSendLampLit.load());
    host.LightSendLamp();
    EXPECT_TRUE(g_bSendLampLit.load());
    EXPECT_FALSE(host.IsMacroRunning());

    g_bReceiveLampLit.store(false);
    g_bSendLampLit.store(false);
    lines.SetWindow(&window);
    host.ShowStatusText(Cp932("接続しました"), kSoundNone);
    host.ShowStatusMessage(line_ids::kCommReadError, kSoundCommError);
    host.LightReceiveLamp();
    host.LightSendLamp();
    host.LightSendLamp();
    EXPECT_EQ(window.texts,
              (std::vector<std::string>{"接続しました|-1", "通信読み込みエラー (CE %1) が発生しました|15"}));
    EXPECT_EQ(window.receiveLamps, 1);
    EXPECT_EQ(window.sendLamps, 2);
    // The window's status bar keeps the statics itself.
    EXPECT_FALSE(g_bReceiveLampLit.load());
    EXPECT_FALSE(g_bSendLampLit.load());
    EXPECT_FALSE(host.IsMacroRunning());
    window.macroRunning = true;
    EXPECT_TRUE(host.IsMacroRunning());

    lines.SetWindow(nullptr);
    host.ShowStatusText("gone", kSoundNone);
    EXPECT_EQ(window.texts.size(), 2u);
    EXPECT_FALSE(host.IsMacroRunning());
}

// Two COM terminals registered as their lines register them; the loop's handler stands where the main
// window's would and hands every message to the host's router.
class ProgramLineHostRoutingTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines = std::make_unique<ProgramLineHost>(loop);
        lines->SetWindow(&window);
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return lines->Router().HandleMessage(m).value_or(0); });
        for (auto* doc : {&first, &second}) {
            *doc = std::make_unique<CKvlDoc>();
            ASSERT_TRUE((*doc)->OnNewDocument());
            (*doc)->Emulator().SetEmulatorLink(&GetLineEmulatorLink());
            (*doc)->Line().m_line.bTelnet = false;  // a new terminal is a telnet one
            (*doc)->Line().m_line.hComm = 1000;     // stands for an open port; nothing is read from it
        }
        first->Line().m_line.nPort = 1;
        second->Line().m_line.nPort = 3;
        RegisterPortDocument(&GetLineHost().Routes().ports, 1, first.get());
        RegisterPortDocument(&GetLineHost().Routes().ports, 3, second.get());
    }
    void TearDown() override {
        for (auto* doc : {&first, &second}) {
            (*doc)->Line().m_line.hComm = -1;
            doc->reset();
        }
        loop.SetMessageHandler({});
        lines.reset();
        ProfileAppFixture::TearDown();
    }
    static void Pending(CKvlDoc& doc, const char* text) {
        doc.Line().m_line.nReceived = static_cast<int>(std::strlen(text));
        std::copy_n(text, doc.Line().m_line.nReceived, doc.Line().m_line.abReceive.data());
    }
    // Posted on the loop the line's threads are given, as they post.
    void Post(const platform::Message& message) {
        ASSERT_NE(GetLineHost().Loop(), nullptr);
        GetLineHost().Loop()->Post(message);
        loop.ProcessPending();
    }
    static std::string Screen(const CKvlDoc& doc, int count) {
        return std::string(doc.Screen().RowChars(Row(0)), static_cast<std::size_t>(count));
    }

    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    RecordingWindow window;
    std::unique_ptr<ProgramLineHost> lines;
    std::unique_ptr<CKvlDoc> first, second;
};

TEST_F(ProgramLineHostRoutingTest, ReceivedDataReachesOnlyTheTerminalOfItsPortAndLightsTheLamp) {
    EXPECT_EQ(FindPortDocument(&lines->Router().Ports(), 3), second.get());
    Pending(*first, "one");
    Pending(*second, "three");
    Post({WM_LINENOTIFY, 3, COMM_NOTIFY_DATA});
    EXPECT_EQ(Screen(*second, 5), "three");
    EXPECT_EQ(second->Line().m_line.nReceived, 0);
    EXPECT_EQ(first->Line().m_line.nReceived, 3);
    EXPECT_EQ(Screen(*first, 3), "   ");
    EXPECT_EQ(window.receiveLamps, 1);
    Post({WM_LINENOTIFY, 1, COMM_NOTIFY_RECEIVING});
    EXPECT_EQ(window.receiveLamps, 2);
}

TEST_F(ProgramLineHostRoutingTest, TheLinesStatusTextsAndLampsReachTheWindow) {
    struct Case {
        platform::Message message;
        const char* text;  // the window's last text afterwards, "" for none
        int sendLamps;
    };
    const Case cases[] = {
        {{WM_COMMERROR, COMM_ERROR_READ, 4}, "通信読み込みエラー (CE 4) が発生しました|15", 0},
        {{WM_COMMERROR, COMM_ERROR_WRITE, 0x10}, "通信書き込みエラー (CE 16) が発生しました|15", 0},
        {{WM_COMMERROR, 7, 1}, "", 0},  // no such error kind
        {{WM_TRANSFERNOTIFY, static_cast<uintptr_t>(XFER_NOTIFY_SENDING) << 16 | 9u, 0}, "", 1},
        {{WM_LINENOTIFY, 3, COMM_NOTIFY_CARRIER_ON}, "接続しました|-1", 0},
    };
    for (const Case& c : cases) {
        window.texts.clear();
        window.sendLamps = 0;
        Post(c.message);
        EXPECT_EQ(window.texts.empty() ? std::string() : window.texts.back(), c.text) << c.message.id;
        EXPECT_EQ(window.sendLamps, c.sendLamps) << c.message.id;
    }
    EXPECT_TRUE(second->m_bConnected);
    EXPECT_FALSE(first->m_bConnected);
}

}  // namespace
}  // namespace kvtest
