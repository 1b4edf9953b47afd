/*
 * Turns posted line messages into calls on the terminal document that owns the port or socket.
 * HandleMessage picks a handler by message id; the handler unpacks the two parameters, finds the
 * document in the routing tables, and calls its line or the global line host. A document missing
 * from the tables means the event is dropped, which is how late events for a closed terminal do no
 * harm. Both kinds of transfer notice end in TransferNotify.
 */
#include "app/routing/line_router.h"

#include <string>

#include "platform/document.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"

namespace {

// Splits packed parameters: for 0x00050003 this gives 3 and HighWord gives 5.
int LowWord(uintptr_t value) {
    return static_cast<int>(value & 0xFFFFu);
}

int HighWord(uintptr_t value) {
    return static_cast<int>((value >> 16) & 0xFFFFu);
}

}  // namespace

// An empty result means the message is not a line message; a handled one always carries a value,
// even when its event was dropped.
std::optional<intptr_t> CLineRouter::HandleMessage(const platform::Message& message) {
    switch (message.id) {
        case WM_LINENOTIFY:
            return OnCommEvent(message.wParam, message.lParam);
        case WM_SOCKETNOTIFY:
            return OnSocketEvent(message.wParam, message.lParam);
        case WM_TRANSFERNOTIFY:
            return OnTransferEvent(message.wParam, message.lParam);
        case WM_SOCKETTRANSFERNOTIFY:
            return OnSocketTransferEvent(message.wParam, message.lParam);
        case WM_COMMERROR:
            return OnCommError(message.wParam, message.lParam);
        default:
            return std::nullopt;
    }
}

intptr_t CLineRouter::OnCommEvent(uintptr_t wParam, intptr_t lParam) {
    CKvlDoc* doc = FindPortDocument(&routes_.ports, static_cast<int>(wParam));
    if (doc == nullptr) return 1;
    LineHost& host = GetLineHost();
    switch (LowWord(static_cast<uintptr_t>(lParam))) {
        case COMM_NOTIFY_DATA:
            doc->Line().ReceiveLineData();
            break;
        case COMM_NOTIFY_CARRIER_ON: {
            // The document learns of the carrier first and the macro second; on carrier loss the
            // order is reversed.
            doc->Line().OnCarrierChange(true);
            platform::DocumentsLocked lock;
            if (host.IsMacroTerminal(doc)) host.SetMacroConnected(true);
            break;
        }
        case COMM_NOTIFY_CARRIER_OFF: {
            {
                // The inner block releases the lock before the document handles the lost carrier.
                platform::DocumentsLocked lock;
                if (host.IsMacroTerminal(doc)) host.SetMacroConnected(false);
            }
            doc->Line().OnCarrierChange(false);
            break;
        }
        case COMM_NOTIFY_RECEIVING:
            host.LightReceiveLamp();
            break;
        default:
            break;
    }
    return 1;
}

intptr_t CLineRouter::OnSocketEvent(uintptr_t wParam, intptr_t lParam) {
    CKvlDoc* doc = routes_.sockets.Find(static_cast<int>(wParam));
    if (doc == nullptr) return 1;
    LineHost& host = GetLineHost();
    switch (LowWord(static_cast<uintptr_t>(lParam))) {
        case FD_READ:
            doc->Line().ReceiveLineData();
            break;
        case FD_CONNECT: {
            platform::DocumentsLocked lock;
            // OnSocketConnected runs for every connect event; the macro is marked connected and
            // online only if it returns true and the macro is bound to this terminal.
            if (host.OnSocketConnected(*doc) && host.IsMacroTerminal(doc)) {
                host.SetMacroConnected(true);
                host.SetMacroOnline(true);
            }
            break;
        }
        case FD_CLOSE: {
            platform::DocumentsLocked lock;
            // The macro's flags are cleared before the host handles the disconnection, so they
            // already read offline by then.
            if (host.IsMacroTerminal(doc)) {
                host.SetMacroConnected(false);
                host.SetMacroOnline(false);
            }
            host.OnLineDisconnected(*doc);
            break;
        }
        default:
            break;
    }
    return 1;
}

intptr_t CLineRouter::TransferNotify(CKvlDoc* doc, int code, intptr_t value) {
    // Tested before the null check because the sending notice concerns only the lamp, and callers
    // skip the document lookup for it.
    if (code == XFER_NOTIFY_SENDING) {
        GetLineHost().LightSendLamp();
        return 0;
    }
    if (doc == nullptr) return 0;
    return GetLineHost().HandleTransferNotify(*doc, code, value);
}

intptr_t CLineRouter::OnTransferEvent(uintptr_t wParam, intptr_t lParam) {
    const int code = HighWord(wParam);
    // The code is in the high half and the port in the low: 0x00050003 is code 5 on port 3.
    CKvlDoc* doc = code == XFER_NOTIFY_SENDING ? nullptr : FindPortDocument(&routes_.ports, LowWord(wParam));
    return TransferNotify(doc, code, lParam);
}

intptr_t CLineRouter::OnSocketTransferEvent(uintptr_t wParam, intptr_t lParam) {
    // Here wParam is an address, not packed numbers, so the structure must stay alive until this
    // handler returns.
    const auto* notify = reinterpret_cast<const SocketTransferNotify*>(wParam);
    if (notify == nullptr) return 0;
    CKvlDoc* doc = notify->code == XFER_NOTIFY_SENDING ? nullptr : routes_.sockets.Find(notify->sock);
    return TransferNotify(doc, notify->code, lParam);
}

intptr_t CLineRouter::OnCommError(uintptr_t wParam, intptr_t lParam) {
    unsigned id = 0;
    if (wParam == COMM_ERROR_READ)
        id = line_ids::kCommReadError;
    else if (wParam == COMM_ERROR_WRITE)
        id = line_ids::kCommWriteError;
    else
        return 1;
    // Going through 32 unsigned bits stops sign extension where long is 64 bits: an lParam of -1
    // is shown as 4294967295.
    const auto bits = static_cast<unsigned long>(static_cast<uint32_t>(lParam));
    GetLineHost().ShowStatusText(FormatLineMessage(id, {std::to_string(bits)}), kSoundCommError);
    return 1;
}
