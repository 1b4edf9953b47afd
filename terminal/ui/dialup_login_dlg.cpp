/*
 * Asks for the user name and password of a dial-up entry and ends with IDOK, IDSKIP or IDCANCEL.
 * The constructor builds the widgets and fills them from the caller's strings. Only accept()
 * copies the edits into the public members; skipping or cancelling leaves those empty. The
 * destructor wipes the password member, so a caller has to read it while the dialog still exists.
 */
#include "terminal/ui/dialup_login_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/term_settings.h"

namespace {

constexpr unsigned kTemplate = 20552;
constexpr int kEntryLabel = 570;
constexpr int kUserEdit = 361;
constexpr int kPasswordEdit = 122;
// Qt counts this limit in UTF-16 units, not in code page 932 bytes: 255 double-byte characters
// leave accept() as 510 bytes.
constexpr int kMaxChars = 255;

}  // namespace

CDialUpLoginDlg::CDialUpLoginDlg(std::string_view entry, const std::string& user, const std::string& password,
                                 QWidget* parent)
    : CMyDialog(kTemplate, parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    QLabel* title = NamedLabel(kEntryLabel, this);
    title->setText(ToQString(entry) + QStringLiteral("へダイヤルアップ接続します。"));
    layout->addWidget(title);
    auto* form = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName(QString::number(kUserEdit));
    m_user->setMaxLength(kMaxChars);
    m_user->setText(ToQString(user));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QString::number(kPasswordEdit));
    m_password->setMaxLength(kMaxChars);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setText(ToQString(password));
    form->addRow(new QLabel(QStringLiteral("ユーザー名(&U):"), this), m_user);
    form->addRow(new QLabel(QStringLiteral("パスワード(&P):"), this), m_password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    QPushButton* skip = buttons->addButton(QStringLiteral("スキップ(&S)"), QDialogButtonBox::ActionRole);
    skip->setObjectName(QString::number(IDSKIP));
    QPushButton* cancel = buttons->addButton(QStringLiteral("接続中止(&C)"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    connect(ok, &QPushButton::clicked, this, &CDialUpLoginDlg::accept);
    // Goes straight to done(), past accept(), so nothing typed is copied out.
    connect(skip, &QPushButton::clicked, this, [this] { done(IDSKIP); });
    connect(cancel, &QPushButton::clicked, this, &CDialUpLoginDlg::reject);
    layout->addWidget(buttons);
}

CDialUpLoginDlg::~CDialUpLoginDlg() {
    WipeString(m_strPassword);
}

void CDialUpLoginDlg::accept() {
    m_strUser = platform::codepage::FromUtf16(m_user->text().toStdU16String());
    m_strPassword = platform::codepage::FromUtf16(m_password->text().toStdU16String());
    // The edit is emptied after its text has been read and before done() ends the dialog; from
    // then on the dialog's copy is m_strPassword, which the destructor wipes.
    m_password->clear();
    done(IDOK);
}

void CDialUpLoginDlg::reject() {
    done(IDCANCEL);
}
