// The ids of the application object's commands, as the menus, the keys and the function keys send
// them. Their handlers that need no window are CKvlApp's (app_commands.cpp); the rest go through the
// windowing layer's application target.
#pragma once

namespace app_cmd {

inline constexpr unsigned ID_FILE_NEW = 57600;
inline constexpr unsigned ID_FILE_NEW_ALIAS = 32864;
inline constexpr unsigned ID_FILE_OPEN = 57601;
inline constexpr unsigned ID_FILE_OPEN_ALIAS = 32865;
inline constexpr unsigned ID_FILE_SAVE_ALL = 32975;
inline constexpr unsigned ID_APP_EXIT = 57665;
inline constexpr unsigned ID_APP_ABOUT = 57664;
inline constexpr unsigned ID_HELP = 57670;
// The recently used terminals, four entries.
inline constexpr unsigned ID_FILE_MRU_TERM1 = 33536;
inline constexpr unsigned ID_FILE_MRU_TERM_LAST = 33539;
// The user tools of the Tools menu, at most sixteen.
inline constexpr unsigned ID_USER_TOOL_FIRST = 33024;
inline constexpr unsigned ID_USER_TOOL_LAST = 33039;
inline constexpr unsigned ID_TOOLS_EXPLORER = 32792;
// The folders: terminal, text, upload, download, extraction, log, macro.
inline constexpr unsigned ID_FOLDER_TERMINAL = 32984;
inline constexpr unsigned ID_FOLDER_TEXT = 32985;
inline constexpr unsigned ID_FOLDER_UPLOAD = 32986;
inline constexpr unsigned ID_FOLDER_DOWNLOAD = 32987;
inline constexpr unsigned ID_FOLDER_EXTRACT = 32988;
inline constexpr unsigned ID_FOLDER_LOG = 32989;
inline constexpr unsigned ID_FOLDER_MACRO = 32990;
// Fonts.
inline constexpr unsigned ID_CHANGE_FIXED_FONT = 32790;
inline constexpr unsigned ID_CHANGE_PROP_FONT = 33006;
inline constexpr unsigned ID_CHANGE_PRINT_FONT = 33010;
inline constexpr unsigned ID_SELECT_FIXED_FONT = 33007;
inline constexpr unsigned ID_SELECT_PROP_FONT = 33008;
inline constexpr unsigned ID_PROP_FONT_FIXED_WIDTH = 33011;
// The window menu's close-all.
inline constexpr unsigned ID_WINDOW_CLOSE_ALL = 32974;

}  // namespace app_cmd
