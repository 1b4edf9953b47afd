/*
 * Builds three dialogs that each show a text over a tick box and report both the button pressed
 * and the box. Constructors create the controls; OnInitDialog fills them at the first showing, so
 * a caller may still set m_bDontShowAgain between the two. The buttons' handlers copy the box back
 * into that member before ending the dialog, and the caller can then pass it to SwitchPromptOff.
 */
#include "gui/message_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt_text.h"

namespace {

constexpr unsigned kNoticeTemplate = 20518;
constexpr unsigned kConfirmTemplate = 20519;
constexpr unsigned kSoundNotFoundTemplate = 20533;
constexpr unsigned kIdsDontShowAgain = 465;

// The controls of both dialogs: the text (static 438) over the box (465).
void AddTextAndBox(QDialog& dialog, QVBoxLayout& layout, QLabel*& text, QCheckBox*& box) {
    // The pointers are references to the dialog's own members, which OnInitDialog and the button
    // handlers use later; the dialog owns the widgets as their parent.
    text = new QLabel(&dialog);
    text->setObjectName(QStringLiteral("438"));
    text->setWordWrap(true);
    // File names and other inserted texts are shown literally, even when they look like markup.
    text->setTextFormat(Qt::PlainText);
    box = new QCheckBox(LoadQString(kIdsDontShowAgain), &dialog);
    box->setObjectName(QStringLiteral("465"));
    layout.addWidget(text);
    layout.addWidget(box);
}

QPushButton* AddButton(QDialogButtonBox& buttons, QDialogButtonBox::StandardButton which, int id) {
    QPushButton* button = buttons.addButton(which);
    button->setObjectName(QString::number(id));
    return button;
}

}  // namespace

CNoticeDlg::CNoticeDlg(unsigned textId, QWidget* parent)
    : CMyDialog(kNoticeTemplate, parent), m_nTextId(textId) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    AddTextAndBox(*this, *layout, m_text, m_dontShowAgain);
    auto* buttons = new QDialogButtonBox(this);
    AddButton(*buttons, QDialogButtonBox::Ok, 1);
    layout->addWidget(buttons);
    // Only OK takes over the box: closing the notice another way leaves m_bDontShowAgain as it
    // was.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_bDontShowAgain = m_dontShowAgain->isChecked();
        accept();
    });
}

void CNoticeDlg::OnInitDialog() {
    // The text goes in before the base is called, because the base sizes the dialog to its
    // contents and then centres it.
    m_text->setText(LoadQString(m_nTextId));
    m_dontShowAgain->setChecked(m_bDontShowAgain);
    ClearHelpId();
    CMyDialog::OnInitDialog();
}

CConfirmDlg::CConfirmDlg(unsigned textId, QWidget* parent)
    : CMyDialog(kConfirmTemplate, parent), m_nTextId(textId) {
    Build();
}

// The text id 0 marks a dialog with a ready text; OnInitDialog then shows m_strText and loads no
// string.
CConfirmDlg::CConfirmDlg(std::string_view text, QWidget* parent)
    : CMyDialog(kConfirmTemplate, parent), m_nTextId(0), m_strText(text) {
    Build();
}

void CConfirmDlg::Build() {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    AddTextAndBox(*this, *layout, m_text, m_dontShowAgain);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = AddButton(*buttons, QDialogButtonBox::Yes, IDYES);
    QPushButton* no = AddButton(*buttons, QDialogButtonBox::No, IDNO);
    layout->addWidget(buttons);
    // Ended through End, not accept() or reject(), whose results 1 and 0 are not the IDYES (6) and
    // IDNO (7) the callers test.
    connect(yes, &QPushButton::clicked, this, [this] { End(IDYES); });
    connect(no, &QPushButton::clicked, this, [this] { End(IDNO); });
}

void CConfirmDlg::OnInitDialog() {
    m_text->setText(m_nTextId != 0 ? LoadQString(m_nTextId) : ToQString(m_strText));
    m_dontShowAgain->setChecked(m_bDontShowAgain);
    ClearHelpId();
    CMyDialog::OnInitDialog();
}

void CConfirmDlg::End(int result) {
    m_bDontShowAgain = m_dontShowAgain->isChecked();
    done(result);
}

CSoundNotFoundDlg::CSoundNotFoundDlg(std::string_view eventLabel, std::string_view file, QWidget* parent)
    : CMyDialog(kSoundNotFoundTemplate, parent), m_strEventLabel(eventLabel), m_strFile(file) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    AddTextAndBox(*this, *layout, m_text, m_dontShowAgain);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = AddButton(*buttons, QDialogButtonBox::Yes, IDYES);
    QPushButton* no = AddButton(*buttons, QDialogButtonBox::No, IDNO);
    layout->addWidget(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { End(IDYES); });
    connect(no, &QPushButton::clicked, this, [this] { End(IDNO); });
}

void CSoundNotFoundDlg::OnInitDialog() {
    // The event label and the file name are converted from code page 932, with the file name on a
    // line of its own.
    m_text->setText(ToQString(m_strEventLabel) + QStringLiteral("の場面に設定されている\n") +
                    ToQString(m_strFile) +
                    QStringLiteral("\nが見つかりませんでした。サウンド ファイルを設定しますか?"));
    m_dontShowAgain->setChecked(m_bDontShowAgain);
    CMyDialog::OnInitDialog();
}

void CSoundNotFoundDlg::End(int result) {
    m_bDontShowAgain = m_dontShowAgain->isChecked();
    done(result);
}

// Only ever switches the setting off: an unticked box leaves it alone. The result follows the box,
// so it is true even when the setting was already off.
bool SwitchPromptOff(bool dontShowAgain, bool& prompt) {
    if (!dontShowAgain) return false;
    prompt = false;
    return true;
}
