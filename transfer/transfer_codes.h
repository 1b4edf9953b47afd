// The numbers a transfer shares with the terminal document and the main window: directions, the
// notification codes the transfer thread sends, the window messages that carry them, and the answers of
// the line I/O operations.
#pragma once

#include <cstdint>

// The directions (XFER_SEND, XFER_RECEIVE, XFER_BY_HOST) and the protocol indexes are the line's.
#include "line/line_context.h"

// Notifications of the transfer thread (the code of WM_TRANSFERNOTIFY / WM_SOCKETTRANSFERNOTIFY).
inline constexpr int XFER_NOTIFY_START = 1;          // a file begins
inline constexpr int XFER_NOTIFY_PROGRESS = 2;       // nBytesDone changed; value 1 restarts the speed clock
inline constexpr int XFER_NOTIFY_MESSAGE = 3;        // value: pointer to a NUL-terminated text
inline constexpr int XFER_NOTIFY_FILENAME = 4;       // fix szFileName (may set bCancel, bAppend, bResume)
inline constexpr int XFER_NOTIFY_DONE = 5;           // value: the result, 0 for success
inline constexpr int XFER_NOTIFY_TOTALSIZE = 6;      // nTotalSize is known
inline constexpr int XFER_NOTIFY_CHAR = 7;           // value: a byte that is no protocol data (sign-extended)
inline constexpr int XFER_NOTIFY_LEFTOVER_SIZE = 8;  // value: count of received bytes not consumed
inline constexpr int XFER_NOTIFY_LEFTOVER_DATA = 9;  // value: pointer to them, valid during the call
inline constexpr int XFER_NOTIFY_SHOWNAME = 10;      // show szFileName
inline constexpr int XFER_NOTIFY_SENDING = 106;      // bytes were written: light the send lamp

// The value of XFER_NOTIFY_FILENAME while receiving: what the engine asks. An answer may always refuse
// the file with an empty szFileName (and bCancel clear): the engine then skips it and a batch goes on.
// The sender offers a file; szFileName holds its name (empty when the protocol carries none).
inline constexpr intptr_t XFER_NAME_OFFERED = 0;
// The name answered before is taken after all: a file appeared there while the data arrived, or crash
// recovery cannot continue the file there. szFileName holds that name, bAppend and bResume are clear;
// the answer is the one for a file that exists (a name whose file may be replaced, or bAppend).
inline constexpr intptr_t XFER_NAME_TAKEN = 1;
// Only told: the file named in szFileName was not taken after all (it could not be made), so it is not
// among the files received. The answer is not read.
inline constexpr intptr_t XFER_NAME_NOT_TAKEN = 2;

// The private window messages of a transfer.
inline constexpr uint32_t WM_TRANSFERNOTIFY = 0x402;        // wParam (code << 16) | port, lParam value
inline constexpr uint32_t WM_COMMERROR = 0x403;             // wParam 1 read / 2 write, lParam error bits
inline constexpr uint32_t WM_SOCKETTRANSFERNOTIFY = 0x406;  // wParam XferSocketNotify*, lParam value

// wParam of WM_COMMERROR.
inline constexpr uintptr_t COMMERROR_READ = 1;
inline constexpr uintptr_t COMMERROR_WRITE = 2;

// What WM_SOCKETTRANSFERNOTIFY points to. It lives on the sender's stack for the duration of the send:
// a message that was not delivered is never handled later.
struct XferSocketNotify {
    int sock;
    int code;
};

// Answers of the reading operations besides a byte or a count.
inline constexpr int XFER_ERR_CANCELLED = -1;
inline constexpr int XFER_ERR_TIMEOUT = -8;

// The most bytes the serial output queue holds after any write of the transfer I/O layer: a receiver
// that cancels must not wait for seconds of queued data to drain before it hears us again.
inline constexpr int XFER_MAX_QUEUE = 12784;

// A total size the progress window shows as unknown (as it does 0).
inline constexpr int64_t XFER_UNKNOWN_SIZE = 2000000000;

// Bytes of the batches a transfer moves at once.
inline constexpr int kXferRecvBatchBytes = 12800;  // the whole line buffer
inline constexpr int kXferOutBatchBytes = 2000;

// The string id of a protocol's name: 2304 + index for the twelve protocols, 17610 ("未設定") for any
// other value.
int ProtocolNameStringId(int protocol);
