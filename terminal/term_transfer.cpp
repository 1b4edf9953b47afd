// The terminal line's side of file transfers: starting a download or an upload on it, the answers to
// the transfer thread's notifications, and the end of a transfer.
#include "terminal/term_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include "base/strings.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "platform/fs.h"
#include "platform/sync.h"
#include "resources/string_table.h"
#include "terminal/active_content.h"
#include "terminal/connect_host.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/status_lamps.h"
#include "terminal/terminal_host.h"
#include "transfer/line_port.h"
#include "transfer/transfer_thread.h"

namespace {

TransferWindows g_defaultTransferWindows;
TransferWindows* g_transferWindows = nullptr;

constexpr int kNoSound = -1;
// Output room the emulator gets for one byte of the host's text (code 7) and for the leftover bytes
// (code 9); the leftovers are fed in slices small enough that no converted text is cut off.
constexpr int kCharOutputBytes = 16;
constexpr int kLeftoverOutputBytes = 256;
// How long one wait for a cancelled transfer lasts before the loop is served again.
constexpr int kEndWaitSliceMs = 50;

constexpr uint8_t kIac = 255;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kTelnetBinary = 0;
constexpr uint8_t kTelnetBreak = 243;
constexpr int kBreakMs = 500;
// Received-archive actions: extract only, and extract then start the external tool.
constexpr int kArchiveExtractOnly = 2;
constexpr int kArchiveExtractAndTool = 3;

// The text of string `id` with %1 replaced by `arg`.
std::string FormatMessage(unsigned id, std::string_view arg) {
    std::string text(resources::LoadString(id));
    const std::size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

bool AskYesNo(unsigned id, std::string_view name) {
    return GetTerminalHost().MessageBox(FormatMessage(id, name), MsgButtons::YesNo, MsgIcon::Exclamation) ==
           MsgResult::Yes;
}

bool IsExistingFile(const std::string& path) {
    platform::fs::FileInfo info;
    return platform::fs::GetFileInfo(path, &info) && !info.isFolder;
}

// Whether `path`, once every link on its way is followed, lies outside `folder` (itself resolved): a
// host may only fetch what the upload folder holds, not what a link in it leads to.
bool LeadsOutOf(const std::string& path, const std::string& folder) {
    char* resolved = ::realpath(platform::fs::ToNativePath(path).c_str(), nullptr);
    char* base = ::realpath(platform::fs::ToNativePath(folder).c_str(), nullptr);
    bool out = true;
    if (resolved != nullptr && base != nullptr) {
        std::string inside(base);
        if (inside.empty() || inside.back() != '/') inside += '/';
        out = std::strncmp(resolved, inside.c_str(), inside.size()) != 0;
    }
    std::free(resolved);
    std::free(base);
    return out;
}

// Whether a file of that name can be made: made and removed again. An existing name is never touched.
bool CanCreateFile(const std::string& path) {
    const std::string native = platform::fs::ToNativePath(path);
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(native.c_str());
    return true;
}

bool IsBatchProtocol(int protocol) {
    return protocol == PROT_YMODEM_BATCH || protocol == PROT_YMODEM_G_BATCH || protocol == PROT_ZMODEM ||
           protocol == PROT_KERMIT;
}

bool IsXmodem(int protocol) {
    return protocol >= PROT_XMODEM_SUM && protocol <= PROT_XMODEM_1K;
}

// The upload name-case setting (0 as chosen, 1 upper case, 2 lower case) is for the name the other
// side sees. Files here tell case apart, so only the name part is converted, and a converted name that
// names no file falls back to the name as chosen: the file must still be found.
std::string ConvertUploadNameCase(std::string_view path, int nameCase) {
    std::string converted(path);
    if (nameCase != 1 && nameCase != 2) return converted;
    std::size_t nameAt = 0;
    for (std::size_t i = 0; i < converted.size();) {
        const std::size_t length = platform::codepage::CharLength(converted, i);
        if (length == 1 && (converted[i] == '/' || converted[i] == '\\')) nameAt = i + 1;
        i += length;
    }
    for (std::size_t i = nameAt; i < converted.size();) {
        const std::size_t length = platform::codepage::CharLength(converted, i);
        char& c = converted[i];
        if (length == 1) {
            if (nameCase == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (nameCase == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        i += length;
    }
    if (converted != path && !IsExistingFile(converted) && IsExistingFile(std::string(path)))
        return std::string(path);
    return converted;
}

}  // namespace

// ---- The running transfer ---------------------------------------------------------------------------

struct TerminalTransferRun {
    TerminalTransferRun(LineContext& l, const LinePort::Options& options) : line(l), port(l, options) {}

    // The line that started it, which holds its progress window.
    TermLine* owner = nullptr;
    LineContext& line;
    LinePort port;
    platform::ManualResetEvent ended{false};
    platform::WorkerThread thread;
    // What the start decided for every file (B Plus appends, the XMODEM file's own answer); a later
    // file of a batch starts from these again, not from the previous file's answer.
    bool startAppend = false;
    bool startResume = false;
};

void TerminalTransferRunDeleter::operator()(TerminalTransferRun* run) const {
    if (run == nullptr) return;
    if (run->thread.Joinable() && !run->ended.IsSet()) {
        // Still running (the document goes): cancelled, and its notifications served while it ends. The
        // thread clears the flag as it begins, so the cancel is made again until the end comes.
        platform::EventLoop* loop = run->line.pNotifyLoop;
        while (!run->ended.IsSet()) {
            run->line.bCancel.store(true);
            run->line.hDataEvent.Set();
            if (loop != nullptr && loop->IsLoopThread())
                loop->WaitServing(run->ended, kEndWaitSliceMs);
            else
                run->ended.Wait(kEndWaitSliceMs);
        }
    }
    run->thread.Join();
    // A transfer whose end never reached the line (it was going) still takes its window with it.
    if (run->owner != nullptr && run->owner->m_pTransferDlg != nullptr) {
        GetTransferWindows().DestroyProgress(run->owner->m_pTransferDlg);
        run->owner->m_pTransferDlg = nullptr;
    }
    delete run;
}

// ---- The windows' defaults --------------------------------------------------------------------------

std::optional<int> TransferWindows::SelectProtocol(CKvlDoc& /*doc*/) {
    return std::nullopt;
}

std::optional<std::string> TransferWindows::AskDownloadFile(CKvlDoc& /*doc*/, std::string_view /*folder*/) {
    return std::nullopt;
}

std::vector<std::string> TransferWindows::AskUploadFiles(CKvlDoc& /*doc*/, std::string_view /*folder*/,
                                                         bool /*multiple*/) {
    return {};
}

FileExistsAnswer TransferWindows::AskFileExists(CKvlDoc& /*doc*/, std::string_view name, int /*protocol*/,
                                                bool /*rename*/) {
    return {FileExistsChoice::kCancel, std::string(name)};
}

TransferProgress* TransferWindows::CreateProgress(CKvlDoc& /*doc*/) {
    return nullptr;
}

void TransferWindows::DestroyProgress(TransferProgress* /*progress*/) {}

std::string TransferWindows::ReceiveFolder() {
    return {};
}

std::string TransferWindows::SendFolder() {
    return {};
}

void TransferWindows::ExtractArchive(CKvlDoc& /*doc*/, const std::string& /*path*/, int /*archiveAction*/) {}

void TransferWindows::TransferEnded(CKvlDoc& /*doc*/) {}

int TransferWindows::TransferPriority() {
    return -1;
}

TransferWindows& GetTransferWindows() {
    return g_transferWindows != nullptr ? *g_transferWindows : g_defaultTransferWindows;
}

void SetTransferWindows(TransferWindows* windows) {
    g_transferWindows = windows;
}

std::string ReduceReceivedName(std::string_view name) {
    std::string reduced = platform::fs::ReduceToLastComponent(name);
    // A drive letter's colon ends a folder part too ("C:name").
    std::size_t after = 0;
    for (std::size_t i = 0; i < reduced.size();) {
        const std::size_t length = platform::codepage::CharLength(reduced, i);
        if (length == 1 && reduced[i] == ':') after = i + 1;
        i += length;
    }
    reduced.erase(0, after);
    if (reduced == "." || reduced == "..") reduced.clear();
    return reduced;
}

// ---- Starting ---------------------------------------------------------------------------------------

void TermLine::OnDownload() {
    StartDownload("", -1, -1);
}

void TermLine::OnUpload() {
    StartUpload("", -1);
}

bool TermLine::IsConnectedForTransfer() const {
    return m_doc.m_bConnected || (m_doc.m_aModem.bCdAlwaysOn && IsLineOpen());
}

int TermLine::ResolveTransferProtocol(int* protocol, bool upload) {
    if (!IsConnectedForTransfer()) return static_cast<int>(transfer_ids::kLineNotConnected);
    if (m_doc.m_bBusy) return static_cast<int>(transfer_ids::kMacroFailed);
    if (*protocol == -1) *protocol = upload ? m_doc.m_nUploadProtocol : m_doc.m_nDownloadProtocol;
    if (*protocol >= PROT_XMODEM_SUM && *protocol <= PROT_TRANSIT) return transfer_ids::kStarted;
    if (*protocol != PROT_ASK) return static_cast<int>(transfer_ids::kArgOutOfRange);
    const std::optional<int> chosen = GetTransferWindows().SelectProtocol(m_doc);
    if (!chosen || *chosen < PROT_XMODEM_SUM || *chosen > PROT_TRANSIT)
        return static_cast<int>(transfer_ids::kMacroFailed);
    *protocol = *chosen;
    if (upload) m_doc.m_nUploadProtocol = *chosen;
    return transfer_ids::kStarted;
}

bool TermLine::SendTelnetBinary(bool on) {
    if (!m_line.bTelnet) return true;
    // Through the telnet code, so that the host's answer is taken for the answer to our request.
    return SendTelnetOption(on ? kDo : kDont, kTelnetBinary);
}

int TermLine::StartDownload(std::string_view file, int protocol, int archiveAction) {
    const int checked = ResolveTransferProtocol(&protocol, false);
    if (checked != transfer_ids::kStarted) {
        m_doc.Emulator().m_nBPlusStart = 0;
        return checked;
    }
    if (archiveAction == -1) archiveAction = m_doc.m_nArchiveAction;
    TransferWindows& windows = GetTransferWindows();

    bool append = m_doc.m_nSameNameAction == SAMENAME_APPEND && protocol == PROT_BPLUS;
    bool resume = false;
    std::string name(file);
    if (name.empty() && IsXmodem(protocol)) {
        // XMODEM carries no name: the file is chosen before anything is received.
        std::optional<std::string> chosen = windows.AskDownloadFile(m_doc, windows.ReceiveFolder());
        if (!chosen || chosen->empty()) {
            m_doc.Emulator().m_nBPlusStart = 0;
            return static_cast<int>(transfer_ids::kMacroFailed);
        }
        name = std::move(*chosen);
        if (platform::fs::Exists(name)) {
            const FileExistsAnswer answer = windows.AskFileExists(m_doc, name, protocol, false);
            if (answer.choice == FileExistsChoice::kCancel) {
                m_doc.Emulator().m_nBPlusStart = 0;
                return static_cast<int>(transfer_ids::kMacroFailed);
            }
            append = answer.choice == FileExistsChoice::kAppend;
            resume = answer.choice == FileExistsChoice::kRecover;
            name = answer.name;
        }
    }

    LineHost& host = GetLineHost();
    int direction = XFER_RECEIVE;
    if (protocol == PROT_BPLUS) {
        host.ShowStatusMessage(transfer_ids::kBPlusSetup, kNoSound);
        direction = XFER_BY_HOST;
    } else {
        host.ShowStatusMessage(transfer_ids::kDownloadStarted, kSoundProtReceiveStart);
    }
    m_line.nProtocol = protocol;
    m_lstTransferFiles.clear();
    m_lstTransferFiles.push_back(name);
    if (!SendTelnetBinary(true)) {
        m_doc.Emulator().m_nBPlusStart = 0;
        return static_cast<int>(transfer_ids::kMacroFailed);
    }
    m_line.bAppend = append;
    m_line.bResume = resume;
    m_line.nArchiveAction = archiveAction;
    return LaunchTransfer(direction);
}

int TermLine::StartUpload(std::string_view file, int protocol) {
    const int checked = ResolveTransferProtocol(&protocol, true);
    if (checked != transfer_ids::kStarted) return checked;
    TransferWindows& windows = GetTransferWindows();

    m_lstTransferFiles.clear();
    if (protocol == PROT_BPLUS || !file.empty()) {
        m_lstTransferFiles.push_back(ConvertUploadNameCase(file, m_doc.m_nUploadNameCase));
    } else {
        const std::vector<std::string> chosen =
            windows.AskUploadFiles(m_doc, windows.SendFolder(), IsBatchProtocol(protocol));
        if (chosen.empty()) return static_cast<int>(transfer_ids::kMacroFailed);
        for (const std::string& path : chosen)
            m_lstTransferFiles.push_back(ConvertUploadNameCase(path, m_doc.m_nUploadNameCase));
    }

    LineHost& host = GetLineHost();
    int direction = XFER_SEND;
    if (protocol == PROT_BPLUS) {
        host.ShowStatusMessage(transfer_ids::kBPlusSetup, kNoSound);
        direction = XFER_BY_HOST;
    } else {
        host.ShowStatusMessage(transfer_ids::kUploadStarted, kSoundProtSendStart);
    }
    m_line.nProtocol = protocol;
    if (!SendTelnetBinary(true)) return static_cast<int>(transfer_ids::kMacroFailed);
    m_line.bAppend = false;
    m_line.bResume = false;
    m_line.nArchiveAction = 0;
    return LaunchTransfer(direction);
}

int TermLine::LaunchTransfer(int direction) {
    TransferWindows& windows = GetTransferWindows();
    platform::EventLoop* loop = GetLineHost().Loop();
    // An earlier transfer's thread ended with its last notification; it is joined before the next.
    m_pTransferThread.reset();
    auto undo = [&] {
        m_doc.Emulator().m_nBPlusStart = 0;
        m_doc.m_bBusy = false;
        m_line.bTransfer.store(false);
        m_line.hPortIdleEvent.Set();
        m_nTransferDirection = 0;
        if (m_pTransferDlg != nullptr) windows.DestroyProgress(m_pTransferDlg);
        m_pTransferDlg = nullptr;
        return static_cast<int>(transfer_ids::kMacroFailed);
    };
    // Without a main window's loop nobody could answer the thread's questions.
    if (loop == nullptr) return undo();

    m_pTransferDlg = windows.CreateProgress(m_doc);
    m_line.nDirection = direction;
    m_nTransferDirection = direction;
    // For B Plus the flag tells the engine that the emulator took the host's DLE "B" off the line: only
    // a start by the emulator did, not one from a menu while automatic starts are on.
    m_line.bAutoStart = m_doc.m_bAutoProtocol &&
                        (m_line.nProtocol != PROT_BPLUS || m_doc.Emulator().m_nBPlusStart == 3);
    m_line.bEscapeCtrl = m_doc.m_bEscapeAllCtrl;
    m_line.wRecvWindow = m_doc.m_nRecvWindow;
    m_line.wSendWindow = m_doc.m_nSendWindow;
    m_line.bKeepFileTime = m_doc.m_bKeepFileTime;
    m_line.pNotifyLoop = loop;
    m_line.bCancel.store(false);
    m_lstReceivedFiles.clear();
    m_nLeftoverCount = 0;
    m_doc.m_bBusy = true;
    {
        platform::CriticalSectionGuard lock(m_line.csReceive);
        // What arrived before the start belongs to nobody: the engine begins on a clean line.
        m_line.nReceived = 0;
        m_line.bTransfer.store(true);
        m_line.hRoomEvent.Set();
    }
    m_line.hPortIdleEvent.Reset();

    LinePort::Options options;
    options.writeTimeoutMs = g_nCommWriteTimeout;
    options.sendLampWanted = &SendLampWantsLighting;
    const int nice = platform::NiceForThreadPriority(windows.TransferPriority());
    try {
        std::unique_ptr<TerminalTransferRun, TerminalTransferRunDeleter> run(
            new TerminalTransferRun(m_line, options));
        run->owner = this;
        run->startAppend = m_line.bAppend;
        run->startResume = m_line.bResume;
        TerminalTransferRun* r = run.get();
        r->thread.Start("transfer", [r, nice] {
            platform::SetCurrentThreadNice(nice);
            TransferThread(&r->line, &r->port);
            r->ended.Set();
        });
        m_pTransferThread = std::move(run);
    } catch (const std::exception&) {
        return undo();
    }
    return transfer_ids::kStarted;
}

// ---- Notifications ----------------------------------------------------------------------------------

namespace {

void CancelTransfer(LineContext& line) {
    line.bCancel.store(true);
    line.hDataEvent.Set();
}

// Puts `name` into the line's request; false (and the transfer cancelled) when it does not fit.
bool StoreTransferName(LineContext& line, const std::string& name) {
    if (name.size() >= sizeof line.szFileName) {
        CancelTransfer(line);
        return false;
    }
    std::memcpy(line.szFileName, name.c_str(), name.size() + 1);
    return true;
}

// Puts the name of a file to receive into the line's request. A name too long for it refuses the file
// (an empty name): the engine skips it, and the rest of a batch still comes.
bool StoreReceiveName(LineContext& line, std::string* name) {
    if (name->size() >= sizeof line.szFileName) name->clear();
    std::memcpy(line.szFileName, name->c_str(), name->size() + 1);
    return !name->empty();
}

void ApplyAnswer(LineContext& line, const FileExistsAnswer& answer, std::string* name) {
    *name = answer.name;
    switch (answer.choice) {
        case FileExistsChoice::kCancel:
            CancelTransfer(line);
            break;
        case FileExistsChoice::kAppend:
            line.bAppend = true;
            break;
        case FileExistsChoice::kRecover:
            line.bResume = true;
            break;
        case FileExistsChoice::kOverwrite:
            // The engine writes beside the old file and replaces it only once the new one is whole.
            break;
    }
}

// A file named for receiving is not received after all: it is no longer among the received files.
void ForgetReceivedFile(CKvlDoc& doc, std::string_view name) {
    std::deque<std::string>& files = doc.Line().m_lstReceivedFiles;
    const auto at = std::find(files.rbegin(), files.rend(), name);
    if (at != files.rend()) files.erase(std::next(at).base());
}

// The engine asks again about the file it was given `szFileName` for: that name is taken after all (a
// file appeared there while the data arrived, or crash recovery cannot continue the file there). The
// same-name action answers as for a file that exists, except that recovery is what cannot be done: it
// asks the user, and recovery chosen again refuses the file, which stays as it is.
void AnswerTakenName(CKvlDoc& doc) {
    TransferWindows& windows = GetTransferWindows();
    LineContext& line = doc.Line().m_line;
    const std::string asked = line.szFileName;
    std::string name = asked;
    line.bAppend = false;
    line.bResume = false;
    auto ask = [&](bool rename) {
        ApplyAnswer(line, windows.AskFileExists(doc, name, line.nProtocol, rename), &name);
        if (line.bResume) {
            line.bResume = false;
            name.clear();
        }
    };
    switch (doc.m_nSameNameAction) {
        case SAMENAME_OVERWRITE:
            break;
        case SAMENAME_APPEND:
            line.bAppend = true;
            break;
        case SAMENAME_CANCEL:
            CancelTransfer(line);
            break;
        case SAMENAME_RENAME:
            ask(true);
            break;
        case SAMENAME_RECOVER:
        case SAMENAME_ASK:
        default:
            ask(false);
            break;
    }
    if (!line.bCancel.load() && !line.bAppend && !name.empty() && !platform::fs::Exists(name) &&
        !CanCreateFile(name) && AskYesNo(transfer_ids::kCannotCreate, name)) {
        ask(true);
    }
    std::deque<std::string>& files = doc.Line().m_lstReceivedFiles;
    const auto at = std::find(files.rbegin(), files.rend(), asked);
    if (!StoreReceiveName(line, &name) && !line.bCancel.load()) {
        if (at != files.rend()) files.erase(std::next(at).base());
    } else if (at != files.rend()) {
        *at = name;
    } else {
        files.push_back(name);
    }
}

}  // namespace

intptr_t TermLine::HandleTransferNotify(int code, intptr_t value) {
    TransferProgress* progress = m_pTransferDlg;
    switch (code) {
        case XFER_NOTIFY_START:
            if (progress != nullptr) progress->ResetProgress();
            break;
        case XFER_NOTIFY_PROGRESS:
            if (progress != nullptr) progress->UpdateProgress(value != 0);
            break;
        case XFER_NOTIFY_MESSAGE:
            if (progress != nullptr && value != 0)
                progress->ShowMessage(reinterpret_cast<const char*>(value));
            break;
        case XFER_NOTIFY_FILENAME:
            if (m_line.nDirection == XFER_SEND)
                FixSendName();
            else if (value == XFER_NAME_TAKEN)
                AnswerTakenName(m_doc);
            else if (value == XFER_NAME_NOT_TAKEN)
                ForgetReceivedFile(m_doc, m_line.szFileName);
            else
                FixReceiveName();
            if (m_pTransferDlg != nullptr) m_pTransferDlg->UpdateTitle();
            break;
        case XFER_NOTIFY_DONE:
            OnTransferFinished(static_cast<int>(value));
            break;
        case XFER_NOTIFY_TOTALSIZE:
            if (progress != nullptr) progress->ShowTotalSize();
            break;
        case XFER_NOTIFY_CHAR: {
            const auto byte = static_cast<uint8_t>(value & 0xFF);
            FeedTransferBytes(&byte, 1, kCharOutputBytes);
            break;
        }
        case XFER_NOTIFY_LEFTOVER_SIZE:
            m_nLeftoverCount = static_cast<int>(std::clamp<intptr_t>(value, 0, kReceiveBufferBytes));
            break;
        case XFER_NOTIFY_LEFTOVER_DATA:
            if (value != 0)
                FeedTransferBytes(reinterpret_cast<const uint8_t*>(value), m_nLeftoverCount,
                                  kLeftoverOutputBytes);
            m_nLeftoverCount = 0;
            break;
        case XFER_NOTIFY_SHOWNAME:
            if (progress != nullptr) progress->ShowFileName();
            break;
        default:
            break;
    }
    return 0;
}

// Bytes of the host that are no protocol data go to the terminal as received text, and what the
// emulator makes of them to a macro bound to this terminal. No receive lock is taken here: the transfer
// thread may hold it while it waits for this.
void TermLine::FeedTransferBytes(const uint8_t* bytes, int count, int outSize) {
    LineHost& host = GetLineHost();
    char out[kLeftoverOutputBytes];
    outSize = std::min<int>(outSize, static_cast<int>(sizeof out));
    // Converted text is at most twice the bytes, with room for the NUL.
    const int slice = std::max(1, (outSize - 1) / 2);
    for (int at = 0; at < count; at += slice) {
        const int n = std::min(slice, count - at);
        const int converted = std::clamp(
            host.ProcessReceivedBytes(m_doc, out, outSize, bytes + at, n, false, false), 0, outSize);
        if (converted > 0 && host.IsMacroRunning()) {
            platform::DocumentsLocked lock;
            if (host.IsMacroTerminal(&m_doc)) host.AppendMacroReceiveData(out, converted);
        }
    }
}

void TermLine::FixSendName() {
    TransferWindows& windows = GetTransferWindows();
    std::string head;
    const bool haveHead = !m_lstTransferFiles.empty();
    if (haveHead) {
        head = std::move(m_lstTransferFiles.front());
        m_lstTransferFiles.pop_front();
    }
    std::string name;
    const bool hostNamed = m_line.szFileName[0] != '\0';
    if (!hostNamed) {
        // No name from the engine and none left in the list: the batch is over.
        if (!haveHead) return;
        name = std::move(head);
    } else {
        // A host's request names the file: only its name part counts, looked for in the upload folder.
        name = ReduceReceivedName(m_line.szFileName);
        if (name.empty()) {
            CancelTransfer(m_line);
            return;
        }
    }
    if (name.empty()) {
        m_line.szFileName[0] = '\0';
        return;
    }
    name = CombineFolderFile(name, windows.SendFolder());
    if (hostNamed && IsExistingFile(name) && LeadsOutOf(name, windows.SendFolder())) {
        // Refused: the engine tells the host that it cannot have the file.
        m_line.szFileName[0] = '\0';
        return;
    }
    if (!IsExistingFile(name)) {
        if (!AskYesNo(transfer_ids::kSendFileMissing, name)) {
            CancelTransfer(m_line);
            return;
        }
        const std::vector<std::string> chosen = windows.AskUploadFiles(m_doc, windows.SendFolder(), false);
        if (chosen.empty()) {
            CancelTransfer(m_line);
            return;
        }
        name = chosen.front();
    }
    if (m_line.nProtocol == PROT_BPLUS)
        GetLineHost().ShowStatusMessage(transfer_ids::kUploadStarted, kSoundProtSendStart);
    StoreTransferName(m_line, name);
}

void TermLine::ApplyFileExistsAnswer(const FileExistsAnswer& answer, std::string* name) {
    ApplyAnswer(m_line, answer, name);
}

void TermLine::FixReceiveName() {
    TransferWindows& windows = GetTransferWindows();
    std::string head;
    if (!m_lstTransferFiles.empty()) {
        head = std::move(m_lstTransferFiles.front());
        m_lstTransferFiles.pop_front();
    }
    if (m_pTransferThread) {
        m_line.bAppend = m_pTransferThread->startAppend;
        m_line.bResume = m_pTransferThread->startResume;
    }
    // A name from the other side can only name a file inside the download folder. Nothing usable
    // left refuses the file; the rest of a batch still comes.
    std::string name = m_line.szFileName[0] == '\0' ? std::move(head) : ReduceReceivedName(m_line.szFileName);
    if (name.empty()) {
        m_line.szFileName[0] = '\0';
        return;
    }
    name = CombineFolderFile(name, windows.ReceiveFolder());

    if (!m_line.bAppend) {
        if (platform::fs::Exists(name)) {
            switch (m_doc.m_nSameNameAction) {
                case SAMENAME_OVERWRITE:
                    break;
                case SAMENAME_APPEND:
                    m_line.bAppend = true;
                    break;
                case SAMENAME_RECOVER:
                    m_line.bResume = true;
                    break;
                case SAMENAME_CANCEL:
                    CancelTransfer(m_line);
                    break;
                case SAMENAME_RENAME:
                default:
                    ApplyFileExistsAnswer(windows.AskFileExists(m_doc, name, m_line.nProtocol,
                                                                m_doc.m_nSameNameAction == SAMENAME_RENAME),
                                          &name);
                    break;
            }
        }
        if (!m_line.bCancel.load() && !platform::fs::Exists(name) && !CanCreateFile(name) &&
            AskYesNo(transfer_ids::kCannotCreate, name)) {
            ApplyFileExistsAnswer(windows.AskFileExists(m_doc, name, m_line.nProtocol, true), &name);
        }
    }
    const bool stored = StoreReceiveName(m_line, &name);
    if (stored || m_line.bCancel.load()) m_lstReceivedFiles.push_back(name);
    if (m_line.nProtocol == PROT_BPLUS)
        GetLineHost().ShowStatusMessage(transfer_ids::kDownloadStarted, kSoundProtReceiveStart);
}

// ---- The end ----------------------------------------------------------------------------------------

void TermLine::OnTransferFinished(int result) {
    TransferWindows& windows = GetTransferWindows();
    LineHost& host = GetLineHost();
    m_doc.Emulator().m_nBPlusStart = 0;
    m_doc.m_bBusy = false;
    if (m_pTransferDlg != nullptr) windows.DestroyProgress(m_pTransferDlg);
    m_pTransferDlg = nullptr;

    if (result != 0 && m_line.nProtocol == PROT_BPLUS && m_doc.m_bBreakOnBPlusAbort) {
        if (m_line.bTelnet) {
            const uint8_t brk[2] = {kIac, kTelnetBreak};
            SocketSend(brk, 2);
        } else if (m_line.port.IsOpen()) {
            m_line.port.SendBreak(kBreakMs);
        }
    }
    if (m_line.nDirection == XFER_SEND)
        host.ShowStatusMessage(transfer_ids::kUploadFinished, kSoundProtSendFinish);
    else
        host.ShowStatusMessage(transfer_ids::kDownloadFinished, kSoundProtReceiveFinish);

    // Only a transfer that ended well hands its files on: a failed one may have left any of them short.
    if (m_line.nDirection == XFER_RECEIVE && result == 0 && IsConnectedForTransfer()) {
        // The external tool a terminal file starts on received files runs only once that file is
        // allowed to run what it holds; otherwise the files are handled without it.
        int archiveAction = m_line.nArchiveAction;
        const bool tool = archiveAction == kArchiveExtractAndTool || m_doc.m_bExternalTool;
        struct ToolSwitch {
            bool& on;
            bool kept;
            ~ToolSwitch() { on = kept; }
        } toolSwitch{m_doc.m_bExternalTool, m_doc.m_bExternalTool};
        if (tool && !m_lstReceivedFiles.empty() && !MayRunActiveContent(m_doc)) {
            if (archiveAction == kArchiveExtractAndTool) archiveAction = kArchiveExtractOnly;
            m_doc.m_bExternalTool = false;
        }
        while (!m_lstReceivedFiles.empty()) {
            const std::string path = std::move(m_lstReceivedFiles.front());
            m_lstReceivedFiles.pop_front();
            windows.ExtractArchive(m_doc, path, archiveAction);
        }
    }
    m_lstReceivedFiles.clear();
    m_nTransferDirection = 0;
    windows.TransferEnded(m_doc);

    // The line is free again even when the telnet option cannot be sent: a port that waits for the
    // transfer to end must not wait for ever.
    if (m_line.bTelnet && !m_doc.m_bTelnetBinary) SendTelnetBinary(false);
    m_line.hPortIdleEvent.Set();
    // A macro that started the transfer goes on.
    ReleaseMacroIfWaiting(MPO_TRANSFER, MPO_TRANSFER);
}
