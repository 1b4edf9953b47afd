/*
 * Pins down the tool bar tables, the layout and search history kept in the profile, the rule that
 * picks the bars for a window kind, and the tips made up while the program runs. One slot number
 * ties the tables together: it gives a name, a command and an image, and the name is also the
 * value under which a layout is stored. The storage tests write through one object, or straight
 * into the registry section, and read back through a fresh object, so that memory cannot stand in
 * for what was stored. The tests of the tables, kinds and tips need no profile.
 */
#include "app/core/tool_bar_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "tests/support/profile_fixture.h"

namespace {

// Expected Japanese texts are written as UTF-8 here, while the program's strings are in its code
// page; without this conversion the byte comparisons would fail.
std::string Cp(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// ---- The slot table ---------------------------------------------------------------------------------------

struct SlotCase {
    int slot;
    // Also the name of the registry value that holds the slot's visibility: changing slot 29
    // stores SeparatorEdit.
    const char* name;
    unsigned command;
    // The slot number less the separators before it, or -1 for a separator. Slot 4 has one
    // separator before it (slot 3) and takes image 3; slot 93 has 23 before it and takes image 70.
    int image;
};

// Every separator before a slot takes no image; the shifted names of 29-31 are what stored layouts
// hold, whatever the slot does.
const SlotCase kSlotCases[] = {
    {0, "FileNew", 57600, 0},
    {2, "FileSave", 57603, 2},
    {3, "SeparatorFile", 0, -1},
    {4, "Editor", 32791, 3},
    {22, "EditFind", 57636, 17},
    {28, "ResetTotalConnectTime", 32803, 21},
    {29, "SeparatorEdit", 32952, 22},
    {30, "TermReset", 32959, 23},
    {31, "Scroll", 0, -1},
    {32, "Connect", 32770, 24},
    {41, "ConnectAP8", 32849, 33},
    {68, "Help", 57669, 53},
    {69, "SeparatorHelp", 0, -1},
    {70, "TermLocalEcho", 157, 54},
    {85, "ProtAuto", 173, 66},
    {87, "TermEmulation", 169, 67},
    {93, "ProtSendProt", 172, 70},
};

// Checks picked rows in full, then walks the whole table so that a slot put in or taken out
// anywhere shows up as a shifted image.
TEST(ToolSlotTable, NamesCommandsAndImagesOfTheSlots) {
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE(c.slot);
        // Names are not in the slot table: they lie in the string table, one id per slot, counted
        // up from the base.
        EXPECT_EQ(resources::LoadString(kToolSlotNameBase + static_cast<unsigned>(c.slot)), c.name);
        EXPECT_EQ(kToolSlots[static_cast<std::size_t>(c.slot)].command, c.command);
        EXPECT_EQ(ToolSlotImage(c.slot), c.image);
        // The sign of the expected image decides, not the name: slot 29 is called SeparatorEdit
        // but has image 22 and so must count as a button.
        EXPECT_EQ(IsToolSeparator(c.slot), c.image < 0);
    }
    // 94 slots, 23 of them separators: 71 images, each one once.
    std::vector<int> images;
    for (int slot = 0; slot < kToolSlotCount; ++slot)
        if (ToolSlotImage(slot) >= 0) images.push_back(ToolSlotImage(slot));
    ASSERT_EQ(images.size(), 71u);
    // The images were collected in slot order, so equality with the position rules out gaps,
    // repeats and a changed order at once.
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i], static_cast<int>(i));
    // Slots just outside either end answer like a separator, with -1, and do not read past the
    // table.
    EXPECT_EQ(ToolSlotImage(-1), -1);
    EXPECT_EQ(ToolSlotImage(kToolSlotCount), -1);
}

// Turns the bar's default flags into a rising list of slot numbers, which can be compared with the
// lists below and reads better in a failure than 94 flags.
std::vector<int> Shown(int bar) {
    std::vector<int> slots;
    const auto defaults = ToolBarDefaults(bar);
    for (int i = 0; i < kToolSlotCount; ++i)
        if (defaults[static_cast<std::size_t>(i)]) slots.push_back(i);
    return slots;
}

// The lists contain separators too, such as slot 3 on the standard bar, because a separator is
// shown or hidden like a button.
TEST(ToolSlotTable, EachBarShowsItsDefaultSlots) {
    const struct {
        int bar;
        std::vector<int> slots;
    } cases[] = {
        {BAR_STANDARD, {0, 1, 2, 3, 4, 5, 6, 22, 23, 24, 25, 26, 51, 52, 54, 58, 59, 60, 61, 62, 64, 65, 68}},
        {BAR_TERMINAL, {7,  8,  9,  10, 12, 13, 14, 17, 18, 27, 30, 31, 32, 33, 34,
                        35, 36, 37, 42, 43, 45, 46, 47, 48, 49, 50, 63, 65, 66}},
        {BAR_TEXT, {11, 12, 13, 18, 19, 20, 21, 49}},
        {BAR_MACRO, {11, 12, 13, 18, 19, 20, 21, 56, 57}},
        {BAR_LOG, {9, 10, 12, 15, 17, 18}},
        {BAR_TERMINAL2, {71, 72, 73, 85, 86, 87, 88, 89, 90, 91, 92, 93}},
        {BAR_TERMINAL3, {70, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.bar), c.slots) << kToolBars[static_cast<std::size_t>(c.bar)].section;
    // A number past the bars listed above yields no shown slots.
    EXPECT_TRUE(Shown(7).empty());
}

// Covers the commands that are drawn as a list box instead of a button: which control they use,
// how many items it has, and the texts at both ends of it.
TEST(ToolSlotTable, TheListsHoldTheirTexts) {
    const struct {
        unsigned command;
        int control;
        std::size_t items;
        const char* first;
        const char* last;
    } cases[] = {
        {ID_TOOL_EMULATION, CTRL_EMULATION, 3, "TTY", "VT52"},
        {ID_TOOL_KANJI, CTRL_KANJI, 9, "SHIFT JIS", "UTF-8"},
        {ID_TOOL_DOWNLOAD_PROT, CTRL_DOWNLOAD, 13, "未設定", "TransIt"},
        {ID_TOOL_UPLOAD_PROT, CTRL_UPLOAD, 13, "未設定", "TransIt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ToolControlOf(c.command), c.control);
        const auto info = ToolListOf(c.command);
        // The result is optional, so it must be known to hold a list before the lines below look
        // into it.
        ASSERT_TRUE(info);
        ASSERT_EQ(info->items.size(), c.items);
        // The items are string ids, not texts, and have to be loaded before they can be compared.
        EXPECT_EQ(resources::LoadString(info->items.front()), Cp(c.first));
        EXPECT_EQ(resources::LoadString(info->items.back()), Cp(c.last));
    }
    EXPECT_EQ(resources::LoadString(17633), Cp("自動/SJIS"));
    EXPECT_EQ(ToolControlOf(ID_TOOL_SEARCH), CTRL_SEARCH);
    // Connect (32770) is a plain button: it has no control, which is -1, and no list.
    EXPECT_EQ(ToolControlOf(32770), -1);
    EXPECT_FALSE(ToolListOf(32770));
}

// ---- Layout storage ---------------------------------------------------------------------------------------

class ToolBarStorage : public kvtest::ProfileAppFixture {
  protected:
    platform::RegKey Section(const char* name) { return app_->GetSectionKey(name); }
    // Empty when the section has no value of that name, which is how the tests tell a slot left at
    // its default from one stored as 0.
    std::optional<platform::RegValue> Stored(const char* section, const char* name) {
        return Section(section).QueryValue(name);
    }
};

// Follows one layout through three objects: changed and saved, loaded and partly set back, then
// loaded once more. A slot is stored as 1 or 0 only while it differs from the bar's default.
TEST_F(ToolBarStorage, ALayoutComesBackAsSavedAndOnlyChangesAreStored) {
    ToolBarLayout layout(BAR_TERMINAL);
    layout.SetVisible(29, true);   // the terminal reset button, not shown by default
    layout.SetVisible(32, false);  // connect, shown by default
    layout.Save(*app_);
    EXPECT_EQ(Stored("TermToolbar", "SeparatorEdit"), platform::RegValue::Dword(1));
    EXPECT_EQ(Stored("TermToolbar", "Connect"), platform::RegValue::Dword(0));
    // Two changes, two values: the slots left at their defaults must not appear in the section at
    // all.
    EXPECT_EQ(Section("TermToolbar").ValueNames().size(), 2u);

    // A new layout starts from the bar's defaults, and loading lays the stored differences over
    // them.
    ToolBarLayout again(BAR_TERMINAL);
    again.Load(*app_);
    EXPECT_EQ(again.VisibleSlots(), layout.VisibleSlots());
    EXPECT_TRUE(again.IsVisible(29));
    EXPECT_FALSE(again.IsVisible(32));

    // Back to the default: the stored change goes with it, or the next start would bring it back.
    again.SetVisible(32, true);
    // Slot 29 still differs from its default, so saving has to keep its value while removing the
    // one for slot 32.
    again.Save(*app_);
    EXPECT_FALSE(Stored("TermToolbar", "Connect"));
    ToolBarLayout third(BAR_TERMINAL);
    third.Load(*app_);
    EXPECT_TRUE(third.IsVisible(32));
    EXPECT_TRUE(third.IsVisible(29));
}

// A stored switch counts only as a number that is exactly 0 or 1. Another number, type or length
// falls back to the default, which is shown for connect and hidden for reset, so a fallback to one
// fixed answer would fail on one of the two.
TEST_F(ToolBarStorage, ADamagedValueGivesTheDefault) {
    const struct {
        const char* what;
        platform::RegValue value;
        bool connectShown;  // default: shown
        bool resetShown;    // default: hidden
    } cases[] = {
        {"0 and 1", platform::RegValue::Dword(0), false, true},
        {"2", platform::RegValue::Dword(2), true, false},
        {"-1", platform::RegValue::Dword(0xFFFFFFFFu), true, false},
        {"a text", platform::RegValue::String("1"), true, false},
        {"one byte", platform::RegValue::Binary(std::string(1, '\1')), true, false},
        {"eight bytes", platform::RegValue::Binary(std::string(8, '\0')), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::RegKey key = Section("TermToolbar");
        // The three values are overwritten in every round, so nothing of the case before is left
        // to influence this one.
        key.SetValue("Connect", c.value);
        // The reset slot takes the other switch value where the case's own is a valid one.
        key.SetValue("SeparatorEdit",
                     c.value == platform::RegValue::Dword(0) ? platform::RegValue::Dword(1) : c.value);
        // The visibility of the bar as a whole follows the same rule. This bar is shown by
        // default, as connect is, so the same expected flag serves both.
        key.SetValue("Show", c.value);
        key.Close();
        ToolBarLayout layout(BAR_TERMINAL);
        layout.Load(*app_);
        EXPECT_EQ(layout.IsVisible(32), c.connectShown);
        EXPECT_EQ(layout.IsVisible(29), c.resetShown);
        EXPECT_EQ(LoadToolBarShown(*app_, BAR_TERMINAL), c.connectShown);
    }
    // Term3Toolbar is hidden by default, the others shown.
    for (int bar = 0; bar < kToolBarCount; ++bar) {
        // The cases above left a Show value in this bar's section, so it can no longer tell what
        // an empty section gives.
        if (bar == BAR_TERMINAL) continue;
        EXPECT_EQ(LoadToolBarShown(*app_, bar), bar != BAR_TERMINAL3) << bar;
    }
    // A stored 1 must win over a default of hidden.
    SaveToolBarShown(*app_, BAR_TERMINAL3, true);
    EXPECT_TRUE(LoadToolBarShown(*app_, BAR_TERMINAL3));
}

// ---- The search history -----------------------------------------------------------------------------------

TEST(SearchHistoryList, KeepsSixteenLatestFirstAndMovesARepeatToTheTop) {
    SearchHistory history;
    // Seventeen texts for sixteen places: text0 is pushed out by the last one, and the list runs
    // from text16 down to text1.
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(history.Add("text" + std::to_string(i)));
    ASSERT_EQ(history.Entries().size(), 16u);
    EXPECT_EQ(history.Entries().front(), "text16");
    EXPECT_EQ(history.Entries().back(), "text1");  // text0 went

    // A text already in the list is moved, not added: text5 leaves its place between text6 and
    // text4 and goes in front of text16, so the size stays 16.
    EXPECT_TRUE(history.Add("text5"));
    ASSERT_EQ(history.Entries().size(), 16u);
    EXPECT_EQ(history.Entries()[0], "text5");
    EXPECT_EQ(history.Entries()[1], "text16");
    EXPECT_EQ(std::count(history.Entries().begin(), history.Entries().end(), "text5"), 1);
    EXPECT_EQ(history.Entries().back(), "text1");  // the repeat made room: nothing else went

    // An empty text is refused with false and leaves the order as it was.
    EXPECT_FALSE(history.Add(""));
    EXPECT_EQ(history.Entries()[0], "text5");
}

class SearchHistoryStorage : public ToolBarStorage {};

// Loading takes the history out of the profile: it reads History0 upwards until something is not a
// usable text, then clears the section. Whoever loads it must save it again to keep it.
TEST_F(SearchHistoryStorage, RoundTripStopsAtTheFirstGapAndEmptiesTheSection) {
    SearchHistory history;
    for (const char* text : {"one", "二つ", "three"}) history.Add(Cp(text));
    history.Save(*app_);
    // The number is the position in the list, so the text added last is History0.
    EXPECT_EQ(Stored("Search", "History0"), platform::RegValue::String("three"));

    SearchHistory loaded;
    loaded.Load(*app_);
    EXPECT_EQ(loaded.Entries(), history.Entries());
    // Read once: the box writes its list back at its end.
    EXPECT_TRUE(Section("Search").ValueNames().empty());

    // What each section holds and what may come out of it. In the gap case History1 is missing, so
    // "c" in History2 is never reached; in the repeat case reading goes on past the second "a" and
    // still finds "c".
    const struct {
        const char* what;
        std::vector<std::pair<std::string, platform::RegValue>> values;
        std::vector<std::string> entries;
    } cases[] = {
        {"a gap ends the list",
         {{"History0", platform::RegValue::String("a")}, {"History2", platform::RegValue::String("c")}},
         {"a"}},
        {"an empty text ends it",
         {{"History0", platform::RegValue::String("a")},
          {"History1", platform::RegValue::String("")},
          {"History2", platform::RegValue::String("c")}},
         {"a"}},
        {"a number is no text",
         {{"History0", platform::RegValue::Dword(7)}, {"History1", platform::RegValue::String("b")}},
         {}},
        {"a repeat is kept once",
         {{"History0", platform::RegValue::String("a")},
          {"History1", platform::RegValue::String("a")},
          {"History2", platform::RegValue::String("c")}},
         {"a", "c"}},
        {"History16 is beyond the list",
         {{"History0", platform::RegValue::String("a")}, {"History16", platform::RegValue::String("q")}},
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The load before has emptied the section, so a case starts without values of its
        // predecessor.
        platform::RegKey key = Section("Search");
        for (const auto& [name, value] : c.values) key.SetValue(name, value);
        key.Close();
        SearchHistory h;
        h.Load(*app_);
        EXPECT_EQ(h.Entries(), c.entries);
        // Values that did not make it into the list, such as History2 behind a gap or History16,
        // are removed as well.
        EXPECT_TRUE(Section("Search").ValueNames().empty());
    }
}

// A cut in the middle of a double-byte character would leave a lone lead byte at the end of the
// entry.
TEST_F(SearchHistoryStorage, ALongStoredTextIsCutBetweenCharacters) {
    // 127 single bytes then double-byte characters: 255 bytes end inside the 65th of them.
    std::string text(127, 'x');
    for (int i = 0; i < 70; ++i) text += Cp("検");
    Section("Search").SetValue("History0", platform::RegValue::String(text));
    SearchHistory h;
    h.Load(*app_);
    ASSERT_EQ(h.Entries().size(), 1u);
    // The stored text has 127 + 2 * 70 = 267 bytes; 127 + 2 * 64 = 255 of them come back, ending
    // with a whole character.
    EXPECT_EQ(h.Entries()[0].size(), 127u + 2 * 64);
    EXPECT_EQ(h.Entries()[0], text.substr(0, 127 + 2 * 64));
}

// ---- Bars by window kind ----------------------------------------------------------------------------------

TEST(ToolBarKindRule, AFirstStartShowsTheKindsBarsAndTerm3StaysHidden) {
    // Starts from the defaults, as when nothing is stored yet: the bars are marked as shown except
    // Term3Toolbar.
    ToolBarKinds kinds;
    for (int bar = 0; bar < kToolBarCount; ++bar)
        kinds.m_abBarShown[static_cast<std::size_t>(bar)] =
            kToolBars[static_cast<std::size_t>(bar)].shownByDefault;
    const struct {
        int kind;
        std::array<bool, kToolBarCount> visible;
    } cases[] = {
        {0, {true, false, false, false, false, false, false}},
        {1, {true, true, false, false, false, true, false}},
        {2, {true, false, true, false, false, false, false}},
        {3, {true, false, false, true, false, false, false}},
        {4, {true, false, false, false, true, false, false}},
    };
    // Restore and Switch are two ways to the same state and must agree: the standard bar with any
    // kind, the terminal's bars with kind 1, and one further bar with each of the kinds 2 to 4.
    for (const auto& c : cases) {
        std::array<bool, kToolBarCount> visible{};
        kinds.Restore(c.kind, visible);
        EXPECT_EQ(visible, c.visible) << "kind " << c.kind;
        // Switching there from no window shows the same.
        ToolBarKinds fresh = kinds;
        // Only the standard bar is up while there is no window, so this is what a switch finds.
        std::array<bool, kToolBarCount> switched = {true, false, false, false, false, false, false};
        bool chat = false;
        fresh.Switch(c.kind, switched, false, chat);
        EXPECT_EQ(switched, c.visible) << "switched to kind " << c.kind;
    }
}

// The visible bars change with the window kind, so what the user chose for the terminal has to be
// kept elsewhere while another kind is active. Switch notes the visible state on leaving and puts
// it back on return.
TEST(ToolBarKindRule, LeavingTheTerminalRemembersItsBarsForTheNextTerminal) {
    ToolBarKinds kinds;
    kinds.m_abBarShown = {true, true, true, true, true, true, false};
    std::array<bool, kToolBarCount> visible = {true, false, false, false, false, false, false};
    bool chat = false;
    // The third argument says whether the chat bar is wanted; the last one receives the answer,
    // true only for a terminal when it is wanted.
    kinds.Switch(1, visible, true, chat);
    EXPECT_TRUE(chat);
    // The user hides Term2Toolbar and shows Term3Toolbar, then a text window becomes active.
    visible[BAR_TERMINAL2] = false;
    visible[BAR_TERMINAL3] = true;
    kinds.Switch(2, visible, true, chat);
    EXPECT_EQ(visible, (std::array<bool, kToolBarCount>{true, false, true, false, false, false, false}));
    EXPECT_FALSE(chat);
    // With a text window active both terminal bars are off the screen. What is saved for them
    // comes from the remembered choice, or Term3Toolbar would be stored as hidden although the
    // user had turned it on.
    EXPECT_FALSE(kinds.ShownToSave(BAR_TERMINAL2, visible));
    EXPECT_TRUE(kinds.ShownToSave(BAR_TERMINAL3, visible));
    EXPECT_TRUE(kinds.ShownToSave(BAR_TEXT, visible));

    kinds.Switch(2, visible, true, chat);  // unchanged: nothing
    EXPECT_EQ(visible[BAR_TEXT], true);
    // Back at the terminal Term2Toolbar stays hidden and Term3Toolbar returns, although the
    // visible flags passed in show neither of them.
    kinds.Switch(1, visible, false, chat);
    EXPECT_EQ(visible, (std::array<bool, kToolBarCount>{true, true, false, false, false, false, true}));
    EXPECT_FALSE(chat);  // not wanted
    EXPECT_EQ(kinds.m_nToolBarKind, 1);
}

// ---- Tool tips --------------------------------------------------------------------------------------------

TEST(ToolTipsOnTheSpot, TheTipsOfTheirCommands) {
    // Facts of a terminal that is not connected; the copy below adds a connection and a macro, and
    // the empty set stands for having no terminal at all.
    ToolTipFacts terminal;
    terminal.fileManagerMenu = Cp("ファイル マネージャ(&M)");
    terminal.terminalActive = true;
    terminal.downloadProtocol = "ZMODEM";
    terminal.uploadProtocol = "YMODEM";
    terminal.accessPointNames[0] = "<1> host";
    terminal.accessPointNames[7] = "<8> last";
    ToolTipFacts connected = terminal;
    connected.connected = true;
    connected.macroName = "LOGIN.MAC";
    const ToolTipFacts none;

    // No tip means that the command has no text of its own at the moment. The file manager's tip
    // is its menu text without the "(&M)", connect changes its wording with the connection, and
    // the macro's tip exists only while a macro has a name.
    const struct {
        unsigned command;
        const ToolTipFacts* facts;
        std::optional<std::string> tip;
    } cases[] = {
        {32792, &terminal, Cp("ファイル マネージャ")},
        {32770, &terminal, Cp("接続する")},
        {32770, &connected, Cp("切断する")},
        {32770, &none, std::nullopt},
        {32781, &terminal, Cp("ダウンロード ZMODEM")},
        {32782, &terminal, Cp("アップロード YMODEM")},
        {32781, &none, std::nullopt},
        {32816, &terminal, Cp("<1> host に接続")},
        {32849, &terminal, Cp("<8> last に接続")},
        {32842, &connected, "Run LOGIN.MAC"},
        {32842, &terminal, std::nullopt},
        {32803, &connected, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // "Run" is passed for all the commands, but it shows up only in front of the macro name.
        EXPECT_EQ(DynamicToolTip(c.command, "Run", *c.facts), c.tip);
    }
    ToolTipFacts longName = terminal;
    longName.accessPointNames[1] = std::string(75, 'x') + Cp("長い名前");
    // The limit counts characters, not bytes: the 80 characters kept take 75 + 8 + 1 = 84 bytes.
    const auto tip = DynamicToolTip(32817, "", longName);
    ASSERT_TRUE(tip);
    // 83 characters cut to 80: 75 single bytes, four double-byte ones and the blank.
    EXPECT_EQ(*tip, std::string(75, 'x') + Cp("長い名前 "));
}

}  // namespace
