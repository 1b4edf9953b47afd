/*
 * Each command id is tried first against three ranges (recent terminals, user tools, folders) and
 * then in a switch; OnCommand acts on it and OnUpdateCommand sets the state of its menu item. Both
 * return false for an id they don't know. Much of the work goes straight to m_app or m_main, while
 * the boxes go through std::function members, which the constructor fills and the handlers test
 * before calling. The commands that change the screen fonts end by setting m_bRefreshViews instead
 * of repainting at once.
 */
#include "app/ui/app_command_target.h"

#include <QApplication>
#include <QInputDialog>

#include "app/core/app_commands.h"
#include "app/core/kvl_app.h"
#include "app/customize/customize.h"
#include "app/ui/about_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/prompt_file_name.h"
#include "app/ui/qt_app_ui.h"
#include "app/ui/sentence_dlg.h"
#include "base/text_utils.h"
#include "gui/file_dialog.h"
#include "gui/font_dialog.h"
#include "gui/my_view.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "platform/help.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/term_draw.h"

namespace {

using namespace app_cmd;

constexpr unsigned kIdsOpenFile = 61440;      // the open box's title
constexpr unsigned kIdsHelpNotShown = 61703;  // "ヘルプを起動できませんでした。"

// Both ends belong to the range. An id's distance from the first one is its zero-based index in
// the recent list, which OnUpdateCommand and MenuList both count on.
bool IsRecentTerm(unsigned id) {
    return id >= ID_FILE_MRU_TERM1 && id <= ID_FILE_MRU_TERM_LAST;
}
bool IsUserTool(unsigned id) {
    return id >= ID_USER_TOOL_FIRST && id <= ID_USER_TOOL_LAST;
}
bool IsFolder(unsigned id) {
    return id >= ID_FOLDER_TERMINAL && id <= ID_FOLDER_MACRO;
}

}  // namespace

// The lambdas capture this and reach the application and the window through its references, so a
// copy of this object would still call through the one it was copied from.
CKvlAppCommands::CKvlAppCommands(CKvlApp& app, CMainFrame& main) : m_app(app), m_main(main) {
    promptOpenFile = [this](std::string& path) {
        return DoPromptFileName(m_app, path, kIdsOpenFile, OFN_HIDEREADONLY, true, nullptr, &m_main);
    };
    // The font is assigned only after OK, so on cancel the caller sees false and no new font is
    // written back.
    chooseFont = [this](LogFont& font, unsigned flags) {
        CMyFontDialog dialog(flags, font, &m_main, m_app.m_nPixelsPerInchY);
        if (dialog.DoModal() != CMyDialog::IDOK) return false;
        font = dialog.GetLogFont();
        return true;
    };
    // The list is not editable, so the answer is one of the names. It is turned back into an index
    // by its first match, which needs the names to differ; cancel gives -1.
    chooseNewKind = [this](const std::vector<std::string>& names) {
        QStringList items;
        for (const std::string& name : names) items << ToQString(name);
        bool ok = false;
        const QString chosen = QInputDialog::getItem(&m_main, QStringLiteral("新規作成"),
                                                     QStringLiteral("新規(&N):"), items, 0, false, &ok);
        return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
    };
    showAbout = [this] {
        CAboutDlg about(&m_main);
        about.exec();
    };
    // The program folder is converted to UTF-8 before the search. False, for no page found or a
    // nonzero result from showing it, makes OnHelp put up its message.
    showHelp = [this] {
        const std::string page =
            platform::help::FindHelpPage(platform::codepage::ToUtf8(m_app.m_strProgramDir));
        return !page.empty() && platform::help::ShowHelpPage(page) == 0;
    };
}

// True means the id belongs here, even when the user cancels the box or nothing could be done;
// false is kept for ids that match no range and no case.
bool CKvlAppCommands::OnCommand(unsigned id) {
    if (IsRecentTerm(id)) {
        m_app.OnOpenRecentTerm(id);
        return true;
    }
    if (IsUserTool(id)) {
        // The tool gets the path of the active document, or an empty string when no document is
        // active.
        AppDocument* doc = m_main.ActiveDocument();
        m_app.OnUserTool(id, doc ? doc->GetPathName() : std::string());
        return true;
    }
    if (IsFolder(id)) {
        m_app.OnFolderCommand(id);
        return true;
    }
    switch (id) {
        case ID_FILE_NEW:
        case ID_FILE_NEW_ALIAS:
            OnFileNew();
            return true;
        case ID_FILE_OPEN:
        case ID_FILE_OPEN_ALIAS:
            OnFileOpen();
            return true;
        case ID_FILE_SAVE_ALL:
            m_app.OnFileSaveAll();
            return true;
        case ID_WINDOW_CLOSE_ALL:
            m_app.OnCloseAll();
            return true;
        case ID_APP_EXIT:
            // As the window's close: the documents are asked, and the run ends when all agree.
            m_main.Close();
            return true;
        case ID_TOOLS_EXPLORER:
            m_app.OnToolsExplorer();
            return true;
        // The fixed font's dialog is limited to fixed-pitch fonts. The print font passes false as
        // its last argument, so choosing it neither recreates the view fonts nor refreshes the
        // views.
        case ID_CHANGE_FIXED_FONT:
            OnChangeFont(g_lfFont, CF_SCREENFONTS | CF_FIXEDPITCHONLY, true);
            return true;
        case ID_CHANGE_PROP_FONT:
            OnChangeFont(g_lfPropFont, CF_SCREENFONTS, true);
            return true;
        case ID_CHANGE_PRINT_FONT:
            OnChangeFont(g_lfPrintFont, CF_SCREENFONTS, false);
            return true;
        // The three choices are the pairs (false, false), (true, false) and (true, true) of
        // bPropFont and bPropFixed.
        case ID_SELECT_FIXED_FONT:
            OnSelectFont(false, false);
            return true;
        case ID_SELECT_PROP_FONT:
            OnSelectFont(true, false);
            return true;
        case ID_PROP_FONT_FIXED_WIDTH:
            OnSelectFont(true, true);
            return true;
        case customize::ID_PROP_FONT_WIDTH:
            OnPropFontWidth();
            return true;
        case ID_HELP:
            OnHelp();
            return true;
        case ID_APP_ABOUT:
            if (showAbout) showAbout();
            return true;
        default:
            return false;
    }
}

bool CKvlAppCommands::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (IsRecentTerm(id)) {
        // For the third id of the range the index is 2, so the item is enabled only when the list
        // exists, has at least three entries and the third isn't empty.
        const int index = static_cast<int>(id - ID_FILE_MRU_TERM1);
        ui.enabled = m_app.m_pRecentTermList && index < m_app.m_pRecentTermList->GetSize() &&
                     !(*m_app.m_pRecentTermList)[index].empty();
        return true;
    }
    if (IsUserTool(id)) {
        // The subtraction is unsigned but can't wrap, as IsUserTool has checked the lower end.
        // With three tools the offsets 0 to 2 are enabled.
        ui.enabled = id - ID_USER_TOOL_FIRST < m_app.m_aUserTools.size();
        return true;
    }
    if (IsFolder(id)) {
        ui.enabled = m_app.m_bCanUseExplorer;
        return true;
    }
    const TermViewSettings& fonts = TermSettings();
    switch (id) {
        case ID_FILE_NEW:
        case ID_FILE_NEW_ALIAS:
        case ID_FILE_OPEN:
        case ID_FILE_OPEN_ALIAS:
            ui.enabled = m_main.IsVisible();
            return true;
        case ID_FILE_SAVE_ALL:
            ui.enabled = m_app.CanSaveAll();
            return true;
        case ID_WINDOW_CLOSE_ALL:
            ui.enabled = !m_app.AllDocuments().empty();
            return true;
        case ID_TOOLS_EXPLORER:
            // The text is replaced with the application's own menu text, and a context menu shows
            // it without the mnemonic. The item is enabled only when a file manager command is
            // set.
            ui.text = m_app.m_strFileManagerMenu;
            if (ui.inContextMenu) StripMnemonic(*ui.text);
            ui.enabled = !m_app.m_strToolCommand[TOOL_FILEMANAGER].empty();
            return true;
        // OnSelectFont sets bPropFixed only together with bPropFont, so after any of its three
        // commands exactly one of these items is checked.
        case ID_SELECT_FIXED_FONT:
            ui.checked = !fonts.bPropFont;
            return true;
        case ID_SELECT_PROP_FONT:
            ui.checked = fonts.bPropFont && !fonts.bPropFixed;
            UpdatePropFontItem(ui);
            return true;
        case ID_PROP_FONT_FIXED_WIDTH:
            ui.checked = fonts.bPropFixed;
            UpdatePropFontItem(ui);
            return true;
        // These ids are claimed but their state is left as the caller set it.
        case ID_APP_EXIT:
        case ID_CHANGE_FIXED_FONT:
        case ID_CHANGE_PROP_FONT:
        case ID_CHANGE_PRINT_FONT:
        case customize::ID_PROP_FONT_WIDTH:
        case ID_HELP:
        case ID_APP_ABOUT:
            return true;
        default:
            return false;
    }
}

// Called after the check mark is set and changes only the enabled state: both conditions must
// hold, so a UTF-8 terminal in EMU_TTY still disables the item.
void CKvlAppCommands::UpdatePropFontItem(CommandUi& ui) const {
    // Only a terminal decides: with any other window, or none, the item stays as it is.
    if (const CKvlDoc* term = m_main.GetActiveTerminal())
        ui.enabled = term->m_nEmulation != EMU_TTY && term->m_nKanjiCode == KANJI_UTF8;
}

// The list for the menu that starts at firstId; any other id, or a missing recent list, gives an
// empty one.
std::vector<MenuListEntry> CKvlAppCommands::MenuList(unsigned firstId) const {
    std::vector<MenuListEntry> entries;
    if (firstId == ID_FILE_MRU_TERM1 && m_app.m_pRecentTermList) {
        const CRecentFileList& list = *m_app.m_pRecentTermList;
        for (int i = 0; i < list.GetSize(); ++i) {
            const std::string text = list.GetMenuText(i);
            // An empty entry is skipped without renumbering the rest: with entries 0 and 2 filled,
            // the ids are the first and the first plus 2, so each id still leads to its own entry.
            if (!text.empty())
                entries.push_back({ID_FILE_MRU_TERM1 + static_cast<unsigned>(i), ToQString(text)});
        }
    } else if (firstId == ID_USER_TOOL_FIRST) {
        // The cap holds even if more tools are configured, which keeps the ids from running on
        // past kMaxUserTools entries.
        for (std::size_t i = 0; i < m_app.m_aUserTools.size() && i < kMaxUserTools; ++i)
            entries.push_back(
                {ID_USER_TOOL_FIRST + static_cast<unsigned>(i), ToQString(m_app.m_aUserTools[i].m_strMenu)});
    }
    return entries;
}

void CKvlAppCommands::OnFileNew() {
    if (!m_main.IsVisible()) return;
    // The templates whose kind has its windows; the user chooses when there are several.
    std::vector<AppDocTemplate*> makers;
    std::vector<std::string> names;
    for (AppDocTemplate* tmpl : m_app.Templates()) {
        // Only a CMyDocTemplate can be turned down here; a template of another type gives a null
        // pointer and is kept.
        auto* own = dynamic_cast<CMyDocTemplate*>(tmpl);
        if (own && !own->CanCreateDocuments()) continue;
        makers.push_back(tmpl);
        names.push_back(tmpl->GetDocString(AppDocTemplate::fileNewName));
    }
    if (makers.empty()) return;
    int chosen = 0;
    // A single maker is used without asking. Names and makers are filled in pairs, so the index
    // chosen among the names fits the makers; it is range-checked because the callback can be
    // replaced.
    if (makers.size() > 1) {
        chosen = chooseNewKind ? chooseNewKind(names) : -1;
        if (chosen < 0 || chosen >= static_cast<int>(makers.size())) return;
    }
    makers[static_cast<std::size_t>(chosen)]->OpenDocumentFile({});
}

void CKvlAppCommands::OnFileOpen() {
    if (!m_main.IsVisible()) return;
    std::string path;
    if (!promptOpenFile || !promptOpenFile(path) || path.empty()) return;
    m_app.OpenDocumentFile(path);
}

// The font is one of the shared globals, changed in place by chooseFont. The view fonts are
// recreated before the refresh is requested, so the views are refreshed with the new ones.
void CKvlAppCommands::OnChangeFont(LogFont& font, unsigned flags, bool rebuildViews) {
    if (!chooseFont || !chooseFont(font, flags)) return;
    if (!rebuildViews) return;
    CMyView::CreateFonts();
    m_app.m_bRefreshViews = true;
}

void CKvlAppCommands::OnPropFontWidth() {
    // The dialog works on a local copy, so cancel leaves the global width alone. The width is
    // clamped on the way in and again on the way out, since either the stored or the chosen value
    // may be out of range.
    int width = customize::ClampPropFontWidth(g_nPropFontWidth);
    if (chooseFontWidth) {
        if (!chooseFontWidth(width)) return;
    } else {
        // A hidden main window is not used as the parent.
        CPropFontWidth dialog(width, m_main.isVisible() ? &m_main : nullptr);
        if (dialog.exec() != QDialog::Accepted) return;
        width = dialog.m_nWidth;
    }
    g_nPropFontWidth = customize::ClampPropFontWidth(width);
    CMyView::CreateFonts();
    m_app.m_bRefreshViews = true;
}

// Only the choice between existing fonts changes, so CreateFonts isn't needed here.
void CKvlAppCommands::OnSelectFont(bool prop, bool fixedWidth) {
    TermViewSettings& fonts = TermSettings();
    fonts.bPropFont = prop;
    fonts.bPropFixed = fixedWidth;
    // The views repaint at the next idle moment.
    m_app.m_bRefreshViews = true;
}

void CKvlAppCommands::OnHelp() {
    if (showHelp && showHelp()) return;
    m_app.Ui().MessageBox(resources::LoadString(kIdsHelpNotShown), MessageButtons::kOk,
                          MessageIcon::kExclamation);
}
