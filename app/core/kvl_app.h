// The application object: the program-wide settings that are not a terminal's (prompts, tools,
// folders, sounds, window tuning), the recent lists, the document templates, the start of the program
// with its command line and the hand-over to an instance already running, the deferred work of idle
// time, and the orderly end.
//
// CKvlApp is a CProfileApp: the class library's application object carries the profile calls, and the
// program's other parts reach the settings through the one application object as they do there
// (GetProfileIntById(app, ...)). It knows no windowing toolkit: the main window, the templates, message
// boxes and the event loop come through the interfaces of app/core/app_host.h, so that the start-up can
// run headless.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_host.h"
#include "app/core/command_line.h"
#include "app/core/folder_names.h"
#include "app/core/log_archive.h"
#include "app/core/recent_file_list.h"
#include "app/core/remote_command.h"
#include "archivers/unlha.h"
#include "base/log_font.h"
#include "base/profile.h"
#include "base/program_end.h"
#include "base/program_services.h"
#include "base/window_layout.h"
#include "platform/dde.h"
#include "platform/instance.h"
#include "platform/libraries.h"

// Sound events (PlayEventSound).
enum SoundEvent : int {
    SOUND_CONNECT = 0,
    SOUND_DISCONNECT,
    SOUND_BUSY,
    SOUND_TIMEOVER,
    SOUND_REDIAL,
    SOUND_SKIP,
    SOUND_AUTOLOGIN_FINISH,
    SOUND_TEXTSEND_START,
    SOUND_TEXTSEND_FINISH,
    SOUND_PROTSEND_START,
    SOUND_PROTSEND_FINISH,
    SOUND_PROTRECEIVE_START,
    SOUND_PROTRECEIVE_FINISH,
    SOUND_BEEP_RECEIVE,
    SOUND_BREAK_SEND,
    SOUND_COMM_ERROR,
    SOUND_UNCOMPRESS_FINISH,
    SOUND_COMPRESS_FINISH,
    SOUND_NO_CONNECT,
    SOUND_NOT_ONLINE,
    SOUND_MACRO_START,
    SOUND_MACRO_FINISH,
    SOUND_MACRO_ERROR,
};
inline constexpr int kSoundEventCount = 23;
// The value name of each event's file in section Sounds; event 22 is the key's unnamed value.
extern const std::array<const char*, kSoundEventCount> kSoundValueNames;
// Sound file names hold at most this many characters.
inline constexpr std::size_t kMaxSoundFileChars = 259;

// External programs (section Tool).
enum ExternalTool : int {
    TOOL_TEXT = 0,
    TOOL_MACRO = 1,
    TOOL_LOG = 2,
    TOOL_ANTIVIRUS = 3,
    TOOL_FILEMANAGER = 4,
};
inline constexpr int kExternalToolCount = 5;
inline constexpr int kMaxUserTools = 16;

struct CUserTool {
    std::string m_strCommand;
    std::string m_strMenu;
    std::string m_strDir;
};

// Archive kinds and the modes of ExtractArchive (a terminal's received-archive action is one of these).
enum ArchiveKind : int { ARCHIVE_LZH = 0, ARCHIVE_ISH = 1 };
enum ExtractMode : int { EXTRACT_NONE = 0, EXTRACT_ASK = 1, EXTRACT_SILENT = 2, EXTRACT_SILENT_TOOL = 3 };
// Results of the extraction dialog besides Cancel (2): OK with the tool box ticked, and without it.
inline constexpr int IDOK_EXTRACT_WITH_TOOL = 1;
inline constexpr int IDOK_EXTRACT_ONLY = 283;
// The lowest archiver versions accepted.
inline constexpr unsigned kUnlhaLowestVersion = 38;
inline constexpr unsigned kIshLowestVersion = 36;
// A library version as the version dialog shows it: "%u.%02u" of v / 100 and v % 100, and "不明" for 0.
std::string FormatLibraryVersion(unsigned version);

// A folder in both sets: [0] per user, [1] machine-wide.
using FolderPair = std::array<std::string, 2>;

// The running system's major version, for the character-width rules that compare it with 5.
extern int g_nWindowsMajorVersion;

// The service and topics by which instances of the program reach each other.
inline constexpr char kDdeService[] = "KOVLIN";
inline constexpr char kDdeTopicSystem[] = "SYSTEM";
// The topic of the hand-over from a second start: what the main window's class stood for, the way to
// the running instance's main window.
inline constexpr char kDdeTopicInstance[] = "Kovlin32Class";

class CKvlApp : public CProfileApp, public ProgramServices {
  public:
    struct Options {
        // Where the user's and the machine-wide settings are kept.
        std::string userSettingsFolder = platform::RegistryHive::UserFolder();
        std::string machineSettingsFolder = platform::RegistryHive::MachineFolder();
        // The program's folder, where MODEMDAT.INI lies; empty: the running program's own folder.
        std::string programFolder;
        // The base of the machine-wide folder set (the common documents), ending with '/'.
        std::string commonDocumentsFolder = kCommonDocumentsFolder;
        // The folder of the default sound files, ending with '/'.
        std::string soundFolder = "/usr/share/sounds/";
        // The system clock, in seconds since 1970-01-01 00:00:00 UTC.
        std::function<int64_t()> clock;
        // How long a second start waits for the running instance's main window.
        int handOverWaitMs = 20000;
        // Where the optional libraries lie, ending with '/'; empty: the program's folder.
        std::string libraryFolder;
    };

    CKvlApp(AppUi& ui, AppModules& modules, Options options);
    CKvlApp(AppUi& ui, AppModules& modules) : CKvlApp(ui, modules, Options()) {}
    virtual ~CKvlApp();
    CKvlApp(const CKvlApp&) = delete;
    CKvlApp& operator=(const CKvlApp&) = delete;

    // The application object of the program; null before one exists.
    static CKvlApp* Current();

    AppUi& Ui() { return m_ui; }
    // What the windows below read of the settings.
    CProfileApp& Profile() override { return *this; }
    bool UseOldStyleFileBoxes() const override { return m_bUseCustomTemplate; }
    bool ShowTransferAnimation() const override { return m_bShowTransferAVI; }
    bool StackedTabs() const override { return m_bStackedTabs; }
    std::string ModemDataFile() const override { return m_strModemDataFile; }
    MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon) override {
        return m_ui.MessageBox(text, buttons, icon);
    }
    // The end of a download: ExtractArchive in the terminal's mode, its report off.
    void ExtractReceivedFile(std::string_view path, int archiveAction, bool externalTool, bool& openFolder) override {
        ExtractArchive(path, archiveAction, false, false, externalTool, openFolder);
    }
    AppModules& Modules() { return m_modules; }
    MainWindow* GetMainWindow() { return m_pMainWnd.get(); }

    // ---- the whole run -------------------------------------------------------------------------------
    // InitInstance, then the event loop with the idle work until the main window ends it, then
    // ExitInstance. Returns the loop's exit code, or 1 when the start ended early.
    int Run(int argc, const char* const* argv);

    // ---- start-up ----------------------------------------------------------------------------------------
    bool InitApplication() { return true; }
    // TRUE to run the event loop, FALSE to end (ExitInstance follows either way).
    bool InitInstance(int argc, const char* const* argv);
    bool InitInstance(const CMyCommandLineInfo& cmdInfo);
    void ReadSystemMetrics();
    bool FindModemDataFile();
    // The open document of a path, or null; *pTemplate gets its template (null with none).
    AppDocument* FindOpenDocument(std::string_view path, AppDocTemplate** pTemplate = nullptr);
    // The open document of a path among one template's documents alone, or null: a file may be open as
    // more than one kind at once.
    AppDocument* FindOpenDocument(const AppDocTemplate& t, std::string_view path) const;
    // Every log document of the file (letter case ignored) updates its views: its reader has ended.
    void RefreshLogViews(std::string_view path);
    // The name completed with the default folder of its kind.
    std::string ResolveDocumentPath(std::string_view name) const;
    AppDocument* OpenDocumentFile(std::string_view name);
    void RestoreWorkspace();
    // Whether some running instance of the program (this one included) has the path open.
    bool AskOtherInstances(std::string_view path);
    // The running instance's answer to another one's question whether it has the path open.
    bool OnFindOpenDocument(std::string_view path);

    // ---- settings ----------------------------------------------------------------------------------------
    void LoadAppSettings();
    void SaveAppSettings();
    void SetupFolders();
    // The seven folders of a set (0 per user, 1 machine-wide) as stored, each with its default; the
    // machine-wide store is read again when it has changed since.
    std::array<std::string, kFolderCount> ReadFolderSet(int set);
    std::string MakeReceivePath(std::string_view file) const override;
    std::string MakeSendPath(std::string_view file) const override;
    std::string MakeTextPath(std::string_view file) const;
    std::string MakeLogPath(std::string_view file) const;
    std::string MakeMacroPath(std::string_view file) const override;
    void LoadRecentTermList();
    virtual void AddToRecentTermList(std::string_view path);
    // 0, or the out-of-range macro error for an event outside 0..22.
    unsigned PlayEventSound(int n);
    // FALSE when the user wants to set a sound file now.
    bool CheckSoundFiles();

    // ---- idle work and the end ---------------------------------------------------------------------------
    bool OnIdle(int count);
    bool IsAnyLineBusy(bool bIgnoreConnected);
    bool AreAllLinesClosed();
    // The system may not sleep while some line is open: the hold is taken when the first line opens and
    // let go when the last one closes (checked at idle count 1 of every burst, and at the end).
    void UpdateSleepInhibit();
    bool IsSleepInhibited() const { return m_bSleepInhibited; }
    bool SaveAndCloseAll(int mode);
    void OnCloseAll();
    void OnFileSaveAll();
    // Whether the save-all command is enabled: some document is modified.
    bool CanSaveAll();
    bool SaveAllModified();
    int ExitInstance();
    void PumpMessages();
    void WaitPumpingMessages(unsigned ms);

    // ---- optional libraries, user tools and archive extraction (libraries.cpp) ------------------------
    // At the first idle count 2, once: the archivers as the Load section allows, the missing ones
    // listed while Prompt LhaDllNotFound is on, a too-old or incomplete one reported and unloaded.
    void LoadOptionalLibraries();
    void FreeOptionalLibraries();
    void ShowDllVersionError(std::string_view name, unsigned version, unsigned lowest);
    // TRUE when the archiver reported success. The destination ends with '/'.
    bool RunExtraction(std::string_view archive, std::string_view name, std::string_view destination,
                       bool bDeleteArchive, int kind);
    // TRUE when the archive's kind was found and the dialog (if any) was not cancelled, whatever the
    // extraction's outcome. `openFolder` is in and out: the dialog's choice is kept there.
    bool ExtractArchive(std::string_view path, int mode, bool bSelectedText, bool bReportNotArchive,
                        bool bToolOnOtherFiles, bool& openFolder);
    // The Tools menu's "書庫ファイルの解凍(&U)..." (32834), and its update rule.
    void OnToolsExtractArchive();
    bool CanExtractArchive() const { return m_bUnlhaLoaded; }
    // The archiver's entry points; none usable while it is not loaded.
    const LzhArchiver& Archiver() const { return m_archiver; }
    // Opens the folder in the desktop's file manager, the folder as one argument.
    bool OpenFolderWindow(std::string_view folder);
    // The uuencoded, xxencoded or Base64 block of a selected text into a file of the folder the
    // extraction dialog gives; false when there was none, the user cancelled or it did not decode.
    bool DecodeTextToFile(std::string_view text);
    // The administration tool beside the program; empty when the program's own path cannot be read.
    std::string BuildAdminToolPath() const;

    // ---- application commands that need no window (app_commands.cpp) -----------------------------------
    // Entry id - ID_FILE_MRU_TERM1 of the recently used terminals: refused with 17951 while another
    // running instance has it open; an entry that does not open leaves the list.
    void OnOpenRecentTerm(unsigned id);
    // User tool id - ID_USER_TOOL_FIRST, started in its folder with the active window's document path
    // for its "%FILE"; false when it has no command or did not start.
    bool OnUserTool(unsigned id, std::string_view activeDocumentPath);
    // The file manager of section Tool, started in its folder; false when it has no command or did not
    // start.
    bool OnToolsExplorer();
    // The folder of the set in use that folder command `id` opens; empty for any other id.
    std::string FolderOfCommand(unsigned id) const;
    // Opens the folder with the desktop's opener, the folder its only argument; false when it could not.
    bool OnFolderCommand(unsigned id);

    // Every document of every template, in template order.
    std::vector<AppDocument*> AllDocuments() const;
    const std::vector<AppDocTemplate*>& Templates() const { return m_templates; }

    // The hand-over commands the running instance accepts from a second start. Exposed for the
    // conversation's handler and for tests.
    platform::dde::Reply OnDdeTransaction(const platform::dde::Transaction& t);
    // Handed-over macros waiting for idle count 100.
    std::size_t PendingRemoteMacros() const { return m_remoteMacros.size(); }
    // The most handed-over macros kept waiting; more are refused at once.
    static constexpr std::size_t kMaxPendingRemoteMacros = 16;

    // ---- members set at start ------------------------------------------------------------------------
    AppDocTemplate* m_pTermTemplate = nullptr;
    AppDocTemplate* m_pTextTemplate = nullptr;
    AppDocTemplate* m_pMacroTemplate = nullptr;
    AppDocTemplate* m_pLogTemplate = nullptr;
    int m_cxVScroll = 0;
    int m_cyHScroll = 0;
    int m_cxFrame = 0;
    int m_nPixelsPerInchY = 96;
    bool m_bNewShell = true;
    bool m_bWin9x = false;
    bool m_bIsAdmin = false;
    bool m_bHasWaveDevice = false;
    int m_nWheelScrollLines = 3;
    std::string m_strProgramDir;
    std::string m_strModemDataFile;
    bool m_bInitialized = false;
    std::string m_strStartupMacro;
    bool m_bExitAfterMacro = false;
    bool m_bMacroStopAsked = false;
    bool m_bExitRequested = false;
    bool m_bResetBarState = false;
    bool m_bAllowPassword = false;
    // The class library's OLE user-control flag.
    bool m_bUserCtrl = true;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::unique_ptr<CRecentFileList> m_pRecentTermList;

    // The optional libraries and their entry points.
    bool m_bRasLoaded = false;
    bool m_bUnlhaLoaded = false;
    bool m_bIshLoaded = false;
    platform::SharedLibrary m_hUnlhaLib;
    // Set while the archiver is loaded, empty otherwise.
    LzhArchiver m_archiver;

    // Deferred work of idle time.
    bool m_bRefreshFrame = false;
    bool m_bLibrariesLoaded = false;
    bool m_bRefreshViews = false;
    bool m_bRefreshTitles = false;
    bool m_bReformatText = false;

    // ---- folders -----------------------------------------------------------------------------------------
    int m_nDirSet = 0;
    FolderPair m_strTermDir, m_strTextDir, m_strSendDir, m_strReceiveDir, m_strExtractDir, m_strLogDir,
        m_strMacroDir;

    // ---- settings ----------------------------------------------------------------------------------------
    bool m_bPromptSave = true;
    bool m_bPromptDisconnected = false;
    bool m_bPromptExit = true;
    bool m_bPromptHangUp = false;
    bool m_bPromptWaveNotFound = false;
    bool m_bPromptCDNotDetected = true;
    bool m_bAutoLoad = true;
    bool m_bPromptCommError = false;
    bool m_bPromptLhaDllNotFound = false;
    bool m_bPromptTapiIdNotFound = true;
    bool m_bPromptDeleteScreen = true;
    int m_nArchiveBuffer = 12000;
    bool m_bLhaBackground = false;
    bool m_bEnableSound = true;
    bool m_bUseFullPathTitle = false;
    bool m_bExtractOpenFolder = true;
    bool m_bCanUseExplorer = true;
    bool m_bStackedTabs = true;
    bool m_bShowTransferAVI = true;
    bool m_bUseCustomTemplate = false;
    bool m_bLimitWindowSize = false;
    int m_nWindowSizeCorrectionCX = 0;
    std::string m_strFileManagerMenu;
    std::array<std::string, kSoundEventCount> m_szSoundFile;
    std::array<std::string, kExternalToolCount> m_strToolCommand;
    std::array<std::string, kExternalToolCount> m_strToolDir;
    std::array<bool, kExternalToolCount> m_bToolEnable{};
    std::vector<CUserTool> m_aUserTools;
    // The filter the open-log box showed last, for the next one (not stored).
    int m_nOpenLogFilterIndex = 1;

  private:
    // The folder of the set in use.
    const std::string& Dir(const FolderPair& pair) const { return pair[m_nDirSet == 1 ? 1 : 0]; }
    int64_t Now() const;
    MessageAnswer Message(unsigned id, MessageButtons buttons, MessageIcon icon, std::string_view arg = {});
    // The extraction dialog of an archive or a decoded file: its name (or, for selected text, the
    // dialog's own label), the folder, the anti-virus tool (off while none is set) and the open-folder
    // choice. OK's answer, with the folder (ending in '/'), `openFolder` and the tool choice taken back;
    // 0 when cancelled, and nothing changes but the tool's enable where none is set.
    int AskExtractDestination(std::string name, bool selectedText, std::string& folder, bool& openFolder);

    // A second start: the hand-over to the running instance. kGoOn when this start is to go on as the
    // first instance after all (the other one ended before taking all of the work; what it took is
    // removed from the command line).
    enum class HandOver { kDone, kGoOn };
    HandOver HandOverToRunningInstance(CMyCommandLineInfo& cmdInfo);
    void RegisterDdeService();
    void RunRemoteCommand(const std::string& topic, const RemoteCommand& cmd);
    void StartRemoteMacro();

    AppUi& m_ui;
    AppModules& m_modules;
    Options m_options;
    platform::instance::Registration m_instance;
    std::unique_ptr<platform::dde::Server> m_ddeServer;
    std::vector<std::unique_ptr<AppDocTemplate>> m_ownedTemplates;
    std::vector<AppDocTemplate*> m_templates;
    std::unique_ptr<MainWindow> m_pMainWnd;
    std::deque<std::string> m_remoteMacros;
    bool m_bContextMenuLoaded = false;
    bool m_bSleepInhibited = false;
    bool m_bExited = false;
    uint16_t m_nPumpCount = 0;
};


// The command a modal dialog gets for a key, when the key is one the program turns into a page switch:
// Ctrl+Page Up gives 136, Ctrl+Page Down 135 (not an auto-repeat, with neither Shift nor Alt). 0: the
// key goes its normal way. The windowing layer's dialog loop asks this for every key press and sends
// the command to the dialog (its last active pop-up) instead of the key.
struct DialogKey {
    unsigned virtualKey = 0;  // 0x21 Page Up, 0x22 Page Down
    bool repeat = false;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};
unsigned DialogPageCommandForKey(const DialogKey& key);
