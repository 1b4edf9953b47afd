// The file side of the editor document: reading a text into lines, writing the lines back, reload and
// the settings of the document class.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/profile.h"
#include "base/text_file.h"
#include "editor/com_doc.h"
#include "editor/editor_ids.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/terminal_host.h"

bool g_bSaveTabToSpace = false;
bool g_bPromptOpenNewFile = true;
bool g_bPromptRemoveEmpty = true;

namespace fs = platform::fs;

void CComDoc::LoadSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    using namespace editor_ids;
    g_bSaveTabToSpace = GetProfileIntById(*app, kSectionText, kSaveTabToSpace, 0) != 0;
    g_bPromptOpenNewFile = GetProfileIntById(*app, kSectionPrompt, kOpenNewFile, 1) != 0;
    g_bPromptRemoveEmpty = GetProfileIntById(*app, kSectionPrompt, kRemoveEmpty, 1) != 0;
}

void CComDoc::SaveSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    using namespace editor_ids;
    WriteProfileBoolById(*app, kSectionText, kSaveTabToSpace, g_bSaveTabToSpace);
    WriteProfileBoolById(*app, kSectionPrompt, kOpenNewFile, g_bPromptOpenNewFile);
    WriteProfileBoolById(*app, kSectionPrompt, kRemoveEmpty, g_bPromptRemoveEmpty);
}

// The questions and messages go through the terminal documents' host, which the program fills with its
// own boxes (the do-not-ask box of the empty-text question included); its defaults answer No.
void CComDoc::ShowMessage(unsigned id) {
    m_nLastMessage = id;
    GetTerminalHost().MessageBox(resources::LoadString(id), MsgButtons::Ok, MsgIcon::Exclamation);
}

bool CComDoc::ConfirmRemoveEmpty(bool& dontAsk) {
    dontAsk = false;
    return GetTerminalHost().Confirm(resources::LoadString(editor_ids::kEmptyRemovesFile), &dontAsk);
}

bool CComDoc::ConfirmReload() {
    return GetTerminalHost().MessageBox(resources::LoadString(editor_ids::kReloadDiscards), MsgButtons::YesNo,
                                        MsgIcon::Exclamation) == MsgResult::Yes;
}

void CComDoc::SetPathName(std::string_view path, bool addToRecentList) {
    platform::Document::SetPathName(path, addToRecentList);
    if (GetTerminalHost().UseFullPathTitle()) SetTitle(GetPathName());
}

namespace {
// The wait cursor for the time of a read or a write.
class WaitCursor {
  public:
    WaitCursor() { GetTerminalHost().BeginWaitCursor(); }
    ~WaitCursor() { GetTerminalHost().EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
}  // namespace

bool CComDoc::ReadFile(const std::string& path) {
    const WaitCursor wait;
    CMyFile file;
    if (!file.Open(path)) {
        ShowMessage(editor_ids::kOpenFailed);
        return false;
    }
    try {
        std::vector<std::unique_ptr<CComLine>> lines;
        std::vector<char> buffer;
        int64_t rows = 0;
        bool hasTab = false;
        for (;;) {
            const int result = file.ReadLine(buffer, hasTab);
            if (result == CMyFile::kOutOfMemory) throw std::bad_alloc();
            const bool atEnd = result == CMyFile::kEndOfFile;
            if (atEnd && file.LastError() != 0) {
                ShowMessage(editor_ids::kOpenFailed);
                return false;
            }
            const std::size_t length = atEnd ? strnlen(buffer.data(), buffer.size()) : static_cast<std::size_t>(result);
            // A text past the row limit could not be numbered: it is refused as one too large.
            if (rows > kRowsMax) throw std::bad_alloc();
            auto line = std::make_unique<CComLine>(std::string(buffer.data(), length), static_cast<int32_t>(rows), m_bWrap);
            rows += line->RowCount();
            lines.push_back(std::move(line));
            if (atEnd) break;
        }
        m_aLines = std::move(lines);
        m_nTotalRows = static_cast<int32_t>(rows);
        m_nNumberedUpTo = LineCount();
    } catch (const std::bad_alloc&) {
        ShowMessage(editor_ids::kTooManyLines);
        return false;
    }
    return true;
}

bool CComDoc::OnOpenDocument(const std::string& path) {
    DeleteContents();
    SetModifiedFlag(true);
    m_bWrap = !IsWrapDisabled();
    m_nLastMessage = 0;
    if (!ReadFile(path)) {
        DeleteContents();
        return false;
    }
    SetPathName(path, true);
    SetModifiedFlag(false);
    return true;
}

std::string CComDoc::FileBytes() const {
    std::size_t size = 0;
    for (const auto& line : m_aLines) size += line->Text().size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < m_aLines.size(); ++i) {
        if (i) bytes += "\r\n";
        const std::string& text = m_aLines[i]->Text();
        if (g_bSaveTabToSpace && text.find('\t') != std::string::npos) {
            const int tab = std::max(g_nTabSpace, 1);
            int column = 0;
            for (const char c : text) {
                if (c == '\t') {
                    const int n = tab - column % tab;
                    bytes.append(static_cast<std::size_t>(n), ' ');
                    column += n;
                } else {
                    bytes.push_back(c);
                    ++column;
                }
            }
        } else {
            bytes += text;
        }
    }
    return bytes;
}

bool CComDoc::OnSaveDocument(const std::string& path) {
    m_nLastMessage = 0;
    const bool empty = m_aLines.empty() || (m_aLines.size() == 1 && m_aLines[0]->Length() == 0);
    if (empty) {
        if (fs::Exists(path)) {
            if (g_bPromptRemoveEmpty) {
                bool dontAsk = false;
                if (!ConfirmRemoveEmpty(dontAsk)) return false;
                if (dontAsk) g_bPromptRemoveEmpty = false;
            }
            // A file that stays would still hold the old text while the document says it is saved.
            if (!fs::RemoveFile(path).ok()) {
                ShowMessage(editor_ids::kSaveFailed);
                return false;
            }
        }
        SetModifiedFlag(false);
        MarkAllWasModified();
        return true;
    }
    if (fs::IsReadOnlyFile(path)) {
        ShowMessage(editor_ids::kBadFileName);
        return false;
    }
    std::string bytes;
    try {
        bytes = FileBytes();
    } catch (const std::bad_alloc&) {
        ShowMessage(editor_ids::kSaveFailed);
        return false;
    }
    // Written beside the file and renamed over it, so a failed save leaves the old file whole.
    const WaitCursor wait;
    const fs::Status status = fs::WriteFileAtomically(path, bytes);
    if (!status.ok()) {
        const bool badName = status.error == ENOENT || status.error == ENOTDIR || status.error == EILSEQ ||
                             status.error == EINVAL || status.error == EACCES || status.error == EISDIR;
        ShowMessage(badName ? editor_ids::kBadFileName : editor_ids::kSaveFailed);
        return false;
    }
    SetModifiedFlag(false);
    MarkAllWasModified();
    return true;
}

bool CComDoc::OnFileReload() {
    if (GetPathName().empty()) return false;
    if (IsModified() && !ConfirmReload()) return false;
    const std::string path = GetPathName();
    DeleteContents();
    SetModifiedFlag(true);
    m_bWrap = !IsWrapDisabled();
    m_nLastMessage = 0;
    const bool ok = ReadFile(path);
    if (!ok)
        DeleteContents();
    else
        SetModifiedFlag(false);
    UpdateAllViews(nullptr, HINT_EDIT_REWRAPPED);
    return ok;
}
