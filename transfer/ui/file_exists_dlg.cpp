/*
 * Asks what to do when a received file's name is already taken, and ends with a code for the
 * choice. Overwriting and renaming both end with IDOK, so the caller must take the name from
 * m_strFileName afterwards. Renaming runs a file box first and comes back to this dialog when that
 * is cancelled or the new name is taken too. The protocol number decides which buttons can be
 * used. No file is changed here; the dialog only reports the decision.
 */
#include "transfer/ui/file_exists_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "base/program_services.h"
#include "gui/file_dialog.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "line/line_context.h"
#include "transfer/ui/file_dialog_filter.h"

namespace {

constexpr unsigned kFileExistsTemplate = 20481;
constexpr unsigned kIdsRenameTitle = 17664;  // "ファイル名の変更"
constexpr unsigned kIdsAllFilesFilter = 16448;
constexpr unsigned kHelpContext = 0x20000u + kFileExistsTemplate;

// All the listed controls lead to the one help topic of the dialog.
constexpr std::array<std::pair<unsigned, unsigned>, 6> kHelpIds = {{
    {126, kHelpContext},
    {1, kHelpContext},
    {CFileExistsDlg::IDC_APPEND, kHelpContext},
    {CFileExistsDlg::IDC_RECOVER, kHelpContext},
    {CFileExistsDlg::IDC_RENAME, kHelpContext},
    {2, kHelpContext},
}};

// The download folder, without the separator at its end (a folder's own name for the dialog).
std::string DownloadFolder() {
    ProgramServices* app = ProgramServices::Current();
    // Without program services the folder is empty, and the file box gets no starting folder from
    // here.
    if (!app) return {};
    std::string folder = app->MakeReceivePath("");
    // The length test keeps the root folder "/" from becoming an empty string.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

CFileExistsDlg::CFileExistsDlg(std::string_view fileName, int nProtocol, QWidget* pParent)
    : CMyHelpDialog(kFileExistsTemplate, pParent), m_strFileName(fileName), m_nProtocol(nProtocol) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("ファイル:"), this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("126"));
    // A file name may contain characters that look like markup; plain text shows them as they are.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    nameRow->addWidget(fileLabel, 0, Qt::AlignTop);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    layout->addWidget(new QLabel(QStringLiteral("は既に存在します。どうしますか?"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("バイナリ ファイルは既存のファイルに追加できません。"), this));

    auto* buttons = new QGridLayout;
    m_overwrite = NamedButton(IDOK, QStringLiteral("上書き(&O)"), this);
    m_append = NamedButton(IDC_APPEND, QStringLiteral("既存のファイルに追加(&A)"), this);
    m_recover = NamedButton(IDC_RECOVER, QStringLiteral("クラッシュ リカバリ(&R)"), this);
    m_rename = NamedButton(IDC_RENAME, QStringLiteral("ファイル名の変更(&F)"), this);
    m_stop = NamedButton(IDCANCEL, QStringLiteral("受信中止(&C)"), this);
    // Enter chooses overwriting unless another button has the focus.
    m_overwrite->setDefault(true);
    buttons->addWidget(m_overwrite, 0, 0);
    buttons->addWidget(m_append, 0, 1);
    buttons->addWidget(m_recover, 1, 0);
    buttons->addWidget(m_rename, 1, 1);
    buttons->addWidget(m_stop, 2, 0, 1, 2);
    layout->addLayout(buttons);

    connect(m_overwrite, &QPushButton::clicked, this, [this] { OnOverwrite(); });
    connect(m_append, &QPushButton::clicked, this, [this] { OnAppend(); });
    connect(m_recover, &QPushButton::clicked, this, [this] { OnRecover(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { OnRename(); });
    // Goes through the overridden reject(), the same way out as the Escape key.
    connect(m_stop, &QPushButton::clicked, this, [this] { reject(); });
}

std::span<const std::pair<unsigned, unsigned>> CFileExistsDlg::GetHelpIds() const {
    return kHelpIds;
}

void CFileExistsDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    m_name->setText(ToQString(m_strFileName));
    // Only these protocols can pick up a broken transfer where it stopped.
    m_recover->setEnabled(m_nProtocol == PROT_ZMODEM || m_nProtocol == PROT_BPLUS ||
                          m_nProtocol == PROT_QUICKVAN);
    // The TransIt engine writes each file from the start and cannot add to one.
    m_append->setEnabled(m_nProtocol != PROT_TRANSIT);
    // Queued with a zero timer, so the file box opens from the event loop after this method has
    // returned, not in the middle of setting up the dialog.
    if (m_bAutoRename) QTimer::singleShot(0, this, [this] { OnRename(); });
}

void CFileExistsDlg::OnOverwrite() {
    // The old file stays: the receiver writes beside it and replaces it only once the new one has
    // arrived whole, so a failed or cancelled transfer leaves it as it was.
    done(IDOK);
}

void CFileExistsDlg::OnAppend() {
    done(IDC_APPEND);
}

void CFileExistsDlg::OnRecover() {
    done(IDC_RECOVER);
}

// Qt also calls this for Escape and for closing the window, so the caller gets IDCANCEL whichever
// way the user leaves.
void CFileExistsDlg::reject() {
    done(IDCANCEL);
}

// A cancelled or empty choice leaves the dialog open with the old name. A free name ends it with
// IDOK at once.
void CFileExistsDlg::OnRename() {
    std::optional<std::string> chosen = PromptFileName(DownloadFolder());
    if (!chosen || chosen->empty()) return;
    // Set before the test for an existing file, so if the new name is taken, the other buttons
    // then apply to that file and no longer to the first one.
    m_strFileName = *chosen;
    if (platform::fs::Exists(m_strFileName)) {
        // The new name is taken too: the user decides again, about that file.
        m_name->setText(ToQString(m_strFileName));
        return;
    }
    done(IDOK);
}

// Returns a name in the program's own encoding, or nothing when the box is cancelled or gives no
// file. It does not test whether the name is taken; OnRename does.
std::optional<std::string> CFileExistsDlg::PromptFileName(const std::string& folder) {
    ProgramServices* app = ProgramServices::Current();
    // Built once outside the loop, so the same box is shown again after a name that cannot be
    // used.
    CMySortFileDialog box(OFN_HIDEREADONLY, false, {}, {}, LoadFileFilters(kIdsAllFilesFilter), this,
                          app != nullptr && app->UseOldStyleFileBoxes());
    box.setWindowTitle(LoadQString(kIdsRenameTitle));
    box.m_strInitialDir = folder;
    for (;;) {
        if (box.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
        const QStringList chosen = box.selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        bool lossless = true;
        // `lossless` tells whether the chosen path survives the conversion. If not, the user is
        // warned and asked again, and the changed name is never returned.
        std::string name = platform::fs::FromNativePath(chosen.front().toStdString(), &lossless);
        if (lossless) return name;
        // The program keeps names in code page 932; this one would lead to some other file.
        QMessageBox::warning(
            this, QStringLiteral("Kovlin"),
            chosen.front() + QStringLiteral("\nこのファイル名には使用できない文字が含まれています。"));
    }
}
