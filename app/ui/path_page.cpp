/*
 * Edits one of two folder sets at a time in a single group of edits, with m_nDirSet choosing which
 * set they show. Text moves from m_folders into the edits in ShowSet, through CheckEdits on the
 * way out, and back in StoreEdits, so a switch of sets or leaving the page stores only texts that
 * passed the check. The free functions at the end carry the values between the page and the
 * application object; they must run before the first show, which is when the edits are filled.
 */
#include "app/ui/path_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "app/core/admin_tool.h"
#include "app/core/app_ids.h"
#include "app/core/check_folder.h"
#include "base/profile.h"
#include "base/strings.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace {

constexpr unsigned kIdMachineSetUnusable = 18273;
constexpr unsigned kIdToolNotStarted = 18950;
constexpr int kMachineWideBox = 593;
constexpr int kAdminButton = 694;

struct FolderControl {
    int id;
    const char* label;
};

// In the order of kFolderNames.
constexpr FolderControl kControls[kFolderCount] = {
    {152, "Kovlin ファイル(&E):"}, {148, "テキスト ファイル(&T):"}, {149, "アップロード(&U):"},
    {150, "ダウンロード(&D):"},    {151, "書庫ファイル解凍(&X):"},  {164, "ログ ファイル(&L):"},
    {165, "マクロ ファイル(&M):"},
};

// Index of the log folder in kControls (id 164), the one edit whose check is given a free space
// limit.
constexpr std::size_t kLogIndex = 5;

// Index i must mean the same folder here, in kControls and in m_folders; reordering one table
// alone would store a folder under another's member.
constexpr FolderPair CKvlApp::*kMembers[kFolderCount] = {
    &CKvlApp::m_strTermDir,    &CKvlApp::m_strTextDir, &CKvlApp::m_strSendDir,  &CKvlApp::m_strReceiveDir,
    &CKvlApp::m_strExtractDir, &CKvlApp::m_strLogDir,  &CKvlApp::m_strMacroDir,
};

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

// An unset variable gives an empty string, since a std::string must not be built from null.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// The two members are not yet constructed when they are passed, so the other constructor may only
// bind them; their values are first read in OnInitDialog.
CPathPage::CPathPage(AppUi& ui, QWidget* parent) : CPathPage(ui, m_ownFolders, m_nOwnDirSet, parent) {}

CPathPage::CPathPage(AppUi& ui, FolderSets& folders, int& dirSet, QWidget* parent)
    : CMyPropertyPage(kTemplateId, QStringLiteral("パス"), parent),
      m_folders(folders),
      m_nDirSet(dirSet),
      m_startProgram(
          [](const std::vector<std::string>& argv) { return platform::shell::SpawnDetached(argv); }),
      m_ui(ui) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(kControls[i].id));
        edit->setMaxLength(kMaxFolderChars);
        auto* label = new QLabel(QString::fromUtf8(kControls[i].label), this);
        // The buddy makes the label's mnemonic, such as Alt+L for the log folder, move the focus
        // to this edit; the accessible name drops the ampersand.
        label->setBuddy(edit);
        edit->setAccessibleName(label->text().remove(QLatin1Char('&')));
        form->addRow(label, edit);
        m_edits[i] = edit;
    }
    m_machineWide = new QCheckBox(QStringLiteral("コンピュータ全体の設定を使用(&S)"), this);
    m_machineWide->setObjectName(QString::number(kMachineWideBox));
    layout->addWidget(m_machineWide);
    m_admin = new QPushButton(QStringLiteral("コンピュータ全体の設定(&C)..."), this);
    m_admin->setObjectName(QString::number(kAdminButton));
    // In a dialog a push button is auto-default, and Enter could then start the tool instead of
    // pressing OK.
    m_admin->setAutoDefault(false);
    layout->addWidget(m_admin, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // clicked, not toggled: the page's own changes of the box are no clicks.
    connect(m_machineWide, &QCheckBox::clicked, this, &CPathPage::OnMachineWideClicked);
    connect(m_admin, &QPushButton::clicked, this, &CPathPage::OnAdminClicked);
}

// Only the first show fills the edits; doing it again on a later show would overwrite text not yet
// stored.
void CPathPage::showEvent(QShowEvent* event) {
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    CMyPropertyPage::showEvent(event);
}

void CPathPage::OnInitDialog() {
    // The value is used as an index into a folder pair, so anything but 1, say 2, becomes 0.
    m_nDirSet = m_nDirSet == 1 ? 1 : 0;
    // The tool asks for an administrator's password when this user may not write the store itself.
    if (!CanWriteMachineStore(m_strMachineStoreFolder)) {
        QIcon shield = QIcon::fromTheme(QStringLiteral("security-high"));
        if (shield.isNull()) shield = style()->standardIcon(QStyle::SP_VistaShield);
        m_admin->setIcon(shield);
    }
    ShowSet();
}

void CPathPage::ShowSet() {
    const int set = m_nDirSet == 1 ? 1 : 0;
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        m_edits[i]->setText(ToQString(m_folders[i][set]));
        m_edits[i]->setEnabled(set == 0);
    }
    m_machineWide->setChecked(set == 1);
    m_admin->setEnabled(set == 1);
}

// Nothing is stored here: after a refusal m_folders is unchanged, though edits already passed keep
// the text the check gave them.
bool CPathPage::CheckEdits(uint32_t logLimit) {
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        std::string text = ToCp932(m_edits[i]->text());
        bool ok = CheckFolder(text, FOLDER_CHECK_ASK, i == kLogIndex ? logLimit : 0, m_ui);
        m_edits[i]->setText(ToQString(text));
        if (!ok) {
            m_edits[i]->setFocus();
            m_edits[i]->selectAll();
            return false;
        }
    }
    return true;
}

void CPathPage::StoreEdits() {
    const int set = m_nDirSet == 1 ? 1 : 0;
    for (std::size_t i = 0; i < kFolderCount; ++i) m_folders[i][set] = ToCp932(m_edits[i]->text());
}

// The box has already changed when the click arrives, so a refused check must set it back by hand.
void CPathPage::OnMachineWideClicked(bool checked) {
    if (!CheckEdits(0)) {
        m_machineWide->setChecked(!checked);
        return;
    }
    // StoreEdits writes to the set m_nDirSet names, so it must come before the switch; otherwise
    // ticking the box would copy the user's own folders over the machine-wide ones.
    StoreEdits();
    m_nDirSet = checked ? 1 : 0;
    ShowSet();
    if (!checked || m_bIsAdmin) return;
    // Only an administrator may switch to a set that is not yet set up: the others could not use it.
    for (FolderPair& pair : m_folders) {
        // A copy, because the check takes the text by reference and may rewrite it.
        std::string folder = pair[1];
        if (!CheckFolder(folder, FOLDER_CHECK_QUIET, 0, m_ui)) {
            m_ui.MessageBox(resources::LoadString(kIdMachineSetUnusable), MessageButtons::kOk,
                            MessageIcon::kExclamation);
            // The user's own texts were stored before the switch, so ShowSet can bring them back.
            m_nDirSet = 0;
            ShowSet();
            return;
        }
    }
}

void CPathPage::OnAdminClicked() {
    // Asked anew at each click rather than taken from the icon chosen at the first show.
    const bool elevate = !CanWriteMachineStore(m_strMachineStoreFolder);
    const AdminToolDisplay display{Environment("DISPLAY"), Environment("XAUTHORITY")};
    const uint64_t owner = static_cast<uint64_t>(window()->winId());
    std::vector<std::string> argv;
    if (!m_strAdminTool.empty()) argv = AdminToolCommand(m_strAdminTool, owner, elevate, display);
    // The tool's own window is all the user sees of it; the page does not wait for it.
    int error = argv.empty() ? ENOENT : m_startProgram(argv);
    if (error == 0) return;
    // The program that did not start: pkexec itself may be missing.
    std::string program = !argv.empty() ? argv[0] : m_strAdminTool;
    // Serves only to name a program in the message when no tool path was set.
    if (program.empty()) program = "kvadmin";
    const std::string name = platform::fs::FromNativePath(program);
    m_ui.MessageBox(FormatMessageText(resources::LoadString(kIdToolNotStarted), name,
                                      platform::fs::FromNativePath(std::strerror(error))),
                    MessageButtons::kOk, MessageIcon::kExclamation);
}

bool CPathPage::OnKillActive() {
    // A page never shown has empty edits, and storing them would wipe its folders.
    if (!m_bInitialised) return true;
    const uint32_t limit = m_diskSpaceLimit ? m_diskSpaceLimit() : 8192;
    if (!CheckEdits(limit)) return false;
    StoreEdits();
    return true;
}

void ConfigurePathPage(CPathPage& page, CKvlApp& app) {
    const std::array<std::string, kFolderCount> machine = app.ReadFolderSet(1);
    for (std::size_t i = 0; i < kFolderCount; ++i) page.m_folders[i][1] = machine[i];
    page.m_bIsAdmin = app.m_bIsAdmin;
    page.m_strAdminTool = platform::fs::ToNativePath(app.BuildAdminToolPath());
    page.m_strMachineStoreFolder = app.MachineHive().Folder();
    // The lambda holds a reference, so the application object must outlive the page.
    page.m_diskSpaceLimit = [&app] {
        return static_cast<uint32_t>(GetProfileIntById(app, "Settings", app_ids::kDiskSpaceLimitLog, 8192));
    };
}

void FillPathPage(CPathPage& page, CKvlApp& app) {
    for (std::size_t i = 0; i < kFolderCount; ++i) page.m_folders[i] = app.*kMembers[i];
    page.m_nDirSet = app.m_nDirSet;
    // Must follow the loop, which would otherwise put the application's older machine-wide folders
    // over those just read.
    ConfigurePathPage(page, app);
}

void ApplyPathPage(const CPathPage& page, CKvlApp& app) {
    for (std::size_t i = 0; i < kFolderCount; ++i) app.*kMembers[i] = page.m_folders[i];
    app.m_nDirSet = page.m_nDirSet == 1 ? 1 : 0;
}

// The page has no parent yet; whoever receives it must give it an owner.
CPathPage* MakePathPage(CKvlApp& app, CPathPage::FolderSets& folders, int& dirSet) {
    auto* page = new CPathPage(app.Ui(), folders, dirSet);
    ConfigurePathPage(*page, app);
    return page;
}

CPathPage* AddPathPage(CMyPropertySheet& sheet, CKvlApp& app) {
    auto* page = new CPathPage(app.Ui());
    FillPathPage(*page, app);
    sheet.AddPage(page);
    return page;
}
