/*
 * Builds the version box in its constructor: an icon and the version text side by side, above an
 * OK button that accepts the dialog.
 */
#include "app/ui/about_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kIconButton = 1008;
constexpr int kVersionText = 1009;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CMyDialog(IDD, parent) {
    setWindowTitle(QStringLiteral("バージョン情報"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    // The icon at twice the system's icon size, as the box has always shown it.
    QLabel* icon = NamedLabel(kIconButton, this);
    // A style that reports 32 pixels gives 64 here.
    const int size = 2 * style()->pixelMetric(QStyle::PM_LargeIconSize);
    QIcon appIcon = QApplication::windowIcon();
    // Without this fallback a program with no window icon would show an empty pixmap.
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    icon->setPixmap(appIcon.pixmap(size, size));
    row->addWidget(icon);
    row->addWidget(NamedLabel(kVersionText, this,
                              QStringLiteral("Kovlin バージョン %1").arg(QStringLiteral(KV_VERSION))));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // The button box creates this button itself, so its object name is set here, to the decimal
    // form of its id.
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
