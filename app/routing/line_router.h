// The main window's routing of line events: the worker threads' messages (WM_LINENOTIFY,
// WM_TRANSFERNOTIFY, WM_SOCKETTRANSFERNOTIFY, WM_COMMERROR) and the telnet sockets' events reach the
// terminal document they belong to, found by port number or socket. An event whose document has gone
// (its line closed while the message waited in the queue) is dropped; a transfer notification then
// answers 0.
//
// The router owns the port table and the socket map; the program's line host, which owns the router,
// hands them to the documents. It runs on the user-interface thread: the main window's message handler
// passes it every message.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/event_loop.h"
#include "terminal/line_routes.h"

class CKvlDoc;

class CLineRouter {
  public:
    CLineRouter() { ClearPortTable(&routes_.ports); }
    ~CLineRouter() { ClearPortTable(&routes_.ports); }
    CLineRouter(const CLineRouter&) = delete;
    CLineRouter& operator=(const CLineRouter&) = delete;

    LineRoutes& Routes() { return routes_; }
    PortTable& Ports() { return routes_.ports; }
    SocketMap& Sockets() { return routes_.sockets; }

    // The result of a line message, or nullopt when the message is none of the router's.
    std::optional<intptr_t> HandleMessage(const platform::Message& message);

    // WM_LINENOTIFY: wParam the port, lParam a COMM_NOTIFY_ code in its low word.
    intptr_t OnCommEvent(uintptr_t wParam, intptr_t lParam);
    // WM_SOCKETNOTIFY: wParam the socket, lParam FD_READ, FD_CONNECT or FD_CLOSE in its low word.
    intptr_t OnSocketEvent(uintptr_t wParam, intptr_t lParam);
    // WM_TRANSFERNOTIFY: the code in wParam's high word, the port in its low word.
    intptr_t OnTransferEvent(uintptr_t wParam, intptr_t lParam);
    // WM_SOCKETTRANSFERNOTIFY: wParam points to a SocketTransferNotify.
    intptr_t OnSocketTransferEvent(uintptr_t wParam, intptr_t lParam);
    // WM_COMMERROR: wParam COMM_ERROR_READ or COMM_ERROR_WRITE, lParam the error bits.
    intptr_t OnCommError(uintptr_t wParam, intptr_t lParam);

    // A terminal document goes away: nothing may find it any more.
    void ForgetDocument(const CKvlDoc* doc) { routes_.ForgetDocument(doc); }

  private:
    intptr_t TransferNotify(CKvlDoc* doc, int code, intptr_t value);

    LineRoutes routes_;
};
