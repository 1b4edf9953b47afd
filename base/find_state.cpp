/*
 * Holds the shared search state, starting with empty texts, case-insensitive and downward.
 */
#include "base/find_state.h"

std::string g_strFindText;
std::string g_strReplaceText;
bool g_bFindMatchCase = false;
bool g_bFindDown = true;
