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

    using FolderSets = std::array<FolderPair, kFolderCount>;

    // Messages of the folder checks go to `ui`. The page edits its own sets and set in use, or those of
    // the caller (a sheet's record of every page's values), which must outlive it.
    explicit CPathPage(AppUi& ui, QWidget* parent = nullptr);
    CPathPage(AppUi& ui, FolderSets& folders, int& dirSet, QWidget* parent = nullptr);

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }
    bool OnKillActive() override;

  private:
    FolderSets m_ownFolders;
    int m_nOwnDirSet = 0;

  public:
    // The folders in the order of kFolderNames, each [per user, machine-wide].
    FolderSets& m_folders;
    // The set in use: 0 per user, 1 machine-wide.
    int& m_nDirSet;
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

// What the page takes of the program besides the two sets: who administers the machine, the tool and
// the store's folder, DiskSpaceLimitLog (read from `app`, which the page keeps, when it is left), and
// the machine-wide set read afresh from the store into the page's sets (the tool may have changed it
// since the start, from this very page).
void ConfigurePathPage(CPathPage& page, CKvlApp& app);

// The sheet's steps for a page of its own sets: the two sets and the set in use from the application
// object (then ConfigurePathPage), and back into it after OK (both sets, then the set in use).
void FillPathPage(CPathPage& page, CKvlApp& app);
void ApplyPathPage(const CPathPage& page, CKvlApp& app);

// A page over the caller's sets (already filled from the program), configured from `app`; for a sheet
// that keeps every page's values in a record of its own and applies them itself.
CPathPage* MakePathPage(CKvlApp& app, CPathPage::FolderSets& folders, int& dirSet);

// Makes a page of its own sets, fills it from `app` and adds it to `sheet` (which then owns it).
CPathPage* AddPathPage(CMyPropertySheet& sheet, CKvlApp& app);
