// The main window's menu resources, one menu bar per window kind, and the accelerators of each kind.
// The menus hold their commands in the order of the customise sheet's command list (File, Edit,
// Communication, Macro, Tools, Options, Window, Help); a command whose part of the program is not there
// yet is left out rather than shown disabled.
#pragma once

#include <QKeySequence>
#include <vector>

#include "gui/command_menu.h"

// The menu bars the main window shows: with no document window active, with a terminal window, with a
// text window, and with a log window.
enum class MenuKind { kNoWindow = 0, kTerminal = 1, kText = 2, kLog = 3 };
inline constexpr int kMenuKindCount = 4;

// The first id of the window list at the end of the Window menu, as the class library numbers its
// document windows; at most nine are listed.
inline constexpr unsigned ID_WINDOW_FIRST_CHILD = 65280;
inline constexpr int kWindowListMax = 9;
// The window menu's own commands.
inline constexpr unsigned ID_WINDOW_NEW = 57648;
inline constexpr unsigned ID_WINDOW_ARRANGE = 57649;
inline constexpr unsigned ID_WINDOW_CASCADE = 57650;
inline constexpr unsigned ID_WINDOW_TILE_HORZ = 57651;
inline constexpr unsigned ID_WINDOW_TILE_VERT = 57652;
// The log commands of the main window.
inline constexpr unsigned ID_FILE_OPEN_LOG = 32812;
inline constexpr unsigned ID_LOG_COMPRESS = 32833;
inline constexpr unsigned ID_LOG_UNCOMPRESS = 32835;

// The text commands of every window kind: a new text, a text file opened (the text files alone offered),
// and the recently used files, the first of four.
inline constexpr unsigned ID_FILE_NEW_TEXT = 32791;
inline constexpr unsigned ID_FILE_OPEN_TEXT = 32813;
inline constexpr unsigned ID_FILE_MRU_FILE1 = 57616;
inline constexpr unsigned kFileMruMax = 4;
// Find and replace: the find dialog (also Ctrl+F, which goes to the tool bar's search box when it shows),
// the replace dialog (also Ctrl+H), find next and find previous.
inline constexpr unsigned ID_EDIT_FIND = 57636;
inline constexpr unsigned ID_EDIT_FIND_KEY = 32856;
inline constexpr unsigned ID_EDIT_REPLACE = 57641;
inline constexpr unsigned ID_EDIT_REPLACE_KEY = 32858;
inline constexpr unsigned ID_EDIT_REPEAT = 57640;
inline constexpr unsigned ID_EDIT_REPEAT_BACK = 32982;

// The macro menu's commands and the first of its recent macros.
inline constexpr unsigned ID_MACRO_SELECT = 32886;
inline constexpr unsigned ID_MACRO_RUN = 32842;
inline constexpr unsigned ID_MACRO_STEP = 32885;
inline constexpr unsigned ID_MACRO_EDIT = 32841;
inline constexpr unsigned ID_MACRO_PAUSE = 32888;
inline constexpr unsigned ID_MACRO_ABORT = 32887;
inline constexpr unsigned ID_MACRO_BREAKPOINTS = 32891;
inline constexpr unsigned ID_MACRO_BREAKPOINTS2 = 32852;
inline constexpr unsigned ID_MACRO_WATCH = 32892;
inline constexpr unsigned ID_MACRO_WATCH2 = 32873;
inline constexpr unsigned ID_MACRO_WATCH_WINDOW = 32998;
inline constexpr unsigned ID_MACRO_MRU_FIRST = 33280;
inline constexpr unsigned kMacroMruMax = 4;

// The pop-ups of a menu bar, in order.
std::vector<MenuItem> MainMenus(MenuKind kind);
// The macro view's context menu (menu 21767).
MenuItem MacroContextMenu();

struct Accelerator {
    QKeySequence key;
    unsigned command;
};
// The keys the main window turns into commands while the kind is shown. A terminal window's own keys
// (its Ctrl keys among them) are its view's and are not here.
std::vector<Accelerator> MainAccelerators(MenuKind kind);
