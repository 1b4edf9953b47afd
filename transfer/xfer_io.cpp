#include "transfer/xfer_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kIac = 0xFF;
// The bound of a notification that hands bytes back: a window that does not answer in this time is
// hung, and the transfer must still end.
constexpr int kLeftoverSendMs = 2000;
// Hand-back rounds: each one takes what arrived meanwhile, so that no received byte reaches the
// terminal ahead of older ones. A host that keeps sending ends the rounds here; the receive thread then
// hands the rest over as ordinary received data.
constexpr int kLeftoverRounds = 8;
// How long a write of the abort sequence may wait for the output queue after a cancel: the queue may be
// held by flow control for good, and a cancelled transfer must end.
constexpr int kAbortDrainMs = 2000;
constexpr int kQueuePollMs = 10;

bool Cancelled(const TransferContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

// Writes are refused after a cancel, except the abort sequence.
bool WriteRefused(const TransferContext* c) {
    return Cancelled(c) && !c->bAbortWrite;
}

void LightSendLamp(TransferContext* c) {
    if (c->pPort->SendLampWanted()) XferNotify(c, XFER_NOTIFY_SENDING, 0);
}

// Serial writes report line errors first and keep the output queue within XFER_MAX_QUEUE. The count
// queued before the write.
std::size_t PrepareSerialWrite(TransferContext* c, std::size_t size) {
    std::size_t queued = 0;
    const unsigned errors = c->pPort->ClearLineErrors(&queued);
    if (errors != 0) {
        c->pPort->Post(platform::Message{WM_COMMERROR, COMMERROR_WRITE, static_cast<intptr_t>(errors)});
    }
    const std::size_t limit = static_cast<std::size_t>(XFER_MAX_QUEUE) - size;
    if (queued > limit) XferWaitOutQueue(c, limit);
    return queued;
}

void StoreCount(int64_t& field, int64_t value) {
    // An engine's count never goes below nothing on the progress window.
    field = std::max<int64_t>(value, 0);
}

}  // namespace

TransferContext* InitTransferContext(TransferContext* context, LineContext* line, XferPort* port) {
    context->pLine = line;
    context->pPort = port;
    context->bKeepFileTime = line->bKeepFileTime;
    context->pRecvNext = context->abRecv;
    context->nRecvAvail = 0;
    context->pOutNext = context->abOut;
    context->nOutCount = 0;
    context->bBuffered = false;
    context->bAbortWrite = false;
    return context;
}

// The bytes are handed back without the receive lock held across the window's handler, which may well
// want that lock itself; the line stays the transfer's until they are all back, so the receive side
// keeps newer bytes in the buffer instead of passing them to the terminal first.
void EndTransferContext(TransferContext* context) {
    LineContext& line = *context->pLine;
    for (int round = 0;; ++round) {
        {
            platform::CriticalSectionGuard lock(line.csReceive);
            if (context->nRecvAvail == 0) {
                if (line.nReceived == 0 || round >= kLeftoverRounds) {
                    line.bTransfer.store(false);
                    // A receive side waiting for room learns at once that the buffer is no longer ours.
                    line.hRoomEvent.Set();
                    break;
                }
                std::memcpy(context->abRecv, line.abReceive.data(), static_cast<std::size_t>(line.nReceived));
                context->pRecvNext = context->abRecv;
                context->nRecvAvail = line.nReceived;
                line.nReceived = 0;
                line.hRoomEvent.Set();
            }
        }
        const bool taken = XferNotify(context, XFER_NOTIFY_LEFTOVER_SIZE, context->nRecvAvail) != 0 &&
                           XferNotify(context, XFER_NOTIFY_LEFTOVER_DATA,
                                      reinterpret_cast<intptr_t>(context->pRecvNext)) != 0;
        if (!taken) {
            // The window did not answer in time: the bytes go back in front of the buffer, as far as
            // they fit, for the terminal to take as ordinary received data once it listens again.
            platform::CriticalSectionGuard lock(line.csReceive);
            const int keep = std::min(context->nRecvAvail, kReceiveBufferBytes - line.nReceived);
            uint8_t* buffer = line.abReceive.data();
            std::memmove(buffer + keep, buffer, static_cast<std::size_t>(line.nReceived));
            std::memcpy(buffer, context->pRecvNext, static_cast<std::size_t>(keep));
            line.nReceived += keep;
            line.bTransfer.store(false);
            line.hRoomEvent.Set();
            context->nRecvAvail = 0;
            break;
        }
        context->pRecvNext = context->abRecv;
        context->nRecvAvail = 0;
    }
    context->pRecvNext = context->abRecv;
}

int XferReadByteSlow(TransferContext* context, int timeout_ms) {
    context->pRecvNext = context->abRecv;
    const int got = XferWaitData(context, timeout_ms);
    if (got < 0) return got;
    --context->nRecvAvail;
    return *context->pRecvNext++;
}

int XferWaitData(TransferContext* context, int timeout_ms) {
    LineContext& line = *context->pLine;
    for (;;) {
        if (Cancelled(context)) return XFER_ERR_CANCELLED;
        int pending;
        {
            platform::CriticalSectionGuard lock(line.csReceive);
            pending = line.nReceived;
            if (pending > 0) {
                std::memcpy(context->abRecv, line.abReceive.data(), static_cast<std::size_t>(pending));
                line.nReceived = 0;
                // Under the lock, as the receive side's full check and reset are: see hRoomEvent.
                line.hRoomEvent.Set();
                context->pRecvNext = context->abRecv;
                context->nRecvAvail = pending;
                return pending;
            }
        }
        if (timeout_ms <= 0) return XFER_ERR_TIMEOUT;
        if (!context->pPort->WaitDataEvent(timeout_ms)) {
            return Cancelled(context) ? XFER_ERR_CANCELLED : XFER_ERR_TIMEOUT;
        }
        line.hDataEvent.Reset();
    }
}

void XferPurge(TransferContext* context) {
    LineContext& line = *context->pLine;
    if (!line.bTelnet) context->pPort->PurgeInput();
    context->pRecvNext = context->abRecv;
    context->nRecvAvail = 0;
    platform::CriticalSectionGuard lock(line.csReceive);
    line.nReceived = 0;
    ++line.nPurges;
    line.hRoomEvent.Set();
}

bool XferWriteByte(TransferContext* context, uint8_t byte) {
    LineContext& line = *context->pLine;
    const bool doubled = line.bTelnet && byte == kIac;
    if (context->bBuffered) {
        // A doubled IAC must not be split over two batches, and no batch exceeds its size.
        const int need = doubled ? 2 : 1;
        if (context->nOutCount + need > kXferOutBatchBytes) {
            XferFlush(context);
            context->bBuffered = true;
        }
        *context->pOutNext++ = byte;
        if (doubled) *context->pOutNext++ = byte;
        context->nOutCount += need;
        return !Cancelled(context);
    }
    if (line.bTelnet) {
        const uint8_t bytes[2] = {byte, byte};
        context->pPort->SocketSend(bytes, doubled ? 2 : 1);
    } else {
        if (WriteRefused(context)) return false;
        PrepareSerialWrite(context, 1);
        context->pPort->WriteSerial(&byte, 1);
    }
    LightSendLamp(context);
    return !Cancelled(context);
}

bool XferWriteBlock(TransferContext* context, const uint8_t* data, std::size_t size) {
    const bool buffered = context->bBuffered;
    const bool telnet = context->pLine->bTelnet;
    // Telnet doubles bytes as they go in, so a buffered telnet block always starts in an empty batch.
    if (context->nOutCount > 0 &&
        ((buffered && telnet) || size > static_cast<std::size_t>(kXferOutBatchBytes - context->nOutCount))) {
        if (!XferFlush(context)) {
            context->bBuffered = buffered;
            return false;
        }
    }
    bool ok = true;
    for (std::size_t i = 0; i < size;) {
        if (!telnet) {
            const std::size_t room = static_cast<std::size_t>(kXferOutBatchBytes - context->nOutCount);
            const std::size_t n = std::min(room, size - i);
            std::memcpy(context->pOutNext, data + i, n);
            context->pOutNext += n;
            context->nOutCount += static_cast<int>(n);
            i += n;
        } else {
            while (i < size) {
                const int need = data[i] == kIac ? 2 : 1;
                if (context->nOutCount + need > kXferOutBatchBytes) break;
                *context->pOutNext++ = data[i];
                if (need == 2) *context->pOutNext++ = data[i];
                context->nOutCount += need;
                ++i;
            }
        }
        if (i < size && !XferFlush(context)) {
            ok = false;
            break;
        }
    }
    if (ok) ok = XferFlush(context);
    context->bBuffered = buffered;
    return ok;
}

bool XferFlush(TransferContext* context) {
    LineContext& line = *context->pLine;
    const std::size_t size = static_cast<std::size_t>(context->nOutCount);
    bool ok = true;
    if (size == 0) {
        ok = !Cancelled(context);
    } else if (WriteRefused(context)) {
        ok = false;
    } else {
        if (line.bTelnet) {
            ok = context->pPort->SocketSend(context->abOut, size);
        } else {
            PrepareSerialWrite(context, size);
            ok = context->pPort->WriteSerial(context->abOut, size) == size;
        }
        LightSendLamp(context);
        ok = ok && !Cancelled(context);
    }
    context->pOutNext = context->abOut;
    context->nOutCount = 0;
    context->bBuffered = false;
    return ok;
}

bool XferWriteGathered(TransferContext* context, const uint8_t* data, std::size_t size, std::size_t* queued) {
    if (queued != nullptr) *queued = 0;
    if (context->pLine->bTelnet) return XferWriteBlock(context, data, size);
    if (size == 0) return !Cancelled(context);
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        if (WriteRefused(context)) return false;
        // More than the bound at once could never find room in the queue: the rest follows.
        const std::size_t n = std::min(size - done, static_cast<std::size_t>(XFER_MAX_QUEUE));
        const std::size_t before = PrepareSerialWrite(context, n);
        if (queued != nullptr && done == 0) *queued = before;
        ok = context->pPort->WriteSerial(data + done, n) == n;
        done += n;
    }
    LightSendLamp(context);
    return ok && !Cancelled(context);
}

void XferWaitOutQueue(TransferContext* context, std::size_t limit) {
    if (context->pLine->bTelnet) return;
    int abortBudgetMs = kAbortDrainMs;
    for (;;) {
        if (Cancelled(context)) {
            // A cancel ends the wait, but the abort sequence gets a while to leave.
            if (!context->bAbortWrite || abortBudgetMs <= 0) return;
            abortBudgetMs -= kQueuePollMs;
        }
        if (context->pPort->OutputQueue() <= limit) return;
        if (!context->pPort->WaitOutputProgress(kQueuePollMs)) {
            context->pLine->bCancel.store(true);
            return;
        }
    }
}

int XferSleep(TransferContext* context, int ms) {
    if (ms > 0) context->pPort->Sleep(ms);
    return Cancelled(context) ? XFER_ERR_CANCELLED : 0;
}

intptr_t XferNotifyLine(LineContext& line, XferPort& port, int code, intptr_t value) {
    const bool bounded = code == XFER_NOTIFY_LEFTOVER_SIZE || code == XFER_NOTIFY_LEFTOVER_DATA;
    const int timeout = bounded ? kLeftoverSendMs : platform::kInfinite;
    std::optional<intptr_t> answer;
    if (line.bTelnet) {
        XferSocketNotify record{line.sock, code};
        answer = port.Send(
            platform::Message{WM_SOCKETTRANSFERNOTIFY, reinterpret_cast<uintptr_t>(&record), value}, timeout);
    } else {
        const uintptr_t wParam =
            (static_cast<uintptr_t>(code) << 16) | (static_cast<unsigned>(line.nPort) & 0xFFFFu);
        answer = port.Send(platform::Message{WM_TRANSFERNOTIFY, wParam, value}, timeout);
    }
    if (bounded) return answer.has_value() ? 1 : 0;
    return answer.value_or(0);
}

intptr_t XferNotify(TransferContext* context, int code, intptr_t value) {
    return XferNotifyLine(*context->pLine, *context->pPort, code, value);
}

intptr_t XferStart(TransferContext* context) {
    return XferNotify(context, XFER_NOTIFY_START, 0);
}

intptr_t XferProgress(TransferContext* context, int64_t bytesDone) {
    LineContext& line = *context->pLine;
    const bool restart = line.nBytesDone == 0;
    StoreCount(line.nBytesDone, bytesDone);
    return XferNotify(context, XFER_NOTIFY_PROGRESS, restart ? 1 : 0);
}

void XferProgressThrottled(TransferContext* context, int64_t bytesDone, int64_t* told, bool end) {
    if (end ? bytesDone == *told : bytesDone - *told < XFER_PROGRESS_BYTES) return;
    *told = bytesDone;
    XferProgress(context, bytesDone);
}

intptr_t XferTotalSize(TransferContext* context, int64_t totalSize) {
    LineContext& line = *context->pLine;
    StoreCount(line.nTotalSize, totalSize);
    line.nBytesDone = 0;
    line.nResumeOffset = 0;
    return XferNotify(context, XFER_NOTIFY_TOTALSIZE, 0);
}

intptr_t XferMessage(TransferContext* context, const char* text) {
    return XferNotify(context, XFER_NOTIFY_MESSAGE, reinterpret_cast<intptr_t>(text));
}

void XferPutChar(TransferContext* context, uint8_t byte) {
    XferNotify(context, XFER_NOTIFY_CHAR, static_cast<intptr_t>(static_cast<int8_t>(byte)));
}

namespace {

bool AskName(TransferContext* context, char* name, int direction, intptr_t question = XFER_NAME_OFFERED) {
    LineContext& line = *context->pLine;
    line.nDirection = direction;
    const std::size_t length = strnlen(name, kTransferFileNameBytes - 1);
    std::memcpy(line.szFileName, name, length);
    line.szFileName[length] = '\0';
    XferNotify(context, XFER_NOTIFY_FILENAME, question);
    line.szFileName[kTransferFileNameBytes - 1] = '\0';
    std::memcpy(name, line.szFileName, strlen(line.szFileName) + 1);
    return !Cancelled(context);
}

}  // namespace

bool XferGetReceiveName(TransferContext* context, char* name) {
    return AskName(context, name, XFER_RECEIVE);
}

bool XferGetSendName(TransferContext* context, char* name) {
    return AskName(context, name, XFER_SEND);
}

bool XferGetTakenName(TransferContext* context, char* name) {
    // The answer's flags are its own: the first answer's append or recovery is what failed.
    context->pLine->bAppend = false;
    context->pLine->bResume = false;
    return AskName(context, name, XFER_RECEIVE, XFER_NAME_TAKEN);
}

void XferTellNotTaken(TransferContext* context, const char* name) {
    char copy[kTransferFileNameBytes];
    const std::size_t length = strnlen(name, kTransferFileNameBytes - 1);
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    AskName(context, copy, XFER_RECEIVE, XFER_NAME_NOT_TAKEN);
}

TakenAnswer XferAskTakenAgain(TransferContext* context, char* name, unsigned may) {
    if (!XferGetTakenName(context, name)) return TakenAnswer::kCancelled;
    if (name[0] == '\0') return TakenAnswer::kRefused;
    const LineContext& line = *context->pLine;
    const bool cannotAppend = line.bAppend && (may & XFER_TAKEN_MAY_APPEND) == 0;
    const bool cannotResume = line.bResume && (may & XFER_TAKEN_MAY_RESUME) == 0;
    if (cannotAppend || cannotResume) {
        XferTellNotTaken(context, name);
        return TakenAnswer::kRefused;
    }
    return TakenAnswer::kTaken;
}
