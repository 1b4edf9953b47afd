/*
 * Builds the controls of three dialogs in code, two notices about libraries and one that asks
 * where an archive goes. The notices show texts handed to their constructors, and the first also
 * reports its tick box. The extraction dialog works on a state its caller owns: OnInitDialog fills
 * the controls from it, and OnOK writes them back once the folder has passed the state's check.
 */
#include "app/ui/library_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt_text.h"
#include "platform/codepage.h"

namespace {

constexpr unsigned kDllNotFoundTemplate = 20538;
constexpr unsigned kDllVersionTemplate = 220;
constexpr unsigned kExtractTemplate = 20502;
// A string table id. It equals IDC_DONT_SHOW_AGAIN, but that one names the check box and this one
// looks up its text.
constexpr unsigned kIdsDontShowAgain = 465;
// The destination folder holds at most this many characters.
constexpr int kMaxFolderChars = 256;

QPushButton* OkButton(QDialogButtonBox& buttons) {
    QPushButton* ok = buttons.addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QString::number(CMyDialog::IDOK));
    ok->setDefault(true);
    return ok;
}

}  // namespace

CDllNotFoundDlg::CDllNotFoundDlg(std::string_view names, QWidget* parent)
    : CMyDialog(kDllNotFoundTemplate, parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("次のライブラリが見つかりません。その機能は使用できません。"), this));
    layout->addWidget(NamedLabel(IDC_DLL_LIST, this, ToQString(names)));
    m_dontShowAgain = new QCheckBox(LoadQString(kIdsDontShowAgain), this);
    m_dontShowAgain->setObjectName(QString::number(IDC_DONT_SHOW_AGAIN));
    layout->addWidget(m_dontShowAgain);
    auto* buttons = new QDialogButtonBox(this);
    OkButton(*buttons);
    layout->addWidget(buttons);
    // The tick is copied on OK alone; a dialog closed in another way leaves m_bDontShowAgain
    // false.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_bDontShowAgain = m_dontShowAgain->isChecked();
        accept();
    });
}

// Nothing is compared here: the caller has already found the library unusable, and the three texts
// are shown as given.
CDllVersionDlg::CDllVersionDlg(std::string_view name, std::string_view version, std::string_view lowest,
                               QWidget* parent)
    : CMyDialog(kDllVersionTemplate, parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("ライブラリのバージョンが古いか、必要な関数がないため使用できません。"), this));
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("ライブラリ:"), NamedLabel(IDC_LIBRARY_NAME, this, ToQString(name)));
    form->addRow(QStringLiteral("現在のバージョン:"), NamedLabel(IDC_LIBRARY_VERSION, this, ToQString(version)));
    form->addRow(QStringLiteral("必要なバージョン:"), NamedLabel(IDC_LIBRARY_LOWEST, this, ToQString(lowest)));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    OkButton(*buttons);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

// The dialog keeps a reference to the state, so the state must outlive it. The controls stay empty
// until OnInitDialog.
CExtractDlg::CExtractDlg(ExtractDialogState& state, QWidget* parent)
    : CMyDialog(kExtractTemplate, parent), m_state(state) {
    setWindowTitle(QStringLiteral("書庫ファイルの解凍"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_name = NamedLabel(IDC_ARCHIVE_NAME, this);
    form->addRow(QStringLiteral("書庫ファイル:"), m_name);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QString::number(IDC_EXTRACT_FOLDER));
    m_folder->setMaxLength(kMaxFolderChars);
    form->addRow(QStringLiteral("解凍先フォルダ(&D):"), m_folder);
    layout->addLayout(form);
    m_tool = new QCheckBox(QStringLiteral("解凍後、外部ツールを起動(&T)"), this);
    m_tool->setObjectName(QString::number(IDC_EXTRACT_TOOL));
    m_openFolder = new QCheckBox(QStringLiteral("解凍後、フォルダを開く(&F)"), this);
    m_openFolder->setObjectName(QString::number(IDC_EXTRACT_OPEN_FOLDER));
    layout->addWidget(m_tool);
    layout->addWidget(m_openFolder);
    QDialogButtonBox* buttons = AddOkCancelButtons(layout);
    // OK checks the folder first; the base's accept would end the dialog at once.
    disconnect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

void CExtractDlg::OnInitDialog() {
    m_name->setText(m_state.selectedText ? QStringLiteral("(選択した ISH テキスト)") : ToQString(m_state.name));
    m_folder->setText(ToQString(m_state.folder));
    m_tool->setEnabled(m_state.toolAvailable);
    // An option that is not available shows grey and unticked whatever the state asks:
    // toolAvailable false with tool true gives an empty box. OnOK then stores false for it.
    m_tool->setChecked(m_state.toolAvailable && m_state.tool);
    m_openFolder->setEnabled(m_state.canOpenFolder);
    m_openFolder->setChecked(m_state.canOpenFolder && m_state.openFolder);
    CMyDialog::OnInitDialog();
}

void CExtractDlg::OnOK() {
    // The check gets a local copy in code page 932. If it fails, that copy goes back into the
    // edit, the state stays untouched and the dialog stays open.
    std::string folder = platform::codepage::FromUtf16(m_folder->text().toStdU16String());
    if (m_state.checkFolder && !m_state.checkFolder(folder)) {
        m_folder->setText(ToQString(folder));
        m_folder->setFocus();
        return;
    }
    m_state.folder = folder;
    m_state.tool = m_tool->isChecked();
    m_state.openFolder = m_state.canOpenFolder && m_openFolder->isChecked();
    // Both codes mean OK, so a caller that tests for 1 alone misses an extraction without the
    // tool.
    done(m_state.tool ? 1 : 283);
}
