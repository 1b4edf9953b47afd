// The question asked when a file to be received already exists: overwrite it, append to it, recover a
// broken transfer, receive under another name, or stop receiving.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/my_dialog.h"

class QLabel;
class QPushButton;

class CFileExistsDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    // The results of exec(), numbered as the class library numbers them.
    // IDOK: overwrite (the receiver replaces the old file once the new one is whole), or a new name
    // chosen; IDCANCEL: stop receiving.
    static constexpr int IDC_APPEND = 154;
    static constexpr int IDC_RECOVER = 330;  // crash recovery
    static constexpr int IDC_RENAME = 287;

    // `fileName` is the full path (code page 932); `nProtocol` the transfer's protocol index.
    CFileExistsDlg(std::string_view fileName, int nProtocol, QWidget* pParent = nullptr);

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

    // The file's path; after IDOK from the rename step, the chosen one.
    std::string m_strFileName;
    int m_nProtocol;
    // Set by the caller before exec(): the dialog goes straight to its rename step.
    bool m_bAutoRename = false;

  protected:
    void OnInitDialog() override;
    void reject() override;

    void OnOverwrite();
    void OnAppend();
    void OnRecover();
    void OnRename();

    // The save box of the rename step, starting in `folder`: the chosen path (code page 932), or
    // nothing when the user cancelled. Tests answer it themselves.
    virtual std::optional<std::string> PromptFileName(const std::string& folder);

  private:
    QLabel* m_name;
    QPushButton* m_overwrite;
    QPushButton* m_append;
    QPushButton* m_recover;
    QPushButton* m_rename;
    QPushButton* m_stop;
};
