/*
 * OpenFindDialog keeps at most one modeless find or replace dialog: it brings forward an open one
 * of the wanted form or replaces one of the other form. A button click goes through Send, which
 * reads the fields as code page 932 text and calls the handler given by the caller. The window's
 * position is read from the profile at the first show and written back once on closing. Closing
 * destroys the dialog, and the shared QPointer then turns null by itself.
 */
#include "gui/find_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "base/find_state.h"
#include "base/profile.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kIdsFindKey = 1654;  // "Find", followed by "X" or "Y"
constexpr char kWindowSection[] = "Window";
constexpr int kDefaultX = 18;
constexpr int kDefaultY = 48;

// A QPointer, because the dialog deletes itself on closing (WA_DeleteOnClose) and a plain pointer
// would dangle.
QPointer<CMyFindReplaceDialog>& OpenDialog() {
    static QPointer<CMyFindReplaceDialog> dialog;
    return dialog;
}

std::string KeyOf(char axis) {
    return std::string(resources::LoadString(kIdsFindKey)) + axis;
}

std::string Cp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

}  // namespace

// Pulls the dialog back from the right and bottom edges first, then from the left and top. On a
// screen 1024 wide, a dialog of 400 stored at 900 moves to 624; one of 1200 gives -176 and lands
// at 0, so its left edge stays in view.
QPoint ClampFindDialogPos(QPoint stored, QSize dialog, QSize screen) {
    const int x = std::max(0, std::min(stored.x(), screen.width() - dialog.width()));
    const int y = std::max(0, std::min(stored.y(), screen.height() - dialog.height()));
    return {x, y};
}

CMyFindReplaceDialog::CMyFindReplaceDialog(bool findOnly, QWidget* owner, std::string_view findText,
                                           std::string_view replaceText, bool down, bool matchCase,
                                           Handler handler)
    : QDialog(owner, Qt::Dialog), m_bFindOnly(findOnly), m_handler(std::move(handler)) {
    setWindowTitle(findOnly ? QStringLiteral("検索") : QStringLiteral("置換"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* fields = new QGridLayout;
    m_pFind = new QLineEdit(ToQString(findText), this);
    m_pFind->setObjectName(QStringLiteral("find"));
    auto* findLabel = new QLabel(QStringLiteral("検索する文字列(&N):"), this);
    findLabel->setBuddy(m_pFind);
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_pFind, 0, 1);
    // The find form leaves m_pReplace null; ReplaceText then gives an empty string.
    if (!findOnly) {
        m_pReplace = new QLineEdit(ToQString(replaceText), this);
        m_pReplace->setObjectName(QStringLiteral("replace"));
        auto* replaceLabel = new QLabel(QStringLiteral("置換後の文字列(&P):"), this);
        replaceLabel->setBuddy(m_pReplace);
        fields->addWidget(replaceLabel, 1, 0);
        fields->addWidget(m_pReplace, 1, 1);
    }
    m_pMatchCase = new QCheckBox(QStringLiteral("大文字と小文字を区別する(&C)"), this);
    m_pMatchCase->setObjectName(QStringLiteral("matchCase"));
    m_pMatchCase->setChecked(matchCase);
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    auto* options = new QHBoxLayout;
    options->addWidget(m_pMatchCase);
    // Only the find form has a direction; without these buttons SearchDown answers true, so a
    // replace request asks for a downward search.
    if (findOnly) {
        auto* direction = new QGroupBox(QStringLiteral("方向"), this);
        auto* box = new QHBoxLayout(direction);
        m_pUp = new QRadioButton(QStringLiteral("上へ(&U)"), direction);
        m_pDown = new QRadioButton(QStringLiteral("下へ(&D)"), direction);
        m_pUp->setObjectName(QStringLiteral("up"));
        m_pDown->setObjectName(QStringLiteral("down"));
        (down ? m_pDown : m_pUp)->setChecked(true);
        box->addWidget(m_pUp);
        box->addWidget(m_pDown);
        options->addWidget(direction);
    }
    left->addLayout(options);
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    m_pFindNext = new QPushButton(QStringLiteral("次を検索(&F)"), this);
    m_pFindNext->setObjectName(QStringLiteral("findNext"));
    m_pFindNext->setDefault(true);
    buttons->addWidget(m_pFindNext);
    connect(m_pFindNext, &QPushButton::clicked, this, [this] { Send(Request::kFindNext); });
    if (!findOnly) {
        m_pReplaceOne = new QPushButton(QStringLiteral("置換して次に(&R)"), this);
        m_pReplaceAll = new QPushButton(QStringLiteral("すべて置換(&A)"), this);
        m_pReplaceOne->setObjectName(QStringLiteral("replaceOne"));
        m_pReplaceAll->setObjectName(QStringLiteral("replaceAll"));
        buttons->addWidget(m_pReplaceOne);
        buttons->addWidget(m_pReplaceAll);
        connect(m_pReplaceOne, &QPushButton::clicked, this, [this] { Send(Request::kReplace); });
        connect(m_pReplaceAll, &QPushButton::clicked, this, [this] { Send(Request::kReplaceAll); });
    }
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // reject is virtual, so this reaches the override below and the position is saved.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    connect(m_pFind, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // The first text was set before the signal was connected, so the buttons need one call by
    // hand.
    UpdateButtons();
}

CMyFindReplaceDialog::~CMyFindReplaceDialog() = default;

std::string CMyFindReplaceDialog::FindText() const {
    return Cp932(m_pFind->text());
}

std::string CMyFindReplaceDialog::ReplaceText() const {
    return m_pReplace ? Cp932(m_pReplace->text()) : std::string();
}

bool CMyFindReplaceDialog::SearchDown() const {
    return m_pDown ? m_pDown->isChecked() : true;
}

bool CMyFindReplaceDialog::MatchCase() const {
    return m_pMatchCase->isChecked();
}

void CMyFindReplaceDialog::UpdateButtons() {
    // Nothing to search for: nothing to ask.
    const bool any = !m_pFind->text().isEmpty();
    m_pFindNext->setEnabled(any);
    if (m_pReplaceOne) m_pReplaceOne->setEnabled(any);
    if (m_pReplaceAll) m_pReplaceAll->setEnabled(any);
}

void CMyFindReplaceDialog::Send(Request request) {
    const std::string find = FindText();
    if (find.empty() || !m_handler) return;
    // The handler may close this dialog (its view gone): what it needs is copied first.
    const Handler handler = m_handler;
    // The texts and choices are read before the handler is entered, and nothing of the dialog is
    // used after it returns, since it may be deleted by then.
    handler(request, find, ReplaceText(), SearchDown(), MatchCase());
}

void CMyFindReplaceDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again stays where the user left it; only the first show places it.
    if (m_bPlaced) return;
    m_bPlaced = true;
    adjustSize();
    CProfileApp* app = CProfileApp::Current();
    // The defaults serve both when there is no profile application and when the profile has no
    // stored entry.
    const QPoint stored(app ? app->GetProfileInt(kWindowSection, KeyOf('X'), kDefaultX) : kDefaultX,
                        app ? app->GetProfileInt(kWindowSection, KeyOf('Y'), kDefaultY) : kDefaultY);
    const QScreen* where = screen();
    const QSize area = where ? where->geometry().size() : QSize(1024, 768);
    move(ClampFindDialogPos(stored, frameGeometry().size(), area));
}

void CMyFindReplaceDialog::SavePosition() {
    // Closing the window can come here twice: closeEvent saves, then QDialog's handler calls
    // reject, which asks again. The flag keeps the first position, taken while the window was
    // still up.
    if (m_bSaved) return;
    m_bSaved = true;
    if (CProfileApp* app = CProfileApp::Current()) {
        const QPoint at = frameGeometry().topLeft();
        app->WriteProfileInt(kWindowSection, KeyOf('X'), at.x());
        app->WriteProfileInt(kWindowSection, KeyOf('Y'), at.y());
    }
}

void CMyFindReplaceDialog::closeEvent(QCloseEvent* event) {
    SavePosition();
    QDialog::closeEvent(event);
}

void CMyFindReplaceDialog::reject() {
    SavePosition();
    QDialog::reject();
}

CMyFindReplaceDialog* OpenFindDialogNow() {
    return OpenDialog().data();
}

CMyFindReplaceDialog* OpenFindDialog(bool findOnly, QWidget* owner, std::string_view findText,
                                     std::string_view replaceText, CMyFindReplaceDialog::Handler handler) {
    if (CMyFindReplaceDialog* open = OpenDialog().data()) {
        // An open dialog of the same form keeps its texts, choices and handler; the other
        // arguments of this call are not used.
        if (open->IsFindOnly() == findOnly) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
        // close() saves the position, which the new dialog reads as it shows. The deletion that
        // closing brings is only deferred, so the pointer still holds here, and deleting now
        // removes the old dialog before the new one is made.
        open->close();
        delete open;
    }
    auto* dialog = new CMyFindReplaceDialog(findOnly, owner, findText, replaceText, g_bFindDown, g_bFindMatchCase,
                                            std::move(handler));
    OpenDialog() = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
