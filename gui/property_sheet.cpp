/*
 * Runs a tabbed settings dialog in which a page can veto being left. Qt switches the tab first and
 * signals afterwards, so the sheet keeps the index of the page last accepted in m_nShownPage and
 * puts the tab back when that page's OnKillActive returns false. While the sheet moves tabs
 * itself, m_bReverting makes OnTabChanged ignore the signal. Pages are to be added before the
 * sheet is shown, because the first show picks the starting page.
 */
#include "gui/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

CMyPropertyPage::CMyPropertyPage(unsigned templateId, const QString& caption, QWidget* parent)
    : QWidget(parent), m_nTemplateId(templateId), m_strCaption(caption) {}

CMyPropertySheet::CMyPropertySheet(const QString& caption, int firstPage, bool stackedTabs)
    : QDialog(nullptr), m_tabs(new QTabWidget(this)), m_nFirstPage(firstPage) {
    setWindowTitle(caption);
    m_tabs->setUsesScrollButtons(!stackedTabs);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    // OK and Cancel only: the sheets have no Apply and no Help button. Cancel speaks the program's own
    // language, not the toolkit's, whether or not the toolkit's translation is installed.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setText(QStringLiteral("キャンセル"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // OK is a leaving of the active page too.
        if (CMyPropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMyPropertySheet::OnTabChanged);
}

void CMyPropertySheet::AddPage(CMyPropertyPage* page) {
    m_pages.push_back(page);
    // Adding the first tab makes it current and emits currentChanged; the flag keeps that from
    // calling OnSetActive while the sheet is still being built.
    m_bReverting = true;
    m_tabs->addTab(page, page->Caption());
    m_bReverting = false;
    // True for the first page only: the index goes from -1 to 0 and later additions leave it
    // alone.
    if (m_nShownPage < 0) m_nShownPage = m_tabs->currentIndex();
}

int CMyPropertySheet::GetPageCount() const {
    return static_cast<int>(m_pages.size());
}

// Tabs and m_pages are filled in the same order, so one index serves both. An empty sheet has
// current index -1 and gives nullptr.
CMyPropertyPage* CMyPropertySheet::GetActivePage() const {
    const int index = m_tabs->currentIndex();
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int CMyPropertySheet::GetPageIndex(const CMyPropertyPage* page) const {
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

int CMyPropertySheet::GetActiveIndex() const {
    return m_tabs->currentIndex();
}

bool CMyPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return false;
    m_tabs->setCurrentIndex(index);
    // The signal is handled before setCurrentIndex returns, so after a refusal the current index
    // is already the old one and this compares false.
    return m_tabs->currentIndex() == index;
}

void CMyPropertySheet::OnTabChanged(int index) {
    if (m_bReverting) return;
    if (m_nShownPage >= 0 && m_nShownPage < GetPageCount() && m_nShownPage != index &&
        !m_pages[static_cast<std::size_t>(m_nShownPage)]->OnKillActive()) {
        // The page refused: the tab goes back to it.
        m_bReverting = true;
        m_tabs->setCurrentIndex(m_nShownPage);
        m_bReverting = false;
        return;
    }
    // Recorded before OnSetActive, so that a tab change made from inside that call asks the right
    // page.
    m_nShownPage = index;
    if (CMyPropertyPage* page = GetActivePage()) page->OnSetActive();
}

void CMyPropertySheet::showEvent(QShowEvent* event) {
    // With a first page of 0 nothing is done here, because AddPage has already made 0 the shown
    // page.
    if (m_nFirstPage >= 0 && m_nFirstPage < GetPageCount() && m_nShownPage != m_nFirstPage) {
        // The first page is chosen, not left: no page is asked.
        m_bReverting = true;
        m_tabs->setCurrentIndex(m_nFirstPage);
        m_bReverting = false;
        m_nShownPage = m_nFirstPage;
        if (CMyPropertyPage* page = GetActivePage()) page->OnSetActive();
    }
    // Used up by the first show: hiding and showing the sheet again keeps the page the user was
    // on.
    m_nFirstPage = -1;
    QDialog::showEvent(event);
}

// Both accept and reject end here, so the last page is remembered after Cancel too. An empty
// sheet's -1 is stored as 0.
void CMyPropertySheet::done(int result) {
    m_nLastPage = std::max(GetActiveIndex(), 0);
    QDialog::done(result);
}
