// Page setup (dialog 224): the margins and the header of printed views.
#pragma once

#include "gui/my_dialog.h"

class QCheckBox;
class QSpinBox;

class CPageSetupDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    explicit CPageSetupDlg(QWidget* parent = nullptr);

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }

    // The dialog's values; filled from the print settings, given back to them on OK.
    int m_nMarginTop = 0;
    int m_nMarginBottom = 0;
    int m_nMarginLeft = 0;
    bool m_bPageNum = false;
    bool m_bFileName = false;

    void accept() override;

  protected:
    void OnInitDialog() override;

  private:
    QSpinBox* m_top;
    QSpinBox* m_bottom;
    QSpinBox* m_left;
    QCheckBox* m_pageNum;
    QCheckBox* m_fileName;
};
