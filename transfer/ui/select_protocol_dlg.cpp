/*
 * Lets the user pick a transfer protocol from a list and hands it back in m_nProtocol with IDOK.
 * OnInitDialog fills the list in index order, and accept takes the selected row itself as the
 * index, so the two depend on each other.
 */
#include "transfer/ui/select_protocol_dlg.h"

#include <QListWidget>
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
    m_list = BuildChoiceList(QStringLiteral("使用するプロトコル(&P):"), kProtocolList);
}

std::span<const std::pair<unsigned, unsigned>> CSelectProtocolDlg::GetHelpIds() const {
    return kHelpIds;
}

void CSelectProtocolDlg::OnInitDialog() {
    CMyHelpDialog::OnInitDialog();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    // Row and protocol index agree only while PROT_XMODEM_SUM is 0 and the names go in unsorted
    // and without gaps; accept relies on that.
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
