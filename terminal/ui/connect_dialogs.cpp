/*
 * Builds the windows for dialling, modem initialisation, hanging up, choosing an address and
 * answering a prompt, and supplies them through TerminalConnectHost. The connecting and modem
 * windows are modeless: the core owns a proxy for each, pushes state in through it, and gets
 * button presses back through a weak_ptr. The disconnecting, address and prompt windows run inside
 * exec(), and their results are read once it returns. Windows that follow a running sequence turn
 * Cancel into a request to that sequence, which decides when they close.
 */
#include "terminal/ui/connect_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "base/program_end.h"
#include "gui/message_dialogs.h"
#include "gui/qt_text.h"
#include "base/dial_string.h"
#include "platform/codepage.h"
#include "terminal/dial_command.h"
#include "terminal/dial_ids.h"
#include "terminal/global_settings.h"
#include "terminal/hang_up.h"
#include "terminal/kvl_doc.h"
#include "terminal/modem_init.h"
#include "gui/window_placement.h"

namespace {

constexpr unsigned kConnectingTemplate = 20488;
constexpr unsigned kInitModemTemplate = 20496;
constexpr unsigned kDisconnectingTemplate = 20489;
constexpr unsigned kConnectAddressTemplate = 210;
constexpr unsigned kPromptTemplate = 20536;

// Window-position value names (section Window).
constexpr unsigned kPlacementConnect = 1551;
constexpr unsigned kPlacementDisconnect = 1557;
constexpr unsigned kPlacementInitModem = 1577;

constexpr int kAlreadyDownButton = 296;
constexpr int kAddressCombo = 112;
constexpr int kAddressLabel = 1004;
constexpr int kErrorCorrectionCombo = 337;
constexpr int kCompressionCombo = 487;
constexpr int kPromptText = 140;
constexpr int kPromptEdit = 255;
constexpr int kPromptSave = 515;
constexpr int kPromptMaxChars = 255;

// The three controls share one value, 0x20000 + 210 = 131282, so help asked on any of them names
// the same topic.
constexpr std::array<std::pair<unsigned, unsigned>, 3> kAddressHelpIds = {{
    {kAddressCombo, 0x20000u + kConnectAddressTemplate},
    {kErrorCorrectionCombo, 0x20000u + kConnectAddressTemplate},
    {kCompressionCombo, 0x20000u + kConnectAddressTemplate},
}};

// Converts Qt text to the program's byte strings. The length is passed along with the pointer, so
// the copy does not stop at an embedded null character; it counts UTF-16 units, two for a
// surrogate pair.
std::string FromQString(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<std::size_t>(text.size()));
    return platform::codepage::FromUtf16(wide);
}

// The proxies the core owns: the windows themselves go with deleteLater, so that a window whose own
// button ended the attempt is not deleted under its click.
class ConnectingViewProxy : public ConnectingView {
  public:
    explicit ConnectingViewProxy(CConnectingWindow* window) : m_window(window) {}
    ~ConnectingViewProxy() override {
        // No detaching is needed before the deferred delete: the window knows its sequence by
        // weak_ptr, so a late click finds either a live object or nothing.
        if (m_window) m_window->deleteLater();
    }
    void Update(const ConnectingState& state) override {
        if (m_window) m_window->Show(state);
    }
    // Saves the position and hides the window; the object itself goes with the proxy's destructor.
    void Destroy() override {
        if (m_window) m_window->Finish();
    }
    void Activate() override {
        if (!m_window) return;
        m_window->raise();
        m_window->activateWindow();
    }

  private:
    // Becomes null by itself when Qt deletes the window, for instance along with its parent, so
    // later calls from the core do nothing.
    QPointer<CConnectingWindow> m_window;
};

class InitModemViewProxy : public InitModemView {
  public:
    explicit InitModemViewProxy(CInitModemWindow* window) : m_window(window) {}
    ~InitModemViewProxy() override {
        if (m_window) m_window->deleteLater();
    }
    void ShowCommand(int line, std::string_view command) override {
        if (m_window) m_window->ShowCommand(line, command);
    }
    void Destroy() override {
        if (m_window) m_window->Finish();
    }
    void Activate() override {
        if (!m_window) return;
        m_window->raise();
        m_window->activateWindow();
    }

  private:
    // Guards against the window being deleted first, as in ConnectingViewProxy.
    QPointer<CInitModemWindow> m_window;
};

}  // namespace

// ---- CConnectingWindow ---------------------------------------------------------------------------------

CConnectingWindow::CConnectingWindow(std::weak_ptr<CConnectingDlg> dlg, QWidget* parent)
    : CMyDialog(kConnectingTemplate, parent), m_dlg(std::move(dlg)) {
    setObjectName(QStringLiteral("Kovlin32ConnectClass"));
    setWindowTitle(QStringLiteral("接続中"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_title = NamedLabel(208, this);
    m_status = NamedLabel(112, this);
    auto* counts = new QHBoxLayout;
    m_seconds = NamedLabel(113, this);
    m_maximum = NamedLabel(114, this);
    counts->addWidget(m_seconds);
    counts->addWidget(new QLabel(QStringLiteral("/"), this));
    counts->addWidget(m_maximum);
    counts->addStretch();
    layout->addWidget(m_title);
    layout->addWidget(m_status);
    layout->addLayout(counts);
    auto* buttons = new QHBoxLayout;
    m_redial = NamedButton(kConnectingRedialButton, ToQString(std::string("リダイヤル(&R)")), this);
    m_skip = NamedButton(kConnectingSkipButton, QStringLiteral("スキップ(&S)"), this);
    m_cancel = NamedButton(kConnectingCancelButton, QStringLiteral("キャンセル"), this);
    m_redial->setText(QStringLiteral("リダイヤル(&R)"));
    for (QPushButton* b : {m_redial, m_skip, m_cancel}) {
        // The buttons stay off until the first Show brings a state that enables them. While Cancel
        // is off, reject() ignores Escape as well.
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_redial, &QPushButton::clicked, this, [this] {
        // The locked pointer keeps the sequence alive for the whole call, even if the handler
        // drops the last other reference to it.
        if (auto dlg = m_dlg.lock()) dlg->OnRedialButton();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (auto dlg = m_dlg.lock()) dlg->OnSkipButton();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CConnectingWindow::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    // Uses the name that Finish saves under, so the window returns to its last position.
    RestoreWindowPlacement(placement, kPlacementConnect, false);
}

// Redraws the whole window from one state, so nothing is left over from an earlier one. With
// seconds 12 and maximum 60 the count line reads 12 / 60.
void CConnectingWindow::Show(const ConnectingState& state) {
    m_title->setText(ToQString(state.title));
    m_status->setText(ToQString(state.statusLine));
    m_seconds->setText(QString::number(state.seconds));
    m_maximum->setText(QString::number(state.maximum));
    m_redial->setEnabled(state.redialEnabled);
    // The button serves two purposes, but its click goes to OnRedialButton under both labels; the
    // sequence has to tell them apart by its own state.
    m_redial->setText(state.connectNow ? LoadQString(dial_ids::kConnectNow)
                                       : QStringLiteral("リダイヤル(&R)"));
    m_skip->setEnabled(state.skipEnabled);
    m_cancel->setEnabled(state.cancelEnabled);
}

void CConnectingWindow::Finish() {
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementConnect, false, placement);
    // Hiding avoids reject(), so an attempt that ends by itself does not send a Cancel back to the
    // sequence.
    hide();
}

void CConnectingWindow::reject() {
    // Escape and the title bar's close button are Cancel, and only while Cancel can be pressed.
    if (!m_cancel->isEnabled()) return;
    // The base class is not called. The window stays visible until the sequence ends it through
    // the proxy's Destroy.
    if (auto dlg = m_dlg.lock()) dlg->OnCancel();
}

// ---- CInitModemWindow ----------------------------------------------------------------------------------

CInitModemWindow::CInitModemWindow(std::weak_ptr<CInitModemDlg> dlg, QWidget* parent)
    : CMyDialog(kInitModemTemplate, parent), m_dlg(std::move(dlg)) {
    setObjectName(QStringLiteral("Kovlin32InitModemClass"));
    setWindowTitle(QStringLiteral("モデムの初期化"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("モデムを初期化しています..."), this));
    auto* line = new QHBoxLayout;
    m_line = NamedLabel(115, this);
    line->addWidget(m_line);
    line->addWidget(new QLabel(QStringLiteral("行目"), this));
    line->addStretch();
    layout->addLayout(line);
    m_command = NamedLabel(138, this);
    layout->addWidget(m_command);
    QPushButton* cancel = NamedButton(2, QStringLiteral("キャンセル"), this);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CInitModemWindow::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kPlacementInitModem, false);
}

void CInitModemWindow::ShowCommand(int line, std::string_view command) {
    if (line > 0) m_line->setText(QString::number(line));
    m_command->setText(ToQString(command));
}

void CInitModemWindow::Finish() {
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementInitModem, false, placement);
    hide();
}

// Cancel can be pressed at all times here, unlike in the connecting window. It asks the sequence
// to stop and leaves the window open until Finish.
void CInitModemWindow::reject() {
    if (auto dlg = m_dlg.lock()) dlg->OnCancel();
}

// ---- CDisconnectingWindow ------------------------------------------------------------------------------

CDisconnectingWindow::CDisconnectingWindow(CDisconnectingDlg& dlg, QWidget* parent)
    : CMyDialog(kDisconnectingTemplate, parent), m_dlg(dlg) {
    setWindowTitle(QStringLiteral("切断中"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("切断しています..."), this));
    m_command = NamedLabel(140, this);
    layout->addWidget(m_command);
    auto* buttons = new QHBoxLayout;
    QPushButton* down = NamedButton(kAlreadyDownButton, QStringLiteral("切断済"), this);
    QPushButton* cancel = NamedButton(2, QStringLiteral("キャンセル"), this);
    buttons->addStretch();
    buttons->addWidget(down);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The sequence is held by plain reference, so it must outlive this window. RunDisconnecting
    // ensures that by keeping the window on its stack while the caller's sequence exists.
    connect(down, &QPushButton::clicked, this, [this] { m_dlg.OnAlreadyDown(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CDisconnectingWindow::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kPlacementDisconnect, false);
    // The sequence starts here, not in the constructor, so its first command finds a complete
    // window with its position restored. The flag keeps a repeated initialisation from starting it
    // twice.
    if (!m_bBegun) {
        m_bBegun = true;
        m_dlg.Begin(this);
    }
}

void CDisconnectingWindow::ShowCommand(std::string_view command) {
    m_command->setText(ToQString(command));
}

// The way out for the sequence itself. It calls QDialog::done directly because the override below
// turns an end into OnCancel for as long as IsFinished() is false.
void CDisconnectingWindow::EndDialog(int result) {
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementDisconnect, false, placement);
    QDialog::done(result);
}

// Asks the sequence to cancel and closes nothing itself.
void CDisconnectingWindow::reject() {
    m_dlg.OnCancel();
}

void CDisconnectingWindow::done(int result) {
    // Every way out goes through the sequence, which ends the run with its own result.
    if (!m_dlg.IsFinished()) {
        m_dlg.OnCancel();
        return;
    }
    QDialog::done(result);
}

// ---- CConnectAddressDlg --------------------------------------------------------------------------------

CConnectAddressDlg::CConnectAddressDlg(CKvlDoc& doc, const ConnectAddress& initial, QWidget* parent)
    : CMyHelpDialog(kConnectAddressTemplate, parent) {
    setWindowTitle(QStringLiteral("アドレスを指定して接続"));
    const bool telnet = doc.Line().m_line.bTelnet;
    // Telnet wins if both flags are set. What remains after telnet and TAPI is a modem dialled
    // directly, the one kind of line for which the error correction and compression boxes are
    // enabled.
    const bool modem = !telnet && !doc.Line().m_line.bUseTapi;
    auto* grid = new QGridLayout(this);
    QLabel* label = NamedLabel(kAddressLabel, this);
    label->setTextFormat(Qt::AutoText);
    label->setText(telnet ? LoadQString(dial_ids::kHostLabel) : QStringLiteral("電話番号(&N):"));
    m_address = new QComboBox(this);
    m_address->setObjectName(QString::number(kAddressCombo));
    m_address->setEditable(true);
    // Offers the stored access points in order and leaves out those without an address. List
    // positions are therefore not access point numbers: with 0 and 2 filled, the list holds them
    // at 0 and 1. That does no harm, since accept() reads the text and not the index.
    for (int ap = 0; ap < kAccessPointCount; ++ap) {
        const auto i = static_cast<std::size_t>(ap);
        std::string entry;
        if (telnet) {
            entry = doc.m_astrApHost[i];
        } else if (doc.Line().m_line.bUseTapi) {
            if (!doc.m_astrApNumber[i].empty()) {
                std::string displayable;
                // Of the two results just the first goes into the list. If the translation leaves
                // it empty, the access point is skipped like an unfilled one.
                GetConnectHost().TapiTranslate(
                    BuildCanonicalNumber(doc.m_astrApCountry[i], doc.m_astrApAreaCode[i],
                                         doc.m_astrApNumber[i]),
                    entry, displayable);
            }
        } else if (!doc.m_astrApNumber[i].empty()) {
            entry = BuildDialString(doc.m_astrApNumber[i], doc.m_astrApAreaCode[i], g_strPrefixCode,
                                    g_strPlaceAreaCode);
        }
        if (!entry.empty()) m_address->addItem(ToQString(entry));
    }
    // Must follow the items: Qt selects the first item added to an empty combo box, and that would
    // replace the initial address in the edit field.
    m_address->setEditText(ToQString(initial.address));
    label->setBuddy(m_address);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_address, 0, 1);

    auto* ecLabel = new QLabel(QStringLiteral("エラー訂正(&E):"), this);
    m_errorCorrection = new QComboBox(this);
    m_errorCorrection->setObjectName(QString::number(kErrorCorrectionCombo));
    m_errorCorrection->addItems(
        {QStringLiteral("自動"), QStringLiteral("V.42"), QStringLiteral("MNP"), QStringLiteral("なし")});
    // An index outside the list would leave nothing selected, and accept() would then hand back
    // -1. Clamped, 7 selects the last entry (3) and -1 the first (0).
    m_errorCorrection->setCurrentIndex(std::clamp(initial.errorCorrection, 0, 3));
    auto* compLabel = new QLabel(QStringLiteral("データ圧縮(&D):"), this);
    m_compression = new QComboBox(this);
    m_compression->setObjectName(QString::number(kCompressionCombo));
    m_compression->addItems({QStringLiteral("圧縮する"), QStringLiteral("圧縮しない")});
    // The same limit for two entries: 5 selects entry 1.
    m_compression->setCurrentIndex(std::clamp(initial.compression, 0, 1));
    for (QWidget* w : std::initializer_list<QWidget*>{ecLabel, m_errorCorrection, compLabel, m_compression})
        w->setEnabled(modem);
    ecLabel->setBuddy(m_errorCorrection);
    compLabel->setBuddy(m_compression);
    grid->addWidget(ecLabel, 1, 0);
    grid->addWidget(m_errorCorrection, 1, 1);
    grid->addWidget(compLabel, 2, 0);
    grid->addWidget(m_compression, 2, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("接続(&C)"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    grid->addWidget(buttons, 3, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CConnectAddressDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConnectAddressDlg::reject);
    // Starts as a copy of what the caller gave, so fields that accept() does not write return
    // unchanged.
    m_result = initial;
}

// The span refers to a constant array, so it stays valid after the dialog has gone.
std::span<const std::pair<unsigned, unsigned>> CConnectAddressDlg::GetHelpIds() const {
    return kAddressHelpIds;
}

void CConnectAddressDlg::accept() {
    // Blanks at both ends are removed before the test, so an entry of spaces counts as empty, and
    // " 555 " is returned as "555".
    const std::string address = FromQString(m_address->currentText().trimmed());
    // An empty address is not dialled: the dialog stays.
    if (address.empty()) return;
    m_result.address = address;
    // On a telnet or TAPI line the boxes are disabled and the caller's two values are kept as they
    // came, even where the box shows a clamped one: an initial 7 is displayed as entry 3 but
    // returned as 7.
    if (m_errorCorrection->isEnabled()) {
        m_result.errorCorrection = m_errorCorrection->currentIndex();
        m_result.compression = m_compression->currentIndex();
    }
    done(IDOK);
}

// ---- CPromptDlg ----------------------------------------------------------------------------------------

CPromptDlg::CPromptDlg(unsigned promptId, const std::string& value, QWidget* parent)
    : CMyDialog(kPromptTemplate, parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    QLabel* text = NamedLabel(kPromptText, this);
    text->setText(LoadQString(promptId));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(kPromptEdit));
    // Set before the text, so a longer starting value is cut to 255 as well. The limit counts
    // characters of the Qt text, not bytes of m_strValue, which can be longer after conversion.
    m_edit->setMaxLength(kPromptMaxChars);
    m_edit->setText(ToQString(value));
    // Other prompts show what is typed.
    if (promptId == dial_ids::kPromptPassword) m_edit->setEchoMode(QLineEdit::Password);
    m_save = new QCheckBox(QStringLiteral("保存する(&S)"), this);
    m_save->setObjectName(QString::number(kPromptSave));
    layout->addWidget(text);
    layout->addWidget(m_edit);
    layout->addWidget(m_save);
    AddOkCancelButtons(layout);
}

void CPromptDlg::accept() {
    m_strValue = FromQString(m_edit->text());
    m_bSave = m_save->isChecked();
    done(IDOK);
}

// PromptValue copies both fields whatever the result, so they are emptied here. A cancelled prompt
// gives back neither a typed text nor a ticked box.
void CPromptDlg::reject() {
    m_strValue.clear();
    m_bSave = false;
    done(IDCANCEL);
}

// ---- TerminalConnectHost -------------------------------------------------------------------------------

void TerminalConnectHost::NoTimerAbort() {
    ::NoTimerAbort();
}

std::unique_ptr<ConnectingView> TerminalConnectHost::CreateConnectingView(CConnectingDlg& dlg) {
    // The sequence must already be held by a shared_ptr. Otherwise weak_from_this() gives an empty
    // pointer and the window's buttons do nothing.
    auto* window = new CConnectingWindow(dlg.weak_from_this(), Parent());
    window->show();
    return std::make_unique<ConnectingViewProxy>(window);
}

std::unique_ptr<InitModemView> TerminalConnectHost::CreateInitModemView(CInitModemDlg& dlg) {
    // Needs a sequence owned by a shared_ptr, for the same reason as the connecting window.
    auto* window = new CInitModemWindow(dlg.weak_from_this(), Parent());
    window->show();
    return std::make_unique<InitModemViewProxy>(window);
}

// Blocks until the window has ended. The value of exec() is ignored, because the outcome is kept
// in the sequence, which outlives the window.
int TerminalConnectHost::RunDisconnecting(CDisconnectingDlg& dlg) {
    CDisconnectingWindow window(dlg, Parent());
    window.exec();
    return dlg.Result();
}

bool TerminalConnectHost::AskConnectAddress(CKvlDoc& doc, ConnectAddress& choice) {
    CConnectAddressDlg dialog(doc, choice, Parent());
    // Leaves `choice` untouched when the dialog is cancelled, so the caller still has its starting
    // values.
    if (dialog.exec() != CConnectAddressDlg::IDOK) return false;
    choice = dialog.m_result;
    return true;
}

// Unlike AskConnectAddress, this writes its outputs on Cancel too: `value` comes back empty and
// `save` false. A caller that needs its starting value after a false return must keep a copy.
bool TerminalConnectHost::PromptValue(unsigned promptId, std::string& value, bool& save) {
    CPromptDlg dialog(promptId, value, Parent());
    const bool ok = dialog.exec() == CPromptDlg::IDOK;
    value = dialog.m_strValue;
    save = dialog.m_bSave;
    return ok;
}

void TerminalConnectHost::ShowNotice(unsigned textId, bool& dontShowAgain) {
    CNoticeDlg dialog(textId, Parent());
    dialog.exec();
    // Written however the notice was closed, so the caller's earlier value is replaced.
    dontShowAgain = dialog.m_bDontShowAgain;
}
