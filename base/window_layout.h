// The layout of the window set between runs: where a window restored from the last run goes, and the
// state of the restore and of the save at exit that the application object and the child frames share.
#pragma once

// Where a window restored from the last run is to be placed; the frame about to open takes it.
struct RestorePlacement {
    int showCmd = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int minX = 0, minY = 0;
};

// The layout state of the window set: -1 from start until the windows of the last run are restored,
// 0 afterwards, 1 once the exit has given every window its layout slot.
extern int g_nLayoutState;
extern int g_nLayoutSlot;
extern RestorePlacement g_RestorePlacement;
// Window value ShowTerm, and the value loaded at start (written back only when it changed).
extern int g_nShowTerm;
extern int g_nShowTermLoaded;
