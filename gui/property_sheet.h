// The bases of every settings page and sheet: a page may refuse to be left (its values did not pass
// their check), and the sheet remembers which page was active when it closed.
#pragma once

#include <QDialog>
#include <span>
#include <utility>
#include <vector>

class QTabWidget;

class CMyPropertyPage : public QWidget {
    Q_OBJECT

  public:
    CMyPropertyPage(unsigned templateId, const QString& caption, QWidget* parent = nullptr);

    unsigned TemplateId() const { return m_nTemplateId; }
    const QString& Caption() const { return m_strCaption; }
    // Pairs of control id and help context id.
    virtual std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const = 0;
    // Before another page is shown: false keeps the user on this page.
    virtual bool OnKillActive() { return true; }
    // This page has been shown.
    virtual void OnSetActive() {}

  private:
    unsigned m_nTemplateId;
    QString m_strCaption;
};

class CMyPropertySheet : public QDialog {
    Q_OBJECT

  public:
    // stackedTabs: the application's StackedTabs setting (tabs in rows rather than scrolled).
    CMyPropertySheet(const QString& caption, int firstPage, bool stackedTabs);

    // The sheet does not own the pages until they are added; then it does.
    void AddPage(CMyPropertyPage* page);
    int GetPageCount() const;
    CMyPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // The index of a page of this sheet; -1 for another.
    int GetPageIndex(const CMyPropertyPage* page) const;
    // Asks the active page first, as a click on a tab does; false when it refused.
    bool SetActivePage(int index);

    // The index of the page that was active when the sheet closed.
    int m_nLastPage = 0;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void OnTabChanged(int index);

    QTabWidget* m_tabs;
    std::vector<CMyPropertyPage*> m_pages;
    int m_nFirstPage;
    int m_nShownPage = -1;
    bool m_bReverting = false;
};
