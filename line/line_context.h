// The part of a terminal document that its worker threads share with it: the port or socket, the stop
// and transfer flags, the receive buffer with its lock, and the events the threads wait on. Also the
// protocol indexes a transfer request names.
//
// The document sets the record up; the line code (terminal/line_serial.cpp, comm_watch.cpp) and the
// transfer thread use it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "platform/sync.h"

// Protocol indexes of a transfer.
enum Protocol : int {
    PROT_XMODEM_SUM = 0,
    PROT_XMODEM_CRC = 1,
    PROT_XMODEM_1K = 2,
    PROT_YMODEM = 3,
    PROT_YMODEM_BATCH = 4,
    PROT_YMODEM_G = 5,
    PROT_YMODEM_G_BATCH = 6,
    PROT_ZMODEM = 7,
    PROT_KERMIT = 8,
    PROT_BPLUS = 9,
    PROT_QUICKVAN = 10,
    PROT_TRANSIT = 11,
    // No protocol chosen: the starter asks the user.
    PROT_ASK = 255,
};

// Direction of a transfer request; a B Plus host decides per file.
enum TransferDirection : int {
    XFER_SEND = 1,
    XFER_RECEIVE = 2,
    XFER_BY_HOST = 9,
};

// The longest file name a transfer request carries, with its NUL.
inline constexpr int kTransferFileNameBytes = 260;

// Bytes the receive buffer holds.
inline constexpr int kReceiveBufferBytes = 12800;
// The most converted text the emulator makes of one full receive buffer.
inline constexpr int kConvertedBytes = 2 * kReceiveBufferBytes;
// Bytes the document's send buffer collects before it writes them.
inline constexpr int kSendBufferBytes = 2000;

// An overlapped operation's completion event; made with the document's buffers.
struct LineOverlapped {
    std::unique_ptr<platform::ManualResetEvent> hEvent;
};

struct LineContext {
    // COM port or telephony modem descriptor; -1 while closed.
    int hComm = -1;
    // COM port number 1 to 9; 0 when none is chosen.
    int nPort = 0;
    // Asks the receive thread to end; set while no thread runs.
    std::atomic<bool> bStop{true};
    // A file transfer owns the line: received bytes stay in abReceive for it.
    std::atomic<bool> bTransfer{false};

    // Set when bytes were added to abReceive: at least whenever they went into an empty buffer, for
    // bytes added to a buffer that still holds some were announced with those, and whoever takes
    // bytes (under csReceive, after resetting the event) takes them all.
    platform::ManualResetEvent hDataEvent{false};
    // Guards abReceive and nReceived.
    platform::CriticalSection csReceive;
    // Room in abReceive during a transfer: the transfer side sets it whenever it takes bytes out, the
    // receive side resets it when it finds the buffer full and then waits for it. Both only under
    // csReceive, so a take between the full check and the wait still leaves the event set.
    platform::ManualResetEvent hRoomEvent{true};

    // The transfer request (the transfer thread reads it; the document fills it before the thread
    // starts and while the thread waits in a notification).
    int nProtocol = PROT_ASK;
    int nDirection = 0;
    // Cancel request: set by the progress window, the document or a carrier loss, polled by every
    // transfer operation.
    std::atomic<bool> bCancel{false};
    bool bAppend = false;
    bool bResume = false;
    int nArchiveAction = 0;

    LineOverlapped ovWrite;
    LineOverlapped ovRead;

    // Byte counts of the file in transfer: 64 bits, for files beyond 2 GB.
    int64_t nResumeOffset = 0;
    int64_t nTotalSize = 0;
    int64_t nBytesDone = 0;
    char szFileName[kTransferFileNameBytes] = {};
    bool bAutoStart = false;
    bool bEscapeCtrl = false;
    // Quick-VAN windows; the engine takes the low 16 bits.
    int wRecvWindow = 0;
    int wSendWindow = 0;
    bool bKeepFileTime = false;

    std::array<uint8_t, kReceiveBufferBytes> abReceive{};
    int nReceived = 0;
    // Purges of the received bytes by a transfer, counted under csReceive: the receive thread drops
    // what it read from the device before a purge and had not put into abReceive yet, as the purge
    // would have.
    uint32_t nPurges = 0;

    // Set while no transfer runs; the receive thread waits for it before it closes the port.
    platform::ManualResetEvent hPortIdleEvent{true};
    // Reading allowed: the receive thread resets it after a notification, the document sets it when it
    // has taken the bytes.
    platform::ManualResetEvent hReadEnableEvent{true};

    // The line is a telnet socket.
    bool bTelnet = false;
    // Telnet socket; -1 while closed.
    int sock = -1;
    // The modem is driven through the telephony layer.
    bool bUseTapi = false;
    // Set while the receive thread blocks waiting for a line event.
    platform::ManualResetEvent hWaitingEvent{false};

    // The serial device under hComm (hComm is its descriptor while it is open). The receive thread
    // reads and waits on it, the user-interface thread writes, and a transfer writes while it owns the
    // line. A telnet line waits for its socket itself (poll on sock), so it needs no read set.
    platform::SerialPort port;
    // Where the line's notifications go: the main window's loop. Set before a worker thread starts.
    platform::EventLoop* pNotifyLoop = nullptr;
    // Tests: modem lines for a device that has none, given to the port whenever it is opened.
    platform::ModemLineSource* pModemLines = nullptr;
    // Tests: line errors for a device that has no error counters, given to the port likewise.
    platform::LineErrorSource* pLineErrors = nullptr;
};

// A socket's bytes into the free end of the receive buffer, for the transfer that owns the line: under
// csReceive, `fill(free, room)` puts at most `room` bytes at `free` and gives how many, and the transfer
// hears of any (hDataEvent). A full buffer asks `fill` nothing and resets the room event under the same
// lock, so that a take after the check still leaves it set for the wait that follows. The bytes added:
// 0 with the buffer full or nothing put there.
template <typename Fill>
std::size_t FillReceiveBuffer(LineContext& line, Fill&& fill) {
    std::size_t added = 0;
    {
        platform::CriticalSectionGuard guard(line.csReceive);
        const auto room = static_cast<std::size_t>(kReceiveBufferBytes - line.nReceived);
        if (room == 0) {
            line.hRoomEvent.Reset();
            return 0;
        }
        added = std::min<std::size_t>(fill(line.abReceive.data() + line.nReceived, room), room);
        line.nReceived += static_cast<int>(added);
    }
    // After the lock is left, so that the thread it wakes finds the lock free.
    if (added > 0) line.hDataEvent.Set();
    return added;
}
