/*
 * Connects a running CAutoLogin to its modeless window. CreateWindow shows the window and returns
 * a proxy, through which the login sets texts, runs its pause timer and queues its next step;
 * clicks and timer ticks come back through the window's m_login pointer. Either side may go first:
 * the proxy checks its QPointer before touching the window, and its destructor detaches the window
 * from the login.
 */
#include "terminal/ui/auto_login_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt_text.h"
#include "terminal/connect_host.h"
#include "gui/window_placement.h"

namespace {

constexpr unsigned kAutoLoginTemplate = 20483;
// Window-position value name (section Window).
constexpr unsigned kPlacementAutoLogin = 1539;

constexpr int kTitleLine = 207;
constexpr int kActivityLine = 117;
constexpr int kDetailLine = 118;
constexpr int kSkipButton = 110;
constexpr int kCancelButton = 2;

// What the login owns: the window itself goes with deleteLater, so that a window whose own button
// ended the login is not deleted under its click.
class AutoLoginWindowProxy : public AutoLoginWindow {
  public:
    explicit AutoLoginWindowProxy(CAutoLoginDlg* window) : m_window(window) {}
    ~AutoLoginWindowProxy() override {
        if (!m_window) return;
        // The window lives on until the event loop handles the deferred delete. Stopping the timer
        // and clearing its login pointer first keeps a tick or click in that gap from reaching a
        // login that has gone.
        m_window->StopPause();
        m_window->Detach();
        m_window->deleteLater();
    }
    void ShowTitle(std::string_view text) override {
        if (m_window) m_window->ShowTitle(ToQString(text));
    }
    void ShowActivity(std::string_view activity, std::string_view detail) override {
        if (m_window) m_window->ShowActivity(ToQString(activity), ToQString(detail));
    }
    void StartPauseTimer(int ms) override {
        if (m_window) m_window->StartPause(ms);
    }
    void StopPauseTimer() override {
        if (m_window) m_window->StopPause();
    }
    // Queued, so the login's step runs from the event loop after the present call has returned,
    // not nested inside it.
    void PostStart(bool matchCapture) override {
        if (!m_window) return;
        // The lambda holds its own guarded pointer instead of `this`, because the proxy may be
        // destroyed before the call runs. After Detach, Login() gives null and the step is
        // dropped.
        QPointer<CAutoLoginDlg> window = m_window;
        QMetaObject::invokeMethod(
            m_window.data(),
            [window, matchCapture] {
                CAutoLogin* login = window ? window->Login() : nullptr;
                if (login == nullptr) return;
                if (matchCapture)
                    login->MatchCapture();
                else
                    login->Run();
            },
            Qt::QueuedConnection);
    }
    // An empty answer confirmed with OK returns an empty string, while Cancel returns no value.
    // `save` is written in both cases, so it must not be null; after Cancel it is false.
    std::optional<std::string> Prompt(unsigned promptId, bool /*secret*/, bool* save) override {
        // The prompt dialog masks the password prompt's entry itself.
        std::string value;
        bool ticked = false;
        const bool ok = GetConnectHost().PromptValue(promptId, value, ticked);
        *save = ok && ticked;
        if (!ok) return std::nullopt;
        return value;
    }
    void Close() override {
        if (m_window) m_window->Finish();
    }
    void Activate() override {
        if (!m_window) return;
        m_window->raise();
        m_window->activateWindow();
    }

  private:
    QPointer<CAutoLoginDlg> m_window;
};

}  // namespace

CAutoLoginDlg::CAutoLoginDlg(CAutoLogin& login, QWidget* parent)
    : CMyDialog(kAutoLoginTemplate, parent), m_login(&login) {
    setObjectName(QStringLiteral("Kovlin32AutoLoginClass"));
    setWindowTitle(QStringLiteral("オート ログイン"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_title = NamedLabel(kTitleLine, this);
    m_activity = NamedLabel(kActivityLine, this);
    m_detail = NamedLabel(kDetailLine, this);
    layout->addWidget(m_title);
    layout->addWidget(m_activity);
    layout->addWidget(m_detail);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_skip = NamedButton(kSkipButton, QStringLiteral("スキップ(&S)"), this);
    m_cancel = NamedButton(kCancelButton, QStringLiteral("キャンセル"), this);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // One StartPause gives one OnPauseTimer; a repeating timer would go on calling the login.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (m_login != nullptr) m_login->OnPauseTimer();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_login != nullptr) m_login->Skip();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CAutoLoginDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    // Finish saves under the same name, so the next login's window opens where this one was left.
    RestoreWindowPlacement(placement, kPlacementAutoLogin, false);
}

void CAutoLoginDlg::ShowTitle(const QString& text) {
    m_title->setText(text);
}

void CAutoLoginDlg::ShowActivity(const QString& activity, const QString& detail) {
    m_activity->setText(activity);
    m_detail->setText(detail);
}

void CAutoLoginDlg::StartPause(int ms) {
    // A pause that is still running is started afresh with the new length, not added to.
    m_pause.start(ms);
}

void CAutoLoginDlg::StopPause() {
    m_pause.stop();
}

void CAutoLoginDlg::Finish() {
    StopPause();
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementAutoLogin, false, placement);
    // hide() does not pass through reject(), so a login closing its own window is not taken for a
    // Cancel.
    hide();
}

// The base class is not called: the window stays up until the login closes it through the proxy.
void CAutoLoginDlg::reject() {
    // Escape and the title bar's close button are Cancel.
    if (m_login != nullptr) m_login->Cancel();
}

TerminalAutoLoginHost::TerminalAutoLoginHost(std::function<QWidget*()> parent) : m_parent(std::move(parent)) {
    SetAutoLoginHost(this);
}

TerminalAutoLoginHost::~TerminalAutoLoginHost() {
    // If another host has been installed since, it stays in place.
    if (&GetAutoLoginHost() == this) SetAutoLoginHost(nullptr);
}

std::unique_ptr<AutoLoginWindow> TerminalAutoLoginHost::CreateWindow(CAutoLogin& login) {
    // The parent may delete this window before the login ends, which is why the proxy holds it by
    // QPointer.
    auto* window = new CAutoLoginDlg(login, m_parent ? m_parent() : nullptr);
    window->show();
    return std::make_unique<AutoLoginWindowProxy>(window);
}
