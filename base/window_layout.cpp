/*
 * Defines the shared layout state, with its values before any restore.
 */
#include "base/window_layout.h"

int g_nLayoutState = -1;
int g_nLayoutSlot = 0;
RestorePlacement g_RestorePlacement;
int g_nShowTerm = 1;
int g_nShowTermLoaded = 1;
