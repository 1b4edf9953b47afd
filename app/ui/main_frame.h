// The program's one main window: a QMainWindow around a multiple-document area, the main window the
// application object drives. The line, socket and transfer events the workers post reach it, and it
// hands them to the program's line host, to which it lends its status bar and its macro flag. Its menu
// bar and keys follow the kind of the active document window, and every command goes the route of the
// active window: its view, its document, the document window, this window, the application.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bars/function_key_dispatch.h"
#include "app/customize/customize.h"
#include "app/core/app_host.h"
#include "app/core/recent_file_list.h"
#include "app/routing/macro_debugger.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_menus.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/status_bar.h"
#include "base/command_route.h"
#include "gui/command_menu.h"
#include "gui/file_dialog.h"
#include "platform/event_loop.h"

class CChatBar;
class CFunctionBar;
class CKvlApp;
class CKvlAppCommands;
class CMyChildFrame;
class CSentenceDlg;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

// The main window's module state (InitStatics to TermStatics): the font of the tool bars' combo boxes,
// and Settings DeleteLogAfterCompressed and DeleteLogAfterUncompressed of the monthly log dialogs.
extern QFont g_fontToolBarCombo;
extern bool g_bDeleteLogAfterCompressed;
extern bool g_bDeleteLogAfterUncompressed;

// What the monthly log dialogs of the archive work give the main window's compress and uncompress
// commands; unset, the commands stay disabled.
struct LogArchiveDialogs {
    // The archiver library is loaded.
    std::function<bool()> libraryLoaded;
    // The compress (true) or uncompress dialog is open.
    std::function<bool(bool compress)> isOpen;
    // Opens the dialog on a terminal; closes the open one.
    std::function<void(bool compress, CKvlDoc& terminal)> open;
    std::function<void(bool compress)> close;
    // Another terminal became the active one: each open dialog hears of it.
    std::function<void(CKvlDoc* terminal)> activeTerminalChanged;
};

// The macro debugger's state, as the title shows it; the values are the ids of the state texts.
enum MacroDebugState : unsigned {
    MDS_BREAK = 17600,
    MDS_RUN = 17601,
    MDS_STEP = 17602,
    MDS_STEPPED = 17603,
    MDS_PAUSED = 17604,
};

// The frame title, code page 932: "Kovlin" while no macro runs, else "Kovlin [state] - macro file".
std::string MainFrameTitle(bool macroRunning, MacroDebugState state, std::string_view macroName);

// The window's placement as stored in Settings `MainFrame`: the 44 bytes of a Windows window placement
// (length, flags, show command, minimised and maximised positions, normal rectangle), little-endian.
struct FramePlacement {
    static constexpr uint32_t kSize = 44;
    static constexpr uint32_t kShowNormal = 1;
    static constexpr uint32_t kShowMinimized = 2;
    static constexpr uint32_t kShowMaximized = 3;

    uint32_t flags = 0;
    uint32_t showCmd = kShowNormal;
    int minX = -1, minY = -1;
    int maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;

    std::string Encode() const;
    // Nullopt unless the bytes are exactly 44 and the placement's own length field says 44.
    static std::optional<FramePlacement> Decode(std::string_view bytes);
};

class CMainFrame;
class CWatchDlg;
class CMacroListBoxDlg;
class CMacroModelessMsgBox;
class QWidget;
// The window's parts the macro host reaches (main_frame_macro.cpp).
class MainFrameMacroWindow final : public MacroHostWindow, public MacroDebugWindow {
  public:
    explicit MainFrameMacroWindow(CMainFrame& frame) : m_frame(frame) {}
    // MacroDebugWindow: the macro windows' stop line and the watch window.
    bool ShowMacroStopLine(const std::string& path, int row) override;
    void RepaintMacroRow(const std::string& path, int row) override;
    void RefillWatchWindow(const std::vector<std::string>& lines) override;
    // The macro dialogs.
    bool ShowMacroListBox(const ListBox& box) override;
    bool ShowMacroMsgBox(int type, int seconds, const std::string& text, const std::string& caption) override;
    std::optional<std::string> RunMacroInputBox(const std::string& prompt, const std::string& title,
                                                const std::string& answer, int seconds, bool mask) override;
    CKvlDoc* ActiveTerminal() override;
    std::string CompleteMacroPath(std::string_view name) override;
    void ShowMacroStatus(std::string_view text, int sound) override;
    void ShowMacroError(std::string_view text) override;
    void OpenMacroAt(const std::string& path, int line) override;
    void MacroStateChanged(bool running, int debugState, const std::string& path) override;
    void ExitAfterMacro() override;
    std::string MacroFolder(int request) override;
    int MacroDocumentRequest(int code, std::string_view path, int kind) override;
    int PlayMacroSound(int event) override;
    void MacroBeep(int type) override;
    bool PasswordAllowed() override;
    CKvlDoc* NewTerminal() override;
    CKvlDoc* OpenTerminal(std::string_view path) override;
    bool SaveTerminal(CKvlDoc& doc, std::string_view path) override;
    void CloseTerminal(CKvlDoc& doc) override;
    bool SetScreenFont(int height, std::string_view face) override;
    bool GetScreenFont(int& height, std::string& face) override;
    bool ShowChatBar(bool show) override;
    bool ChatBarShown() override;

  private:
    CMainFrame& m_frame;
};

class CMainFrame : public QMainWindow,
                   public MainWindow,
                   public LineHostWindow,
                   public CommandTarget,
                   public CommandMenuHost,
                   public ToolBarOwner {
    Q_OBJECT

  public:
    // Creates the window (hidden); the loop's messages come to WindowProc. With the program's line
    // host, the window is the host's until it goes, and the host's router gets the line messages.
    CMainFrame(CKvlApp& app, platform::EventLoop& loop, ProgramLineHost* lines = nullptr,
               QWidget* parent = nullptr);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    QMdiArea* MdiArea() const { return m_mdiArea; }

    // Every message posted or sent to the main window; 0 for one it does not know.
    intptr_t WindowProc(const platform::Message& message);

    // The title rule; the window text is set only when it changes.
    void OnUpdateFrameTitle();
    // The macro host tells the title what runs (until the macro host itself lives here).
    void SetMacroTitle(bool running, MacroDebugState state, std::string macroName);
    // How often the window text was actually set: a refresh with nothing changed sets nothing.
    int TitleWrites() const { return m_nTitleWrites; }

    // Settings `MainFrame` read and applied; the window is then shown. A placement that is not exactly
    // 44 bytes is ignored.
    void RestoreWindowPlacement();
    // The saving half of OnDestroy as far as this window owns settings yet.
    void OnDestroy();

    // MainWindow.
    void ShowFromSavedPlacement() override;
    bool IsVisible() const override { return isVisible(); }
    void BringToFront() override;
    void RefreshToolBars() override;
    bool StartMacro(std::string_view path, bool step) override;
    // MainWindow and LineHostWindow: the flag the macro host sets through SetMacroTitle.
    bool IsMacroRunning() const override { return m_bMacroRunning; }
    // The macro's stop request.
    void StopMacro() override;

    // ---- The macro host and the macro menu (main_frame_macro.cpp) -----------------------------------
    // Starts the macro file on the terminal (the active one when null); false when nothing started.
    bool StartMacroOn(std::string_view path, bool step, CKvlDoc* terminal);
    ProgramMacroHost* MacroHost() const { return m_pMacroHost.get(); }
    // Select (32886), run (32842), step (32885) and the recent macros (33280-33283).
    void OnMacroSelect();
    void OnMacroRun();
    void OnMacroStep();
    void OnRecentMacro(unsigned id);
    // Edit (32841): the running macro, else the chosen one, opened in its window.
    void OnMacroEdit();
    // The debugger's commands: pause (32888), abort (32887), break points (32891, 32852), watch
    // (32892, 32873) and the watch window (32998).
    void OnMacroPause();
    void OnMacroAbort();
    void OnMacroBreakpoints();
    void OnMacroWatch();
    void OnToggleWatchWindow();
    MacroDebugger* Debugger() const { return m_pDebugger.get(); }
    CWatchDlg* WatchWindow() const;
    // The running macro's modeless dialogs while they are there.
    CMacroListBoxDlg* MacroListBox() const;
    CMacroModelessMsgBox* MacroMsgBox() const;
    // A macro window's watch: the watch window opened when needed and the word added.
    void WatchWord(const std::string& word);
    // A macro window's select-this-file: the chosen macro.
    void SelectMainMacro(const std::string& path);
    // The macro view's context menu (menu 21767) at a global point.
    void ShowMacroContextMenu(QWidget& view, QPoint globalPos);
    // The break-point dialog, replaceable for tests: run on the debugger with the chosen macro's path.
    std::function<void(MacroDebugger& debugger, const std::string& file)> runBreakpointDialog;
    // The macro file box, replaceable for tests: true with the chosen path; `filterIndex` comes in
    // remembered and goes out as chosen.
    std::function<bool(std::string& path, const std::vector<FileFilter>& filters, const std::string& folder,
                       int& filterIndex)>
        promptMacroFile;
    int m_nMacroFilterIndex = 1;
    // Set by the box (or a replacing prompt) when its Edit ended it: the file opens instead of running.
    bool m_bMacroSelectEdits = false;
    void Close() override;
    void PrepareSaveLayouts() override;
    void RestoreActiveChildLayout(const std::array<int, 13>& layout) override;
    void RestoreToolBarKind() override;
    void SaveBarState() override;

    // The short phrases of the Sentence menu: read at construction, written again at the end.
    std::vector<std::string> m_arrSentences;
    // The phrase editor (32994), made once; an open one comes to the front.
    void OpenSentenceDlg();
    CSentenceDlg* SentenceDlg() const { return m_pSentenceDlg; }
    // Phrase `index` to the active terminal's line; false when there is none open.
    bool OnSendSentence(int index);

    // ---- Status bar and the one-second timer --------------------------------------------------------
    CMainStatusBar& StatusBar() const { return *m_wndStatusBar; }
    // The message pane at once, with the event sound (-1: none); a communication error's text (sound
    // 15) is dropped entirely while communication-error reporting is off.
    void ShowStatusText(std::string_view text, int sound) override;
    void PlaySound(int sound) override;
    // The text of string `id` through ShowStatusText.
    void ShowStatusMessage(unsigned id, int sound);
    void LightReceiveLamp() override;
    void LightSendLamp() override;
    void SetLinePane(long line);
    void UpdateConnectTimePane();
    void UpdateTotalTimePane(bool force);
    void UpdateClockPane(bool force);
    void ApplyStatusPanes();
    // The active terminal's last logout in the message pane while it is not connected; else empty.
    void OnShowLastLogout();
    static constexpr unsigned IDT_MAINFRAME_TICK = 4;
    // The one-second tick (any other id does nothing): time panes, clock, carrier advice, and the
    // printer copies of every terminal ended after the user cancelled printing.
    void OnTimer(unsigned id);
    void EndTerminalPrintCopies();
    // The terminal document of the current document window, or null.
    CKvlDoc* GetActiveTerminal() const;
    ActiveWindowState ActiveStatusState() const;
    // The idle update of the status panes and of the menu bar's kind at count 0.
    void OnIdleUpdate(int count) override;

    // ---- Tool bars ---------------------------------------------------------------------------------------
    CMainToolBar* ToolBar(int bar) const { return m_aToolBars[static_cast<std::size_t>(bar)]; }
    // The bars of a window kind (0 none, 1 terminal, 2 text, 3 macro, 4 log); nothing when unchanged.
    void SwitchToolBars(int kind);
    int ToolBarKind() const { return m_toolBarKinds.m_nToolBarKind; }
    const ToolBarKinds& ToolBarKindState() const { return m_toolBarKinds; }
    // The standard bar's search box while that bar is shown and holds one, else null.
    CSearchComboBox* GetSearchBox() const;
    // The box's text, put into its history; false without a box or with an empty text.
    bool TakeSearchText(std::string& text);
    // ToolBarOwner.
    bool UpdateToolCommand(unsigned id, CommandUi& ui) override { return UpdateCommand(id, ui); }
    void RunToolCommand(unsigned id) override { RouteCommand(id); }
    void OnToolBarNotify(unsigned barId, int code, NMTERMOPTIONS* options) override;
    ToolTipFacts CurrentToolTipFacts() override;
    void OnSearchEntered(const std::string& text, bool previous) override;

    // ---- Module state --------------------------------------------------------------------------------
    // Once at start, before the main window exists; and at the end, after it has gone.
    static void InitStatics(CProfileApp& app);
    static void TermStatics(CProfileApp& app);

    // ---- The active window -----------------------------------------------------------------------------
    CMyChildFrame* GetActiveChildFrame() const;
    // The active view of the active document window, or null.
    QWidget* GetActiveChildView() const;
    // 0 terminal view, 1 text view, 2 macro view, 3 log view, -1 no view (or one of another kind).
    int GetActiveViewKind() const;
    // The document of the active document window, or null.
    AppDocument* ActiveDocument() const;
    // Another terminal became the active one: its connection-time and total-time panes, and the open
    // monthly log dialogs.
    void OnActiveTerminalChanged();

    // ---- Menus, keys and the command route ---------------------------------------------------------
    // The targets of the active window, in the order a command asks them.
    CommandRoute Route();
    // A command from a menu, a key or a function key, asked of the route; false when it did not run
    // (its item disabled, or no target took it).
    bool RouteCommand(unsigned id);
    // CommandMenuHost.
    bool UpdateCommand(unsigned id, CommandUi& ui) override;
    void RunCommand(unsigned id) override { RouteCommand(id); }
    std::vector<MenuListEntry> MenuList(unsigned firstId) override;
    // CommandTarget: the main window's own commands (the window menu, the logs).
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;
    // The menu bar and keys of the kind of the active window; switched only when the kind changed.
    void UpdateMenuKind();
    MenuKind CurrentMenuKind() const { return m_menuKind; }
    // The item of a command in the menu bar shown now, in the state it shows as its menu opens; null
    // when the menu bar has no such item.
    QAction* MenuItemOf(unsigned id);
    // The top-level pop-ups shown now.
    std::vector<QMenu*> ShownMenus() const;
    CKvlAppCommands& AppCommands() { return *m_appCommands; }
    // The terminal view's context menu, its commands through the route; made once.
    QMenu* TerminalContextMenu();
    // Opens it at a point of the screen for a view, whose window (and pane) first becomes the active
    // one, so that the menu's commands reach that view.
    void ShowTerminalContextMenu(QWidget& view, QPoint globalPos);
    // The text view's context menu likewise.
    QMenu* TextContextMenu();
    void ShowTextContextMenu(QWidget& view, QPoint globalPos);
    // An editor's text to one terminal with a line (COM and telephony lines first, then telnet), chosen
    // by the user; nothing without one or when the choice is cancelled.
    void SendTextToTerminal(std::string text);
    bool CanSendTextToTerminal() const;

    // ---- Dropped files and the logs ------------------------------------------------------------------
    // Files dropped on the main window: several open as documents; one goes to `m_dropOneFile` (the
    // dropped-file dialog), or opens as well while there is none.
    void OnDropFiles(const std::vector<std::string>& paths);
    std::function<void(const std::string& path)> m_dropOneFile;
    // Open log (32812): the box of the log folder with the filter of the active window; the chosen file
    // is opened by the application.
    void OnFileOpenLog();
    // Open today's log (32815) of the active terminal: an existing file in a log window, a missing one
    // named in a message.
    void OnOpenTodayLog();
    // The filter of that box: the terminal's own log files first while a terminal window is active.
    std::string OpenLogFilter() const;
    // The box, replaceable for tests: true with the chosen path; `filterIndex` comes in remembered and
    // goes out as chosen.
    std::function<bool(std::string& path, const std::vector<FileFilter>& filters, const std::string& folder,
                       int& filterIndex)>
        promptOpenLog;
    LogArchiveDialogs m_logArchives;

    // ---- The customise sheet (app/ui/customize_sheet.cpp) --------------------------------------------
    // The sheet over the program's values, modal; after OK they are applied. `askingFrame` is the window
    // that asks: the main window itself (or null) gives the sheet with the bar pages.
    static void ShowCustomizeSheet(CMainFrame& main, QWidget* askingFrame);
    // The record as the sheet opens on it.
    customize::CustomizeRecord FillCustomizeRecord(bool fullForm);
    // A bar's show state as remembered for its window kind.
    void SetRememberedBarShown(int bar, bool shown);

    // ---- Settings the main window owns ---------------------------------------------------------------
    bool m_bToolTips = true;
    bool m_bFunctionGroup5 = false;
    std::string m_strFunctionFontFace;
    int m_nFunctionFontSize = 8;
    bool m_bChatWanted = false;
    bool m_bWatchWanted = false;
    int m_nCustomizePage = 0;
    // The chosen macro and its file name; the recently run macros.
    std::string m_strMainMacro;
    std::string m_strMainMacroTitle;
    std::unique_ptr<CRecentFileList> m_pRecentMacroList;

    // ---- Function keys, the function-key bar and the chat bar (main_frame_bars.cpp) --------------------
    // The four window kinds' key sets; a new terminal copies the terminal set.
    MainFunctionKeys m_funcKeys;
    CFunctionKeyDispatch& FunctionKeys() { return *m_pFuncDispatch; }
    CFunctionBar& FunctionBar() const { return *m_wndFunctionBar; }
    CChatBar& ChatBar() const { return *m_wndChatBar; }
    // Commands ID_FKEY_F1 ... ID_FKEY_F15 and the Shift buttons (IDC_FKEY_SHIFT1, IDC_FKEY_SHIFT2).
    void OnFunctionKey(unsigned id);
    void OnFunctionShift();
    // The Shift key is down and this window (or the chat bar floating on its own) is the active one.
    bool IsShiftGroup() const;
    // The bar's captions, enabling and Shift look from the command update of each key.
    void UpdateFunctionBar();
    // Nothing before the window is shown; else the wish is kept, and the bar shows while a terminal
    // window is the active one. Hiding gives the keyboard back to the active view.
    void ShowChatBar(bool show);
    // The keyboard to the active view, or to this window when there is none.
    void FocusActiveView();
    // A command for the active view only; false when there is no document window.
    bool SendViewCommand(unsigned id);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    FramePlacement CurrentPlacement() const;
    void BuildMenus();
    void OnSubWindowActivated();
    // The windows of the document area side by side (vertical) or one above the other.
    void TileWindows(bool sideBySide);
    void ArrangeIcons();
    bool OnLogArchiveCommand(bool compress);
    // The bars' part of window creation, of the end, of the commands and of a change of window kind.
    void CreateBars();
    void SaveBars();
    bool OnBarCommand(unsigned id);
    bool OnUpdateBarCommand(unsigned id, CommandUi& ui);
    void UpdateBarsForKind();
    void LoadOwnSettings();
    void SaveOwnSettings();
    void CreateToolBars();
    void SaveToolBars();
    void ShowToolBars(const std::array<bool, kToolBarCount>& visible);
    std::array<bool, kToolBarCount> ToolBarsVisible() const;
    void UpdateToolBars();
    void CreateMacroHost();
    void DestroyMacroHost();
    bool OnMacroCommand(unsigned id);
    bool OnUpdateMacroCommand(unsigned id, CommandUi& ui);
    friend class MainFrameMacroWindow;
    std::unique_ptr<MainFrameMacroWindow> m_pMacroWindow;
    std::unique_ptr<ProgramMacroHost> m_pMacroHost;
    std::unique_ptr<MacroDebugger> m_pDebugger;
    QPointer<CWatchDlg> m_pWatchDlg;
    QPointer<CMacroListBoxDlg> m_pListBoxDlg;
    QPointer<CMacroModelessMsgBox> m_pModelessMsgBox;
    QMenu* m_macroContextMenu = nullptr;

    CKvlApp& m_app;
    platform::EventLoop& m_loop;
    ProgramLineHost* m_pLines;
    QMdiArea* m_mdiArea;
    CMainStatusBar* m_wndStatusBar;
    QTimer* m_tickTimer;
    bool m_bMacroRunning = false;
    MacroDebugState m_macroState = MDS_RUN;
    std::string m_strMacroName;
    int m_nTitleWrites = 0;
    bool m_bDestroyed = false;
    // A close the application object agreed to, so that closeEvent does not ask again.
    bool m_bClosing = false;

    std::unique_ptr<CKvlAppCommands> m_appCommands;
    MenuKind m_menuKind = MenuKind::kNoWindow;
    std::array<std::vector<QMenu*>, kMenuKindCount> m_menus;
    std::array<std::vector<QAction*>, kMenuKindCount> m_accelerators;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_textContextMenu = nullptr;
    // A short phrase (from ID_SENTENCE_FIRST) into the active editor view; false when none takes it.
    bool InsertSentence(unsigned id);
    // The terminal the time panes show, to see when another one becomes active.
    CKvlDoc* m_pShownTerminal = nullptr;

    std::array<CMainToolBar*, kToolBarCount> m_aToolBars{};
    ToolBarKinds m_toolBarKinds;
    CFunctionBar* m_wndFunctionBar = nullptr;
    CSentenceDlg* m_pSentenceDlg = nullptr;
    CChatBar* m_wndChatBar = nullptr;
    std::unique_ptr<FunctionKeyHost> m_pFuncHost;
    std::unique_ptr<CFunctionKeyDispatch> m_pFuncDispatch;
    // The Shift state while the bar updates its keys: asked of the window system once, not per key.
    mutable int m_nShiftForUpdate = -1;
};
