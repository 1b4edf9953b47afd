// The status bar's receive (RD) and send (SD) lamps as the line's threads see them.
//
// The status bar writes these on the user-interface thread; the receive and transfer threads read them
// without a lock to decide whether a receiving or sending notification is worth posting at all, so a
// lit or hidden lamp costs no message. A stale read costs one message too many or too few.
#pragma once

#include <atomic>

// Bar position of the RD and SD panes; -1 while the pane is hidden.
extern std::atomic<int> g_nReceiveLampPane;
extern std::atomic<int> g_nSendLampPane;
// The pane shows its text. Lit at start, so that the first idle update clears them.
extern std::atomic<bool> g_bReceiveLampLit;
extern std::atomic<bool> g_bSendLampLit;

// Whether a receiving (sending) notification would change the lamp.
inline bool ReceiveLampWantsLighting() {
    return g_nReceiveLampPane.load(std::memory_order_relaxed) >= 0 &&
           !g_bReceiveLampLit.load(std::memory_order_relaxed);
}
inline bool SendLampWantsLighting() {
    return g_nSendLampPane.load(std::memory_order_relaxed) >= 0 &&
           !g_bSendLampLit.load(std::memory_order_relaxed);
}
