/*
 * Builds the modem settings sheet from a modem page, a serial page and a place page, plus a dialog
 * for editing the modem command strings, and runs it modally. The modem page works on its own copy
 * of the values and updates it as controls change, while the other two pages are read only once
 * the sheet has been accepted. The caller's values and the stored modem profile therefore change
 * only on OK, though the last page shown is remembered either way. In most lists the entry's index
 * is the stored value, so the order of entries is part of the data format.
 */
#include "terminal/ui/modem_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/profile.h"
#include "base/program_services.h"
#include "base/strings.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"

namespace {

// These numbers identify the dialogs and also form the help ids in the tables below, so changing
// one changes both.
constexpr unsigned kCommandTemplate = 20511;
constexpr unsigned kModemTemplate = 20510;
constexpr unsigned kSerialTemplate = 20487;
constexpr unsigned kPlaceTemplate = 20550;

constexpr unsigned kIdsSheetCaption = 17688;
constexpr unsigned kIdsNoPort = 17609;
constexpr unsigned kIdsDatabaseUnreadable = 18901;
constexpr unsigned kIdsDatabaseDamaged = 18902;
constexpr unsigned kIdsTooManyCharacters = 61716;

// Controls.
constexpr int kPortCombo = 294;
constexpr int kDialTypeCombo = 293;
constexpr int kModelCombo = 259;
constexpr int kCdAlwaysOnCheck = 295;
constexpr int kSlowCommandCheck = 513;
constexpr int kCommandsButton = 490;
constexpr int kSpeedCombo = 109;
constexpr int kDataBitsCombo = 103;
constexpr int kStopBitsCombo = 104;
constexpr int kParityCombo = 102;
constexpr int kFlowControlCombo = 107;
constexpr int kAreaCodeEdit = 603;
constexpr int kPrefixEdit = 604;
// The command dialog's edits in the order of ModemCommandSet.
constexpr std::array<int, kModemCommandCount> kCommandEdits = {103, 104, 105, 483, 484, 485, 486, 487, 488};

// The settings hold the index into this list, not the speed: 6 is 9600bps and 16 is 115200bps.
// Inserting or reordering entries would change the meaning of stored values.
constexpr std::array<const char*, 17> kSpeeds = {
    "300bps",   "600bps",   "1200bps",  "2400bps",  "4800bps",  "7200bps",  "9600bps",  "12000bps", "14400bps",
    "19200bps", "20800bps", "31200bps", "38400bps", "41600bps", "51200bps", "57600bps", "115200bps"};

template <std::size_t N>
using HelpIds = std::array<std::pair<unsigned, unsigned>, N>;

// Pairs of control id and help id. The controls of one dialog share a help id built from its
// template number, here 0x20000 + 20511 = 151583.
constexpr HelpIds<9> kCommandHelpIds = {{
    {103, 0x20000u + kCommandTemplate}, {104, 0x20000u + kCommandTemplate}, {105, 0x20000u + kCommandTemplate},
    {483, 0x20000u + kCommandTemplate}, {484, 0x20000u + kCommandTemplate}, {485, 0x20000u + kCommandTemplate},
    {486, 0x20000u + kCommandTemplate}, {487, 0x20000u + kCommandTemplate}, {488, 0x20000u + kCommandTemplate},
}};
constexpr HelpIds<6> kModemHelpIds = {{
    {kPortCombo, 0x20000u + kModemTemplate},
    {kDialTypeCombo, 0x20000u + kModemTemplate},
    {kModelCombo, 0x20000u + kModemTemplate},
    {kCdAlwaysOnCheck, 0x20000u + kModemTemplate},
    {kSlowCommandCheck, 0x20000u + kModemTemplate},
    {kCommandsButton, 0x20000u + kModemTemplate},
}};
constexpr HelpIds<5> kSerialHelpIds = {{
    {kSpeedCombo, 0x20000u + kSerialTemplate},
    {kDataBitsCombo, 0x20000u + kSerialTemplate},
    {kStopBitsCombo, 0x20000u + kSerialTemplate},
    {kParityCombo, 0x20000u + kSerialTemplate},
    {kFlowControlCombo, 0x20000u + kSerialTemplate},
}};
constexpr HelpIds<2> kPlaceHelpIds = {{
    {kAreaCodeEdit, 0x20000u + kPlaceTemplate},
    {kPrefixEdit, 0x20000u + kPlaceTemplate},
}};

// The way back from ToQString, for text that goes into the settings. The length is passed
// explicitly, so the conversion does not stop at an embedded null character.
std::string FromQString(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<std::size_t>(text.size()));
    return platform::codepage::FromUtf16(wide);
}

// A drop-down list whose index is the value; a value outside the list shows no entry.
QComboBox* NamedList(int id, QWidget* parent, std::initializer_list<QString> entries, int value) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    for (const QString& entry : entries) combo->addItem(entry);
    // Needed even for -1, because adding the first entry to an empty list makes Qt select it.
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
    return combo;
}

QCheckBox* NamedCheck(int id, const QString& text, QWidget* parent, bool checked) {
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QString::number(id));
    check->setChecked(checked);
    return check;
}

// An edit that takes typing up to `limit` but keeps a longer text it is given, so that OK can refuse
// that text rather than the edit cutting it unseen.
QLineEdit* NamedEdit(int id, QWidget* parent, const std::string& cp932, int limit) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    const QString text = ToQString(cp932);
    // Set before the text, since the edit cuts text to the limit in force. With a limit of 40, a
    // stored text of 55 raises the maximum to 55 and stays whole. A limit of 0 leaves Qt's default
    // maximum.
    if (limit > 0) edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
    return edit;
}

void ShowMessage(QWidget* parent, const std::string& text) {
    // The program's own message box is preferred; the plain Qt box serves when no services are
    // installed.
    if (ProgramServices* services = ProgramServices::Current()) {
        services->MessageBox(text, MessageButtons::kOk, MessageIcon::kExclamation);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kovlin"), ToQString(text), QMessageBox::Ok, parent);
    box.exec();
}

QLabel* Label(const char* utf8, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(utf8), parent);
    // The letter marked with & in the label moves the focus to the buddy control.
    label->setBuddy(buddy);
    return label;
}

class ModemSettingsSheet : public CMyPropertySheet {
  public:
    ModemSettingsSheet(int firstPage, bool stackedTabs)
        : CMyPropertySheet(LoadQString(kIdsSheetCaption), firstPage, stackedTabs) {}
};

}  // namespace

// ---- CModemCommandDlg ------------------------------------------------------------------------------------

CModemCommandDlg::CModemCommandDlg(const ModemCommandSet& commands, QWidget* parent)
    : CMyHelpDialog(kCommandTemplate, parent), m_commands(commands) {
    setWindowTitle(QStringLiteral("モデム コマンドの設定"));
    // Edit i holds command i throughout the dialog; kCommandEdits, the groups below and accept()
    // all depend on that order.
    for (std::size_t i = 0; i < m_edits.size(); ++i)
        m_edits[i] = NamedEdit(kCommandEdits[i], this, m_commands[i],
                               static_cast<int>(CommandLimit(static_cast<int>(i))));
    auto* layout = new QVBoxLayout(this);
    // A titled box showing a run of `count` edits that starts at index `first`. Only the first
    // `count` labels are read, so the rest may be null.
    struct Group {
        const char* title;
        std::size_t first, count;
        std::array<const char*, 4> labels;
    };
    // Together the runs cover each of the nine edits once: 0 to 2, 3 to 6 and 7 to 8.
    const Group groups[] = {
        {"モデムの初期化", 0, 3, {"&1行目:", "&2行目:", "&3行目:", nullptr}},
        {"エラー訂正", 3, 4, {"自動検出(&A):", "V.42(&V):", "MNP(&M):", "訂正なし(&N):"}},
        {"データ圧縮", 7, 2, {"圧縮する(&C):", "圧縮しない(&D):", nullptr, nullptr}},
    };
    for (const Group& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
        auto* form = new QFormLayout(box);
        for (std::size_t i = 0; i < g.count; ++i)
            form->addRow(Label(g.labels[i], m_edits[g.first + i], box), m_edits[g.first + i]);
        layout->addWidget(box);
    }
    AddOkCancelButtons(layout);
}

std::span<const std::pair<unsigned, unsigned>> CModemCommandDlg::GetHelpIds() const {
    // The table has static storage, so the returned span stays valid after the call.
    return kCommandHelpIds;
}

void CModemCommandDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    m_edits[0]->setFocus();
}

void CModemCommandDlg::accept() {
    // The edits are read into a local set first, so a refused OK leaves m_commands as it was.
    ModemCommandSet commands;
    for (std::size_t i = 0; i < m_edits.size(); ++i) commands[i] = FromQString(m_edits[i]->text());
    if (const std::optional<int> overlong = FirstOverlongCommand(commands)) {
        // The first command over its limit is reported with that limit, then focused and selected
        // for retyping. Returning without the base accept keeps the dialog open.
        QLineEdit* edit = m_edits[static_cast<std::size_t>(*overlong)];
        ShowMessage(this, FormatMessageText(resources::LoadString(kIdsTooManyCharacters),
                                            std::to_string(CommandLimit(*overlong))));
        edit->setFocus();
        edit->selectAll();
        return;
    }
    // Stored before the base class closes the dialog, because the caller reads m_commands after
    // exec().
    m_commands = std::move(commands);
    CMyHelpDialog::accept();
}

// ---- CModemPage ----------------------------------------------------------------------------------------

CModemPage::CModemPage(ModemPageValues values, const ModemDatabase& database)
    : CMyPropertyPage(kModemTemplate, QStringLiteral("モデム")), m_values(std::move(values)), m_database(database) {
    // Entry 0 stands for no port, and COM1 upwards follow, so the index equals the port number:
    // nPort 3 shows COM3. The value is selected only after the ports have been added, as it could
    // not be found in the one-entry list.
    m_port = NamedList(kPortCombo, this, {LoadQString(kIdsNoPort)}, -1);
    for (int port = 1; port <= kMaxModemPort; ++port) m_port->addItem(QStringLiteral("COM%1").arg(port));
    m_port->setCurrentIndex(m_values.profile.nPort);
    // The port belongs to the open line until it closes.
    m_port->setEnabled(!m_values.bLineOpen);
    m_dialType = NamedList(kDialTypeCombo, this,
                           {QStringLiteral("ﾄｰﾝ(ﾌﾟｯｼｭ)式"), QStringLiteral("ﾊﾟﾙｽ(ﾀﾞｲﾔﾙ)式"), QStringLiteral("ISDN(その他)")},
                           m_values.profile.nDialType);
    m_model = new QComboBox(this);
    m_model->setObjectName(QString::number(kModelCombo));
    for (const std::string& entry : ModelListEntries(m_database)) m_model->addItem(ToQString(entry));
    // nModel is an index into the entries just added from the database, so the list must be filled
    // first.
    m_model->setCurrentIndex(m_values.nModel);
    m_cdAlwaysOn = NamedCheck(kCdAlwaysOnCheck, QStringLiteral("CD信号を無視する(&G)"), this,
                              m_values.profile.bCdAlwaysOn);
    m_slowCommand = NamedCheck(kSlowCommandCheck, QStringLiteral("コマンドをゆっくり送信する(&C)"), this,
                               m_values.profile.bSlowCommand);
    m_commands = NamedButton(kCommandsButton, QStringLiteral("自分で設定(&S)..."), this);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(Label("ポート(&P):", m_port, this), m_port);
    form->addRow(Label("電話回線(&L):", m_dialType, this), m_dialType);
    form->addRow(Label("機種名(&N):", m_model, this), m_model);
    layout->addLayout(form);
    layout->addWidget(m_cdAlwaysOn);
    layout->addWidget(m_slowCommand);
    layout->addWidget(m_commands, 0, Qt::AlignRight);
    layout->addStretch();

    // A list that shows no entry keeps its value.
    connect(m_port, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) m_values.profile.nPort = index;
    });
    connect(m_dialType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) m_values.profile.nDialType = index;
    });
    // Connected after the list is filled: Qt selects the first entry added to an empty list, and
    // with the slot already attached that would count as the user choosing model 0.
    connect(m_model, &QComboBox::currentIndexChanged, this, &CModemPage::OnModelChosen);
    connect(m_cdAlwaysOn, &QCheckBox::toggled, this, [this](bool on) { m_values.profile.bCdAlwaysOn = on; });
    connect(m_slowCommand, &QCheckBox::toggled, this, [this](bool on) { m_values.profile.bSlowCommand = on; });
    connect(m_commands, &QPushButton::clicked, this, &CModemPage::OnCommands);
}

std::span<const std::pair<unsigned, unsigned>> CModemPage::GetHelpIds() const {
    return kModemHelpIds;
}

void CModemPage::OnModelChosen(int index) {
    // Ignores a cleared list and an index the values already hold. The second case matters after
    // OnCommands, which moves the list itself; choosing the model again there could replace the
    // commands just entered.
    if (index < 0 || index == m_values.nModel) return;
    ChooseModel(m_values, index, m_database);
}

void CModemPage::OnCommands() {
    // The dialog edits a copy of the current commands, so leaving it without OK changes nothing on
    // the page.
    CModemCommandDlg dlg(CommandsOf(m_values.profile), this);
    if (dlg.exec() != CModemCommandDlg::IDOK) return;
    SetOwnCommands(m_values, dlg.m_commands);
    // Brings the list in line with the model that the values now name. The signal this raises
    // carries that same index, so OnModelChosen drops it.
    m_model->setCurrentIndex(m_values.nModel);
}

// ---- CSerialPage ---------------------------------------------------------------------------------------

CSerialPage::CSerialPage(const ModemSheetValues& values)
    : CMyPropertyPage(kSerialTemplate, QStringLiteral("シリアル")) {
    // Created empty and without a value, since NamedList would check the index against a list that
    // has no speeds yet. The stored index is checked once they are in; outside the list it shows
    // no entry.
    m_speed = NamedList(kSpeedCombo, this, {}, -1);
    for (const char* speed : kSpeeds) m_speed->addItem(QString::fromLatin1(speed));
    m_speed->setCurrentIndex(values.nSpeedIndex >= 0 && values.nSpeedIndex < m_speed->count() ? values.nSpeedIndex
                                                                                               : -1);
    // The value is the position and not the number shown: nDataBits 0 is 7 bits and 1 is 8.
    // Likewise nStopBits 0 is one stop bit and 1 is two.
    m_dataBits = NamedList(kDataBitsCombo, this, {QStringLiteral("7"), QStringLiteral("8")}, values.nDataBits);
    m_stopBits = NamedList(kStopBitsCombo, this, {QStringLiteral("1"), QStringLiteral("2")}, values.nStopBits);
    m_parity = NamedList(kParityCombo, this, {QStringLiteral("なし"), QStringLiteral("偶数"), QStringLiteral("奇数")},
                         values.nParity);
    m_flowControl = NamedList(kFlowControlCombo, this,
                              {QStringLiteral("なし"), QStringLiteral("ﾊｰﾄﾞｳｪｱ"), QStringLiteral("XON/XOFF")},
                              values.nFlowControl);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(Label("通信速度(&E):", m_speed, this), m_speed);
    form->addRow(Label("データビット(&D):", m_dataBits, this), m_dataBits);
    form->addRow(Label("ストップビット(&S):", m_stopBits, this), m_stopBits);
    form->addRow(Label("パリティ(&P):", m_parity, this), m_parity);
    form->addRow(Label("フロー制御(&F):", m_flowControl, this), m_flowControl);
    layout->addLayout(form);
    layout->addStretch();
}

std::span<const std::pair<unsigned, unsigned>> CSerialPage::GetHelpIds() const {
    return kSerialHelpIds;
}

void CSerialPage::TakeValues(ModemSheetValues& values) const {
    // A list without a chosen entry leaves the value alone, so a stored index that the list could
    // not show survives OK unless the user picks another.
    const auto take = [](const QComboBox* combo, int& value) {
        if (combo->currentIndex() >= 0) value = combo->currentIndex();
    };
    take(m_speed, values.nSpeedIndex);
    take(m_dataBits, values.nDataBits);
    take(m_stopBits, values.nStopBits);
    take(m_parity, values.nParity);
    take(m_flowControl, values.nFlowControl);
}

// ---- CPlaceSettings ------------------------------------------------------------------------------------

CPlaceSettings::CPlaceSettings(const ModemSheetValues& values)
    : CMyPropertyPage(kPlaceTemplate, QStringLiteral("所在地")) {
    // The limit of 0 gives these edits no length check of their own, unlike the command edits.
    m_areaCode = NamedEdit(kAreaCodeEdit, this, values.strPlaceAreaCode, 0);
    m_prefix = NamedEdit(kPrefixEdit, this, values.strPrefixCode, 0);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(Label("所在地の市外局番(&A):", m_areaCode, this), m_areaCode);
    form->addRow(Label("外線発信番号(&P):", m_prefix, this), m_prefix);
    layout->addLayout(form);
    layout->addStretch();
}

std::span<const std::pair<unsigned, unsigned>> CPlaceSettings::GetHelpIds() const {
    return kPlaceHelpIds;
}

// Takes both texts as they stand, empty ones included.
void CPlaceSettings::TakeValues(ModemSheetValues& values) const {
    values.strPlaceAreaCode = FromQString(m_areaCode->text());
    values.strPrefixCode = FromQString(m_prefix->text());
}

// ---- the sheet -----------------------------------------------------------------------------------------

bool RunModemSettingsSheet(QWidget* parent, ModemSheetValues& values, const std::string& databasePath) {
    // The profile is where the modem page is loaded from and saved to, so without one no sheet is
    // shown and `values` stays untouched.
    CProfileApp* app = CProfileApp::Current();
    if (app == nullptr) return false;
    ProgramServices* services = ProgramServices::Current();
    // A path given by the caller wins over the one from the program services; with neither, the
    // path is empty.
    const std::string path = !databasePath.empty() ? databasePath : services ? services->ModemDataFile() : "";

    // The database is only read: one that cannot be read leaves the user's own commands to choose.
    ModemDatabase database;
    std::string error;
    if (!database.Load(path, &error)) {
        ShowMessage(parent, FormatMessageText(resources::LoadString(kIdsDatabaseUnreadable), path, error));
    } else if (database.DamagedLineCount() > 0) {
        // Damaged lines only bring a warning with their count and the path; the sheet opens all
        // the same.
        ShowMessage(parent, FormatMessageText(resources::LoadString(kIdsDatabaseDamaged), path,
                                              std::to_string(database.DamagedLineCount())));
    }

    // Without program services the tabs are stacked. The sheet opens on the page saved at the end
    // of the last run.
    ModemSettingsSheet sheet(LoadModemSheetStartPage(*app), services == nullptr || services->StackedTabs());
    // setParent replaces the window flags, so they are passed again with Qt::Dialog; otherwise the
    // sheet would be embedded in the parent instead of being a window of its own.
    if (parent != nullptr) sheet.setParent(parent, sheet.windowFlags() | Qt::Dialog);
    // The page pointers are kept because the pages are read again after exec() returns.
    auto* modem = new CModemPage(LoadModemPage(*app, values.nProfile, values.bLineOpen, database), database);
    auto* serial = new CSerialPage(values);
    auto* place = new CPlaceSettings(values);
    sheet.AddPage(modem);
    sheet.AddPage(serial);
    sheet.AddPage(place);
    const bool ok = sheet.exec() == QDialog::Accepted;
    // Cancel skips this block, which drops the modem page's edited copy and leaves the other pages
    // unread. The serial and place pages fill different fields of `values`, so neither overwrites
    // the other.
    if (ok) {
        // The name the profile stores is the database's as it reads now.
        ModemDatabase again;
        again.Load(path, nullptr);
        SaveModemPage(*app, modem->m_values, again);
        serial->TakeValues(values);
        place->TakeValues(values);
    }
    // Done after Cancel too, so the sheet reopens on the page last viewed.
    SaveModemSheetStartPage(*app, sheet.m_nLastPage);
    return ok;
}
