// A telnet terminal on a real loopback connection whose socket events reach it through the main
// window's router, as in the program, with the read reports on the way counted.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/routing/line_router.h"
#include "terminal/line_messages.h"
#include "tests/platform/loop_turns.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {

class RoutedTelnetFixture : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler([this](const platform::Message& m) {
            if (m.id == WM_SOCKETNOTIFY && (m.lParam & 0xFFFF) == FD_READ) ++readReports;
            return router.HandleMessage(m).value_or(0);
        });
    }

    // The terminal (made when there is none) connected to the listener anew; the accepted end in `peer`.
    void ConnectTerminal() {
        ClosePeer();
        if (!doc) {
            ASSERT_TRUE(listener.ok()) << listener.Error();
            doc = std::make_unique<CKvlDoc>();
            ASSERT_TRUE(doc->OnNewDocument());
            MakeTelnetTerminal(*doc, std::to_string(listener.port()));
        }
        RecordingAttempt attempt;
        ASSERT_TRUE(doc->Line().StartTelnetLookup("127.0.0.1", &attempt));
        ASSERT_TRUE(RunUntil(loop, [&] { return attempt.Ended(); }));
        ASSERT_EQ(attempt.connects, 1);
        peer = listener.Accept(5000);
        ASSERT_GE(peer, 0);
    }
    void ClosePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }

    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    TelnetLineHost lines;
    Listener listener;
    std::unique_ptr<CKvlDoc> doc;
    int peer = -1;
    int readReports = 0;
};

}  // namespace kvtest
