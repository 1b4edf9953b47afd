// The command ids the terminal document answers (CKvlDoc::OnCommand), as the menus, accelerators and
// tool bars send them, and the texts its items show.
#pragma once

// Connecting.
inline constexpr unsigned ID_TERM_CONNECT = 32770;
inline constexpr unsigned ID_TERM_INIT_MODEM = 32773;
inline constexpr unsigned ID_TERM_DISCONNECT = 32809;
inline constexpr unsigned ID_TERM_ONLINE = 32836;
inline constexpr unsigned ID_TERM_CONNECT_ADDRESS = 32979;
// Access points 1 to 4, then 5 to 8.
inline constexpr unsigned ID_TERM_ACCESS_POINT1 = 32816;
inline constexpr unsigned ID_TERM_ACCESS_POINT4 = 32819;
inline constexpr unsigned ID_TERM_ACCESS_POINT5 = 32846;
inline constexpr unsigned ID_TERM_ACCESS_POINT8 = 32849;

// Transfers, text and logs.
inline constexpr unsigned ID_TERM_DOWNLOAD = 32781;
inline constexpr unsigned ID_TERM_UPLOAD = 32782;
inline constexpr unsigned ID_TERM_LOG = 32789;
inline constexpr unsigned ID_TERM_SEND_TEXT = 32797;
inline constexpr unsigned ID_TERM_CLEAR_LOG = 32802;
inline constexpr unsigned ID_TERM_RESET_CONNECT_TIME = 32803;
inline constexpr unsigned ID_TERM_OPEN_TODAY_LOG = 32815;
inline constexpr unsigned ID_UUENCODE_FILE = 33001;

// The terminal.
inline constexpr unsigned ID_TERM_NEXT_WINDOW = 32909;
inline constexpr unsigned ID_TERM_APP_CURSOR_KEY = 32950;
inline constexpr unsigned ID_TERM_APP_KEYPAD_KEY = 32951;
inline constexpr unsigned ID_TERM_RESET = 32952;
inline constexpr unsigned ID_TERM_SETTINGS = 32978;

// The document's file.
inline constexpr unsigned ID_FILE_CLOSE = 57602;
inline constexpr unsigned ID_FILE_SAVE = 57603;
inline constexpr unsigned ID_FILE_SEND_MAIL = 57612;

// The tool bars' toggles: each flips one setting of the terminal.
inline constexpr unsigned ID_TERM_LOCAL_ECHO = 157;
inline constexpr unsigned ID_TERM_ARROW_SENDS_CTRL = 158;
inline constexpr unsigned ID_TERM_ESC_SENDS_CTRL = 159;
inline constexpr unsigned ID_TERM_CTRL_KEYS = 160;
inline constexpr unsigned ID_TERM_WIDE_DELETE_BS2 = 161;
inline constexpr unsigned ID_TERM_SISO = 162;
inline constexpr unsigned ID_TERM_RECEIVE_CRLF = 163;
inline constexpr unsigned ID_TERM_SEND_CRLF = 164;
inline constexpr unsigned ID_TERM_SWAP_BS_DEL = 165;
inline constexpr unsigned ID_TERM_CRLF_GLITCH = 166;
inline constexpr unsigned ID_TERM_APP_CURSOR = 167;
inline constexpr unsigned ID_TERM_APP_KEYPAD = 168;
inline constexpr unsigned ID_TERM_AUTO_PROTOCOL = 173;

namespace doc_ids {
inline constexpr unsigned kDownload = 16384;        // "ダウンロード(&L)"
inline constexpr unsigned kUpload = 16385;          // "アップロード(&U)"
inline constexpr unsigned kConnectTo = 16386;       // "%1 に接続"
inline constexpr unsigned kConnect = 16392;         // "接続する(&C)"
inline constexpr unsigned kDisconnect = 16393;      // "切断する(&D)"
inline constexpr unsigned kStillConnected = 18196;  // the question before a connected terminal closes
inline constexpr unsigned kResetTotalTime = 18237;  // the question before the total connect time goes
inline constexpr unsigned kAskToSave = 61699;       // "%1 への変更を保存しますか?"
inline constexpr unsigned kTermDocString = 21761;   // the terminal template's document string
}  // namespace doc_ids
