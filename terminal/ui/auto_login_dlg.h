// The automatic login's window: modeless dialog 20483 "オート ログイン" with the command's title, what
// it is doing and the detail of it, Skip and Cancel. The login itself is the core's (terminal/
// auto_login.h); this window shows it, runs its pause timer and hands it the buttons.
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/my_dialog.h"
#include "terminal/auto_login.h"

class QLabel;
class QPushButton;

class CAutoLoginDlg : public CMyDialog {
    Q_OBJECT

  public:
    CAutoLoginDlg(CAutoLogin& login, QWidget* parent);

    void ShowTitle(const QString& text);
    void ShowActivity(const QString& activity, const QString& detail);
    void StartPause(int ms);
    void StopPause();
    // Saves the position and hides; the window is deleted later.
    void Finish();
    // The login has gone: the buttons do nothing any more.
    void Detach() { m_login = nullptr; }
    CAutoLogin* Login() const { return m_login; }

  protected:
    void OnInitDialog() override;
    void reject() override;

  private:
    CAutoLogin* m_login;
    QLabel* m_title;
    QLabel* m_activity;
    QLabel* m_detail;
    QPushButton* m_skip;
    QPushButton* m_cancel;
    QTimer m_pause;
};

// Makes the window of every login over the window `parent` gives at that moment (the main window; null
// for none). Installed for its lifetime.
class TerminalAutoLoginHost : public AutoLoginHost {
  public:
    explicit TerminalAutoLoginHost(std::function<QWidget*()> parent);
    ~TerminalAutoLoginHost() override;
    TerminalAutoLoginHost(const TerminalAutoLoginHost&) = delete;
    TerminalAutoLoginHost& operator=(const TerminalAutoLoginHost&) = delete;

    std::unique_ptr<AutoLoginWindow> CreateWindow(CAutoLogin& login) override;

  private:
    std::function<QWidget*()> m_parent;
};
