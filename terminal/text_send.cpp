/*
 * Starts and ends plain text sends from a terminal document, leaving the building of the sender to
 * a replaceable host. SendTextFile, SendText and OnUuencodeFile refuse while m_bBusy is set, fill
 * a TextSendRequest and meet in CKvlDoc::CreateTextSender, which raises the flag and calls the
 * host. OnTextSendFinished is the other end: it clears the flag and the sender pointer, settles
 * whether the sent file is deleted, and finally tells the host, whose default passes the outcome
 * to a waiting macro.
 */
#include "terminal/text_send.h"

#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/term_transfer.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kIdsTextSendStarted = 16839;
constexpr unsigned kIdsTextSendEnded = 16840;
constexpr unsigned kIdsAskDeleteSent = 18227;
constexpr unsigned kIdsCannotDelete = 18217;
constexpr unsigned kIdsCannotOpen = 18209;
// The event sounds of the start and the end of a text send.
constexpr int kSoundTextSendStart = 7;
constexpr int kSoundTextSendFinish = 8;

TextSendHost g_defaultTextSendHost;
// Never null, since SetTextSendHost swaps a null argument for the default object; GetTextSendHost
// relies on this.
TextSendHost* g_pTextSendHost = &g_defaultTextSendHost;

}  // namespace

std::optional<std::string> TextSendHost::AskTextFile(CKvlDoc&) {
    return std::nullopt;
}

std::string TextSendHost::MakeTextPath(std::string_view name) {
    return std::string(name);
}

std::optional<std::string> TextSendHost::AskUuencodeFile(CKvlDoc&) {
    return std::nullopt;
}

std::optional<std::string> TextSendHost::UuencodeText(std::string_view) {
    return std::nullopt;
}

bool TextSendHost::CreateTextSender(CKvlDoc&, const TextSendRequest&) {
    return false;
}

void TextSendHost::CloseTextWindowOf(std::string_view) {}

void TextSendHost::TextSendEnded(CKvlDoc& doc, bool completed) {
    // A macro that started this send goes on, learning whether the file went whole.
    ConnectHost& connect = GetConnectHost();
    // Without this test the end of a text send would complete some other operation the macro is
    // waiting for.
    if (connect.MacroPendingOp(doc) != MPO_TRANSFER) return;
    // The result is set before the event, so a macro woken by the event finds it in place.
    connect.SetMacroOpResult(completed ? 1 : 0);
    connect.SetMacroDoneEvent();
}

TextSendHost& GetTextSendHost() {
    return *g_pTextSendHost;
}

// Stores the pointer without taking ownership: a host must stay alive until another one, or null,
// is set.
void SetTextSendHost(TextSendHost* host) {
    g_pTextSendHost = host ? host : &g_defaultTextSendHost;
}

// ---- the terminal's side ---------------------------------------------------------------------------------

unsigned CKvlDoc::SendTextFile(std::string_view path, int deleteMode, int linesToSkip) {
    if (!CanSendTextNow()) return transfer_ids::kLineNotConnected;
    if (m_bBusy) return transfer_ids::kMacroFailed;
    // -1 means the terminal's own setting, which CreateTextSender fills in. So -1 to 2 pass, while
    // -2 or 3 is refused before a file box opens.
    if (deleteMode < -1 || deleteMode > 2) return transfer_ids::kArgOutOfRange;
    TextSendRequest request;
    if (path.empty()) {
        std::optional<std::string> chosen = GetTextSendHost().AskTextFile(*this);
        if (!chosen || chosen->empty()) return transfer_ids::kMacroFailed;
        request.path = std::move(*chosen);
    } else {
        request.path = GetTextSendHost().MakeTextPath(path);
    }
    request.deleteMode = deleteMode;
    request.linesToSkip = std::max(linesToSkip, 0);
    // A sender that could not be made would never report an end that a caller may wait for.
    if (!CreateTextSender(std::move(request))) return transfer_ids::kMacroFailed;
    return 0;
}

// The request's path stays empty, which marks it as a memory text. Nothing is reported back: a
// busy terminal simply drops the text.
void CKvlDoc::SendText(std::string text, bool fromClipboard, bool wide) {
    if (m_bBusy) return;
    TextSendRequest request;
    request.text = std::move(text);
    request.fromClipboard = fromClipboard;
    request.wide = wide;
    request.deleteMode = -1;
    CreateTextSender(std::move(request));
}

void CKvlDoc::OnSendTextCommand() {
    SendTextFile({}, -1, 0);
}

void CKvlDoc::OnUuencodeFile() {
    // Asked only of a terminal that could take it: a file chosen for nothing would be a surprise.
    if (!CanSendTextNow() || m_bBusy) return;
    std::optional<std::string> path = GetTextSendHost().AskUuencodeFile(*this);
    if (!path || path->empty()) return;
    std::optional<std::string> text = GetTextSendHost().UuencodeText(*path);
    if (!text) {
        GetTerminalHost().MessageBox(FormatLineMessage(kIdsCannotOpen, {*path}), MsgButtons::Ok,
                                     MsgIcon::Stop);
        return;
    }
    TextSendRequest request;
    request.text = std::move(*text);
    request.deleteMode = -1;
    request.keepLines = true;
    CreateTextSender(std::move(request));
}

bool CKvlDoc::CreateTextSender(TextSendRequest request) {
    // With m_nDeleteAfterSend at 1, a request of -1 reaches the host as 1; an explicit 0, 1 or 2
    // is passed on unchanged.
    if (request.deleteMode == -1) request.deleteMode = m_nDeleteAfterSend;
    GetLineHost().ShowStatusText(resources::LoadString(kIdsTextSendStarted), kSoundTextSendStart);
    // Busy before the sender starts: one that ends at once (an empty file) clears it again.
    m_bBusy = true;
    if (!GetTextSendHost().CreateTextSender(*this, request)) {
        m_bBusy = false;
        m_pTextSender = nullptr;
        return false;
    }
    return true;
}

void CKvlDoc::OnTextSendFinished(bool completed, const std::string& path, int deleteMode) {
    // Cleared before the boxes below open, so the terminal does not count as busy while a question
    // waits for its answer.
    m_bBusy = false;
    m_pTextSender = nullptr;
    GetLineHost().ShowStatusText(resources::LoadString(kIdsTextSendEnded), kSoundTextSendFinish);
    // A broken-off send and a memory text never delete a file. For a whole file, mode 2 deletes
    // unasked, 1 deletes on Yes, and 0 leaves it.
    if (completed && !path.empty()) {
        bool remove = deleteMode == 2;
        if (deleteMode == 1)
            remove = GetTerminalHost().MessageBox(resources::LoadString(kIdsAskDeleteSent), MsgButtons::YesNo,
                                                  MsgIcon::Question) == MsgResult::Yes;
        if (remove) {
            GetTextSendHost().CloseTextWindowOf(path);
            if (!platform::fs::RemoveFile(path).ok())
                GetTerminalHost().MessageBox(FormatLineMessage(kIdsCannotDelete, {path}), MsgButtons::Ok,
                                             MsgIcon::Stop);
        }
    }
    // Comes last, so a waiting macro goes on after the file has been dealt with.
    GetTextSendHost().TextSendEnded(*this, completed);
}
