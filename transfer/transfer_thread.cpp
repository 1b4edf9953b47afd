/*
 * Runs one transfer from start to end: the line's protocol index picks an engine, whose create,
 * receive or send, and free are called in that order on one context. The outcome leaves through
 * the final XFER_NOTIFY_DONE, sent after the context is freed; TransferThread itself returns 0
 * either way.
 */
#include "transfer/transfer_thread.h"

#include <new>

#include "transfer/bplus.h"
#include "transfer/kermit.h"
#include "transfer/quickvan.h"
#include "transfer/transit.h"
#include "transfer/xymodem.h"
#include "transfer/zmodem.h"

namespace {

TransferContext* CreateXYModem(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) XYModemContext;
    if (context == nullptr) return nullptr;
    return InitXYModemContext(context, line, port);
}

int RunXYModemEngine(TransferContext* context) {
    // Any nonzero result becomes 1, so these protocols report just 0 or 1 when done.
    return RunXYModem(static_cast<XYModemContext*>(context)) == 0 ? 0 : 1;
}

void FreeXYModem(TransferContext* context) {
    auto* xy = static_cast<XYModemContext*>(context);
    // A file still open here belongs to a transfer that failed.
    xy->recv.file.Abandon();
    xy->hSendFile.Close();
    EndTransferContext(xy);
    delete xy;
}

// One function fills both direction slots, so TransferThread's choice between them changes nothing
// here.
constexpr TransferEngine kXYModem = {CreateXYModem, RunXYModemEngine, RunXYModemEngine, FreeXYModem};

// Indexed by protocol.
const TransferEngine* const kEngines[PROT_TRANSIT + 1] = {
    &kXYModem,      &kXYModem, &kXYModem, &kXYModem, &kXYModem, &kXYModem, &kXYModem,
    &kZModemEngine,  // PROT_ZMODEM
    &kKermitEngine,    // PROT_KERMIT
    &kBPlusEngine,     // PROT_BPLUS
    &kQuickVanEngine,  // PROT_QUICKVAN
    &kTransItEngine,   // PROT_TRANSIT
};

}  // namespace

const TransferEngine* FindTransferEngine(int protocol) {
    if (protocol < PROT_XMODEM_SUM || protocol > PROT_TRANSIT) return nullptr;
    return kEngines[protocol];
}

int TransferThread(LineContext* line, XferPort* port) {
    line->bCancel.store(false);
    line->nResumeOffset = 0;
    line->nTotalSize = 0;
    line->nBytesDone = 0;

    // Stays 1 when the protocol has no engine or create returns null, so either is reported as a
    // failure.
    int result = 1;
    const TransferEngine* engine = FindTransferEngine(line->nProtocol);
    TransferContext* context = engine != nullptr ? engine->create(line, port) : nullptr;
    if (context != nullptr) {
        result = (line->nDirection == XFER_RECEIVE ? engine->receive : engine->send)(context);
        engine->free(context);
    } else {
        // Nothing ran, so nothing gives the line back: received bytes must reach the terminal again.
        platform::CriticalSectionGuard lock(line->csReceive);
        // The guard's scope ends with this branch, which releases csReceive before the
        // notification goes out.
        line->bTransfer.store(false);
    }
    XferNotifyLine(*line, *port, XFER_NOTIFY_DONE, result);
    return 0;
}
