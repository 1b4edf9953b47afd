// The first six pages of the terminal settings sheet: line, terminal, address, login, connect and
// disconnect.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/profile.h"
#include "base/program_services.h"
#include "base/strings.h"
#include "gui/file_dialog.h"
#include "gui/my_dialog.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/terminal_host.h"
#include "terminal/ui/modem_sheet.h"
#include "terminal/ui/term_settings_pages_util.h"

using namespace term_settings;
using namespace term_settings_ui;

namespace {

// Held in a function-local static and returned by reference, so the setter and the line page work
// on the same runner. It is empty until SetModemSheetRunner fills it, and CLinePage::UpdateEnables
// keeps the settings button disabled meanwhile.
ModemSheetRunner& ModemRunner() {
    static ModemSheetRunner runner;
    return runner;
}

// Empty until SetConfirmPasswordRunner fills it. CLoginPage::OnKillActive tests it before the
// call, because calling an empty std::function throws.
ConfirmPasswordRunner& ConfirmRunner() {
    static ConfirmPasswordRunner runner;
    return runner;
}

constexpr std::string_view kSettingsSection = "Settings";

// Gives the list row the user last left, for use as an index without a further check. Anything
// outside 0 to count - 1 becomes 0: a stored 7 with a count of 4 selects the first row. Without an
// application object the answer is 0 too.
int ReadRemembered(unsigned id, int count) {
    CProfileApp* app = CProfileApp::Current();
    const int value = app ? GetProfileIntById(*app, kSettingsSection, id, 0) : 0;
    return value >= 0 && value < count ? value : 0;
}

// The counterpart of ReadRemembered, under the same section and id; without an application object
// nothing is written.
void WriteRemembered(unsigned id, int value) {
    if (CProfileApp::Current()) WriteProfileIntById(kSettingsSection, id, value);
}

}  // namespace

// Replaces the runner for all line pages. An open page notices the change at its next
// UpdateEnables, not at once.
void SetModemSheetRunner(ModemSheetRunner runner) {
    ModemRunner() = std::move(runner);
}

void SetConfirmPasswordRunner(ConfirmPasswordRunner runner) {
    ConfirmRunner() = std::move(runner);
}

// Runs the modem sheet on a local copy of the line's values and copies them back when it is
// accepted. The result tells whether `line` was changed.
bool RunLineModemSheet(QWidget* parent, LineValues& line, const std::string& databasePath) {
    ModemSheetValues values;
    values.nProfile = line.nModemProfile;
    values.bLineOpen = line.bLineOpen;
    values.nSpeedIndex = line.nSpeedIndex;
    values.nDataBits = line.wDataBits;
    values.nStopBits = line.nStopBitsIndex;
    values.nParity = line.wParity;
    values.nFlowControl = line.wFlowControl;
    values.strPlaceAreaCode = line.strPlaceAreaCode;
    values.strPrefixCode = line.strPrefixCode;
    // A false result leaves `line` exactly as it was, since the sheet has worked on `values`
    // alone.
    if (!RunModemSettingsSheet(parent, values, databasePath)) return false;
    // The profile number and the line-open flag are input for the sheet and are not copied back.
    // Data bits, parity and flow control are narrowed to 16 bits on the way.
    line.nSpeedIndex = values.nSpeedIndex;
    line.wDataBits = static_cast<uint16_t>(values.nDataBits);
    line.nStopBitsIndex = values.nStopBits;
    line.wParity = static_cast<uint16_t>(values.nParity);
    line.wFlowControl = static_cast<uint16_t>(values.nFlowControl);
    line.strPlaceAreaCode = std::move(values.strPlaceAreaCode);
    line.strPrefixCode = std::move(values.strPrefixCode);
    return true;
}

// ---- Shared pieces --------------------------------------------------------------------------------------

SettingsSpin::SettingsSpin(int id, int low, int high, int step, QWidget* parent)
    : QSpinBox(parent), m_nLow(low), m_nHigh(high) {
    // The control's number in decimal serves as its object name; TermSettingsPage::Refuse finds
    // the control to focus by that name.
    setObjectName(QString::number(id));
    // Wide enough for anything typed: the page's check refuses what is outside the limits.
    setRange(-999999, 999999);
    setSingleStep(step);
}

// The arrows keep to the real limits although typing does not. With limits 5 to 160 and a typed
// 200, one step down gives 199, which the clamp turns into 160.
void SettingsSpin::stepBy(int steps) {
    setValue(std::clamp(value() + steps * singleStep(), m_nLow, m_nHigh));
}

// Compares with the page's limits, as the base class would use the wide range set in the
// constructor. At a typed 200 with a high limit of 160, only the down arrow works.
QAbstractSpinBox::StepEnabled SettingsSpin::stepEnabled() const {
    StepEnabled e = StepNone;
    if (value() < m_nHigh) e |= StepUpEnabled;
    if (value() > m_nLow) e |= StepDownEnabled;
    return e;
}

// The pages share one record by reference, so what one page stores is there for the next: the
// address page reads the line kind that the line page set. The record must outlive the pages.
TermSettingsPage::TermSettingsPage(unsigned templateId, const char* caption, TermSettingsRecord& record)
    : CMyPropertyPage(templateId, QString::fromUtf8(caption)), m_r(record) {}

// Returns true when there is nothing to refuse, so that a page's OnKillActive can use the result
// directly. Otherwise it shows the message, puts the focus on the control at fault and returns
// false, which keeps the user on the page.
bool TermSettingsPage::Refuse(const Refusal& refusal) {
    if (!refusal) return true;
    GetTerminalHost().MessageBox(resources::LoadString(refusal.messageId), MsgButtons::Ok, MsgIcon::Exclamation);
    // A control number of 0 means the message concerns no single control, and the focus stays
    // where it is.
    if (refusal.control != 0) {
        if (auto* w = findChild<QWidget*>(QString::number(refusal.control))) w->setFocus();
    }
    return false;
}

// Checks what SettingsSpin lets the user type. After the message the whole number is selected, so
// that the next key replaces it.
bool TermSettingsPage::CheckRange(SettingsSpin* spin) {
    if (spin->InRange()) return true;
    GetTerminalHost().MessageBox(RangeMessage(spin->Low(), spin->High()), MsgButtons::Ok, MsgIcon::Exclamation);
    spin->setFocus();
    spin->selectAll();
    return false;
}

// ---- Line page --------------------------------------------------------------------------------------------

CLinePage::CLinePage(TermSettingsRecord& record) : TermSettingsPage(20549, "ライン", record) {
    auto* layout = new QVBoxLayout(this);
    const char* kinds[3] = {"TAPIを使用(&T)", "モデムを直接制御(&M)", "TCP/IP(&I)"};
    const int kindIds[3] = {599, 582, 583};
    // The index of the button is the value stored in nKind: 0 for telephony, 1 for a directly
    // driven modem, 2 for TCP/IP. Reordering the captions would change what a stored record means.
    for (int i = 0; i < 3; ++i) {
        m_kind[i] = Radio(kindIds[i], kinds[i], this);
        layout->addWidget(m_kind[i]);
        connect(m_kind[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // A change of kind toggles two buttons, the old one off and the new one on; the one
            // that goes on carries the new kind.
            if (!on) return;
            m_r.line.nKind = i;
            UpdateEnables();
        });
    }
    m_devices = Combo(1001, {}, this);
    // The stored modem, or else the last one offered (the telephony layer's default device).
    for (const auto& [name, id] : m_r.line.tapiDevices) {
        m_devices->addItem(ToQString(name));
        if (id == m_r.line.dwTapiPermanentId) m_devices->setCurrentIndex(m_devices->count() - 1);
    }
    if (m_devices->count() > 0 && m_devices->currentIndex() < 0) m_devices->setCurrentIndex(m_devices->count() - 1);
    // Connected after the list is filled. Adding the first item to an empty combo box already
    // changes its index, and that would overwrite the stored device id with the first device's.
    connect(m_devices, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 when the list is empty, and must not reach the vector.
        if (i >= 0 && i < static_cast<int>(m_r.line.tapiDevices.size()))
            m_r.line.dwTapiPermanentId = m_r.line.tapiDevices[static_cast<std::size_t>(i)].second;
    });
    m_deviceProperties = NamedButton(1002, QStringLiteral("モデムのプロパティ(&P)..."), this);
    auto* tapi = new QHBoxLayout;
    tapi->addWidget(NamedLabel(1022, this));
    tapi->addWidget(m_devices);
    tapi->addWidget(m_deviceProperties);
    layout->addLayout(tapi);

    m_profile = Combo(601, {"[A]", "[B]", "[C]", "[D]"}, this);
    // The stored number may be outside the four profiles, so it is clamped before it selects one.
    m_profile->setCurrentIndex(std::clamp(m_r.line.nModemProfile, 0, kModemProfileCount - 1));
    connect(m_profile, &QComboBox::currentIndexChanged, this, [this](int i) { m_r.line.nModemProfile = i; });
    m_modemSettings = NamedButton(602, QStringLiteral("設定(&G)..."), this);
    connect(m_modemSettings, &QPushButton::clicked, this, [this] {
        // The sheet takes the profile as the combo shows it now.
        m_r.line.nModemProfile = std::clamp(m_profile->currentIndex(), 0, kModemProfileCount - 1);
        // A copy of the runner is held while the sheet is open, so the function being run stays
        // alive even if SetModemSheetRunner replaces the shared one meanwhile.
        const ModemSheetRunner runner = ModemRunner();
        if (runner) runner(this, m_r.line);
    });
    auto* modem = new QHBoxLayout;
    modem->addWidget(m_profile);
    modem->addWidget(m_modemSettings);
    layout->addLayout(modem);
    m_saveModemType = Check(445, "使用するモデムの種類を保存する(&E)", m_r.line.bSaveModemProfile, this);
    layout->addWidget(m_saveModemType);

    m_service = Edit(595, m_r.line.strTelnetService, 0, this);
    connect(m_service, &QLineEdit::textEdited, this, [this] { m_r.line.strTelnetService = Text(m_service); });
    auto* service = new QFormLayout;
    service->addRow(new QLabel(QStringLiteral("サービス名/ポート番号(&R):"), this), m_service);
    layout->addLayout(service);

    m_rasLabel = new QLabel(QStringLiteral("ダイヤルアップ接続(&U):"), this);
    // Index 0 is the fixed choice of no control and the service's entries follow from 1, so an
    // index above 0 means that an entry is chosen. With entries "a" and "b" and "b" stored, index
    // 2 is selected. UpdateEnables and OnKillActive rely on this.
    m_ras = Combo(498, {"制御しない"}, this);
    for (const std::string& entry : m_r.line.rasEntries) {
        m_ras->addItem(ToQString(entry));
        if (entry == m_r.line.strRasEntry) m_ras->setCurrentIndex(m_ras->count() - 1);
    }
    // An entry the service does not offer (or no service at all) still shows, so that OK keeps it.
    if (!m_r.line.strRasEntry.empty() && m_ras->currentIndex() <= 0) {
        m_ras->addItem(ToQString(m_r.line.strRasEntry));
        m_ras->setCurrentIndex(m_ras->count() - 1);
    }
    // A new choice only refreshes the enabled states here; the entry's name reaches the record in
    // OnKillActive.
    connect(m_ras, &QComboBox::currentIndexChanged, this, [this] { UpdateEnables(); });
    m_rasProperties = NamedButton(509, QStringLiteral("プロパティ(&Y)..."), this);
    m_rasAdd = NamedButton(510, QStringLiteral("追加(&D)..."), this);
    m_rasCheck = Check(676, "接続確認(&C)", m_r.line.bRasConnectCheck, this);
    auto* ras = new QHBoxLayout;
    ras->addWidget(m_rasLabel);
    ras->addWidget(m_ras);
    ras->addWidget(m_rasProperties);
    ras->addWidget(m_rasAdd);
    ras->addWidget(m_rasCheck);
    layout->addLayout(ras);
    layout->addStretch();
    m_rasLabel->setBuddy(m_ras);

    // Checked after all the controls exist, because the toggled handler calls UpdateEnables, which
    // touches nearly all of them. The handler also writes the clamped kind back: a stored 5 checks
    // the third button and becomes 2.
    m_kind[std::clamp(m_r.line.nKind, 0, 2)]->setChecked(true);
    UpdateEnables();
}

// Gathers the state of the line into LineEnableInputs, lets LinePageEnables decide, and applies
// the answer. The rules therefore live in that function and not among the widgets. It must run
// again whenever the kind or the dial-up entry changes.
void CLinePage::UpdateEnables() {
    LineEnableInputs in;
    in.nKind = m_r.line.nKind;
    in.bLineOpen = m_r.line.bLineOpen;
    in.bTapiAvailable = m_r.line.bTapiAvailable;
    in.bTapiCallInProgress = m_r.line.bTapiCallInProgress;
    in.bRasAvailable = m_r.line.bRasAvailable;
    in.bRasEntryChosen = m_ras->currentIndex() > 0;
    const LineEnables e = LinePageEnables(in);
    m_kind[0]->setEnabled(e.tapiRadio);
    m_kind[1]->setEnabled(e.comRadio);
    m_kind[2]->setEnabled(e.telnetRadio);
    m_devices->setEnabled(e.deviceList);
    m_deviceProperties->setEnabled(e.deviceProperties);
    m_profile->setEnabled(e.profile);
    // The settings button needs a runner besides the rule's consent, as a click would otherwise do
    // nothing.
    m_modemSettings->setEnabled(e.modemSettings && static_cast<bool>(ModemRunner()));
    m_saveModemType->setEnabled(e.saveModemType);
    m_service->setEnabled(e.service);
    m_rasLabel->setEnabled(e.rasList);
    m_ras->setEnabled(e.rasList);
    m_rasAdd->setEnabled(e.rasAdd);
    m_rasProperties->setEnabled(e.rasProperties);
    m_rasCheck->setEnabled(e.rasConnectCheck);
}

// Collects the values that have no handler of their own, then tests the telephony device. What was
// collected stays in the record even when the test refuses to leave the page.
bool CLinePage::OnKillActive() {
    m_r.line.bSaveModemProfile = m_saveModemType->isChecked();
    m_r.line.bRasConnectCheck = m_rasCheck->isChecked();
    // The first item is a caption and not an entry, so it is stored as an empty name.
    m_r.line.strRasEntry = m_ras->currentIndex() > 0 ? Text(m_ras) : std::string();
    const int device = m_devices->currentIndex();
    // The change handler does not run for the device shown at the start. If the stored id matches
    // no device in the list, the one the user sees is taken here. With another kind of line the
    // stored id is left alone.
    if (m_r.line.nKind == CONN_TAPI && device >= 0 && device < static_cast<int>(m_r.line.tapiDevices.size()))
        m_r.line.dwTapiPermanentId = m_r.line.tapiDevices[static_cast<std::size_t>(device)].second;
    // A telephony modem that cannot dial (another program holds it, say) keeps the user here.
    if (m_r.line.nKind == CONN_TAPI && m_r.line.bTapiAvailable && !m_r.line.bTapiCallInProgress) {
        TerminalHost& host = GetTerminalHost();
        // The result is 0 when the device can be used, and otherwise the id of the message to
        // show.
        if (const unsigned problem = host.TapiCheckDevice(m_r.line.dwTapiPermanentId); problem != 0) {
            host.MessageBox(resources::LoadString(problem), MsgButtons::Ok, MsgIcon::Exclamation);
            return false;
        }
    }
    return true;
}

// ---- Terminal page -------------------------------------------------------------------------------------------

CTermPage::CTermPage(TermSettingsRecord& record) : TermSettingsPage(20546, "ターミナル", record) {
    // Each box of the table carries a pointer to its flag in the record, so a click changes the
    // record at once and OnKillActive has no boxes to read. A new option needs one more row here.
    TermValues& t = m_r.term;
    struct Box {
        int id;
        const char* label;
        bool* value;
    } const boxes[] = {
        {105, "ローカル エコー(&O)", &t.bLocalEcho},
        {500, "矢印キーで制御文字を送出(&S)", &t.bArrowSendsCtrl},
        {501, "Escで制御文字を送出(&E)", &t.bEscSendsCtrl},
        {340, "Ctrl+キーで制御文字を送出(&C)", &t.bCtrlKeySend},
        {350, "全角削除でBS2回送出(&B)", &t.bWideDeleteBs2},
        {661, "全角をBS1回受信/エコーで削除(&T)", &t.bWideBsOnce},
        {516, "SI/SO 制御(&I)", &t.bSiSo},
        {620, "制御文字前の第1バイトを無視(&G)", &t.bIgnoreLeadBeforeCtrl},
        {680, "VT-100(ANSI)で色を使用(&Z)", &t.bUseColor},
        {106, "受信時 CR->CR+LF(&R)", &t.bReceiveCrLf},
        {110, "送信時 CR->CR+LF(&N)", &t.bSendCrLf},
        {677, "受信時、LFを削除(&V)", &t.bDeleteReceivedLf},
        {508, "BSとDelete交換(&D)", &t.bSwapBsDel},
        {510, "復帰改行グリッチ(&W)", &t.bCrLfGlitch},
        {521, "アプリケーション カーソル モード(&P)", &t.bAppCursor},
        {522, "アプリケーション キーパッド モード(&M)", &t.bAppKeypad},
        {658, "バイナリ モード(Telnetの場合)(&Y)", &t.bTelnetBinary},
        {684, "オート ラップ", &t.bAutoWrap},
        {685, "オート リピート", &t.bAutoRepeat},
        {686, "反転画面", &t.bReverseScreen},
    };
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int n = 0;
    for (const Box& b : boxes) {
        QCheckBox* box = Check(b.id, b.label, *b.value, this);
        // The pointer is copied out for the handler. It leads into the record and stays good,
        // while `boxes` itself ends with the constructor.
        bool* value = b.value;
        connect(box, &QCheckBox::toggled, this, [value](bool on) { *value = on; });
        // Fills two columns row by row: the sixth box, n = 5, goes to row 2, column 1.
        grid->addWidget(box, n / 2, n % 2);
        ++n;
    }
    layout->addLayout(grid);

    auto* form = new QFormLayout;
    // The position in this list is the stored code number, so the order must not change and a new
    // code can only go at the end, with the clamp below widened to match.
    QComboBox* kanji = Combo(
        491, {"SHIFT JIS", "新JIS", "旧JIS", "NEC JIS", "EUC", "自動/SJIS", "自動/EUC", "英数のみ", "UTF-8"}, this);
    kanji->setCurrentIndex(std::clamp(t.nKanjiCode, 0, 8));
    connect(kanji, &QComboBox::currentIndexChanged, this, [this](int i) { m_r.term.nKanjiCode = i; });
    form->addRow(new QLabel(QStringLiteral("漢字コード(&K):"), this), kanji);
    m_emulation = Combo(496, {"ダム端末(TTY)", "VT-100(ANSI)互換", "VT-52互換"}, this);
    m_emulation->setCurrentIndex(std::clamp(t.nEmulation, 0, 2));
    // The emulation decides whether the screen size can be set, so the enabled states follow each
    // change.
    connect(m_emulation, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_r.term.nEmulation = i;
        UpdateEnables();
    });
    form->addRow(new QLabel(QStringLiteral("エミュレーション(&U):"), this), m_emulation);
    m_rows = Spin(502, 5, 160, 1, t.nRows, this);
    m_columns = Spin(681, 5, 255, 1, t.nColumns, this);
    // The number goes to the record as it is typed, even outside the limits. CheckRange in
    // OnKillActive is what stops such a value from leaving the page while the fields are enabled.
    connect(m_rows, &QSpinBox::valueChanged, this, [this](int v) { m_r.term.nRows = v; });
    connect(m_columns, &QSpinBox::valueChanged, this, [this](int v) { m_r.term.nColumns = v; });
    form->addRow(new QLabel(QStringLiteral("行(&L)"), this), m_rows);
    form->addRow(new QLabel(QStringLiteral("桁(&X)"), this), m_columns);
    layout->addLayout(form);
    layout->addStretch();
    UpdateEnables();
}

// Rows and columns are switched together, by the emulation shown in the combo box.
void CTermPage::UpdateEnables() {
    const bool on = ScreenSizeEnabled(m_emulation->currentIndex());
    m_rows->setEnabled(on);
    m_columns->setEnabled(on);
}

bool CTermPage::OnKillActive() {
    // One test covers both fields, as UpdateEnables gives them the same state. A size that cannot
    // be edited must not hold the user on the page.
    if (!m_rows->isEnabled()) return true;
    // The columns are checked only once the rows have passed, so one message appears at a time.
    return CheckRange(m_rows) && CheckRange(m_columns);
}

// ---- Address page -----------------------------------------------------------------------------------------------

CAddressPage::CAddressPage(TermSettingsRecord& record) : TermSettingsPage(20512, "アドレス", record) {
    auto* layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("326"));
    // The captions count from 1 and the rows from 0: row 0 shows <1>.
    for (int i = 1; i <= kAccessPointCount; ++i) m_list->addItem(QStringLiteral("<%1>").arg(i));
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    m_name = Edit(269, {}, 80, this);
    m_country = Combo(1001, {}, this);
    m_areaCode = Edit(1006, {}, 0, this);
    m_number = Edit(112, {}, 80, this);
    m_host = Edit(113, {}, 80, this);
    m_preview = NamedLabel(1011, this);
    m_login = Combo(219, {"使用しない", "コマンドA", "コマンドB", "コマンドC", "コマンドD"}, this);
    m_errorCorrection = Combo(337, {"自動検出", "V.42", "MNP", "訂正しない"}, this);
    m_compression = Combo(487, {"圧縮する", "圧縮しない"}, this);
    form->addRow(new QLabel(QStringLiteral("名称(&T):"), this), m_name);
    form->addRow(new QLabel(QStringLiteral("国番号(&C):"), this), m_country);
    form->addRow(new QLabel(QStringLiteral("市外局番(&R):"), this), m_areaCode);
    form->addRow(new QLabel(QStringLiteral("電話番号(&N):"), this), m_number);
    form->addRow(new QLabel(QStringLiteral("ホスト名(&H):"), this), m_host);
    form->addRow(new QLabel(QStringLiteral("ダイヤルする番号:"), this), m_preview);
    form->addRow(new QLabel(QStringLiteral("オート ログイン コマンド(&L):"), this), m_login);
    form->addRow(new QLabel(QStringLiteral("エラー訂正(&P):"), this), m_errorCorrection);
    form->addRow(new QLabel(QStringLiteral("データ圧縮(&M):"), this), m_compression);
    layout->addLayout(form);
    // textChanged also fires when Load fills the fields by setText, which is why UpdatePreview
    // looks at m_bLoading.
    for (QLineEdit* edit : {m_number, m_host, m_areaCode})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
    connect(m_country, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });

    // The row is loaded and selected before the list is connected, so that the first selection
    // does not run the handler below.
    m_nCurrent = ReadRemembered(kIdLastAP, kAccessPointCount);
    Load(m_nCurrent);
    m_list->setCurrentRow(m_nCurrent);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row == m_nCurrent) return;
        // Store must come before Load: it writes the fields to the access point in m_nCurrent, and
        // Load changes that number. Going from row 2 to row 5 saves into 2 and then shows 5.
        Store();
        Load(row);
    });
}

// Shows one access point in the fields that all of them share, and makes it the current one. The
// fields are overwritten, so edits not yet stored by Store are lost.
void CAddressPage::Load(int ap) {
    const auto k = static_cast<std::size_t>(ap);
    const AddressValues& a = m_r.address;
    // Holds back the preview while the fields still mix the old and the new access point; it is
    // worked out once at the end.
    m_bLoading = true;
    m_nCurrent = ap;
    m_name->setText(ToQString(a.astrName[k]));
    m_country->clear();
    // The telephony layer lists the countries, Japan chosen unless the access point names another;
    // without it the stored one shows.
    for (const std::string& country : m_r.line.tapiCountries) {
        m_country->addItem(ToQString(country));
        // The space and the bracket belong to the match: " (81)" does not fit a name ending in "
        // (381)".
        if (country == a.astrCountry[k] || (a.astrCountry[k].empty() && country.ends_with(" (81)")))
            m_country->setCurrentIndex(m_country->count() - 1);
    }
    // A stored country that is not in the list is added as an extra item, so that Store writes the
    // same name back.
    if (!a.astrCountry[k].empty() && m_country->findText(ToQString(a.astrCountry[k])) < 0)
        m_country->addItem(ToQString(a.astrCountry[k]));
    if (!a.astrCountry[k].empty()) m_country->setCurrentIndex(m_country->findText(ToQString(a.astrCountry[k])));
    m_areaCode->setText(ToQString(a.astrAreaCode[k]));
    m_number->setText(ToQString(a.astrNumber[k]));
    m_host->setText(ToQString(a.astrHost[k]));
    // 0 stands for no login command and 1 to 4 for commands A to D; a number outside that range is
    // moved to the nearest end.
    m_login->setCurrentIndex(std::clamp(a.anLoginCommand[k], 0, 4));
    m_errorCorrection->setCurrentIndex(std::clamp(a.anErrorCorrection[k], 0, 3));
    m_compression->setCurrentIndex(std::clamp(a.anCompression[k], 0, 1));
    m_bLoading = false;
    UpdatePreview();
}

// Writes the fields to the access point in m_nCurrent. The country is kept as text and not as an
// index, because the list comes from the telephony layer and its order may differ another time.
void CAddressPage::Store() {
    const auto k = static_cast<std::size_t>(m_nCurrent);
    AddressValues& a = m_r.address;
    a.astrName[k] = Text(m_name);
    a.astrCountry[k] = Text(m_country);
    a.astrAreaCode[k] = Text(m_areaCode);
    a.astrNumber[k] = Text(m_number);
    a.astrHost[k] = Text(m_host);
    a.anLoginCommand[k] = m_login->currentIndex();
    a.anErrorCorrection[k] = m_errorCorrection->currentIndex();
    a.anCompression[k] = m_compression->currentIndex();
}

void CAddressPage::UpdatePreview() {
    if (m_bLoading) return;
    // The telephony layer's own translation of the number, while the line is a telephony one.
    if (m_r.line.nKind == CONN_TAPI && m_r.line.bTapiAvailable) {
        m_preview->setText(ToQString(
            GetTerminalHost().TapiPreviewDialString(Text(m_country), Text(m_areaCode), Text(m_number))));
        return;
    }
    // For the other cases the number is composed from the fields and from the line's own area code
    // and prefix, which the modem sheet can change through RunLineModemSheet.
    m_preview->setText(ToQString(DialPreview(m_r.line.nKind, Text(m_number), Text(m_host), Text(m_areaCode),
                                             m_r.line.strPlaceAreaCode, m_r.line.strPrefixCode)));
}

// The kind of line may have changed on the line page since this page was last shown, so the
// enabled fields and the preview are worked out anew each time.
void CAddressPage::OnSetActive() {
    const AddressEnables e = AddressPageEnables(m_r.line.nKind);
    m_compression->setEnabled(e.compression);
    m_errorCorrection->setEnabled(e.errorCorrection);
    m_country->setEnabled(e.country);
    m_areaCode->setEnabled(e.areaCode);
    m_number->setEnabled(e.number);
    m_host->setEnabled(e.host);
    UpdatePreview();
}

bool CAddressPage::OnKillActive() {
    // Changing rows stores the access point being left; the one still shown is stored here.
    Store();
    WriteRemembered(kIdLastAP, m_nCurrent);
    return true;
}

// ---- Login page ----------------------------------------------------------------------------------------------------

CLoginPage::CLoginPage(TermSettingsRecord& record) : TermSettingsPage(20482, "ログイン", record) {
    LoginValues& l = m_r.login;
    auto* layout = new QFormLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("326"));
    for (char c = 'A'; c <= 'D'; ++c) m_list->addItem(QStringLiteral("ｺﾏﾝﾄﾞ %1").arg(QChar(c)));
    layout->addRow(new QLabel(QStringLiteral("項目(&T):"), this), m_list);
    // One field serves all the login commands. The text belongs to the slot in m_nSlot and goes to
    // the record when the slot changes or the page is left.
    m_command = Edit(219, {}, 255, this);
    layout->addRow(new QLabel(QStringLiteral("コマンド(&C):"), this), m_command);
    QLineEdit* id = Edit(121, l.strUserId, 40, this);
    connect(id, &QLineEdit::textEdited, this, [this, id] { m_r.login.strUserId = Text(id); });
    layout->addRow(new QLabel(QStringLiteral("ID[$&I]:"), this), id);
    m_password = Edit(122, l.strPassword, 24, this);
    m_password->setEchoMode(QLineEdit::Password);
    connect(m_password, &QLineEdit::textEdited, this, [this] {
        // The text passes through one more copy here, wiped like the record's.
        std::string utf8 = m_password->text().toStdString();
        // The old password is wiped before the assignment, which may release its buffer with the
        // text still in it.
        WipeString(m_r.login.strPassword);
        m_r.login.strPassword = platform::codepage::FromUtf8(utf8);
        WipeString(utf8);
        m_bPasswordEdited = true;
        // Whether the file can be protected depends on the password, so the box follows each key
        // typed.
        UpdateEnables();
    });
    layout->addRow(new QLabel(QStringLiteral("パスワード[$&P]:"), this), m_password);
    m_protect = Check(670, "このファイルをパスワードで保護(&O)", l.bProtectFile, this);
    connect(m_protect, &QCheckBox::toggled, this, [this](bool on) { m_r.login.bProtectFile = on; });
    layout->addRow(m_protect);
    m_runMacro = Check(428, "ログイン後、マクロを実行(&M)", l.bRunMacro, this);
    connect(m_runMacro, &QCheckBox::toggled, this, [this](bool on) {
        m_r.login.bRunMacro = on;
        UpdateEnables();
    });
    layout->addRow(m_runMacro);
    m_macroLabel = new QLabel(QStringLiteral("マクロ ファイル(&F):"), this);
    m_macro = Edit(126, l.strMacro, 191, this);
    // textChanged is used here, not textEdited, since the browse button sets the path by setText
    // and that must reach the record too.
    connect(m_macro, &QLineEdit::textChanged, this, [this] { m_r.login.strMacro = Text(m_macro); });
    m_browseButton = NamedButton(430, QStringLiteral("参照(&R)..."), this);
    auto* macro = new QHBoxLayout;
    macro->addWidget(m_macro);
    macro->addWidget(m_browseButton);
    layout->addRow(m_macroLabel, macro);
    m_macroLabel->setBuddy(m_macro);

    // Returns the chosen path, or an empty string when the box is cancelled. Without program
    // services the box opens in its ordinary style and with no starting folder.
    m_browse = [](QWidget* parent) {
        const ProgramServices* services = ProgramServices::Current();
        CMySortFileDialog box(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, true, "MAC", "",
                              ParseFilterString(resources::LoadString(kIdsMacroFilter)), parent,
                              services && services->UseOldStyleFileBoxes());
        box.setWindowTitle(LoadQString(kIdsBrowseTitle));
        // The box starts among the macros of the folder set in use.
        if (services) {
            std::string folder = services->MakeMacroPath("");
            // The slash at the end is dropped, but a path that is just "/" is kept: "/a/b/"
            // becomes "/a/b".
            if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            box.m_strInitialDir = folder;
        }
        return box.DoModal() == CMySortFileDialog::IDOK ? box.GetPathName() : std::string();
    };
    connect(m_browseButton, &QPushButton::clicked, this, [this] {
        const std::string path = m_browse ? m_browse(this) : std::string();
        // An empty path means nothing was chosen, and the macro already entered stays.
        if (!path.empty()) m_macro->setText(ToQString(path));
    });

    m_nSlot = ReadRemembered(kIdLastAutoCommand, kLoginCommandCount);
    m_command->setText(ToQString(l.astrCommand[static_cast<std::size_t>(m_nSlot)]));
    m_list->setCurrentRow(m_nSlot);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when nothing is selected, and that must not become an index. The same row
        // again needs no exchange of text.
        if (row < 0 || row == m_nSlot) return;
        // The text is saved under the old slot before m_nSlot moves on; the other way round it
        // would land in the new slot.
        m_r.login.astrCommand[static_cast<std::size_t>(m_nSlot)] = Text(m_command);
        m_nSlot = row;
        m_command->setText(ToQString(m_r.login.astrCommand[static_cast<std::size_t>(row)]));
    });
    UpdateEnables();
    // Read after UpdateEnables, because the enabled state counts as well: a box that is checked
    // but disabled is not taken as protection. OnKillActive passes this to NeedsPasswordConfirm.
    m_bProtectAtOpen = m_protect->isChecked() && m_protect->isEnabled();
}

// Sets the protection box by the password in the record, and the macro's label, field and browse
// button by the macro check box.
void CLoginPage::UpdateEnables() {
    m_protect->setEnabled(ProtectEnabled(m_r.login.strPassword));
    const bool macro = m_runMacro->isChecked();
    m_macroLabel->setEnabled(macro);
    m_macro->setEnabled(macro);
    m_browseButton->setEnabled(macro);
}

// Clears the mark on each visit, so that NeedsPasswordConfirm is told of edits made since the page
// was last shown.
void CLoginPage::OnSetActive() {
    m_bPasswordEdited = false;
}

// Saves the command being edited and the slot first, then runs the two checks. A refusal keeps the
// user on the page, with the command already in the record.
bool CLoginPage::OnKillActive() {
    m_r.login.astrCommand[static_cast<std::size_t>(m_nSlot)] = Text(m_command);
    WriteRemembered(kIdLastAutoCommand, m_nSlot);
    // The macro is run by its name after a login: it must be a file that is there.
    if (!Refuse(CheckLoginMacro(m_r.login.bRunMacro, m_r.login.strMacro))) return false;
    // The password is confirmed last, so the user is not asked to repeat it when the macro is
    // going to be refused anyway.
    if (NeedsPasswordConfirm(m_r.login.strPassword, m_protect->isChecked(), m_bPasswordEdited, m_bProtectAtOpen)) {
        const ConfirmPasswordRunner confirm = ConfirmRunner();
        if (confirm && !confirm(this, m_r.login.strPassword)) return false;
    }
    return true;
}

// ---- Connect page ------------------------------------------------------------------------------------------------

CConnectPage::CConnectPage(TermSettingsRecord& record) : TermSettingsPage(20516, "接続", record) {
    ConnectValues& c = m_r.connect;
    auto* layout = new QVBoxLayout(this);
    auto* orderLabel = new QLabel(QStringLiteral("優先順位(&P)"), this);
    layout->addWidget(orderLabel);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("252"));
    orderLabel->setBuddy(m_list);
    layout->addWidget(m_list);
    auto* moves = new QHBoxLayout;
    QPushButton* up = NamedButton(253, QStringLiteral("上げる(&U)"), this);
    QPushButton* down = NamedButton(254, QStringLiteral("下げる(&D)"), this);
    connect(up, &QPushButton::clicked, this, [this] { Move(true); });
    connect(down, &QPushButton::clicked, this, [this] { Move(false); });
    moves->addWidget(up);
    moves->addWidget(down);
    layout->addLayout(moves);
    m_redial = Check(116, "リダイヤルする(&R)", c.bRedial, this);
    layout->addWidget(m_redial);
    auto* form = new QFormLayout;
    m_redialInterval = Spin(115, 1, 180, 1, c.nRedialInterval, this);
    m_skipInterval = Spin(117, 1, 180, 1, c.nSkipInterval, this);
    m_maxWait = Spin(114, 5, 300, 1, c.nMaxWait, this);
    auto* redialLabel = new QLabel(QStringLiteral("リダイヤル間隔(&I):"), this);
    form->addRow(redialLabel, m_redialInterval);
    form->addRow(new QLabel(QStringLiteral("スキップ間隔(&S):"), this), m_skipInterval);
    form->addRow(new QLabel(QStringLiteral("接続の最大待ち時間(&T):"), this), m_maxWait);
    layout->addLayout(form);
    // Serves both as the handler of the check box and for the first state, which emits no signal
    // of its own. The interval and its label are switched together.
    const auto enable = [this, redialLabel](bool on) {
        m_r.connect.bRedial = on;
        m_redialInterval->setEnabled(on);
        redialLabel->setEnabled(on);
    };
    connect(m_redial, &QCheckBox::toggled, this, enable);
    enable(c.bRedial);
}

// Rebuilds the list from the dial order in the record and selects the given row. A number outside
// the access points is clamped for display alone; the stored order is not touched.
void CConnectPage::Fill(int selected) {
    m_list->clear();
    for (int ap : m_r.connect.anDialOrder) {
        const int k = std::clamp(ap, 0, kAccessPointCount - 1);
        m_list->addItem(ToQString(DialOrderEntry(k, m_r.address.astrName[static_cast<std::size_t>(k)])));
    }
    m_list->setCurrentRow(selected);
}

// The list is filled here and not in the constructor, since the names it shows can be changed on
// the address page between visits.
void CConnectPage::OnSetActive() {
    Fill(0);
}

void CConnectPage::Move(bool up) {
    const int row = m_list->currentRow();
    // MoveDialOrderEntry is evaluated before Fill starts, so the list is rebuilt from the order
    // after the move. Its result is the row to select, which lets the selection follow the entry.
    Fill(MoveDialOrderEntry(m_r.connect.anDialOrder, row, up));
}

bool CConnectPage::OnKillActive() {
    for (SettingsSpin* spin : {m_redialInterval, m_skipInterval, m_maxWait}) {
        // A disabled field is passed over: with redialling off, its interval cannot be corrected
        // and must not hold the user here.
        if (spin->isEnabled() && !CheckRange(spin)) return false;
    }
    // The three numbers are stored after all the checks, so a refusal leaves the record's earlier
    // numbers in place.
    m_r.connect.nRedialInterval = m_redialInterval->value();
    m_r.connect.nSkipInterval = m_skipInterval->value();
    m_r.connect.nMaxWait = m_maxWait->value();
    return true;
}

// ---- Disconnect page ----------------------------------------------------------------------------------------------

CHowToDisconnect::CHowToDisconnect(TermSettingsRecord& record) : TermSettingsPage(209, "切断", record) {
    auto* layout = new QVBoxLayout(this);
    const TriggerValues& d = m_r.disconnect;
    // The record has no separate flag for this box; a string that is not empty means that it is in
    // use.
    m_use = Check(391, "切断する判定文字列を指定する(&O)", !d.strBytes.empty(), this);
    // Control characters cannot be typed into a line edit as such, so they are shown in caret
    // form. CaretToControl in OnKillActive turns them back into bytes.
    m_string = Edit(380, ControlToCaret(d.strBytes, false), 0, this);
    m_ask = Check(392, "判定文字列受信後に確認する(&M)", d.bAsk, this);
    layout->addWidget(m_use);
    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("判定文字列(&S):"), this), m_string);
    layout->addLayout(form);
    layout->addWidget(m_ask);
    layout->addStretch();
    // Called by the check box and once directly below, since the starting state emits no signal
    // after the connection.
    const auto enable = [this](bool on) {
        m_string->setEnabled(on);
        m_ask->setEnabled(on);
    };
    connect(m_use, &QCheckBox::toggled, this, enable);
    enable(m_use->isChecked());
}

bool CHowToDisconnect::OnKillActive() {
    // Clearing the box stores an empty string, and the page then opens with the box clear the next
    // time. A checked box with no text is stored the same way.
    m_r.disconnect.strBytes = m_use->isChecked() ? CaretToControl(Text(m_string)) : std::string();
    m_r.disconnect.bAsk = m_ask->isChecked();
    return true;
}
