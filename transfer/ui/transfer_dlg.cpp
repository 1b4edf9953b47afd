/*
 * Turns the counts a transfer keeps in its LineContext into labels, a bar and a moving clip, and
 * sends the user's wish to stop back through the same context. The constructor builds and shows
 * the widgets, and OnInitDialog places the window and creates the clip. From then on the
 * TransferProgress calls refresh single fields, reading the line afresh. Cancelling only raises a
 * flag and an event on the line; the window goes away through DestroyWindow, which lets go of the
 * line before the object is deleted.
 */
#include "transfer/ui/transfer_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "base/program_services.h"
#include "gui/qt_text.h"
#include "line/line_context.h"
#include "transfer/progress.h"
#include "transfer/transfer_names.h"
#include "transfer/ui/transfer_animation.h"
#include "gui/window_placement.h"

namespace {

constexpr unsigned kTransferTemplate = 8190;
// Value name of the window's saved position.
constexpr unsigned kTransferPlacementName = 1694;  // "Transfer"

}  // namespace

CTransferDlg::CTransferDlg(LineContext* pLine, QWidget* pParent)
    : CMyDialog(kTransferTemplate, pParent), m_pLine(pLine) {
    setObjectName(QStringLiteral("Kovlin32TransferClass"));
    setWindowTitle(QStringLiteral("プロトコル転送"));
    setModal(false);
    // A modeless window of its own, above the main window, that never takes the focus from the terminal.
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);

    auto* layout = new QVBoxLayout(this);
    m_message = NamedLabel(438, this);
    m_fileName = NamedLabel(126, this);
    layout->addWidget(m_message);
    layout->addWidget(m_fileName);

    auto* figures = new QGridLayout;
    m_bytesDone = NamedLabel(130, this);
    m_bytesDone->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_totalSlash = NamedLabel(0, this, QStringLiteral("/"));
    m_totalSize = NamedLabel(145, this);
    figures->addWidget(m_bytesDone, 0, 0);
    figures->addWidget(m_totalSlash, 0, 1);
    figures->addWidget(m_totalSize, 0, 2);

    figures->addWidget(NamedLabel(0, this, QStringLiteral("速度:")), 1, 0);
    m_speed = NamedLabel(330, this);
    m_speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figures->addWidget(m_speed, 1, 1);
    figures->addWidget(NamedLabel(0, this, QStringLiteral("バイト/秒")), 1, 2);

    auto* remaining = new QHBoxLayout;
    m_remainLabel = NamedLabel(1006, this, QStringLiteral("残り:"));
    m_remainMinutes = NamedLabel(144, this);
    m_minutesLabel = NamedLabel(1007, this, QStringLiteral("分"));
    m_remainSeconds = NamedLabel(143, this);
    m_secondsLabel = NamedLabel(1008, this, QStringLiteral("秒"));
    for (QLabel* label : {m_remainLabel, m_remainMinutes, m_minutesLabel, m_remainSeconds, m_secondsLabel})
        remaining->addWidget(label);
    remaining->addStretch();
    figures->addLayout(remaining, 2, 0, 1, 3);
    layout->addLayout(figures);

    auto* bar = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("622"));
    m_progress->setTextVisible(false);
    m_percent = NamedLabel(639, this);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(m_progress, 1);
    bar->addWidget(m_percent);
    bar->addWidget(NamedLabel(0, this, QStringLiteral("%")));
    layout->addLayout(bar);

    m_animationFrame = new QWidget(this);
    m_animationFrame->setObjectName(QStringLiteral("1031"));
    m_animationFrame->setMinimumSize(160, 40);
    layout->addWidget(m_animationFrame);

    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    // An auto-default button would answer Enter anywhere in the dialog, and a stray key would then
    // cancel the transfer.
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // OnCancel is virtual, so an override in a derived class answers the button as well.
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    // The total and the time left mean nothing until the size is known.
    for (QLabel* label : {m_totalSlash, m_totalSize, m_remainLabel, m_remainMinutes, m_minutesLabel,
                          m_remainSeconds, m_secondsLabel})
        label->hide();

    // Comes last, because showing the window may already use the widgets made above.
    show();
}

// Saves the position if DestroyWindow did not run first; otherwise OnDestroy returns at once. The
// child widgets still exist here, since QWidget deletes them after this body.
CTransferDlg::~CTransferDlg() {
    OnDestroy();
}

void CTransferDlg::SetClock(std::function<int64_t()> clock) {
    m_clock = std::move(clock);
}

// Whole seconds, cut off rather than rounded: a start at 10.9 counts as 10, so at 11.0 one second
// has already passed.
int64_t CTransferDlg::Now() const {
    if (m_clock) return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CTransferDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kTransferPlacementName, true);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // XferProgress takes a count of 0 as a fresh start and then asks for bRestart, so this also
    // makes the first progress report restart the speed clock.
    if (m_pLine) m_pLine->nBytesDone = 0;

    ProgramServices* app = ProgramServices::Current();
    // Without program services the clip is shown.
    m_bShowAnimation = app ? app->ShowTransferAnimation() : true;
    if (m_bShowAnimation) {
        // Created but not opened: it stays blank until ResetProgress opens it for a file.
        m_animation = new CTransferAnimation(m_animationFrame);
        m_animation->setObjectName(QStringLiteral("214"));
        auto* fill = new QVBoxLayout(m_animationFrame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(m_animation);
        m_animation->show();
    }
    m_nStartSecond = Now();
}

void CTransferDlg::ResetProgress() {
    m_nStartSecond = Now();
    if (m_pLine) m_pLine->nBytesDone = 0;
    for (QLabel* field : {m_bytesDone, m_message, m_remainMinutes, m_remainSeconds, m_speed}) field->clear();
    // Open also rewinds to frame 0, so the clip begins anew with each file. The pointer is null
    // when the animation is switched off.
    if (m_animation) m_animation->Open(CTransferAnimation::kTransferClip);
}

void CTransferDlg::UpdateProgress(bool bRestart) {
    if (!m_pLine) return;
    const int64_t now = Now();
    // Has to precede the calculation: with a start at 100 and now at 103 the elapsed time is 3,
    // but after a restart it is 0.
    if (bRestart) m_nStartSecond = now;
    const TransferProgressView view = ComputeTransferProgress(
        static_cast<int64_t>(m_pLine->nBytesDone), static_cast<int64_t>(m_pLine->nResumeOffset),
        static_cast<int64_t>(m_pLine->nTotalSize), now - m_nStartSecond);
    m_bytesDone->setText(QString::fromLatin1(view.szShownBytes));
    // A negative percentage means there is none to show; the bar and its label then keep what they
    // had. The rate and the time left are likewise left alone unless their flags are set.
    if (view.nPercent >= 0) {
        m_nPercent = view.nPercent;
        m_progress->setValue(view.nPercent);
        m_percent->setText(QString::fromLatin1(view.szPercent));
    }
    if (view.bRateShown) m_speed->setText(QString::fromLatin1(view.szBytesPerSecond));
    if (view.bRemainingShown) {
        m_remainMinutes->setText(QString::fromLatin1(view.szRemainingMinutes));
        m_remainSeconds->setText(QString::fromLatin1(view.szRemainingSeconds));
    }
}

void CTransferDlg::ShowTotalSize() {
    if (!m_pLine) return;
    const int64_t total = static_cast<int64_t>(m_pLine->nTotalSize);
    // With an unknown size the labels stay as they are, which at first means hidden by the
    // constructor.
    if (!IsTransferSizeKnown(total)) return;
    char text[kTransferFigureChars];
    FormatTransferFigure(total, text);
    m_totalSize->setText(QString::fromLatin1(text));
    for (QLabel* label : {m_totalSlash, m_totalSize, m_remainLabel, m_remainMinutes, m_minutesLabel,
                          m_remainSeconds, m_secondsLabel})
        label->show();
}

// AskName stores the direction and the name in the line before it notifies, so both are read from
// there. The two title parts are joined as bytes and converted together.
void CTransferDlg::UpdateTitle() {
    if (!m_pLine) return;
    ShowFileName();
    std::string title(GetProtocolName(m_pLine->nProtocol));
    title += GetDirectionName(m_pLine->nDirection);
    setWindowTitle(ToQString(title));
}

void CTransferDlg::ShowMessage(std::string_view text) {
    m_message->setText(ToQString(text));
}

void CTransferDlg::ShowFileName() {
    if (!m_pLine) return;
    // The name is a fixed buffer the engines fill: never read past it, NUL or not.
    const char* name = m_pLine->szFileName;
    std::size_t length = 0;
    while (length < sizeof(m_pLine->szFileName) && name[length] != '\0') ++length;
    m_fileName->setText(ToQString(std::string_view(name, length)));
}

// Only asks: the window stays open and the transfer ends by itself when it next checks the flag.
// Asking again changes nothing, and after DestroyWindow there is no line left to ask.
void CTransferDlg::OnCancel() {
    if (!m_pLine) return;
    // The flag goes up before the event. In the other order XferWaitData could wake, reset the
    // event, find no cancel and wait again until its timeout.
    m_pLine->bCancel.store(true);
    // Wakes a transfer that waits for received data, so that it sees the request at once.
    m_pLine->hDataEvent.Set();
}

// The base class is left out on purpose, as QDialog::reject would hide the window while the
// transfer is still running.
void CTransferDlg::reject() {
    OnCancel();
}

void CTransferDlg::closeEvent(QCloseEvent* event) {
    // Once OnDestroy has run, nothing is left to wait for and the close may go through.
    if (m_bDestroyed) {
        event->accept();
        return;
    }
    // The window closes with the transfer, never before it.
    event->ignore();
    OnCancel();
}

void CTransferDlg::OnDestroy() {
    // Reached from both DestroyWindow and the destructor; the flag makes the position be saved
    // once.
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    if (m_animation) {
        m_animation->Stop();
        m_animation->Close();
    }
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kTransferPlacementName, true, placement);
}

// The position is saved before the window is hidden. Clearing m_pLine makes late updates and
// cancels return early while the object waits for deletion. deleteLater keeps it alive until
// control is back in the event loop, so a call from one of its own handlers can still return.
void CTransferDlg::DestroyWindow() {
    OnDestroy();
    m_pLine = nullptr;
    hide();
    deleteLater();
}
