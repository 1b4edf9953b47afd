// What the application object needs of the program around it, as interfaces: the documents and their
// templates, the main window, the windowing toolkit (message boxes, dialogs, screen facts, the event
// loop), and the start-up and shut-down steps that belong to other subsystems. The windowing layer
// implements them for the program; tests and the headless start-up use stand-ins.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/doc_template.h"
#include "base/program_services.h"
#include "platform/event_loop.h"

class CKvlApp;

// The main window (CMainFrame).
class MainWindow {
  public:
    virtual ~MainWindow() = default;

    // Shown from its saved placement and updated; it then accepts dropped files.
    virtual void ShowFromSavedPlacement() = 0;
    virtual bool IsVisible() const = 0;
    // Brought to the top and made the foreground window, restored when minimised; then its last active
    // pop-up (a modal dialog, when one is open) likewise.
    virtual void BringToFront() = 0;
    // The class library's own idle work for the count (command states of menus and bars at count 0).
    virtual void OnIdleUpdate(int /*count*/) {}
    virtual void RefreshToolBars() = 0;
    // Starts the macro on the active terminal; false when it did not start (it has said why).
    virtual bool StartMacro(std::string_view path, bool step) = 0;
    virtual bool IsMacroRunning() const = 0;
    // The stop-macro command.
    virtual void StopMacro() = 0;
    // A close request, as WM_CLOSE: the window asks CKvlApp::SaveAllModified and, when it answers TRUE,
    // closes its window (saving what it saves of itself) and ends the event loop. The object stays the
    // application object's, which deletes it in ExitInstance.
    virtual void Close() = 0;
    // Every child window that is a CMyChildFrame takes its layout slot and placement, in the order of
    // the child-window walk (g_nLayoutSlot counts the slots).
    virtual void PrepareSaveLayouts() = 0;
    // The 13 layout integers of a restored window, for the active child window.
    virtual void RestoreActiveChildLayout(const std::array<int, 13>& layout) = 0;
    // Chooses the tool-bar set for the active view.
    virtual void RestoreToolBarKind() = 0;
    // Saves the bar layout under "ControlBars".
    virtual void SaveBarState() = 0;
    // The status bar's message pane, with the event sound (-1: none).
    virtual void ShowStatusText(std::string_view /*text*/, int /*sound*/) {}
};

// What the extraction dialog (20502) shows and gives back.
struct ExtractDialogState {
    std::string name;         // the archive's name (code page 932)
    bool selectedText = false;  // the archive is selected text: the dialog names no file
    std::string folder;       // the destination folder, edited in the dialog
    bool toolAvailable = false;  // the anti-virus program is set: its box can be ticked
    bool tool = false;           // run it after the extraction
    bool canOpenFolder = true;   // a folder can be opened: its box can be ticked
    bool openFolder = false;     // open the destination folder after the extraction
    // The folder check of OK: false keeps the dialog open (with the folder as the check left it).
    std::function<bool(std::string& folder)> checkFolder;
};


// Screen facts read at start (the class library's system metrics).
struct SystemMetrics {
    int cxVScroll = 16;  // width of a vertical scroll bar
    int cyHScroll = 16;  // height of a horizontal scroll bar
    int cxFrame = 4;     // width of a sizing frame
    int pixelsPerInchY = 96;
    int wheelScrollLines = 3;
};

// The windowing toolkit.
class AppUi {
  public:
    virtual ~AppUi() = default;

    // The user-interface thread's loop; the application object's idle work is its idle handler.
    virtual platform::EventLoop& Loop() = 0;
    // A modal message box with a code page 932 text, owned by the main window when there is one.
    virtual MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon,
                                     bool systemModal = false) = 0;
    // The sound-not-found dialog (20533): whether to set a sound file now (Yes), with its
    // do-not-show-again box.
    virtual bool AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) = 0;
    // The four templates, asked for in the order terminal, text, macro, log; null ends the start.
    virtual std::unique_ptr<AppDocTemplate> CreateDocTemplate(CKvlApp& app, DocKind kind) = 0;
    // Null ends the start.
    virtual std::unique_ptr<MainWindow> CreateMainWindow(CKvlApp& app) = 0;
    virtual SystemMetrics ReadSystemMetrics() = 0;
    // The desktop's list of recently used documents.
    virtual void AddToRecentDocuments(std::string_view /*path*/) {}
    // Dispatches every message and event waiting now, without idle work.
    virtual void PumpWaitingMessages() = 0;
    // Keeps the system from sleeping while on (a line is open), or lets it sleep again.
    virtual void InhibitSleep(bool /*on*/) {}
    // The wait cursor over the program's windows, while a long operation blocks them.
    virtual void SetWaitCursor(bool /*on*/) {}
    // The missing-libraries dialog (20538) listing `names`; true when its do-not-show-again box was
    // ticked.
    virtual bool ShowDllNotFound(std::string_view /*names*/) { return false; }
    // The dialog of a library too old or incomplete to use (220): its name, its version and the lowest
    // accepted, as shown.
    virtual void ShowDllVersion(std::string_view /*name*/, std::string_view /*version*/,
                                std::string_view /*lowest*/) {}
    // The extraction dialog: 1 (OK with the tool box ticked), 283 (OK without it) or 2 (Cancel).
    virtual int ShowExtractDialog(ExtractDialogState& /*state*/) { return 2; }
    // The open box of the archive extraction, starting in `folder` with the filter `filterIndex`
    // (1-based, given back as chosen): the chosen path, or nullopt for Cancel.
    virtual std::optional<std::string> AskArchiveFile(std::string_view /*folder*/, int& /*filterIndex*/) {
        return std::nullopt;
    }
    // Ends the program at once (after the out-of-memory and no-timer messages).
    [[noreturn]] virtual void Abort();
};

// The start-up and shut-down steps that other subsystems own, in the names of those subsystems'
// functions. Every step does nothing until its subsystem fills it in.
class AppModules {
  public:
    virtual ~AppModules() = default;

    // The main window's module statics (CMainFrame::InitStatics / TermStatics).
    virtual void InitMainFrameStatics() {}
    virtual void TermMainFrameStatics() {}
    // Dial-up networking: whether its library loaded (none exists yet: it is absent, and the feature
    // off).
    virtual bool LoadRasLibrary() { return false; }
    virtual void FreeRasLibrary() {}
    // Static settings of the views and documents, read at start in the order listed here.
    virtual void LoadMyViewSettings() {}                    // CMyView::LoadSettings
    virtual void LoadKvlViewGlobalSettings() {}             // CKvlView::LoadGlobalSettings
    virtual void LoadComViewSettings() {}                   // CComView::LoadSettings
    virtual bool LoadSharedContextMenu() { return false; }  // resource 21767; whether it loaded
    virtual void LoadTextViewSettings() {}                  // CTextView::LoadSettings
    virtual void LoadLogViewSettings() {}                   // CLogView::LoadSettings
    virtual void LoadComLineSettings() {}                   // CComLine::LoadSettings
    virtual void LoadComDocSettings() {}                    // CComDoc::LoadSettings
    virtual void LoadKvlDocGlobalSettings() {}              // CKvlDoc::LoadGlobalSettings
    // ... and written at exit in this order.
    virtual void SaveComLineSettings() {}
    virtual void SaveComDocSettings() {}
    virtual void SaveKvlDocGlobalSettings() {}
    virtual void SaveMyViewSettings() {}
    virtual void SaveLogViewSettings() {}
    virtual void SaveTextViewSettings() {}
    virtual void DestroySharedContextMenu() {}
    virtual void SaveKvlViewGlobalSettings() {}
    virtual void SaveComViewSettings() {}
    // The telephony library.
    virtual void LoadTapi(MainWindow& /*mainWindow*/) {}
    virtual bool TapiIsBusy() { return false; }
    virtual void TapiShutdown() {}
    virtual void UnloadTapi() {}
    // The optional libraries other subsystems load at the first idle moment, after the archivers, and
    // free at exit (the input method is the toolkit's own on this system).
    virtual void LoadOptionalLibraries() {}
    virtual void FreeOptionalLibraries() {}
};
