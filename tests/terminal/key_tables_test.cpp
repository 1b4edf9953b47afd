// The key tables: their built-in bytes, the table a terminal's mode chooses, and their round trip
// through the settings in caret notation.
#include <gtest/gtest.h>

#include <string>

#include "terminal/key_tables.h"
#include "tests/terminal/terminal_test_support.h"

namespace kvtest {
namespace {

// Tests the byte sequences that keys send, which live in tables shared by the whole program. It
// covers the built-in contents, the choice of table from emulation and modes, and saving and
// loading through a temporary profile. The tables are reset before and after each test, since a
// changed key would otherwise reach the next one. Tests of the stored form reopen the profile or
// write to it directly, then load.
class KeyTables : public ::testing::Test {
  protected:
    void SetUp() override { ResetKeySequences(); }
    void TearDown() override { ResetKeySequences(); }
    TempProfile profile;
};

TEST_F(KeyTables, EveryKeyHasAValueNameAndTheTablesStartBuiltIn) {
    EXPECT_EQ(KeyValueName(KEY_UP), "Up");
    EXPECT_EQ(KeyValueName(KEY_PAD_0 + 7), "7");
    EXPECT_EQ(KeyValueName(KEY_NUMLOCK), "NumLock");
    // kKeyCount is one past the last key, so it stands for an index out of range.
    EXPECT_EQ(KeyValueName(kKeyCount), "");
    for (int t = 0; t < kKeyTableCount; ++t)
        for (int k = 0; k < kKeyCount; ++k) {
            EXPECT_FALSE(KeyValueName(k).empty());
            EXPECT_EQ(KeySequence(t, k), DefaultKeySequence(t, k)) << t << " " << k;
        }
    // The literal is split because A is a hex digit: written together, "\x1BA" would be read as
    // one escape.
    EXPECT_EQ(KeySequence(KEYTABLE_VT52, KEY_UP),
              "\x1B"
              "A");
    EXPECT_EQ(KeySequence(KEYTABLE_TTY, KEY_HOME), "");
}

TEST_F(KeyTables, TheModeChoosesTheTable) {
    NewTerminal t;
    CKvlDoc& doc = *t.doc;
    ASSERT_TRUE(doc.Emulator().SetEmulation(EMU_VT100));
    doc.Emulator().m_bAppCursorMode = true;
    // Application cursor mode moves the arrow keys to the other table but leaves the keypad alone;
    // application keypad mode does the reverse.
    EXPECT_EQ(SelectKeyTable(doc, KEY_UP), KEYTABLE_VT100_APP);
    EXPECT_EQ(SelectKeyTable(doc, KEY_PAD_0 + 5), KEYTABLE_VT100);
    doc.Emulator().m_bAppCursorMode = false;
    doc.Emulator().m_bAppKeypadMode = true;
    EXPECT_EQ(SelectKeyTable(doc, KEY_UP), KEYTABLE_VT100);
    EXPECT_EQ(SelectKeyTable(doc, KEY_ENTER), KEYTABLE_VT100_APP);
    ASSERT_TRUE(doc.Emulator().SetEmulation(EMU_VT52));
    EXPECT_EQ(SelectKeyTable(doc, KEY_ENTER), KEYTABLE_VT52);
    ASSERT_TRUE(doc.Emulator().SetEmulation(EMU_TTY));
    EXPECT_EQ(SelectKeyTable(doc, KEY_UP), KEYTABLE_TTY);
}

TEST_F(KeyTables, ChangedKeysAreStoredInCaretNotationAndComeBack) {
    SetKeySequence(KEYTABLE_VT100, KEY_PAGEUP, "\x1B[5~");
    SetKeySequence(KEYTABLE_TTY, KEY_DELETE, "\b");
    SaveKeySequences(profile.App());
    EXPECT_EQ(profile.App().GetProfileString("vt100", "PageUp", "-"), "^[[5~");
    EXPECT_EQ(profile.App().GetProfileString("TTY", "Delete", "-"), "^H");
    // Unchanged keys are not written.
    EXPECT_EQ(profile.App().GetProfileString("vt100", "Up", "-"), "-");

    // Without this reset the changed sequences would still be in memory and the checks after
    // loading would prove nothing.
    ResetKeySequences();
    profile.Reopen();
    LoadKeySequences(profile.App());
    EXPECT_EQ(KeySequence(KEYTABLE_VT100, KEY_PAGEUP), "\x1B[5~");
    EXPECT_EQ(KeySequence(KEYTABLE_TTY, KEY_DELETE), "\b");
    EXPECT_EQ(KeySequence(KEYTABLE_VT100, KEY_UP), "\x1B[A");
}

TEST_F(KeyTables, AKeySetBackToItsDefaultDoesNotComeBackChanged) {
    SetKeySequence(KEYTABLE_VT52, KEY_END, "x");
    SaveKeySequences(profile.App());
    SetKeySequence(KEYTABLE_VT52, KEY_END, "");
    SaveKeySequences(profile.App());
    profile.Reopen();
    // The first save stored "x", and the second must not leave it to be loaded. Setting "y" in
    // memory shows that loading itself brings back the empty default.
    SetKeySequence(KEYTABLE_VT52, KEY_END, "y");
    LoadKeySequences(profile.App());
    EXPECT_EQ(KeySequence(KEYTABLE_VT52, KEY_END), "");
}

TEST_F(KeyTables, AStoredEmptyValueSendsNothingAndLongValuesAreCutAtWholeCharacters) {
    ASSERT_TRUE(profile.App().WriteProfileString("vt100", "Up", ""));
    // 14 single bytes and a double-byte character: the character does not fit into 15 bytes.
    ASSERT_TRUE(profile.App().WriteProfileString("vt100", "Down", "abcdefghijklmn" + Sjis("漢")));
    LoadKeySequences(profile.App());
    // A stored empty value is not the same as a missing one, which would leave the built-in
    // "\x1B[A".
    EXPECT_EQ(KeySequence(KEYTABLE_VT100, KEY_UP), "");
    // The 14 letters and the two-byte character make 16 bytes, so the character is dropped whole
    // instead of leaving its lead byte at the end.
    EXPECT_EQ(KeySequence(KEYTABLE_VT100, KEY_DOWN), "abcdefghijklmn");
}

}  // namespace
}  // namespace kvtest
