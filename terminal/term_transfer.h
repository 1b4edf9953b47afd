// Transfers started from a terminal: what the line's StartDownload, StartUpload, HandleTransferNotify
// and OnTransferFinished (TermLine, terminal/term_transfer.cpp) ask of the windows and of the program
// around them, and the numbers they use.
//
// The logic lives in the terminal's line and needs no window; the program installs its windows
// (terminal/ui) with SetTransferWindows. Until it does, every question is answered as a cautious
// user would: no protocol chosen, no file picked, a file that exists is not touched, no progress
// window. Everything runs on the user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/progress_window.h"

class CKvlDoc;

// What to do with a file to be received that exists already.
enum SameNameAction : int {
    SAMENAME_ASK = 0,
    SAMENAME_OVERWRITE = 1,
    SAMENAME_APPEND = 2,
    SAMENAME_RECOVER = 3,
    SAMENAME_RENAME = 4,
    SAMENAME_CANCEL = 5,
};

// Event sounds of transfers (the application's sound numbers).
inline constexpr int kSoundProtSendStart = 9;
inline constexpr int kSoundProtSendFinish = 10;
inline constexpr int kSoundProtReceiveStart = 11;
inline constexpr int kSoundProtReceiveFinish = 12;

namespace transfer_ids {
inline constexpr int kStarted = 0;
inline constexpr unsigned kUploadStarted = 16841;     // "アップロードが開始しました"
inline constexpr unsigned kUploadFinished = 16842;    // "アップロードが終了しました"
inline constexpr unsigned kDownloadStarted = 16843;   // "ダウンロードが開始しました"
inline constexpr unsigned kDownloadFinished = 16844;  // "ダウンロードが終了しました"
inline constexpr unsigned kBPlusSetup = 16852;        // B Plus sets itself up; the host picks the direction
inline constexpr unsigned kDownloadTitle = 17668;     // save box of an XMODEM download
inline constexpr unsigned kUploadTitle = 17669;       // open box of an upload
inline constexpr unsigned kAllFilesFilter = 16448;
inline constexpr unsigned kUploadFilter = 16451;
inline constexpr unsigned kSendFileMissing = 18218;  // %1 is missing: choose another file?
inline constexpr unsigned kCannotCreate = 18266;     // %1 cannot be made: choose another name?
// The start operations' failures (macro error codes).
inline constexpr unsigned kMacroFailed = 17929;
inline constexpr unsigned kArgOutOfRange = 17930;
inline constexpr unsigned kLineNotConnected = 17946;
}  // namespace transfer_ids

// The file-exists dialog's answer, with the name it ends on (changed by its rename step or not).
enum class FileExistsChoice { kOverwrite, kAppend, kRecover, kCancel };
struct FileExistsAnswer {
    FileExistsChoice choice = FileExistsChoice::kCancel;
    std::string name;
};

class TransferWindows {
  public:
    virtual ~TransferWindows() = default;

    // The protocol-choice dialog: the chosen protocol index, or nullopt for Cancel.
    virtual std::optional<int> SelectProtocol(CKvlDoc& doc);
    // The save box of a download whose protocol carries no name, starting in `folder`: the chosen path
    // (code page 932), or nullopt for Cancel.
    virtual std::optional<std::string> AskDownloadFile(CKvlDoc& doc, std::string_view folder);
    // The open box of an upload, starting in `folder`; `multiple` lets several files be chosen. The
    // chosen paths in the order the box gives them; none for Cancel. The box keeps its own filter
    // choice.
    virtual std::vector<std::string> AskUploadFiles(CKvlDoc& doc, std::string_view folder, bool multiple);
    // The file-exists dialog for `name`; with `rename` it opens at its rename step.
    virtual FileExistsAnswer AskFileExists(CKvlDoc& doc, std::string_view name, int protocol, bool rename);

    // The progress window of a transfer on the document's line; null when there is none. It stays the
    // windows' own: DestroyProgress ends it.
    virtual TransferProgress* CreateProgress(CKvlDoc& doc);
    virtual void DestroyProgress(TransferProgress* progress);

    // The download and upload folders, ending in '/' (code page 932).
    virtual std::string ReceiveFolder();
    virtual std::string SendFolder();
    // A received file for the archive handling, with the transfer's archive action.
    virtual void ExtractArchive(CKvlDoc& doc, const std::string& path, int archiveAction);
    // The transfer of the document ended: a macro that waits for it goes on.
    virtual void TransferEnded(CKvlDoc& doc);
    // The priority level of transfer threads (Settings / TransferPriority).
    virtual int TransferPriority();
};

// The windows in use: the ones last installed, or the cautious defaults.
TransferWindows& GetTransferWindows();
// Installs windows (null: the defaults again). They must outlive their installation.
void SetTransferWindows(TransferWindows* windows);

// A received file name as the other side gave it, reduced to a name that stays inside the folder it is
// joined to: the text after its last '/', '\' or ':' (a trail byte is never taken for one). Empty when
// nothing usable is left ("", ".", "..").
std::string ReduceReceivedName(std::string_view name);
// The running transfer of a document: its port and worker thread. Defined in term_transfer.cpp.
struct TerminalTransferRun;
struct TerminalTransferRunDeleter {
    void operator()(TerminalTransferRun* run) const;
};
