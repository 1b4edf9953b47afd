// The requests and terminal reads of the receive, terminal, line and settings statements. The
// program serves the requests on its own thread; the reads it answers under its document lock.
#pragma once

#include <cstdint>

namespace macro {

enum MacroTerminalRequest : int {
    MRQ_SET_AUTOHANGUPSTR = 5,
    MRQ_SET_AUTOHANGUPPROMPT = 6,
    MRQ_SHOW_CHATWINDOW = 7,
    MRQ_SET_ECHOBACK = 8,
    MRQ_SET_LOGMODE = 9,
    MRQ_START_LOG = 10,
    MRQ_STOP_LOG = 11,
    MRQ_SET_USERID = 12,
    MRQ_SET_PASSWORD = 13,
    MRQ_SET_COLOR = 14,
    MRQ_SET_PROTUPLOAD = 15,
    MRQ_SET_PROTDOWNLOAD = 16,
    MRQ_SEND_BREAK = 17,
    MRQ_SET_PROTAUTO = 18,
    MRQ_PUSH_SETTINGS = 19,
    MRQ_SET_MAXLINES = 21,
    MRQ_CLEAR_SCREEN = 22,
    MRQ_SET_DATABITS = 23,
    MRQ_SET_STOPBITS = 24,
    MRQ_SET_PARITY = 25,
    MRQ_SET_SPEED = 26,
    MRQ_SET_FLOW = 27,
    MRQ_SET_FONTSIZE = 28,
    MRQ_SET_FONTNAME = 29,
    MRQ_SET_EMULATION = 30,
    MRQ_SET_ONLINE = 36,
    MRQ_SET_FUNCTIONKEY = 37,
    MRQ_HANGUP = 38,
    MRQ_TERM_CLOSE = 39,
    MRQ_SEND = 42,
    MRQ_SEND_NULL = 43,
    MRQ_GET_CHATWINDOW = 47,
    MRQ_GET_AUTOHANGUPSTR = 50,
    MRQ_GET_LOGNAME = 69,
    MRQ_GET_FONTNAME = 70,
    MRQ_GET_FONTSIZE = 71,
    MRQ_GET_USERID = 78,
    MRQ_GET_PASSWORD = 79,
    MRQ_LOGIN = 80,
    MRQ_DIAL = 81,
    MRQ_INITMODEM = 82,
    MRQ_GET_ACCESSPOINT = 83,
    MRQ_SET_LOCALECHO = 84,
    MRQ_SET_KANJI = 85,
    MRQ_SENDTEXT = 86,
    MRQ_UPLOAD = 87,
    MRQ_DOWNLOAD = 88,
    MRQ_TERM_NEW = 91,
    MRQ_TERM_SAVE = 92,
    MRQ_TERM_OPEN = 93,
    MRQ_SET_BUFFERMODE = 106,
    MRQ_SET_LINETYPE = 107,
    MRQ_SET_DOWNLOADARCHIVE = 108,
    MRQ_SET_DOWNLOADEXIST = 109,
    MRQ_SET_DOWNLOADAUTOSTR = 110,
    MRQ_SET_DOWNLOADAUTOPROMPT = 111,
    MRQ_SET_DOWNLOADFILETIME = 112,
    MRQ_SET_DOWNLOADEXECTOOL = 113,
    MRQ_SET_DOWNLOADOPENFOLDER = 114,
    MRQ_SET_UPLOADAUTOSTR = 115,
    MRQ_SET_UPLOADAUTOPROMPT = 116,
    MRQ_SET_PROTQUOTEALL = 117,
    MRQ_SET_PROTBREAKBPLUS = 118,
};

// What the macro thread reads or writes on its bound terminal itself (MacroHost::AccessTerminal),
// with the arguments each takes.
enum MacroTerminalValue : int {
    MTV_BUFFER_MODE = 1,  // value: the macro buffer mode
    MTV_CURSOR_ROW = 2,   // value: 1-based row of the cursor (TTY: the last back-scroll line)
    MTV_CURSOR_COLUMN = 3,
    MTV_SCREEN_TEXT = 4,  // {column, row, length} (1-based): text
    MTV_LOG_LINE = 5,     // {lines above the last}: text
    MTV_LOCATE = 6,       // {row, column} (1-based): the cursor moves, unless the terminal emulates TTY
    MTV_SETTING = 7,      // {keyword token}: the stored value or text, as the terminal keeps it
    MTV_AP_FIELD = 8,     // {keyword token, access point 1-8, 1 to write}: value or text, in or out
    MTV_LOGIN_COMMAND = 9,  // {n 0-4, 1 to write}: text in caret notation
};

// The records of the requests that take more than one value. Texts are NUL-ended, at most 255 bytes.
struct MacroColorArgs {
    int mode, foreground, background;
};
struct MacroLogModeArgs {
    int kind;  // -1 keeps it
    char name[256];
};
struct MacroFunctionKeyArgs {
    int key, group, kind;
    char text1[256];
    char text2[256];
};
struct MacroSendTextArgs {
    int a, b;
    char path[256];
};
struct MacroUploadArgs {
    int protocol;
    char files[256];
};
struct MacroDownloadArgs {
    int protocol, option;
    char file[256];
};
// PUSHSETTINGS: the program puts a snapshot of its own making here; POPSETTINGS hands it back.
struct MacroSettingsSlot {
    void* snapshot = nullptr;
    void (*destroy)(void*) = nullptr;
};

}  // namespace macro
