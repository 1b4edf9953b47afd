/*
 * Shows the progress of a text being sent to a terminal and lets the user skip or cancel. The
 * window owns the sender and hands itself to it, so the two work on each other: the buttons only
 * tell the sender to skip or stop, while Close is what hides and deletes the window. Waiting is
 * done by pumping events, which keeps the buttons alive during a send.
 */
#include "editor/ui/text_send_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "gui/qt_text.h"

namespace {

constexpr unsigned kTemplateTextSend = 20527;

}  // namespace

CTextSendDlg::CTextSendDlg(CKvlDoc& doc, const TextSendRequest& request, const TextSendFormat& format,
                           QWidget* parent)
    : CMyDialog(kTemplateTextSend, parent) {
    setModal(false);
    setWindowTitle(QStringLiteral("テキストを送信"));
    auto* layout = new QVBoxLayout(this);
    m_pName = NamedLabel(IDC_NAME, this);
    layout->addWidget(m_pName);
    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel(QStringLiteral("送信バイト数:"), this), 0, 0);
    m_pSent = NamedLabel(IDC_SENT, this, QStringLiteral("0"));
    counts->addWidget(m_pSent, 0, 1);
    counts->addWidget(new QLabel(QStringLiteral("合計バイト数:"), this), 1, 0);
    m_pTotal = NamedLabel(IDC_TOTAL, this, QStringLiteral("0"));
    counts->addWidget(m_pTotal, 1, 1);
    layout->addLayout(counts);
    auto* bar = new QHBoxLayout;
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QString::number(IDC_PROGRESS));
    m_pProgress->setRange(0, 100);
    m_pProgress->setTextVisible(false);
    bar->addWidget(m_pProgress, 1);
    m_pPercent = NamedLabel(IDC_PERCENT, this, QStringLiteral("0%"));
    bar->addWidget(m_pPercent);
    layout->addLayout(bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pSkip = NamedButton(IDC_SKIP, QStringLiteral("スキップ(&S)"), this);
    auto* cancel = NamedButton(IDCANCEL, QStringLiteral("キャンセル"), this);
    buttons->addWidget(m_pSkip);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_pSkip, &QPushButton::clicked, this, [this] { m_pSender->Skip(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Created last because it receives this window: the labels, the bar and the skip button must
    // exist before it can call back.
    m_pSender = std::make_unique<CTextSender>(doc, request, format, *this);
}

CTextSendDlg::~CTextSendDlg() {
    // Set first, so that a Close called while the sender is torn down returns at once and does not
    // schedule a second deletion.
    m_bClosing = true;
    // The sender tells the terminal as it goes, while this window still stands.
    m_pSender.reset();
}

void CTextSendDlg::ShowSource(std::string_view path, bool clipboard) {
    if (clipboard) {
        setWindowTitle(QStringLiteral("貼り付け"));
        m_pName->setText(QStringLiteral("クリップボード"));
    } else {
        m_pName->setText(ToQString(path));
    }
}

void CTextSendDlg::ShowTotal(int64_t bytes) {
    m_pTotal->setText(QString::number(bytes));
}

void CTextSendDlg::ShowProgress(int64_t sent, int percent) {
    if (!isMinimized()) m_pSent->setText(QString::number(sent));
    m_pProgress->setValue(percent);
    m_pPercent->setText(QStringLiteral("%1%").arg(percent));
}

void CTextSendDlg::EnableSkip(bool on) {
    m_pSkip->setEnabled(on);
}

void CTextSendDlg::WaitPumping(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(ms - timer.elapsed()));
        // The events just handled may have ended the send, for example through the cancel button,
        // so the rest of the wait is dropped.
        if (m_pSender->IsFinished()) return;
        // The pump returns at once when nothing waits: a short sleep keeps the wait from spinning.
        if (timer.elapsed() < ms) QThread::msleep(static_cast<unsigned long>(std::min<qint64>(ms - timer.elapsed(), 5)));
    }
}

void CTextSendDlg::Pump() {
    QCoreApplication::processEvents();
}

void CTextSendDlg::Close() {
    if (m_bClosing) return;
    m_bClosing = true;
    hide();
    // Deleted later, not here, so that code of this window still on the call stack can return.
    deleteLater();
}

// Does not close the window: it only asks a sender that is still at work to stop.
void CTextSendDlg::reject() {
    if (m_pSender && !m_pSender->IsFinished()) m_pSender->Stop();
}

void CTextSendDlg::closeEvent(QCloseEvent* event) {
    // The window's close button acts as cancel, so the event itself is never accepted.
    event->ignore();
    reject();
}
