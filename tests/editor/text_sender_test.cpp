// The text sender against a terminal on a scripted telnet connection: what the far end receives line by
// line (broken to the width, tabs expanded, one CR per line whatever the file's line ends), the delays,
// the wait character echoed by the host and Skip, Cancel, the refusals, and deleting the file after it.
#include "editor/text_sender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/text_decoders.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// The recording host, but received text reaches the terminal's sender as in the program.
class SenderLines : public RecordingLineHost {
  public:
    bool HasSendTextWindow(const CKvlDoc& doc) override { return LineHost::HasSendTextWindow(doc); }
    void SendTextReceive(CKvlDoc& doc, const char* text, int count) override {
        LineHost::SendTextReceive(doc, text, count);
    }
};

class RecordingDisplay : public TextSendDisplay {
  public:
    void EnableSkip(bool on) override { skip.push_back(on); }
    void ShowProgress(int64_t, int percent) override { percents.push_back(percent); }
    void Close() override { ++closed; }
    std::vector<bool> skip;
    std::vector<int> percents;
    int closed = 0;
};

// Makes the senders the program's way, owned by the test.
class TestSendHost : public TextSendHost {
  public:
    TestSendHost() { SetTextSendHost(this); }
    ~TestSendHost() override { SetTextSendHost(nullptr); }
    bool CreateTextSender(CKvlDoc& doc, const TextSendRequest& request) override {
        requests.push_back(request);
        sender = std::make_unique<CTextSender>(doc, request, format ? *format : TextSendFormatOf(doc), display);
        sender->Start();
        return true;
    }
    std::string MakeTextPath(std::string_view name) override {
        return !name.empty() && name[0] == '/' ? std::string(name) : folder + std::string(name);
    }
    void TextSendEnded(CKvlDoc&, bool completed) override { ended.push_back(completed); }
    std::optional<std::string> AskUuencodeFile(CKvlDoc&) override {
        ++uuencodeAsked;
        return uuencodeFile;
    }
    std::optional<std::string> UuencodeText(std::string_view path) override { return UuencodeFile(path); }

    std::string folder;
    std::optional<TextSendFormat> format;
    RecordingDisplay display;
    std::unique_ptr<CTextSender> sender;
    std::vector<TextSendRequest> requests;
    std::vector<bool> ended;
    // What the uuencode file box answers, and how often it was shown.
    std::optional<std::string> uuencodeFile;
    int uuencodeAsked = 0;
};

class TextSenderTest : public BasicLineFixture<SenderLines> {
  protected:
    void SetUp() override {
        BasicLineFixture<SenderLines>::SetUp();
        lines.loop = &loop;
        MakeTelnet();
        doc->m_bWaitForChar = false;
        doc->m_wLineDelay = 0;
        doc->m_wCharDelay = 0;
        host.folder = std::string(files / "");
    }
    void TearDown() override {
        host.sender.reset();
        BasicLineFixture<SenderLines>::TearDown();
    }
    // What the far end read as text: telnet sends a bare CR as CR NUL, its NUL with the next byte.
    std::string Sent() const {
        std::string text = socket.sent;
        std::erase(text, '\0');
        return text;
    }
    bool Finished() { return host.sender && host.sender->IsFinished(); }
    void RunToEnd() { ASSERT_TRUE(RunUntil(loop, [this] { return Finished(); }, 5000)); }
    // The host echoes text back; the terminal's receive path hands it on.
    void Echo(const std::string& bytes) {
        socket.incoming = bytes;
        doc->Line().ReceiveLineData();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        WriteFileBytes(files / name, bytes);
        return files / name;
    }
    TextSendFormat NoWrap() {
        TextSendFormat f;
        f.tabWidth = 8;
        return f;
    }

    platform::HeadlessEventLoop loop;
    TempFolder files{"textsend"};
    TestSendHost host;
};

TEST_F(TextSenderTest, MemoryTextsGoOutLineByLineBrokenToTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        int tabWidth;
        std::string sent;
    };
    const std::string a100(100, 'a');
    const Case cases[] = {
        {"CR LF lines, the last without an end", "one\r\ntwo\r\nthree", 0, 8, "one\rtwo\rthree"},
        {"lone LF lines as this system's clipboard has them", "one\ntwo\n", 0, 8, "one\rtwo\r"},
        {"a lone CR keeps the next byte", "ab\rcd", 0, 8, "ab\rcd"},
        {"100 letters at width 70", a100 + "\r\n", 70, 8, std::string(70, 'a') + "\r" + std::string(30, 'a') + "\r"},
        {"tabs expanded from the piece's start", "a\tb\r\n", 0, 4, "a   b\r"},
        {"tabs kept", "a\tb", 0, 0, "a\tb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socket.sent.clear();
        TextSendFormat f = NoWrap();
        f.wrapWidth = c.width;
        f.quoteWidth = c.width;
        f.tabWidth = c.tabWidth;
        host.format = f;
        doc->SendText(c.text, true, false);
        ASSERT_TRUE(doc->m_bBusy);
        RunToEnd();
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_FALSE(doc->m_bBusy);
        EXPECT_EQ(doc->m_pTextSender, nullptr);
        // A memory text is never taken for a completed file.
        EXPECT_FALSE(host.ended.back());
        host.sender.reset();
    }
}

TEST_F(TextSenderTest, AFileGoesOutWithOneCrPerLineAndIsDeletedAsItsModeSays) {
    struct Case {
        const char* name;
        std::string bytes;
        int deleteMode;
        std::deque<MsgResult> answers;
        bool deleted;
        size_t questions;
    };
    const Case cases[] = {
        {"CR LF, asked, yes", "one\r\ntwo\r\nthree", 1, {MsgResult::Yes}, true, 1},
        {"LF only, asked, no", "one\ntwo\nthree", 1, {MsgResult::No}, false, 1},
        {"deleted unasked", "one\r\ntwo\r\nthree", 2, {}, true, 0},
        {"kept", "one\r\ntwo\r\nthree", 0, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socket.sent.clear();
        ui.messages.clear();
        ui.answers = c.answers;
        host.format = NoWrap();
        const std::string path = WriteFile("send.txt", c.bytes);
        // A bare name is completed in the text folder.
        ASSERT_EQ(doc->SendTextFile("send.txt", c.deleteMode, 0), 0u);
        EXPECT_EQ(host.requests.back().path, path);
        RunToEnd();
        EXPECT_EQ(Sent(), "one\rtwo\rthree");
        EXPECT_EQ(ui.messages.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(ui.messages[0], "送信したファイルを削除しますか?");
        }
        EXPECT_EQ(std::filesystem::exists(path), !c.deleted);
        EXPECT_TRUE(host.ended.back());
        EXPECT_EQ(host.display.percents.back(), 100);
        host.sender.reset();
    }
}

TEST_F(TextSenderTest, InWaitModeEachLineWaitsForTheHostsEchoAndSkipSendsAtOnce) {
    doc->m_bWaitForChar = true;
    doc->m_chWaitChar = '\n';
    host.format = NoWrap();
    const std::string path = WriteFile("wait.txt", "one\r\ntwo\r\nthree\r\nfour\r\n");
    ASSERT_EQ(doc->SendTextFile(path, 0, 0), 0u);
    ASSERT_TRUE(RunUntil(loop, [&] { return Sent() == "one\r"; }, 2000));
    // Nothing more until the host answers.
    for (int i = 0; i < 20; ++i) loop.RunOnce(1);
    EXPECT_EQ(Sent(), "one\r");
    Echo("one\r");
    EXPECT_EQ(Sent(), "one\r");  // a CR is no LF
    Echo("\n");
    EXPECT_EQ(Sent(), "one\rtwo\r");
    host.sender->Skip();
    EXPECT_EQ(Sent(), "one\rtwo\rthree\r");
    Echo("three\r\n");
    EXPECT_EQ(Sent(), "one\rtwo\rthree\rfour\r");
    RunToEnd();
    EXPECT_TRUE(host.ended.back());
    EXPECT_FALSE(doc->m_bBusy);
}

TEST_F(TextSenderTest, ASecondByteThatLooksLikeTheWaitCharacterIsNotTakenForIt) {
    doc->m_bWaitForChar = true;
    doc->m_chWaitChar = '@';
    host.format = NoWrap();
    doc->SendText("a\r\nb\r\n", false, false);
    ASSERT_TRUE(RunUntil(loop, [&] { return Sent() == "a\r"; }, 2000));
    Echo("\x82\x40");  // a double-byte character whose second byte is '@'
    EXPECT_EQ(Sent(), "a\r");
    Echo("x@");
    EXPECT_EQ(Sent(), "a\rb\r");
}

TEST_F(TextSenderTest, TheLineDelayComesBeforeEachLineAndTheCharacterDelayBeforeEachByte) {
    doc->m_wLineDelay = 5;
    host.format = NoWrap();
    doc->SendText("ab\r\ncd", false, false);
    RunToEnd();
    EXPECT_EQ(Sent(), "ab\rcd");
    EXPECT_EQ(lines.Entries("pump:50").size(), 2u);
    host.sender.reset();

    socket.sent.clear();
    doc->m_wLineDelay = 0;
    doc->m_wCharDelay = 2;
    doc->SendText("xyz", false, false);
    RunToEnd();
    EXPECT_EQ(Sent(), "xyz");
    EXPECT_EQ(lines.Entries("pump:20").size(), 3u);
}

TEST_F(TextSenderTest, CancelStopsAfterTheCurrentLineAndKeepsTheFile) {
    doc->m_bWaitForChar = true;
    doc->m_chWaitChar = '\n';
    host.format = NoWrap();
    const std::string path = WriteFile("stop.txt", "one\r\ntwo\r\n");
    ASSERT_EQ(doc->SendTextFile(path, 2, 0), 0u);
    ASSERT_TRUE(RunUntil(loop, [&] { return Sent() == "one\r"; }, 2000));
    host.sender->Stop();
    RunToEnd();
    Echo("\n");
    EXPECT_EQ(Sent(), "one\r");
    EXPECT_FALSE(host.ended.back());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(doc->m_bBusy);
}

TEST_F(TextSenderTest, SkippedLinesAndTheRefusals) {
    host.format = NoWrap();
    const std::string path = WriteFile("skip.txt", "1\r\n2\r\n3\r\n");
    ASSERT_EQ(doc->SendTextFile(path, 0, 2), 0u);
    RunToEnd();
    EXPECT_EQ(Sent(), "3\r");
    host.sender.reset();

    EXPECT_EQ(doc->SendTextFile(path, 3, 0), 17930u);
    doc->m_bBusy = true;
    EXPECT_EQ(doc->SendTextFile(path, 0, 0), 17929u);
    doc->m_bBusy = false;
    // No file chosen in the box.
    EXPECT_EQ(doc->SendTextFile({}, 0, 0), 17929u);
    doc->m_bConnected = false;
    doc->Line().m_line.sock = -1;
    EXPECT_EQ(doc->SendTextFile(path, 0, 0), 17946u);
    EXPECT_EQ(host.requests.size(), 1u);
}

// The menu, the macro's send and the uuencode command give one answer for every line state: a send the
// menu does not offer is refused as not connected, and one it offers is started.
TEST_F(TextSenderTest, TheCommandsAndTheSendsAgreeWhetherTextMayGoOut) {
    struct Case {
        const char* name;
        bool open, connected, cdAlwaysOn, keyboardUnlocked;
        bool allowed;
    };
    const Case cases[] = {
        {"closed", false, false, false, true, false},
        {"closed, carrier always on", false, false, true, true, false},
        {"open without carrier", true, false, false, true, true},
        {"open, carrier always on", true, false, true, true, true},
        {"open, keyboard locked by the host", true, false, false, false, false},
        {"open, carrier always on, keyboard locked", true, false, true, false, false},
        {"connected", true, true, false, true, true},
        {"connected, keyboard locked", true, true, false, false, true},
        {"connected while the socket is going", false, true, false, true, true},
    };
    const std::string empty = WriteFile("nothing.txt", "");
    const int sock = doc->Line().m_line.sock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->Line().m_line.sock = c.open ? sock : -1;
        doc->m_bConnected = c.connected;
        doc->m_aModem.bCdAlwaysOn = c.cdAlwaysOn;
        doc->Emulator().m_bKeyboardUnlocked = c.keyboardUnlocked;
        for (const unsigned id : {ID_TERM_SEND_TEXT, ID_UUENCODE_FILE}) {
            CommandUi item;
            ASSERT_TRUE(doc->OnUpdateCommand(id, item));
            EXPECT_EQ(item.enabled, c.allowed) << id;
        }
        const std::size_t made = host.requests.size();
        // An empty file: a sender that is made ends at once.
        EXPECT_EQ(doc->SendTextFile(empty, 0, 0), c.allowed ? 0u : 17946u);
        EXPECT_EQ(host.requests.size(), made + (c.allowed ? 1 : 0));
        host.sender.reset();
        host.uuencodeAsked = 0;
        host.uuencodeFile = std::nullopt;
        ASSERT_TRUE(doc->OnCommand(ID_UUENCODE_FILE));
        EXPECT_EQ(host.uuencodeAsked, c.allowed ? 1 : 0);
        EXPECT_FALSE(doc->m_bBusy);
    }
    doc->Line().m_line.sock = sock;
    doc->Emulator().m_bKeyboardUnlocked = true;
}

TEST_F(TextSenderTest, AFileThatCannotBeReadOrIsEmptyEndsAtOnceWithItsMessage) {
    const std::string empty = WriteFile("empty.txt", "");
    ASSERT_EQ(doc->SendTextFile(empty, 2, 0), 0u);
    EXPECT_TRUE(Finished());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], platform::codepage::ToUtf8(empty) + " は空です。");
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_TRUE(std::filesystem::exists(empty));  // not completed: never deleted
    host.sender.reset();
    ASSERT_EQ(doc->SendTextFile("missing.txt", 0, 0), 0u);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].find("の読み込み用オープンに失敗しました。"), std::string::npos);
    EXPECT_EQ(Sent(), "");
}

TEST_F(TextSenderTest, ATerminalThatGoesWhileSendingIsNeverReachedAgain) {
    doc->m_bWaitForChar = true;
    doc->m_chWaitChar = '\n';
    host.format = NoWrap();
    doc->SendText("one\r\ntwo\r\n", false, false);
    ASSERT_TRUE(RunUntil(loop, [&] { return Sent() == "one\r"; }, 2000));
    lines.Routes().sockets.Remove(7);
    doc.reset();
    RunToEnd();
    host.sender->Skip();  // nothing to send to: no crash, nothing sent
    EXPECT_EQ(Sent(), "one\r");
}

TEST_F(TextSenderTest, AFileSentUuencodedArrivesUnbrokenAndUudecodeRestoresItByteForByte) {
    // A send width far below a data line, with word wrap and the quote mark: a data line broken
    // anywhere, or the 30-byte last line whose length character is the quote mark '>', no longer decodes.
    TextSendFormat narrow = NoWrap();
    narrow.wrapWidth = 20;
    narrow.quoteWidth = 20;
    narrow.quoteMark = ">";
    narrow.wordWrap = true;
    narrow.kinsokuWrap = true;
    host.format = narrow;
    std::mt19937 random(26);
    for (const std::size_t size : {0u, 1u, 30u, 44u, 45u, 46u, 90u, 1000u, 4099u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        host.uuencodeFile = WriteFile("up load.bin", bytes);
        socket.sent.clear();
        ui.messages.clear();
        ASSERT_TRUE(doc->OnCommand(ID_UUENCODE_FILE));
        RunToEnd();
        host.sender.reset();
        // The far end's terminal turns each CR into a line end, as a host's tty does.
        std::string heard = Sent();
        std::replace(heard.begin(), heard.end(), '\r', '\n');
        EXPECT_TRUE(heard.starts_with("begin 600 up load.bin\n")) << heard.substr(0, 40);
        WriteFileBytes(files / "heard.uu", heard);
        const std::string out = files / "decoded.bin";
        std::filesystem::remove(out);
        const std::string command = "uudecode -o '" + out + "' '" + std::string(files / "heard.uu") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(out), bytes);
        // A memory text: the file stays and nobody is asked about it.
        EXPECT_TRUE(std::filesystem::exists(*host.uuencodeFile));
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_FALSE(doc->m_bBusy);
    }
}

TEST_F(TextSenderTest, UuencodeSendsNothingWithoutAFileOrWhileBusyAndSaysWhatCouldNotBeRead) {
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        bool busy;
        int asked;
        const char* message;  // UTF-8 ending, or null for none
    };
    const Case cases[] = {
        {"the box cancelled", std::nullopt, false, 1, nullptr},
        {"a file that cannot be read", std::string(files / "missing.bin"), false, 1,
         "の読み込み用オープンに失敗しました。"},
        {"busy: the box is not shown", std::string(files / "missing.bin"), true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.uuencodeAsked = 0;
        host.uuencodeFile = c.chosen;
        ui.messages.clear();
        doc->m_bBusy = c.busy;
        ASSERT_TRUE(doc->OnCommand(ID_UUENCODE_FILE));
        EXPECT_EQ(host.uuencodeAsked, c.asked);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_EQ(doc->m_bBusy, c.busy);
        if (c.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_TRUE(ui.messages[0].ends_with(c.message)) << ui.messages[0];
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
    }
    doc->m_bBusy = false;
    EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace kvtest
