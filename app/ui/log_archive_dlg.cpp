/*
 * Two modeless windows that pack a month of a terminal's logs into an archive, or unpack it again,
 * on a worker thread. The base class keeps the year and month, the names made from them and the
 * state of the OK button. OK passes through accept and ReadyArchiver to the derived OnOk, which
 * fills a job and gives it to RunWorker. The worker changes no control itself: it posts functions
 * to the window's thread, and the last one joins the thread, reports and ends the operation. While
 * m_bBusy is set, closing is refused and a change of terminal waits.
 */
#include "app/ui/log_archive_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <new>

#include "app/core/app_ids.h"
#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "base/profile.h"
#include "base/program_end.h"
#include "base/strings.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/term_log.h"
#include "terminal/terminal_source.h"

namespace {

constexpr unsigned kPlacementLogCompress = 1587;
constexpr unsigned kPlacementLogUncompress = 1588;

std::string Str(unsigned id) {
    return std::string(resources::LoadString(id));
}

std::tm Today() {
    // The log host's clock, the same one CurrentNames passes on, so the date first shown and the
    // names agree on what today is.
    const std::time_t now = GetTermLogHost().Now();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// ---- CLogUpDown ------------------------------------------------------------------------------------------

CLogUpDown::CLogUpDown(int id, QLineEdit* buddy, int lowest, int highest, QWidget* parent)
    : QWidget(parent), m_pBuddy(buddy), m_nLowest(lowest), m_nHighest(highest) {
    setObjectName(QString::number(id));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // A held arrow repeats its click, so each repeat runs Step once more.
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

// Stops at the ends rather than wrapping: 13 in the month box becomes 12. A changed text reaches
// OnBoxChanged through the edit's signal.
void CLogUpDown::SetPos(int value) {
    m_pBuddy->setText(QString::number(std::clamp(value, m_nLowest, m_nHighest)));
}

// With 45 in the month box, up gives 12 + 1, held to 12, and down gives 11. An empty box takes the
// lowest value.
void CLogUpDown::Step(int by) {
    bool ok = false;
    const int now = m_pBuddy->text().toInt(&ok);
    // A number outside the range starts the arrows from the nearest end of it.
    SetPos(ok ? std::clamp(now, m_nLowest, m_nHighest) + by : m_nLowest);
}

// ---- CLogArchiveDlg --------------------------------------------------------------------------------------

CLogArchiveDlg::CLogArchiveDlg(unsigned templateId, unsigned placementId, CKvlApp& app, CKvlDoc* doc,
                               bool& deleteSetting, QWidget* parent)
    : CMyHelpDialog(templateId, parent),
      m_app(app),
      m_pTermDoc(doc),
      m_pPendingDoc(doc),
      m_nPlacementId(placementId),
      m_bDeleteSetting(deleteSetting) {
    setModal(false);
    // The window deletes itself when it closes. InstallLogArchiveDialogs holds it by QPointer,
    // which then reads as null.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_pYear = new QLineEdit(this);
    m_pYear->setObjectName(QString::number(IDC_YEAR));
    m_pMonth = new QLineEdit(this);
    m_pMonth->setObjectName(QString::number(IDC_MONTH));
    for (QLineEdit* e : {m_pYear, m_pMonth}) {
        // Digits only, as a number edit takes them.
        e->setValidator(new QIntValidator(0, 99, e));
        // Two digits let a month such as 13 be typed; the range 1 to 12 is kept by the arrows, not
        // by the edit.
        e->setMaxLength(2);
        e->setFixedWidth(40);
    }
    m_pYearSpin = new CLogUpDown(IDC_YEAR_SPIN, m_pYear, 0, 99, this);
    m_pMonthSpin = new CLogUpDown(IDC_MONTH_SPIN, m_pMonth, 1, 12, this);
    auto* date = new QHBoxLayout;
    auto* yearLabel = new QLabel(QStringLiteral("年(&Y):"), this);
    yearLabel->setBuddy(m_pYear);
    auto* monthLabel = new QLabel(QStringLiteral("月(&M):"), this);
    monthLabel->setBuddy(m_pMonth);
    date->addWidget(yearLabel);
    date->addWidget(m_pYear);
    date->addWidget(m_pYearSpin);
    date->addSpacing(12);
    date->addWidget(monthLabel);
    date->addWidget(m_pMonth);
    date->addWidget(m_pMonthSpin);
    date->addStretch();
    grid->addLayout(date, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("書庫ファイル:"), this), 1, 0);
    m_pPath = NamedLabel(IDC_PATH, this);
    m_pPath->setMinimumWidth(320);
    grid->addWidget(m_pPath, 1, 1);
    m_pProgress = NamedLabel(IDC_PROGRESS, this);
    grid->addWidget(m_pProgress, 2, 0, 1, 2);
    layout->addLayout(grid);
    m_pDelete = new QCheckBox(this);
    m_pDelete->setObjectName(QString::number(IDC_DELETE));
    m_pDelete->setChecked(m_bDeleteSetting);
    layout->addWidget(m_pDelete);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The text is left empty here, as is that of the delete box: the derived constructors set
    // both.
    m_pOk = NamedButton(IDOK, QString(), this);
    m_pOk->setDefault(true);
    m_pOk->setAutoDefault(true);
    m_pClose = NamedButton(IDCANCEL, QStringLiteral("閉じる(&C)"), this);
    buttons->addWidget(m_pOk);
    buttons->addWidget(m_pClose);
    layout->addLayout(buttons);
    connect(m_pOk, &QPushButton::clicked, this, &CLogArchiveDlg::accept);
    connect(m_pClose, &QPushButton::clicked, this, &CLogArchiveDlg::reject);
    connect(m_pYear, &QLineEdit::textChanged, this, [this] { OnBoxChanged(); });
    connect(m_pMonth, &QLineEdit::textChanged, this, [this] { OnBoxChanged(); });
}

CLogArchiveDlg::~CLogArchiveDlg() {
    // Closed under a running operation only at the program's end: the worker stops after the log it
    // is on, and nothing it reports afterwards is shown.
    m_stop = true;
    // Destroying a std::thread that is still joinable ends the program, so the join cannot be left
    // out.
    if (m_worker.joinable()) m_worker.join();
    WidgetPlacement placement(*this);
    SaveWindowPlacement(m_nPlacementId, false, placement);
    // The reference leads to the setting the derived class passed in, so the tick is kept however
    // the window was closed, even if OK was never pressed. The check box still exists here, as Qt
    // deletes child widgets after this body.
    m_bDeleteSetting = m_pDelete->isChecked();
}

std::span<const std::pair<unsigned, unsigned>> CLogArchiveDlg::GetHelpIds() const {
    return {};
}

void CLogArchiveDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    const std::tm today = Today();
    // tm_year counts from 1900 and tm_mon from 0: March 2024 is 124 and 2, which become 24 and 3.
    m_nYear = today.tm_year % 100;
    m_nMonth = today.tm_mon + 1;
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, m_nPlacementId, false);
    // m_bInitialized must still be false here. Otherwise setting the year would run ReadBoxes,
    // which reads the empty month box as 0 into m_nMonth, and the next line would show month 1
    // instead of the current one.
    m_pYearSpin->SetPos(m_nYear);
    m_pMonthSpin->SetPos(m_nMonth);
    m_bInitialized = true;
    Refresh();
}

void CLogArchiveDlg::OnBoxChanged() {
    if (!m_bInitialized) return;
    ReadBoxes();
    Refresh();
}

void CLogArchiveDlg::ReadBoxes() {
    // A box that holds no number reads as 0, which no month is.
    m_nYear = m_pYear->text().toInt();
    m_nMonth = m_pMonth->text().toInt();
}

std::optional<MonthlyLogNames> CLogArchiveDlg::CurrentNames() const {
    // No terminal means no names, which ShowNames turns into an empty path and a disabled OK.
    if (!m_pTermDoc) return std::nullopt;
    // The extension is read from the settings at each call, so a change to it shows at the next
    // Refresh.
    const std::string ext =
        GetProfileStringById(m_app, "Settings", log_archive_ids::kLogExt, kDefaultLogExt, false);
    return MonthlyLogArchiveNames(m_pTermDoc->m_nLogMode, m_pTermDoc->m_strLogName, GetTermLogHost().LogFolder(),
                                  m_nYear, m_nMonth, ext, GetTermLogHost().Now());
}

bool CLogArchiveDlg::ShowNames(const std::optional<MonthlyLogNames>& names) {
    if (!names) {
        m_pOk->setEnabled(false);
        SetPathText({});
        return false;
    }
    SetPathText(names->archive);
    // The enabled state of OK also records that there are names, and accept relies on it. During
    // an operation the path may be renewed, but the button stays off.
    m_pOk->setEnabled(!m_bBusy);
    return true;
}

std::optional<LzhArchiver> CLogArchiveDlg::ReadyArchiver() {
    const LzhArchiver archiver = m_app.Archiver();
    // An archiver that is not usable ends the attempt without a message; one that is merely busy
    // is reported.
    if (!archiver.usable()) return std::nullopt;
    if (archiver.busy()) {
        Message(app_ids::kUnlhaRunning);
        return std::nullopt;
    }
    return archiver;
}

void CLogArchiveDlg::SetPathText(const std::string& text) {
    m_pPath->setText(ToQString(text));
    // A long log folder widens the window rather than cutting the path off.
    const int wanted = sizeHint().width();
    if (wanted > width()) resize(wanted, height());
}

void CLogArchiveDlg::Refresh() {
    // The names are kept as well as shown, because the derived OnOk builds its job from m_names.
    m_names = CurrentNames();
    ShowNames(m_names);
}

void CLogArchiveDlg::OnActiveTerminalChanged(CKvlDoc* doc) {
    // Noted even during an operation, which goes on with the terminal it began with;
    // FinishOperation then takes over the pending one.
    m_pPendingDoc = doc;
    if (m_bBusy) return;
    m_pTermDoc = doc;
    Refresh();
}

// The base's accept is not called, so the window stays open after an operation and another month
// can follow. The button is tested because this slot can also be called without a click on it.
void CLogArchiveDlg::accept() {
    if (m_bBusy || !m_pOk->isEnabled()) return;
    if (const std::optional<LzhArchiver> ready = ReadyArchiver()) OnOk(*ready);
}

void CLogArchiveDlg::reject() {
    // Escape and the main window's close hook come through here too, so neither can remove the
    // window under a running worker.
    if (m_bBusy) return;
    CMyHelpDialog::reject();
}

void CLogArchiveDlg::closeEvent(QCloseEvent* event) {
    if (m_bBusy) {
        event->ignore();
        return;
    }
    CMyHelpDialog::closeEvent(event);
}

void CLogArchiveDlg::ShowProgress(const std::string& text) {
    m_pProgress->setText(ToQString(text));
}

// The status line belongs to the main window; without one the text and its sound are dropped.
void CLogArchiveDlg::ShowStatus(const std::string& text, int sound) {
    if (MainWindow* main = m_app.GetMainWindow()) main->ShowStatusText(text, sound);
}

void CLogArchiveDlg::Message(unsigned id) {
    m_app.MessageBox(Str(id), MessageButtons::kOk, MessageIcon::kExclamation);
}

void CLogArchiveDlg::EnableControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_pOk, m_pClose, m_pYearSpin, m_pMonthSpin, m_pYear,
                                                       m_pMonth, m_pDelete})
        w->setEnabled(on);
}

// Runs fn later on the window's thread, in the order posted, so progress texts come before the
// closing report. Calls still queued when the window is destroyed are dropped by Qt.
void CLogArchiveDlg::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// `work` runs on the worker thread and must not touch controls. The function it returns runs on
// the window's thread, where messages and texts may be shown. Callers make sure that no operation
// is running.
void CLogArchiveDlg::RunWorker(std::function<std::function<void()>()> work) {
    m_bBusy = true;
    EnableControls(false);
    // Assigning to a thread that is still joinable ends the program. The stop flag is cleared
    // after the join, so an earlier worker cannot miss its request to stop.
    if (m_worker.joinable()) m_worker.join();
    m_stop = false;
    m_worker = std::thread([this, work = std::move(work)] {
        std::function<void()> done = work();
        Post([this, done = std::move(done)] {
            // Posting this function was the worker's last act, so the join hardly waits.
            if (m_worker.joinable()) m_worker.join();
            // Runs while m_bBusy is still set: a message box in it handles events, and the window
            // must not be closed meanwhile.
            done();
            FinishOperation();
        });
    });
}

void CLogArchiveDlg::FinishOperation() {
    // This enables OK even if there are no names, so Refresh has to follow. m_bBusy must be
    // cleared before Refresh, or ShowNames would switch OK off again.
    EnableControls(true);
    m_bBusy = false;
    m_pTermDoc = m_pPendingDoc;
    Refresh();
    activateWindow();
    setFocus();
}

bool CLogArchiveDlg::WaitUntilIdle(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (m_bBusy && timer.elapsed() < timeoutMs) {
        // An operation ends in a function queued to this thread, so merely sleeping would wait in
        // vain until the timeout. Call this on the window's thread; false means the time ran out
        // first.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return !m_bBusy;
}

// ---- CLogCompressDlg -------------------------------------------------------------------------------------

CLogCompressDlg::CLogCompressDlg(CKvlApp& app, CKvlDoc* doc, QWidget* parent)
    : CLogArchiveDlg(kTemplateId, kPlacementLogCompress, app, doc, g_bDeleteLogAfterCompressed, parent) {
    setWindowTitle(QStringLiteral("ログの圧縮"));
    m_pOk->setText(QStringLiteral("圧縮(&A)"));
    m_pDelete->setText(QStringLiteral("圧縮後にログ ファイルを削除する(&D)"));
    // The archiver's report: asked for now, so that a window that cannot have it goes before it shows.
    try {
        // A setting of 0 or less gives one byte; a negative number cast to size_t would otherwise
        // ask for an enormous buffer.
        m_buffer.assign(static_cast<std::size_t>(std::max(app.m_nArchiveBuffer, 1)), '\0');
    } catch (const std::bad_alloc&) {
        // Only marked here: the open hook asks Failed() before showing the window, and deletes it
        // if so.
        m_bFailed = true;
    }
}

void CLogCompressDlg::OnOk(const LzhArchiver& archiver) {
    if (!m_pTermDoc || m_pTermDoc->m_nLogMode != 2) return;
    // Set before Refresh, so that ShowNames leaves OK disabled. The names are made afresh because
    // the settings or the date may have changed since the last edit.
    m_bBusy = true;
    ReadBoxes();
    Refresh();
    if (!m_names) {
        m_bBusy = false;
        return;
    }
    CompressLogsJob job;
    job.names = *m_names;
    job.appendCommand = GetProfileStringById(m_app, "Settings", log_archive_ids::kUnlhaAppendCommand,
                                             kDefaultUnlhaAppendCommand, false);
    job.deleteLogs = m_pDelete->isChecked();
    if (m_app.m_pTermTemplate) {
        // The logs being written by all terminals, not just this one. The paths are copied here on
        // the window's thread, so the worker need not walk the documents. A document that is no
        // terminal source gives null and is skipped.
        for (AppDocument* d : m_app.m_pTermTemplate->GetDocuments()) {
            auto* source = dynamic_cast<TerminalDocumentSource*>(d);
            CKvlDoc* term = source ? source->GetTerminalDocument() : nullptr;
            if (term && term->m_bLogging && !term->m_strLogPath.empty()) job.openLogs.push_back(term->m_strLogPath);
        }
    }
    job.background = m_app.m_bLhaBackground;
    // The job carries a bare pointer, so m_buffer must not be resized while the worker runs.
    job.output = m_buffer.data();
    job.outputSize = m_buffer.size();
    RunWorker([this, archiver, job]() -> std::function<void()> {
        const CompressLogsResult result = CompressLogs(
            archiver, job,
            [this](std::string_view name) {
                // The text is made before posting, since the name is a view that may not last
                // until the queued function runs.
                const std::string text = FormatMessageText(Str(log_archive_ids::kCompressing), name);
                Post([this, text] {
                    ShowProgress(text);
                    ShowStatus(text, -1);
                });
            },
            &m_stop);
        return [this, result] {
            if (result.error != 0) Message(result.error);
            const std::string finished = Str(log_archive_ids::kCompressFinished);
            ShowProgress(finished);
            ShowStatus(finished, SOUND_COMPRESS_FINISH);
        };
    });
}

// ---- CLogUncompressDlg -----------------------------------------------------------------------------------

CLogUncompressDlg::CLogUncompressDlg(CKvlApp& app, CKvlDoc* doc, QWidget* parent)
    : CLogArchiveDlg(kTemplateId, kPlacementLogUncompress, app, doc, g_bDeleteLogAfterUncompressed, parent) {
    setWindowTitle(QStringLiteral("ログの解凍"));
    m_pOk->setText(QStringLiteral("解凍(&X)"));
    m_pDelete->setText(QStringLiteral("解凍後にログの書庫ファイルを削除する(&D)"));
}

void CLogUncompressDlg::OnOk(const LzhArchiver& archiver) {
    ReadBoxes();
    Refresh();
    // Without a terminal in log mode 2, or with no archive file for that month, OK does nothing
    // and gives no message. A folder of the archive's name does not count as the archive.
    if (!m_names || !m_pTermDoc || m_pTermDoc->m_nLogMode != 2 || !platform::fs::Exists(m_names->archive) ||
        platform::fs::IsFolder(m_names->archive))
        return;
    // Shared with the worker's function, which keeps the buffer alive for as long as the job's
    // bare pointer is in use.
    auto output = std::make_shared<std::string>();
    try {
        output->assign(static_cast<std::size_t>(std::max(m_app.m_nArchiveBuffer, 1)), '\0');
    } catch (const std::bad_alloc&) {
        OutOfMemoryAbort(true);
        return;
    }
    const std::string extracting = FormatMessageText(Str(app_ids::kExtracting), m_names->archiveName, m_names->folder);
    // Shown in the window at once, while the main window's status line waits for the extraction's
    // own callback.
    ShowProgress(extracting);
    LzhExtraction job;
    job.archive = m_names->archive;
    job.destination = m_names->folder;
    job.command = GetProfileStringById(m_app, "Settings", app_ids::kUnlhaExtractCommand, kDefaultUnlhaExtractCommand, false);
    // A missing setting counts as 1, so the archive is checked unless the setting is 0.
    job.checkArchive = GetProfileIntById(m_app, "Settings", app_ids::kCheckArchive, 1) != 0;
    job.deleteArchive = m_pDelete->isChecked();
    job.background = m_app.m_bLhaBackground;
    job.output = output->data();
    job.outputSize = output->size();
    RunWorker([this, archiver, job, output, extracting]() -> std::function<void()> {
        const unsigned error =
            ExtractLzhArchive(archiver, job, [this, extracting] { Post([this, extracting] { ShowStatus(extracting, -1); }); });
        return [this, error] {
            // As every extraction reports: a busy archiver or a broken archive before anything ran, the
            // archiver's failure after it.
            if (error != 0) Message(error);
            if (error != app_ids::kUnlhaRunning && error != app_ids::kArchiveBroken)
                ShowStatus(Str(app_ids::kExtractFinished), SOUND_UNCOMPRESS_FINISH);
            ShowProgress(Str(app_ids::kExtractFinished));
        };
    });
}

// ---- the main window's hooks -----------------------------------------------------------------------------

void InstallLogArchiveDialogs(CKvlApp& app, CMainFrame& main) {
    // At most one window of each kind. As the windows delete themselves, the pointers turn null
    // and a new one may be opened.
    struct Open {
        QPointer<CLogCompressDlg> compress;
        QPointer<CLogUncompressDlg> uncompress;
        CLogArchiveDlg* Get(bool c) const {
            return c ? static_cast<CLogArchiveDlg*>(compress.data()) : static_cast<CLogArchiveDlg*>(uncompress.data());
        }
    };
    // The hooks outlive this function, so each keeps a share of the record. The application and
    // main window are captured by reference and must outlive the hooks.
    auto open = std::make_shared<Open>();
    LogArchiveDialogs& hooks = main.m_logArchives;
    hooks.libraryLoaded = [&app] { return app.m_bUnlhaLoaded; };
    hooks.isOpen = [open](bool compress) { return open->Get(compress) != nullptr; };
    hooks.open = [open, &app, &main](bool compress, CKvlDoc& terminal) {
        if (open->Get(compress)) return;
        if (compress) {
            auto* dlg = new CLogCompressDlg(app, &terminal, &main);
            if (dlg->Failed()) {
                // Deleted by hand, because a window that was never shown does not get the deletion
                // that comes with closing.
                delete dlg;
                OutOfMemoryAbort(true);
                return;
            }
            open->compress = dlg;
            dlg->show();
        } else {
            auto* dlg = new CLogUncompressDlg(app, &terminal, &main);
            open->uncompress = dlg;
            dlg->show();
        }
    };
    hooks.close = [open](bool compress) {
        // A busy window refuses, so it may still be open after this call; isOpen tells.
        if (CLogArchiveDlg* dlg = open->Get(compress)) dlg->reject();
    };
    hooks.activeTerminalChanged = [open](CKvlDoc* terminal) {
        for (bool compress : {true, false})
            if (CLogArchiveDlg* dlg = open->Get(compress)) dlg->OnActiveTerminalChanged(terminal);
    };
}
