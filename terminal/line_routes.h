// The two tables that route a line's events to its terminal document: the port table for COM and
// telephony lines (at most nine, by port number) and the socket map for telnet lines.
//
// The main window's line router owns them (app/routing); the documents reach them through the line
// host. Everything here runs on the user-interface thread only: a receive thread never touches a
// table, its line is taken out by the document once the thread has ended.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

class CKvlDoc;

inline constexpr int kMaxPortLines = 9;
// The number the one telephony call's line is routed by: beside the COM ports 1 to 9, so that a terminal
// on the COM port its modem profile names is never taken for the call's.
inline constexpr int kTapiLinePort = kMaxPortLines + 1;

// Entries 0 .. nCount - 1 are in use, packed in registration order; the rest are zero.
struct PortTable {
    std::array<int, kMaxPortLines> anPort{};
    std::array<CKvlDoc*, kMaxPortLines> apDoc{};
    int nCount = 0;
};

// Appends the line; false (and nothing changes) when nine lines are registered already.
bool RegisterPortDocument(PortTable* table, int port, CKvlDoc* doc);
// The document of the first entry with that port number; null when none.
CKvlDoc* FindPortDocument(const PortTable* table, int port);
// Takes the port's entry out, moving the later ones down; nothing when the port is not registered.
void RemovePortDocument(PortTable* table, int port);
// All ports and documents zero.
void ClearPortTable(PortTable* table);

// Telnet sockets and their documents, kept in the order they were entered.
class SocketMap {
  public:
    // Enters the socket, or gives an entered socket another document.
    void Add(int sock, CKvlDoc* doc);
    // Nothing when the socket is not entered.
    void Remove(int sock);
    // Null when the socket is not entered.
    CKvlDoc* Find(int sock) const;
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }
    const std::vector<std::pair<int, CKvlDoc*>>& Entries() const { return entries_; }

  private:
    std::vector<std::pair<int, CKvlDoc*>> entries_;
};

struct LineRoutes {
    PortTable ports;
    SocketMap sockets;

    // The documents of the port table in its order, then those of the socket map in its order: the
    // terminals an editor's text may be sent to.
    std::vector<CKvlDoc*> Documents() const;
    // Takes every entry of a document out of both tables (a document that goes away must not be
    // found by an event still queued for it).
    void ForgetDocument(const CKvlDoc* doc);
};
