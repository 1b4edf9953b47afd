// The program's one main window: a QMainWindow around a multiple-document area, the main window the
// application object drives. The line, socket and transfer events the workers post reach it, and it
// hands them to the program's line host, to which it lends its status bar and its macro flag.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_host.h"
#include "app/routing/program_line_host.h"
#include "app/ui/status_bar.h"
#include "platform/event_loop.h"

class CKvlApp;
class QMdiArea;
class QTimer;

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

class CMainFrame : public QMainWindow, public MainWindow, public LineHostWindow {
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
    void RefreshToolBars() override {}
    bool StartMacro(std::string_view path, bool step) override;
    // MainWindow and LineHostWindow: the flag the macro host sets through SetMacroTitle.
    bool IsMacroRunning() const override { return m_bMacroRunning; }
    void StopMacro() override {}
    void Close() override;
    void PrepareSaveLayouts() override;
    void RestoreActiveChildLayout(const std::array<int, 13>& layout) override;
    void RestoreToolBarKind() override {}
    void SaveBarState() override {}

    // The short phrases of the Sentence menu: read at construction, written again at the end.
    std::vector<std::string> m_arrSentences;

    // ---- Status bar and the one-second timer --------------------------------------------------------
    CMainStatusBar& StatusBar() const { return *m_wndStatusBar; }
    // The message pane at once, with the event sound (-1: none); a communication error's text (sound
    // 15) is dropped entirely while communication-error reporting is off.
    void ShowStatusText(std::string_view text, int sound) override;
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
    // The idle update of the status panes at count 0.
    void OnIdleUpdate(int count) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    FramePlacement CurrentPlacement() const;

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
};
