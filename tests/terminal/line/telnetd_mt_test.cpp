// A telnet terminal against a real server: inetutils-telnetd on a loopback connection, running a
// login script of the test's own that reports the terminal type it was given and then echoes every
// byte (the pseudo-terminal in raw mode, so that the bytes pass unchanged).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "app/routing/line_router.h"
#include "terminal/global_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/telnet_test_support.h"

namespace kvtest {
namespace {

constexpr const char* kEchoScript =
    "#!/bin/sh\n"
    "stty raw -echo -iexten 2>/dev/null\n"
    "printf 'TERM=%s\\r\\n' \"$TERM\"\n"
    "exec cat\n";

class TelnetdTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        if (TelnetdPeer::Path().empty()) GTEST_SKIP() << "inetutils-telnetd is not installed";
        script = std::make_unique<TempFolder>("telnetd");
        scriptPath = *script / "login.sh";
        WriteFileBytes(scriptPath, kEchoScript);
        ::chmod(scriptPath.c_str(), 0755);

        lines.loop = &loop;
        lines.routes = &router.Routes();
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        // The emulator's part here: the telnet machine over every received byte, the data bytes kept.
        lines.emulator = [this](CKvlDoc& d, char* out, int outSize, const uint8_t* in, int count) {
            int n = 0;
            for (int i = 0; i < count; ++i) {
                const int verdict = d.Line().HandleTelnetCommand(in[i]);
                if (verdict == 1) continue;
                const char c = verdict == 2 ? '\xff' : static_cast<char>(in[i]);
                data += c;
                if (n < outSize) out[n++] = c;
            }
            return n;
        };
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        MakeTelnetTerminal(*doc, "23");
        doc->m_nKanjiCode = KANJI_SJIS;
        doc->m_nEmulation = EMU_VT100;
    }
    void TearDown() override {
        g_bPrintTelnetOptions = false;
        doc.reset();
        peer.reset();
        script.reset();
        ProfileAppFixture::TearDown();
    }

    // Starts the server and connects to it; true once the login script has reported the terminal type.
    bool ConnectAndWaitForScript() {
        peer = std::make_unique<TelnetdPeer>(scriptPath);
        EXPECT_TRUE(peer->Listening().ok()) << peer->Listening().Error();
        if (!peer->Listening().ok()) return false;
        doc->m_strTelnetService = std::to_string(peer->Port());
        if (!doc->Line().StartTelnetLookup("127.0.0.1", &attempt)) return false;
        if (!RunUntil(loop, [&] { return attempt.Ended(); })) return false;
        if (attempt.connects != 1) return false;
        return RunUntil(loop, [&] { return data.find("\r\n") != std::string::npos; });
    }
    bool Echoed(const std::string& bytes) {
        return RunUntil(loop, [&] { return data.find(bytes) != std::string::npos; });
    }

    ScriptedTerminalHost ui;
    platform::HeadlessEventLoop loop;
    CLineRouter router;
    TelnetLineHost lines;
    RecordingAttempt attempt;
    std::unique_ptr<CKvlDoc> doc;
    std::unique_ptr<TempFolder> script;
    std::string scriptPath;
    std::unique_ptr<TelnetdPeer> peer;
    std::string data;
};

TEST_F(TelnetdTest, NegotiatesTheOptionsAndGivesTheTerminalType) {
    g_bPrintTelnetOptions = true;
    ASSERT_TRUE(ConnectAndWaitForScript()) << data;
    // The server starts its login program only once the negotiation is through.
    EXPECT_NE(data.find("TERM=vt100\r\n"), std::string::npos) << data;

    std::string trace;
    for (const std::string& entry : lines.Entries("show:")) trace += entry.substr(5);
    const char* expected[] = {"[Sent do SUPRESS GO AHEAD]", "[Sent will TERMINAL TYPE]",
                              "[Sent will SUPRESS GO AHEAD]",
                              // Its request for our terminal type answers ours: nothing goes back for it.
                              "[Recv do TERMINAL TYPE]", "[Recv SB 24 1 SE]",
                              // Authentication and encryption offers are refused, its other requests too.
                              "[Recv will 37]", "[Sent don't 37]", "[Recv will 38]", "[Sent don't 38]",
                              "[Recv do 32]", "[Sent won't 32]", "[Recv do ECHO]", "[Sent won't ECHO]",
                              "[Recv will ECHO]", "[Sent do ECHO]", "[Recv will SUPRESS GO AHEAD]"};
    for (const char* line : expected) EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    // Our own requests are answered and not answered again.
    EXPECT_EQ(trace.find("[Sent will TERMINAL TYPE]", trace.find("[Recv do TERMINAL TYPE]")),
              std::string::npos);
}

TEST_F(TelnetdTest, TextGoesBothWaysAndTheCloseIsSeen) {
    ASSERT_TRUE(ConnectAndWaitForScript()) << data;
    ASSERT_TRUE(doc->Line().SendLineString("hello kovlin\r", 13, 0));
    EXPECT_TRUE(Echoed("hello kovlin\r")) << data;
    EXPECT_FALSE(doc->Line().m_bTelnetBinaryActive);

    peer.reset();
    EXPECT_TRUE(RunUntil(loop, [&] { return !lines.Entries("disconnected").empty(); }));
}

TEST_F(TelnetdTest, BinaryStreamKeepsEveryByteIncluding0xFF) {
    doc->m_bTelnetBinary = true;
    ASSERT_TRUE(ConnectAndWaitForScript()) << data;
    ASSERT_TRUE(RunUntil(loop, [&] { return doc->Line().m_bTelnetBinaryActive; }));
    std::string stream;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) stream += static_cast<char>(round % 2 ? 255 - b : b);
    stream += "\xff\xff\xff";
    data.clear();
    ASSERT_TRUE(doc->Line().SendLineString(stream.data(), static_cast<int>(stream.size()), 0));
    ASSERT_TRUE(RunUntil(loop, [&] { return data.size() >= stream.size(); }));
    EXPECT_EQ(data, stream);
}

}  // namespace
}  // namespace kvtest
