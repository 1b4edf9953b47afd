// The main window's seven tool bars: their making and their end, the saved bar state, the bars each
// kind of window shows, the idle update, the lists' exchange with the active terminal and the tips
// built on the spot.
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "base/profile.h"
#include "gui/child_frame.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "terminal/kvl_doc.h"
#include "transfer/transfer_names.h"

namespace {

constexpr std::string_view kControlBarsSection = "ControlBars";
constexpr std::string_view kBarStateValue = "BarState";
// The state of seven bars and their docks is a few hundred bytes; anything beyond this is not ours.
constexpr std::size_t kMaxBarStateBytes = 64 * 1024;
// The version number Qt stores with the state: a state of another layout is refused.
constexpr int kBarStateVersion = 1;

}  // namespace

void CMainFrame::CreateToolBars() {
    for (int bar = 0; bar < kToolBarCount; ++bar) {
        auto* toolBar = new CMainToolBar(bar, *this, this);
        m_aToolBars[static_cast<std::size_t>(bar)] = toolBar;
        toolBar->SetHistoryStore(m_app.m_bAutoLoad ? &m_app : nullptr);
        toolBar->Create(m_app, m_bToolTips, true);
        m_toolBarKinds.m_abBarShown[static_cast<std::size_t>(bar)] = LoadToolBarShown(m_app, bar);
        // A row of its own, so that no bar pushes another's buttons out of sight.
        if (bar != BAR_STANDARD) addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, toolBar);
        // The document kinds show theirs later.
        if (bar != BAR_STANDARD) toolBar->hide();
    }
    if (!m_app.m_bResetBarState) {
        platform::RegKey key = m_app.GetSectionKey(kControlBarsSection);
        std::optional<platform::RegValue> state = key.QueryValue(kBarStateValue);
        key.Close();
        // A damaged or foreign state leaves the bars where they were just put.
        if (state && state->type == platform::RegType::Binary && state->data.size() <= kMaxBarStateBytes)
            restoreState(QByteArray(state->data.data(), static_cast<qsizetype>(state->data.size())),
                         kBarStateVersion);
    }
    std::array<bool, kToolBarCount> visible{};
    m_toolBarKinds.Restore(m_toolBarKinds.m_nToolBarKind, visible);
    ShowToolBars(visible);
}

void CMainFrame::SaveBarState() {
    const QByteArray state = saveState(kBarStateVersion);
    platform::RegKey key = m_app.GetSectionKey(kControlBarsSection);
    key.SetValue(kBarStateValue, platform::RegValue::Binary(std::string_view(
                                     state.constData(), static_cast<std::size_t>(state.size()))));
    key.Close();
}

void CMainFrame::SaveToolBars() {
    const std::array<bool, kToolBarCount> visible = ToolBarsVisible();
    for (int bar = 0; bar < kToolBarCount; ++bar) {
        CMainToolBar* toolBar = m_aToolBars[static_cast<std::size_t>(bar)];
        if (!toolBar) continue;
        SaveToolBarShown(m_app, bar, m_toolBarKinds.ShownToSave(bar, visible));
        toolBar->SaveLayout(m_app);
        toolBar->SaveSearchHistory();
    }
}

std::array<bool, kToolBarCount> CMainFrame::ToolBarsVisible() const {
    std::array<bool, kToolBarCount> visible{};
    // Shown within the window, whether or not the window itself is on the screen yet.
    for (std::size_t bar = 0; bar < visible.size(); ++bar)
        visible[bar] = m_aToolBars[bar] && !m_aToolBars[bar]->isHidden();
    return visible;
}

void CMainFrame::ShowToolBars(const std::array<bool, kToolBarCount>& visible) {
    for (std::size_t bar = 0; bar < visible.size(); ++bar)
        if (m_aToolBars[bar] && m_aToolBars[bar]->isHidden() == visible[bar])
            m_aToolBars[bar]->setVisible(visible[bar]);
}

void CMainFrame::SwitchToolBars(int kind) {
    if (kind == m_toolBarKinds.m_nToolBarKind) return;
    std::array<bool, kToolBarCount> visible = ToolBarsVisible();
    // The chat bar follows the window kind on its own.
    bool chatShown = false;
    m_toolBarKinds.Switch(kind, visible, m_bChatWanted, chatShown);
    ShowToolBars(visible);
}

void CMainFrame::RestoreToolBarKind() {
    const int kind = GetActiveViewKind() + 1;
    m_toolBarKinds.m_nToolBarKind = kind;
    std::array<bool, kToolBarCount> visible{};
    m_toolBarKinds.Restore(kind, visible);
    ShowToolBars(visible);
}

void CMainFrame::RefreshToolBars() {
    for (CMainToolBar* toolBar : m_aToolBars) {
        if (!toolBar) continue;
        toolBar->SetToolTips(m_bToolTips);
        toolBar->RebuildLayout();
    }
    std::array<bool, kToolBarCount> visible{};
    m_toolBarKinds.Restore(m_toolBarKinds.m_nToolBarKind, visible);
    ShowToolBars(visible);
}

void CMainFrame::UpdateToolBars() {
    for (CMainToolBar* toolBar : m_aToolBars)
        if (toolBar && !toolBar->isHidden()) toolBar->OnIdleUpdate();
}

CSearchComboBox* CMainFrame::GetSearchBox() const {
    CMainToolBar* standard = m_aToolBars[BAR_STANDARD];
    if (!standard || standard->isHidden() || !standard->IsPresent(CTRL_SEARCH)) return nullptr;
    return standard->SearchBox();
}

bool CMainFrame::TakeSearchText(std::string& text) {
    CSearchComboBox* box = GetSearchBox();
    if (!box) return false;
    text = platform::codepage::FromUtf16(box->currentText().toStdU16String());
    if (text.empty()) return false;
    box->AddSearchHistory(text);
    return true;
}

void CMainFrame::OnToolBarNotify(unsigned /*barId*/, int code, NMTERMOPTIONS* options) {
    if (code == NM_RETURN) {
        FocusActiveView();
        return;
    }
    CKvlDoc* term = GetActiveTerminal();
    if (!term || !options) return;
    if (code == NM_GETTERMOPTIONS) term->OnGetTermOptions(*options);
    if (code == NM_SETTERMOPTIONS) term->OnSetTermOptions(*options);
}

ToolTipFacts CMainFrame::CurrentToolTipFacts() {
    ToolTipFacts facts;
    facts.fileManagerMenu = m_app.m_strFileManagerMenu;
    facts.macroName = m_bMacroRunning ? m_strMacroName : m_strMainMacroTitle;
    if (CKvlDoc* term = GetActiveTerminal()) {
        facts.terminalActive = true;
        facts.connected = term->m_bConnected;
        facts.downloadProtocol = std::string(GetProtocolName(term->m_nDownloadProtocol));
        facts.uploadProtocol = std::string(GetProtocolName(term->m_nUploadProtocol));
        for (std::size_t ap = 0; ap < facts.accessPointNames.size(); ++ap)
            facts.accessPointNames[ap] = "<" + std::to_string(ap + 1) + "> " + term->m_astrApName[ap];
    }
    return facts;
}

void CMainFrame::OnSearchEntered(const std::string& /*text*/, bool previous) {
    // The windows' find-next and find-previous take the text from the box (TakeSearchText).
    RouteCommand(previous ? ID_FIND_PREVIOUS : ID_FIND_NEXT);
}
