/*
 * Implements the windows with which a macro asks the user something: a message box, modal or
 * modeless, an input box and a list box. Texts are held in code page 932 and converted when they
 * go to or come from the widgets. Message and input boxes can run a countdown on a one-second
 * timer, and reaching zero ends them with result 0. The modal ones return their result through
 * done. The modeless message box and the list box hide instead, store the result and call onEnded
 * last, with m_bShown making sure that one showing ends only once.
 */
#include "app/ui/macro_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/profile.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "platform/codepage.h"

namespace {

constexpr unsigned kMsgBoxTemplate = 20551;
constexpr unsigned kModelessTemplate = 20545;
constexpr unsigned kPlacementListBox = 1643;
constexpr unsigned kPlacementModeless = 2144;
constexpr unsigned kIdsCancel = 17623;
constexpr int kChosenTextMax = 256;

std::string Sj(const char* utf8) { return platform::codepage::FromUtf8(utf8); }

std::string ToCp932(const QString& text) { return platform::codepage::FromUtf16(text.toStdU16String()); }

// At most `max` characters of a code page 932 text, cut on a character.
std::string CutChars(std::string_view text, int max) {
    // Steps over whole characters, so a double-byte one is never split: "Aあ" is three bytes, and
    // max 1 gives "A", max 2 all three. A max of 0 or less gives an empty string.
    std::size_t end = 0;
    for (int n = 0; n < max && end < text.size(); ++n) end += platform::codepage::CharLength(text, end);
    return std::string(text.substr(0, end));
}

}  // namespace

namespace macro_dlg {

// Splits the type into a button set (low four bits), a default button (0x100, 0x200) and an icon
// (0x70). The three slots are left, middle and right, filled from the right; an unused slot has an
// empty text and result 0. For example, 0x124 is set 4 with はい and いいえ in slots 1 and 2, default
// slot 2, icon 0x20.
MsgBoxLayout MsgBoxLayoutOf(unsigned type) {
    MsgBoxLayout l;
    const unsigned set = type & 0xF;
    const std::string ok = "OK", cancel = Sj("ｷｬﾝｾﾙ"), yes = Sj("はい"), no = Sj("いいえ"), retry = Sj("再試行");
    switch (set) {
        case 1:
            l.texts = {"", ok, cancel};
            l.results = {0, CMyDialog::IDOK, CMyDialog::IDCANCEL};
            l.escape = CMyDialog::IDCANCEL;
            break;
        case 2:
            // This set and set 4 have no cancel button and assign no escape result here.
            l.texts = {Sj("中止"), retry, Sj("無視")};
            l.results = {IDABORT, IDRETRY, IDIGNORE};
            break;
        case 3:
            l.texts = {yes, no, cancel};
            l.results = {IDYES, IDNO, CMyDialog::IDCANCEL};
            l.escape = CMyDialog::IDCANCEL;
            break;
        case 4:
            l.texts = {"", yes, no};
            l.results = {0, IDYES, IDNO};
            break;
        case 5:
            l.texts = {"", retry, cancel};
            l.results = {0, IDRETRY, CMyDialog::IDCANCEL};
            l.escape = CMyDialog::IDCANCEL;
            break;
        default:
            // Set 0 and values above 5 show a lone OK. Escape then gives IDOK for set 0 and
            // IDCANCEL for the others.
            l.texts = {"", "", ok};
            l.results = {0, 0, CMyDialog::IDOK};
            l.escape = set == 0 ? CMyDialog::IDOK : CMyDialog::IDCANCEL;
            break;
    }
    // If both bits are set, 0x100 wins, as it is tested first below.
    const bool first = (type & 0x100) != 0, second = (type & 0x200) != 0;
    if (set == 2 || set == 3) {
        l.defaultButton = first ? 1 : second ? 2 : 0;
    } else if (set == 1 || set == 4 || set == 5) {
        // With two buttons slot 0 is hidden, so the default starts at slot 1 and 0x200 has no
        // effect. In each branch the index names a slot with a text, which OnInitDialog relies on
        // when it gives that button the focus.
        l.defaultButton = first ? 2 : 1;
    } else {
        l.defaultButton = 2;
    }
    const unsigned icon = type & 0x70;
    // The mask leaves multiples of 0x10; 0 and the values from 0x50 to 0x70 mean no icon.
    l.icon = icon >= 0x10 && icon <= 0x40 ? static_cast<int>(icon) : 0;
    return l;
}

}  // namespace macro_dlg

// ---- message boxes ------------------------------------------------------------------------------------

CMacroMsgBoxDlg::CMacroMsgBoxDlg(unsigned type, int seconds, std::string text, std::string caption, QWidget* parent)
    : CMacroMsgBoxDlg(kMsgBoxTemplate, type, seconds, std::move(text), std::move(caption), parent) {}

// A negative number of seconds becomes 0, which means no time limit. Build reads m_layout and the
// texts, so it can run only once the members are set.
CMacroMsgBoxDlg::CMacroMsgBoxDlg(unsigned templateId, unsigned type, int seconds, std::string text,
                                 std::string caption, QWidget* parent)
    : CMyDialog(templateId, parent),
      m_nType(type),
      m_nSeconds(std::max(seconds, 0)),
      m_nRemaining(std::max(seconds, 0)),
      m_strText(std::move(text)),
      m_strCaption(std::move(caption)),
      m_layout(macro_dlg::MsgBoxLayoutOf(type)) {
    Build();
    // Only prepared here; OnInitDialog starts it, so time spent before the box comes up does not
    // count.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CMacroMsgBoxDlg::Build() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // The order has to match the kinds arrays in OnInitDialog and IconShown, which address m_icons
    // by the same index.
    const std::array<std::pair<int, QStyle::StandardPixmap>, 4> icons = {{
        {IDC_HAND, QStyle::SP_MessageBoxCritical},
        {IDC_QUESTION, QStyle::SP_MessageBoxQuestion},
        {0, QStyle::SP_MessageBoxWarning},
        {IDC_ASTERISK, QStyle::SP_MessageBoxInformation},
    }};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        m_icons[i] = NamedLabel(icons[i].first, this);
        m_icons[i]->setPixmap(style()->standardIcon(icons[i].second).pixmap(32, 32));
        top->addWidget(m_icons[i]);
    }
    top->addWidget(NamedLabel(IDC_TEXT, this, ToQString(m_strText)), 1);
    layout->addLayout(top);
    auto* count = new QHBoxLayout;
    m_before = NamedLabel(IDC_LEFT_TEXT, this, QStringLiteral("残り"));
    m_seconds = NamedLabel(IDC_SECONDS, this);
    m_after = NamedLabel(IDC_RIGHT_TEXT, this, QStringLiteral("秒"));
    count->addWidget(m_before);
    count->addWidget(m_seconds);
    count->addWidget(m_after);
    count->addStretch();
    layout->addLayout(count);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const std::array<int, 3> ids = {IDC_LEFT, IDC_MIDDLE, IDC_RIGHT};
    // All three buttons are created, also those without a text, so that m_buttons can be indexed
    // by slot; OnInitDialog hides the empty ones.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        m_buttons[i] = NamedButton(ids[i], ToQString(m_layout.texts[i]), this);
        const int result = m_layout.results[i];
        connect(m_buttons[i], &QPushButton::clicked, this, [this, result] { End(result); });
        buttons->addWidget(m_buttons[i]);
    }
    layout->addLayout(buttons);
}

void CMacroMsgBoxDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    setWindowTitle(ToQString(m_strCaption));
    for (std::size_t i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setVisible(!m_layout.texts[i].empty());
    QPushButton* def = m_buttons[static_cast<std::size_t>(m_layout.defaultButton)];
    def->setDefault(true);
    def->setFocus();
    const std::array<int, 4> kinds = {0x10, 0x20, 0x30, 0x40};
    for (std::size_t i = 0; i < kinds.size(); ++i) m_icons[i]->setVisible(kinds[i] == m_layout.icon);
    const bool counting = m_nSeconds > 0;
    m_before->setVisible(counting);
    m_seconds->setVisible(counting);
    m_after->setVisible(counting);
    if (counting) {
        ShowSeconds();
        m_timer.start();
    }
}

void CMacroMsgBoxDlg::ShowSeconds() { m_seconds->setText(QString::number(m_nRemaining)); }

int CMacroMsgBoxDlg::IconShown() const {
    const std::array<int, 4> kinds = {0x10, 0x20, 0x30, 0x40};
    // isVisible is true only while the window itself is shown, so a box not yet shown or already
    // hidden reports 0.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (m_icons[i]->isVisible()) return kinds[i];
    return 0;
}

QPushButton* CMacroMsgBoxDlg::DefaultButton() const {
    for (QPushButton* b : m_buttons)
        if (b->isDefault()) return b;
    return nullptr;
}

// A box of 3 seconds shows 3, 2, 1 and ends on the third tick. In the layout, 0 belongs only to
// hidden slots, so as a result it means that the time ran out.
void CMacroMsgBoxDlg::OnTimer() {
    if (m_nRemaining <= 0) return;
    --m_nRemaining;
    ShowSeconds();
    if (m_nRemaining == 0) End(0);
}

void CMacroMsgBoxDlg::keyPressEvent(QKeyEvent* event) {
    // The key is consumed even without an escape result, so a box such as 中止/再試行/無視 stays open
    // until a button or the timer ends it.
    if (event->key() == Qt::Key_Escape) {
        if (m_layout.escape >= 0) End(m_layout.escape);
        event->accept();
        return;
    }
    CMyDialog::keyPressEvent(event);
}

// The base class is not called, so a layout without an escape result ignores the request to close.
void CMacroMsgBoxDlg::reject() {
    // The window's close button is Esc.
    if (m_layout.escape >= 0) End(m_layout.escape);
}

void CMacroMsgBoxDlg::End(int result) {
    m_timer.stop();
    done(result);
}

CMacroModelessMsgBox::CMacroModelessMsgBox(unsigned type, int seconds, std::string text, std::string caption,
                                           QWidget* parent)
    : CMacroMsgBoxDlg(kModelessTemplate, type, seconds, std::move(text), std::move(caption), parent) {
    setModal(false);
}

void CMacroModelessMsgBox::OnInitDialog() {
    CMacroMsgBoxDlg::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kPlacementModeless, false);
    // Set after the base call has started the timer, which is in time: ticks arrive only through
    // the event loop, after this method has returned.
    m_bShown = true;
}

void CMacroModelessMsgBox::End(int result) {
    // A second end, such as a late request to close after a button was clicked, stops here and
    // neither overwrites the result nor reports twice.
    if (!m_bShown) return;
    m_timer.stop();
    m_nResult = result;
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementModeless, false, placement);
    hide();
    // Cleared before the callback, so that an End reached from inside it returns at the check
    // above.
    m_bShown = false;
    // Last: the waiting macro goes on with the stored result.
    if (onEnded) onEnded(result);
}

// ---- input box ------------------------------------------------------------------------------------------

CMacroInputBoxDlg::CMacroInputBoxDlg(std::string prompt, std::string title, std::string answer, int seconds,
                                     bool mask, QWidget* parent)
    : CMyDialog(kTemplate, parent),
      m_strAnswer(CutChars(answer, kAnswerMax)),
      m_strPrompt(std::move(prompt)),
      m_strTitle(std::move(title)),
      m_nSeconds(std::max(seconds, 0)),
      m_nRemaining(std::max(seconds, 0)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NamedLabel(IDC_PROMPT, this, ToQString(m_strPrompt)));
    m_answer = new QLineEdit(this);
    m_answer->setObjectName(QString::number(IDC_ANSWER));
    // QLineEdit counts UTF-16 units here, whereas CutChars counts code page 932 characters; accept
    // applies the second limit to what was typed.
    m_answer->setMaxLength(kAnswerMax);
    // Masks the display only; text() still returns what was typed.
    if (mask) m_answer->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_answer);
    auto* count = new QHBoxLayout;
    m_before = NamedLabel(IDC_LEFT_TEXT, this, QStringLiteral("残り"));
    m_seconds = NamedLabel(IDC_SECONDS, this);
    m_after = NamedLabel(IDC_RIGHT_TEXT, this, QStringLiteral("秒"));
    count->addWidget(m_before);
    count->addWidget(m_seconds);
    count->addWidget(m_after);
    count->addStretch();
    layout->addLayout(count);
    AddOkCancelButtons(layout);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CMacroInputBoxDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    setWindowTitle(ToQString(m_strTitle));
    // m_strAnswer serves both ways: the proposed answer until here, the result once the dialog has
    // ended.
    m_answer->setText(ToQString(m_strAnswer));
    m_answer->selectAll();
    m_answer->setFocus();
    const bool counting = m_nSeconds > 0;
    m_before->setVisible(counting);
    m_seconds->setVisible(counting);
    m_after->setVisible(counting);
    if (counting) {
        m_seconds->setText(QString::number(m_nRemaining));
        m_timer.start();
    }
}

void CMacroInputBoxDlg::OnTimer() {
    if (m_nRemaining <= 0) return;
    --m_nRemaining;
    m_seconds->setText(QString::number(m_nRemaining));
    if (m_nRemaining > 0) return;
    // On a timeout, text typed so far is discarded: the answer is empty and the result 0, whereas
    // a cancel gives an empty answer and IDCANCEL.
    m_strAnswer.clear();
    m_timer.stop();
    done(0);
}

void CMacroInputBoxDlg::accept() {
    m_timer.stop();
    // Stored before the base call ends the dialog, so the answer is there when the caller goes on.
    m_strAnswer = CutChars(ToCp932(m_answer->text()), kAnswerMax);
    CMyDialog::accept();
}

void CMacroInputBoxDlg::reject() {
    m_timer.stop();
    m_strAnswer.clear();
    done(IDCANCEL);
}

// ---- list box ---------------------------------------------------------------------------------------------

CMacroListBoxDlg::CMacroListBoxDlg(QWidget* parent) : CMyDialog(kTemplate, parent) {
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_title = NamedLabel(IDC_TITLE, this);
    layout->addWidget(m_title);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    for (std::size_t i = 0; i < kButtonIds.size(); ++i) {
        m_buttons[i] = NamedButton(kButtonIds[i], QString(), this);
        // Buttons report 1 upwards from the left; 0 is kept for closing the window without a
        // button.
        const int code = static_cast<int>(i) + 1;
        connect(m_buttons[i], &QPushButton::clicked, this, [this, code] { EndWith(code); });
        buttons->addWidget(m_buttons[i]);
    }
    layout->addLayout(buttons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        // With bit 0 of the flags a double click counts as the first button; otherwise it only
        // beeps, through the hook if one is set.
        if (m_nFlags & 1)
            EndWith(1);
        else if (beep)
            beep();
        else
            QApplication::beep();
    });
}

// Back to two buttons, OK and the cancel text, with the other texts empty and so hidden by
// ShowList. Caption, title, flags and selection keep their values, and the widgets change only at
// the next ShowList.
void CMacroListBoxDlg::Reset() {
    m_astrButtons = {};
    m_astrButtons[0] = "OK";
    m_astrButtons[1] = std::string(resources::LoadString(kIdsCancel));
    m_astrItems.clear();
}

void CMacroListBoxDlg::ShowList() {
    setWindowTitle(ToQString(m_strCaption));
    m_title->setText(ToQString(m_strTitle));
    m_list->clear();
    for (const std::string& item : m_astrItems) m_list->addItem(ToQString(item));
    // A selection outside the list, such as -1 or 5 with five items, is passed over.
    if (m_nSelected >= 0 && m_nSelected < m_list->count()) m_list->setCurrentRow(m_nSelected);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setText(ToQString(m_astrButtons[i]));
        m_buttons[i]->setVisible(!m_astrButtons[i].empty());
    }
    // From here EndWith takes effect. The window is hidden rather than destroyed at the end, so
    // ShowList can be called again and refills everything from the members.
    m_bShown = true;
    show();
}

void CMacroListBoxDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kPlacementListBox, false);
}

void CMacroListBoxDlg::EndWith(int code) {
    if (!m_bShown) return;
    const int row = m_list->currentRow();
    // -1 when no row is current, and the text is then empty. The stored row is also what the next
    // ShowList selects, unless it is changed in between.
    m_nSelected = row;
    m_strChosen = row >= 0 && row < m_list->count() ? CutChars(ToCp932(m_list->item(row)->text()), kChosenTextMax)
                                                    : std::string();
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementListBox, false, placement);
    hide();
    m_bShown = false;
    m_nCode = code;
    // Last, with the window hidden and code, row and text stored, so the callback finds a finished
    // state and may show the list again.
    if (onEnded) onEnded(code, m_nSelected, m_strChosen);
}

// Escape and closing end with code 0, but the current row and its text are still reported.
void CMacroListBoxDlg::reject() { EndWith(0); }
