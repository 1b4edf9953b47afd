// Dialog 20552: the user name and password for a dial-up entry before it is dialled.
#pragma once

#include <string>
#include <string_view>

#include "gui/my_dialog.h"

class QLineEdit;

class CDialUpLoginDlg : public CMyDialog {
    Q_OBJECT

  public:
    // The result of "スキップ(&S)".
    static constexpr int IDSKIP = 110;

    // `entry`, `user` and `password` in code page 932.
    CDialUpLoginDlg(std::string_view entry, const std::string& user, const std::string& password,
                    QWidget* parent = nullptr);
    ~CDialUpLoginDlg() override;

    // After IDOK: the edited values (code page 932). The password is wiped with the dialog.
    std::string m_strUser;
    std::string m_strPassword;

  protected:
    void accept() override;
    void reject() override;

  private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};
