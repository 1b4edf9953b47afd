// The application's commands that need no window: the recently used terminals, the user tools, the file
// manager and the folders.
#include "app/core/app_commands.h"

#include "app/core/kvl_app.h"
#include "app/core/user_tool.h"
#include "base/strings.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kIdsAlreadyOpen = 17951;  // "ファイルが既にオープンされています"

}  // namespace

void CKvlApp::OnOpenRecentTerm(unsigned id) {
    if (!m_pRecentTermList || id < app_cmd::ID_FILE_MRU_TERM1 || id > app_cmd::ID_FILE_MRU_TERM_LAST) return;
    const int index = static_cast<int>(id - app_cmd::ID_FILE_MRU_TERM1);
    if (index >= m_pRecentTermList->GetSize()) return;
    const std::string path = (*m_pRecentTermList)[index];
    if (path.empty()) return;
    if (FindOpenDocument(path) == nullptr && AskOtherInstances(path)) {
        m_ui.MessageBox(resources::LoadString(kIdsAlreadyOpen), MessageButtons::kOk,
                        MessageIcon::kExclamation);
        return;
    }
    if (OpenDocumentFile(path) == nullptr) m_pRecentTermList->Remove(index);
}

bool CKvlApp::OnUserTool(unsigned id, std::string_view activeDocumentPath) {
    if (id < app_cmd::ID_USER_TOOL_FIRST || id > app_cmd::ID_USER_TOOL_LAST) return false;
    const std::size_t index = id - app_cmd::ID_USER_TOOL_FIRST;
    if (index >= m_aUserTools.size()) return false;
    const CUserTool& tool = m_aUserTools[index];
    if (tool.m_strCommand.empty()) return false;
    // The tool runs in its own folder; ours stays, every path the program keeps being absolute.
    return RunUserTool(*this, tool.m_strCommand, activeDocumentPath, tool.m_strDir);
}

bool CKvlApp::OnToolsExplorer() {
    const std::string& command = m_strToolCommand[TOOL_FILEMANAGER];
    if (command.empty()) return false;
    return RunUserTool(*this, command, {}, m_strToolDir[TOOL_FILEMANAGER]);
}

std::string CKvlApp::FolderOfCommand(unsigned id) const {
    switch (id) {
        case app_cmd::ID_FOLDER_TERMINAL:
            return Dir(m_strTermDir);
        case app_cmd::ID_FOLDER_TEXT:
            return Dir(m_strTextDir);
        case app_cmd::ID_FOLDER_UPLOAD:
            return Dir(m_strSendDir);
        case app_cmd::ID_FOLDER_DOWNLOAD:
            return Dir(m_strReceiveDir);
        case app_cmd::ID_FOLDER_EXTRACT:
            return Dir(m_strExtractDir);
        case app_cmd::ID_FOLDER_LOG:
            return Dir(m_strLogDir);
        case app_cmd::ID_FOLDER_MACRO:
            return Dir(m_strMacroDir);
        default:
            return {};
    }
}

bool CKvlApp::OnFolderCommand(unsigned id) {
    if (!m_bCanUseExplorer) return false;
    const std::string folder = FolderOfCommand(id);
    if (folder.empty()) return false;
    // Stored folders may name environment variables; the opener gets the folder they stand for.
    return OpenFolderWindow(GetFolderPart(CombineFolderFile("*", folder)));
}
