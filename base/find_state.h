// The last search, shared by every view that finds text (the editor, log and terminal views) and by the
// tool bar's search box, so that find next in any window repeats it. Code page 932. Alive for the whole
// run; the two texts are emptied when the main window goes.
#pragma once

#include <string>

extern std::string g_strFindText;
extern std::string g_strReplaceText;
extern bool g_bFindMatchCase;
extern bool g_bFindDown;
