/*
 * Turns a key and the terminal's mode into the bytes sent for it, and keeps the user's changes to
 * those bytes in the settings. SelectKeyTable gives the table number, and KeySequence then reads
 * the bytes from the one program-wide table. That table starts as a copy of the built-in bytes;
 * loading lays the stored values over it, and saving compares it with the built-in bytes again.
 * Loading must come before saving, because a table still at its built-in bytes makes the save
 * delete the stored values.
 */
#include "terminal/key_tables.h"

#include <algorithm>
#include <string>

#include "base/profile.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

// In KeyIndex order, since the index is the key number. The strings are also the names used in the
// settings, so a renamed one would no longer find its stored value.
constexpr std::string_view kValueNames[kKeyCount] = {
    "Up",      "Down", "Right",    "Left",     "Home",   "End",   "PageUp", "PageDown", "Insert",  "Delete",
    "0",       "1",    "2",        "3",        "4",      "5",     "6",      "7",        "8",       "9",
    "Decimal", "Add",  "Subtract", "Multiply", "Divide", "Equal", "Comma",  "Enter",    "NumLock",
};

constexpr std::string_view kSections[kKeyTableCount] = {"TTY", "vt100", "vt100App", "vt52"};

// The built-in bytes, one column per table.
constexpr std::string_view kDefaults[kKeyCount][kKeyTableCount] = {
    {"\x1E", "\x1B[A", "\x1BOA",
     "\x1B"
     "A"},
    {"\x1F", "\x1B[B", "\x1BOB",
     "\x1B"
     "B"},
    {"\x1C", "\x1B[C", "\x1BOC",
     "\x1B"
     "C"},
    {"\x1D", "\x1B[D", "\x1BOD",
     "\x1B"
     "D"},
    {"", "\x1B[H", "\x1BOP", "\x1BH"},
    {"", "", "\x1BOQ", ""},
    {"", "", "", ""},
    {"", "", "", ""},
    {"", "", "", ""},
    {"\x7F", "\x7F", "\x7F", "\x7F"},
    {"0", "0", "\x1BOp", "0"},
    {"1", "1", "\x1BOq", "1"},
    {"2", "2", "\x1BOr", "2"},
    {"3", "3", "\x1BOs", "3"},
    {"4", "4", "\x1BOt", "4"},
    {"5", "5", "\x1BOu", "5"},
    {"6", "6", "\x1BOv", "6"},
    {"7", "7", "\x1BOw", "7"},
    {"8", "8", "\x1BOx", "8"},
    {"9", "9", "\x1BOy", "9"},
    {".", ".", "\x1BOn", "."},
    {"+", "+", "\x1BOl", "+"},
    {"-", "\x1BOS", "\x1BOS", "-"},
    {"*", "\x1BOR", "\x1BOR", "*"},
    {"/", "\x1BOQ", "\x1BOQ", "/"},
    {"=", "=", "=", "="},
    {",", ",", ",", ","},
    {"\r", "\r", "\x1BOM", "\r"},
    {"", "\x1BOP", "\x1BOP", ""},
};

bool ValidIndex(int table, int key) {
    return table >= 0 && table < kKeyTableCount && key >= 0 && key < kKeyCount;
}

// Declared ahead because the initialiser of g_aszKeySequence calls it before its definition.
KeySequenceTable BuiltInTables();

// The user's key of a table's section, opened for `access`; null when it does not exist.
platform::RegKey OpenTableKey(CProfileApp& app, int table, platform::HiveAccess access) {
    return app.UserHive().OpenKey(app.AppKeyPath() + "\\" + std::string(kSections[table]), access);
}

}  // namespace

// Usable before the settings are read.
KeySequenceTable g_aszKeySequence = BuiltInTables();

std::string_view KeyValueName(int key) {
    return key >= 0 && key < kKeyCount ? kValueNames[key] : std::string_view{};
}

std::string_view KeyTableSection(int table) {
    return table >= 0 && table < kKeyTableCount ? kSections[table] : std::string_view{};
}

std::string_view DefaultKeySequence(int table, int key) {
    return ValidIndex(table, key) ? kDefaults[key][table] : std::string_view{};
}

// The view points into the live table, so a later change to that key changes the bytes under it. A
// bad index gives the same empty result as a key that sends nothing.
std::string_view KeySequence(int table, int key) {
    if (!ValidIndex(table, key)) return {};
    return std::string_view(g_aszKeySequence[table][key].data());
}

void SetKeySequence(int table, int key, std::string_view bytes) {
    if (!ValidIndex(table, key)) return;
    bytes = bytes.substr(0, bytes.find('\0'));
    std::size_t n = 0;
    // Whole characters only: a lead byte without its trail byte would reach the host as a stray byte.
    while (n < bytes.size()) {
        const std::size_t len = platform::codepage::CharLength(bytes, n);
        // With 14 single bytes followed by a double-byte character, 14 + 2 exceeds 15, so the copy
        // stops at 14.
        if (n + len > kKeySequenceBytes - 1) break;
        n += len;
    }
    auto& cell = g_aszKeySequence[table][key];
    // Clearing first removes the tail of a longer old sequence and leaves the closing NUL. The new
    // bytes must therefore not be a view of this same cell.
    cell.fill('\0');
    std::copy_n(bytes.data(), n, cell.data());
}

namespace {
KeySequenceTable BuiltInTables() {
    // The zeroed cells supply the NULs, as only the characters are copied. Nothing checks the
    // length here, so a built-in sequence must stay within 15 bytes.
    KeySequenceTable tables{};
    for (int t = 0; t < kKeyTableCount; ++t)
        for (int k = 0; k < kKeyCount; ++k)
            std::copy(kDefaults[k][t].begin(), kDefaults[k][t].end(), tables[t][k].begin());
    return tables;
}
}  // namespace

void ResetKeySequences() {
    g_aszKeySequence = BuiltInTables();
}

void LoadKeySequences(CProfileApp& app) {
    // A missing section or value then means the built-in bytes, not what an earlier load or edit
    // left.
    ResetKeySequences();
    for (int t = 0; t < kKeyTableCount; ++t) {
        const platform::RegKey key = OpenTableKey(app, t, platform::HiveAccess::ReadOnly);
        if (!key) continue;
        for (int k = 0; k < kKeyCount; ++k) {
            const auto stored = key.QueryValue(kValueNames[k]);
            // Only a missing value keeps the built-in bytes; a stored empty one makes the key send
            // nothing.
            if (!stored) continue;
            const std::string_view text(stored->data);
            SetKeySequence(t, k, CaretToControl(text.substr(0, text.find('\0'))));
        }
    }
}

void SaveKeySequences(CProfileApp& app) {
    for (int t = 0; t < kKeyTableCount; ++t) {
        for (int k = 0; k < kKeyCount; ++k) {
            const std::string_view bytes = KeySequence(t, k);
            if (bytes != kDefaults[k][t]) {
                app.WriteProfileString(kSections[t], kValueNames[k], ControlToCaret(bytes, false));
                continue;
            }
            platform::RegKey key = OpenTableKey(app, t, platform::HiveAccess::ReadWrite);
            if (key && key.QueryValue(kValueNames[k])) key.DeleteValue(kValueNames[k]);
        }
    }
}

int SelectKeyTable(const CKvlDoc& doc, int key) {
    switch (doc.m_nEmulation) {
        case EMU_TTY:
            return KEYTABLE_TTY;
        case EMU_VT52:
            return KEYTABLE_VT52;
        default: {
            // With cursor mode on and keypad mode off, KEY_UP (0) sends ESC O A from the
            // application table, while keypad 5 (15) sends a plain 5.
            const bool app =
                key < kFirstKeypadKey ? doc.Emulator().m_bAppCursorMode : doc.Emulator().m_bAppKeypadMode;
            return app ? KEYTABLE_VT100_APP : KEYTABLE_VT100;
        }
    }
}
