#include "transfer/ui/select_protocol_dlg.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <array>

#include "gui/qt_text.h"
#include "line/line_context.h"
#include "transfer/transfer_names.h"

namespace {

constexpr unsigned kSelectProtocolTemplate = 20485;
constexpr unsigned kHelpContext = 0x20000u + kSelectProtocolTemplate;
constexpr int kProtocolList = 337;

constexpr std::array<std::pair<unsigned, unsigned>, 1> kHelpIds = {{{kProtocolList, kHelpContext}}};

}  // namespace

CSelectProtocolDlg::CSelectProtocolDlg(QWidget* pParent) : CMyHelpDialog(kSelectProtocolTemplate, pParent) {
    setWindowTitle(QStringLiteral("転送プロトコルの選択"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("使用するプロトコル(&P):"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QString::number(kProtocolList));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(m_list);
    layout->addWidget(label);
    layout->addWidget(m_list);

    AddOkCancelButtons(layout);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
}

std::span<const std::pair<unsigned, unsigned>> CSelectProtocolDlg::GetHelpIds() const {
    return kHelpIds;
}

void CSelectProtocolDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_TRANSIT; ++protocol)
        m_list->addItem(ToQString(GetProtocolName(protocol)));
    m_list->setUpdatesEnabled(true);
    m_list->setCurrentRow(0);
}

void CSelectProtocolDlg::accept() {
    const int row = m_list->currentRow();
    // Nothing selected is no answer: the caller would take it for a protocol.
    if (row < PROT_XMODEM_SUM || row > PROT_TRANSIT) return;
    m_nProtocol = row;
    done(IDOK);
}

void CSelectProtocolDlg::reject() {
    done(IDCANCEL);
}
