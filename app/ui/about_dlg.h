// The about box (dialog 20480): the program's icon, name and version.
#pragma once

#include "gui/my_dialog.h"

class CAboutDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr unsigned IDD = 20480;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
