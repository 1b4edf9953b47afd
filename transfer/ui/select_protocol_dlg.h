// The choice of a protocol for a transfer started without one.
#pragma once

#include "gui/my_dialog.h"

class QListWidget;

class CSelectProtocolDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    // The results of exec(), numbered as the class library numbers them.
    explicit CSelectProtocolDlg(QWidget* pParent = nullptr);

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

    // After IDOK: the chosen protocol index (PROT_XMODEM_SUM to PROT_TRANSIT).
    int m_nProtocol = 0;

  protected:
    void OnInitDialog() override;
    void accept() override;
    void reject() override;

  private:
    QListWidget* m_list;
};
