// The main window's function-key definitions: one set per window kind (terminal, text, macro, log), each
// of two groups (plain, Shift) of F1 to F15, their defaults and their sections in the settings. A
// section keeps only what the user changed: at the end a value is written only where it differs from
// what was read at the start.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "terminal/function_keys.h"

class CProfileApp;

// The key commands: accelerators give F1-F15 and Shift+F1-F15 the same ids; the group is decided when
// the command is handled.
inline constexpr unsigned ID_FKEY_F1 = 12288;
inline constexpr unsigned ID_FKEY_F15 = 12302;
// The function-key bar's two Shift buttons.
inline constexpr unsigned IDC_FKEY_SHIFT1 = 238;
inline constexpr unsigned IDC_FKEY_SHIFT2 = 239;

// Window kinds of the definition sets, as GetActiveViewKind numbers the views.
inline constexpr int kFuncWindowKinds = 4;
enum FuncWindowKind : int { FUNC_TERMINAL = 0, FUNC_TEXT = 1, FUNC_MACRO = 2, FUNC_LOG = 3 };

// What the customise page's edits allow, and so the most a stored value may hold: a longer one was not
// written by this program and is read as damaged.
inline constexpr std::size_t kFuncStringMax = 79;
inline constexpr std::size_t kFuncMacroMax = 191;
inline constexpr std::size_t kFuncLabelMax = 16;

// Index of (group, key) in a FunctionKeySet.
constexpr int FuncIndex(int group, int key) { return group * kFunctionKeysPerGroup + key; }

// The definition set of every window kind before the settings are read: every key none, captioned
// "F%d" ("S - F%d" in the Shift group), then the program's default keys.
FunctionKeySet DefaultFunctionKeys(int windowKind);

// The four sets and their as-read copies.
struct MainFunctionKeys {
    std::array<FunctionKeySet, kFuncWindowKinds> m_aSets;
    std::array<FunctionKeySet, kFuncWindowKinds> m_aLoaded;

    MainFunctionKeys();
    // The defaults, then sections FuncTerm, FuncText, FuncMacro and FuncLog; the result is also the
    // as-read copy. A value that cannot be this program's (an unknown kind text, a command outside 16
    // bits, a text longer than its edit allows) gives the key's default.
    void Load(CProfileApp& app);
    // Writes what differs from the as-read copy, nothing else.
    void Save(CProfileApp& app) const;
};
