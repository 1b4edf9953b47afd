/*
 * Edits the caller's phrase vector in place through a list of one-line rows and a text edit. Row i
 * of the list stands for element i of the vector, and m_nSelected is the one index whose full text
 * the edit holds, or -1. Text goes from the edit to the vector through Commit and comes back
 * through Show, so a step that changes the selection commits first unless the phrase is being
 * deleted. While m_bLoading is set, row changes made by the code itself are not taken for the
 * user's. The second dialog offers a clamped width on a slider and takes it over on OK.
 */
#include "app/ui/sentence_dlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "app/customize/customize.h"
#include "gui/qt_text.h"
#include "gui/sentence_menu.h"
#include "gui/window_placement.h"
#include "platform/codepage.h"

namespace {

// The name of the dialog's saved position (string 1732 "Sentence").
constexpr unsigned kIdSentencePlacement = 1732;

QString EditText(const std::string& cp932) { return ToQString(cp932); }

std::string FromEdit(const QString& text) {
    // The edit's line ends are the stored CR LF.
    QString crlf = text;
    // toPlainText parts lines with a lone LF, so no CR is doubled here: "a\nb" is stored as the
    // four bytes "a\r\nb".
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return platform::codepage::FromUtf8(crlf.toStdString());
}

}  // namespace

// The leading :: picks the free function; without it this member would call itself without end.
std::string CSentenceDlg::ToOneLine(const std::string& text) { return ::ToOneLine(text); }

CSentenceDlg::CSentenceDlg(std::vector<std::string>& sentences, QWidget* parent)
    : CMyHelpDialog(221, parent), m_arr(sentences) {
    setWindowTitle(QStringLiteral("短文の登録"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("326"));
    auto* listLabel = new QLabel(QStringLiteral("登録済みの短文(&T):"), this);
    listLabel->setBuddy(m_list);
    layout->addWidget(listLabel);
    layout->addWidget(m_list);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("255"));
    // Tab moves on to the next control instead of going into the phrase.
    m_edit->setTabChangesFocus(true);
    auto* editLabel = new QLabel(QStringLiteral("編集(&E):"), this);
    editLabel->setBuddy(m_edit);
    layout->addWidget(editLabel);
    layout->addWidget(m_edit);
    auto* buttons = new QHBoxLayout;
    m_add = NamedButton(369, QStringLiteral("追加(&A)"), this);
    m_delete = NamedButton(368, QStringLiteral("削除(&L)"), this);
    m_up = NamedButton(253, QStringLiteral("上へ移動(&U)"), this);
    m_down = NamedButton(254, QStringLiteral("下へ移動(&D)"), this);
    m_sendButton = NamedButton(646, QStringLiteral("送る(&S)"), this);
    QPushButton* close = NamedButton(2, QStringLiteral("閉じる(&C)"), this);
    for (QPushButton* b : {m_add, m_delete, m_up, m_down, m_sendButton, close}) buttons->addWidget(b);
    layout->addLayout(buttons);
    // Both filters lead to eventFilter: the list's for its editing keys, the edit's for storing
    // the text when the focus leaves.
    m_list->installEventFilter(this);
    m_edit->installEventFilter(this);

    // m_nSelected still names the old phrase when the user picks another row, so Commit stores the
    // edit there before Show replaces its text. In the other order the typed changes would be
    // lost.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading) return;
        Commit();
        Show(row);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        m_edit->setFocus();
        m_edit->selectAll();
    });
    connect(m_add, &QPushButton::clicked, this, [this] { Add(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { Delete(); });
    connect(m_up, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { Move(1); });
    // The stored text goes, not what the edit holds now.
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        if (m_nSelected >= 0 && m_send) m_send(m_nSelected);
    });
    // The local button hides the member function of the same name, hence this->.
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    Fill();
    if (!m_arr.empty()) Show(0);
    // Show has done this already for a filled list; an empty one needs it to grey all but Add and
    // Close.
    UpdateEnables();
}

// Restores what closeEvent saved under the same id.
void CSentenceDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kIdSentencePlacement, false);
}

// Rebuilds the rows but leaves m_nSelected and the edit alone, so Show has to follow. The guard
// matters most after the swap in Move: clear() changes the current row, and a Commit then would
// write the edit's text over the wrong phrase.
void CSentenceDlg::Fill() {
    m_bLoading = true;
    m_list->clear();
    for (const std::string& s : m_arr) m_list->addItem(ToQString(ToOneLine(s)));
    m_bLoading = false;
}

// An index outside the vector selects nothing: no current row, an empty and disabled edit. What
// the edit held is dropped without being stored, so callers commit first.
void CSentenceDlg::Show(int index) {
    m_nSelected = index >= 0 && index < static_cast<int>(m_arr.size()) ? index : -1;
    m_bLoading = true;
    m_list->setCurrentRow(m_nSelected);
    m_edit->setPlainText(m_nSelected >= 0 ? EditText(m_arr[static_cast<std::size_t>(m_nSelected)]) : QString());
    m_bLoading = false;
    UpdateEnables();
}

// May run again and again for the same phrase, as every loss of focus ends here. If "abc" is wiped
// in the edit, the vector keeps "abc", and it is back when the row is next shown.
void CSentenceDlg::Commit() {
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_arr.size())) return;
    const QString text = m_edit->toPlainText();
    // An empty edit never overwrites a phrase.
    if (text.isEmpty()) return;
    std::string& phrase = m_arr[static_cast<std::size_t>(m_nSelected)];
    phrase = FromEdit(text);
    m_bLoading = true;
    m_list->item(m_nSelected)->setText(ToQString(ToOneLine(phrase)));
    m_bLoading = false;
}

void CSentenceDlg::UpdateEnables() {
    const int count = static_cast<int>(m_arr.size());
    m_delete->setEnabled(m_nSelected >= 0);
    m_edit->setEnabled(m_nSelected >= 0);
    m_up->setEnabled(m_nSelected > 0);
    // With three phrases the last index is 2, and 2 < 2 fails, so the bottom phrase cannot go
    // down.
    m_down->setEnabled(m_nSelected >= 0 && m_nSelected < count - 1);
    m_sendButton->setEnabled(m_nSelected >= 0);
}

// The blank phrase and its blank row are appended together to keep rows and elements in step.
void CSentenceDlg::Add() {
    Commit();
    m_arr.emplace_back();
    m_bLoading = true;
    m_list->addItem(QString());
    m_bLoading = false;
    Show(static_cast<int>(m_arr.size()) - 1);
    m_edit->setFocus();
}

// No Commit here, as the text goes with its phrase. After the erase m_nSelected names the
// following phrase until Show runs, so without the guard the row change from takeItem would commit
// the deleted text over that neighbour.
void CSentenceDlg::Delete() {
    if (m_nSelected < 0) return;
    const int index = m_nSelected;
    m_arr.erase(m_arr.begin() + index);
    m_bLoading = true;
    // takeItem hands the row over to the caller, who must delete it.
    delete m_list->takeItem(index);
    m_bLoading = false;
    // The phrase that moved up is selected, or the new last one: deleting index 2 of three gives
    // min(2, 1) = 1. Deleting the only phrase gives -1, nothing selected.
    Show(std::min(index, static_cast<int>(m_arr.size()) - 1));
}

void CSentenceDlg::Move(int by) {
    const int other = m_nSelected + by;
    if (m_nSelected < 0 || other < 0 || other >= static_cast<int>(m_arr.size())) return;
    // Stored before the swap, so that unsaved typing travels with its phrase.
    Commit();
    std::swap(m_arr[static_cast<std::size_t>(m_nSelected)], m_arr[static_cast<std::size_t>(other)]);
    Fill();
    Show(other);
}

// Keys answered with true stop here and reach neither the list nor the dialog. They bypass the
// buttons' enabled state, which is why Delete tests the selection itself.
bool CSentenceDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Insert:
                Add();
                return true;
            case Qt::Key_Delete:
                Delete();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_edit->setFocus();
                m_edit->selectAll();
                return true;
            default:
                break;
        }
    }
    if (watched == m_edit && event->type() == QEvent::FocusOut) Commit();
    return CMyHelpDialog::eventFilter(watched, event);
}

// Escape arrives here, and QDialog's own reject would only hide the window. Going through close()
// makes it store the text and the position too.
void CSentenceDlg::reject() { close(); }

// Does not call the base handler, which would call reject() and so come back here. m_closed runs
// last, when the phrase and the position are stored, and no member is used after it.
void CSentenceDlg::closeEvent(QCloseEvent* event) {
    Commit();
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kIdSentencePlacement, false, placement);
    event->accept();
    if (m_closed) m_closed();
}

// ---- Proportional font width -------------------------------------------------------------------------

CPropFontWidth::CPropFontWidth(int width, QWidget* parent)
    : CMyDialog(234, parent), m_nWidth(customize::ClampPropFontWidth(width)) {
    setWindowTitle(QStringLiteral("Kovlin"));
    auto* layout = new QVBoxLayout(this);
    m_track = new QSlider(Qt::Horizontal, this);
    m_track->setObjectName(QStringLiteral("688"));
    m_track->setRange(customize::kPropFontWidthMin, customize::kPropFontWidthMax);
    m_track->setValue(m_nWidth);
    m_track->setTickPosition(QSlider::TicksBelow);
    auto* label = new QLabel(QStringLiteral("プロポーショナル フォント幅(&W):"), this);
    label->setBuddy(m_track);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    // The end labels are fixed text; they have to be changed along with the slider's limits.
    row->addWidget(new QLabel(QStringLiteral("0"), this));
    row->addWidget(m_track);
    row->addWidget(new QLabel(QStringLiteral("10"), this));
    layout->addLayout(row);
    AddOkCancelButtons(layout);
}

// Until OK m_nWidth keeps the starting width, so cancelling changes nothing.
void CPropFontWidth::accept() {
    m_nWidth = customize::ClampPropFontWidth(m_track->value());
    CMyDialog::accept();
}
