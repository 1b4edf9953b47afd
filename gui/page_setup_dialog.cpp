/*
 * Lets the user edit the print margins and the two header switches, which live in globals shared
 * with the printing code. Values travel global to member in the constructor, member to widget in
 * OnInitDialog, and back through both in accept. Cancel goes to reject, which copies nothing, so
 * the globals keep their old values.
 */
#include "gui/page_setup_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/my_view.h"

namespace {

constexpr int kMaxMarginMm = 200;

// The range is enforced by the spin box itself: a stored margin of 250 is shown as 200, and OK
// then writes 200 back to the global.
QSpinBox* MarginBox(QWidget* parent, int id) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::number(id));
    box->setRange(0, kMaxMarginMm);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

}  // namespace

// Only the members are filled from the globals here; the widgets keep their own defaults until
// OnInitDialog runs.
CPageSetupDlg::CPageSetupDlg(QWidget* parent)
    : CMyHelpDialog(224, parent),
      m_nMarginTop(g_nPrintMarginTop),
      m_nMarginBottom(g_nPrintMarginBottom),
      m_nMarginLeft(g_nPrintMarginLeft),
      m_bPageNum(g_bPrintPageNum),
      m_bFileName(g_bPrintFileName) {
    setWindowTitle(QStringLiteral("ページ設定"));
    m_top = MarginBox(this, 650);
    m_bottom = MarginBox(this, 651);
    m_left = MarginBox(this, 649);
    m_pageNum = new QCheckBox(QStringLiteral("ページ番号の表示(&P)"), this);
    m_pageNum->setObjectName(QStringLiteral("654"));
    m_fileName = new QCheckBox(QStringLiteral("ファイル名の表示(&F)"), this);
    m_fileName->setObjectName(QStringLiteral("655"));

    auto* margins = new QFormLayout;
    margins->addRow(QStringLiteral("上(&T):"), m_top);
    margins->addRow(QStringLiteral("下(&B):"), m_bottom);
    margins->addRow(QStringLiteral("左(&L):"), m_left);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CPageSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPageSetupDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(margins);
    layout->addWidget(m_pageNum);
    layout->addWidget(m_fileName);
    layout->addWidget(buttons);
}

// Must run before the user can press OK, since accept reads every value from the widgets and would
// otherwise store their defaults.
void CPageSetupDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    m_top->setValue(m_nMarginTop);
    m_bottom->setValue(m_nMarginBottom);
    m_left->setValue(m_nMarginLeft);
    m_pageNum->setChecked(m_bPageNum);
    m_fileName->setChecked(m_bFileName);
}

void CPageSetupDlg::accept() {
    // The globals are written to the settings at exit.
    g_nPrintMarginTop = m_nMarginTop = m_top->value();
    // Each chain assigns from right to left, so member and global both end with the value in the
    // widget.
    g_nPrintMarginBottom = m_nMarginBottom = m_bottom->value();
    g_nPrintMarginLeft = m_nMarginLeft = m_left->value();
    g_bPrintPageNum = m_bPageNum = m_pageNum->isChecked();
    g_bPrintFileName = m_bFileName = m_fileName->isChecked();
    CMyHelpDialog::accept();
}
