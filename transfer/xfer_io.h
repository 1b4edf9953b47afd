// The line I/O of every protocol engine: a byte reader with time-out over batches of the line's
// receive buffer, buffered and unbuffered writers (0xFF doubled on telnet), a purge, waits for room in
// the serial output queue, pauses, and the notifications by which the transfer thread asks the terminal
// document for file names and reports progress.
//
// The engines call only the Xfer* operations below. What they need of the line itself is the XferPort
// interface: the real one (transfer/line_port.h) works on the terminal's serial port and the main
// window's event loop; the tests give a scripted peer on virtual time, so that every engine runs
// without threads and its time-outs cost no real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/event_loop.h"
#include "line/line_context.h"
#include "transfer/transfer_codes.h"

// What the I/O layer needs of a line. Called on the transfer thread only.
class XferPort {
  public:
    virtual ~XferPort() = default;

    // Waits up to `timeout_ms` (more than 0) for LineContext::hDataEvent, which the receiving side sets
    // when it adds bytes to abReceive and the Cancel button sets to wake a waiting read. True when set.
    virtual bool WaitDataEvent(int timeout_ms) = 0;
    // Throws away what the serial driver received and nobody read yet (nothing on telnet).
    virtual void PurgeInput() = 0;

    // Serial line: the line errors since the last call (LineError bits; reading clears them) and the
    // bytes waiting in the output queue.
    virtual unsigned ClearLineErrors(std::size_t* outputQueue) = 0;
    // Serial line: the bytes waiting in the output queue.
    virtual std::size_t OutputQueue() = 0;
    // Serial line: waits up to `timeout_ms` for the output queue to move on. False when the carrier
    // fell (or the device went away) since the port was made: the line is lost.
    virtual bool WaitOutputProgress(int timeout_ms) = 0;
    // Serial line: writes the bytes and waits for them to be taken; the count taken.
    virtual std::size_t WriteSerial(const uint8_t* data, std::size_t size) = 0;
    // Telnet line: sends every byte, continuing after partial sends; false when the socket failed.
    virtual bool SocketSend(const uint8_t* data, std::size_t size) = 0;

    // Pauses the transfer thread.
    virtual void Sleep(int ms) = 0;

    // The main window: a posted message, and a sent one answered by its handler. A send with a
    // time-out (platform::kInfinite for none) returns nullopt when the window did not take it in time.
    virtual void Post(const platform::Message& message) = 0;
    virtual std::optional<intptr_t> Send(const platform::Message& message, int timeout_ms) = 0;
    // The status bar shows the send lamp and it is not lit yet: a write should light it.
    virtual bool SendLampWanted() = 0;
};

// The head of every engine's context. Engines derive their contexts from it.
struct TransferContext {
    LineContext* pLine = nullptr;
    XferPort* pPort = nullptr;
    // LineContext::bKeepFileTime as it was when the transfer began.
    bool bKeepFileTime = false;

    // Received bytes moved out of LineContext::abReceive in one go.
    uint8_t abRecv[kXferRecvBatchBytes];
    const uint8_t* pRecvNext = abRecv;
    int nRecvAvail = 0;

    // Bytes gathered for one write.
    uint8_t abOut[kXferOutBatchBytes];
    uint8_t* pOutNext = abOut;
    int nOutCount = 0;
    // One-shot: XferWriteByte gathers bytes until the next XferFlush, which switches it off.
    bool bBuffered = false;

    // Set while an engine writes its abort sequence: the writes then go out although the transfer was
    // cancelled, for a cancel is exactly when the other side must hear it.
    bool bAbortWrite = false;
};

// Makes `context` the head of a new transfer on `line` through `port`.
TransferContext* InitTransferContext(TransferContext* context, LineContext* line, XferPort* port);
// The end of every transfer: received bytes the engine did not consume go back to the terminal, then
// the line belongs to the terminal again (LineContext::bTransfer cleared).
void EndTransferContext(TransferContext* context);

// The next received byte (0..255), XFER_ERR_CANCELLED or XFER_ERR_TIMEOUT. A time-out of 0 answers at
// once.
int XferReadByteSlow(TransferContext* context, int timeout_ms);
inline int XferReadByte(TransferContext* context, int timeout_ms) {
    if (context->pLine->bCancel.load(std::memory_order_relaxed)) return XFER_ERR_CANCELLED;
    if (context->nRecvAvail > 0) {
        --context->nRecvAvail;
        return *context->pRecvNext++;
    }
    return XferReadByteSlow(context, timeout_ms);
}
// Gives the byte the last XferReadByte returned back to the batch: the next read returns it again, and
// at the end of the transfer it goes back to the terminal with the rest. Only right after a read that
// returned a byte.
inline void XferUnreadByte(TransferContext* context) {
    --context->pRecvNext;
    ++context->nRecvAvail;
}
// Refills the batch from the line: the count moved, XFER_ERR_CANCELLED or XFER_ERR_TIMEOUT.
int XferWaitData(TransferContext* context, int timeout_ms);
// Throws away every received byte not read yet: the driver's, the line buffer's and the batch's.
void XferPurge(TransferContext* context);

// Writes one byte, or gathers it while buffering is on. False when cancelled.
bool XferWriteByte(TransferContext* context, uint8_t byte);
// Writes a block and flushes. False when not every byte went out or the transfer was cancelled.
bool XferWriteBlock(TransferContext* context, const uint8_t* data, std::size_t size);
// Writes a run of packets an engine gathered itself (at most XFER_MAX_QUEUE bytes) in one write, as
// XferFlush writes its batch: line errors reported, the queue bound kept, nothing written after a
// cancel. On telnet it goes through the batch as XferWriteBlock. `queued` (may be null) receives the
// bytes the serial output queue held before the write: a queue that has not emptied shows a line
// slower than the engine, on which small writes serve better. False as XferFlush.
bool XferWriteGathered(TransferContext* context, const uint8_t* data, std::size_t size, std::size_t* queued);
// Writes the gathered bytes and switches buffering off. False when not every byte went out or the
// transfer was cancelled.
bool XferFlush(TransferContext* context);
// Waits until the serial output queue holds at most `limit` bytes (0: until everything is sent). A lost
// carrier cancels the transfer; a cancel ends the wait.
void XferWaitOutQueue(TransferContext* context, std::size_t limit);
// Pauses; 0, or XFER_ERR_CANCELLED when the transfer was cancelled by the end of the pause.
int XferSleep(TransferContext* context, int ms);

// Notifications: the handler's answer (for codes 8 and 9: whether the window took the message in time).
intptr_t XferNotify(TransferContext* context, int code, intptr_t value);
intptr_t XferStart(TransferContext* context);
intptr_t XferProgress(TransferContext* context, int64_t bytesDone);
// The progress window hears of every so many bytes, not of every packet: each notice is a round trip
// to the window's thread, which would cost more than a packet's time on a fast line.
inline constexpr int64_t XFER_PROGRESS_BYTES = 1024;
// XferProgress of `bytesDone` when the window has not heard of XFER_PROGRESS_BYTES more than `*told`
// (what it was told last, updated), or at the end (`end`) of anything it has not heard.
void XferProgressThrottled(TransferContext* context, int64_t bytesDone, int64_t* told, bool end);
intptr_t XferTotalSize(TransferContext* context, int64_t totalSize);
intptr_t XferMessage(TransferContext* context, const char* text);
void XferPutChar(TransferContext* context, uint8_t byte);
// Asks the document for the name of a file to receive, offering `name` (kTransferFileNameBytes); the answer
// is left in `name`, empty when the file is refused. False when the transfer was cancelled.
bool XferGetReceiveName(TransferContext* context, char* name);
// Asks the document for the next file to send; an empty answer means that none is left.
bool XferGetSendName(TransferContext* context, char* name);
// Asks the document again about the file it named `name` (XFER_NAME_TAKEN): that name is taken after
// all. The answer is left in `name` and the line's bAppend; an empty name refuses the file. False when
// the transfer was cancelled.
bool XferGetTakenName(TransferContext* context, char* name);
// Tells the document that the file it named `name` was not taken (XFER_NAME_NOT_TAKEN).
void XferTellNotTaken(TransferContext* context, const char* name);
// What an engine can make of a name answered again: appending to the file there, continuing it.
inline constexpr unsigned XFER_TAKEN_MAY_APPEND = 1;
inline constexpr unsigned XFER_TAKEN_MAY_RESUME = 2;
// What became of a file whose name is taken after all (XferAskTakenAgain).
enum class TakenAnswer {
    kCancelled,  // the transfer was cancelled
    kRefused,    // the file is not made; what has the name stays as it is
    kTaken,      // `name` holds the answer, the line's bAppend and bResume how to open it
};
// Asks the document again about the file it named `name` (XferGetTakenName). An answer that asks for
// what the engine cannot do (`may`: XFER_TAKEN_MAY_*) refuses the file, and the document is told that
// the name it gave was not taken: it must not count that file among those received.
TakenAnswer XferAskTakenAgain(TransferContext* context, char* name, unsigned may);

// One notification in the message form of `line`, for the thread's own notices outside a context.
intptr_t XferNotifyLine(LineContext& line, XferPort& port, int code, intptr_t value);
