// The window of a terminal's text sender: the source, the bytes sent of the total, the progress bar
// and percentage, Skip and Cancel. Modeless; it owns the sender and goes once the sender finished.
#pragma once

#include <memory>

#include "editor/text_sender.h"
#include "gui/my_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CTextSendDlg : public CMyDialog, public TextSendDisplay {
    Q_OBJECT

  public:
    static constexpr int IDC_NAME = 126;
    static constexpr int IDC_SENT = 130;
    static constexpr int IDC_TOTAL = 145;
    static constexpr int IDC_PROGRESS = 622;
    static constexpr int IDC_PERCENT = 639;
    static constexpr int IDC_SKIP = 110;

    // The sender becomes the terminal's at once; Start it after the window is shown.
    CTextSendDlg(CKvlDoc& doc, const TextSendRequest& request, const TextSendFormat& format,
                 QWidget* parent = nullptr);
    ~CTextSendDlg() override;

    CTextSender& Sender() { return *m_pSender; }

    void ShowSource(std::string_view path, bool clipboard) override;
    void ShowTotal(int64_t bytes) override;
    void ShowProgress(int64_t sent, int percent) override;
    void EnableSkip(bool on) override;
    void WaitPumping(int ms) override;
    void Pump() override;
    void Close() override;

  protected:
    // Cancel and Esc stop the sender; the window goes when it has finished.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<CTextSender> m_pSender;
    QLabel* m_pName = nullptr;
    QLabel* m_pSent = nullptr;
    QLabel* m_pTotal = nullptr;
    QLabel* m_pPercent = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pSkip = nullptr;
    bool m_bClosing = false;
};
