// The windows a terminal's transfers ask through: the protocol choice, the file boxes, the file-exists
// question and the progress window of transfer/ui, and the program's folders and settings.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "terminal/term_transfer.h"

class ProgramServices;

class QtTransferWindows : public TransferWindows {
  public:
    // `owner` gives the window that owns the dialogs (the main window), or null. Installed for its
    // lifetime; `app` must outlive it.
    QtTransferWindows(ProgramServices& app, std::function<QWidget*()> owner);
    ~QtTransferWindows() override;
    QtTransferWindows(const QtTransferWindows&) = delete;
    QtTransferWindows& operator=(const QtTransferWindows&) = delete;

    std::optional<int> SelectProtocol(CKvlDoc& doc) override;
    std::optional<std::string> AskDownloadFile(CKvlDoc& doc, std::string_view folder) override;
    std::vector<std::string> AskUploadFiles(CKvlDoc& doc, std::string_view folder, bool multiple) override;
    FileExistsAnswer AskFileExists(CKvlDoc& doc, std::string_view name, int protocol, bool rename) override;
    TransferProgress* CreateProgress(CKvlDoc& doc) override;
    void DestroyProgress(TransferProgress* progress) override;
    std::string ReceiveFolder() override;
    std::string SendFolder() override;
    // The program's archive extraction, with the terminal's own extraction settings.
    void ExtractArchive(CKvlDoc& doc, const std::string& path, int archiveAction) override;
    int TransferPriority() override;

  private:
    ProgramServices& m_app;
    std::function<QWidget*()> m_owner;
};
