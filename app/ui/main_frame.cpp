#include "app/ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/core/update_modem.h"
#include "app/ui/app_command_target.h"
#include "gui/child_frame.h"
#include "gui/message_dialogs.h"
#include "gui/my_view.h"
#include "gui/qt_text.h"
#include "gui/sentence_menu.h"
#include "base/status_text.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"

namespace {

constexpr std::string_view kSettings = "Settings";
constexpr std::string_view kView = "View";
constexpr std::string_view kMainFrameValue = "MainFrame";
constexpr unsigned kIdsCarrierAdvice = 18200;
// The recently run macros: the class library's list in its own section, four entries, names shortened
// to 30 bytes in the Macro menu.
constexpr int kRecentMacroCount = 4;
constexpr int kRecentMacroDisplay = 30;
// A PC keyboard has twelve function keys: the bar groups them by four unless told otherwise.
constexpr int kKeyboardFunctionKeys = 12;
constexpr int kDefaultFunctionFontSize = 8;

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

uint32_t GetU32(std::string_view in, std::size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return value;
}

}  // namespace

QFont g_fontToolBarCombo;
bool g_bDeleteLogAfterCompressed = false;
bool g_bDeleteLogAfterUncompressed = false;

void CMainFrame::InitStatics(CProfileApp& app) {
    // Height 15 pixels, fixed pitch, normal weight, the system's face for Japanese text.
    g_fontToolBarCombo = QFont();
    g_fontToolBarCombo.setPixelSize(15);
    g_fontToolBarCombo.setFixedPitch(true);
    g_fontToolBarCombo.setStyleHint(QFont::TypeWriter);
    g_fontToolBarCombo.setWeight(QFont::Normal);
    g_bDeleteLogAfterCompressed = app.GetProfileInt(kSettings, "DeleteLogAfterCompressed", 0) != 0;
    g_bDeleteLogAfterUncompressed = app.GetProfileInt(kSettings, "DeleteLogAfterUncompressed", 0) != 0;
}

void CMainFrame::TermStatics(CProfileApp& app) {
    g_fontToolBarCombo = QFont();
    app.WriteProfileInt(kSettings, "DeleteLogAfterCompressed", g_bDeleteLogAfterCompressed ? 1 : 0);
    app.WriteProfileInt(kSettings, "DeleteLogAfterUncompressed", g_bDeleteLogAfterUncompressed ? 1 : 0);
}

std::string MainFrameTitle(bool macroRunning, MacroDebugState state, std::string_view macroName) {
    std::string title = "Kovlin";
    if (!macroRunning) return title;
    title += " [";
    title += resources::LoadString(state);
    title += "] - ";
    title += macroName;
    return title;
}

std::string FramePlacement::Encode() const {
    std::string out;
    out.reserve(kSize);
    for (uint32_t v : {kSize, flags, showCmd}) PutU32(out, v);
    for (int v : {minX, minY, maxX, maxY, left, top, right, bottom}) PutU32(out, static_cast<uint32_t>(v));
    return out;
}

std::optional<FramePlacement> FramePlacement::Decode(std::string_view bytes) {
    if (bytes.size() != kSize || GetU32(bytes, 0) != kSize) return std::nullopt;
    FramePlacement p;
    p.flags = GetU32(bytes, 4);
    p.showCmd = GetU32(bytes, 8);
    int* const fields[] = {&p.minX, &p.minY, &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom};
    std::size_t at = 12;
    for (int* field : fields) {
        *field = static_cast<int>(GetU32(bytes, at));
        at += 4;
    }
    return p;
}

CMainFrame::CMainFrame(CKvlApp& app, platform::EventLoop& loop, ProgramLineHost* lines, QWidget* parent)
    : QMainWindow(parent),
      m_app(app),
      m_loop(loop),
      m_pLines(lines),
      m_mdiArea(new QMdiArea(this)),
      m_wndStatusBar(new CMainStatusBar(this)),
      m_tickTimer(new QTimer(this)),
      m_appCommands(std::make_unique<CKvlAppCommands>(app, *this)) {
    setCentralWidget(m_mdiArea);
    setAcceptDrops(true);
    LoadOwnSettings();
    UpdateModemProfileFromDatabase(m_app, m_app.m_strModemDataFile);
    m_wndStatusBar->LoadPanes(m_app);
    setStatusBar(m_wndStatusBar);
    m_wndStatusBar->ApplyStatusPanes();
    CreateBars();
    m_tickTimer->setInterval(1000);
    connect(m_tickTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_MAINFRAME_TICK); });
    m_tickTimer->start();
    m_arrSentences = LoadSentences(m_app);
    BuildMenus();
    // The tool bars.
    CreateToolBars();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this] { OnSubWindowActivated(); });
    OnUpdateFrameTitle();
    if (m_pLines) m_pLines->SetWindow(this);
    CreateMacroHost();
    m_loop.SetMessageHandler([this](const platform::Message& message) { return WindowProc(message); });
    // A sound file that has gone and that the user wants to set now: the customise sheet on its Sound
    // page, once the run has begun (the window is not shown yet, and the sheet is modal).
    if (!m_app.CheckSoundFiles()) {
        m_nCustomizePage = customize::kSoundPage;
        QTimer::singleShot(0, this, [this] { ShowCustomizeSheet(*this, this); });
    }
}

CMainFrame::~CMainFrame() {
    // The document windows go with the area after this object's own part has gone: their going must
    // not reach it.
    disconnect(m_mdiArea, nullptr, this, nullptr);
    // A run still going is stopped and waited for while everything it may reach is still here.
    DestroyMacroHost();
    OnDestroy();
    m_loop.SetMessageHandler({});
    // The status bar goes with the window: the host must not reach it any more.
    if (m_pLines && m_pLines->Window() == this) m_pLines->SetWindow(nullptr);
}

intptr_t CMainFrame::WindowProc(const platform::Message& message) {
    // No lock here: the documents take the one document lock around just what the macro thread
    // shares, so that a message box a line event raises does not hold the macro thread up.
    if (m_pLines) {
        if (std::optional<intptr_t> result = m_pLines->Router().HandleMessage(message)) return *result;
    }
    return 0;
}

void CMainFrame::OnUpdateFrameTitle() {
    QString title = ToQString(MainFrameTitle(m_bMacroRunning, m_macroState, m_strMacroName));
    if (title == windowTitle()) return;
    setWindowTitle(title);
    ++m_nTitleWrites;
}

void CMainFrame::SetMacroTitle(bool running, MacroDebugState state, std::string macroName) {
    m_bMacroRunning = running;
    m_macroState = state;
    m_strMacroName = std::move(macroName);
    OnUpdateFrameTitle();
}

FramePlacement CMainFrame::CurrentPlacement() const {
    FramePlacement p;
    if (isMinimized()) {
        p.showCmd = FramePlacement::kShowMinimized;
    } else if (isMaximized()) {
        p.showCmd = FramePlacement::kShowMaximized;
    }
    QRect normal = normalGeometry();
    if (!normal.isValid()) normal = geometry();
    p.left = normal.left();
    p.top = normal.top();
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    return p;
}

void CMainFrame::RestoreWindowPlacement() {
    platform::RegKey key = m_app.GetSectionKey(kSettings);
    std::optional<platform::RegValue> value = key.QueryValue(kMainFrameValue);
    std::optional<FramePlacement> placement;
    if (value) placement = FramePlacement::Decode(value->data);
    if (!placement) {
        show();
        return;
    }
    placement->maxX = -1;
    placement->maxY = -1;
    const int width = placement->right - placement->left;
    const int height = placement->bottom - placement->top;
    if (width > 0 && height > 0) setGeometry(placement->left, placement->top, width, height);
    switch (placement->showCmd) {
        case FramePlacement::kShowMaximized:
            showMaximized();
            break;
        case FramePlacement::kShowMinimized:
            showMinimized();
            break;
        default:
            show();
            break;
    }
}

void CMainFrame::OnDestroy() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    m_tickTimer->stop();
    platform::RegKey key = m_app.GetSectionKey(kSettings);
    key.SetValue(kMainFrameValue, platform::RegValue::Binary(CurrentPlacement().Encode()));
    key.Close();
    SaveOwnSettings();
    // The tool bars' show states, layouts and the search history.
    SaveToolBars();
    SaveBars();
    m_wndStatusBar->SavePanes(m_app);
    SaveSentences(m_app, m_arrSentences);
    m_arrSentences.clear();
}

void CMainFrame::LoadOwnSettings() {
    // The macro named on the command line is the chosen one while it runs; else the one chosen last.
    if (m_app.m_strStartupMacro.empty()) {
        m_strMainMacro = m_app.GetProfileString(kSettings, "MainMacro", "");
        m_strMainMacroTitle = GetFileNamePart(m_strMainMacro);
    }
    m_pRecentMacroList = std::make_unique<CRecentFileList>(1, "Recent Macro List", "File%d",
                                                           kRecentMacroCount, kRecentMacroDisplay);
    m_pRecentMacroList->ReadList(m_app);
    m_nCustomizePage = m_app.GetProfileInt(kSettings, "CustomizePage", 0);
    m_bToolTips = m_app.GetProfileInt(kView, "ToolTips", 1) != 0;
    m_bFunctionGroup5 =
        m_app.GetProfileInt(kView, "FunctionGroup5", kKeyboardFunctionKeys % 5 == 0 ? 1 : 0) != 0;
    m_strFunctionFontFace =
        m_app.GetProfileString(kView, "FunctionFontFace", platform::codepage::FromUtf8("ＭＳ 明朝"));
    m_nFunctionFontSize = m_app.GetProfileInt(kView, "FunctionFontSize", kDefaultFunctionFontSize);
    m_bChatWanted = m_app.GetProfileInt(kView, "Chat", 0) != 0;
    m_bWatchWanted = m_app.GetProfileInt(kView, "Watch", 0) != 0;
}

void CMainFrame::SaveOwnSettings() {
    m_app.WriteProfileString(kSettings, "MainMacro", m_strMainMacro);
    if (m_pRecentMacroList) m_pRecentMacroList->WriteList(m_app);
    m_app.WriteProfileInt(kView, "FunctionGroup5", m_bFunctionGroup5 ? 1 : 0);
    m_app.WriteProfileString(kView, "FunctionFontFace", m_strFunctionFontFace);
    m_app.WriteProfileInt(kView, "FunctionFontSize", m_nFunctionFontSize);
    m_app.WriteProfileInt(kView, "Watch", m_bWatchWanted ? 1 : 0);
    m_app.WriteProfileInt(kSettings, "CustomizePage", m_nCustomizePage);
    m_app.WriteProfileInt(kView, "ToolTips", m_bToolTips ? 1 : 0);
    m_app.WriteProfileInt(kView, "Chat", m_bChatWanted ? 1 : 0);
}

void CMainFrame::ShowFromSavedPlacement() {
    RestoreWindowPlacement();
    OnUpdateFrameTitle();
}

void CMainFrame::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void CMainFrame::Close() {
    if (!m_app.SaveAllModified()) return;
    OnDestroy();
    m_bClosing = true;
    hide();
    m_loop.Quit(0);
}

void CMainFrame::PrepareSaveLayouts() {
    // The child-window walk goes from the top of the stack down; the restore, in reverse, opens the
    // top window last so that it comes back on top.
    const QList<QMdiSubWindow*> stack = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (auto* frame = qobject_cast<CMyChildFrame*>(*it)) frame->PrepareSaveLayout();
    }
}

void CMainFrame::RestoreActiveChildLayout(const std::array<int, 13>& layout) {
    if (auto* frame = qobject_cast<CMyChildFrame*>(m_mdiArea->activeSubWindow()))
        frame->RestoreLayout(layout);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The window is the application object's: it is hidden here and deleted at the end of the run.
    event->ignore();
    if (!m_bClosing) Close();
}

// ---- Status bar and the one-second timer ----------------------------------------------------------------

void CMainFrame::ShowStatusText(std::string_view text, int sound) {
    if (sound == SOUND_COMM_ERROR && !m_app.m_bPromptCommError) return;
    m_wndStatusBar->SetMessageText(text);
    if (sound >= 0) m_app.PlayEventSound(sound);
}

void CMainFrame::PlaySound(int sound) {
    if (sound == SOUND_COMM_ERROR && !m_app.m_bPromptCommError) return;
    if (sound >= 0) m_app.PlayEventSound(sound);
}

void CMainFrame::ShowStatusMessage(unsigned id, int sound) {
    ShowStatusText(resources::LoadString(id), sound);
}

void CMainFrame::LightReceiveLamp() {
    m_wndStatusBar->LightReceiveLamp();
}

void CMainFrame::LightSendLamp() {
    m_wndStatusBar->LightSendLamp();
}

void CMainFrame::SetLinePane(long line) {
    m_wndStatusBar->SetLinePane(line);
}

void CMainFrame::UpdateConnectTimePane() {
    m_wndStatusBar->UpdateConnectTimePane(GetActiveTerminal());
}

void CMainFrame::UpdateTotalTimePane(bool force) {
    m_wndStatusBar->UpdateTotalTimePane(GetActiveTerminal(), force);
}

void CMainFrame::UpdateClockPane(bool force) {
    m_wndStatusBar->UpdateClockPane(force);
}

void CMainFrame::ApplyStatusPanes() {
    m_wndStatusBar->ApplyStatusPanes();
}

void CMainFrame::OnShowLastLogout() {
    CKvlDoc* term = GetActiveTerminal();
    if (term && !term->m_bConnected && term->m_timeLastDisconnect != 0) {
        const StatusBarClock& clock = m_wndStatusBar->Clock();
        m_wndStatusBar->SetMessageText(
            FormatTime(resources::LoadString(17536), clock.toLocal(term->m_timeLastDisconnect)));
    } else {
        m_wndStatusBar->SetMessageText({});
    }
}

namespace {

// The terminal document a document window shows; null for other windows and none.
CKvlDoc* TerminalOf(QMdiSubWindow* window) {
    auto* frame = qobject_cast<CMyChildFrame*>(window);
    auto* source = frame ? dynamic_cast<TerminalDocumentSource*>(frame->GetDocument()) : nullptr;
    return source ? source->GetTerminalDocument() : nullptr;
}

}  // namespace

void CMainFrame::OnTimer(unsigned id) {
    if (id != IDT_MAINFRAME_TICK) return;
    if (CKvlDoc* term = GetActiveTerminal()) {
        if (term->m_bConnected) {
            term->Line().m_nConnectSeconds = static_cast<int>(
                ConnectedSeconds(m_wndStatusBar->Clock().tickMs(), term->Line().m_dwConnectTick));
            m_wndStatusBar->UpdateConnectTimePane(term);
            m_wndStatusBar->UpdateTotalTimePane(term, false);
        }
        if (AdvanceCarrierAdvice(term->m_bConnected, term->Line().m_nCarrierOnCheck,
                                 term->Line().m_nCarrierOffCheck) &&
            m_app.m_bPromptCDNotDetected) {
            CNoticeDlg advice(kIdsCarrierAdvice, this);
            advice.exec();
            SwitchPromptOff(advice.m_bDontShowAgain, m_app.m_bPromptCDNotDetected);
        }
    }
    m_wndStatusBar->UpdateClockPane(false);
    // The cancel of any print job ends every terminal's printer copy: the flag is one for all jobs.
    // A receive thread waiting for a comm event needs no nudge here: its poll never misses an event.
    if (g_bPrintUserAbort) EndTerminalPrintCopies();
}

void CMainFrame::EndTerminalPrintCopies() {
    // A document shown in several windows ends its copy once.
    std::vector<CKvlDoc*> ended;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
        CKvlDoc* term = TerminalOf(window);
        if (term == nullptr || !term->Emulator().m_bPrinting ||
            std::find(ended.begin(), ended.end(), term) != ended.end())
            continue;
        ended.push_back(term);
        term->Emulator().EndPrintCopy();
    }
}

CKvlDoc* CMainFrame::GetActiveTerminal() const {
    // The current window, not only while the main window has the focus: a modal dialog of its own
    // (the carrier advice among them) must not stop the timer's counting.
    return TerminalOf(m_mdiArea->currentSubWindow());
}

ActiveWindowState CMainFrame::ActiveStatusState() const {
    ActiveWindowState state;
    state.macroRunning = m_bMacroRunning;
    state.terminal = GetActiveTerminal();
    auto* frame = qobject_cast<CMyChildFrame*>(m_mdiArea->currentSubWindow());
    QWidget* view = frame ? frame->GetActiveView() : nullptr;
    if (view == nullptr) return state;
    state.hasView = true;
    if (auto* client = dynamic_cast<StatusBarClient*>(view)) {
        client->GetStatusCaret(&state.row, &state.column);
        state.hasCaret = true;
    } else if (state.terminal) {
        TerminalStatusCaret(*state.terminal, &state.row, &state.column);
        state.hasCaret = true;
    }
    return state;
}

void CMainFrame::OnIdleUpdate(int count) {
    if (count != 0) return;
    m_wndStatusBar->OnIdleUpdate(ActiveStatusState());
    UpdateMenuKind();
    // The tool bars' buttons and lists.
    UpdateToolBars();
    UpdateFunctionBar();
}
