// A terminal document's file as the program sees it: whether it may close, saving it under its own or a
// chosen name, its path and the title its windows show.
#include <string>

#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/doc_command_ids.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

// A suggested name is at most this long before its extension.
constexpr std::size_t kSuggestedNameBytes = 8;
// The bytes a suggested name stops before: they are no part of a plain file name.
constexpr std::string_view kNameStops = " #%;/\\";
// The part of the template's document string that holds the file extension.
constexpr int kDocStringExtension = 4;

std::string TerminalFileExtension() {
    std::string_view text = resources::LoadString(doc_ids::kTermDocString);
    for (int i = 0; i < kDocStringExtension; ++i) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return {};
        text.remove_prefix(nl + 1);
    }
    return std::string(text.substr(0, text.find('\n')));
}

std::string FileNameOf(std::string_view path) {
    // '/' is below every trail byte, so it never sits inside a double-byte character.
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// ---- Closing ----------------------------------------------------------------------------------------------

bool CKvlDoc::HangUpBeforeClosing() {
    TerminalHost& host = GetTerminalHost();
    if (!m_bConnected || !host.PromptExit()) return true;
    if (host.MessageBox(resources::LoadString(doc_ids::kStillConnected), MsgButtons::YesNo,
                        MsgIcon::Exclamation) != MsgResult::Yes)
        return false;
    return GetLineHost().HangUp(*this, true);
}

bool CKvlDoc::SaveModified() {
    // What owns the line now would lose it in the middle.
    if (Line().m_line.bTransfer || m_bBusy || m_bInitModemRunning ||
        GetConnectHost().RasConnectionOpen(*this))
        return false;
    if (!HangUpBeforeClosing()) return false;
    if (IsModified()) {
        TerminalHost& host = GetTerminalHost();
        if (!host.PromptSave() && !GetPathName().empty()) {
            if (!DoFileSave()) return false;
        } else {
            const std::string name = GetPathName().empty() ? GetTitle() : FileNameOf(GetPathName());
            switch (host.AskToSave(FormatLineMessage(doc_ids::kAskToSave, {name}))) {
                case MsgResult::Yes:
                    if (!DoFileSave()) return false;
                    break;
                case MsgResult::No:
                    break;
                default:
                    return false;
            }
        }
    }
    if (IsLineOpen()) Line().ClosePort();
    GetLineHost().WriteHistoryLine(*this, false);
    // A transfer that still runs on the line stops.
    Line().m_line.bCancel = true;
    return true;
}

bool CKvlDoc::OnClose() {
    if (!HangUpBeforeClosing()) return false;
    if (IsLineOpen()) Line().ClosePort();
    return true;
}

// ---- Saving
// -------------------------------------------------------------------------------------------------

std::string CKvlDoc::SuggestedFileName(std::string_view title) {
    std::size_t end = 0;
    while (end < title.size()) {
        const std::size_t length = platform::codepage::CharLength(title, end);
        // A stop byte counts only as a character of its own, never as a trail byte (0x5C is one).
        if (length == 1 && kNameStops.find(title[end]) != std::string_view::npos) break;
        if (end + length > kSuggestedNameBytes) break;
        end += length;
    }
    // Nothing left of the title: no name to suggest, rather than a name that is only an extension.
    if (end == 0) return {};
    return std::string(title.substr(0, end)) + TerminalFileExtension();
}

bool CKvlDoc::DoSave(std::string_view path, bool replace) {
    TerminalHost& host = GetTerminalHost();
    std::string name(path);
    if (name.empty()) {
        name = GetPathName();
        if (name.empty() && replace) name = SuggestedFileName(GetTitle());
        if (!host.PromptSaveFileName(name) || name.empty()) return false;
    }
    host.BeginWaitCursor();
    const bool stored = OnSaveDocument(name);
    host.EndWaitCursor();
    // The store is atomic: a failure leaves whatever file had the name as it was, so nothing is deleted
    // after it (it would be that file).
    if (!stored) {
        host.MessageBox(LastError(), MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    if (replace) SetPathName(name, true);
    return true;
}

bool CKvlDoc::DoFileSave() {
    const std::string path = GetPathName();
    // A read-only file is not written over: its name is asked for anew.
    if (path.empty() || platform::fs::IsReadOnlyFile(path)) return DoSave({}, true);
    return DoSave(path, true);
}

// ---- Path, title, modified flag ---------------------------------------------------------------------------

void CKvlDoc::SetPathName(std::string_view path, bool addToRecentList) {
    platform::Document::SetPathName(path, addToRecentList);
    TerminalHost& host = GetTerminalHost();
    std::string title = host.UseFullPathTitle() ? GetPathName() : FileNameOf(GetPathName());
    if (m_bConnected && Line().m_nCurrentAP >= 0 && Line().m_nCurrentAP < kAccessPointCount) {
        title += "+ <" + std::to_string(Line().m_nCurrentAP + 1) + "> ";
        title += m_astrApName[static_cast<std::size_t>(Line().m_nCurrentAP)];
    }
    SetTitle(title);
    if (addToRecentList && !GetPathName().empty()) host.AddToRecentTermList(GetPathName());
    UpdateFrameTitles();
}

void CKvlDoc::SetModifiedFlag(bool modified) {
    // Every received chunk marks the terminal modified: only the change is worth telling the windows.
    if (modified == IsModified()) return;
    platform::Document::SetModifiedFlag(modified);
    UpdateFrameTitles();
}

void CKvlDoc::UpdateFrameTitles() {
    if (m_updateFrameTitles) m_updateFrameTitles();
}
