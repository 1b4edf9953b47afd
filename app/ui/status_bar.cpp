/*
 * Shows the main window's status panes, each a label made once and then only added to or taken off
 * the bar. A pane's number indexes the info table, the labels, their texts and their places alike.
 * LoadPanes chooses the visible panes, and ApplyStatusPanes must follow to lay them out. Later
 * texts go through SetPaneText, which passes over panes that are not shown. The two traffic lamps
 * are lit by the Light methods and put out by OnIdleUpdate, with shared flags telling whether they
 * are shown and lit.
 */
#include "app/ui/status_bar.h"

#include <QLabel>
#include <chrono>

#include "app/core/kvl_app.h"
#include "gui/qt_text.h"
#include "base/profile.h"
#include "base/status_text.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/status_lamps.h"

// The position in this table is the pane number, which is also part of the name its setting is
// saved under. Moving an entry would give users' saved choices to other panes.
const std::array<StatusPaneInfo, kStatusPaneCount> kStatusPanes = {{
    {0, true, 17280},
    {2566, true, 17281},
    {2567, true, 17282},
    {2565, true, 17283},
    {2569, false, 17284},
    {2570, false, 17285},
    {2571, false, 17286},
    {2568, true, 17287},
    {2575, false, 17288},
    {2576, false, 17289},
    {2577, false, 17290},
    {2572, true, 17291},
    {2573, false, 17292},
    {2574, true, 17293},
}};

namespace {

// The cut to 32 bits wraps after about 49.7 days, so compare ticks by unsigned difference: from
// 4294967290 to 4 is 10 ms.
uint32_t SteadyTickMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A pane is as wide as its template text, with a little room on either side as a sunken pane has.
int PaneWidth(const QLabel& label, std::string_view templateText) {
    return label.fontMetrics().horizontalAdvance(ToQString(templateText)) + 8;
}

}  // namespace

// Gathers the real time sources as replaceable functions; the bar asks these instead of the
// system.
StatusBarClock StatusBarClock::System() {
    StatusBarClock clock;
    clock.tickMs = SteadyTickMs;
    clock.now = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    clock.toLocal = [](int64_t seconds) {
        std::tm local{};
        const std::time_t t = static_cast<std::time_t>(seconds);
        // localtime_r fills our own struct, where localtime would return one shared by the whole
        // process.
        localtime_r(&t, &local);
        return local;
    };
    return clock;
}

// Under screen emulation the caret is the screen's cursor; otherwise it is the end of the ring,
// its last line and column. Both pointers must be valid, and the numbers are passed on as they
// are.
void TerminalStatusCaret(const CKvlDoc& doc, long* row, int* column) {
    if (doc.IsScreenEmulation()) {
        *row = doc.Screen().CursorRow();
        *column = doc.Screen().CursorCol();
    } else {
        *row = doc.Screen().RingLastLine();
        *column = doc.Screen().RingColumn();
    }
}

// The labels are children of the bar, so Qt deletes them with it. All but the message pane start
// hidden and off the bar until ApplyStatusPanes runs.
CMainStatusBar::CMainStatusBar(QWidget* parent) : QStatusBar(parent), m_clock(StatusBarClock::System()) {
    setObjectName(QStringLiteral("59393"));
    setSizeGripEnabled(true);
    for (int pane = 0; pane < kStatusPaneCount; ++pane) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(kStatusPanes[pane].indicatorId));
        m_panes[pane] = label;
        if (pane == PANE_MESSAGE) {
            // The stretch gives the message all the room the other panes leave.
            addWidget(label, 1);
            continue;
        }
        const std::string_view templateText = resources::LoadString(kStatusPanes[pane].indicatorId);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        // Measured once from the template, so a changing text does not push its neighbours about.
        // A text wider than the template does not widen the pane.
        label->setFixedWidth(PaneWidth(*label, templateText));
        // Has to match the label from the start, as SetPaneText compares with it to decide whether
        // to write.
        m_texts[pane] = templateText;
        label->setText(ToQString(templateText));
        label->hide();
    }
    m_anVisiblePanes = {PANE_MESSAGE};
    m_anPaneIndex.fill(-1);
    m_anPaneIndex[PANE_MESSAGE] = 0;
    // Lit as the panes start (they show their template texts), so that the first idle update clears them.
    g_bReceiveLampLit.store(true);
    g_bSendLampLit.store(true);
}

CMainStatusBar::~CMainStatusBar() {
    // The line's threads must not go on thinking a lamp is shown once the bar is gone.
    g_nReceiveLampPane.store(-1);
    g_nSendLampPane.store(-1);
}

// Changes only the list, in order of pane number. The message pane is always in it, so its setting
// is not read.
void CMainStatusBar::LoadPanes(CKvlApp& app) {
    m_anVisiblePanes = {PANE_MESSAGE};
    for (int pane = 1; pane < kStatusPaneCount; ++pane) {
        const int shown = GetProfileIntById(app, kStatusBarSection, kStatusValueNameBase + pane,
                                            kStatusPanes[pane].defaultShown ? 1 : 0);
        if (shown != 0) m_anVisiblePanes.push_back(pane);
    }
}

// Saves one flag a pane and not their order; after the next LoadPanes they stand in order of
// number.
void CMainStatusBar::SavePanes(CKvlApp& app) const {
    platform::RegKey key = app.GetSectionKey(kStatusBarSection);
    for (int pane = 0; pane < kStatusPaneCount; ++pane)
        WriteKeyDwordById(key, kStatusValueNameBase + pane, IsPaneShown(pane) ? 1 : 0);
    key.Close();
}

// Turns the list into places and widgets. Numbers out of range are passed over and a repeated pane
// counts once: {0, 5, 3, 5} gives pane 5 place 1 and pane 3 place 2.
void CMainStatusBar::ApplyStatusPanes() {
    m_anPaneIndex.fill(-1);
    for (std::size_t i = 0; i < m_anVisiblePanes.size(); ++i) {
        const int pane = m_anVisiblePanes[i];
        if (pane >= 0 && pane < kStatusPaneCount && m_anPaneIndex[pane] < 0)
            m_anPaneIndex[pane] = static_cast<int>(i);
    }
    // The message pane is the bar's first pane whatever the list says.
    m_anPaneIndex[PANE_MESSAGE] = 0;
    // Every pane comes off first, because addPermanentWidget puts a new one after those already
    // there. removeWidget does not delete the label, so it can be added again.
    for (int pane = 1; pane < kStatusPaneCount; ++pane) {
        removeWidget(m_panes[pane]);
        m_panes[pane]->hide();
    }
    std::array<bool, kStatusPaneCount> added{};
    for (int pane : m_anVisiblePanes) {
        if (pane <= PANE_MESSAGE || pane >= kStatusPaneCount || added[pane]) continue;
        added[pane] = true;
        addPermanentWidget(m_panes[pane]);
        m_panes[pane]->show();
    }
    // A place of -1 tells the Light methods that there is no lamp to light.
    g_nReceiveLampPane.store(m_anPaneIndex[PANE_RD]);
    g_nSendLampPane.store(m_anPaneIndex[PANE_SD]);
}

// A text for a pane that is not shown is dropped, not kept for later. With redrawNow the label is
// painted before the call returns, so it changes even while the event loop is kept busy.
void CMainStatusBar::SetPaneText(int pane, std::string_view text, bool redrawNow) {
    if (!IsPaneShown(pane)) return;
    if (m_texts[pane] != text) {
        m_texts[pane] = text;
        m_panes[pane]->setText(ToQString(text));
    }
    if (redrawNow) m_panes[pane]->repaint();
}

void CMainStatusBar::EnablePane(int pane, bool enabled) {
    if (!IsPaneShown(pane)) return;
    if (m_panes[pane]->isEnabled() != enabled) m_panes[pane]->setEnabled(enabled);
}

void CMainStatusBar::SetMessageText(std::string_view text) {
    SetPaneText(PANE_MESSAGE, text, true);
}

// Belongs on the user-interface thread, since it paints a label. The lit flag keeps heavy traffic
// cheap: a hundred blocks between two idle updates paint the lamp once.
void CMainStatusBar::LightReceiveLamp() {
    if (g_nReceiveLampPane.load() < 0 || g_bReceiveLampLit.load()) return;
    SetPaneText(PANE_RD, "RD", true);
    g_bReceiveLampLit.store(true);
}

void CMainStatusBar::LightSendLamp() {
    if (g_nSendLampPane.load() < 0 || g_bSendLampLit.load()) return;
    SetPaneText(PANE_SD, "SD", true);
    g_bSendLampLit.store(true);
}

// Paints at once, where the idle update leaves the same pane to Qt's next paint.
void CMainStatusBar::SetLinePane(long line) {
    if (!IsPaneShown(PANE_LINE)) return;
    SetPaneText(PANE_LINE, FormatLinePane(line), true);
}

void CMainStatusBar::UpdateConnectTimePane(const CKvlDoc* terminal) {
    if (!IsPaneShown(PANE_CONNECTTIME)) return;
    const uint32_t seconds = terminal ? static_cast<uint32_t>(terminal->Line().m_nConnectSeconds) : 0u;
    SetPaneText(PANE_CONNECTTIME, FormatConnectTime(seconds));
}

// Writes only when the minutes differ from those last written. `force` writes even equal minutes,
// as is needed while the label still shows its template text.
void CMainStatusBar::UpdateTotalTimePane(const CKvlDoc* terminal, bool force) {
    if (!IsPaneShown(PANE_TOTALTIME)) return;
    uint32_t minutes = 0;
    if (terminal) {
        minutes =
            TotalTimeMinutes(static_cast<uint32_t>(terminal->m_nTotalConnectSeconds), terminal->m_bConnected,
                             static_cast<uint32_t>(terminal->Line().m_nConnectSeconds));
    }
    if (!force && minutes == m_nTotalTimeMinute) return;
    m_nTotalTimeMinute = minutes;
    SetPaneText(PANE_TOTALTIME, FormatTotalTime(minutes));
}

void CMainStatusBar::UpdateClockPane(bool force) {
    if (!IsPaneShown(PANE_CLOCK)) return;
    const std::tm local = m_clock.toLocal(m_clock.now());
    // Called every second, this writes once a minute: from 10:05:59 to 10:06:00 tm_min goes from 5
    // to 6.
    if (!force && local.tm_min == m_nClockMinute) return;
    m_nClockMinute = local.tm_min;
    SetPaneText(PANE_CLOCK, FormatClock(local));
}

// Brings the panes in line with the active window. Without a caret or a terminal, the line, column
// and modem panes keep their last text and are only greyed.
void CMainStatusBar::OnIdleUpdate(const ActiveWindowState& state) {
    CKvlDoc* const term = state.terminal;
    if (IsPaneShown(PANE_LINE) || IsPaneShown(PANE_COL)) {
        if (state.hasView && state.hasCaret) {
            SetPaneText(PANE_LINE, FormatLinePane(state.row));
            SetPaneText(PANE_COL, FormatColumnPane(state.column));
        }
        EnablePane(PANE_LINE, state.hasView && state.hasCaret);
        EnablePane(PANE_COL, state.hasView && state.hasCaret);
    }
    if (term) {
        SetPaneText(PANE_MODEM, FormatModemPane(term->Line().m_line.bTelnet, term->Line().m_line.bUseTapi,
                                                term->m_nModemProfile));
    }
    EnablePane(PANE_MODEM, term != nullptr);
    // For this group the text stays the same and being enabled is the signal; each test asks for a
    // terminal before using it.
    EnablePane(PANE_CD, term && term->Line().m_bCarrier);
    EnablePane(PANE_LOG, term && term->Emulator().GetEmulatorLink().IsLogging(*term));
    EnablePane(PANE_AC, term && term->Emulator().m_bAppCursorMode);
    EnablePane(PANE_AK, term && term->Emulator().m_bAppKeypadMode);
    EnablePane(PANE_MACRO, state.macroRunning);
    // A lit lamp goes dark at the next idle moment, so each burst of traffic flashes it once.
    if (g_bReceiveLampLit.load()) {
        SetPaneText(PANE_RD, "");
        g_bReceiveLampLit.store(false);
    }
    if (g_bSendLampLit.load()) {
        SetPaneText(PANE_SD, "");
        g_bSendLampLit.store(false);
    }
    // These tell their state by their text alone, so they are not greyed even without a terminal.
    for (int pane : {PANE_RD, PANE_SD, PANE_CONNECTTIME, PANE_TOTALTIME, PANE_CLOCK}) EnablePane(pane, true);
}

// Answers from the stored text, so a hidden pane gives the last text it was given.
std::string CMainStatusBar::PaneText(int pane) const {
    if (pane < 0 || pane >= kStatusPaneCount) return {};
    return m_texts[pane];
}

bool CMainStatusBar::IsPaneEnabled(int pane) const {
    return pane >= 0 && pane < kStatusPaneCount && m_panes[pane]->isEnabled();
}

// -1 stands both for a number out of range and for a pane that is not on the bar.
int CMainStatusBar::PaneIndex(int pane) const {
    if (pane < 0 || pane >= kStatusPaneCount) return -1;
    return m_anPaneIndex[pane];
}

// The bar keeps ownership. A hidden pane has a label too; only a number out of range gives null.
QLabel* CMainStatusBar::PaneLabel(int pane) const {
    if (pane < 0 || pane >= kStatusPaneCount) return nullptr;
    return m_panes[pane];
}
