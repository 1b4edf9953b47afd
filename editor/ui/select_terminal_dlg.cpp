/*
 * Lets the user pick one of the given terminals. The list is filled in the order of the vector, so
 * a row number is also the index of its terminal, and accept uses it to set m_pChosen.
 */
#include "editor/ui/select_terminal_dlg.h"

#include <QListWidget>

#include "gui/qt_text.h"
#include "terminal/kvl_doc.h"

namespace {

constexpr unsigned kSelectTerminalTemplate = 20541;

}  // namespace

CSelectTerminalDlg::CSelectTerminalDlg(std::vector<CKvlDoc*> terminals, QWidget* parent)
    : CMyDialog(kSelectTerminalTemplate, parent), m_terminals(std::move(terminals)) {
    setWindowTitle(QStringLiteral("テキストの送信先の選択"));
    m_list = BuildChoiceList(QStringLiteral("送信先(&T):"), kTerminalList);
}

void CSelectTerminalDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    m_list->clear();
    for (const CKvlDoc* doc : m_terminals) m_list->addItem(ToQString(doc->GetTitle()));
    // With no terminals no row is current, so accept leaves the dialog open and only cancelling
    // ends it.
    if (!m_terminals.empty()) m_list->setCurrentRow(0);
}

void CSelectTerminalDlg::accept() {
    const int row = m_list->currentRow();
    // Nothing selected is no answer: there is no terminal to send to.
    if (row < 0 || static_cast<std::size_t>(row) >= m_terminals.size()) return;
    m_pChosen = m_terminals[static_cast<std::size_t>(row)];
    done(IDOK);
}

void CSelectTerminalDlg::reject() {
    m_pChosen = nullptr;
    done(IDCANCEL);
}
