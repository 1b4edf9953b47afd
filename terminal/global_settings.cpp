// The settings all terminal documents share (section Settings), and the kinsoku sets.
#include "terminal/global_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/profile.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"

// These initial values match the defaults LoadGlobalSettings falls back on, so code that runs
// before the load sees the same settings. The exceptions are the kinsoku sets and face marks,
// which stay empty until then. A changed default has to be changed in both places.
bool g_bHardwareDisconnect = true;
bool g_bCloseCommWhenDisconnected = true;
bool g_bRecordHistory = true;
bool g_bDiscardDisconnectedTime = false;
bool g_bLogExclusive = true;
bool g_bVisualBell = false;
std::string g_strKinsokuBegin;
std::string g_strKinsokuEnd;
std::array<std::array<char, kFaceMarkBytes>, kFaceMarkCount> g_aszFaceMark{};
int g_nFaceMarkCount = 0;
int g_nTermTab = 8;
int g_nPropertyPage = 0;
bool g_bAltLogOpen = false;
bool g_bPrintTelnetOptions = false;
std::string g_strPrefixCode;
std::string g_strPlaceAreaCode;
bool g_bSaveTapiConfig = true;
int g_nCommPriority = -1;
int g_nCommWriteTimeout = 15000;

namespace {

constexpr std::string_view kSettingsSection = "Settings";

// Value names (string-table ids).
constexpr unsigned kIdHardwareDisconnect = 1574;
constexpr unsigned kIdCloseCommWhenDisconnected = 1547;
constexpr unsigned kIdRecordHistory = 1607;
constexpr unsigned kIdDiscardDisconnectedTime = 1556;
constexpr unsigned kIdLogExclusive = 1653;
constexpr unsigned kIdVisualBell = 1655;
constexpr unsigned kIdKinsokuBegin = 1578;
constexpr unsigned kIdKinsokuEnd = 1579;
constexpr unsigned kIdFace = 1565;
constexpr unsigned kIdTermTab = 1650;
constexpr unsigned kIdPropertyPage = 1699;
constexpr unsigned kIdAltLogOpen = 1702;
constexpr unsigned kIdPrintTelnetOptions = 1703;
constexpr unsigned kIdPrefixCode = 1716;
constexpr unsigned kIdPlaceAreaCode = 1715;
constexpr unsigned kIdSaveTapiConfig = 1721;
constexpr unsigned kIdCommPriority = 1708;
constexpr unsigned kIdCommWriteTimeout = 1727;

// Default texts.
constexpr unsigned kIdsKinsokuBegin = 2560;
constexpr unsigned kIdsKinsokuEnd = 2561;
constexpr unsigned kIdsFirstFaceMark = 2048;
constexpr int kDefaultFaceMarks = 7;

// The value name is the text of string 1565 with the index in plain decimal, without padding: it
// ends in 0 for the first slot and in 31 for the last.
std::string FaceMarkName(int index) {
    return std::string(resources::LoadString(kIdFace)) + std::to_string(index);
}

// Only indexes 0 to 6 have a default text, strings 2048 to 2054. From index 7 on the default is
// empty, and no string past 2054 is looked up.
std::string_view FaceMarkDefault(int index) {
    return index < kDefaultFaceMarks ? resources::LoadString(kIdsFirstFaceMark + static_cast<unsigned>(index))
                                     : std::string_view();
}

// Copies at most 15 bytes, never the first half of a double-byte character.
void StoreFaceMark(std::array<char, kFaceMarkBytes>& slot, std::string_view text) {
    std::size_t length = 0;
    while (length < text.size()) {
        // Whole characters are measured before anything is copied. With 14 bytes taken, a
        // double-byte character would make 16, which is over 15, so the text ends at 14; a
        // single-byte one still fits.
        const std::size_t step = platform::codepage::CharLength(text, length);
        if (length + step > kFaceMarkBytes - 1) break;
        length += step;
    }
    std::memcpy(slot.data(), text.data(), length);
    // Length is at most 15, so at least one NUL always follows the text. Filling the whole tail
    // also removes what a longer earlier mark left behind.
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(length), slot.end(), '\0');
}

// The view points into the global slot and shows new text once the slot is rewritten. The index is
// not checked: callers stay within 0 to kFaceMarkCount - 1.
std::string_view FaceMark(int index) {
    const char* text = g_aszFaceMark[index].data();
    return std::string_view(text, strnlen(text, kFaceMarkBytes));
}

bool ReadFlag(const platform::RegKey& key, unsigned id, bool defaultValue) {
    return ReadKeyDwordById(key, id, defaultValue ? 1 : 0) != 0;
}

// Negative numbers survive the unsigned storage: a default of -1 goes in as 0xFFFFFFFF and comes
// back as -1.
int ReadInt(const platform::RegKey& key, unsigned id, int defaultValue) {
    return static_cast<int>(ReadKeyDwordById(key, id, static_cast<uint32_t>(defaultValue)));
}

void WriteFlag(platform::RegKey& key, unsigned id, bool value) {
    WriteKeyDwordById(key, id, value ? 1 : 0);
}

// Walks the set character by character, so the second byte of a double-byte member is never taken
// for a character of its own. With 0x81 0x41 in the set, a p at a plain 0x41 does not match it.
bool InSet(const std::string& set, const char* p) {
    if (!p) return false;
    std::size_t i = 0;
    while (i < set.size()) {
        if (platform::codepage::IsLeadByte(static_cast<uint8_t>(set[i])) && i + 1 < set.size()) {
            // p[1] is read only after p[0] matched a lead byte, so a character is there to read.
            if (p[0] == set[i] && p[1] == set[i + 1]) return true;
            i += 2;
        } else {
            // A lead byte that is the last byte of the set also lands here and is compared alone,
            // which keeps set[i + 1] inside the string.
            if (p[0] == set[i]) return true;
            ++i;
        }
    }
    return false;
}

}  // namespace

// Overwrites all the shared settings, so changes made in memory and not yet saved are lost when
// this runs again.
void CKvlDoc::LoadGlobalSettings() {
    CProfileApp* app = CProfileApp::Current();
    // Without a settings store every value is its default, which an empty key gives as well.
    platform::RegKey key = app ? app->GetSectionKey(kSettingsSection) : platform::RegKey();

    g_bHardwareDisconnect = ReadFlag(key, kIdHardwareDisconnect, true);
    g_bCloseCommWhenDisconnected = ReadFlag(key, kIdCloseCommWhenDisconnected, true);
    g_bRecordHistory = ReadFlag(key, kIdRecordHistory, true);
    g_bDiscardDisconnectedTime = ReadFlag(key, kIdDiscardDisconnectedTime, false);
    g_bLogExclusive = ReadFlag(key, kIdLogExclusive, true);
    g_bVisualBell = ReadFlag(key, kIdVisualBell, false);
    g_strKinsokuBegin = ReadKeyStringById(key, kIdKinsokuBegin, resources::LoadString(kIdsKinsokuBegin));
    g_strKinsokuEnd = ReadKeyStringById(key, kIdKinsokuEnd, resources::LoadString(kIdsKinsokuEnd));

    g_nFaceMarkCount = 0;
    for (int i = 0; i < kFaceMarkCount; ++i) {
        const std::string_view fallback = FaceMarkDefault(i);
        const std::string value = ReadKeyString(key, FaceMarkName(i), fallback);
        StoreFaceMark(g_aszFaceMark[i], value);
        // The count ends as 1 + the last index that differs: if only marks 2 and 9 differ, it is
        // 10. The text is compared as read, before the cut to 15 bytes.
        if (value != fallback) g_nFaceMarkCount = i + 1;
    }

    // An out-of-range stored width is pulled to the nearest limit: 0 becomes 1 and 40 becomes 16.
    g_nTermTab = std::clamp(ReadInt(key, kIdTermTab, 8), kTermTabMin, kTermTabMax);
    g_nPropertyPage = ReadInt(key, kIdPropertyPage, 0);
    g_bAltLogOpen = ReadFlag(key, kIdAltLogOpen, false);
    g_bPrintTelnetOptions = ReadFlag(key, kIdPrintTelnetOptions, false);
    g_strPrefixCode = ReadKeyStringById(key, kIdPrefixCode, "");
    g_strPlaceAreaCode = ReadKeyStringById(key, kIdPlaceAreaCode, "");
    g_bSaveTapiConfig = ReadFlag(key, kIdSaveTapiConfig, true);
    g_nCommPriority = ReadInt(key, kIdCommPriority, -1);
    g_nCommWriteTimeout = ReadInt(key, kIdCommWriteTimeout, 15000);
}

// Writes back only part of what the load reads. The discard-time flag, tab width, alternate-log
// flag, Telnet option printing, port priority and write timeout are left out, so a change to one
// of them in memory does not reach the store from here.
void CKvlDoc::SaveGlobalSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    platform::RegKey key = app->GetSectionKey(kSettingsSection);

    WriteFlag(key, kIdHardwareDisconnect, g_bHardwareDisconnect);
    WriteFlag(key, kIdCloseCommWhenDisconnected, g_bCloseCommWhenDisconnected);
    WriteFlag(key, kIdRecordHistory, g_bRecordHistory);
    WriteFlag(key, kIdLogExclusive, g_bLogExclusive);
    WriteFlag(key, kIdVisualBell, g_bVisualBell);
    WriteKeyStringById(key, kIdKinsokuBegin, g_strKinsokuBegin);
    WriteKeyStringById(key, kIdKinsokuEnd, g_strKinsokuEnd);
    const int count = std::clamp(g_nFaceMarkCount, 0, kFaceMarkCount);
    for (int i = 0; i < kFaceMarkCount; ++i) {
        // Slots below the count are written even when empty, so that a default mark the user
        // blanked is recorded as empty instead of being passed over. Later slots are written only
        // if they hold text: with a count of 3 and the seven defaults otherwise in place, slots 0
        // to 6 are written and 7 to 31 skipped.
        if (i < count || !FaceMark(i).empty()) WriteKeyString(key, FaceMarkName(i), FaceMark(i));
    }
    WriteKeyDwordById(key, kIdPropertyPage, static_cast<uint32_t>(g_nPropertyPage));
    WriteKeyStringById(key, kIdPrefixCode, g_strPrefixCode);
    WriteKeyStringById(key, kIdPlaceAreaCode, g_strPlaceAreaCode);
    WriteFlag(key, kIdSaveTapiConfig, g_bSaveTapiConfig);
}

// A null p and an empty set both give false.
bool IsKinsokuBeginChar(const char* p) {
    return InSet(g_strKinsokuBegin, p);
}

bool IsKinsokuEndChar(const char* p) {
    return InSet(g_strKinsokuEnd, p);
}
