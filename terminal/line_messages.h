// The private messages by which a line's worker threads reach the main window, their notification
// codes, and the line's message texts.
//
// A worker posts (or sends) a platform::Message with one of these ids to the main window's loop; the
// line router (app/routing) finds the terminal document by port number or socket and calls it on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Message ids.
inline constexpr uint32_t WM_MACROREQUEST = 0x401;
// Sent by the transfer thread of a COM or telephony line: wParam = code << 16 | port, lParam = value.
inline constexpr uint32_t WM_TRANSFERNOTIFY = 0x402;
// Posted by transfer I/O: wParam = COMM_ERROR_READ or COMM_ERROR_WRITE, lParam = the LineError bits.
inline constexpr uint32_t WM_COMMERROR = 0x403;
// Posted by a receive thread: wParam = port number, lParam = a COMM_NOTIFY_ code in the low word.
inline constexpr uint32_t WM_LINENOTIFY = 0x404;
// A telnet socket's readiness: wParam = socket, lParam = FD_READ, FD_CONNECT or FD_CLOSE.
inline constexpr uint32_t WM_SOCKETNOTIFY = 0x405;
// Sent by the transfer thread of a telnet line: wParam = a SocketTransferNotify*, lParam = value.
inline constexpr uint32_t WM_SOCKETTRANSFERNOTIFY = 0x406;

enum CommNotify : int {
    COMM_NOTIFY_DATA = 101,         // bytes wait in the receive buffer and no transfer owns the line
    COMM_NOTIFY_CARRIER_ON = 102,   // the thread started with carrier, or the carrier rose
    COMM_NOTIFY_CARRIER_OFF = 103,  // the thread started without carrier, or the carrier fell
    COMM_NOTIFY_RECEIVING = 105,    // bytes were read while the receive lamp is shown and dark
};

// The transfer notification the main window answers itself: bytes were written, light the send lamp.
inline constexpr int XFER_NOTIFY_SENDING = 106;

enum CommErrorKind : int {
    COMM_ERROR_READ = 1,
    COMM_ERROR_WRITE = 2,
};

// Socket events, with the values the socket layer reports them by.
inline constexpr int FD_READ = 1;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

// What WM_SOCKETTRANSFERNOTIFY's wParam points to; valid while the message is being handled.
struct SocketTransferNotify {
    int sock = -1;
    int code = 0;
};

// Event sounds the line plays (the application's sound numbers).
inline constexpr int kSoundNone = -1;
inline constexpr int kSoundCommError = 15;
inline constexpr int kSoundNotOnline = 19;

// The line's message texts, by string id.
namespace line_ids {
inline constexpr unsigned kConnected = 16832;          // "接続しました"
inline constexpr unsigned kCommReadError = 17537;      // read error bits, %1
inline constexpr unsigned kCommWriteError = 17538;     // write error bits, %1
inline constexpr unsigned kCommSetupFailed = 17954;    // the driver refused the settings
inline constexpr unsigned kPortOpenFailed = 18192;     // the device cannot be opened
inline constexpr unsigned kPortInUse = 18193;          // COM%1 held by terminal %2
inline constexpr unsigned kStillConnected = 18196;     // hang up the connected line?
inline constexpr unsigned kTriggerDisconnect = 18197;  // the disconnect trigger asks
inline constexpr unsigned kTriggerReceive = 18204;     // the protocol-receive trigger asks
inline constexpr unsigned kTriggerSend = 18205;        // the protocol-send trigger asks
inline constexpr unsigned kNotOnline = 18206;          // "オンラインではありません"
inline constexpr unsigned kFatalWriteError = 18270;    // a write failed or was cut short, %1 errno
inline constexpr unsigned kTooManyLines = 18390;       // all nine line slots are taken
}  // namespace line_ids

// The text of string `id` with %1, %2, ... replaced by the arguments (code page 932); "%%" is a
// percent sign, and a number without an argument stays as it is.
std::string FormatLineMessage(unsigned id, std::initializer_list<std::string_view> args);
