// The main window's status bar: the message pane and up to 13 indicator panes (caret line and column,
// modem, the CD, RD and SD lamps, log, macro, the VT100 modes, connection time, total connection time,
// clock), which of them are shown and in what order, and each pane's text and enabled state.
//
// Everything here runs on the user-interface thread. The RD and SD positions and lit flags are the
// module statics of terminal/status_lamps.h, which the line's threads read without a lock.
#pragma once

#include <QStatusBar>
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_source.h"

class CKvlApp;
class CKvlDoc;
class QLabel;

// Pane numbers: the index into the pane table.
enum StatusPane : int {
    PANE_MESSAGE = 0,
    PANE_LINE,
    PANE_COL,
    PANE_MODEM,
    PANE_CD,
    PANE_RD,
    PANE_SD,
    PANE_LOG,
    PANE_MACRO,
    PANE_AC,
    PANE_AK,
    PANE_CONNECTTIME,
    PANE_TOTALTIME,
    PANE_CLOCK,
};
inline constexpr int kStatusPaneCount = 14;

struct StatusPaneInfo {
    // The indicator id; its string is the pane's template text, which sets the pane's width. 0 for the
    // message pane.
    unsigned indicatorId;
    bool defaultShown;
    // The description the customise sheet's status page shows.
    unsigned descriptionId;
};
extern const std::array<StatusPaneInfo, kStatusPaneCount> kStatusPanes;
// Section StatusBar: the value name of pane n is string kStatusValueNameBase + n.
inline constexpr unsigned kStatusValueNameBase = 1280;
inline constexpr char kStatusBarSection[] = "StatusBar";

// What the Line and Col panes read of the active window's view. Editor and log views implement it; a
// terminal view need not, since the panes read its document.
class StatusBarClient {
  public:
    virtual ~StatusBarClient() = default;
    // The caret's row and column, from 0 (a log view gives its horizontal scroll position as column).
    virtual void GetStatusCaret(long* row, int* column) const = 0;
};

// The caret the Line and Col panes show for a terminal: with the TTY emulation the current line of its
// text and how far it is written, with a screen emulation the screen cursor.
void TerminalStatusCaret(const CKvlDoc& doc, long* row, int* column);

// What the idle update of the panes reads of the active window.
struct ActiveWindowState {
    // A view is active; hasCaret: it (or its terminal) gives a caret.
    bool hasView = false;
    bool hasCaret = false;
    long row = 0;
    int column = 0;
    // The active terminal document, or null.
    CKvlDoc* terminal = nullptr;
    bool macroRunning = false;
};

// The clocks the panes and the timer read; tests replace them with virtual ones.
struct StatusBarClock {
    // The 32-bit millisecond count a terminal's connection tick is taken from.
    std::function<uint32_t()> tickMs;
    // Seconds since 1970-01-01 00:00:00 UTC.
    std::function<int64_t()> now;
    // Those seconds as local time.
    std::function<std::tm(int64_t)> toLocal;

    static StatusBarClock System();
};

class CMainStatusBar : public QStatusBar {
    Q_OBJECT

  public:
    explicit CMainStatusBar(QWidget* parent = nullptr);
    ~CMainStatusBar() override;

    // The shown panes from section StatusBar: pane 0 first, then every pane whose value is non-zero
    // (default as in the pane table), in pane order. ApplyStatusPanes makes the bar show them.
    void LoadPanes(CKvlApp& app);
    // Each pane's value: 1 when shown, else 0 (pane 0 included).
    void SavePanes(CKvlApp& app) const;
    // The bar shows m_anVisiblePanes in list order; m_anPaneIndex and the lamp positions follow.
    void ApplyStatusPanes();

    // The message pane, redrawn at once (code page 932).
    void SetMessageText(std::string_view text);
    // The RD and SD lamps: when shown and dark, the text becomes "RD" ("SD"), drawn at once, and the
    // lamp counts as lit.
    void LightReceiveLamp();
    void LightSendLamp();
    // When the Line pane is shown: "%06ld" of line + 1, drawn at once.
    void SetLinePane(long line);

    // The time panes, only when shown. The connection time is written every call; the total time and
    // the clock only when forced or when their minute changed.
    void UpdateConnectTimePane(const CKvlDoc* terminal);
    void UpdateTotalTimePane(const CKvlDoc* terminal, bool force);
    void UpdateClockPane(bool force);
    // The idle update of every indicator pane's text and enabled state.
    void OnIdleUpdate(const ActiveWindowState& state);

    const StatusBarClock& Clock() const { return m_clock; }
    void SetClock(StatusBarClock clock) { m_clock = std::move(clock); }

    // What a pane shows (code page 932), whether it is enabled, and whether it is shown at all.
    std::string PaneText(int pane) const;
    bool IsPaneEnabled(int pane) const;
    bool IsPaneShown(int pane) const { return PaneIndex(pane) >= 0; }
    // The pane's bar position, -1 when hidden.
    int PaneIndex(int pane) const;
    // The label of a pane, for the window tests.
    QLabel* PaneLabel(int pane) const;

    // The shown panes in display order (pane 0 always first) and each pane's bar position (-1 hidden).
    std::vector<int> m_anVisiblePanes;
    std::array<int, kStatusPaneCount> m_anPaneIndex{};
    int m_nClockMinute = -1;
    uint32_t m_nTotalTimeMinute = 0;

  private:
    // Sets the text of a shown pane; with redrawNow the pane is painted before this returns.
    void SetPaneText(int pane, std::string_view text, bool redrawNow = false);
    void EnablePane(int pane, bool enabled);

    std::array<QLabel*, kStatusPaneCount> m_panes{};
    std::array<std::string, kStatusPaneCount> m_texts;
    StatusBarClock m_clock;
};
