// Decoding selected text (a terminal's or a log's) into a file: the block found in it, the destination
// asked with the extraction dialog, the file written whole or not at all.
#include <string>

#include "app/core/check_folder.h"
#include "app/core/kvl_app.h"
#include "app/core/user_tool.h"
#include "editor/text_decoders.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kIdsNotDecodable = 18309;
constexpr unsigned kIdsUntitled = 17689;
constexpr unsigned kIdsReplaceDecoded = 18310;

}  // namespace

bool CKvlApp::DecodeTextToFile(std::string_view text) {
    std::string name;
    std::size_t start = 0;
    DecodeKind kind;
    if (FindUuencodeBlock(text, name, start)) {
        kind = kDecodeUuOrXx;
    } else if (FindBase64Block(text, name, start)) {
        kind = kDecodeBase64;
    } else {
        Message(kIdsNotDecodable, MessageButtons::kOk, MessageIcon::kExclamation);
        return false;
    }
    if (name.empty()) name = std::string(resources::LoadString(kIdsUntitled));

    const std::string& antiVirus = m_strToolCommand[TOOL_ANTIVIRUS];
    const std::string& antiVirusDir = m_strToolDir[TOOL_ANTIVIRUS];
    if (antiVirus.empty()) m_bToolEnable[TOOL_ANTIVIRUS] = false;
    ExtractDialogState state;
    state.name = name;
    state.folder = Dir(m_strExtractDir);
    state.toolAvailable = !antiVirus.empty();
    state.tool = m_bToolEnable[TOOL_ANTIVIRUS];
    state.canOpenFolder = m_bCanUseExplorer;
    state.openFolder = m_bExtractOpenFolder && m_bCanUseExplorer;
    state.checkFolder = [this](std::string& folder) { return CheckFolder(folder, FOLDER_CHECK_CREATE, 0, m_ui); };
    const int answer = m_ui.ShowExtractDialog(state);
    if (answer != IDOK_EXTRACT_WITH_TOOL && answer != IDOK_EXTRACT_ONLY) return false;
    m_bToolEnable[TOOL_ANTIVIRUS] = state.tool;
    m_bExtractOpenFolder = state.openFolder;
    std::string folder = state.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';

    // Only the name's last part, and never "." or "..": whatever folders the text names, the file
    // lands in the chosen one.
    const std::string path = DecodeTargetPath(name, folder);
    if (path.empty()) {
        Message(kIdsNotDecodable, MessageButtons::kOk, MessageIcon::kExclamation);
        return false;
    }
    const std::string_view data = text.substr(start);
    DecodeWriteResult result = DecodeBlockToFile(path, data, kind, false);
    if (result == DecodeWriteResult::kExists) {
        if (Message(kIdsReplaceDecoded, MessageButtons::kYesNo, MessageIcon::kQuestion, path) != MessageAnswer::kYes)
            return false;
        result = DecodeBlockToFile(path, data, kind, true);
    }
    if (result != DecodeWriteResult::kWritten) {
        Message(kIdsNotDecodable, MessageButtons::kOk, MessageIcon::kExclamation);
        return false;
    }
    if (answer == IDOK_EXTRACT_WITH_TOOL) RunUserTool(*this, antiVirus, folder, antiVirusDir);
    if (m_bExtractOpenFolder && m_bCanUseExplorer) OpenFolderWindow(folder);
    return true;
}
