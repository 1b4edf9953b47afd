// The keyboard side of a terminal view over a scripted telnet connection: the chat bar's claim on
// typed characters, the closed and the locked line, the Ctrl keys as shortcuts, Esc, the double BS
// after a full-width character, local echo in insert mode, dead keys, and Break.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/key_commands.h"
#include "terminal/key_input.h"
#include "terminal/key_tables.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

using namespace term_cmd;

// Checks what a TermKeyboard decides before and after a key's bytes are looked up: whether input
// goes to the line, the chat bar, a shortcut or the scrolling view. The fixture sets up a telnet
// line on a recording socket and builds the keyboard on this host, whose flags the tests set to
// steer it. Results are read from the socket's sent bytes, from the calls the host has recorded
// and from the log of status and shown text. These records grow through a test, so a later
// expectation includes the earlier bytes unless the test clears them.
class FakeKeyHost : public TermKeyHost {
  public:
    bool IsBackScroll() const override { return backScroll; }
    void ToggleBackScroll() override { ++toggles; }
    void ScrollView(Scroll how) override { scrolls.push_back(how); }
    bool IsChatBarShown() override { return chatShown; }
    // Depends on the same string that InsertIntoChatBar fills, so the first character taken
    // changes where the next control character goes.
    bool ChatBarHasText() override { return !chat.empty(); }
    void InsertIntoChatBar(std::string_view text) override { chat += text; }
    void RunCtrlShortcut(int control) override { shortcuts.push_back(control); }

    bool backScroll = false;
    int toggles = 0;
    std::vector<Scroll> scrolls;
    bool chatShown = false;
    std::string chat;
    std::vector<int> shortcuts;
};

// The host is declared before the keyboard that refers to it, and TearDown drops the keyboard
// before the base fixture takes down the document.
class KeyInputTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        ResetKeySequences();
        MakeTelnet();
        keys = std::make_unique<TermKeyboard>(*doc, host);
    }
    void TearDown() override {
        keys.reset();
        LineFixture::TearDown();
    }
    FakeKeyHost host;
    std::unique_ptr<TermKeyboard> keys;
};

// The CR finds the chat bar empty and goes to the line. After h and 漢 the bar holds text, so the
// BS goes there, where the fake host appends it as a plain byte.
TEST_F(KeyInputTest, ChatBarTakesPrintableCharactersAndControlsOnceItHoldsText) {
    host.chatShown = true;
    keys->TypeChar('\r', false);  // an empty chat bar leaves control characters to the line
    keys->TypeChar('h', false);
    keys->TypeChar(0x8A | (0xBF << 8), false);
    keys->TypeChar('\b', false);
    EXPECT_EQ(socket.sent, "\r");
    EXPECT_EQ(host.chat, Cp932("h漢") + "\b");
}

// The two refusals differ: a locked keyboard drops the input without a word, while a closed line
// puts a message in the status bar.
TEST_F(KeyInputTest, ClosedLineReportsNotOnlineAndLockedKeyboardSendsNothing) {
    doc->m_nEmulation = EMU_VT100;
    doc->Emulator().m_bKeyboardUnlocked = false;
    keys->TypeChar('a', false);
    EXPECT_FALSE(keys->SendKeySequence(KEY_PAD_0 + 1));
    EXPECT_EQ(socket.sent, "");
    EXPECT_TRUE(lines.Entries("status").empty());

    doc->Emulator().m_bKeyboardUnlocked = true;
    // The keyboard is unlocked first, so the missing socket is the sole reason left for the
    // refusals that follow.
    doc->Line().m_line.sock = -1;  // closed
    keys->TypeChar('a', false);
    EXPECT_FALSE(keys->SendKeySequence(KEY_PAD_0 + 1));
    // A closed line: typed characters and keypad keys say so, cursor keys scroll quietly.
    doc->m_bArrowSendsCtrl = true;
    EXPECT_FALSE(keys->SendKeySequence(KEY_UP));
    // Two reports for three attempts: one for the typed a and one for the keypad key. The cursor
    // key adds none, even with its switch set to send.
    EXPECT_EQ(lines.Entries("status"), (std::vector<std::string>{"status:オンラインではありません|19",
                                                                 "status:オンラインではありません|19"}));
    EXPECT_EQ(socket.sent, "");
}

TEST_F(KeyInputTest, CtrlKeysAreShortcutsOnlyForTheirSixLettersWhenSoSet) {
    doc->m_bNoCtrlKeySend = true;
    // The numbers are places in the alphabet: 3, 6, 14, 15, 19 and 22 are C, F, N, O, S and V.
    // Ctrl+A (1) and Ctrl+Z (26) are not among the shortcuts and still reach the line.
    for (int control : {1, 3, 6, 14, 15, 19, 22, 26}) keys->OnKeyCommand(kKeyCtrlFirst + control);
    EXPECT_EQ(host.shortcuts, (std::vector<int>{3, 6, 14, 15, 19, 22}));
    EXPECT_EQ(socket.sent, "\x01\x1A");

    doc->m_bNoCtrlKeySend = false;
    keys->OnKeyCommand(kKeyCtrlFirst + 3);
    EXPECT_EQ(socket.sent, "\x01\x1A\x03");
    EXPECT_EQ(host.shortcuts.size(), 6u);
}

// Each press does one thing or the other: the toggle count stays at 1 once Esc is sent.
TEST_F(KeyInputTest, EscSendsOnlyWithItsSwitchElseTogglesBackScroll) {
    keys->OnKeyCommand(kKeyEscape);
    EXPECT_EQ(host.toggles, 1);
    EXPECT_EQ(socket.sent, "");
    doc->m_bEscSendsCtrl = true;
    keys->OnKeyCommand(kKeyEscape);
    EXPECT_EQ(host.toggles, 1);
    EXPECT_EQ(socket.sent, "\x1B");
}

// Back-scroll mode outranks the switch that lets cursor keys send, so Down scrolls although the
// switch is on. Delete is not a scrolling key and passes through.
TEST_F(KeyInputTest, BackScrollModeScrollsWithCursorKeysButDeleteStillSends) {
    doc->m_bArrowSendsCtrl = true;
    host.backScroll = true;
    keys->OnKeyCommand(kKeyDown);
    keys->OnKeyCommand(kKeyDelete);
    EXPECT_EQ(host.scrolls, std::vector<TermKeyHost::Scroll>{TermKeyHost::Scroll::kLineDown});
    EXPECT_EQ(socket.sent, "\x7F");
}

struct DoubleBsCase {
    const char* name;
    int emulation;
    bool option;
    const char* shown;  // text received before the BS (UTF-8)
    const char* expected;
};

class DoubleBsTest : public KeyInputTest, public ::testing::WithParamInterface<DoubleBsCase> {};

// With "ab漢" the character before the cursor is full width, so the option turns one BS into two.
// With "漢a" it is the narrow a, and one BS goes out however wide the earlier text is.
TEST_P(DoubleBsTest, BackSpaceAfterAFullWidthCharacterGoesTwiceWithTheOption) {
    const DoubleBsCase& c = GetParam();
    ASSERT_TRUE(doc->Emulator().SetEmulation(c.emulation));
    doc->SetKanjiCode(KANJI_SJIS);
    doc->m_bWideDeleteBs2 = c.option;
    const std::string shown = Cp932(c.shown);
    // The length is in CP932 bytes, not characters: "ab漢" counts 4.
    doc->Emulator().ShowText(shown.data(), static_cast<int>(shown.size()), false);
    keys->OnKeyCommand(kKeyBackspace);
    EXPECT_EQ(socket.sent, c.expected);
}

// The VT100 rows look for the character on the screen and the TTY rows in the ring. Column 0 has a
// row of its own because nothing precedes the full-width character there.
const DoubleBsCase kDoubleBsCases[] = {
    {"screen_after_kanji", EMU_VT100, true, "ab漢", "\b\b"},
    {"screen_after_ascii", EMU_VT100, true, "漢a", "\b"},
    {"screen_option_off", EMU_VT100, false, "ab漢", "\b"},
    {"ring_after_kanji", EMU_TTY, true, "ab漢", "\b\b"},
    {"ring_kanji_at_column_0", EMU_TTY, true, "漢", "\b\b"},
    {"ring_option_off", EMU_TTY, false, "漢", "\b"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DoubleBsTest, ::testing::ValuesIn(kDoubleBsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The LF is added on the way to the line and is left out of the echo, which shows the CR alone.
TEST_F(KeyInputTest, LocalEchoShowsTypedTextAndSendCrLfAddsLfOnTheLineOnly) {
    doc->m_bLocalEcho = true;
    doc->m_bSendCrLf = true;
    keys->TypeChar('x', false);
    keys->TypeChar('\r', false);
    EXPECT_EQ(socket.sent, "x\r\n");
    EXPECT_EQ(lines.Entries("show"), (std::vector<std::string>{"show:x", "show:\r"}));
}

// The cursor is put back on the a, so insert mode must shift "abc" one cell to the right, giving "
// abc". The freed cell stays blank because the echoed X is logged here and not drawn.
TEST_F(KeyInputTest, InsertModeMakesRoomBeforeTheEcho) {
    ASSERT_TRUE(doc->Emulator().SetEmulation(EMU_VT100));
    doc->SetKanjiCode(KANJI_SJIS);
    doc->m_bLocalEcho = true;
    doc->Emulator().ShowText("abc", 3, false);
    doc->Screen().SetCursorPos(Row(0), Col(0));
    doc->Emulator().m_bInsertMode = true;
    keys->TypeChar('X', false);
    // Four cells are read, and the zeroed buffer leaves room for the terminator that the string
    // comparison needs.
    char row[8] = {};
    doc->Screen().GetScreenText(Row(0), Col(0), 4, row, sizeof row);
    EXPECT_STREQ(row, " abc");
    EXPECT_EQ(lines.Entries("show"), std::vector<std::string>{"show:X"});
    EXPECT_EQ(socket.sent, "X");
}

struct DeadKeyCase {
    unsigned deadKey;
    char typed;
    char16_t composed;  // 0: the typed character goes out unchanged
};

// A dead key composes just with its own letters: kDeadKeyFirst + 2 takes o but not y. A number
// past kDeadKeyLast must give 0 as well, not read beyond the table.
TEST(DeadKeyTable, ComposesWhatEachKeyNamesAndNothingElse) {
    const DeadKeyCase cases[] = {
        {kDeadKeyFirst + 0, 'e', u'è'},      {kDeadKeyFirst + 0, '`', u'\u2018'},
        {kDeadKeyFirst + 0, '"', u'\u201C'}, {kDeadKeyFirst + 1, 'd', u'ð'},
        {kDeadKeyFirst + 1, 'Y', u'Ý'},      {kDeadKeyFirst + 1, '\'', u'\u2019'},
        {kDeadKeyFirst + 2, 'o', u'ô'},      {kDeadKeyFirst + 3, 'N', u'Ñ'},
        {kDeadKeyFirst + 4, 'y', u'ÿ'},      {kDeadKeyFirst + 4, 'Y', u'Ÿ'},
        {kDeadKeyFirst + 5, ' ', u'°'},      {kDeadKeyFirst + 6, 's', u'ß'},
        {kDeadKeyFirst + 6, 'O', u'Œ'},      {kDeadKeyFirst + 7, 'C', u'Ç'},
        {kDeadKeyFirst + 8, 'c', u'¢'},      {kDeadKeyFirst + 2, 'y', 0},
        {kDeadKeyFirst + 7, 'e', 0},         {kDeadKeyFirst + 8, 'a', 0},
        {kDeadKeyLast + 1, 'a', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeDeadKey(c.deadKey, static_cast<char16_t>(c.typed)), c.composed)
            << c.deadKey << " " << c.typed;
}

TEST_F(KeyInputTest, DeadKeyShowsItsPromptAndAnUncomposableCharacterGoesOutUnchanged) {
    doc->SetKanjiCode(KANJI_UTF8);
    keys->OnKeyCommand(kDeadKeyFirst + 7);  // cedilla
    // The pending value is the command number itself, and 0 means that no dead key is waiting.
    EXPECT_EQ(keys->PendingDeadKey(), kDeadKeyFirst + 7);
    EXPECT_EQ(lines.Entries("status"),
              std::vector<std::string>{"status:次に入力する文字にセディーユを付けます|-1"});
    keys->TypeChar('x', false);
    // A failed composition also uses up the dead key; otherwise the accent would land on some
    // later letter.
    EXPECT_EQ(keys->PendingDeadKey(), 0u);
    EXPECT_EQ(socket.sent, "x");
}

TEST_F(KeyInputTest, ComposedCharacterOnAShiftJisTerminalGoesInItsCodeOrAsQuestionMark) {
    doc->SetKanjiCode(KANJI_SJIS);
    keys->OnKeyCommand(kDeadKeyFirst + 5);  // ring: blank gives the degree sign, which CP932 has
    keys->TypeChar(' ', false);
    keys->OnKeyCommand(kDeadKeyFirst + 1);  // acute e: no CP932 form
    keys->TypeChar('e', false);
    // The degree sign is 81 8B in CP932. The é becomes a question mark and not a bare e, so the
    // loss is visible.
    EXPECT_EQ(socket.sent, "\x81\x8B?");
}

TEST_F(KeyInputTest, SpecialCharactersAreTypedOnUtf8TerminalsOnly) {
    keys->OnKeyCommand(kTypeSpecialLast);  // the euro sign
    // The fixture's starting kanji code is not UTF-8, so the key is dropped, with no question mark
    // in its place.
    EXPECT_EQ(socket.sent, "");
    doc->SetKanjiCode(KANJI_UTF8);
    keys->OnKeyCommand(kTypeSpecialLast);
    EXPECT_EQ(socket.sent, "\xE2\x82\xAC");
}

// What is no character goes out as U+FFFD on a UTF-8 terminal, typed or from the input method.
TEST_F(KeyInputTest, WideCharactersAndInputMethodTextGoOutAsUtf8WithoutHalfPairs) {
    doc->SetKanjiCode(KANJI_UTF8);
    const struct {
        uint32_t typed;
        const char* sent;
    } cases[] = {
        {0x00E9, "\xC3\xA9"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},    // half of a pair, typed alone
        {0x110000, "\xEF\xBF\xBD"},  // past Unicode
    };
    for (const auto& c : cases) {
        socket.sent.clear();
        // With true the value is a Unicode code point, so 0x1F600 comes out as one four-byte
        // sequence.
        keys->TypeChar(c.typed, true);
        EXPECT_EQ(socket.sent, c.sent) << c.typed;
    }
    socket.sent.clear();
    // あ is followed by a whole pair, which makes U+1F600. The DC00 after it has no first half and
    // the last D83D has no second, so both become EF BF BD, and the z between them is untouched.
    keys->SendImeText(u"\u3042\xD83D\xDE00\xDC00z\xD83D");
    EXPECT_EQ(socket.sent, "\xE3\x81\x82\xF0\x9F\x98\x80\xEF\xBF\xBDz\xEF\xBF\xBD");
}

TEST_F(KeyInputTest, TelnetBreakIsIacBrkUnchangedAfterTheQuestionWhenNotConnected) {
    // The JIS code and SI/SO are switched on because they alter ordinary text: the break bytes FF
    // F3 must bypass that conversion.
    doc->SetKanjiCode(KANJI_NEW_JIS);
    doc->m_bSiSo = true;
    doc->m_bConnected = false;
    // Answering No must stop the break before a byte or a status message goes out; the single
    // status entry at the end belongs to the second try.
    ui.answers = {MsgResult::No};
    keys->OnKeyCommand(kBreak);
    EXPECT_EQ(socket.sent, "");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"接続されていませんが、継続しますか?"});
    ui.answers = {MsgResult::Yes};
    keys->OnKeyCommand(kBreak);
    EXPECT_EQ(socket.sent, "\xFF\xF3");
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:ブレーク信号を送信しました|14"});
}

}  // namespace
}  // namespace kvtest
