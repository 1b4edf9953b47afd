// The dialogs of the optional libraries and of the archive extraction: the missing libraries (20538),
// a library too old to use (220), and where an archive is extracted to (20502).
#pragma once

#include <string>
#include <string_view>

#include "app/core/app_host.h"
#include "gui/my_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// Ids of the controls, as the dialogs name them.
inline constexpr int IDC_DLL_LIST = 438;
inline constexpr int IDC_DONT_SHOW_AGAIN = 465;
inline constexpr int IDC_LIBRARY_NAME = 281;
inline constexpr int IDC_LIBRARY_VERSION = 640;
inline constexpr int IDC_LIBRARY_LOWEST = 641;
inline constexpr int IDC_ARCHIVE_NAME = 281;
inline constexpr int IDC_EXTRACT_FOLDER = 285;
inline constexpr int IDC_EXTRACT_TOOL = 584;
inline constexpr int IDC_EXTRACT_OPEN_FOLDER = 612;

class CDllNotFoundDlg : public CMyDialog {
    Q_OBJECT

  public:
    // `names` code page 932.
    CDllNotFoundDlg(std::string_view names, QWidget* parent = nullptr);

    bool m_bDontShowAgain = false;

  private:
    QCheckBox* m_dontShowAgain;
};

class CDllVersionDlg : public CMyDialog {
    Q_OBJECT

  public:
    // The three texts as shown (code page 932).
    CDllVersionDlg(std::string_view name, std::string_view version, std::string_view lowest,
                   QWidget* parent = nullptr);
};

// Ends with 1 (OK, the tool box ticked), 283 (OK without it) or 2 (Cancel); on OK the state holds what
// the dialog shows. OK runs the state's folder check first, and a folder that fails keeps it open.
class CExtractDlg : public CMyDialog {
    Q_OBJECT

  public:
    CExtractDlg(ExtractDialogState& state, QWidget* parent = nullptr);

  protected:
    void OnInitDialog() override;

  private:
    void OnOK();

    ExtractDialogState& m_state;
    QLabel* m_name;
    QLineEdit* m_folder;
    QCheckBox* m_tool;
    QCheckBox* m_openFolder;
};
