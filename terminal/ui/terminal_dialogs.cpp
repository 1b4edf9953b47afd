/*
 * Builds four small modal dialogs from Qt widgets and, with one of them, answers the file reader's
 * password question. The constructors only lay out widgets and connect signals; the result is the
 * number passed to done(), which DoModal returns. In the character chooser the list and the code
 * edit both write the static s_chosen and then update each other, so programmatic changes are
 * shielded by signal blockers or a flag to stop them echoing back. Both password dialogs share one
 * accept, which closes only after the matcher agrees.
 */
#include "terminal/ui/terminal_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "base/profile.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/char_chooser.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kFileDropTemplate = 20491;
constexpr unsigned kSpecialCharTemplate = 159;
constexpr unsigned kFilePasswordTemplate = 230;
constexpr unsigned kConfirmPasswordTemplate = 231;

constexpr int kCategoryCombo = 1020;
constexpr int kCharList = 326;
constexpr int kCodeEdit = 1284;
constexpr int kUserIdText = 121;
constexpr int kPasswordEdit = 122;
// A password holds at most this many characters (the terminal file keeps no more).
constexpr int kPasswordMaxChars = 24;

constexpr unsigned kIdsWrongPassword = 18220;
constexpr char kSettings[] = "Settings";

// The length is passed explicitly, so a NUL character inside the text does not cut it short.
QString FromUtf16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Typed text becomes code page 932 bytes before it is compared, so lengths may differ: "パ" is one
// UTF-16 unit here but two bytes in the result.
std::string ToCp932(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<std::size_t>(text.size()));
    return platform::codepage::FromUtf16(wide);
}

// Sets no length limit; a dialog that needs one adds it to the returned edit. The parent owns the
// edit.
QLineEdit* PasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(kPasswordEdit));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

// ---- CFileDropDlg ---------------------------------------------------------------------------------------

CFileDropDlg::CFileDropDlg(bool canSendText, bool canSendProtocol, bool canExtract, QWidget* parent)
    : CMyDialog(kFileDropTemplate, parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    question->addWidget(icon);
    question->addWidget(
        NamedLabel(0, this, QStringLiteral("ファイルがドロップされました。どのように処理しますか?")), 1);
    layout->addLayout(question);

    // An action that is not possible now stays visible but disabled. Open is enabled in every
    // case, so the default button can always be pressed.
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    QPushButton* open = AddAction(IDC_OPEN, QStringLiteral("開く(&O)"), true);
    open->setDefault(true);
    buttons->addWidget(open);
    buttons->addWidget(AddAction(IDC_SEND_TEXT, QStringLiteral("無手順で送信(&S)"), canSendText));
    buttons->addWidget(AddAction(IDC_SEND_PROTOCOL, QStringLiteral("プロトコル送信(&P)"), canSendProtocol));
    buttons->addWidget(AddAction(IDC_EXTRACT, QStringLiteral("解凍(&X)..."), canExtract));
    QPushButton* cancel = NamedButton(IDCANCEL, QStringLiteral("キャンセル"), this);
    // Cancel goes through reject, as the Escape key does, so both end with IDCANCEL.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
}

// The button's id doubles as the dialog's result. The lambda captures it by value because the
// click comes long after this call has returned.
QPushButton* CFileDropDlg::AddAction(int id, const QString& text, bool enabled) {
    QPushButton* button = NamedButton(id, text, this);
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
    return button;
}

// ---- CSpecialCharDlg ------------------------------------------------------------------------------------

char16_t CSpecialCharDlg::s_chosen = 1;

// Creates the controls empty. OnInitDialog fills them later, when these connections are already
// live, which is why the filling has to block signals.
CSpecialCharDlg::CSpecialCharDlg(QWidget* parent) : CMyDialog(kSpecialCharTemplate, parent) {
    setWindowTitle(QStringLiteral("特殊文字を送信"));
    auto* layout = new QGridLayout(this);
    m_category = new QComboBox(this);
    m_category->setObjectName(QString::number(kCategoryCombo));
    QLabel* categoryLabel = NamedLabel(0, this, QStringLiteral("入力する文字(&A):"));
    categoryLabel->setBuddy(m_category);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(kCharList));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QString::number(kCodeEdit));
    QLabel* codeLabel = NamedLabel(0, this, QStringLiteral("文字コード値(&C):"));
    codeLabel->setBuddy(m_code);
    layout->addWidget(categoryLabel, 0, 0);
    layout->addWidget(m_category, 0, 1);
    layout->addWidget(m_list, 1, 0, 1, 2);
    layout->addWidget(codeLabel, 2, 0);
    layout->addWidget(m_code, 2, 1);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons, 3, 0, 1, 2);
    AddOkCancelButtons(buttons);

    // A new category only refills the list: FillList leaves s_chosen and the code edit as they
    // were until a row or a code is picked.
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] { FillList(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnListSelection(); });
    connect(m_code, &QLineEdit::textChanged, this, [this] { OnCodeEdited(); });
}

// The recent characters and the category must be loaded before FillList, which reads both. Without
// a current application the dialog still opens, with category 0 and no recent characters.
void CSpecialCharDlg::OnInitDialog() {
    int category = 0;
    if (CProfileApp* app = CProfileApp::Current()) {
        const platform::RegKey key = app->GetSectionKey(kSettings);
        m_recent = LoadRecentChars(key);
        category = LoadCharsCategory(key);
    }
    // The first stored recent character takes precedence over the one kept in memory. Zero means
    // no character, so the dialog starts from code 1 instead, shown as 0001.
    if (!m_recent.empty() && !m_recent.front().empty()) s_chosen = m_recent.front().front();
    if (s_chosen == 0) s_chosen = 1;
    {
        // Adding the first item to an empty combo box already changes its index. Unblocked, that
        // would run FillList before the stored category is set; one explicit call follows instead.
        const QSignalBlocker quiet(m_category);
        for (int i = 0; i < kSpecialCharCategories; ++i)
            m_category->addItem(LoadQString(kIdsCharsCategoryFirst + static_cast<unsigned>(i)));
        m_category->setCurrentIndex(category);
    }
    // The order matters: SelectChar can only find rows that FillList has made.
    FillList();
    SelectChar(s_chosen);
    ShowCode(s_chosen);
    CMyDialog::OnInitDialog();
}

void CSpecialCharDlg::FillList() {
    // Clearing a list with a current row changes that row. The blocker keeps this from reaching
    // OnListSelection, which could overwrite s_chosen.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const char16_t ch : SpecialCharsOf(m_category->currentIndex(), m_recent)) {
        auto* item = new QListWidgetItem(FromUtf16(SpecialCharLine(ch)), m_list);
        // The code travels with the row, so a selection is read back from this number and not from
        // the displayed line.
        item->setData(Qt::UserRole, static_cast<int>(ch));
    }
}

// Moves the selection to the row of this character without reporting it. Otherwise OnListSelection
// would call ShowCode and rewrite the code edit while the user is still typing in it.
void CSpecialCharDlg::SelectChar(char16_t ch) {
    const QSignalBlocker quiet(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toInt() == ch) {
            m_list->setCurrentRow(row);
            return;
        }
    }
    // A character outside the current category leaves no row selected; it remains the chosen one
    // all the same.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
}

// The choice takes effect at once in the static s_chosen, not only on OK. With no current row the
// earlier choice stands.
void CSpecialCharDlg::OnListSelection() {
    const QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr) return;
    s_chosen = static_cast<char16_t>(item->data(Qt::UserRole).toInt());
    ShowCode(s_chosen);
}

void CSpecialCharDlg::ShowCode(char16_t ch) {
    // setText emits textChanged before it returns, so the flag has to cover exactly this call;
    // OnCodeEdited then ignores the change.
    m_bWritingCode = true;
    // Four upper-case hexadecimal digits, padded with zeros: 0x3b1 shows as 03B1.
    m_code->setText(QStringLiteral("%1").arg(static_cast<unsigned>(ch), 4, 16, QLatin1Char('0')).toUpper());
    m_bWritingCode = false;
}

// Runs after every keystroke, so half-typed codes are parsed too and replace the choice. The local
// text must live through the parse, because the view points into its buffer.
void CSpecialCharDlg::OnCodeEdited() {
    if (m_bWritingCode) return;
    const QString text = m_code->text();
    s_chosen = ParseSpecialCharCode(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                        static_cast<std::size_t>(text.size())));
    SelectChar(s_chosen);
}

// Settings are written only on OK. A choice of zero still closes with IDOK and saves the category,
// but does not enter the recent characters; the caller then gets 0 from Chosen().
void CSpecialCharDlg::accept() {
    if (CProfileApp* app = CProfileApp::Current()) {
        platform::RegKey key = app->GetSectionKey(kSettings);
        SaveCharsCategory(key, m_category->currentIndex());
        if (s_chosen != 0) {
            PutRecentChar(m_recent, s_chosen);
            SaveRecentChars(key, m_recent);
        }
    }
    done(IDOK);
}

// ---- The password dialogs -----------------------------------------------------------------------------

CPasswordDlgBase::CPasswordDlgBase(unsigned templateId, Matcher matches, QWidget* parent)
    : CMyDialog(templateId, parent), m_matches(std::move(matches)) {}

// The derived constructor must have set m_password by now, as the base leaves it null. A failed
// match does not call done(), so the dialog stays open for another try, with no limit on their
// number.
void CPasswordDlgBase::accept() {
    // An empty matcher counts as a mismatch; testing it first matters because calling an empty
    // std::function throws.
    if (m_matches && m_matches(ToCp932(m_password->text()))) {
        done(IDOK);
        return;
    }
    GetTerminalHost().MessageBox(resources::LoadString(kIdsWrongPassword), MsgButtons::Ok,
                                 MsgIcon::Exclamation);
    m_password->clear();
    m_password->setFocus();
}

CFilePasswordDlg::CFilePasswordDlg(const std::string& userId, Matcher matches, QWidget* parent)
    : CPasswordDlgBase(kFilePasswordTemplate, std::move(matches), parent) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QGridLayout(this);
    QLabel* text = NamedLabel(0, this,
                              QStringLiteral("これから開こうとしているファイルはパスワードで保護されています"
                                             "。パスワードを入力してください。"));
    text->setWordWrap(true);
    layout->addWidget(text, 0, 0, 1, 2);
    layout->addWidget(NamedLabel(kUserIdText, this, ToQString(userId)), 1, 0, 1, 2);
    m_password = PasswordEdit(this);
    QLabel* label = NamedLabel(0, this, QStringLiteral("パスワード(&P):"));
    label->setBuddy(m_password);
    layout->addWidget(label, 2, 0);
    layout->addWidget(m_password, 2, 1);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons, 3, 0, 1, 2);
    AddOkCancelButtons(buttons);
}

// The lambda keeps its own copy of the password, since it runs after the constructor's argument
// may be gone. Typed text arrives as code page 932 bytes, so the password given here must be in
// that encoding too.
CConfirmPasswordDlg::CConfirmPasswordDlg(const std::string& password, QWidget* parent)
    : CPasswordDlgBase(
          kConfirmPasswordTemplate, [password](std::string_view typed) { return typed == password; },
          parent) {
    setWindowTitle(QStringLiteral("パスワードの確認"));
    auto* layout = new QGridLayout(this);
    QLabel* text = NamedLabel(
        0, this,
        QStringLiteral("パスワードが変更され、そのパスワードによってこのファイルが保護されています。"
                       "確認のため、もう一度パスワードを入力してください。"));
    text->setWordWrap(true);
    layout->addWidget(text, 0, 0, 1, 2);
    m_password = PasswordEdit(this);
    m_password->setMaxLength(kPasswordMaxChars);
    QLabel* label = NamedLabel(0, this, QStringLiteral("パスワード(&P):"));
    label->setBuddy(m_password);
    layout->addWidget(label, 1, 0);
    layout->addWidget(m_password, 1, 1);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons, 2, 0, 1, 2);
    AddOkCancelButtons(buttons);
}

// ---- DialogTerminalFileHost -------------------------------------------------------------------------------

DialogTerminalFileHost::DialogTerminalFileHost(std::function<QWidget*()> parent)
    : m_parent(std::move(parent)) {
    // There is one host for the whole program, and this object takes that place as soon as it is
    // built.
    SetTerminalFileHost(this);
}

// Clears the registration and does not restore an earlier host, so two of these objects should not
// overlap in lifetime.
DialogTerminalFileHost::~DialogTerminalFileHost() {
    SetTerminalFileHost(nullptr);
}

FilePasswordAnswer DialogTerminalFileHost::AskFilePassword(
    std::string_view userId, const std::function<bool(std::string_view)>& matches) {
    // The parent window is asked for anew at each question, so it is the one current at that
    // moment; without a callback the dialog has no parent.
    CFilePasswordDlg dialog(std::string(userId), matches, m_parent ? m_parent() : nullptr);
    return dialog.DoModal() == CMyDialog::IDOK ? FilePasswordAnswer::kMatched
                                               : FilePasswordAnswer::kCancelled;
}
