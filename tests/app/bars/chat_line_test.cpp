// The chat bar's line and history: the 250-byte line that never ends in half a character, the line sent
// to a terminal, the 63 entries newest first, and section Chat between runs.
#include "app/bars/chat_line.h"

#include <gtest/gtest.h>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Two bytes in code page 932, so it needs two free places in the line.
const std::string kA = "\x82\xa0";  // あ

struct AppendCase {
    const char* name;
    std::string edit;
    std::string text;
    std::string expected;
};

// The text gets what room is left: 245 bytes leave 5, so five b go in. With 249 there is one
// place, too few for the two-byte character, and with 248 it fits exactly, which keeps the b after
// it out. A line already too long is cut to 250 before anything is added.
const AppendCase kAppendCases[] = {
    {"ten_into_245_keeps_five", std::string(245, 'a'), "bbbbbbbbbb", std::string(245, 'a') + "bbbbb"},
    {"a_double_byte_character_that_does_not_fit_stays_out", std::string(249, 'a'), kA, std::string(249, 'a')},
    {"one_that_fits_goes_in", std::string(248, 'a'), kA + "b", std::string(248, 'a') + kA},
    {"a_full_line_takes_nothing", std::string(250, 'a'), "b", std::string(250, 'a')},
    {"an_overlong_line_is_cut_first", std::string(251, 'a'), "b", std::string(250, 'a')},
    {"a_lone_lead_byte_counts_as_one", "x", "\x82", "x\x82"},
};

class Append : public ::testing::TestWithParam<AppendCase> {};

TEST_P(Append, KeepsTheLineWithin250Bytes) {
    const AppendCase& c = GetParam();
    EXPECT_EQ(ChatAppend(c.edit, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Append, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
    const char* name;
    ChatKey key;
    bool shift, ctrl, alt;
    ChatKeyAction::Kind kind;
    // Is 0 in the rows whose kind is not kViewCommand.
    unsigned command;
};

// Alt leaves the key to the edit line whatever else is held. Shift makes no difference to Enter
// and the page keys but is what turns Up and Down into scrolling. Ctrl gives Enter and Page Up
// back to the edit, while Home and End need it to move the view.
const KeyCase kKeyCases[] = {
    {"enter_sends", ChatKey::kReturn, false, false, false, ChatKeyAction::kSend, 0},
    {"shift_enter_sends", ChatKey::kReturn, true, false, false, ChatKeyAction::kSend, 0},
    {"ctrl_enter_is_the_edits", ChatKey::kReturn, false, true, false, ChatKeyAction::kEdit, 0},
    {"escape_goes_back", ChatKey::kEscape, false, false, false, ChatKeyAction::kBackToView, 0},
    {"shift_up_scrolls_a_line", ChatKey::kUp, true, false, false, ChatKeyAction::kViewCommand, 32821},
    {"shift_down_scrolls_a_line", ChatKey::kDown, true, false, false, ChatKeyAction::kViewCommand, 32778},
    {"up_is_the_lists", ChatKey::kUp, false, false, false, ChatKeyAction::kEdit, 0},
    {"page_up", ChatKey::kPageUp, false, false, false, ChatKeyAction::kViewCommand, 32775},
    {"shift_page_down", ChatKey::kPageDown, true, false, false, ChatKeyAction::kViewCommand, 32776},
    {"ctrl_page_up_is_the_edits", ChatKey::kPageUp, false, true, false, ChatKeyAction::kEdit, 0},
    {"ctrl_home_to_the_top", ChatKey::kHome, false, true, false, ChatKeyAction::kViewCommand, 32779},
    {"ctrl_end_to_the_bottom", ChatKey::kEnd, false, true, false, ChatKeyAction::kViewCommand, 32780},
    {"home_is_the_edits", ChatKey::kHome, false, false, false, ChatKeyAction::kEdit, 0},
    {"alt_leaves_everything", ChatKey::kReturn, false, false, true, ChatKeyAction::kEdit, 0},
    {"alt_page_up_too", ChatKey::kPageUp, false, false, true, ChatKeyAction::kEdit, 0},
};

class EditKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditKeys, EachKeyDoesWhatTheEditLineSays) {
    const KeyCase& c = GetParam();
    const ChatKeyAction action = ChatEditKey(c.key, c.shift, c.ctrl, c.alt);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.command, c.command);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChatHistory, ASentLineComesFirstOnceAndTheListHolds63) {
    CChatHistory history;
    history.Add("one");
    history.Add("two");
    history.Add("one");
    // Sending "one" again moves it to the front instead of listing it twice.
    EXPECT_EQ(history.Entries(), (std::vector<std::string>{"one", "two"}));
    // An empty line is not remembered.
    history.Add("");
    EXPECT_EQ(history.Entries().size(), 2u);
    for (int i = 0; i < 70; ++i) history.Add("line " + std::to_string(i));
    ASSERT_EQ(history.Entries().size(), kChatHistoryMax);
    EXPECT_EQ(history.Entries().front(), "line 69");
    EXPECT_EQ(history.Entries().back(), "line 7");
}

class ChatStore : public ProfileAppFixture {
  protected:
    // Asks for the key itself and not for its values, so a section that is left behind empty would
    // still count as existing.
    bool SectionExists() { return static_cast<bool>(app_->UserHive().OpenKey(app_->AppKeyPath() + "\\Chat")); }
};

// History4 is missing, so reading stops there and History5 is not reached. The second entry is 251
// bytes long and is cut to 249, because the character at its end would be split at 250; the 300 y
// are cut to 250.
TEST_F(ChatStore, ReadsUntilAGapCutsEachEntryAndKeepsAtMost63) {
    app_->WriteProfileString("Chat", "History1", "first");
    app_->WriteProfileString("Chat", "History2", std::string(249, 'x') + kA);
    app_->WriteProfileString("Chat", "History3", std::string(300, 'y'));
    app_->WriteProfileString("Chat", "History5", "after the gap");
    CChatHistory history;
    history.Load(*app_, true);
    EXPECT_EQ(history.Entries(),
              (std::vector<std::string>{"first", std::string(249, 'x'), std::string(250, 'y')}));

    // All 70 have the same text, so 63 entries also show that loading, unlike Add, does not merge
    // repeats.
    for (int n = 1; n <= 70; ++n) app_->WriteProfileString("Chat", "History" + std::to_string(n), "e");
    history.Load(*app_, true);
    EXPECT_EQ(history.Entries().size(), kChatHistoryMax);
}

// With the option off, Save removes the whole section, so the entry from an earlier run goes too
// and the line typed in this run is not stored.
TEST_F(ChatStore, WithAutoLoadOffNothingIsReadOrWrittenAndTheSectionGoes) {
    app_->WriteProfileString("Chat", "History1", "kept from before");
    CChatHistory history;
    history.Load(*app_, false);
    EXPECT_TRUE(history.Entries().empty());
    history.Add("typed");
    history.Save(*app_, false);
    EXPECT_FALSE(SectionExists());
}

// Five entries are on disk and two are saved over them. History3 must go: loading reads on until a
// gap, so a leftover would come back as the third entry.
TEST_F(ChatStore, SavedEntriesComeBackInOrderAndOldOnesGo) {
    for (int n = 1; n <= 5; ++n) app_->WriteProfileString("Chat", "History" + std::to_string(n), "old");
    CChatHistory history;
    // The entry added last is the first in the list, so "a" is saved ahead of "b".
    history.Add("b");
    history.Add("a");
    history.Save(*app_, true);
    EXPECT_EQ(app_->GetProfileString("Chat", "History3", "none"), "none");
    CChatHistory again;
    again.Load(*app_, true);
    EXPECT_EQ(again.Entries(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LineFixture, TheChatLineGoesToTheTerminalWithCr) {
    // Without a terminal the call reports false instead of failing.
    EXPECT_FALSE(ChatSendToTerminal(nullptr, "x"));
    MakeTelnet();
    EXPECT_TRUE(ChatSendToTerminal(doc.get(), "echo hi"));
    EXPECT_EQ(socket.sent, "echo hi\r");
    socket.sent.clear();
    // An empty line is a bare CR; the terminal's own CR LF option applies as to typed text. (The NUL
    // first is telnet's after the bare CR before.)
    doc->m_bSendCrLf = true;
    EXPECT_TRUE(ChatSendToTerminal(doc.get(), ""));
    // The length is given because the text begins with NUL; without it the expected string would
    // be empty.
    EXPECT_EQ(socket.sent, std::string("\0\r\n", 3));
    socket.sent.clear();
    // During a file transfer the line is refused and not one byte may reach the connection, where
    // it would mix with the file's data.
    doc->Line().m_line.bTransfer = true;
    EXPECT_FALSE(ChatSendToTerminal(doc.get(), "during a transfer"));
    EXPECT_EQ(socket.sent, "");
    doc->Line().m_line.bTransfer = false;
}

}  // namespace
}  // namespace kvtest
