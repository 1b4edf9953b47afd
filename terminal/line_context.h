// The part of a terminal document that its worker threads share with it: the port or socket, the stop
// and transfer flags, the receive buffer with its lock, and the events the threads wait on. Also the
// protocol indexes a transfer request names.
//
// Only the fields the document itself sets up are here yet; the line and transfer code adds the rest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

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

// Bytes the receive buffer holds.
inline constexpr int kReceiveBufferBytes = 12800;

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

    // Set whenever bytes were added to abReceive.
    platform::ManualResetEvent hDataEvent{false};
    // Guards abReceive and nReceived.
    platform::CriticalSection csReceive;

    LineOverlapped ovWrite;
    LineOverlapped ovRead;

    std::array<uint8_t, kReceiveBufferBytes> abReceive{};
    int nReceived = 0;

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
};
