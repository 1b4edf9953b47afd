/*
 * Answers a transfer's questions with modal dialogs and gives it a progress window it can drive
 * through a plain interface. The object registers itself as the program's transfer windows while
 * it lives. Each question builds its dialog on the stack, asks the owner callback for a parent and
 * turns the result into a neutral value, with cancelling as a value of its own. The progress
 * window outlives the call that makes it, so it is held through an adapter that must come back to
 * DestroyProgress.
 */
#include "terminal/ui/transfer_windows.h"

#include "base/profile.h"
#include "base/program_services.h"
#include "gui/file_dialog.h"
#include "gui/qt_text.h"
#include "terminal/kvl_doc.h"
#include "transfer/ui/file_dialog_filter.h"
#include "transfer/ui/file_exists_dlg.h"
#include "transfer/ui/select_protocol_dlg.h"
#include "transfer/ui/transfer_dlg.h"

namespace {

constexpr std::string_view kSettings = "Settings";
constexpr std::string_view kSendProtIndex = "SendProtIndex";
constexpr std::string_view kTransferPriority = "TransferPriority";
constexpr unsigned kAllFilesFilter = 16448;

// The progress window as the document sees it. The window deletes itself once destroyed; the pointer
// goes null if anything else closes it first.
class ProgressAdapter : public TransferProgress {
  public:
    // Holds the window weakly. Each forwarded call checks the pointer first, because a transfer
    // may go on reporting after its window has closed.
    explicit ProgressAdapter(CTransferDlg* dlg) : m_dlg(dlg) {}
    void ResetProgress() override {
        if (m_dlg) m_dlg->ResetProgress();
    }
    void UpdateProgress(bool restart) override {
        if (m_dlg) m_dlg->UpdateProgress(restart);
    }
    void ShowTotalSize() override {
        if (m_dlg) m_dlg->ShowTotalSize();
    }
    void UpdateTitle() override {
        if (m_dlg) m_dlg->UpdateTitle();
    }
    void ShowMessage(std::string_view text) override {
        if (m_dlg) m_dlg->ShowMessage(text);
    }
    void ShowFileName() override {
        if (m_dlg) m_dlg->ShowFileName();
    }
    // Drops the pointer at once, so later calls do nothing even if the window object is still
    // waiting to be deleted. A second Destroy has no effect.
    void Destroy() {
        if (m_dlg) m_dlg->DestroyWindow();
        m_dlg = nullptr;
    }

  private:
    QPointer<CTransferDlg> m_dlg;
};

// A folder for a file box to start in: without its trailing separator, unless it is the root.
std::string StartFolder(std::string_view folder) {
    std::string path(folder);
    // The size test keeps "/" whole and also protects back() from an empty string. One separator
    // goes at most: "/tmp/in/" becomes "/tmp/in".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

QtTransferWindows::QtTransferWindows(ProgramServices& app, std::function<QWidget*()> owner)
    : m_app(app), m_owner(std::move(owner)) {
    SetTransferWindows(this);
}

// Leaves no transfer windows registered; an earlier registration is not brought back.
QtTransferWindows::~QtTransferWindows() {
    SetTransferWindows(nullptr);
}

// Empty means cancelled, which keeps it apart from every protocol number.
std::optional<int> QtTransferWindows::SelectProtocol(CKvlDoc& /*doc*/) {
    CSelectProtocolDlg dlg(m_owner ? m_owner() : nullptr);
    if (dlg.exec() != CSelectProtocolDlg::IDOK) return std::nullopt;
    return dlg.m_nProtocol;
}

std::optional<std::string> QtTransferWindows::AskDownloadFile(CKvlDoc& /*doc*/, std::string_view folder) {
    // Unlike the upload box, this one does not demand an existing file, since the download may be
    // about to create it.
    CMySortFileDialog dlg(OFN_HIDEREADONLY, false, "", "", LoadFileFilters(kAllFilesFilter),
                          m_owner ? m_owner() : nullptr, m_app.UseOldStyleFileBoxes());
    dlg.setWindowTitle(LoadQString(transfer_ids::kDownloadTitle));
    dlg.m_strInitialDir = StartFolder(folder);
    if (dlg.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
    return dlg.GetPathName();
}

// Returns a list in both modes, so the caller handles one file and several alike; an empty list
// means cancelled.
std::vector<std::string> QtTransferWindows::AskUploadFiles(CKvlDoc& /*doc*/, std::string_view folder,
                                                           bool multiple) {
    unsigned flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (multiple) flags |= OFN_ALLOWMULTISELECT;
    CMySortFileDialog dlg(flags, true, "", "", LoadFileFilters(transfer_ids::kUploadFilter),
                          m_owner ? m_owner() : nullptr, m_app.UseOldStyleFileBoxes());
    dlg.setWindowTitle(LoadQString(transfer_ids::kUploadTitle));
    dlg.m_strInitialDir = StartFolder(folder);
    // The filter index counts from 1. A missing setting gives 1, and so does a stored value
    // outside 1 to 3, such as 0 or 4.
    int index = m_app.Profile().GetProfileInt(kSettings, kSendProtIndex, 1);
    if (index < 1 || index > 3) index = 1;
    dlg.m_nFilterIndex = index;
    if (dlg.DoModal() != CMySortFileDialog::IDOK) return {};
    // Remembered only after OK, so cancelling keeps the filter of the last accepted upload.
    m_app.Profile().WriteProfileInt(kSettings, kSendProtIndex, dlg.FilterIndex());
    return multiple ? dlg.GetPathNames() : std::vector<std::string>{dlg.GetPathName()};
}

FileExistsAnswer QtTransferWindows::AskFileExists(CKvlDoc& /*doc*/, std::string_view name, int protocol,
                                                  bool rename) {
    CFileExistsDlg dlg(name, protocol, m_owner ? m_owner() : nullptr);
    // Has to be set before exec, which returns only when the question is answered.
    dlg.m_bAutoRename = rename;
    const int result = dlg.exec();
    FileExistsAnswer answer;
    // The name is taken from the dialog after it closes and is filled in whatever the choice, even
    // on cancel.
    answer.name = dlg.m_strFileName;
    switch (result) {
        case CFileExistsDlg::IDOK:
            answer.choice = FileExistsChoice::kOverwrite;
            break;
        case CFileExistsDlg::IDC_APPEND:
            answer.choice = FileExistsChoice::kAppend;
            break;
        case CFileExistsDlg::IDC_RECOVER:
            answer.choice = FileExistsChoice::kRecover;
            break;
        // Any result other than the three buttons above, closing the window included, counts as
        // cancel.
        default:
            answer.choice = FileExistsChoice::kCancel;
            break;
    }
    return answer;
}

TransferProgress* QtTransferWindows::CreateProgress(CKvlDoc& doc) {
    // The window keeps a pointer to the document's line, so the document must outlive it. The
    // adapter belongs to the caller until it is passed to DestroyProgress.
    return new ProgressAdapter(new CTransferDlg(&doc.m_line, m_owner ? m_owner() : nullptr));
}

void QtTransferWindows::DestroyProgress(TransferProgress* progress) {
    // The cast is valid only for objects made by CreateProgress. Null is accepted and ignored.
    auto* adapter = static_cast<ProgressAdapter*>(progress);
    if (adapter == nullptr) return;
    // The window must be closed before the adapter goes: deleting the adapter alone would leave it
    // open, as the weak pointer does not own it.
    adapter->Destroy();
    delete adapter;
}

std::string QtTransferWindows::ReceiveFolder() {
    return m_app.MakeReceivePath("");
}

std::string QtTransferWindows::SendFolder() {
    return m_app.MakeSendPath("");
}

void QtTransferWindows::ExtractArchive(CKvlDoc& doc, const std::string& path, int archiveAction) {
    // The two flags are read from the document at this moment, so a setting changed during the
    // transfer counts.
    m_app.ExtractReceivedFile(path, archiveAction, doc.m_bExternalTool, doc.m_bOpenFolder);
}

int QtTransferWindows::TransferPriority() {
    // Gives -1 when no priority is stored.
    return m_app.Profile().GetProfileInt(kSettings, kTransferPriority, -1);
}
