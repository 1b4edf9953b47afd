// One file transfer on a terminal's line: the engine the protocol index names runs in the direction the
// request gives, and the main window hears XFER_NOTIFY_DONE with the result at the very end.
//
// The document fills the line's transfer request, sets LineContext::bTransfer and starts a worker
// thread that calls TransferThread with a LinePort (transfer/line_port.h) on the same line; tests call
// it directly with a port of their own.
#pragma once

#include "line/line_context.h"
#include "transfer/xfer_io.h"

// An engine as the thread runs it. Every answer is 0 for success.
struct TransferEngine {
    // Allocates and builds the engine's context; null when memory is short.
    TransferContext* (*create)(LineContext* line, XferPort* port);
    int (*receive)(TransferContext* context);  // LineContext::nDirection is XFER_RECEIVE
    int (*send)(TransferContext* context);     // any other direction
    // Frees the context; ends with EndTransferContext.
    void (*free)(TransferContext* context);
};

// The engine of a protocol index; null for an index outside 0 to 11 and for an engine not built.
const TransferEngine* FindTransferEngine(int protocol);

// Runs the transfer the line's request describes, then sends XFER_NOTIFY_DONE. Returns 0, the
// thread's exit code.
int TransferThread(LineContext* line, XferPort* port);
