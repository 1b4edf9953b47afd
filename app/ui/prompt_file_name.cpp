/*
 * Runs the open and save boxes for documents and turns the user's choice into a path. An open box
 * gets a filter and a folder mask for each kind that has them, and a save box gets just the filter
 * of its template. The starting folder comes from the folder pair of the kind, picked by the
 * folder set in use. After OK, the chosen filter number drives the rest: it is remembered,
 * switches the external program of that kind on or off, and supplies a missing extension.
 */
#include "app/ui/prompt_file_name.h"

#include <array>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/ui/qt_app_ui.h"
#include "base/profile.h"
#include "base/strings.h"
#include "gui/file_dialog.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "resources/string_table.h"

namespace {

constexpr char kSettings[] = "Settings";
constexpr unsigned kIdsOpenFileIndex = 1684;
constexpr unsigned kIdsAllFilter = 61442;

const FolderPair& KindFolders(CKvlApp& app, DocKind kind) {
    switch (kind) {
        case DOCKIND_TERMINAL:
            return app.m_strTermDir;
        case DOCKIND_TEXT:
            return app.m_strTextDir;
        case DOCKIND_MACRO:
            return app.m_strMacroDir;
        case DOCKIND_LOG:
            break;
    }
    return app.m_strLogDir;
}

std::string KindFolder(CKvlApp& app, DocKind kind) {
    // The second folder of the pair is used for set 1 alone; any other value falls back to the
    // first.
    return KindFolders(app, kind)[app.m_nDirSet == 1 ? 1 : 0];
}

std::string KindDocString(DocKind kind, CMyDocTemplate::DocStringIndex index) {
    // A temporary template without an application object is enough, since the strings depend on
    // the kind alone.
    return CMyDocTemplate(kind).GetDocString(index);
}

}  // namespace

std::string GetTemplateFolder(CKvlApp& app, DocKind kind) {
    const std::string folder = KindFolder(app, kind);
    // Stop here, or the "*" would be combined with no folder and the result would no longer mean
    // "none set".
    if (folder.empty()) return {};
    // Combining expands the environment variables and ends the folder with exactly one separator.
    std::string path = GetFolderPart(CombineFolderFile("*", folder));
    if (path.size() > 1) path.pop_back();
    return path;
}

bool DoPromptFileName(CKvlApp& app, std::string& fileName, unsigned titleId, unsigned flags, bool open,
                      const CMyDocTemplate* tmpl, QWidget* owner) {
    std::vector<FileFilter> filters;
    std::array<std::string, 5> masks;
    std::string defaultExtension;
    std::string initialDir;
    int filterIndex = 1;
    int mode = 0;
    if (open) {
        if (tmpl) {
            // Filter numbers start at 1 and kinds at 0, so the text kind (1) selects filter 2.
            filterIndex = tmpl->GetDocKind() + 1;
            if (!app.m_bUseCustomTemplate) initialDir = GetTemplateFolder(app, tmpl->GetDocKind());
        } else {
            filterIndex = GetProfileIntById(app, kSettings, kIdsOpenFileIndex, 1);
            // A remembered number outside 1 to 4, such as 5 for all files, has no kind and so
            // leaves the starting folder empty.
            if (!app.m_bUseCustomTemplate && filterIndex >= 1 && filterIndex <= 4)
                initialDir = GetTemplateFolder(app, static_cast<DocKind>(filterIndex - 1));
        }
        // The program has one template of each kind, registered in kind order.
        for (DocKind kind : {DOCKIND_TERMINAL, DOCKIND_TEXT, DOCKIND_MACRO, DOCKIND_LOG}) {
            const std::string name = KindDocString(kind, CMyDocTemplate::filterName);
            const std::string ext = KindDocString(kind, CMyDocTemplate::filterExt);
            if (name.empty() || ext.empty()) continue;
            const std::string folder = KindFolder(app, kind);
            // Indexed by the position the filter is about to take, so that mask and filter stay
            // paired even after a kind was skipped.
            if (!folder.empty()) masks[filters.size()] = CombineFolderFile("*", folder);
            filters.push_back({name, "*" + ext});
        }
        mode = 2;
    } else if (tmpl) {
        const std::string name = tmpl->GetDocString(CMyDocTemplate::filterName);
        defaultExtension = tmpl->GetDocString(CMyDocTemplate::filterExt);
        if (!name.empty() && !defaultExtension.empty()) filters.push_back({name, "*" + defaultExtension});
        // Unlike the open box, a save box starts in the folder of its kind even with the custom
        // template on.
        initialDir = GetTemplateFolder(app, tmpl->GetDocKind());
    }
    // Added last, so that with all four kinds present it is number 5, which the tests for 1 to 4
    // below leave out.
    filters.push_back({std::string(resources::LoadString(kIdsAllFilter)), "*.*"});

    // A name the caller gives is the box's suggestion (a save box's name made from the title).
    CMySortFileDialog dialog(flags | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, open, defaultExtension, fileName,
                             filters, owner, app.m_bUseCustomTemplate);
    dialog.setWindowTitle(LoadQString(titleId));
    dialog.m_nFilterIndex = filterIndex;
    dialog.m_strInitialDir = initialDir;
    dialog.m_nDialogMode = mode;
    if (mode == 2) {
        dialog.m_aTypeFolderMask = masks;
        dialog.m_aUseTool = {0, app.m_bToolEnable[TOOL_TEXT] ? 1 : 0, app.m_bToolEnable[TOOL_MACRO] ? 1 : 0,
                             app.m_bToolEnable[TOOL_LOG] ? 1 : 0, 0};
    }
    // Cancelling returns before anything is written: the caller's name, the remembered filter and
    // the program switches keep their values.
    if (dialog.DoModal() != CMySortFileDialog::IDOK) return false;

    const int chosen = dialog.FilterIndex();
    if (open && tmpl == nullptr)
        app.WriteProfileInt(kSettings, resources::LoadString(kIdsOpenFileIndex), chosen);
    if (mode == 2 && chosen >= 2 && chosen <= 4) {
        const int tool = chosen - 2;  // text, macro, log
        // A kind without a command ends up switched off whatever the box says. Filter 3, for
        // example, gives tool 1, the macro program.
        app.m_bToolEnable[tool] = !app.m_strToolCommand[tool].empty() && dialog.m_aUseTool[0] != 0;
    }
    std::string path = dialog.GetPathName();
    const std::string name = GetFileNamePart(path);
    // Just the name part is searched, so a dot in a folder does not count. With the extension
    // ".txt", "notes" becomes "notes.txt", unless a file called "notes" exists, which is then
    // taken as typed.
    if (!path.empty() && name.find('.') == std::string::npos && !platform::fs::Exists(path)) {
        std::string ext;
        if (tmpl) {
            ext = tmpl->GetDocString(CMyDocTemplate::filterExt);
        } else if (chosen >= 1 && chosen <= 4) {
            ext = KindDocString(static_cast<DocKind>(chosen - 1), CMyDocTemplate::filterExt);
        }
        path += ext;
    }
    fileName = path;
    return true;
}
