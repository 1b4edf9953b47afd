// The folder page ("パス") of the customise sheet: the seven folders in the user's own set and in the
// machine-wide one, which set is in use, and the start of the administration tool that edits the
// machine-wide set. Like every page of the sheet it is a holder of values: the sheet fills the members
// before it shows the page and reads them back after OK (FillPathPage, ApplyPathPage).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/kvl_app.h"
#include "gui/property_sheet.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class CMyPropertySheet;

class CPathPage : public CMyPropertyPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 20490;
    static constexpr int kMaxFolderChars = 113;

    // Messages of the folder checks go to `ui`.
    explicit CPathPage(AppUi& ui, QWidget* parent = nullptr);

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }
    bool OnKillActive() override;

    // The folders in the order of kFolderNames, each [per user, machine-wide].
    std::array<FolderPair, kFolderCount> m_folders;
    // The set in use: 0 per user, 1 machine-wide.
    int m_nDirSet = 0;
    // Whether this user administers the machine: only then may the page switch to a machine-wide set
    // whose folders do not all exist.
    bool m_bIsAdmin = false;
    // The free space below which the log folder's file system draws a warning; read when the page is
    // left.
    std::function<uint32_t()> m_diskSpaceLimit;
    // The administration tool (native path), the machine-wide store's folder (native path), and how
    // another program is started (an argument vector of native strings; 0 or an errno).
    std::string m_strAdminTool;
    std::string m_strMachineStoreFolder;
    std::function<int(const std::vector<std::string>&)> m_startProgram;

    // The controls, for the window tests: the edits in the order of kFolderNames.
    QLineEdit* Edit(std::size_t index) const { return m_edits[index]; }
    QCheckBox* MachineWideBox() const { return m_machineWide; }
    QPushButton* AdminButton() const { return m_admin; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnInitDialog();
    void ShowSet();
    // The edits through the folder check (mode "ask") in order; false at the first refusal. The texts
    // as the check left them are put back into the edits.
    bool CheckEdits(uint32_t logLimit);
    void StoreEdits();
    void OnMachineWideClicked(bool checked);
    void OnAdminClicked();

    AppUi& m_ui;
    bool m_bInitialised = false;
    std::array<QLineEdit*, kFolderCount> m_edits{};
    QCheckBox* m_machineWide = nullptr;
    QPushButton* m_admin = nullptr;
};

// The sheet's steps for this page: the two sets and the set in use from the application object, and
// back into it after OK (both sets, then the set in use).
// The page keeps `app` for reading DiskSpaceLimitLog when it is left.
void FillPathPage(CPathPage& page, CKvlApp& app);
void ApplyPathPage(const CPathPage& page, CKvlApp& app);

// Makes the page, fills it from `app` and adds it to `sheet` (which then owns it).
CPathPage* AddPathPage(CMyPropertySheet& sheet, CKvlApp& app);
