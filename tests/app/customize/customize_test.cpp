// The customise sheet's core: its two forms' page indexes, the order of the steps after OK with what is
// only written on a change, and the pages' storage rules.
#include "app/customize/customize.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"

using namespace customize;

namespace {

// ---- Page indexes ------------------------------------------------------------------------------------

struct StartCase {
    bool fullForm;
    // An index into the full form's pages, whichever form is open, so that both forms can share
    // one stored number.
    int stored;
    // The position in the form that is open. The short form lacks the two bar pages at the front,
    // so stored page 5 is at position 3 there.
    int sheetIndex;
};

// Covers both ends of the range in both forms. A stored number outside the table, or a bar page
// asked of the short form, opens the first page instead.
TEST(CustomizePagesTest, TheStoredPageOpensItsPageInBothForms) {
    const StartCase cases[] = {
        {true, 0, 0},    {true, 5, 5},   {true, 11, 11}, {true, 12, 0},  {true, -1, 0},
        {false, 5, 3},   {false, 2, 0},  {false, 11, 9}, {false, 0, 0},  {false, 1, 0},
        {false, 12, 0},  {false, -3, 0},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fullForm ? "full " : "short ") << c.stored);
        const int index = StartSheetIndex(c.stored, c.fullForm);
        EXPECT_EQ(index, c.sheetIndex);
        // The way back is checked only for pages this form has; the others were replaced by the
        // first page and cannot come back as themselves.
        if (c.stored >= (c.fullForm ? 0 : kBarPageCount) && c.stored < kPageCount) {
            EXPECT_EQ(PageAt(index, c.fullForm), c.stored) << "the page shown is the page stored";
        }
    }
}

// The opposite direction: in the short form two is added to the position, so 3 is stored as 5 and
// 9 as 11. In the full form both numbers are the same.
TEST(CustomizePagesTest, ThePageActiveAtClosingIsStoredInTheFullTablesIndexes) {
    EXPECT_EQ(SheetPageCount(true), 12);
    EXPECT_EQ(SheetPageCount(false), 10);
    EXPECT_EQ(StoredPage(0, false), kColorPage);
    EXPECT_EQ(StoredPage(3, false), kSoundPage);
    EXPECT_EQ(StoredPage(9, false), kMiscPage);
    EXPECT_EQ(StoredPage(0, true), kToolbarPage);
    EXPECT_EQ(StoredPage(8, true), kPathPage);
    // The short form has positions 0 to 9, so 10 holds no page.
    EXPECT_EQ(PageAt(10, false), -1);
    // Position 6 of the short form is page 8 of the full table, the same page as StoredPage(8,
    // true) above.
    EXPECT_EQ(PageAt(6, false), kPathPage);
}

// ---- After OK ----------------------------------------------------------------------------------------

// Every call in order, with what matters of its arguments.
class RecordingSink : public CustomizeSink {
  public:
    std::vector<std::string> calls;
    // The answer RecreateFunctionBar gives; a test sets it to false to play a function bar that
    // cannot be made.
    bool barCreates = true;
    // Stays empty unless the panes are stored, so a test that looks here must change them first.
    std::vector<int> panes;
    ToolValues tools;
    FaceMarkTable words{};
    // The flag passed along with the terminal's keys, not a state of the sink: it stays false when
    // that step is left out.
    bool terminalModified = false;

    void StoreToolBars(const ToolBarValues&) override { calls.push_back("toolbars"); }
    void StoreStatusPanes(const std::vector<int>& p) override {
        panes = p;
        calls.push_back("panes");
    }
    void ShowStatusBar(bool shown) override { calls.push_back(shown ? "status shown" : "status hidden"); }
    void StoreColors(const ColorTable&) override { calls.push_back("colors"); }
    void StoreFunctionKeys(const std::array<FunctionKeySet, kFuncWindowKinds>&) override { calls.push_back("keys"); }
    void StoreTerminalKeys(const FunctionKeySet&, bool modified) override {
        terminalModified = modified;
        calls.push_back("terminal keys");
    }
    void ShowFunctionBar(bool visible) override { calls.push_back(visible ? "bar shown" : "bar hidden"); }
    bool RecreateFunctionBar(const FunctionBarValues&) override {
        calls.push_back("bar recreated");
        return barCreates;
    }
    void StoreCursorKeys(const KeySequenceTable&) override { calls.push_back("cursor keys"); }
    void StoreSounds(const SoundValues&) override { calls.push_back("sounds"); }
    void StoreTools(const ToolValues& t) override {
        tools = t;
        calls.push_back("tools");
    }
    void StoreMessages(const MessageValues&) override { calls.push_back("messages"); }
    void StoreMisc(const MiscValues&) override { calls.push_back("misc"); }
    void StoreFullPathTitle(bool) override { calls.push_back("full path title"); }
    void WriteAllowMultiInst(bool) override { calls.push_back("allow multi"); }
    void StoreTextDisplay(const TextValues&) override { calls.push_back("text display"); }
    void StoreTextWrap(const TextValues&) override { calls.push_back("text wrap"); }
    void StorePaths(const PathValues&) override { calls.push_back("paths"); }
    void StoreKinsoku(const std::string&, const std::string&, const FaceMarkTable& w) override {
        words = w;
        calls.push_back("kinsoku");
    }
    void RefreshViews() override { calls.push_back("refresh views"); }

    // For tests that care whether a step happened; those about the order compare the whole list.
    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// A record in which the parts under test hold something, so that a change can take away as well as
// add. The tests use it as the state before the sheet opened and alter a copy for the state after
// OK.
CustomizeRecord SampleRecord() {
    CustomizeRecord r;
    r.toolBars.buttons[0] = {0, 1, 22};
    r.toolBars.shown[0] = true;
    r.status.panes = {0, 1, 12};
    // Without a terminal the step for its keys is left out, and the expected list below would be
    // one entry short.
    r.keys.hasTerminal = true;
    r.keys.sets[kTerminalKeySet].anFuncKind[0] = FKEY_STRING;
    r.keys.sets[kTerminalKeySet].astrFuncString[0] = "ls\r";
    r.keys.bar.fontFace = "Sans";
    r.tools.commands[TOOL_TEXT] = "/usr/bin/editor %FILE";
    r.tools.enables[TOOL_TEXT] = true;
    r.kinsoku.words = {"(^^)", "(;_;)"};
    return r;
}

// The steps taken even when nothing was edited, in their required order. Storing the bars, panes,
// title option and text wrap is missing here, and so is making the function bar again: those steps
// depend on a change.
const std::vector<std::string> kEveryStepUnchanged = {
    "status shown", "colors", "keys",  "terminal keys", "bar shown",   "cursor keys",   "sounds",
    "tools",        "messages", "misc", "allow multi",  "text display", "paths",        "kinsoku",
    "refresh views",
};

// The same record is passed as before and after, so a step that waits for a change must not
// appear.
TEST(CustomizeApplyTest, NothingChangedWritesOnlyWhatIsAlwaysStored) {
    const CustomizeRecord before = SampleRecord();
    RecordingSink sink;
    EXPECT_EQ(ApplyCustomize(before, before, sink), ApplyResult::kApplied);
    EXPECT_EQ(sink.calls, kEveryStepUnchanged);
    EXPECT_FALSE(sink.terminalModified);
}

struct ChangeCase {
    const char* what;
    // Applied to a copy of the sample record, so the cases do not build on each other.
    std::function<void(CustomizeRecord&)> change;
    const char* call;  // the call that now comes in
};

// Each case alters a single value, which shows that every one of these values takes part in the
// comparison and leads to the right step.
TEST(CustomizeApplyTest, EachChangeBringsItsOwnStepAndNoOther) {
    const ChangeCase cases[] = {
        {"a button more", [](CustomizeRecord& r) { r.toolBars.buttons[2].push_back(5); }, "toolbars"},
        {"a bar hidden", [](CustomizeRecord& r) { r.toolBars.shown[0] = false; }, "toolbars"},
        {"tool tips off", [](CustomizeRecord& r) { r.toolBars.toolTips = false; }, "toolbars"},
        {"a pane less", [](CustomizeRecord& r) { r.status.panes.pop_back(); }, "panes"},
        {"grouping by 5", [](CustomizeRecord& r) { r.keys.bar.group5 = true; }, "bar recreated"},
        {"another font", [](CustomizeRecord& r) { r.keys.bar.fontSize = 11; }, "bar recreated"},
        {"another face", [](CustomizeRecord& r) { r.keys.bar.fontFace = "Mono"; }, "bar recreated"},
        {"full path titles", [](CustomizeRecord& r) { r.misc.fullPathTitle = true; }, "full path title"},
        {"normal width", [](CustomizeRecord& r) { r.text.marginNormal = 60; }, "text wrap"},
        {"quote width", [](CustomizeRecord& r) { r.text.marginQuote = 60; }, "text wrap"},
        {"tab width", [](CustomizeRecord& r) { r.text.tabSpace = 4; }, "text wrap"},
        {"quote mark", [](CustomizeRecord& r) { r.text.quoteMark = "| "; }, "text wrap"},
        {"word wrap", [](CustomizeRecord& r) { r.text.wordWrap = true; }, "text wrap"},
        {"face wrap", [](CustomizeRecord& r) { r.text.faceWrap = true; }, "text wrap"},
        {"kinsoku wrap", [](CustomizeRecord& r) { r.text.kinsokuWrap = true; }, "text wrap"},
    };
    // Only the steps that wait for a change are looked at; the others come in every run and would
    // prove nothing.
    const std::set<std::string> onChange = {"toolbars", "panes", "bar recreated", "full path title", "text wrap"};
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CustomizeRecord before = SampleRecord();
        CustomizeRecord after = before;
        c.change(after);
        RecordingSink sink;
        EXPECT_EQ(ApplyCustomize(before, after, sink), ApplyResult::kApplied);
        // Checks both directions: the step named by the case must be there, and the other four
        // must not.
        for (const std::string& call : onChange) EXPECT_EQ(sink.Has(call), call == c.call) << call;
        // The views are redrawn last, when the new values have been stored.
        EXPECT_EQ(sink.calls.back(), "refresh views");
    }
}

TEST(CustomizeApplyTest, ADisplayOptionAloneDoesNotRewrapTheTexts) {
    const CustomizeRecord before = SampleRecord();
    CustomizeRecord after = before;
    // Both options belong to the text page but not to the values that decide where lines break, so
    // only the step that is always taken follows.
    after.text.showCR = true;
    after.text.horzScrollBar = false;
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    EXPECT_TRUE(sink.Has("text display"));
    EXPECT_FALSE(sink.Has("text wrap"));
}

// Visibility is the one value of the function bar changed here, and it goes through the step that
// is always taken; the bar is not made again for it.
TEST(CustomizeApplyTest, OnlyTheBarsVisibilityChangedHidesTheBarWithoutMakingItAgain) {
    const CustomizeRecord before = SampleRecord();
    CustomizeRecord after = before;
    after.keys.bar.visible = false;
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    EXPECT_TRUE(sink.Has("bar hidden"));
    EXPECT_FALSE(sink.Has("bar recreated"));
}

// Making the function bar is the one step whose result can end the run. What was stored before it
// stays stored, and the caller learns of the failure from the result.
TEST(CustomizeApplyTest, ABarThatCannotBeMadeAgainStopsTheRemainingSteps) {
    const CustomizeRecord before = SampleRecord();
    CustomizeRecord after = before;
    after.keys.bar.group5 = true;
    // This value is written after the function bar, so it does not reach the sink although it was
    // changed.
    after.misc.allowMultiInst = true;
    RecordingSink sink;
    sink.barCreates = false;
    EXPECT_EQ(ApplyCustomize(before, after, sink), ApplyResult::kFunctionBarFailed);
    // Shows too that the bar is made again before it would be shown or hidden, since neither of
    // those calls is in the list.
    const std::vector<std::string> expected = {"status shown", "colors", "keys", "terminal keys", "bar recreated"};
    EXPECT_EQ(sink.calls, expected);
}

TEST(CustomizeApplyTest, TheShortFormLeavesTheBarsAndTheStatusBarAlone) {
    CustomizeRecord before = SampleRecord();
    // Set before the copy is taken, so both records describe the short form.
    before.fullForm = false;
    CustomizeRecord after = before;
    // In the full form these three changes would bring the toolbars, the panes and a hidden status
    // bar; the short form has no pages for them and must skip the steps whatever the record holds.
    after.toolBars.buttons[1] = {3};
    after.status.panes = {};
    after.status.shown = false;
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    // The status bar step normally comes first, so colors in front means that it was left out as
    // well.
    EXPECT_EQ(sink.calls.front(), "colors");
    EXPECT_FALSE(sink.Has("toolbars"));
    EXPECT_FALSE(sink.Has("panes"));
    EXPECT_FALSE(sink.Has("status hidden"));
}

// The sheet numbers the panes without the message pane, while the status bar has that one as
// number 0. Each number therefore goes up by one and 0 is put in front: 0, 10 and 12 become 0, 1,
// 11 and 13.
TEST(CustomizeApplyTest, PanesGoBackInTheStatusBarsNumbersAfterTheMessagePane) {
    const CustomizeRecord before = SampleRecord();
    CustomizeRecord after = before;
    after.status.panes = {0, 10, 12};
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    EXPECT_EQ(sink.panes, (std::vector<int>{0, 1, 11, 13}));
}

// The flag comes from comparing the terminal's key set before and after. All the sets lie in one
// array, so the second part makes sure that a change to another set is not taken for one of the
// terminal.
TEST(CustomizeApplyTest, EditingTheTerminalsKeysMarksItModifiedAndTheTextKeysDoNot) {
    const CustomizeRecord before = SampleRecord();
    {
        CustomizeRecord after = before;
        // A label is enough: the comparison covers more than the strings the keys send.
        after.keys.sets[kTerminalKeySet].astrFuncLabel[16] = "dial";
        RecordingSink sink;
        ApplyCustomize(before, after, sink);
        EXPECT_TRUE(sink.terminalModified);
    }
    {
        CustomizeRecord after = before;
        after.keys.sets[FUNC_TEXT].awFuncCommand[2] = 57601;
        RecordingSink sink;
        ApplyCustomize(before, after, sink);
        EXPECT_FALSE(sink.terminalModified);
    }
    {
        CustomizeRecord after = before;
        after.keys.hasTerminal = false;
        RecordingSink sink;
        // No terminal in either record: there is nowhere to store its keys, so the step is skipped
        // even though it otherwise needs no change.
        ApplyCustomize(after, after, sink);
        EXPECT_FALSE(sink.Has("terminal keys"));
    }
}

// The tool is switched off on the way to the sink, so the assertions look at what was stored and
// not at the edited record. An enabled tool that has a command passes through unchanged.
TEST(CustomizeApplyTest, AToolWithoutACommandIsStoredDisabled) {
    const CustomizeRecord before = SampleRecord();
    CustomizeRecord after = before;
    after.tools.enables[TOOL_LOG] = true;  // no command
    after.tools.enables[TOOL_ANTIVIRUS] = true;
    after.tools.commands[TOOL_ANTIVIRUS] = "/usr/bin/scan %FILE";
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    EXPECT_TRUE(sink.tools.enables[TOOL_TEXT]);
    EXPECT_FALSE(sink.tools.enables[TOOL_LOG]);
    EXPECT_TRUE(sink.tools.enables[TOOL_ANTIVIRUS]);
}

TEST(CustomizeApplyTest, DeletingTwoOfFiveWordsLeavesThreeAndTheOtherSlotsEmpty) {
    CustomizeRecord before = SampleRecord();
    before.kinsoku.words = {"(^^)", "(;_;)", "m(__)m", "(^o^)", "orz"};
    CustomizeRecord after = before;
    // The second position counts in the list already shortened: without "(;_;)", index 2 is
    // "(^o^)", which leaves "(^^)", "m(__)m" and "orz".
    after.kinsoku.words.erase(after.kinsoku.words.begin() + 1);
    after.kinsoku.words.erase(after.kinsoku.words.begin() + 2);
    RecordingSink sink;
    ApplyCustomize(before, after, sink);
    EXPECT_EQ(FaceMarkWords(sink.words), (std::vector<std::string>{"(^^)", "m(__)m", "orz"}));
    EXPECT_STREQ(sink.words[2].data(), "orz");
    // The table has a fixed size, so the slots behind the last word must be cleared, or the
    // deleted words would be read again from there.
    for (std::size_t i = 3; i < sink.words.size(); ++i) EXPECT_EQ(sink.words[i][0], '\0') << i;
}

// ---- The program-wide half -------------------------------------------------------------------------

class ProgramSinkTest : public AppTestEnv {};

// The window half does nothing here.
class HeadlessSink : public ProgramCustomizeSink {
  public:
    using ProgramCustomizeSink::ProgramCustomizeSink;
    void StoreToolBars(const ToolBarValues&) override {}
    void StoreStatusPanes(const std::vector<int>&) override {}
    void ShowStatusBar(bool) override {}
    void StoreColors(const ColorTable&) override {}
    void StoreFunctionKeys(const std::array<FunctionKeySet, kFuncWindowKinds>&) override {}
    void StoreTerminalKeys(const FunctionKeySet&, bool) override {}
    void ShowFunctionBar(bool) override {}
    // Must be true: with false the run would end here, and the values this test checks would not
    // be stored.
    bool RecreateFunctionBar(const FunctionBarValues&) override { return true; }
    void StoreTextDisplay(const TextValues&) override {}
};

// Goes the whole way with a real application object: its values fill a record, the record is
// edited and applied, and the results are read from the application, the global face mark table
// and the disk.
TEST_F(ProgramSinkTest, OkPutsTheValuesBackAndAllowMultiInstIsOnDiskAtOnce) {
    CKvlApp& app = MakeApp();
    app.m_aUserTools = {{"/bin/a", "A", "/"}, {"/bin/b", "B", "/"}};
    app.m_bPromptSave = true;
    // All three start as false, so the checks at the end show exactly which of them this run has
    // set.
    app.m_bReformatText = app.m_bRefreshTitles = app.m_bRefreshViews = false;
    CustomizeRecord before;
    FillProgramValues(app, before);
    EXPECT_FALSE(before.misc.autoSave);
    EXPECT_EQ(before.tools.userTools.size(), 2u);

    CustomizeRecord after = before;
    after.misc.autoSave = true;
    after.misc.allowMultiInst = true;
    // The new list replaces the old one of two tools instead of being merged into it.
    after.tools.userTools = {{"/bin/c", "C", "/tmp/"}};
    // Slot 1 is expected to be empty afterwards because only one word is given.
    after.kinsoku.words = {"(^^)"};
    after.paths.dirSet = 1;
    HeadlessSink sink(app);
    EXPECT_EQ(ApplyCustomize(before, after, sink), ApplyResult::kApplied);

    EXPECT_FALSE(app.m_bPromptSave) << "autosave is the inverse of the save prompt";
    ASSERT_EQ(app.m_aUserTools.size(), 1u);
    EXPECT_EQ(app.m_aUserTools[0].m_strMenu, "C");
    EXPECT_EQ(app.m_nDirSet, 1);
    EXPECT_STREQ(g_aszFaceMark[0].data(), "(^^)");
    EXPECT_EQ(g_aszFaceMark[1][0], '\0');
    EXPECT_FALSE(app.m_bReformatText) << "the wrap did not change";
    EXPECT_FALSE(app.m_bRefreshTitles);
    EXPECT_TRUE(app.m_bRefreshViews);
    // Reads the stored file instead of asking the application, whose own copy would not show
    // whether the value has been written out.
    const auto allow = OnDisk("Settings", "AllowMultiInst");
    ASSERT_TRUE(allow.has_value()) << "written when OK is pressed, not at the end";
    EXPECT_EQ(*allow, Dword(1));
}

// ---- The pages' rules -------------------------------------------------------------------------------

TEST(CustomizeRulesTest, ACaretEditIsStoredAsItsControlBytes) {
    struct Case {
        const char* edit;
        std::string stored;
    };
    // "\x1b" and "A" are separate literals because A is a hex digit and would otherwise become
    // part of the escape. No such split is needed before "[".
    const Case cases[] = {
        // The notation the page shows and the settings store: "^[" is ESC, the rest as typed.
        {"^[[A", "\x1b[A"},
        {"^[A", "\x1b" "A"},
        {"^M^J", "\r\n"},
        {"abc", "abc"},
        {"^^", "^"},
    };
    for (const Case& c : cases) {
        // Function keys and cursor keys share the notation, so both conversions are held to the
        // same results.
        EXPECT_EQ(FunctionKeyStringFromEdit(c.edit), c.stored) << c.edit;
        EXPECT_EQ(CursorKeyFromEdit(c.edit), c.stored) << c.edit;
    }
}

// The limit applies to the text as typed, before the carets are converted. Eight times "^[" and an
// A are 17 characters; the first 15 hold seven pairs and a lone caret, so seven ESC bytes come
// out.
TEST(CustomizeRulesTest, ACursorKeyKeepsAtMostFifteenBytesOfWholeCharacters) {
    EXPECT_EQ(CursorKeyFromEdit("0123456789abcdefgh"), "0123456789abcde");
    // Fourteen letters and a double-byte character: the character would be bytes 15 and 16.
    const std::string kanji = platform::codepage::FromUtf8("漢");
    // 14 + 2 = 16 bytes would be one too many, and half a character is not kept, so the result is
    // a byte shorter than the limit.
    EXPECT_EQ(CursorKeyFromEdit("abcdefghijklmn" + kanji), "abcdefghijklmn");
    // Fifteen characters of caret notation are fewer bytes.
    EXPECT_EQ(CursorKeyFromEdit("^[^[^[^[^[^[^[^[A"), "\x1b\x1b\x1b\x1b\x1b\x1b\x1b");
    // A function key's string edit holds 79 characters.
    EXPECT_EQ(FunctionKeyStringFromEdit(std::string(100, 'x')).size(), 79u);
}

TEST(CustomizeRulesTest, TheCommandListHasSaveAllAndSaveAsUnderTheProgramsIds) {
    EXPECT_EQ(kFunctionKeyCommands.size(), 77u);
    std::set<uint16_t> ids;
    for (const CommandEntry& e : kFunctionKeyCommands) ids.insert(e.id);
    // A set drops repeats, so its size equals the table's only if the ids are distinct. A repeated
    // id would make the way from command to list index ambiguous.
    EXPECT_EQ(ids.size(), 77u) << "no command twice";
    // There and back again must give the same command, or a key would change its command just by
    // being shown in the list.
    EXPECT_EQ(CommandAtListIndex(CommandListIndex(32975)), 32975);
    EXPECT_EQ(std::string(kFunctionKeyCommands[static_cast<std::size_t>(CommandListIndex(32975))].name),
              "ﾌｧｲﾙ - すべて保存");
    EXPECT_EQ(std::string(kFunctionKeyCommands[static_cast<std::size_t>(CommandListIndex(57604))].name),
              "ﾌｧｲﾙ - 名前を付けて保存");
    // The two ends of the list, 0 and 76. The order is the list's own and does not follow the ids:
    // 57600 comes first and 32830 last.
    EXPECT_EQ(CommandListIndex(57600), 0);
    EXPECT_EQ(CommandListIndex(32830), 76);
    EXPECT_EQ(CommandListIndex(32846), CommandListIndex(32819) + 1) << "<5> follows <4>";
    // An id that is not in the list gives -1. The other direction gives command 0 for an index off
    // either end, so "nothing selected" turns into "no command".
    EXPECT_EQ(CommandListIndex(12345), -1);
    EXPECT_EQ(CommandListIndex(0), -1);
    EXPECT_EQ(CommandAtListIndex(-1), 0);
    EXPECT_EQ(CommandAtListIndex(77), 0);
}

TEST(CustomizeRulesTest, OnlyTheStandardBarCarriesTheFindBox) {
    EXPECT_TRUE(BarMayCarry(BAR_STANDARD, kFindBoxSlot));
    for (int bar = 1; bar < kToolBarCount; ++bar) {
        // The neighbouring slot is checked too, to show that the refusal concerns the find box and
        // not the bar as a whole.
        EXPECT_FALSE(BarMayCarry(bar, kFindBoxSlot)) << bar;
        EXPECT_TRUE(BarMayCarry(bar, kFindBoxSlot + 1)) << bar;
    }
    // A bar without slots is stored as hidden even when it is switched on; one slot is enough to
    // keep it shown.
    EXPECT_FALSE(StoredBarShown(true, {}));
    EXPECT_TRUE(StoredBarShown(true, {3}));
    EXPECT_FALSE(StoredBarShown(false, {3}));
}

TEST(CustomizeRulesTest, KindsAboveMacroShowAsMacroAndTheWidthStepIsClamped) {
    // A stored kind beyond the known ones still has to select something on the page.
    EXPECT_EQ(ShownKeyKind(7), FKEY_MACRO);
    EXPECT_EQ(ShownKeyKind(FKEY_COMMAND), FKEY_COMMAND);
    // The width step is kept within 0 to 10: -4 becomes 0, 11 becomes 10, and 6 stays.
    EXPECT_EQ(ClampPropFontWidth(-4), 0);
    EXPECT_EQ(ClampPropFontWidth(11), 10);
    EXPECT_EQ(ClampPropFontWidth(6), 6);
    // Fifteen bytes are the longest face mark that fits; sixteen are refused.
    EXPECT_TRUE(FaceMarkTooLong("0123456789abcdef"));
    EXPECT_FALSE(FaceMarkTooLong("0123456789abcde"));
}

TEST(CustomizeRulesTest, TheTerminalsEntryIsItsTitleUpToThePlusAsAFileName) {
    // Both ends are cut: the folder in front and the part from the plus on. A title with neither
    // stays as it is.
    EXPECT_EQ(TerminalKeySetName("/home/u/host.kvl+2"), "host.kvl");
    EXPECT_EQ(TerminalKeySetName("host"), "host");
}

TEST(CustomizeRulesTest, TheCursorKeyPageOpensOnTheActiveTerminalsMode) {
    // Without an active terminal the page opens on the TTY table.
    EXPECT_EQ(CursorModeOf(nullptr), KEYTABLE_TTY);
    CKvlDoc doc;
    doc.m_nEmulation = EMU_TTY;
    EXPECT_EQ(CursorModeOf(&doc), KEYTABLE_TTY);
    doc.m_nEmulation = EMU_VT100;
    EXPECT_EQ(CursorModeOf(&doc), KEYTABLE_VT100);
    // Splits VT100 into two tables. The flag stays set for the VT52 check below, which shows that
    // it has no effect there.
    doc.Emulator().m_bAppCursorMode = true;
    EXPECT_EQ(CursorModeOf(&doc), KEYTABLE_VT100_APP);
    doc.m_nEmulation = EMU_VT52;
    EXPECT_EQ(CursorModeOf(&doc), KEYTABLE_VT52);
}

}  // namespace
