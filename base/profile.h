// The program's settings: values under Software\Brasko\Kovlin\<section> in the user's hive, the same
// path in the machine-wide hive (read, never written, by the program), and the saved positions of the
// modeless windows. Most value names are string-table entries, loaded before each access.
//
// Reads never check the stored type: an integer read takes the first 4 bytes of whatever is stored
// (little-endian; shorter data replaces only as many low bytes of the default), a string read takes the
// stored bytes up to the first NUL. Every read gives its default when the key or value is missing;
// every write through a null key does nothing. A name id missing from the string table reads the
// default and writes nothing, rather than falling back on the key's unnamed value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

// The profile side of the application object: its registry key and profile name, the two hives, and the
// class library's profile calls on them.
class CProfileApp {
  public:
    // Loads the user hive in `userFolder` (written) and the machine-wide hive in `machineFolder` (only
    // read); a store that cannot be read is reported on stderr and starts empty.
    explicit CProfileApp(std::string userFolder = platform::RegistryHive::UserFolder(),
                         std::string machineFolder = platform::RegistryHive::MachineFolder());
    CProfileApp(const CProfileApp&) = delete;
    CProfileApp& operator=(const CProfileApp&) = delete;
    ~CProfileApp();

    const std::string& RegistryKey() const { return m_strRegistryKey; }
    const std::string& ProfileName() const { return m_strProfileName; }
    platform::RegistryHive& UserHive() { return m_userHive; }
    platform::RegistryHive& MachineHive() { return m_machineHive; }
    // "Software\<registry key>\<profile name>", the same in both hives.
    std::string AppKeyPath() const;

    // The user key of `section`, writable, created when missing; null when it cannot be created. Closing
    // it saves what was written through it.
    platform::RegKey GetSectionKey(std::string_view section);

    // The per-user profile. Reads create nothing.
    int GetProfileInt(std::string_view section, std::string_view entry, int nDefault);
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view lpszDefault);
    bool WriteProfileInt(std::string_view section, std::string_view entry, int nValue);
    bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view lpszValue);

    // The per-user integer, or the machine-wide one when bMachineWide.
    int GetProfileIntEx(std::string_view section, std::string_view entry, int nDefault, bool bMachineWide);

    // The application object that the calls without an application argument use; null before one is set.
    static CProfileApp* Current();
    static void SetCurrent(CProfileApp* app);

  private:
    const std::string m_strRegistryKey = "Brasko";
    const std::string m_strProfileName = "Kovlin";
    platform::RegistryHive m_userHive;
    platform::RegistryHive m_machineHive;
};

int GetProfileIntById(CProfileApp& app, std::string_view section, unsigned nNameId, int nDefault);
int GetProfileIntByIdEx(CProfileApp& app, std::string_view section, unsigned nNameId, int nDefault,
                        bool bMachineWide);
int GetMachineProfileInt(CProfileApp& app, std::string_view section, std::string_view entry, int nDefault);
std::string GetProfileStringById(CProfileApp& app, std::string_view section, unsigned nNameId,
                                 std::string_view lpszDefault, bool bMachineWide);
std::string GetProfileStringEx(CProfileApp& app, std::string_view section, std::string_view entry,
                               std::string_view lpszDefault, bool bMachineWide);
std::string GetMachineProfileString(CProfileApp& app, std::string_view section, std::string_view entry,
                                    std::string_view lpszDefault);

// Through CProfileApp::Current(); false when there is none.
bool WriteProfileIntById(std::string_view section, unsigned nNameId, int nValue);
// Stores 1 for any non-zero value, else 0.
bool WriteProfileBoolById(CProfileApp& app, std::string_view section, unsigned nNameId, int nValue);
bool WriteProfileStringById(CProfileApp& app, std::string_view section, unsigned nNameId,
                            std::string_view text);

// On an open section key (CProfileApp::GetSectionKey, OpenMachineSectionKey).
uint32_t ReadKeyDword(const platform::RegKey& key, std::string_view name, uint32_t dwDefault);
uint32_t ReadKeyDwordById(const platform::RegKey& key, unsigned nNameId, uint32_t dwDefault);
std::string ReadKeyString(const platform::RegKey& key, std::string_view name, std::string_view lpszDefault);
std::string ReadKeyStringById(const platform::RegKey& key, unsigned nNameId, std::string_view lpszDefault);
bool WriteKeyDword(platform::RegKey& key, std::string_view name, uint32_t dwValue);
bool WriteKeyDwordById(platform::RegKey& key, unsigned nNameId, uint32_t dwValue);
// The text up to its first NUL, as a string value.
bool WriteKeyString(platform::RegKey& key, std::string_view name, std::string_view text);
bool WriteKeyStringById(platform::RegKey& key, unsigned nNameId, std::string_view text);

// Software\<registry key>\<profile name> of the machine-wide hive, read-only, or null. The machine file
// is read again first when the administration tool has changed it.
platform::RegKey OpenMachineAppKey(CProfileApp& app);
platform::RegKey OpenMachineSectionKey(CProfileApp& app, std::string_view section);

// ---- window positions, section "Window": <name>X, <name>Y and <name>Icon ---------------------------------

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

enum class WindowShow { kShowNoActivate, kShowMinNoActive };

// What placing a window needs of it; the window classes implement it.
class PlacementWindow {
  public:
    virtual ~PlacementWindow() = default;
    // The window's rectangle now; only its size is used.
    virtual WindowRect CurrentRect() const = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // The rectangle of the window when neither minimised nor maximised.
    virtual WindowRect NormalRect() const = 0;
    virtual bool IsMinimized() const = 0;
    virtual void SetPlacement(const WindowRect& normal, WindowShow show) = 0;
};

// Places the window at its saved position (default 18, 48) keeping its size, moved back so that it does
// not start beyond the right or bottom screen edge (there is no lower limit); minimised without
// activation when it was saved minimised and bAllowIconic, else shown without activation.
void RestoreWindowPlacement(PlacementWindow& window, unsigned nNameId, bool bAllowIconic);
// Saves the top-left corner of the window's normal position and, with bSaveIconic, whether it is
// minimised.
void SaveWindowPlacement(unsigned nNameId, bool bSaveIconic, const PlacementWindow& window);
