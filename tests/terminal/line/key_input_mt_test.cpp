// Keys, typed characters and input-method text of a terminal view, read at the far end of a COM line
// (a pseudo-terminal's master): every key in every keyboard mode, BS and DEL in both arrangements, and
// the input method's text in every kanji code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/routing/line_router.h"
#include "platform/event_loop_headless.h"
#include "terminal/key_commands.h"
#include "terminal/key_input.h"
#include "terminal/key_tables.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Sends keys, characters and input-method text through a TermKeyboard into an open COM line and
// compares the bytes that come out of the pseudo-terminal's master. The fixture points a COM port
// name at the slave device, opens it and only then builds the keyboard. A test then sets the
// document's and emulator's modes, makes its keyboard calls and drains the far end, so the modes
// must be set before the key goes in. Two tables drive the parameterised tests, one of key
// commands and one of kanji codes. The remaining tests cover scrolling, a changed key table,
// double-byte input, dead keys and Break.
constexpr int kPort = 4;

// Keeps what the keyboard asks of the view instead of acting on it, so a test can tell a key that
// scrolled from one that sent bytes.
class RecordingKeyHost : public TermKeyHost {
  public:
    void ScrollView(Scroll how) override { scrolls.push_back(how); }
    void ToggleBackScroll() override { ++backScrollToggles; }
    std::vector<Scroll> scrolls;
    int backScrollToggles = 0;
};

class PtyKeyTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        lines.loop = &loop;
        lines.routes = &router.Routes();
        // A message the router does not handle gives an empty optional, which becomes the result
        // 0.
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        // Opening COM4 looks its device up under this profile entry, so the slave's path must be
        // written before OpenComPort.
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), pty.SlavePath()));
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        doc->Line().m_line.pModemLines = &modem;
        // Key sequences are not kept in the document, so a sequence changed by one test would
        // still be in force in the next without this.
        ResetKeySequences();
        ASSERT_TRUE(doc->Line().OpenComPort());
        keyboard = std::make_unique<TermKeyboard>(*doc, keys);
    }
    void TearDown() override {
        // The keyboard was built on the document and the key host, so it goes first. The port
        // closes next, while the loop, the router and the pseudo-terminal, which are members of
        // the fixture, still exist.
        keyboard.reset();
        doc->Line().ClosePort();
        LineFixture::TearDown();
    }
    // What the far end received: everything until the line has been quiet a moment.
    std::string FarEnd() { return pty.ReadQuiet(60, 2000); }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    peers::PtyPair pty;
    FakeModemLines modem;
    RecordingKeyHost keys;
    std::unique_ptr<TermKeyboard> keyboard;
};

// One key press: the modes in force, the command and the bytes it must send. The expected text is
// read as a C string, so a sequence holding a zero byte could not be tested here.
struct KeyCase {
    const char* name;
    int emulation;
    bool appCursor;
    bool appKeypad;
    // True lets the cursor keys send their sequences; false makes them scroll the view, which
    // would fail the test's check for no scrolling.
    bool arrowSendsCtrl;
    bool swapBsDel;
    unsigned command;
    const char* expected;
};

class KeyTableTest : public PtyKeyTest, public ::testing::WithParamInterface<KeyCase> {};

// For vt100app_pad5 the emulation is VT100 with keypad mode on, and the command kKeyNumpadFirst +
// 5 must arrive as ESC O u. With keypad mode off the same command gives a plain 5.
TEST_P(KeyTableTest, CommandSendsTheTableBytes) {
    const KeyCase& c = GetParam();
    doc->m_nEmulation = c.emulation;
    doc->Emulator().m_bAppCursorMode = c.appCursor;
    doc->Emulator().m_bAppKeypadMode = c.appKeypad;
    doc->m_bArrowSendsCtrl = c.arrowSendsCtrl;
    doc->m_bSwapBsDel = c.swapBsDel;
    ASSERT_TRUE(keyboard->OnKeyCommand(c.command));
    EXPECT_EQ(FarEnd(), std::string(c.expected));
    EXPECT_TRUE(keys.scrolls.empty());
}

using namespace term_cmd;
constexpr int TTY = EMU_TTY, VT100 = EMU_VT100, VT52 = EMU_VT52;

// Keypad commands count up from kKeyNumpadFirst: 0 to 9 are the digits, then come decimal, add,
// subtract, multiply, divide and equal at 10 to 15. Some VT52 strings are split in two because a
// hex escape takes in every hex digit after it: "\x1BA" would be read as one number, while the H
// in "\x1BH" ends the escape by itself.
const KeyCase kKeyCases[] = {
    // Cursor keys in each table.
    {"tty_up", TTY, false, false, true, false, kKeyUp, "\x1E"},
    {"tty_down", TTY, false, false, true, false, kKeyDown, "\x1F"},
    {"tty_right", TTY, false, false, true, false, kKeyRight, "\x1C"},
    {"tty_left", TTY, false, false, true, false, kKeyLeft, "\x1D"},
    {"vt100_up", VT100, false, false, true, false, kKeyUp, "\x1B[A"},
    {"vt100_down", VT100, false, false, true, false, kKeyDown, "\x1B[B"},
    {"vt100_right", VT100, false, false, true, false, kKeyRight, "\x1B[C"},
    {"vt100_left", VT100, false, false, true, false, kKeyLeft, "\x1B[D"},
    {"vt100_home", VT100, false, false, true, false, kKeyHome, "\x1B[H"},
    {"vt100app_up", VT100, true, false, true, false, kKeyUp, "\x1BOA"},
    {"vt100app_down", VT100, true, false, true, false, kKeyDown, "\x1BOB"},
    {"vt100app_right", VT100, true, false, true, false, kKeyRight, "\x1BOC"},
    {"vt100app_left", VT100, true, false, true, false, kKeyLeft, "\x1BOD"},
    {"vt100app_home", VT100, true, false, true, false, kKeyHome, "\x1BOP"},
    {"vt100app_end", VT100, true, false, true, false, kKeyEnd, "\x1BOQ"},
    {"vt52_up", VT52, false, false, true, false, kKeyUp,
     "\x1B"
     "A"},
    {"vt52_down", VT52, false, false, true, false, kKeyDown,
     "\x1B"
     "B"},
    {"vt52_right", VT52, false, false, true, false, kKeyRight,
     "\x1B"
     "C"},
    {"vt52_left", VT52, false, false, true, false, kKeyLeft,
     "\x1B"
     "D"},
    {"vt52_home", VT52, false, false, true, false, kKeyHome, "\x1BH"},
    // The keypad: application keypad mode, and its own table for the operators.
    {"tty_pad5", TTY, false, false, false, false, kKeyNumpadFirst + 5, "5"},
    {"vt100_pad5", VT100, false, false, false, false, kKeyNumpadFirst + 5, "5"},
    {"vt100app_pad0", VT100, false, true, false, false, kKeyNumpadFirst + 0, "\x1BOp"},
    {"vt100app_pad5", VT100, false, true, false, false, kKeyNumpadFirst + 5, "\x1BOu"},
    {"vt100app_pad9", VT100, false, true, false, false, kKeyNumpadFirst + 9, "\x1BOy"},
    {"vt100app_decimal", VT100, false, true, false, false, kKeyNumpadFirst + 10, "\x1BOn"},
    {"vt100app_add", VT100, false, true, false, false, kKeyNumpadFirst + 11, "\x1BOl"},
    {"vt100_subtract", VT100, false, false, false, false, kKeyNumpadFirst + 12, "\x1BOS"},
    {"vt100_multiply", VT100, false, false, false, false, kKeyNumpadFirst + 13, "\x1BOR"},
    {"vt100_divide", VT100, false, false, false, false, kKeyNumpadFirst + 14, "\x1BOQ"},
    {"vt52_subtract", VT52, false, false, false, false, kKeyNumpadFirst + 12, "-"},
    {"vt100_equal", VT100, false, true, false, false, kKeyNumpadFirst + 15, "="},
    {"vt100_separator", VT100, false, true, false, false, kKeyNumpadLast, ","},
    {"vt100_enter", VT100, false, false, false, false, kKeyNumpadEnter, "\r"},
    {"vt100app_enter", VT100, false, true, false, false, kKeyNumpadEnter, "\x1BOM"},
    {"vt100_numlock", VT100, false, false, false, false, kKeyNumLock, "\x1BOP"},
    // Application cursor mode does not change the keypad, nor keypad mode the cursor keys.
    {"vt100_cursor_mode_keypad_plain", VT100, true, false, false, false, kKeyNumpadFirst + 1, "1"},
    {"vt100_keypad_mode_cursor_plain", VT100, false, true, true, false, kKeyUp, "\x1B[A"},
    // BS and DEL, in both arrangements, whatever the arrow-key switch says.
    {"backspace", VT100, false, false, false, false, kKeyBackspace, "\b"},
    {"delete_switch_off", VT100, false, false, false, false, kKeyDelete, "\x7F"},
    {"delete_switch_on", VT100, false, false, true, false, kKeyDelete, "\x7F"},
    {"swapped_backspace_switch_off", VT100, false, false, false, true, kKeyBackspace, "\x7F"},
    {"swapped_delete", VT100, false, false, false, true, kKeyDelete, "\b"},
    {"tab", TTY, false, false, false, false, kKeyTab, "\t"},
    {"ctrl_a", VT100, false, false, false, false, kKeyCtrlFirst + 1, "\x01"},
};

// The case's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A key that scrolls counts as handled too, so OnKeyCommand returns true although nothing goes to
// the line.
TEST_F(PtyKeyTest, CursorKeysScrollInsteadWhileTheSwitchIsOff) {
    doc->m_bArrowSendsCtrl = false;
    ASSERT_TRUE(keyboard->OnKeyCommand(kKeyUp));
    ASSERT_TRUE(keyboard->OnKeyCommand(kKeyPageDown));
    ASSERT_TRUE(keyboard->OnKeyCommand(kKeyHome));
    EXPECT_EQ(keys.scrolls,
              (std::vector<TermKeyHost::Scroll>{TermKeyHost::Scroll::kLineUp, TermKeyHost::Scroll::kPageDown,
                                                TermKeyHost::Scroll::kLeftEnd}));
    // The read waits for a quiet spell before it returns, so a byte sent by mistake has time to
    // arrive and be seen.
    EXPECT_EQ(FarEnd(), "");
}

TEST_F(PtyKeyTest, AChangedTableEntryIsWhatTheKeySends) {
    doc->m_nEmulation = EMU_VT100;
    doc->m_bArrowSendsCtrl = true;
    // The entry is changed in the VT100 table, so the emulation set above must be VT100 for the
    // key to find it.
    SetKeySequence(KEYTABLE_VT100, KEY_PAGEUP, "\x1B[5~");
    ASSERT_TRUE(keyboard->OnKeyCommand(kKeyPageUp));
    EXPECT_EQ(FarEnd(), "\x1B[5~");
    EXPECT_TRUE(keys.scrolls.empty());
}

// The expected bytes are a std::string, built by B() from numbers, so that escape sequences and
// bytes above 0x7F can be listed one at a time.
struct ImeCase {
    const char* name;
    int kanji;
    const char* utf8;
    std::string expected;
};

class ImeTextTest : public PtyKeyTest, public ::testing::WithParamInterface<ImeCase> {};

TEST_P(ImeTextTest, InputMethodTextGoesInTheLinesCode) {
    const ImeCase& c = GetParam();
    doc->SetKanjiCode(c.kanji);
    // The literal goes from UTF-8 to CP932 and then to UTF-16, the form an input method delivers.
    // Text for a new case must therefore exist in CP932.
    const std::u16string text = platform::codepage::ToUtf16(Cp932(c.utf8));
    keyboard->SendImeText(text);
    EXPECT_EQ(FarEnd(), c.expected);
}

// Builds a string from byte values. Separate numbers avoid the trouble of a hex escape that
// swallows a following letter such as 'a'.
std::string B(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// 漢 is 8A BF in Shift JIS and 34 41 in JIS; EUC is the JIS pair with the high bit set, B4 C1. The
// JIS rows must also switch back to single-byte characters before the 'a', each with its own
// escape sequence. Half-width kana in EUC takes the prefix 8E before its single byte.
const ImeCase kImeCases[] = {
    {"shift_jis", KANJI_SJIS, "漢字a", B({0x8A, 0xBF, 0x8E, 0x9A, 'a'})},
    {"new_jis", KANJI_NEW_JIS, "漢字a", B({0x1B, '$', 'B', 0x34, 0x41, 0x3B, 0x7A, 0x1B, '(', 'J', 'a'})},
    {"old_jis", KANJI_OLD_JIS, "漢字a", B({0x1B, '$', '@', 0x34, 0x41, 0x3B, 0x7A, 0x1B, '(', 'H', 'a'})},
    {"nec_jis", KANJI_NEC_JIS, "漢字a", B({0x1B, 'K', 0x34, 0x41, 0x3B, 0x7A, 0x1B, 'H', 'a'})},
    {"euc", KANJI_EUC, "漢字a", B({0xB4, 0xC1, 0xBB, 0xFA, 'a'})},
    {"euc_half_width_kana", KANJI_EUC, "ｱ", B({0x8E, 0xB1})},
    {"auto_shift_jis", KANJI_AUTO_SJIS, "漢字a", B({0x8A, 0xBF, 0x8E, 0x9A, 'a'})},
    {"auto_euc", KANJI_AUTO_EUC, "漢字a", B({0xB4, 0xC1, 0xBB, 0xFA, 'a'})},
    {"ascii", KANJI_ASCII, "ab", B({'a', 'b'})},
    {"utf8", KANJI_UTF8, "漢字a", B({0xE6, 0xBC, 0xA2, 0xE5, 0xAD, 0x97, 'a'})},
};

INSTANTIATE_TEST_SUITE_P(Codes, ImeTextTest, ::testing::ValuesIn(kImeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyKeyTest, ATypedDoubleByteCharacterGoesInTheLinesCode) {
    doc->SetKanjiCode(KANJI_EUC);
    // The two bytes are packed as 0xBF8A, so the lead byte 8A is taken from the low end. The false
    // says the value is in the double-byte code and is not a Unicode code point.
    keyboard->TypeChar(0x8A | (0xBF << 8), false);  // 漢, lead byte low
    keyboard->TypeChar('x', false);
    EXPECT_EQ(FarEnd(), B({0xB4, 0xC1, 'x'}));
}

// The first e joins the pending acute to make U+00E9, which is C3 A9 in UTF-8. The second shows
// that a dead key applies to one character and is then used up.
TEST_F(PtyKeyTest, DeadKeyThenLetterSendsTheComposedCharacterOnUtf8) {
    doc->SetKanjiCode(KANJI_UTF8);
    ASSERT_TRUE(keyboard->OnKeyCommand(kDeadKeyFirst + 1));  // acute
    keyboard->TypeChar('e', false);
    keyboard->TypeChar('e', false);
    EXPECT_EQ(FarEnd(), B({0xC3, 0xA9, 'e'}));
}

TEST_F(PtyKeyTest, BreakOnAComLineHoldsTheBreakUntilItsTimer) {
    // When the document is not connected, Break first asks whether to go on; this keeps the
    // question out of the test.
    doc->m_bConnected = true;
    bool timerAsked = false;
    struct TimerHost : RecordingKeyHost {
        bool* asked;
        // The assignment both records the call and yields true, which tells the keyboard that a
        // timer was started.
        bool StartBreakTimer() override { return *asked = true; }
    } host;
    host.asked = &timerAsked;
    // A second keyboard on the same document, because the fixture's own keyboard reports to a host
    // that does not record the timer.
    TermKeyboard breaker(*doc, host);
    ASSERT_TRUE(breaker.OnKeyCommand(kBreak));
    EXPECT_TRUE(timerAsked);
    EXPECT_TRUE(breaker.IsBreakOn());
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:ブレーク信号を送信しました|14"});
    // No real timer runs here, so the test ends the break itself, as the timer's expiry would.
    breaker.EndBreak();
    EXPECT_FALSE(breaker.IsBreakOn());
    // The line still works after the break.
    doc->m_nEmulation = EMU_TTY;
    breaker.TypeChar('z', false);
    // The far end sees the z and nothing before it: the break added no byte to the data.
    EXPECT_EQ(FarEnd(), "z");
}

}  // namespace
}  // namespace kvtest
