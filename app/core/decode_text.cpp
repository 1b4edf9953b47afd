// Decoding selected text (a terminal's or a log's) into a file: the block found in it, the destination
// asked with the extraction dialog, the file written whole or not at all.
#include <string>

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

    // The dialog names the file the block names: its selected-text label speaks of ISH text, which
    // this is not.
    std::string folder = Dir(m_strExtractDir);
    const int answer = AskExtractDestination(name, false, folder, m_bExtractOpenFolder);
    if (answer == 0) return false;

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
    if (answer == IDOK_EXTRACT_WITH_TOOL)
        RunUserTool(*this, m_strToolCommand[TOOL_ANTIVIRUS], folder, m_strToolDir[TOOL_ANTIVIRUS]);
    if (m_bExtractOpenFolder && m_bCanUseExplorer) OpenFolderWindow(folder);
    return true;
}
