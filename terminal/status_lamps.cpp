/*
 * Holds the lamps' shared state; both panes start hidden and lit.
 */
#include "terminal/status_lamps.h"

std::atomic<int> g_nReceiveLampPane{-1};
std::atomic<int> g_nSendLampPane{-1};
std::atomic<bool> g_bReceiveLampLit{true};
std::atomic<bool> g_bSendLampLit{true};
