// The ZMODEM run: its control block, its end (cancel sequence, the files left as they must be), the
// entry points and the transfer thread's row.
#include "transfer/zmodem.h"

#include <chrono>
#include <new>

using namespace zm;

namespace {

// Ten CAN and ten BS: a receiver or sender of any of these protocols stops on it, and the BS take
// back what a terminal would show of it.
constexpr int kCancelBytes = 10;
// The most often a stream reports its progress.
constexpr int64_t kProgressIntervalMs = 50;
// After a failure the other side still sends for a while: what comes in this time is thrown away
// rather than shown on the terminal.
constexpr int kFailureQuietMs = 1000;

int DriverNotSupported(PortDriver* driver) {
    driver->status = PORTDRV_NOT_SUPPORTED;
    return PORTDRV_NOT_SUPPORTED;
}

void DriverClearStatus(PortDriver* driver) {
    driver->status = 0;
}

void SendCancelSequence(ZModemControl* z) {
    TransferContext* c = z->ctx;
    c->bAbortWrite = true;
    uint8_t bytes[2 * kCancelBytes];
    for (int i = 0; i < kCancelBytes; ++i) {
        bytes[i] = CAN;
        bytes[kCancelBytes + i] = BS;
    }
    XferWriteBlock(c, bytes, sizeof bytes);
    XferWaitOutQueue(c, 0);
    c->bAbortWrite = false;
}

bool InputPending(ZModemControl* z) {
    TransferContext* c = z->ctx;
    if (c->nRecvAvail > 0) return true;
    platform::CriticalSectionGuard lock(c->pLine->csReceive);
    return c->pLine->nReceived > 0;
}

}  // namespace

void ZmProgress(ZModemControl* z, int64_t done, bool force) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (done == z->nProgressShown) return;
    if (!force && z->nProgressShown >= 0 && now - z->nProgressAtMs < kProgressIntervalMs) return;
    z->nProgressShown = done;
    z->nProgressAtMs = now;
    XferProgress(z->ctx, done);
}

void InstallPortDriver(PortDriver* driver) {
    driver->abort = DriverNotSupported;
    driver->drain = DriverNotSupported;
    driver->purge = DriverNotSupported;
    driver->clearStatus = DriverClearStatus;
    driver->status = 0;
}

ZModemContext* InitZModemContext(ZModemContext* context, LineContext* line, XferPort* port) {
    InitTransferContext(context, line, port);
    context->nAppendBase = 0;
    context->nResumeStart = 0;
    return context;
}

bool InitProtocolControl(ZModemControl* z, ZModemContext* context, PortDriver* driver, bool sending) {
    z->ctx = context;
    z->pDriver = driver;
    z->bSending = sending;
    z->nProtocol = PROT_ZMODEM;
    z->nRetryLimit = 10;
    z->nError = 0;
    if (sending) {
        z->enumerator = CreateFileEnumerator("");
        if (!z->enumerator) {
            z->nError = ZM_ERR_MEMORY;
            return false;
        }
    }
    return true;
}

void EndProtocolControl(ZModemControl* z) {
    TransferContext* c = z->ctx;
    z->hSendFile.Close();
    // What arrived of a file continued in place is kept; the rest is thrown away anyway.
    if (z->hResumeFile.IsOpen()) ZmFlushWrites(z);
    z->nWriteCount = 0;
    // A file still open here belongs to a run that failed: a new or appended file goes back to what
    // was there, a file continued in place keeps what arrived for the next attempt.
    z->recv.file.Abandon();
    z->hResumeFile.Close();
    if (z->nError == 0 && z->bSending && z->nFilesOpened == 0) z->nError = ZM_ERR_NO_FILE;
    const bool userCancel = c->pLine->bCancel.load();
    if (z->nError != 0 && z->nError != ZM_ERR_PEER_CANCEL && z->nError != ZM_ERR_NO_FILE) {
        z->pDriver->abort(z->pDriver);
        SendCancelSequence(z);
    }
    if (z->nError != 0 && !userCancel) {
        XferSleep(c, kFailureQuietMs);
        if (InputPending(z)) z->pDriver->purge(z->pDriver);
        XferPurge(c);
    }
    XferWaitOutQueue(c, 0);
    z->enumerator.reset();
}

int ZModemReceive(ZModemContext* context) {
    PortDriver driver;
    InstallPortDriver(&driver);
    // The control block holds the buffers; it lives on this stack for the run.
    ZModemControl control;
    XferStart(context);
    if (InitProtocolControl(&control, context, &driver, false)) ZModemReceiveFiles(&control);
    EndProtocolControl(&control);
    return control.nError == 0 ? 0 : 1;
}

int ZModemSend(ZModemContext* context) {
    PortDriver driver;
    InstallPortDriver(&driver);
    ZModemControl control;
    if (InitProtocolControl(&control, context, &driver, true)) ZModemSendFiles(&control);
    EndProtocolControl(&control);
    return control.nError == 0 ? 0 : 1;
}

namespace {

TransferContext* CreateZModem(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) ZModemContext;
    if (context == nullptr) return nullptr;
    return InitZModemContext(context, line, port);
}

int RunZModemReceive(TransferContext* context) {
    return ZModemReceive(static_cast<ZModemContext*>(context));
}

int RunZModemSend(TransferContext* context) {
    return ZModemSend(static_cast<ZModemContext*>(context));
}

void FreeZModem(TransferContext* context) {
    auto* z = static_cast<ZModemContext*>(context);
    EndTransferContext(z);
    delete z;
}

}  // namespace

const TransferEngine kZModemEngine = {CreateZModem, RunZModemReceive, RunZModemSend, FreeZModem};
