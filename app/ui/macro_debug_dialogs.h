// The macro debugger's dialogs: the break points of the macros (CBreakpointDlg, modal) and the watch
// window (CWatchDlg, modeless, one at most). Both work on the debugger's lists; controls are named by
// their control ids.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/routing/macro_debugger.h"
#include "gui/my_dialog.h"

class QLineEdit;
class QListWidget;
class QPushButton;

class CBreakpointDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplate = 20504;
    static constexpr int IDC_FILE = 126, IDC_LINE = 293, IDC_LIST = 326, IDC_ADD = 369, IDC_DELETE = 368;

    // `file`: the macro the dialog starts with.
    CBreakpointDlg(MacroDebugger& debugger, std::string file, QWidget* parent = nullptr);

    // A message of the string table with the exclamation icon; replaceable for tests.
    std::function<void(unsigned id)> showMessage;

    void OnAdd();
    void OnDelete();

  protected:
    void OnInitDialog() override;

  private:
    void OnSelectionChanged();
    void OnLineEdited();
    void Message(unsigned id);

    MacroDebugger& m_debugger;
    std::string m_strFile;
    bool m_bFilling = false;
    QLineEdit* m_file;
    QLineEdit* m_line;
    QListWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_delete;
};

class CWatchDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplate = 20509;
    static constexpr int IDC_NAME = 439, IDC_LIST = 326, IDC_ADD = 369, IDC_DELETE = 368, IDC_CLOSE = 2;

    explicit CWatchDlg(MacroDebugger& debugger, QWidget* parent = nullptr);
    ~CWatchDlg() override;

    // The lines of the list, code page 932, as the debugger gives them.
    void Refill(const std::vector<std::string>& lines);
    // The list as shown, code page 932.
    std::vector<std::string> Lines() const;
    // The word into the name edit, then added.
    void AddName(const std::string& name);
    void OnAdd();
    void OnDelete();

  protected:
    void OnInitDialog() override;
    void done(int result) override;

  private:
    MacroDebugger& m_debugger;
    QLineEdit* m_name;
    QListWidget* m_list;
    QPushButton* m_delete;
};
