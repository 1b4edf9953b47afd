// The administration tool's one dialog (101): the seven machine-wide folders, OK stores them and
// switches the machine to them, Cancel leaves the store alone.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "admin/machine_folders.h"

class QLineEdit;

class CAdminFolderDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    // The store is read when the dialog is built and written by OK; it must outlive the dialog.
    CAdminFolderDlg(platform::RegistryHive& store, std::string commonDocuments, QWidget* parent = nullptr);

    // After OK: whether the folders reached the store, and why not (native text).
    bool Saved() const { return m_bSaved; }
    const std::string& SaveError() const { return m_strError; }

    // The edit of a value, in the order of kFolderNames.
    QLineEdit* Edit(std::size_t index) const { return m_edits[index]; }

  protected:
    void accept() override;
    void reject() override;

  private:
    platform::RegistryHive& m_store;
    std::array<QLineEdit*, kFolderCount> m_edits{};
    bool m_bSaved = false;
    std::string m_strError;
};

// The whole tool: the command line, the store of $KOVLIN_MACHINE_DIR (else /etc/kovlin/) and the dialog;
// the exit status.
int KvAdminMain(int argc, char** argv);
