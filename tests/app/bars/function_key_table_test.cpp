// The function-key definitions: the default keys of each window kind, the reading of the four sections
// with damaged values, and the saving of only what changed.
#include "app/bars/function_key_table.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support/profile_fixture.h"

namespace kvtest {
namespace {

// The expected captions are written here as UTF-8 while the table holds them in the program's code
// page, so each is converted before it is compared.
std::string Sjis(std::string_view utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Group 0 is the plain key and group 1 the same key with Shift. The key counts from zero, so group
// 1 with key 2 is Shift+F3.
struct DefaultCase {
    const char* name;
    int window;
    int group;
    int key;
    int kind;
    uint16_t command;
    const char* caption;
};

// A key without a function still has a caption made of its own name, such as F5 or S - F7, and the
// FKEY_NONE rows check that too. The same key can differ by window: F5 connects in a terminal,
// runs in a macro window and does nothing in a text window.
const DefaultCase kDefaults[] = {
    {"help_everywhere", FUNC_LOG, 0, 0, FKEY_COMMAND, 57670, "ヘルプ"},
    {"find_previous_on_shift_f3", FUNC_TEXT, 1, 2, FKEY_COMMAND, 32982, "前を検索"},
    {"context_menu_on_shift_f10", FUNC_MACRO, 1, 9, FKEY_COMMAND, 32830, "メニュー"},
    {"terminal_f5_connects", FUNC_TERMINAL, 0, 4, FKEY_COMMAND, 32770, "接続"},
    {"macro_f5_runs", FUNC_MACRO, 0, 4, FKEY_COMMAND, 32842, "実行"},
    {"text_f5_is_none", FUNC_TEXT, 0, 4, FKEY_NONE, 0, "F5"},
    {"send_text_in_text_windows", FUNC_TEXT, 1, 6, FKEY_COMMAND, 32797, "テキスト送信"},
    {"no_send_text_in_log_windows", FUNC_LOG, 1, 6, FKEY_NONE, 0, "S - F7"},
    {"log_f8_reloads", FUNC_LOG, 0, 7, FKEY_COMMAND, 32971, "読み直し"},
    {"terminal_f8_is_none", FUNC_TERMINAL, 0, 7, FKEY_NONE, 0, "F8"},
    {"shift_f15_caption", FUNC_TERMINAL, 1, 14, FKEY_NONE, 0, "S - F15"},
};

class Defaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(Defaults, EachWindowKindHasItsKeys) {
    const DefaultCase& c = GetParam();
    const FunctionKeySet set = DefaultFunctionKeys(c.window);
    // A set is one flat array with the 15 plain keys first. Group 1 with key 0 is index 15, the
    // place the stored name Function1,0 has in the cases further down.
    const std::size_t i = static_cast<std::size_t>(FuncIndex(c.group, c.key));
    EXPECT_EQ(set.anFuncKind[i], c.kind);
    EXPECT_EQ(set.awFuncCommand[i], c.command);
    EXPECT_EQ(set.astrFuncLabel[i], Sjis(c.caption));
    EXPECT_TRUE(set.astrFuncString[i].empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, Defaults, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultKeys, EveryDefaultCommandIsOneOfTheProgramsOwnKeys) {
    // The active-content rule lets these pass unasked: a default key that is not among them would ask
    // before every terminal file's first key.
    const int counts[kFuncWindowKinds] = {11, 9, 11, 9};
    // The counts are exact and follow the window numbers, so a default key added or removed must
    // be matched there.
    for (int window = 0; window < kFuncWindowKinds; ++window) {
        const FunctionKeySet set = DefaultFunctionKeys(window);
        int defined = 0;
        for (int i = 0; i < kFunctionKeyCount; ++i) {
            // A key without a function has no command to check, so it is left out of the count and
            // of the plain-command test.
            if (set.anFuncKind[static_cast<std::size_t>(i)] == FKEY_NONE) continue;
            ++defined;
            EXPECT_TRUE(IsPlainKeyCommand(set.awFuncCommand[static_cast<std::size_t>(i)])) << window << " " << i;
        }
        EXPECT_EQ(defined, counts[window]) << window;
    }
}

// One stored value in FuncTerm and the key it gives.
struct StoredCase {
    const char* name;
    // The value names end in group and key, so Function1,0 holds the kind of Shift+F1. What a case
    // does not store must come from the defaults.
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<std::pair<std::string, int>> ints;
    int key;  // index in the set
    int kind;
    uint16_t command;
    std::string text;
    std::string label;
};

// Each value is judged by itself. A damaged text leaves the kind as stored but the text empty, a
// damaged title falls back to the default caption, and None changes the kind while command 32770
// and the caption remain. The length rows sit on the limits: a string of 79 bytes is kept and one
// of 80 dropped, a title of 16 kept and one of 17 dropped. Command 70000 must be refused rather
// than cut to 16 bits, which would give 4464.
const StoredCase kStored[] = {
    {"string_key", {{"Function0,7", "String"}, {"String0,7", "ls\r"}}, {}, 7, FKEY_STRING, 0, "ls\r", "F8"},
    {"command_key", {{"Function0,7", "Command"}}, {{"Command0,7", 32836}}, 7, FKEY_COMMAND, 32836, "", "F8"},
    {"macro_key", {{"Function1,0", "Macro"}, {"String1,0", "a.mac"}, {"Title1,0", "run"}}, {}, 15, FKEY_MACRO,
     0, "a.mac", "run"},
    {"none_stored", {{"Function0,4", "None"}}, {}, 4, FKEY_NONE, 32770, "", "\x90\xda\x91\xb1"},
    {"unknown_kind_keeps_the_default", {{"Function0,4", "Garbage"}}, {}, 4, FKEY_COMMAND, 32770, "",
     "\x90\xda\x91\xb1"},
    {"command_over_16_bits_keeps_the_default", {}, {{"Command0,4", 70000}}, 4, FKEY_COMMAND, 32770, "",
     "\x90\xda\x91\xb1"},
    {"negative_command_keeps_the_default", {}, {{"Command0,4", -1}}, 4, FKEY_COMMAND, 32770, "",
     "\x90\xda\x91\xb1"},
    {"string_of_79_bytes", {{"Function0,7", "String"}, {"String0,7", std::string(79, 'x')}}, {}, 7, FKEY_STRING,
     0, std::string(79, 'x'), "F8"},
    {"string_of_80_bytes_is_damaged", {{"Function0,7", "String"}, {"String0,7", std::string(80, 'x')}}, {}, 7,
     FKEY_STRING, 0, "", "F8"},
    {"macro_of_192_bytes_is_damaged", {{"Function0,7", "Macro"}, {"String0,7", std::string(192, 'm')}}, {}, 7,
     FKEY_MACRO, 0, "", "F8"},
    {"title_of_17_bytes_is_damaged", {{"Title0,7", std::string(17, 't')}}, {}, 7, FKEY_NONE, 0, "", "F8"},
    {"title_of_16_bytes", {{"Title0,7", std::string(16, 't')}}, {}, 7, FKEY_NONE, 0, "", std::string(16, 't')},
};

class Stored : public ProfileAppFixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(Stored, ReadsTheKeyOrItsDefault) {
    const StoredCase& c = GetParam();
    // The values have to be in the profile before Load, which is where they are read.
    for (const auto& [name, value] : c.strings) app_->WriteProfileString("FuncTerm", name, value);
    for (const auto& [name, value] : c.ints) app_->WriteProfileInt("FuncTerm", name, value);
    MainFunctionKeys keys;
    keys.Load(*app_);
    const FunctionKeySet& set = keys.m_aSets[FUNC_TERMINAL];
    const std::size_t i = static_cast<std::size_t>(c.key);
    EXPECT_EQ(set.anFuncKind[i], c.kind);
    EXPECT_EQ(set.awFuncCommand[i], c.command);
    EXPECT_EQ(set.astrFuncString[i], c.text);
    EXPECT_EQ(set.astrFuncLabel[i], c.label);
    // The other sections are untouched by FuncTerm's values.
    EXPECT_EQ(keys.m_aSets[FUNC_TEXT].anFuncKind[i], DefaultFunctionKeys(FUNC_TEXT).anFuncKind[i]);
}

INSTANTIATE_TEST_SUITE_P(Values, Stored, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return std::string(info.param.name); });

class Storage : public ProfileAppFixture {
  protected:
    bool SectionExists(std::string_view section) {
        return static_cast<bool>(app_->UserHive().OpenKey(app_->AppKeyPath() + "\\" + std::string(section)));
    }
    void DeleteSections() {
        for (const char* s : {"FuncTerm", "FuncText", "FuncMacro", "FuncLog"})
            app_->UserHive().DeleteKey(app_->AppKeyPath() + "\\" + s);
    }
};

TEST_F(Storage, ARunThatChangedNothingWritesNothing) {
    // Stored keys of another run, read and saved unchanged: the sections, deleted in between, stay away.
    app_->WriteProfileString("FuncMacro", "Function0,11", "String");
    app_->WriteProfileString("FuncMacro", "String0,11", "print");
    app_->WriteProfileString("FuncLog", "Function1,1", "Command");
    app_->WriteProfileInt("FuncLog", "Command1,1", 57665);
    MainFunctionKeys keys;
    keys.Load(*app_);
    // Writing back even identical values would create the sections again, so deleting them here
    // makes any write by Save visible.
    DeleteSections();
    keys.Save(*app_);
    for (const char* s : {"FuncTerm", "FuncText", "FuncMacro", "FuncLog"}) EXPECT_FALSE(SectionExists(s)) << s;
}

TEST_F(Storage, OnlyTheChangedValuesAreWrittenAndReadBack) {
    MainFunctionKeys keys;
    keys.Load(*app_);
    FunctionKeySet& text = keys.m_aSets[FUNC_TEXT];
    // Only the kind and the text of index 9 change. Save has to decide value by value, since the
    // command and title of the same key must not be written.
    text.anFuncKind[9] = FKEY_STRING;  // F10: none by default
    text.astrFuncString[9] = "abc";
    keys.m_aSets[FUNC_LOG].astrFuncLabel[0] = "Help!";
    keys.Save(*app_);
    EXPECT_FALSE(SectionExists("FuncTerm"));
    EXPECT_FALSE(SectionExists("FuncMacro"));
    platform::RegKey key = app_->UserHive().OpenKey(app_->AppKeyPath() + "\\FuncText");
    ASSERT_TRUE(key);
    // The whole list of names is compared, so a value written without need fails the test just as
    // a missing one does.
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Function0,9", "String0,9"}));
    key = app_->UserHive().OpenKey(app_->AppKeyPath() + "\\FuncLog");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Title0,0"}));

    MainFunctionKeys again;
    again.Load(*app_);
    EXPECT_EQ(again.m_aSets[FUNC_TEXT].anFuncKind[9], FKEY_STRING);
    EXPECT_EQ(again.m_aSets[FUNC_TEXT].astrFuncString[9], "abc");
    EXPECT_EQ(again.m_aSets[FUNC_LOG].astrFuncLabel[0], "Help!");
    // Only the title was stored for this key, so its command has to come from the defaults again.
    EXPECT_EQ(again.m_aSets[FUNC_LOG].awFuncCommand[0], 57670);
}

TEST_F(Storage, AKeyMadeNoneIsStoredAsNone) {
    MainFunctionKeys keys;
    keys.Load(*app_);
    // F5 in a terminal connects by default. If None were not stored, the next Load would fill that
    // default in and the key would connect again.
    keys.m_aSets[FUNC_TERMINAL].anFuncKind[4] = FKEY_NONE;
    keys.Save(*app_);
    MainFunctionKeys again;
    again.Load(*app_);
    EXPECT_EQ(again.m_aSets[FUNC_TERMINAL].anFuncKind[4], FKEY_NONE);
    EXPECT_EQ(app_->GetProfileString("FuncTerm", "Function0,4", ""), "None");
}

}  // namespace
}  // namespace kvtest
