// The choice of the terminal an editor's text is sent to: the titles of the candidate terminals, the
// first one selected.
#pragma once

#include <vector>

#include "gui/my_dialog.h"

class CKvlDoc;
class QListWidget;

class CSelectTerminalDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr int kTerminalList = 326;

    CSelectTerminalDlg(std::vector<CKvlDoc*> terminals, QWidget* parent = nullptr);

    // After IDOK: the terminal of the selected entry.
    CKvlDoc* m_pChosen = nullptr;

  protected:
    void OnInitDialog() override;
    void accept() override;
    void reject() override;

  private:
    std::vector<CKvlDoc*> m_terminals;
    QListWidget* m_list;
};
