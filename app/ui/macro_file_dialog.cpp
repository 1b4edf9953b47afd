/*
 * Adds an Edit button to the macro open box and sends both ways of ending it through accept(),
 * with m_bEditEnding telling accept() which button was pressed.
 */
#include "app/ui/macro_file_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>

CMacroFileDialog::CMacroFileDialog(std::vector<FileFilter> filters, QWidget* parent, bool customTemplate)
    : CMySortFileDialog(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, ".MAC", {}, std::move(filters), parent,
                        customTemplate) {
    if (customTemplate) {
        setWindowTitle(QStringLiteral("マクロの選択"));
    } else {
        setLabelText(QFileDialog::Accept, QStringLiteral("実行(&R)"));
    }
    m_edit = new QPushButton(QStringLiteral("編集(&E)"), this);
    m_edit->setObjectName(QString::number(IDC_EDIT));
    // Push buttons in a dialog are auto-default, so otherwise Enter could press Edit instead of
    // Run.
    m_edit->setAutoDefault(false);
    // ActionRole neither accepts nor rejects by itself, so the clicked handler alone ends the box.
    if (auto* buttons = findChild<QDialogButtonBox*>()) buttons->addButton(m_edit, QDialogButtonBox::ActionRole);
    connect(m_edit, &QPushButton::clicked, this, [this] { OnEdit(); });
}

void CMacroFileDialog::OnEdit() {
    m_bEdit = true;
    // Must be up before accept(), which would otherwise clear m_bEdit.
    m_bEditEnding = true;
    accept();
    m_bEditEnding = false;
}

void CMacroFileDialog::accept() {
    // A Run press after an Edit that did not end the box (no file chosen yet) runs.
    if (!m_bEditEnding) m_bEdit = false;
    CMySortFileDialog::accept();
}
