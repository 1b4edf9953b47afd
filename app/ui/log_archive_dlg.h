// The monthly log archive dialogs: "ログの圧縮" packs one month of the active terminal's daily logs into
// one LZH archive, "ログの解凍" unpacks such an archive into the log folder again. Both are modeless, at
// most one of each, opened and closed by the main window's commands, and follow the active terminal.
// The archiver runs on a worker thread of the dialog, so that a month of large logs never stops the
// windows; what it reports comes back to the dialog through the event loop. While it runs the dialog's
// controls are disabled and Close is refused.
#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/log_archive.h"
#include "gui/my_dialog.h"

class CKvlApp;
class CKvlDoc;
class CMainFrame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// An up-down control beside an edit that holds a number: its arrows step the edit's number within the
// range; a number typed into the edit is the edit's own (the range binds the arrows only).
class CLogUpDown : public QWidget {
    Q_OBJECT

  public:
    CLogUpDown(int id, QLineEdit* buddy, int lowest, int highest, QWidget* parent);
    void SetPos(int value);
    void Step(int by);

  private:
    QLineEdit* m_pBuddy;
    int m_nLowest;
    int m_nHighest;
};

// What the two dialogs share: the year and month boxes, the archive's path, the progress line, the
// delete box, OK and Close, the terminal they work for and the worker.
class CLogArchiveDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    static constexpr int IDC_YEAR = 276;
    static constexpr int IDC_MONTH = 278;
    static constexpr int IDC_YEAR_SPIN = 628;
    static constexpr int IDC_MONTH_SPIN = 629;
    static constexpr int IDC_PATH = 281;
    static constexpr int IDC_PROGRESS = 135;
    static constexpr int IDC_DELETE = 280;

    ~CLogArchiveDlg() override;

    // The main window's word that another terminal became the active one (null: none): it becomes the
    // pending one, and the current one too unless an operation runs.
    void OnActiveTerminalChanged(CKvlDoc* doc);
    // Recomputes the names for the terminal and the year and month, and shows them.
    void Refresh();
    bool IsBusy() const { return m_bBusy; }
    // The worker has ended and its result is shown (for tests that wait for it).
    bool WaitUntilIdle(int timeoutMs);
    // OK starts the operation; Cancel (Close, Escape, the command again) closes unless it runs.
    void accept() override;
    void reject() override;

  protected:
    CLogArchiveDlg(unsigned templateId, unsigned placementId, CKvlApp& app, CKvlDoc* doc, bool& deleteSetting,
                   QWidget* parent);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    // OK with the archiver there and free.
    virtual void OnOk(const LzhArchiver& archiver) = 0;
    // The month's names for the current terminal and the boxes; none without a daily log.
    std::optional<MonthlyLogNames> CurrentNames() const;
    // Reads the boxes into the year and month.
    void ReadBoxes();
    void ShowProgress(const std::string& text);
    void ShowStatus(const std::string& text, int sound);
    void Message(unsigned id);
    // Starts an operation: busy, the controls off, and `work` on the worker; what it gives back runs
    // afterwards on this thread, and then the end of the operation.
    void RunWorker(std::function<std::function<void()>()> work);
    // Runs `fn` on this thread soon: from the worker, what it reports.
    void Post(std::function<void()> fn);
    void EnableControls(bool on);
    void SetPathText(const std::string& text);
    // Shows the archive of `names` and lets OK start unless an operation runs; without names, neither
    // (false).
    bool ShowNames(const std::optional<MonthlyLogNames>& names);

    CKvlApp& m_app;
    CKvlDoc* m_pTermDoc;
    CKvlDoc* m_pPendingDoc;
    int m_nYear = 0;
    int m_nMonth = 1;
    bool m_bBusy = false;
    bool m_bInitialized = false;
    std::atomic<bool> m_stop{false};
    std::optional<MonthlyLogNames> m_names;
    // The archiver's report of a compress: here, not in the compress window, for the worker that writes
    // it is joined only when this part of the window goes.
    std::vector<char> m_buffer;

    QLineEdit* m_pYear = nullptr;
    QLineEdit* m_pMonth = nullptr;
    CLogUpDown* m_pYearSpin = nullptr;
    CLogUpDown* m_pMonthSpin = nullptr;
    QLabel* m_pPath = nullptr;
    QLabel* m_pProgress = nullptr;
    QCheckBox* m_pDelete = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pClose = nullptr;

  private:
    void OnBoxChanged();
    // The archiver when it is there and free; one still running is said to the user.
    std::optional<LzhArchiver> ReadyArchiver();
    // The end of an operation: the controls again, the pending terminal, Refresh, the focus.
    void FinishOperation();

    unsigned m_nPlacementId;
    bool& m_bDeleteSetting;
    std::thread m_worker;
};

class CLogCompressDlg : public CLogArchiveDlg {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 20498;
    CLogCompressDlg(CKvlApp& app, CKvlDoc* doc, QWidget* parent);
    // The output buffer could not be had: the window is to go at once.
    bool Failed() const { return m_bFailed; }

  protected:
    void OnOk(const LzhArchiver& archiver) override;

  private:
    bool m_bFailed = false;
};

class CLogUncompressDlg : public CLogArchiveDlg {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 20501;
    CLogUncompressDlg(CKvlApp& app, CKvlDoc* doc, QWidget* parent);

  protected:
    void OnOk(const LzhArchiver& archiver) override;
};

// Fills the main window's hooks of the compress and uncompress commands: at most one dialog of each,
// created on the active terminal, closed by the command again, told of the active terminal.
void InstallLogArchiveDialogs(CKvlApp& app, CMainFrame& main);
