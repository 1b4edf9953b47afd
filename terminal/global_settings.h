// The settings every terminal document shares (section Settings), read once at start and written back
// at exit by CKvlDoc::LoadGlobalSettings / SaveGlobalSettings, and the kinsoku and face-mark sets the
// wrapping code reads. They live on the user-interface thread.
#pragma once

#include <array>
#include <string>

inline constexpr int kFaceMarkCount = 32;
// A face mark holds at most 15 bytes and its NUL.
inline constexpr int kFaceMarkBytes = 16;
inline constexpr int kTermTabMin = 1;
inline constexpr int kTermTabMax = 16;

extern bool g_bHardwareDisconnect;
extern bool g_bCloseCommWhenDisconnected;
extern bool g_bRecordHistory;
extern bool g_bDiscardDisconnectedTime;
extern bool g_bLogExclusive;
extern bool g_bVisualBell;
// Characters that may not begin a row, and that may not end one (code page 932).
extern std::string g_strKinsokuBegin;
extern std::string g_strKinsokuEnd;
// Words that are never split (NUL-terminated), and 1 + the highest index that differs from its default.
extern std::array<std::array<char, kFaceMarkBytes>, kFaceMarkCount> g_aszFaceMark;
extern int g_nFaceMarkCount;
// Received tab width, 1 to 16.
extern int g_nTermTab;
extern int g_nPropertyPage;
extern bool g_bAltLogOpen;
extern bool g_bPrintTelnetOptions;
extern std::string g_strPrefixCode;
extern std::string g_strPlaceAreaCode;
extern bool g_bSaveTapiConfig;
extern int g_nCommPriority;
// Milliseconds.
extern int g_nCommWriteTimeout;

// The character at p (one byte, or two when the set's member there is a double-byte one) is in the set.
// p must point at a NUL-terminated string or at two readable bytes.
bool IsKinsokuBeginChar(const char* p);
bool IsKinsokuEndChar(const char* p);
