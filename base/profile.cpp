/*
 * Reads and writes settings in two registry hives, one per user and one machine-wide, and keeps
 * window positions in the user's. A call by string id first turns the id into a value name; it
 * then reaches a section key, either through the application object or already open, and ends in
 * ReadKeyDword, ReadKeyString or their write counterparts. Machine-wide reads go through
 * OpenMachineAppKey, which refreshes that hive first, while user reads do no refresh. Functions
 * without an application argument use the object registered with SetCurrent; when there is none,
 * writes do nothing and window placement falls back to fixed defaults.
 */
#include "base/profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

#include "resources/string_table.h"

using platform::HiveAccess;
using platform::RegistryHive;
using platform::RegKey;
using platform::RegValue;

namespace {

// Borrowed, not owned: nothing here deletes the object, whose destructor clears the pointer.
std::atomic<CProfileApp*> g_currentApp{nullptr};

// A failed load is reported and nothing more, so construction goes on and the other hive still
// gets its turn.
void LoadOrReport(RegistryHive& hive) {
    std::string error;
    if (!hive.Load(&error)) std::fprintf(stderr, "kovlin: settings not read: %s\n", error.c_str());
}

// The value name of a string id; nothing when the table has no such id.
std::optional<std::string> LoadName(unsigned id) {
    std::string_view name = resources::LoadString(id);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

// Without a NUL, find gives npos and substr keeps the whole text; "ab", NUL, "cd" becomes "ab".
std::string UpToNul(std::string_view s) {
    return std::string(s.substr(0, s.find('\0')));
}

}  // namespace

// ---- the application's profile
// -----------------------------------------------------------------------------

CProfileApp::CProfileApp(std::string userFolder, std::string machineFolder)
    : m_userHive(std::move(userFolder), HiveAccess::ReadWrite),
      m_machineHive(std::move(machineFolder), HiveAccess::ReadOnly) {
    LoadOrReport(m_userHive);
    LoadOrReport(m_machineHive);
}

CProfileApp::~CProfileApp() {
    // The exchange needs a variable for the expected value, because on failure it writes the
    // pointer it found there. The global is cleared only while it still holds this object, so
    // destroying one instance leaves the registration of another in place.
    CProfileApp* self = this;
    g_currentApp.compare_exchange_strong(self, nullptr);
}

std::string CProfileApp::AppKeyPath() const {
    return "Software\\" + m_strRegistryKey + "\\" + m_strProfileName;
}

RegKey CProfileApp::GetSectionKey(std::string_view section) {
    return m_userHive.CreateKey(AppKeyPath() + "\\" + std::string(section));
}

int CProfileApp::GetProfileInt(std::string_view section, std::string_view entry, int nDefault) {
    // OpenKey rather than GetSectionKey, which would create the section just to look into it.
    RegKey key = m_userHive.OpenKey(AppKeyPath() + "\\" + std::string(section));
    // The default travels as unsigned and back: -1 goes in as 0xFFFFFFFF and returns as -1, so
    // negative settings survive the trip.
    return static_cast<int>(ReadKeyDword(key, entry, static_cast<uint32_t>(nDefault)));
}

std::string CProfileApp::GetProfileString(std::string_view section, std::string_view entry,
                                          std::string_view lpszDefault) {
    RegKey key = m_userHive.OpenKey(AppKeyPath() + "\\" + std::string(section));
    return ReadKeyString(key, entry, lpszDefault);
}

bool CProfileApp::WriteProfileInt(std::string_view section, std::string_view entry, int nValue) {
    RegKey key = GetSectionKey(section);
    // Close runs here only after the value was accepted, and its result counts because closing is
    // what saves: true means that both steps succeeded.
    return WriteKeyDword(key, entry, static_cast<uint32_t>(nValue)) && key.Close();
}

bool CProfileApp::WriteProfileString(std::string_view section, std::string_view entry,
                                     std::string_view lpszValue) {
    RegKey key = GetSectionKey(section);
    return WriteKeyString(key, entry, lpszValue) && key.Close();
}

int CProfileApp::GetProfileIntEx(std::string_view section, std::string_view entry, int nDefault,
                                 bool bMachineWide) {
    // The machine-wide branch leaves the class for the free function, which brings that hive up to
    // date before reading.
    return bMachineWide ? GetMachineProfileInt(*this, section, entry, nDefault)
                        : GetProfileInt(section, entry, nDefault);
}

CProfileApp* CProfileApp::Current() {
    return g_currentApp.load();
}
void CProfileApp::SetCurrent(CProfileApp* app) {
    g_currentApp.store(app);
}

// ---- by name id ---------------------------------------------------------------------------------------

int GetProfileIntById(CProfileApp& app, std::string_view section, unsigned nNameId, int nDefault) {
    return GetProfileIntByIdEx(app, section, nNameId, nDefault, false);
}

int GetProfileIntByIdEx(CProfileApp& app, std::string_view section, unsigned nNameId, int nDefault,
                        bool bMachineWide) {
    std::optional<std::string> name = LoadName(nNameId);
    // Without a name the default comes back before either hive is opened or refreshed.
    return name ? app.GetProfileIntEx(section, *name, nDefault, bMachineWide) : nDefault;
}

int GetMachineProfileInt(CProfileApp& app, std::string_view section, std::string_view entry, int nDefault) {
    RegKey key = OpenMachineSectionKey(app, section);
    return static_cast<int>(ReadKeyDword(key, entry, static_cast<uint32_t>(nDefault)));
}

std::string GetProfileStringById(CProfileApp& app, std::string_view section, unsigned nNameId,
                                 std::string_view lpszDefault, bool bMachineWide) {
    std::optional<std::string> name = LoadName(nNameId);
    return name ? GetProfileStringEx(app, section, *name, lpszDefault, bMachineWide)
                : std::string(lpszDefault);
}

std::string GetProfileStringEx(CProfileApp& app, std::string_view section, std::string_view entry,
                               std::string_view lpszDefault, bool bMachineWide) {
    return bMachineWide ? GetMachineProfileString(app, section, entry, lpszDefault)
                        : app.GetProfileString(section, entry, lpszDefault);
}

std::string GetMachineProfileString(CProfileApp& app, std::string_view section, std::string_view entry,
                                    std::string_view lpszDefault) {
    RegKey key = OpenMachineSectionKey(app, section);
    return ReadKeyString(key, entry, lpszDefault);
}

bool WriteProfileIntById(std::string_view section, unsigned nNameId, int nValue) {
    CProfileApp* app = CProfileApp::Current();
    std::optional<std::string> name = LoadName(nNameId);
    // The tests run left to right, so the pointer and the name are both known to be there before
    // they are dereferenced.
    return app && name && app->WriteProfileInt(section, *name, nValue);
}

bool WriteProfileBoolById(CProfileApp& app, std::string_view section, unsigned nNameId, int nValue) {
    std::optional<std::string> name = LoadName(nNameId);
    return name && app.WriteProfileInt(section, *name, nValue != 0 ? 1 : 0);
}

bool WriteProfileStringById(CProfileApp& app, std::string_view section, unsigned nNameId,
                            std::string_view text) {
    std::optional<std::string> name = LoadName(nNameId);
    return name && app.WriteProfileString(section, *name, text);
}

// ---- on an open key -----------------------------------------------------------------------------------

uint32_t ReadKeyDword(const RegKey& key, std::string_view name, uint32_t dwDefault) {
    std::optional<RegValue> v = key.QueryValue(name);
    if (!v) return dwDefault;
    // A 4-byte read into the default: shorter data leaves its upper bytes, longer data gives its first 4.
    uint32_t result = dwDefault;
    // Each pass clears one byte of the default and puts the stored byte in its place. With default
    // 0x11223344 and stored bytes AA BB, the first pass gives 0x112233AA and the second
    // 0x1122BBAA. A value with no data leaves the default whole.
    for (size_t i = 0; i < std::min<size_t>(4, v->data.size()); ++i) {
        result &= ~(0xFFu << (8 * i));
        // The cast to uint8_t comes first because char may be signed: 0xAA would otherwise widen
        // to 0xFFFFFFAA and set the bytes above it as well.
        result |= static_cast<uint32_t>(static_cast<uint8_t>(v->data[i])) << (8 * i);
    }
    return result;
}

uint32_t ReadKeyDwordById(const RegKey& key, unsigned nNameId, uint32_t dwDefault) {
    std::optional<std::string> name = LoadName(nNameId);
    return name ? ReadKeyDword(key, *name, dwDefault) : dwDefault;
}

std::string ReadKeyString(const RegKey& key, std::string_view name, std::string_view lpszDefault) {
    std::optional<RegValue> v = key.QueryValue(name);
    // A stored value that is empty or begins with a NUL reads as an empty string; the default is
    // only for a value that is missing.
    return v ? UpToNul(v->data) : std::string(lpszDefault);
}

std::string ReadKeyStringById(const RegKey& key, unsigned nNameId, std::string_view lpszDefault) {
    std::optional<std::string> name = LoadName(nNameId);
    return name ? ReadKeyString(key, *name, lpszDefault) : std::string(lpszDefault);
}

bool WriteKeyDword(RegKey& key, std::string_view name, uint32_t dwValue) {
    return key.SetValue(name, RegValue::Dword(dwValue));
}

bool WriteKeyDwordById(RegKey& key, unsigned nNameId, uint32_t dwValue) {
    std::optional<std::string> name = LoadName(nNameId);
    return name && WriteKeyDword(key, *name, dwValue);
}

bool WriteKeyString(RegKey& key, std::string_view name, std::string_view text) {
    // Cut on the way in just as ReadKeyString cuts on the way out, so the text stored is the text
    // read back.
    return key.SetValue(name, RegValue::String(UpToNul(text)));
}

bool WriteKeyStringById(RegKey& key, unsigned nNameId, std::string_view text) {
    std::optional<std::string> name = LoadName(nNameId);
    return name && WriteKeyString(key, *name, text);
}

// ---- the machine-wide hive ----------------------------------------------------------------------------

RegKey OpenMachineAppKey(CProfileApp& app) {
    app.MachineHive().Refresh();  // unreadable now: what was read before still holds
    return app.MachineHive().OpenKey(app.AppKeyPath());
}

RegKey OpenMachineSectionKey(CProfileApp& app, std::string_view section) {
    // The application key is opened for the refresh that goes with it and as a test that it
    // exists. The key itself is dropped, and the section is opened from the hive by its full path.
    if (!OpenMachineAppKey(app)) return {};
    return app.MachineHive().OpenKey(app.AppKeyPath() + "\\" + std::string(section));
}

// ---- window positions ---------------------------------------------------------------------------------

namespace {

constexpr std::string_view kWindowSection = "Window";

// Start positions held where a window of `size` still begins on a screen of `screen`.
int LimitStart(int saved, int size, int screen) {
    // The limit puts the window's far edge on the screen's edge: a saved 2000 with size 300 on a
    // screen of 1920 becomes 1620. A window larger than the screen gets a negative start, 800 -
    // 1000 = -200. Saved positions below the limit, negative ones included, pass unchanged.
    int64_t limit = int64_t{screen} - size;
    // Only the lower bound needs a clamp: this branch is taken when the limit is no greater than
    // an int, so it cannot be too large for the cast.
    return static_cast<int>(saved >= limit ? std::max<int64_t>(limit, INT32_MIN) : saved);
}

int SafeEnd(int start, int size) {
    // The sum is formed in 64 bits because signed int overflow is undefined; 2147483600 + 100 is
    // held at 2147483647.
    return static_cast<int>(std::clamp<int64_t>(int64_t{start} + size, INT32_MIN, INT32_MAX));
}

}  // namespace

void RestoreWindowPlacement(PlacementWindow& window, unsigned nNameId, bool bAllowIconic) {
    WindowRect rect = window.CurrentRect();
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // These values stand when there is no application object or no name, and they pass through the
    // same limits below as saved ones.
    int x = 18, y = 48, icon = 0;
    CProfileApp* app = CProfileApp::Current();
    std::optional<std::string> name = LoadName(nNameId);
    if (app && name) {
        RegKey key = app->UserHive().OpenKey(app->AppKeyPath() + "\\" + std::string(kWindowSection));
        x = static_cast<int>(ReadKeyDword(key, *name + "X", 18));
        y = static_cast<int>(ReadKeyDword(key, *name + "Y", 48));
        icon = static_cast<int>(ReadKeyDword(key, *name + "Icon", 0));
    }
    // Limiting comes after the read, so a position saved on a larger screen is pulled back to suit
    // the present one.
    x = LimitStart(x, width, window.ScreenWidth());
    y = LimitStart(y, height, window.ScreenHeight());
    WindowShow show = icon != 0 && bAllowIconic ? WindowShow::kShowMinNoActive : WindowShow::kShowNoActivate;
    window.SetPlacement({x, y, SafeEnd(x, width), SafeEnd(y, height)}, show);
}

void SaveWindowPlacement(unsigned nNameId, bool bSaveIconic, const PlacementWindow& window) {
    CProfileApp* app = CProfileApp::Current();
    std::optional<std::string> name = LoadName(nNameId);
    if (!app || !name) return;
    // The normal rectangle, since the current one of a minimised or maximised window is not the
    // place to restore it to.
    WindowRect normal = window.NormalRect();
    RegKey key = app->GetSectionKey(kWindowSection);
    WriteKeyDword(key, *name + "X", static_cast<uint32_t>(normal.left));
    WriteKeyDword(key, *name + "Y", static_cast<uint32_t>(normal.top));
    // Without bSaveIconic an Icon value from an earlier save is left as it was, and
    // RestoreWindowPlacement will still read it.
    if (bSaveIconic) WriteKeyDword(key, *name + "Icon", window.IsMinimized() ? 1 : 0);
}
