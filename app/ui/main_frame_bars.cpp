// The main window's function keys, its function-key bar and its chat bar: their creation and their end,
// the key commands and the chat command, and what the keys ask of the windows.
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>

#include "app/bars/chat_line.h"
#include "app/core/kvl_app.h"
#include "app/ui/chat_bar.h"
#include "app/ui/function_bar.h"
#include "app/ui/main_frame.h"
#include "base/command_target.h"
#include "base/strings.h"
#include "editor/ui/com_view.h"
#include "gui/child_frame.h"
#include "gui/qt_text.h"
#include "resources/string_table.h"

namespace {

// What a key needs of the windows, answered by the main window.
class MainFrameKeyHost : public FunctionKeyHost {
  public:
    MainFrameKeyHost(CMainFrame& frame, CKvlApp& app) : m_frame(frame), m_app(app) {}

    CKvlDoc* ActiveTerminal() override { return m_frame.GetActiveTerminal(); }
    int ActiveViewKind() override { return m_frame.GetActiveViewKind(); }
    bool IsShiftGroup() override { return m_frame.IsShiftGroup(); }
    void TakeFocus() override { m_frame.FocusActiveView(); }
    bool ChatBarVisible() override { return m_frame.ChatBar().isVisible(); }
    void InsertIntoChatBar(std::string_view text) override {
        // The edit gets the focus before the text goes in, so the user can go on typing after a
        // key's string without clicking the bar.
        m_frame.ChatBar().FocusEdit();
        m_frame.ChatBar().InsertText(text);
    }
    // The editor views (text windows; macro windows once they exist) take a key's string at the caret.
    void InsertIntoView(std::string_view text) override {
        // The cast gives null both without an active view and for a view of another class, and the
        // key's string is then dropped.
        if (auto* view = qobject_cast<CComView*>(m_frame.GetActiveChildView())) {
            view->InsertText(text);
            view->update();
        }
    }
    void SendCommand(unsigned id) override { m_frame.RouteCommand(id); }
    // Only a flag is raised here; the window is not closed from inside the key's own handling.
    void RequestExit() override { m_app.m_bExitRequested = true; }
    std::string MacroPath(std::string_view file) override { return m_app.MakeMacroPath(file); }
    void StartMacro(const std::string& path, CKvlDoc* terminal) override {
        m_frame.StartMacroOn(path, false, terminal);
    }
    void ShowStatusMessage(unsigned id, int sound) override { m_frame.ShowStatusMessage(id, sound); }

  private:
    CMainFrame& m_frame;
    CKvlApp& m_app;
};

}  // namespace

// Builds in dependency order: the key sets are loaded and the host exists before the dispatcher is
// made from both, and the closing UpdateFunctionBar needs the dispatcher and the bar.
void CMainFrame::CreateBars() {
    m_funcKeys.Load(m_app);
    m_pFuncHost = std::make_unique<MainFrameKeyHost>(*this, m_app);
    m_pFuncDispatch = std::make_unique<CFunctionKeyDispatch>(m_funcKeys, *m_pFuncHost);

    m_wndFunctionBar = new CFunctionBar(this);
    m_wndFunctionBar->SetFaceAndSize(m_strFunctionFontFace, m_nFunctionFontSize);
    m_wndFunctionBar->Create(m_bFunctionGroup5);
    m_wndFunctionBar->onCommand = [this](unsigned id) { RouteCommand(id); };
    addToolBar(Qt::BottomToolBarArea, m_wndFunctionBar);

    m_wndChatBar = new CChatBar(*this);
    // The break puts the chat bar on a row of its own instead of beside the function keys.
    addToolBarBreak(Qt::BottomToolBarArea);
    addToolBar(Qt::BottomToolBarArea, m_wndChatBar);
    // It starts hidden; ShowChatBar and UpdateBarsForKind decide later, and both do nothing until
    // the main window is visible.
    m_wndChatBar->hide();
    m_wndChatBar->OnInitialUpdate(m_app, m_app.m_bAutoLoad);
    UpdateFunctionBar();
}

void CMainFrame::SaveBars() {
    m_funcKeys.Save(m_app);
    if (m_wndChatBar) m_wndChatBar->SaveHistory(m_app, m_app.m_bAutoLoad);
}

bool CMainFrame::IsShiftGroup() const {
    // Zero or more is the answer UpdateFunctionBar stored for its pass; -1 means ask afresh.
    if (m_nShiftForUpdate >= 0) return m_nShiftForUpdate != 0;
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) return false;
    // Null while another application is in front, so Shift held there does not switch the keys.
    const QWidget* active = QApplication::activeWindow();
    if (active == this) return true;
    // A docked chat bar lies inside the main window, which the test above covers; only a floating
    // one is an active window itself.
    return m_wndChatBar && m_wndChatBar->isVisible() && m_wndChatBar->isFloating() && active == m_wndChatBar;
}

void CMainFrame::UpdateFunctionBar() {
    if (!m_pFuncDispatch || !m_wndFunctionBar) return;
    // Must be asked while the member is still -1, or IsShiftGroup would just return the stored
    // answer.
    m_nShiftForUpdate = IsShiftGroup() ? 1 : 0;
    for (int key = 0; key < kFunctionKeysPerGroup; ++key) {
        bool shiftChanged = false;
        const FunctionKeyUi ui =
            m_pFuncDispatch->OnUpdateFunctionKey(ID_FKEY_F1 + static_cast<unsigned>(key), &shiftChanged);
        if (shiftChanged) m_wndFunctionBar->SetShiftShown(m_pFuncDispatch->m_bShiftShown);
        m_wndFunctionBar->SetKeyState(key, ToQString(ui.caption), ui.enabled);
    }
    // Back to -1, or later calls would keep getting this pass's Shift state.
    m_nShiftForUpdate = -1;
    // A Shift button clicked keeps the look the state gives, not the one its click left.
    m_wndFunctionBar->SetShiftShown(m_pFuncDispatch->m_bShiftShown);
}

void CMainFrame::FocusActiveView() {
    if (QWidget* view = GetActiveChildView()) {
        view->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

bool CMainFrame::SendViewCommand(unsigned id) {
    CMyChildFrame* frame = GetActiveChildFrame();
    if (frame == nullptr) return false;
    // A frame without a view takes the key as handled: nothing to scroll.
    if (auto* target = dynamic_cast<CommandTarget*>(frame->GetActiveView())) target->OnCommand(id);
    return true;
}

void CMainFrame::ShowChatBar(bool show) {
    if (!isVisible() || !m_wndChatBar) return;
    // Kept even when no terminal window is active: the bar stays hidden now, and UpdateBarsForKind
    // shows it once one is.
    m_bChatWanted = show;
    // The chat bar belongs to the terminal windows' bars.
    const bool visible = show && GetActiveViewKind() == DOCKIND_TERMINAL;
    m_wndChatBar->setVisible(visible);
    if (visible) {
        m_wndChatBar->FocusEdit();
    } else {
        FocusActiveView();
    }
}

void CMainFrame::UpdateBarsForKind() {
    if (!m_wndChatBar || !isVisible()) return;
    const bool visible = m_bChatWanted && GetActiveViewKind() == DOCKIND_TERMINAL;
    // Leaving when nothing changes also keeps the focus where it is. With the wish set, going from
    // a terminal to a text window hides the bar; going on to a macro window stops here.
    if (m_wndChatBar->isVisible() == visible) return;
    m_wndChatBar->setVisible(visible);
    // Unlike ShowChatBar, showing the bar here does not move the keyboard into it.
    if (!visible) FocusActiveView();
}

void CMainFrame::OnFunctionKey(unsigned id) {
    m_pFuncDispatch->OnFunctionKey(id);
    // A key's action can change what the keys show, so captions and states are refreshed at once.
    UpdateFunctionBar();
}

void CMainFrame::OnFunctionShift() {
    m_pFuncDispatch->OnFunctionShift();
    UpdateFunctionBar();
}

bool CMainFrame::OnBarCommand(unsigned id) {
    // Before CreateBars has run, no bar command is taken.
    if (!m_pFuncDispatch) return false;
    if (id >= ID_FKEY_F1 && id <= ID_FKEY_F15) {
        OnFunctionKey(id);
    } else if (id == IDC_FKEY_SHIFT1 || id == IDC_FKEY_SHIFT2) {
        OnFunctionShift();
    } else if (id == ID_VIEW_CHAT) {
        // Toggles on what is on screen, not on the remembered wish.
        ShowChatBar(!m_wndChatBar->isVisible());
    } else {
        return false;
    }
    return true;
}

bool CMainFrame::OnUpdateBarCommand(unsigned id, CommandUi& ui) {
    if ((id >= ID_FKEY_F1 && id <= ID_FKEY_F15) || id == IDC_FKEY_SHIFT1 || id == IDC_FKEY_SHIFT2) {
        // Always enabled as commands; the look of each key comes from UpdateFunctionBar.
        ui.enabled = true;
        return true;
    }
    if (id == ID_VIEW_CHAT) {
        ui.checked = m_wndChatBar && m_wndChatBar->isVisible();
        ui.enabled = GetActiveViewKind() == DOCKIND_TERMINAL;
        return true;
    }
    return false;
}
