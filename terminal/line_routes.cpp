/*
 * Keeps the tables that lead from a port number or socket to a terminal document. Ports sit in a
 * fixed array whose used entries must stay packed, because every search stops at nCount; sockets
 * sit in a growing list with one entry each. The tables hold plain pointers and own no document,
 * so ForgetDocument has to run before a document is destroyed.
 */
#include "terminal/line_routes.h"

#include <algorithm>

namespace {

// The index must be below nCount. Taking entry 1 out of three moves entry 2 down to 1, sets nCount
// to 2 and clears slot 2.
void RemoveAt(PortTable* table, int index) {
    for (int j = index + 1; j < table->nCount; ++j) {
        table->anPort[j - 1] = table->anPort[j];
        table->apDoc[j - 1] = table->apDoc[j];
    }
    --table->nCount;
    table->anPort[table->nCount] = 0;
    table->apDoc[table->nCount] = nullptr;
}

}  // namespace

bool RegisterPortDocument(PortTable* table, int port, CKvlDoc* doc) {
    if (table->nCount >= kMaxPortLines) return false;
    table->anPort[table->nCount] = port;
    table->apDoc[table->nCount] = doc;
    ++table->nCount;
    return true;
}

CKvlDoc* FindPortDocument(const PortTable* table, int port) {
    for (int i = 0; i < table->nCount; ++i)
        if (table->anPort[i] == port) return table->apDoc[i];
    return nullptr;
}

void RemovePortDocument(PortTable* table, int port) {
    for (int i = 0; i < table->nCount; ++i) {
        if (table->anPort[i] == port) {
            RemoveAt(table, i);
            return;
        }
    }
}

void ClearPortTable(PortTable* table) {
    table->anPort.fill(0);
    table->apDoc.fill(nullptr);
    table->nCount = 0;
}

void SocketMap::Add(int sock, CKvlDoc* doc) {
    for (auto& entry : entries_) {
        if (entry.first == sock) {
            entry.second = doc;
            return;
        }
    }
    entries_.emplace_back(sock, doc);
}

void SocketMap::Remove(int sock) {
    std::erase_if(entries_, [sock](const auto& entry) { return entry.first == sock; });
}

CKvlDoc* SocketMap::Find(int sock) const {
    for (const auto& entry : entries_)
        if (entry.first == sock) return entry.second;
    return nullptr;
}

std::vector<CKvlDoc*> LineRoutes::Documents() const {
    std::vector<CKvlDoc*> docs;
    docs.reserve(static_cast<std::size_t>(ports.nCount) + sockets.Size());
    for (int i = 0; i < ports.nCount; ++i)
        if (CKvlDoc* doc = ports.apDoc[static_cast<std::size_t>(i)]) docs.push_back(doc);
    for (const auto& entry : sockets.Entries())
        if (entry.second) docs.push_back(entry.second);
    return docs;
}

void LineRoutes::ForgetDocument(const CKvlDoc* doc) {
    // Runs backwards because RemoveAt moves later entries down; going forwards, the entry that
    // slides into the freed slot would be skipped.
    for (int i = ports.nCount - 1; i >= 0; --i)
        if (ports.apDoc[i] == doc) RemoveAt(&ports, i);
    // The sockets are collected first, since Remove erases from the very list this loop walks and
    // would invalidate its iterators.
    std::vector<int> gone;
    for (const auto& entry : sockets.Entries())
        if (entry.second == doc) gone.push_back(entry.first);
    for (int sock : gone) sockets.Remove(sock);
}
