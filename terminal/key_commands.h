// Command ids the terminal view acts on: the keys the accelerators turn into commands, the dead keys,
// the clipboard, find and decoding commands, and Break.
#pragma once

namespace term_cmd {

// Cursor and editing keys (their Shift forms act the same in a terminal).
inline constexpr unsigned kKeyPageUp = 32775;
inline constexpr unsigned kKeyPageDown = 32776;
inline constexpr unsigned kKeyLeft = 32777;
inline constexpr unsigned kKeyDown = 32778;
inline constexpr unsigned kKeyTop = 32779;
inline constexpr unsigned kKeyBottom = 32780;
inline constexpr unsigned kKeyRight = 32820;
inline constexpr unsigned kKeyUp = 32821;
inline constexpr unsigned kKeyHome = 32822;
inline constexpr unsigned kKeyEnd = 32823;
inline constexpr unsigned kKeyEscape = 32899;
inline constexpr unsigned kKeyTab = 32900;
inline constexpr unsigned kKeyDelete = 32901;
inline constexpr unsigned kKeyBackspace = 32902;
inline constexpr unsigned kKeyInsert = 32911;
inline constexpr unsigned kKeyConnectLine = 32912;  // Ctrl+Page Up
// Ctrl+@ .. Ctrl+_ : control characters 0 to 31.
inline constexpr unsigned kKeyCtrlFirst = 32850;
inline constexpr unsigned kKeyCtrlLast = kKeyCtrlFirst + 31;
// Keypad 0..9, decimal, +, -, *, /, =, separator.
inline constexpr unsigned kKeyNumpadFirst = 32913;
inline constexpr unsigned kKeyNumpadLast = 32929;
inline constexpr unsigned kKeyNumpadEnter = 32930;
inline constexpr unsigned kKeyNumLock = 32931;

inline constexpr unsigned kBreak = 32783;
inline constexpr unsigned kBackScroll = 32959;
inline constexpr unsigned kContextMenu = 32830;

// Dead keys: grave, acute, circumflex, tilde, umlaut, ring, ligature, cedilla, slash.
inline constexpr unsigned kDeadKeyFirst = 4303;
inline constexpr unsigned kDeadKeyLast = 4311;
// UTF-8 terminals: ¿ ¡ © ® ™ €.
inline constexpr unsigned kTypeSpecialFirst = 4312;
inline constexpr unsigned kTypeSpecialLast = 4317;
// UTF-8 terminals: any character, from the special-character chooser.
inline constexpr unsigned kSendSpecialChar = 33009;

// Clipboard, find and decoding.
inline constexpr unsigned kEditCopy = 57634;
inline constexpr unsigned kEditQuotedCopy = 32824;
inline constexpr unsigned kEditCopyPaste = 32808;
inline constexpr unsigned kEditQuotedCopyPaste = 32826;
inline constexpr unsigned kEditPaste = 57637;
inline constexpr unsigned kEditSelectAll = 57642;
inline constexpr unsigned kEditFind = 57636;
// Ctrl+F: the main window's search box when it shows one, else the find dialog.
inline constexpr unsigned kEditFindKey = 32856;
inline constexpr unsigned kEditFindNext = 57640;
inline constexpr unsigned kEditFindPrevious = 32982;
inline constexpr unsigned kIshRestore = 32954;
inline constexpr unsigned kDecodeText = 33000;
inline constexpr unsigned kFileNew = 57600;
inline constexpr unsigned kFileOpen = 57601;
inline constexpr unsigned kFileSave = 57603;

}  // namespace term_cmd

// The view's message texts and the sounds it plays.
namespace term_ids {
inline constexpr unsigned kBreakSent = 16846;          // "ブレーク信号を送信しました"
inline constexpr unsigned kBreakNotConnected = 18271;  // "接続されていませんが、継続しますか?"
inline constexpr unsigned kNotOnline = 18206;          // "オンラインではありません"
}  // namespace term_ids

inline constexpr int kSoundBreakSend = 14;
