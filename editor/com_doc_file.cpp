// The file side of the editor document: reading a text into lines, writing the lines back, reload and
// the settings of the document class.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/profile.h"
#include "base/text_utils.h"
#include "editor/com_doc.h"
#include "editor/editor_ids.h"
#include "platform/file.h"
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

namespace {

constexpr std::size_t kReadBlockBytes = 1000000;

// Splits a file's bytes into lines as they come, block by block. CR LF, a lone LF and a lone CR each
// end a line and are kept with it; every other byte (NUL, 0x1A, bytes that are no CP932) stays in the
// line as it is. The text after the last line end is the last line, without one (empty when the file
// ends with a line end, or is empty).
class LineSplitter {
  public:
    // `emit(bytes, end)` is called for every line; its text is only valid during the call.
    template <typename Emit>
    void Feed(std::string_view block, Emit&& emit) {
        const char* p = block.data();
        const char* const stop = p + block.size();
        if (m_bAfterCr && p < stop) {
            m_bAfterCr = false;
            if (*p == '\n') {
                ++p;
                Flush(emit, LineEnd::kCrLf);
            } else {
                Flush(emit, LineEnd::kCr);
            }
        }
        // The next CR and the next LF, each looked for again only once passed: two vectorised scans
        // of the block, whichever line end the file has.
        const auto next = [stop](const char* from, char c) {
            const void* at = std::memchr(from, c, static_cast<std::size_t>(stop - from));
            return at ? static_cast<const char*>(at) : stop;
        };
        const char* cr = next(p, '\r');
        const char* lf = next(p, '\n');
        while (p < stop) {
            if (cr < p) cr = next(p, '\r');
            if (lf < p) lf = next(p, '\n');
            const char* q = std::min(cr, lf);
            if (q == stop) {
                m_strHeld.append(p, q);
                return;
            }
            const std::string_view run(p, static_cast<std::size_t>(q - p));
            LineEnd end = LineEnd::kLf;
            if (*q == '\r') {
                if (q + 1 == stop) {
                    // Whether an LF follows is known only from the next block.
                    m_strHeld.append(run);
                    m_bAfterCr = true;
                    return;
                }
                end = q[1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
            }
            p = q + LineEndBytes(end).size();
            if (m_strHeld.empty()) {
                emit(run, end);
            } else {
                m_strHeld.append(run);
                Flush(emit, end);
            }
        }
    }
    template <typename Emit>
    void Finish(Emit&& emit) {
        if (m_bAfterCr) {
            m_bAfterCr = false;
            Flush(emit, LineEnd::kCr);
        }
        Flush(emit, LineEnd::kNone);
    }

  private:
    template <typename Emit>
    void Flush(Emit& emit, LineEnd end) {
        emit(std::string_view(m_strHeld), end);
        m_strHeld.clear();
    }

    // The start of a line that began in an earlier block.
    std::string m_strHeld;
    bool m_bAfterCr = false;
};

}  // namespace

bool CComDoc::ReadFile(const std::string& path) {
    const WaitCursor wait;
    platform::File file;
    if (!file.Open(path, platform::File::kRead)) {
        ShowMessage(editor_ids::kOpenFailed);
        return false;
    }
    try {
        std::vector<std::unique_ptr<CComLine>> lines;
        int64_t rows = 0;
        const auto emit = [&](std::string_view text, LineEnd end) {
            // A text past the row limit could not be numbered: it is refused as one too large.
            if (rows > kRowsMax) throw std::bad_alloc();
            // Each line's text is made to its size: a line costs no more than its bytes.
            auto line = std::make_unique<CComLine>(std::string(text), static_cast<int32_t>(rows), m_bWrap);
            line->m_eEnd = end;
            rows += line->RowCount();
            lines.push_back(std::move(line));
        };
        LineSplitter splitter;
        const std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
        for (;;) {
            const std::ptrdiff_t n = file.Read(block.get(), kReadBlockBytes);
            if (n < 0) {
                ShowMessage(editor_ids::kOpenFailed);
                return false;
            }
            if (n == 0) break;
            splitter.Feed(std::string_view(block.get(), static_cast<std::size_t>(n)), emit);
        }
        splitter.Finish(emit);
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
        if (i) {
            // Each line is written with the line end it was read or made with; only the last has none.
            const LineEnd end = m_aLines[i - 1]->m_eEnd;
            bytes += LineEndBytes(end == LineEnd::kNone ? LineEnd::kCrLf : end);
        }
        const std::string& text = m_aLines[i]->Text();
        if (g_bSaveTabToSpace)
            AppendTabsExpanded(bytes, text, g_nTabSpace);
        else
            bytes += text;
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
