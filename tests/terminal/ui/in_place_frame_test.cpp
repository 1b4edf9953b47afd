// The in-place frame's function keys and short phrases reaching the terminal's line: which group a key
// takes, the LF after a final CR, local echo, command keys and the ones never sent, F-keys pressed in
// the terminal view inside the frame, and the phrases refused to a busy or off-line terminal.
#include "terminal/ui/in_place_frame.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"
#include "terminal/ui/term_draw.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Function keys are numbered in a row from F1, so kF1 + 3 is F4. The same numbers serve as command
// numbers, which lets one key's command name another key.
constexpr unsigned kF1 = CInPlaceFrame::kFirstFunctionKey;

class InPlaceFrameTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        // These services are shared by the whole process. They are reset here and again in
        // TearDown, so a sender installed by one test never reaches the next.
        GetTermViewServices() = TermViewServices{};
        MakeTelnet();
        // Binary both ways: what the frame sends is exactly what the peer gets.
        doc->m_bTelnetBinaryActive = true;
        doc->SetKanjiCode(KANJI_SJIS);
        // The phrase list is asked for through a callback, so a test can change sentences or take
        // the main window away after the frame is built. A null answer means there is no main
        // window.
        frame =
            std::make_unique<CInPlaceFrame>(doc.get(), [this] { return mainWindow ? &sentences : nullptr; });
        // Stands in for the program's command handling: it notes the number and reports the
        // command as handled.
        frame->m_routeCommand = [this](unsigned id) {
            routed.push_back(id);
            return true;
        };
    }
    void TearDown() override {
        // The frame holds a plain pointer to the document, so it goes first, while the document
        // still exists.
        frame.reset();
        GetTermViewServices() = TermViewServices{};
        doc->AttachLineSocket(nullptr);
        LineFixture::TearDown();
    }
    // A key's definition is spread over three arrays that share one index: the key counted from
    // zero, plus kFunctionKeysPerGroup for the shift group.
    void DefineKey(int index, int kind, std::string text, uint16_t command = 0) {
        const auto i = static_cast<std::size_t>(index);
        doc->m_anFuncKind[i] = kind;
        doc->m_astrFuncString[i] = std::move(text);
        doc->m_awFuncCommand[i] = command;
    }
    // Takes the line down by both marks of an open one, the socket number and the connected flag,
    // and checks that the document agrees.
    void CloseLine() {
        doc->m_line.sock = -1;
        doc->m_bConnected = false;
        ASSERT_FALSE(doc->IsLineOpen());
    }

    std::unique_ptr<CInPlaceFrame> frame;
    // The commands that reached the route, in order. An empty list shows that the frame dealt with
    // everything itself or dropped it.
    std::vector<unsigned> routed;
    std::vector<std::string> sentences;
    bool mainWindow = true;
};

TEST_F(InPlaceFrameTest, StringKeysSendTheirGroupsStringWithTheLfAndTheEchoTheTerminalWants) {
    // The switches up to open set up the key and the terminal. The last two fields are the bytes
    // expected on the line and the echo expected on the screen.
    struct Case {
        const char* name;
        bool shift;
        int kind;
        std::string text;
        bool sendCrLf;
        bool echo;
        bool open;
        std::string sent;
        std::vector<std::string> shown;
    };
    // With the LF setting on, "ls\r" goes out as "ls\r\n", but "a\rb" is unchanged because its CR
    // is not last. An empty string sends nothing, not even a lone LF, and a closed line suppresses
    // the echo along with the sending. A key without a definition sends nothing even though text
    // is stored for it.
    const std::vector<Case> cases = {
        {"plain group", false, FKEY_STRING, "ls\r", false, false, true, "ls\r", {}},
        {"shift group", true, FKEY_STRING, "logout\r", false, false, true, "logout\r", {}},
        {"LF after a final CR", false, FKEY_STRING, "ls\r", true, false, true, "ls\r\n", {}},
        {"no LF after an inner CR", false, FKEY_STRING, "a\rb", true, false, true, "a\rb", {}},
        {"local echo", false, FKEY_STRING, "id\r", false, true, true, "id\r", {"show:id\r"}},
        {"line closed", false, FKEY_STRING, "ls\r", false, true, false, "", {}},
        {"empty string", false, FKEY_STRING, "", true, true, true, "", {}},
        {"no definition", false, FKEY_NONE, "ls\r", false, false, true, "", {}},
        {"macro key", false, FKEY_MACRO, "login.mac", false, false, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line is opened anew each round, because the closed case would otherwise leave it
        // down for those after it. The logs are cleared next, so each case sees only its own
        // output.
        doc->AttachLineSocket(&socket);
        doc->m_line.sock = 7;
        doc->m_bConnected = true;
        if (!c.open) CloseLine();
        socket.sent.clear();
        lines.log.clear();
        // F4 in the other group holds a string of its own, which must never go.
        DefineKey(c.shift ? 3 + kFunctionKeysPerGroup : 3, c.kind, c.text);
        DefineKey(c.shift ? 3 : 3 + kFunctionKeysPerGroup, FKEY_STRING, "WRONG\r");
        doc->m_bSendCrLf = c.sendCrLf;
        doc->m_bLocalEcho = c.echo;
        frame->OnFunctionKey(kF1 + 3, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(socket.sent, c.sent);
        EXPECT_EQ(lines.Entries("show:"), c.shown);
    }
    // None of these kinds goes to the command route, the macro key included.
    EXPECT_TRUE(routed.empty());
}

TEST_F(InPlaceFrameTest, CommandKeysGoToTheFrameExceptNoneTheExitAndAKeyThatNamesItself) {
    DefineKey(0, FKEY_COMMAND, "", 32770);                           // F1: connect
    DefineKey(1, FKEY_COMMAND, "", 0);                               // F2: no command
    DefineKey(2, FKEY_COMMAND, "", CInPlaceFrame::kExitCommand);     // F3: exit
    DefineKey(3, FKEY_COMMAND, "", static_cast<uint16_t>(kF1 + 3));  // F4: itself
    // A command that names another function key is carried out as that key, so F5 sends F6's
    // string and nothing is routed.
    DefineKey(4, FKEY_COMMAND, "", static_cast<uint16_t>(kF1 + 5));  // F5: the string key F6
    DefineKey(5, FKEY_STRING, "date\r");
    DefineKey(kFunctionKeysPerGroup, FKEY_COMMAND, "", 57670);  // Shift+F1: help

    // F6 itself is never pressed, so the "date" on the line can only have come through F5. Of
    // these five keys only F1 reaches the route; Shift+F1 adds the second number.
    for (unsigned key = 0; key < 5; ++key) frame->OnFunctionKey(kF1 + key, Qt::NoModifier);
    frame->OnFunctionKey(kF1, Qt::ShiftModifier);

    EXPECT_EQ(routed, (std::vector<unsigned>{32770, 57670}));
    EXPECT_EQ(socket.sent, "date\r");
}

TEST_F(InPlaceFrameTest, FunctionKeysPressedInTheTerminalViewActThroughTheFrame) {
    // The view's settings are shared as well, so they are put back to their defaults before the
    // view is made.
    TermSettings() = TermViewSettings{};
    auto* view = new CKvlView(doc.get(), frame.get());
    frame->resize(400, 300);
    view->setGeometry(0, 0, 400, 300);
    frame->show();
    // The window must be on screen before the view can take the focus and the keys.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    view->setFocus();
    DefineKey(4, FKEY_STRING, "plain\r");
    DefineKey(4 + kFunctionKeysPerGroup, FKEY_STRING, "shift\r");
    // F15 is index 14 of the plain group, reached as a key of its own without Shift.
    DefineKey(14, FKEY_COMMAND, "", 32959);

    QTest::keyClick(view, Qt::Key_F5);
    QTest::keyClick(view, Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_F15);
    // Ctrl+F5 is no accelerator of the frame.
    QTest::keyClick(view, Qt::Key_F5, Qt::ControlModifier);

    // One string for each of the first two presses. Had Ctrl+F5 counted as F5, a second "plain"
    // would follow.
    EXPECT_EQ(socket.sent, "plain\rshift\r");
    EXPECT_EQ(routed, std::vector<unsigned>{32959});
    // The view is deleted while the document and the frame it was built on are still there;
    // TearDown frees the frame next.
    delete view;
}

TEST_F(InPlaceFrameTest, PhrasesGoToATerminalThatIsOnLineAndNotBusy) {
    // One call of the text sender: the document it was for, the text, and whether the text was
    // passed as UTF-8.
    struct Sent {
        CKvlDoc* doc;
        std::string text;
        bool wide;
    };
    std::vector<Sent> sent;
    GetTermViewServices().sendText = [&sent](CKvlDoc& d, const std::string& text, bool wide) {
        sent.push_back({&d, text, wide});
    };
    // A phrase's number less kFirstPhrase is its place in this list, so the Japanese phrase is
    // kFirstPhrase + 2 and kFirstPhrase + 3 is already past the end.
    sentences = {"ls -l\r\n", "", Cp932("こんにちは")};
    struct Case {
        const char* name;
        unsigned id;
        bool busy;
        bool open;
        bool main;
        bool utf8;
        bool sends;
        std::string text;
    };
    // The list is held in code page 932, so only the UTF-8 terminal has its phrase converted. The
    // other cases each break a single condition: no text, no such place, busy, off line, or no
    // main window.
    const std::vector<Case> cases = {
        {"first phrase", CInPlaceFrame::kFirstPhrase, false, true, true, false, true, "ls -l\r\n"},
        {"double-byte text stays code page 932", CInPlaceFrame::kFirstPhrase + 2, false, true, true, false,
         true, Cp932("こんにちは")},
        {"UTF-8 terminal", CInPlaceFrame::kFirstPhrase + 2, false, true, true, true, true, "こんにちは"},
        {"empty phrase", CInPlaceFrame::kFirstPhrase + 1, false, true, true, false, false, ""},
        {"past the list", CInPlaceFrame::kFirstPhrase + 3, false, true, true, false, false, ""},
        {"last id, list too short", CInPlaceFrame::kLastPhrase, false, true, true, false, false, ""},
        {"busy", CInPlaceFrame::kFirstPhrase, true, true, true, false, false, ""},
        {"off line", CInPlaceFrame::kFirstPhrase, false, false, true, false, false, ""},
        {"no main window", CInPlaceFrame::kFirstPhrase, false, true, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // Reopened each round, since the off-line case closes it.
        doc->m_line.sock = 7;
        doc->m_bConnected = true;
        if (!c.open) CloseLine();
        doc->m_bBusy = c.busy;
        doc->m_nKanjiCode = c.utf8 ? KANJI_UTF8 : KANJI_SJIS;
        mainWindow = c.main;
        // A phrase number is taken as handled even when nothing is sent, so a refused phrase does
        // not go on to the command route.
        EXPECT_TRUE(frame->OnCommand(c.id));
        // This has to stop the test on a wrong count, because the checks below read the first
        // element.
        ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(sent[0].doc, doc.get());
            EXPECT_EQ(sent[0].text, c.text);
            EXPECT_EQ(sent[0].wide, c.utf8);
        }
    }
    EXPECT_TRUE(routed.empty());
}

TEST_F(InPlaceFrameTest, WithoutTheTextSenderAPhraseGoesOutThroughTheDocumentsSendPath) {
    sentences = {"who\r"};
    doc->m_bSendCrLf = true;
    // SetUp left the text sender unset, so the phrase takes the document's own path, where the LF
    // setting turns "who\r" into "who\r\n".
    frame->OnPhrase(CInPlaceFrame::kFirstPhrase);
    EXPECT_EQ(socket.sent, "who\r\n");
}

TEST_F(InPlaceFrameTest, OtherCommandsGoToTheCommandRoute) {
    EXPECT_TRUE(frame->OnCommand(32836));
    EXPECT_EQ(routed, std::vector<unsigned>{32836});
    // With no route the frame reports the command as not handled, and nothing else picks it up.
    frame->m_routeCommand = nullptr;
    EXPECT_FALSE(frame->OnCommand(32836));
}

}  // namespace
}  // namespace kvtest
