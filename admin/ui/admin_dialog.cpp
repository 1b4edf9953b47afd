#include "admin/ui/admin_dialog.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/qt_text.h"
#include "platform/codepage.h"

namespace {

struct FolderControl {
    int id;
    const char* label;
};

// In the order of kFolderNames, with the folder page's identifiers and labels.
constexpr FolderControl kControls[kFolderCount] = {
    {152, "Kovlin ファイル(&E):"}, {148, "テキスト ファイル(&T):"}, {149, "アップロード(&U):"},
    {150, "ダウンロード(&D):"},    {151, "書庫ファイル解凍(&X):"},  {164, "ログ ファイル(&L):"},
    {165, "マクロ ファイル(&M):"},
};

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

// The tool runs with the rights of whoever started it, never with those of its file's owner: a
// set-user-id or set-group-id start could let any user rewrite every user's folders.
bool StartedWithBorrowedRights() {
    return ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

// Tests drive the built tool without a display: KVADMIN_TEST_PRESS=ok or cancel presses that button once
// the dialog shows, and every message box that then opens is answered with its default.
void InstallTestPress(CAdminFolderDlg& dialog) {
    const char* press = std::getenv("KVADMIN_TEST_PRESS");
    if (press == nullptr) return;
    const bool ok = std::strcmp(press, "ok") == 0;
    if (!ok && std::strcmp(press, "cancel") != 0) return;
    QTimer::singleShot(0, &dialog, [&dialog, ok] {
        auto* button = dialog.findChild<QPushButton*>(
            QString::number(ok ? CAdminFolderDlg::IDOK : CAdminFolderDlg::IDCANCEL));
        if (button) button->click();
    });
    auto* answer = new QTimer(&dialog);
    QObject::connect(answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    answer->start(20);
}

}  // namespace

CAdminFolderDlg::CAdminFolderDlg(platform::RegistryHive& store, std::string commonDocuments, QWidget* parent)
    : QDialog(parent), m_store(store) {
    setObjectName(QStringLiteral("101"));
    setWindowTitle(QStringLiteral("コンピュータ全体のパスの設定"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const kvadmin::MachineFolders folders = kvadmin::ReadMachineFolders(m_store, commonDocuments);
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        auto* edit = new QLineEdit(ToQString(folders[i]), this);
        edit->setObjectName(QString::number(kControls[i].id));
        edit->setMaxLength(static_cast<int>(kvadmin::kMaxFolderTextBytes));
        edit->setMinimumWidth(360);
        auto* label = new QLabel(QString::fromUtf8(kControls[i].label), this);
        label->setBuddy(edit);
        edit->setAccessibleName(label->text().remove(QLatin1Char('&')));
        form->addRow(label, edit);
        m_edits[i] = edit;
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CAdminFolderDlg::accept() {
    kvadmin::MachineFolders folders;
    for (std::size_t i = 0; i < kFolderCount; ++i) folders[i] = ToCp932(m_edits[i]->text());
    m_strError.clear();
    m_bSaved = kvadmin::WriteMachineFolders(m_store, folders, &m_strError);
    if (!m_bSaved) {
        // The store's reasons name its files by their native (UTF-8) paths.
        std::fprintf(stderr, "kvadmin: the machine-wide folders were not saved: %s\n", m_strError.c_str());
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("コンピュータ全体のパスを保存できませんでした。\n") +
                                  QString::fromUtf8(m_strError));
    }
    // The dialog ends after OK whatever became of the save; the exit status tells the two apart.
    done(IDOK);
}

void CAdminFolderDlg::reject() {
    done(IDCANCEL);
}

int KvAdminMain(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const kvadmin::AdminCommand command = kvadmin::ParseAdminCommandLine(argc > 0 && argv != nullptr, args);
    if (!command.showDialog) return command.exitCode;
    if (StartedWithBorrowedRights()) {
        std::fputs("kvadmin: refusing to run set-user-id or set-group-id\n", stderr);
        // Ends here and now: nothing more of the process (exit handlers included) runs with borrowed rights.
        ::_exit(kvadmin::kExitRefused);
    }

    platform::RegistryHive store(platform::RegistryHive::MachineFolder(), platform::HiveAccess::ReadWrite,
                                 0644);
    std::string loadError;
    if (!store.Load(&loadError)) std::fprintf(stderr, "kvadmin: %s\n", loadError.c_str());

    QApplication app(argc, argv);
    CAdminFolderDlg dialog(store, kCommonDocumentsFolder);
    // The owner is the folder page's window in the program that started the tool, a window of another
    // process: only the X11 platform can name one by its number.
    if (command.owner != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        dialog.winId();
        if (QWindow* owner = QWindow::fromWinId(static_cast<WId>(command.owner)))
            dialog.windowHandle()->setTransientParent(owner);
    }
    InstallTestPress(dialog);
    const int result = dialog.exec();
    if (result == CAdminFolderDlg::IDOK && !dialog.Saved()) return kvadmin::kExitWriteFailed;
    return kvadmin::kExitDone;
}
