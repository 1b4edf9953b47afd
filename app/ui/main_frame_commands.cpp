// The main window's menus, keys and command route, its own commands (the window menu, the logs), the
// active window and the files dropped on it.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "app/core/app_commands.h"
#include "app/core/kvl_app.h"
#include "app/ui/app_command_target.h"
#include "app/ui/sentence_dlg.h"
#include "app/ui/main_frame.h"
#include "base/strings.h"
#include "editor/ui/log_window.h"
#include "editor/ui/mac_window.h"
#include "editor/ui/select_terminal_dlg.h"
#include "editor/ui/text_context_menu.h"
#include "editor/ui/text_window.h"
#include "gui/sentence_menu.h"
#include "gui/child_frame.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_routes.h"
#include "terminal/terminal_source.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_context_menu.h"

namespace {

// A command enters through RouteCommand or UpdateCommand, which build a route from the active
// view, its document and its frame to the main window and the application's commands. OnCommand
// and OnUpdateCommand are the main window's own stop on that route and pass what they don't know
// to the macro and bar handlers. The menus and shortcuts in force follow the kind of the active
// view, so OnSubWindowActivated has to refresh them when the current window changes. The phrases
// in m_arrSentences feed the menu entries, the insertion into a view and the sending to a terminal
// line.
constexpr unsigned kIdsLogFilter = 16452;
constexpr unsigned kIdsTerminalLogFilter = 16453;
constexpr unsigned kIdsTodayLogMissing = 18226;
constexpr unsigned ID_TERM_OPEN_TODAY_LOG = 32815;

// Goes by way of UTF-16; dropEvent needs it because OnDropFiles takes paths as byte strings, not
// as QString.
std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

// The document windows that are not minimised, in the order they were made.
std::vector<QMdiSubWindow*> NormalWindows(QMdiArea& area) {
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::CreationOrder)) {
        // A hidden window is left out as well, so that TileWindows reserves no cell that would
        // look empty. Maximised windows stay in the list.
        if (sub->isVisible() && !sub->isMinimized()) windows.push_back(sub);
    }
    return windows;
}

}  // namespace

// ---- The active window ---------------------------------------------------------------------------------

CMyChildFrame* CMainFrame::GetActiveChildFrame() const {
    // The current window, not only while the main window has the focus: a box the window opens must not
    // change what its commands reach.
    return qobject_cast<CMyChildFrame*>(m_mdiArea->currentSubWindow());
}

// Null without a current window, and also when the current window is not a CMyChildFrame, since
// the cast then fails.
QWidget* CMainFrame::GetActiveChildView() const {
    CMyChildFrame* frame = GetActiveChildFrame();
    return frame ? frame->GetActiveView() : nullptr;
}

// The first cast that succeeds decides, so a view class derived from another one tested here must
// come before its base. The result is -1 both without a view and for a view of another class.
int CMainFrame::GetActiveViewKind() const {
    QWidget* view = GetActiveChildView();
    if (qobject_cast<CKvlView*>(view)) return DOCKIND_TERMINAL;
    if (qobject_cast<CTextView*>(view)) return DOCKIND_TEXT;
    if (qobject_cast<CMacView*>(view)) return DOCKIND_MACRO;
    if (qobject_cast<CLogView*>(view)) return DOCKIND_LOG;
    return -1;
}

AppDocument* CMainFrame::ActiveDocument() const {
    CMyChildFrame* frame = GetActiveChildFrame();
    return frame ? frame->GetDocument() : nullptr;
}

// Remembers the terminal so that OnSubWindowActivated can tell a real change from a move between
// windows of the same terminal. The pointer is null when no terminal is active, and the panes and
// the callback are then given that null.
void CMainFrame::OnActiveTerminalChanged() {
    CKvlDoc* term = GetActiveTerminal();
    m_pShownTerminal = term;
    m_wndStatusBar->UpdateConnectTimePane(term);
    m_wndStatusBar->UpdateTotalTimePane(term, false);
    if (m_logArchives.activeTerminalChanged) m_logArchives.activeTerminalChanged(term);
}

void CMainFrame::OnSubWindowActivated() {
    UpdateMenuKind();
    // The tool bars of the window's kind; none without a window.
    SwitchToolBars(GetActiveViewKind() + 1);
    UpdateBarsForKind();
    if (GetActiveTerminal() != m_pShownTerminal) OnActiveTerminalChanged();
}

// ---- Menus, keys and the route -------------------------------------------------------------------------

void CMainFrame::BuildMenus() {
    // The menus and shortcuts of every kind are made once, here. Later switches only show or hide
    // them, so no menu has to be rebuilt when another window becomes active.
    for (int k = 0; k < kMenuKindCount; ++k) {
        const auto kind = static_cast<MenuKind>(k);
        for (const MenuItem& popup : MainMenus(kind))
            m_menus[k].push_back(CreateCommandMenu(popup, *this, this));
        for (const Accelerator& accelerator : MainAccelerators(kind)) {
            auto* action = new QAction(this);
            action->setShortcut(accelerator.key);
            action->setShortcutContext(Qt::WindowShortcut);
            // Copied into the lambda by value, because the accelerator it comes from is gone by
            // the time the key is pressed.
            const unsigned id = accelerator.command;
            connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
            m_accelerators[k].push_back(action);
        }
    }
    for (QMenu* menu : m_menus[static_cast<int>(m_menuKind)]) menuBar()->addMenu(menu);
    // A shortcut works only while its action is added to a widget, and being a child of the window
    // is not enough. Adding just this kind's actions therefore keeps the keys of the other kinds
    // silent, even where two kinds use the same key.
    addActions(QList<QAction*>(m_accelerators[static_cast<int>(m_menuKind)].begin(),
                               m_accelerators[static_cast<int>(m_menuKind)].end()));
}

void CMainFrame::UpdateMenuKind() {
    const int view = GetActiveViewKind();
    // A macro window has no case of its own here and gets the menus used when there is no window.
    const MenuKind kind = view == DOCKIND_TERMINAL ? MenuKind::kTerminal
                          : view == DOCKIND_TEXT   ? MenuKind::kText
                          : view == DOCKIND_LOG    ? MenuKind::kLog
                                                   : MenuKind::kNoWindow;
    // The early return makes the call cheap, so MenuItemOf and the context menus can make it
    // before each use.
    if (kind == m_menuKind) return;
    // The old actions must go before m_menuKind changes, because m_menuKind is the index that
    // finds them. With the order reversed, the old kind's keys would stay active beside the new
    // ones.
    for (QAction* action : m_accelerators[static_cast<int>(m_menuKind)]) removeAction(action);
    m_menuKind = kind;
    // The pop-ups stay this window's; the bar only stops showing them.
    menuBar()->clear();
    for (QMenu* menu : m_menus[static_cast<int>(kind)]) menuBar()->addMenu(menu);
    for (QAction* action : m_accelerators[static_cast<int>(kind)]) addAction(action);
}

std::vector<QMenu*> CMainFrame::ShownMenus() const {
    return m_menus[static_cast<int>(m_menuKind)];
}

// Searches the shown menus and their submenus with a stack instead of recursion. The last menu
// pushed is looked at first: with menus A, B and C, C and all its submenus are searched before B.
// This matters when a command stands in more than one menu, as the first visible match is
// returned.
QAction* CMainFrame::MenuItemOf(unsigned id) {
    UpdateMenuKind();
    std::vector<QMenu*> pending = ShownMenus();
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        // Refreshed before its actions are read, so that the visibility test below sees the
        // present state and not that of the last time the menu was open.
        UpdateCommandMenu(*menu);
        for (QAction* action : menu->actions()) {
            if (QMenu* sub = action->menu()) {
                pending.push_back(sub);
            } else if (CommandIdOf(action) == id && action->isVisible()) {
                return action;
            }
        }
    }
    return nullptr;
}

QMenu* CMainFrame::TerminalContextMenu() {
    // Made on first use and then kept. The leading :: is needed, because the member function of
    // the same name hides the free function that supplies the items.
    if (!m_contextMenu) m_contextMenu = CreateCommandMenu(::TerminalContextMenu(), *this, this, true);
    return m_contextMenu;
}

namespace {

// The view's window (and pane) becomes the active one, so that a context menu's commands reach it.
void ActivateViewOf(QMdiArea& area, QWidget& view) {
    // The search starts at the view's parent and ends at the first CMyChildFrame. A view outside
    // such a frame changes nothing.
    for (QWidget* w = view.parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CMyChildFrame*>(w)) {
            area.setActiveSubWindow(frame);
            // Activating the window is not enough: Route asks the frame for its active view, so in
            // a frame with several panes the commands could otherwise reach the wrong one.
            frame->SetActiveView(&view);
            break;
        }
    }
}

}  // namespace

void CMainFrame::ShowTerminalContextMenu(QWidget& view, QPoint globalPos) {
    ActivateViewOf(*m_mdiArea, view);
    UpdateMenuKind();
    // popup returns at once and the chosen command comes later, so the window and view activated
    // above have to stay active after this method ends.
    TerminalContextMenu()->popup(globalPos);
}

QMenu* CMainFrame::TextContextMenu() {
    if (!m_textContextMenu) m_textContextMenu = CreateCommandMenu(::TextContextMenu(), *this, this, true);
    return m_textContextMenu;
}

void CMainFrame::ShowTextContextMenu(QWidget& view, QPoint globalPos) {
    ActivateViewOf(*m_mdiArea, view);
    UpdateMenuKind();
    TextContextMenu()->popup(globalPos);
}

void CMainFrame::SendTextToTerminal(std::string text) {
    const std::vector<CKvlDoc*> terminals = GetLineHost().Routes().Documents();
    if (terminals.empty()) return;
    CSelectTerminalDlg box(terminals, this);
    // exec runs its own event loop, so lines and documents can change before it returns. That is
    // why the list of terminals is fetched a second time below.
    if (box.exec() != CSelectTerminalDlg::IDOK || !box.m_pChosen) return;
    // While the box was up the chosen terminal may have closed its line or gone altogether.
    const std::vector<CKvlDoc*> still = GetLineHost().Routes().Documents();
    // The chosen pointer may be stale here, so it is only compared with the current list and not
    // followed until it has been found there.
    if (std::find(still.begin(), still.end(), box.m_pChosen) == still.end()) return;
    box.m_pChosen->SendText(std::move(text), false, false);
}

// Tests the same list that SendTextToTerminal offers, so a yes here means that its box would have
// something to show.
bool CMainFrame::CanSendTextToTerminal() const {
    return !GetLineHost().Routes().Documents().empty();
}

bool CMainFrame::InsertSentence(unsigned id) {
    // An id below ID_SENTENCE_FIRST wraps round to a very large index, which the size test then
    // refuses.
    const std::size_t index = id - ID_SENTENCE_FIRST;
    auto* view = qobject_cast<CComView*>(GetActiveChildView());
    // False tells the route that the id was not handled here, unlike the window list commands,
    // which return true even when they find no window.
    if (!view || index >= m_arrSentences.size()) return false;
    view->InsertText(m_arrSentences[index]);
    view->update();
    return true;
}

// The targets are added from the innermost outwards: view, document, frame, main window,
// application. A view or document that is not a CommandTarget makes the cast give null, and that
// null is what Add receives. The route holds plain pointers and owns none of them, so it must not
// be kept beyond one command.
CommandRoute CMainFrame::Route() {
    CommandRoute route;
    if (CMyChildFrame* frame = GetActiveChildFrame()) {
        route.Add(dynamic_cast<CommandTarget*>(frame->GetActiveView()));
        route.Add(dynamic_cast<CommandTarget*>(frame->GetDocument()));
        route.Add(frame);
    }
    route.Add(this);
    route.Add(m_appCommands.get());
    return route;
}

bool CMainFrame::RouteCommand(unsigned id) {
    // The route is made anew for each command: the command before may have closed a window.
    return Route().Execute(id);
}

bool CMainFrame::UpdateCommand(unsigned id, CommandUi& ui) {
    return Route().Update(id, ui);
}

// The first id of a range names the list that is wanted. Each entry's id is that first id plus its
// position, and OnCommand and OnRecentMacro subtract it again to find the item.
std::vector<MenuListEntry> CMainFrame::MenuList(unsigned firstId) {
    if (firstId == ID_SENTENCE_FIRST) {
        std::vector<MenuListEntry> entries;
        for (std::size_t i = 0; i < m_arrSentences.size() && i < static_cast<std::size_t>(kSentenceMenuMax); ++i)
            entries.push_back({ID_SENTENCE_FIRST + static_cast<unsigned>(i),
                               ToQString(SentenceMenuText(m_arrSentences[i], static_cast<int>(i), true))});
        return entries;
    }
    if (firstId == ID_MACRO_MRU_FIRST) {
        std::vector<MenuListEntry> entries;
        for (int i = 0; m_pRecentMacroList && i < m_pRecentMacroList->GetSize(); ++i) {
            const std::string text = m_pRecentMacroList->GetMenuText(i);
            // An empty entry is skipped but its number is not given to the next one. If entry 1 is
            // empty, entries 0 and 2 still get the first id plus 0 and plus 2, so OnRecentMacro
            // opens the right file.
            if (!text.empty()) entries.push_back({ID_MACRO_MRU_FIRST + static_cast<unsigned>(i), ToQString(text)});
        }
        return entries;
    }
    if (firstId != ID_WINDOW_FIRST_CHILD) return m_appCommands->MenuList(firstId);
    std::vector<MenuListEntry> entries;
    int n = 0;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (n == kWindowListMax) break;
        QString title = sub->windowTitle();
        // A single '&' would mark a shortcut letter in the menu. The third window with the title
        // R&D becomes "&3 R&&D", which shows as 3 R&D with the 3 as its key.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The title is filled in after the number, so a percent sign and digit within a title are
        // not taken for a place to fill.
        entries.push_back({ID_WINDOW_FIRST_CHILD + static_cast<unsigned>(n),
                           QStringLiteral("&%1 %2").arg(n + 1).arg(title),
                           sub == m_mdiArea->currentSubWindow()});
        ++n;
    }
    return entries;
}

bool CMainFrame::OnCommand(unsigned id) {
    // The id ranges are tested before the switch because their entries come from lists and have no
    // case labels.
    if (id >= ID_SENTENCE_FIRST && id < ID_SENTENCE_FIRST + kSentenceMenuMax) return InsertSentence(id);
    if (id >= ID_WINDOW_FIRST_CHILD && id < ID_WINDOW_FIRST_CHILD + kWindowListMax) {
        // Must use the same order as MenuList; otherwise the number in the menu would activate a
        // different window.
        const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList(QMdiArea::CreationOrder);
        const qsizetype index = static_cast<qsizetype>(id - ID_WINDOW_FIRST_CHILD);
        if (index < windows.size()) {
            QMdiSubWindow* sub = windows[index];
            if (sub->isMinimized()) sub->showNormal();
            m_mdiArea->setActiveSubWindow(sub);
        }
        // An id in the range counts as handled even when its window is gone, so it goes no further
        // along the route.
        return true;
    }
    switch (id) {
        case ID_WINDOW_NEW:
            if (AppDocument* doc = ActiveDocument()) {
                const std::vector<AppDocTemplate*>& templates = m_app.Templates();
                // The document kind is the index into the templates. A negative kind would become
                // a huge number in this cast and fail the size test below.
                const auto kind = static_cast<std::size_t>(doc->GetDocKind());
                if (kind < templates.size() && templates[kind]) templates[kind]->CreateFrameForDocument(doc);
            }
            return true;
        case ID_WINDOW_CASCADE:
            m_mdiArea->cascadeSubWindows();
            return true;
        case ID_WINDOW_TILE_HORZ:
            TileWindows(false);
            return true;
        case ID_WINDOW_TILE_VERT:
            TileWindows(true);
            return true;
        case ID_WINDOW_ARRANGE:
            ArrangeIcons();
            return true;
        case ID_FILE_OPEN_LOG:
            OnFileOpenLog();
            return true;
        case ID_TERM_OPEN_TODAY_LOG:
            OnOpenTodayLog();
            return true;
        case ID_LOG_COMPRESS:
        case ID_LOG_UNCOMPRESS:
            return OnLogArchiveCommand(id == ID_LOG_COMPRESS);
        case customize::ID_CUSTOMIZE:
            ShowCustomizeSheet(*this, this);
            return true;
        case customize::ID_EDIT_PHRASES:
            OpenSentenceDlg();
            return true;
        default:
            // The bars are asked only when the macro commands don't know the id; if both decline,
            // the false lets the route go on.
            return OnMacroCommand(id) || OnBarCommand(id);
    }
}

// The counterpart of OnCommand: true means that this window answers for the id, even where ui is
// left as it came.
bool CMainFrame::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (id >= ID_SENTENCE_FIRST && id < ID_SENTENCE_FIRST + kSentenceMenuMax) {
        ui.enabled = qobject_cast<CComView*>(GetActiveChildView()) != nullptr &&
                     id - ID_SENTENCE_FIRST < m_arrSentences.size();
        return true;
    }
    if (id >= ID_WINDOW_FIRST_CHILD && id < ID_WINDOW_FIRST_CHILD + kWindowListMax) return true;
    const bool anyWindow = !m_mdiArea->subWindowList().isEmpty();
    switch (id) {
        case ID_WINDOW_NEW:
            ui.enabled = ActiveDocument() != nullptr;
            return true;
        case ID_WINDOW_CASCADE:
        case ID_WINDOW_TILE_HORZ:
        case ID_WINDOW_TILE_VERT:
        case ID_WINDOW_ARRANGE:
            ui.enabled = anyWindow;
            return true;
        case ID_FILE_OPEN_LOG:
            ui.enabled = isVisible();
            return true;
        case ID_TERM_OPEN_TODAY_LOG: {
            const CKvlDoc* term = GetActiveTerminal();
            ui.enabled = term && term->m_nLogMode != 0;
            return true;
        }
        case customize::ID_CUSTOMIZE:
        case customize::ID_EDIT_PHRASES:
            return true;
        case ID_LOG_COMPRESS:
        case ID_LOG_UNCOMPRESS: {
            const bool compress = id == ID_LOG_COMPRESS;
            const LogArchiveDialogs& d = m_logArchives;
            const bool open = d.isOpen && d.isOpen(compress);
            const bool loaded = d.libraryLoaded && d.libraryLoaded();
            // An open box keeps the command enabled without a terminal, so that it can still be
            // closed. Opening one needs an active terminal and the open callback, and both cases
            // need the library to be loaded.
            ui.enabled = loaded && (open || (GetActiveTerminal() != nullptr && d.open));
            ui.checked = open;
            return true;
        }
        default:
            return OnUpdateMacroCommand(id, ui) || OnUpdateBarCommand(id, ui);
    }
}

// One command both opens and closes the box. Each callback may be unset and is tested before it is
// called; the result is true even if nothing could be done.
bool CMainFrame::OnLogArchiveCommand(bool compress) {
    const LogArchiveDialogs& d = m_logArchives;
    if (d.isOpen && d.isOpen(compress)) {
        if (d.close) d.close(compress);
    } else if (CKvlDoc* term = GetActiveTerminal(); term && d.libraryLoaded && d.libraryLoaded() && d.open) {
        d.open(compress, *term);
    }
    return true;
}

void CMainFrame::TileWindows(bool sideBySide) {
    std::vector<QMdiSubWindow*> windows = NormalWindows(*m_mdiArea);
    if (windows.empty()) return;
    const QRect area = m_mdiArea->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[static_cast<std::size_t>(i)];
        // Restored first, so that the cell set below applies to a normal window and not to a
        // maximised one.
        if (sub->isMaximized()) sub->showNormal();
        QRect cell;
        if (sideBySide) {
            // Both edges are computed from the full width, so rounding leaves no gap and no unused
            // strip. A width of 1000 with three windows gives edges 0, 333, 666 and 1000, thus
            // widths of 333, 333 and 334.
            const int x0 = area.width() * i / n;
            const int x1 = area.width() * (i + 1) / n;
            cell = QRect(x0, 0, x1 - x0, area.height());
        } else {
            const int y0 = area.height() * i / n;
            const int y1 = area.height() * (i + 1) / n;
            cell = QRect(0, y0, area.width(), y1 - y0);
        }
        sub->setGeometry(cell);
    }
}

void CMainFrame::ArrangeIcons() {
    // The minimised windows in a row along the bottom of the area, from the left.
    const QRect area = m_mdiArea->viewport()->rect();
    int x = 0;
    int y = area.bottom();
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isMinimized()) continue;
        const QSize size = sub->size();
        // A new row starts when the window would pass the right edge. The test for x > 0 lets a
        // window wider than the area stay in a row that is still empty, instead of leaving that
        // row blank.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        // QRect's bottom is the last row inside the area, hence the + 1. In an area 600 high, y
        // starts at 599 and a window 30 high is placed at 570, filling rows 570 to 599.
        sub->move(x, y - size.height() + 1);
        x += size.width();
    }
}

// ---- Dropped files ---------------------------------------------------------------------------------------

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt sends no drop event, so a drag that carries no URLs is refused
    // here.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // URLs that are not local files are passed over. If none is left, OnDropFiles gets an empty
    // list and opens nothing.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(ToCp932(url.toLocalFile()));
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
    // The callback takes a single file only. Several files, or one file without a callback, are
    // opened directly one by one.
    if (paths.size() == 1 && m_dropOneFile) {
        m_dropOneFile(paths.front());
        return;
    }
    for (const std::string& path : paths) m_app.OpenDocumentFile(path);
}

// ---- Logs ------------------------------------------------------------------------------------------------

std::string CMainFrame::OpenLogFilter() const {
    const CKvlDoc* term = GetActiveTerminal();
    if (!term) return std::string(resources::LoadString(kIdsLogFilter));
    const AppDocument* doc = ActiveDocument();
    // The terminal's file name up to its first '.', or the window's title while it has no file.
    std::string name =
        doc && !doc->GetPathName().empty() ? GetFileNamePart(doc->GetPathName()) : term->GetTitle();
    // For "a.b.txt" this leaves "a". Without a '.', find returns npos and substr keeps the whole
    // name.
    name = name.substr(0, name.find('.'));
    return FormatMessageText(resources::LoadString(kIdsTerminalLogFilter), name,
                             GetFileNamePart(term->m_strLogName));
}

void CMainFrame::OnFileOpenLog() {
    if (!isVisible()) return;
    std::string folder = m_app.MakeLogPath("");
    // Drops the closing slash, so "/logs/" becomes "/logs", but the root "/" alone is kept.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::vector<FileFilter> filters = ParseFilterString(OpenLogFilter());
    int index = m_app.m_nOpenLogFilterIndex;
    std::string path;
    // When set, promptOpenLog takes the place of the file box. It fills in path and index by
    // reference, and false means cancelled.
    if (promptOpenLog) {
        if (!promptOpenLog(path, filters, folder, index)) return;
    } else {
        CMySortFileDialog box(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, {}, {}, filters, this,
                              m_app.m_bUseCustomTemplate);
        box.m_strInitialDir = folder;
        box.m_nFilterIndex = index;
        if (box.DoModal() != CMySortFileDialog::IDOK) return;
        path = box.GetPathName();
        index = box.FilterIndex();
    }
    // Stored only after the choice is confirmed, so a cancelled box leaves the remembered filter
    // as it was.
    m_app.m_nOpenLogFilterIndex = index;
    if (!path.empty()) m_app.OpenDocumentFile(path);
}

void CMainFrame::OnOpenTodayLog() {
    const CKvlDoc* term = GetActiveTerminal();
    // The same condition as in OnUpdateCommand, tested again because a command can arrive without
    // its menu item having been updated first.
    if (!term || term->m_nLogMode == 0) return;
    const std::string path = term->GetLogFileName(0);
    if (path.empty()) return;
    if (!platform::fs::Exists(path)) {
        m_app.Ui().MessageBox(FormatMessageText(resources::LoadString(kIdsTodayLogMissing), path),
                              MessageButtons::kOk, MessageIcon::kExclamation);
        return;
    }
    m_app.OpenDocumentFile(path);
}

// ---- The short phrases ------------------------------------------------------------------------------

void CMainFrame::OpenSentenceDlg() {
    // There is at most one phrase box; asking for it again brings the existing one to the front.
    if (m_pSentenceDlg) {
        m_pSentenceDlg->raise();
        m_pSentenceDlg->activateWindow();
        return;
    }
    m_pSentenceDlg = new CSentenceDlg(m_arrSentences, this);
    m_pSentenceDlg->setAttribute(Qt::WA_DeleteOnClose);
    m_pSentenceDlg->m_send = [this](int index) { OnSendSentence(index); };
    // Qt deletes the box when it closes because of WA_DeleteOnClose, so the pointer has to be
    // cleared then. Otherwise the next call would raise a deleted box.
    m_pSentenceDlg->m_closed = [this] { m_pSentenceDlg = nullptr; };
    m_pSentenceDlg->show();
}

bool CMainFrame::OnSendSentence(int index) {
    if (index < 0 || index >= static_cast<int>(m_arrSentences.size())) return false;
    CKvlDoc* terminal = GetActiveTerminal();
    if (!terminal || !terminal->IsLineOpen()) return false;
    // Converted at each send and not in advance, because the bytes depend on the m_bSendCrLf
    // setting of the terminal that receives them.
    const std::string bytes = TerminalKeyBytes(m_arrSentences[static_cast<std::size_t>(index)], terminal->m_bSendCrLf);
    terminal->Line().SendLineString(bytes.data(), static_cast<int>(bytes.size()), 0);
    return true;
}
