// What a function key does: in a terminal window with the terminal's own set (off line, CR LF, the chat
// bar, commands, macros and the active-content rule), elsewhere with the main window's set of the view's
// kind, and how the Shift group is chosen, kept and given up.
#include "app/bars/function_key_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Stands in for the main window: it answers from the public fields, which a test sets beforehand,
// and records each request so that the test can compare it afterwards.
class RecordingKeyHost : public FunctionKeyHost {
  public:
    // Takes a reference to a pointer because the two objects need each other: the dispatch is
    // built with the host, so the host exists first. The test fills in the pointer later, and the
    // host reads it only when a command arrives.
    explicit RecordingKeyHost(CFunctionKeyDispatch*& dispatch) : dispatch_(dispatch) {}
    CKvlDoc* ActiveTerminal() override { return terminal; }
    // A terminal takes precedence over viewKind, so a test that wants another kind of window must
    // leave terminal null.
    int ActiveViewKind() override { return terminal ? FUNC_TERMINAL : viewKind; }
    bool IsShiftGroup() override { return shiftHeld; }
    void TakeFocus() override { ++focus; }
    bool ChatBarVisible() override { return chatVisible; }
    void InsertIntoChatBar(std::string_view text) override { chat += text; }
    void InsertIntoView(std::string_view text) override { view += text; }
    void SendCommand(unsigned id) override {
        commands.push_back(id);
        // Views that act only with the focus see that a key sent it.
        commandFromKey = dispatch_ && dispatch_->m_bFuncKeyCommand;
    }
    void RequestExit() override { ++exits; }
    // The fixed prefix shows that a macro's path was made by the host: "dial.mac" has to arrive as
    // "/macros/dial.mac".
    std::string MacroPath(std::string_view file) override { return "/macros/" + std::string(file); }
    void StartMacro(const std::string& path, CKvlDoc* term) override {
        macros.push_back(path);
        macroTerminal = term;
    }
    void ShowStatusMessage(unsigned id, int sound) override { status.emplace_back(id, sound); }
    // Counts the question even when the answer is no, so a test can tell a refused key from one
    // that was never asked about.
    bool MayRunTerminalKeys(CKvlDoc&) override {
        ++asked;
        return allow;
    }

    CKvlDoc* terminal = nullptr;
    // -1 means that no view is active.
    int viewKind = -1;
    bool shiftHeld = false;
    bool chatVisible = false;
    bool allow = true;
    int focus = 0, exits = 0, asked = 0;
    // Holds the state at the latest command; it stays false while the test has not given the host
    // its dispatch.
    bool commandFromKey = false;
    std::string chat, view;
    std::vector<unsigned> commands;
    std::vector<std::string> macros;
    CKvlDoc* macroTerminal = nullptr;
    std::vector<std::pair<unsigned, int>> status;

  private:
    CFunctionKeyDispatch*& dispatch_;
};

struct Key {
    // The Shift group is group 1, so F5, key 4, is index 4 plain and 19 with Shift.
    int index;  // in the set: group * 15 + key
    int kind;
    std::string text;
    uint16_t command;
};

struct TerminalCase {
    const char* name;
    std::vector<Key> keys;  // the terminal's own, on top of a set of none
    bool online;
    bool sendCrLf;
    bool chatVisible;
    bool toggled;
    bool shiftHeld;
    unsigned pressed;  // 12288 + key
    std::string sent;
    std::string chat;
    std::vector<unsigned> commands;
    std::vector<std::string> macros;
    bool offlineMessage;
    bool toggledAfter;
};

// With 12292 the key is 4: index 19 is used if Shift is held or toggled, and 4 otherwise. The
// toggle is given up once a defined key has been used, even an empty string or command 0. It stays
// when nothing was carried out: no definition, an empty macro, a string while off line, or the id
// 12303, which is one past the fifteenth key. Commands and macros work off line; only strings need
// the connection.
const TerminalCase kTerminalCases[] = {
    {"offline_string_reports_and_keeps_the_toggle", {{0, FKEY_STRING, "ls\r", 0}, {15, FKEY_STRING, "x", 0}},
     false, false, false, true, false, 12288, "", "", {}, {}, true, true},
    {"cr_becomes_cr_lf", {{0, FKEY_STRING, "ls\r", 0}}, true, true, false, false, false, 12288, "ls\r\n", "",
     {}, {}, false, false},
    {"cr_stays_without_the_option", {{0, FKEY_STRING, "ls\r", 0}}, true, false, false, false, false, 12288,
     "ls\r", "", {}, {}, false, false},
    // A telnet line outside binary mode follows a bare CR with NUL.
    {"only_a_final_cr_gets_lf", {{0, FKEY_STRING, "a\rb", 0}}, true, true, false, false, false, 12288,
     std::string("a\r\0b", 4), "", {}, {}, false, false},
    {"chat_bar_takes_the_string", {{0, FKEY_STRING, "hello\r", 0}}, true, true, true, false, false, 12288, "",
     "hello\r", {}, {}, false, false},
    {"shift_toggle_uses_the_shift_group", {{4, FKEY_STRING, "plain", 0}, {19, FKEY_STRING, "shifted", 0}}, true,
     false, false, true, false, 12292, "shifted", "", {}, {}, false, false},
    {"held_shift_uses_the_shift_group", {{4, FKEY_STRING, "plain", 0}, {19, FKEY_STRING, "shifted", 0}}, true,
     false, false, false, true, 12292, "shifted", "", {}, {}, false, false},
    {"no_shift_plain_group", {{4, FKEY_STRING, "plain", 0}, {19, FKEY_STRING, "shifted", 0}}, true, false,
     false, false, false, 12292, "plain", "", {}, {}, false, false},
    {"none_key_keeps_the_toggle", {{4, FKEY_STRING, "plain", 0}}, true, false, false, true, false, 12292, "",
     "", {}, {}, false, true},
    {"empty_string_clears_the_toggle", {{19, FKEY_STRING, "", 0}}, true, false, false, true, false, 12292, "",
     "", {}, {}, false, false},
    {"command_key", {{4, FKEY_COMMAND, "", 32770}}, false, false, false, false, false, 12292, "", "", {32770},
     {}, false, false},
    {"command_zero_does_nothing_and_clears", {{19, FKEY_COMMAND, "", 0}}, false, false, false, true, false,
     12292, "", "", {}, {}, false, false},
    {"exit_is_deferred_not_sent", {{4, FKEY_COMMAND, "", 57665}}, false, false, false, false, false, 12292, "",
     "", {}, {}, false, false},
    {"macro_key", {{6, FKEY_MACRO, "dial.mac", 0}}, false, false, false, false, false, 12294, "", "", {},
     {"/macros/dial.mac"}, false, false},
    {"empty_macro_keeps_the_toggle", {{21, FKEY_MACRO, "", 0}}, false, false, false, true, false, 12294, "", "",
     {}, {}, false, true},
    {"damaged_kind_acts_as_none", {{14, 7, "x", 32770}}, true, false, false, true, false, 12302, "", "", {}, {},
     false, true},
    {"ids_outside_the_keys_do_nothing", {{0, FKEY_STRING, "x", 0}}, true, false, false, true, false, 12303, "",
     "", {}, {}, false, true},
};

class TerminalKeys : public LineFixture, public ::testing::WithParamInterface<TerminalCase> {
  protected:
    // Must be declared before host, whose initializer binds a reference to it. It stays null until
    // the test body has built the dispatch.
    CFunctionKeyDispatch* dispatch = nullptr;
    RecordingKeyHost host{dispatch};
    MainFunctionKeys keys;
};

TEST_P(TerminalKeys, DispatchOnTheTerminalsOwnSet) {
    const TerminalCase& c = GetParam();
    // The fixture's document exists in either case; without this call it simply has no connection.
    if (c.online) MakeTelnet();
    // Clears the whole set first, so that a key the case does not list cannot act through a
    // definition the document already had.
    for (int i = 0; i < kFunctionKeyCount; ++i) doc->m_anFuncKind[static_cast<std::size_t>(i)] = FKEY_NONE;
    for (const Key& k : c.keys) {
        const std::size_t i = static_cast<std::size_t>(k.index);
        doc->m_anFuncKind[i] = k.kind;
        doc->m_astrFuncString[i] = k.text;
        doc->m_awFuncCommand[i] = k.command;
    }
    doc->m_bSendCrLf = c.sendCrLf;
    host.terminal = doc.get();
    host.chatVisible = c.chatVisible;
    host.shiftHeld = c.shiftHeld;
    CFunctionKeyDispatch d(keys, host);
    // From here the host can look at m_bFuncKeyCommand while a command is being sent.
    dispatch = &d;
    // Set directly and not through OnFunctionShift, so the case begins in the wanted state with no
    // other effect of the button.
    d.m_bShiftToggled = c.toggled;
    d.OnFunctionKey(c.pressed);

    EXPECT_EQ(socket.sent, c.sent);
    EXPECT_EQ(host.chat, c.chat);
    EXPECT_EQ(host.commands, c.commands);
    EXPECT_EQ(host.macros, c.macros);
    if (c.offlineMessage) {
        // Exactly one message, with this id and sound, may be shown for a string pressed off line.
        EXPECT_EQ(host.status, (std::vector<std::pair<unsigned, int>>{{18206u, 19}}));
    } else {
        EXPECT_TRUE(host.status.empty());
    }
    EXPECT_EQ(d.m_bShiftToggled, c.toggledAfter);
    // The flag is up only while the command is sent: the host saw it set, and it is down again
    // when the key is done.
    EXPECT_FALSE(d.m_bFuncKeyCommand);
    if (!c.commands.empty()) {
        EXPECT_TRUE(host.commandFromKey);
    }
    if (!c.macros.empty()) {
        EXPECT_EQ(host.macroTerminal, doc.get());
    }
    // Command 57665 must arrive through RequestExit and not SendCommand, which is why its row
    // expects no commands. Looking at the first key is enough because that row defines just one.
    EXPECT_EQ(host.exits, c.keys.front().command == 57665 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalKeys, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    int kind;
    std::string text;
    uint16_t command;
    bool allow;
    // How many times the host must be asked for permission, whatever it answers.
    int asked;
    std::vector<unsigned> commands;
    int macros;
};

// Command 32770 runs without a question, even with allow false, while 32992, the exit command and
// macros are asked about first. A string only types text and is not asked about. The macro refused
// and the macro allowed both count one question; only the second one starts.
const FileCase kFileCases[] = {
    {"own_command_runs_unasked", FKEY_COMMAND, "", 32770, false, 0, {32770}, 0},
    {"other_command_is_asked_and_refused", FKEY_COMMAND, "", 32992, false, 1, {}, 0},
    {"other_command_is_asked_and_allowed", FKEY_COMMAND, "", 32992, true, 1, {32992}, 0},
    {"exit_is_asked", FKEY_COMMAND, "", 57665, false, 1, {}, 0},
    {"macro_is_asked_and_refused", FKEY_MACRO, "x.mac", 0, false, 1, {}, 0},
    {"macro_is_asked_and_allowed", FKEY_MACRO, "x.mac", 0, true, 1, {}, 1},
    {"string_is_never_asked", FKEY_STRING, "text", 0, false, 0, {}, 0},
};

class FileKeys : public LineFixture, public ::testing::WithParamInterface<FileCase> {
  protected:
    CFunctionKeyDispatch* dispatch = nullptr;
    RecordingKeyHost host{dispatch};
    MainFunctionKeys keys;
};

TEST_P(FileKeys, MacroAndCommandKeysObeyTheActiveContentRule) {
    const FileCase& c = GetParam();
    MakeTelnet();
    // Index 2 is the plain F3, matching the id pressed below; Shift is neither held nor toggled in
    // these cases.
    doc->m_anFuncKind[2] = c.kind;
    doc->m_astrFuncString[2] = c.text;
    doc->m_awFuncCommand[2] = c.command;
    host.terminal = doc.get();
    host.allow = c.allow;
    CFunctionKeyDispatch d(keys, host);
    d.OnFunctionKey(ID_FKEY_F1 + 2);
    EXPECT_EQ(host.asked, c.asked);
    EXPECT_EQ(host.commands, c.commands);
    EXPECT_EQ(static_cast<int>(host.macros.size()), c.macros);
    // The only exit case is a refused one, so the program must never be told to end here.
    EXPECT_EQ(host.exits, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileKeys, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MainCase {
    const char* name;
    int viewKind;
    // The first number picks the set in MainFunctionKeys, the second part is the key to put there;
    // everything else keeps its built-in definition.
    std::vector<std::pair<int, Key>> changes;  // window kind, key
    bool toggled;
    unsigned pressed;
    std::vector<unsigned> commands;
    std::string view;
    bool toggledAfter;
};

// Rows without changes test the built-in sets. Without a view the terminal's set is used: 12292
// gives 32770, and 12290 with the toggle is index 17, find previous. A macro window has nothing on
// index 19, so the toggle waits there until the row after it defines that key. A log window takes
// no text, yet its string key, 15 + 10 = 25, still uses up the toggle.
const MainCase kMainCases[] = {
    {"no_view_uses_the_terminal_set", -1, {}, false, 12292, {32770}, "", false},
    {"shift_f3_finds_previous_without_a_terminal", -1, {}, true, 12290, {32982}, "", false},
    {"macro_view_shift_f5_is_none_and_keeps_the_toggle", FUNC_MACRO, {}, true, 12292, {}, "", true},
    {"macro_view_defined_shift_f5_acts", FUNC_MACRO, {{FUNC_MACRO, {19, FKEY_COMMAND, "", 32887}}}, true, 12292,
     {32887}, "", false},
    {"macro_view_f8_single_steps", FUNC_MACRO, {}, false, 12295, {32885}, "", false},
    {"text_view_takes_a_string", FUNC_TEXT, {{FUNC_TEXT, {10, FKEY_STRING, "sig", 0}}}, false, 12298, {}, "sig",
     false},
    {"log_view_takes_no_string_but_clears", FUNC_LOG, {{FUNC_LOG, {25, FKEY_STRING, "sig", 0}}}, true, 12298,
     {}, "", false},
    {"log_view_f8_reloads", FUNC_LOG, {}, false, 12295, {32971}, "", false},
};

class MainKeys : public ::testing::TestWithParam<MainCase> {
  protected:
    CFunctionKeyDispatch* dispatch = nullptr;
    RecordingKeyHost host{dispatch};
    MainFunctionKeys keys;
};

TEST_P(MainKeys, DispatchOnTheSetOfTheViewsKind) {
    const MainCase& c = GetParam();
    for (const auto& [window, k] : c.changes) {
        FunctionKeySet& set = keys.m_aSets[static_cast<std::size_t>(window)];
        set.anFuncKind[static_cast<std::size_t>(k.index)] = k.kind;
        set.astrFuncString[static_cast<std::size_t>(k.index)] = k.text;
        set.awFuncCommand[static_cast<std::size_t>(k.index)] = k.command;
    }
    // The host's terminal stays null, so this kind is what the dispatch is told.
    host.viewKind = c.viewKind;
    CFunctionKeyDispatch d(keys, host);
    dispatch = &d;
    d.m_bShiftToggled = c.toggled;
    d.OnFunctionKey(c.pressed);
    EXPECT_EQ(host.commands, c.commands);
    EXPECT_EQ(host.view, c.view);
    EXPECT_EQ(d.m_bShiftToggled, c.toggledAfter);
    // The focus is taken once per key, even when the key has no definition. The toggle was set
    // directly, so no press of the Shift button adds to the count.
    EXPECT_EQ(host.focus, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainKeys, ::testing::ValuesIn(kMainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShiftGroup, TheButtonTogglesReleasingShiftCancelsAndTheBarFollows) {
    // The host needs a variable to refer to, but no command is sent in this test, so it can stay
    // null.
    CFunctionKeyDispatch* none = nullptr;
    RecordingKeyHost host(none);
    MainFunctionKeys keys;
    CFunctionKeyDispatch d(keys, host);
    bool redraw = false;

    // Nothing has changed the group since the dispatch was built, so the first update asks for no
    // redraw.
    FunctionKeyUi ui = d.OnUpdateFunctionKey(ID_FKEY_F1 + 2, &redraw);
    EXPECT_EQ(ui.caption, "\x8e\x9f\x82\xf0\x8c\x9f\x8d\xf5");  // 次を検索
    EXPECT_TRUE(ui.enabled);
    EXPECT_FALSE(redraw);

    d.OnFunctionShift();
    EXPECT_TRUE(d.m_bShiftToggled);
    // The first update after a change of group reports the redraw, and the next one, for another
    // key, does not.
    ui = d.OnUpdateFunctionKey(ID_FKEY_F1 + 2, &redraw);
    EXPECT_TRUE(redraw);
    EXPECT_EQ(ui.caption, "\x91\x4f\x82\xf0\x8c\x9f\x8d\xf5");  // 前を検索
    ui = d.OnUpdateFunctionKey(ID_FKEY_F1 + 4, &redraw);
    EXPECT_FALSE(redraw);
    // A key without a definition shows its own name, with "S - " for the Shift group, and is
    // disabled.
    EXPECT_EQ(ui.caption, "S - F5");
    EXPECT_FALSE(ui.enabled);

    // The Shift key held, then released: the toggle goes with it.
    host.shiftHeld = true;
    // This update is needed: it is where the dispatch sees Shift held. The one after it can then
    // recognize the release and cancel the toggle; with no update in between, the toggle would
    // look like one made by the button alone.
    d.OnUpdateFunctionKey(ID_FKEY_F1, &redraw);
    host.shiftHeld = false;
    ui = d.OnUpdateFunctionKey(ID_FKEY_F1, &redraw);
    EXPECT_FALSE(d.m_bShiftToggled);
    EXPECT_TRUE(redraw);
    EXPECT_EQ(ui.caption, "\x83\x77\x83\x8b\x83\x76");  // ヘルプ

    // A second press of the button gives the toggle up again.
    d.OnFunctionShift();
    d.OnFunctionShift();
    EXPECT_FALSE(d.m_bShiftToggled);
    // One for each of the three presses of the Shift button; the updates leave the focus alone.
    EXPECT_EQ(host.focus, 3);
}

// Only the last byte decides: "\r\n" already ends in LF, so nothing is added to it, and an empty
// text stays empty.
TEST(TerminalKeyBytes, LfFollowsOnlyAFinalCrAndOnlyWithTheOption) {
    EXPECT_EQ(TerminalKeyBytes("a\r", true), "a\r\n");
    EXPECT_EQ(TerminalKeyBytes("a\r", false), "a\r");
    EXPECT_EQ(TerminalKeyBytes("\r\n", true), "\r\n");
    EXPECT_EQ(TerminalKeyBytes("", true), "");
}

}  // namespace
}  // namespace kvtest
