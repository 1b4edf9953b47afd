// The string ids and sounds of dialling, the modem initialisation and the hang-up.
#pragma once

namespace dial_ids {
inline constexpr unsigned kConnectNow = 16651;        // "すぐに接続(&N)"
inline constexpr unsigned kConnected = 16832;         // "接続しました"
inline constexpr unsigned kDisconnected = 16833;      // "切断されました"
inline constexpr unsigned kWasBusy = 16834;           // status: "話中でした"
inline constexpr unsigned kTimeOver = 16835;          // the connect wait ran out
inline constexpr unsigned kRedialing = 16836;         // "リダイヤルします"
inline constexpr unsigned kSkipped = 16837;           // "スキップしました"
inline constexpr unsigned kNoConnectLine = 16850;     // the dialog's status line
inline constexpr unsigned kNoConnectStatus = 16854;   // the status bar
inline constexpr unsigned kRedialWaitTitle = 17611;   // "リダイヤル待機中"
inline constexpr unsigned kSkipWaitTitle = 17612;     // "スキップ待機中"
inline constexpr unsigned kConnectingTitle = 17613;   // "%1 に接続中"
inline constexpr unsigned kLineLost = 17614;          // "回線が切断されました。"
inline constexpr unsigned kBusyLine = 17615;          // the dialog's status line: "話中です。"
inline constexpr unsigned kPromptId = 17681;          // "ID を入力してください"
inline constexpr unsigned kPromptPassword = 17682;    // "パスワードを入力してください"
inline constexpr unsigned kHostLabel = 17687;         // "ホスト名/IPアドレス(&N):"
inline constexpr unsigned kNoAddress = 18194;         // no access point has an address
inline constexpr unsigned kAskDisconnect = 18197;     // "回線を切断します。よろしいですか?"
inline constexpr unsigned kAlreadyConnected = 18199;  // go on although connected?
inline constexpr unsigned kModemError = 18203;        // an initialisation string was refused
inline constexpr unsigned kTapiInUse = 18277;         // another terminal holds the telephony modem
inline constexpr unsigned kRefusedDialChar = 18279;   // a number holds a character no modem dials, %1
}  // namespace dial_ids

// Event sounds (the application's numbers).
namespace dial_sounds {
inline constexpr int kConnect = 0;
inline constexpr int kDisconnect = 1;
inline constexpr int kBusy = 2;
inline constexpr int kTimeOver = 3;
inline constexpr int kRedial = 4;
inline constexpr int kSkip = 5;
inline constexpr int kNoConnect = 18;
}  // namespace dial_sounds
