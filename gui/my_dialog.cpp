/*
 * Gives dialogs their common start: named controls, standard buttons, and a one-time set-up when
 * first shown. A derived constructor builds the controls; showEvent then calls the virtual
 * OnInitDialog, whose base version sizes and places the dialog. Overrides fill their controls
 * first and call the base last, so that the size fits the contents.
 */
#include "gui/my_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

QLabel* NamedLabel(int id, QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    if (id != 0) label->setObjectName(QString::number(id));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* NamedButton(int id, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

// The help id is 0x20000 plus the template id: template 1543 gives 131072 + 1543 = 132615.
CMyDialog::CMyDialog(unsigned templateId, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId), m_nHelpId(0x20000u + templateId) {}

void CMyDialog::showEvent(QShowEvent* event) {
    // Qt sends a show event at each showing; the flag keeps a second one from resetting the
    // controls and the position.
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

QListWidget* CMyDialog::BuildChoiceList(const QString& caption, int listId) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(caption, this);
    auto* list = new QListWidget(this);
    list->setObjectName(QString::number(listId));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(list);
    layout->addWidget(label);
    layout->addWidget(list);
    AddOkCancelButtons(layout);
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    return list;
}

QDialogButtonBox* CMyDialog::AddOkCancelButtons(QLayout* layout) {
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return buttons;
}

void CMyDialog::OnInitDialog() {
    adjustSize();
    QRect area;
    if (QWidget* owner = parentWidget()) {
        // The top-level window around the parent counts, so a dialog opened from a small child
        // widget is still centred on the whole window.
        area = owner->window()->frameGeometry();
    } else if (QScreen* screen = this->screen()) {
        area = screen->availableGeometry();
    }
    // Without a usable area the position is left to Qt.
    if (!area.isValid()) return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

// The context-help button is set before the first showing: changing a window flag on a dialog being
// shown hides it again, and a modal one then never returns.
CMyHelpDialog::CMyHelpDialog(unsigned templateId, QWidget* parent) : CMyDialog(templateId, parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}
