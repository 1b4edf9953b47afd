// The windows of dialling, the modem initialisation and the hang-up, and the two questions before a
// connection: the address to connect to and the ID or password a login needs. The logic is the core's
// (terminal/connecting.h, modem_init.h, hang_up.h); these windows show its state and hand it their
// buttons. TerminalConnectHost makes them for the core.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "gui/my_dialog.h"
#include "terminal/connect_host.h"
#include "terminal/connecting.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CKvlDoc;

// Modeless dialog 20488 "接続中".
class CConnectingWindow : public CMyDialog {
    Q_OBJECT

  public:
    CConnectingWindow(std::weak_ptr<CConnectingDlg> dlg, QWidget* parent);

    void Show(const ConnectingState& state);
    // Saves the position and hides; the window is deleted later.
    void Finish();

  protected:
    void OnInitDialog() override;
    void reject() override;

  private:
    std::weak_ptr<CConnectingDlg> m_dlg;
    QLabel* m_title;
    QLabel* m_status;
    QLabel* m_seconds;
    QLabel* m_maximum;
    QPushButton* m_redial;
    QPushButton* m_skip;
    QPushButton* m_cancel;
};

// Modeless dialog 20496 "モデムの初期化".
class CInitModemWindow : public CMyDialog {
    Q_OBJECT

  public:
    CInitModemWindow(std::weak_ptr<CInitModemDlg> dlg, QWidget* parent);

    void ShowCommand(int line, std::string_view command);
    void Finish();

  protected:
    void OnInitDialog() override;
    void reject() override;

  private:
    std::weak_ptr<CInitModemDlg> m_dlg;
    QLabel* m_line;
    QLabel* m_command;
};

// Modal dialog 20489 "切断中".
class CDisconnectingWindow : public CMyDialog, public DisconnectingView {
    Q_OBJECT

  public:
    CDisconnectingWindow(CDisconnectingDlg& dlg, QWidget* parent);

    void ShowCommand(std::string_view command) override;
    void EndDialog(int result) override;

  protected:
    void OnInitDialog() override;
    void reject() override;
    void done(int result) override;

  private:
    CDisconnectingDlg& m_dlg;
    QLabel* m_command;
    bool m_bBegun = false;
};

// Dialog 210 "アドレスを指定して接続".
class CConnectAddressDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    CConnectAddressDlg(CKvlDoc& doc, const ConnectAddress& initial, QWidget* parent = nullptr);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

    // After IDOK.
    ConnectAddress m_result;

  protected:
    void accept() override;

  private:
    QComboBox* m_address;
    QComboBox* m_errorCorrection;
    QComboBox* m_compression;
};

// Dialog 20536: a value the login needs.
class CPromptDlg : public CMyDialog {
    Q_OBJECT

  public:
    CPromptDlg(unsigned promptId, const std::string& value, QWidget* parent = nullptr);

    // After exec: the text (empty after Cancel) and the box.
    std::string m_strValue;
    bool m_bSave = false;

  protected:
    void accept() override;
    void reject() override;

  private:
    QLineEdit* m_edit;
    QCheckBox* m_save;
};

// The windows and questions of the connect host, owned by the window `parent` gives (the main window;
// null when there is none).
class TerminalConnectHost : public ConnectHost {
  public:
    TerminalConnectHost(platform::EventLoop* loop, std::function<QWidget*()> parent)
        : m_loop(loop), m_parent(std::move(parent)) {}

    platform::EventLoop* Loop() override { return m_loop; }
    void NoTimerAbort() override;
    std::unique_ptr<ConnectingView> CreateConnectingView(CConnectingDlg& dlg) override;
    std::unique_ptr<InitModemView> CreateInitModemView(CInitModemDlg& dlg) override;
    int RunDisconnecting(CDisconnectingDlg& dlg) override;
    bool AskConnectAddress(CKvlDoc& doc, ConnectAddress& choice) override;
    bool PromptValue(unsigned promptId, std::string& value, bool& save) override;
    void ShowNotice(unsigned textId, bool& dontShowAgain) override;

  private:
    QWidget* Parent() const { return m_parent ? m_parent() : nullptr; }

    platform::EventLoop* m_loop;
    std::function<QWidget*()> m_parent;
};
