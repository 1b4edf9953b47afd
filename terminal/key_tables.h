// The bytes the cursor, editing and keypad keys send: one table per keyboard mode (TTY, VT100 in normal
// and in application mode, VT52), 29 keys each. The tables are program-wide, read from the settings at
// start and written back at exit; the cursor-keys page of the customise sheet edits them.
#pragma once

#include <array>
#include <string_view>

class CKvlDoc;
class CProfileApp;

inline constexpr int kKeyTableCount = 4;
inline constexpr int kKeyCount = 29;
// 15 bytes and the NUL.
inline constexpr int kKeySequenceBytes = 16;

enum KeyTable : int {
    KEYTABLE_TTY = 0,
    KEYTABLE_VT100 = 1,
    KEYTABLE_VT100_APP = 2,
    KEYTABLE_VT52 = 3,
};

// Key index: the row of the tables.
enum KeyIndex : int {
    KEY_UP = 0,
    KEY_DOWN = 1,
    KEY_RIGHT = 2,
    KEY_LEFT = 3,
    KEY_HOME = 4,
    KEY_END = 5,
    KEY_PAGEUP = 6,
    KEY_PAGEDOWN = 7,
    KEY_INSERT = 8,
    KEY_DELETE = 9,
    KEY_PAD_0 = 10,  // to KEY_PAD_0 + 9
    KEY_DECIMAL = 20,
    KEY_ADD = 21,
    KEY_SUBTRACT = 22,
    KEY_MULTIPLY = 23,
    KEY_DIVIDE = 24,
    KEY_EQUAL = 25,
    KEY_COMMA = 26,
    KEY_ENTER = 27,
    KEY_NUMLOCK = 28,
};

// Keys below this one are the cursor and editing keys, the rest the keypad.
inline constexpr int kFirstKeypadKey = KEY_PAD_0;

using KeySequenceTable =
    std::array<std::array<std::array<char, kKeySequenceBytes>, kKeyCount>, kKeyTableCount>;
// NUL-terminated bytes; a sequence cannot hold a NUL itself.
extern KeySequenceTable g_aszKeySequence;

// The value name of a key ("Up", "0", "Enter", ...) and the section of a table ("TTY", "vt100",
// "vt100App", "vt52").
std::string_view KeyValueName(int key);
std::string_view KeyTableSection(int table);
// The built-in bytes of a key in a table; empty where the key sends nothing.
std::string_view DefaultKeySequence(int table, int key);
// The bytes in use.
std::string_view KeySequence(int table, int key);
// Stores bytes for a key, cut to 15 (never inside a double-byte character) and at a NUL.
void SetKeySequence(int table, int key, std::string_view bytes);

// Every table back to the built-in bytes.
void ResetKeySequences();
// The tables from the settings (caret notation), over the built-in bytes.
void LoadKeySequences(CProfileApp& app);
// Writes the keys that differ from the built-in bytes and removes the stored value of every key that is
// back at its built-in bytes, so that it does not come back at the next start.
void SaveKeySequences(CProfileApp& app);

// The table a key of the terminal is looked up in: its emulation, and for VT100 the host's application
// cursor mode (cursor and editing keys) or application keypad mode (keypad keys).
int SelectKeyTable(const CKvlDoc& doc, int key);
