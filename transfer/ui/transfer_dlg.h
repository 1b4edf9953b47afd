// The progress window of a file transfer: a modeless window the terminal document opens for every
// transfer and updates from the transfer notifications, always on the user-interface thread. It shows
// only what transfer/progress.h works out from the line's counts; its Cancel button asks the transfer
// to stop, and the window stays until the document destroys it at the end of the transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "gui/my_dialog.h"
#include "transfer/progress_window.h"

struct LineContext;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class CTransferAnimation;

// It is the terminal document's TransferProgress: the document's notification handlers call it.
class CTransferDlg : public CMyDialog, public TransferProgress {
    Q_OBJECT

  public:
    // Makes the window for the transfer on `pLine` and shows it at once, at its saved position.
    explicit CTransferDlg(LineContext* pLine, QWidget* pParent = nullptr);
    ~CTransferDlg() override;

    // XFER_NOTIFY_START: a file begins; the clock restarts and the figures are emptied.
    void ResetProgress() override;
    // XFER_NOTIFY_PROGRESS: shows the line's counts; `bRestart` restarts the speed clock first.
    void UpdateProgress(bool bRestart) override;
    // XFER_NOTIFY_TOTALSIZE: shows the total and the time-left fields once the size is known.
    void ShowTotalSize() override;
    // After a file name was fixed: the name field and the title (protocol and direction).
    void UpdateTitle() override;
    // XFER_NOTIFY_MESSAGE: a text (code page 932) in the message field.
    void ShowMessage(std::string_view text) override;
    // XFER_NOTIFY_SHOWNAME: the line's file name in the name field.
    void ShowFileName() override;

    // Ends the window: saves its position and deletes the object once control is back in the event
    // loop. The caller forgets its pointer; nothing of the line is touched afterwards.
    void DestroyWindow();

    // Where the seconds of the speed clock come from (a monotonic clock by default); for tests.
    void SetClock(std::function<int64_t()> clock);

    // The state the window keeps.
    LineContext* m_pLine;
    bool m_bShowAnimation = false;
    int64_t m_nStartSecond = 0;
    int m_nPercent = 0;

  protected:
    void OnInitDialog() override;
    // The Cancel button, Escape and the title bar's close box: the transfer is asked to stop.
    virtual void OnCancel();
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnDestroy();
    int64_t Now() const;

    std::function<int64_t()> m_clock;
    bool m_bDestroyed = false;
    QLabel* m_message;
    QLabel* m_fileName;
    QLabel* m_bytesDone;
    QLabel* m_speed;
    QLabel* m_totalSlash;
    QLabel* m_totalSize;
    QLabel* m_remainLabel;
    QLabel* m_remainMinutes;
    QLabel* m_minutesLabel;
    QLabel* m_remainSeconds;
    QLabel* m_secondsLabel;
    QProgressBar* m_progress;
    QLabel* m_percent;
    QWidget* m_animationFrame;
    CTransferAnimation* m_animation = nullptr;
    QPushButton* m_cancel;
};
