// The two folder sets (the user's own under the documents folder, the machine-wide one that the
// administration tool maintains), the paths built in them, and the completion of bare document names.
#include "app/core/app_ids.h"
#include "app/core/check_folder.h"
#include "app/core/folder_names.h"
#include "app/core/kvl_app.h"
#include "base/strings.h"
#include "platform/fs.h"

namespace {

// In the order the set-up checks them, beside their names.
constexpr FolderPair CKvlApp::*kFolderMembers[kFolderCount] = {
    &CKvlApp::m_strTermDir,    &CKvlApp::m_strTextDir, &CKvlApp::m_strSendDir,  &CKvlApp::m_strReceiveDir,
    &CKvlApp::m_strExtractDir, &CKvlApp::m_strLogDir,  &CKvlApp::m_strMacroDir,
};

// Case-blind comparison of ASCII text.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Unequal lengths can't match, and this check also keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds just a to z, independent of the locale; other bytes must be identical.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Chooses the active set, loads both, then checks only the active one. CheckFolder's result is not
// used: a folder that fails is reported but keeps its text, and start-up goes on.
void CKvlApp::SetupFolders() {
    // The machine-wide set needs both values to be non-zero. The defaults differ, 1 here and 0 for
    // the machine, so with neither stored the user's own set is active.
    bool user = GetProfileIntById(*this, "Settings", app_ids::kUseLocalMachineDir, 1) != 0;
    bool machine = GetProfileIntByIdEx(*this, "Settings", app_ids::kUseLocalMachineDir, 0, true) != 0;
    m_nDirSet = user && machine ? 1 : 0;

    for (int set = 0; set < 2; ++set) {
        // Index i ties kFolderNames to kFolderMembers, so both tables must keep the same order, or
        // a path read for one folder would land in another's member.
        std::array<std::string, kFolderCount> folders = ReadFolderSet(set);
        for (std::size_t i = 0; i < kFolderCount; ++i)
            (this->*kFolderMembers[i])[set] = std::move(folders[i]);
    }

    // Counted in bytes, as CheckFolder compares it with the available bytes: at 8192, a known 8191
    // bytes free brings the warning and 8192 does not.
    const uint32_t limit =
        static_cast<uint32_t>(GetProfileIntById(*this, "Settings", app_ids::kDiskSpaceLimitLog, 8192));
    const int s = m_nDirSet == 1 ? 1 : 0;
    for (FolderPair CKvlApp::*member : kFolderMembers) {
        bool isLog = member == &CKvlApp::m_strLogDir;
        // The member is passed by reference because CheckFolder may append a '/' to it.
        CheckFolder((this->*member)[s], FOLDER_CHECK_CREATE, isLog ? limit : 0, m_ui);
    }
    CheckFolder(m_strLogDir[s], FOLDER_CHECK_ASK, limit, m_ui);
}

// Each default is built from the set's base, so a stored value replaces one folder without moving
// the others.
std::array<std::string, kFolderCount> CKvlApp::ReadFolderSet(int set) {
    std::string base;
    if (set == 0) {
        platform::fs::FolderResult docs = platform::fs::DocumentsFolder();
        base = docs.ok() ? docs.path : "/";
    } else {
        base = m_options.commonDocumentsFolder.empty() ? "/" : m_options.commonDocumentsFolder;
    }
    // The file part comes first and the folder second: a base of "/srv/" leads to Kovlin under it,
    // and the log default to Log under that.
    base = CombineFolderFile("Kovlin", base);
    std::array<std::string, kFolderCount> folders;
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        folders[i] = GetProfileStringById(*this, "Directory", kFolderNames[i].nameId,
                                          CombineFolderFile(kFolderNames[i].defaultName, base), set == 1);
    }
    return folders;
}

std::string CKvlApp::MakeReceivePath(std::string_view file) const {
    return CombineFolderFile(file, Dir(m_strReceiveDir));
}
std::string CKvlApp::MakeSendPath(std::string_view file) const {
    return CombineFolderFile(file, Dir(m_strSendDir));
}
std::string CKvlApp::MakeTextPath(std::string_view file) const {
    return CombineFolderFile(file, Dir(m_strTextDir));
}
std::string CKvlApp::MakeLogPath(std::string_view file) const {
    return CombineFolderFile(file, Dir(m_strLogDir));
}
std::string CKvlApp::MakeMacroPath(std::string_view file) const {
    return CombineFolderFile(file, Dir(m_strMacroDir));
}

// The extension runs from the first dot, not the last: "run.Log" goes to the log folder, but
// "run.1.log" yields ".1.log", matches nothing and comes back unchanged.
std::string CKvlApp::ResolveDocumentPath(std::string_view name) const {
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name);
    std::string_view ext = name.substr(dot);
    const std::string* folder = nullptr;
    if (EqualsNoCase(ext, ".KVL")) {
        folder = &Dir(m_strTermDir);
    } else if (EqualsNoCase(ext, ".MAC")) {
        folder = &Dir(m_strMacroDir);
    } else if (EqualsNoCase(ext, ".LOG")) {
        folder = &Dir(m_strLogDir);
    } else if (EqualsNoCase(ext, ".TXT")) {
        folder = &Dir(m_strTextDir);
    }
    // An extension that isn't listed, or a folder without text, leaves the name as given.
    if (folder == nullptr || folder->empty()) return std::string(name);
    return CombineFolderFile(name, *folder);
}
