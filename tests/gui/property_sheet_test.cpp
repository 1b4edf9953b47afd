// Settings sheets: a page that refuses to be left keeps the user on it, and the sheet remembers the
// page it closed on.
#include "gui/property_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

namespace {

class Page : public CMyPropertyPage {
  public:
    Page(const char* caption, bool* allowLeave)
        : CMyPropertyPage(20600, QString::fromUtf8(caption)), allow(allowLeave) {}
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }
    bool OnKillActive() override {
        ++asked;
        return *allow;
    }
    void OnSetActive() override { ++shown; }
    bool* allow;
    int asked = 0;
    int shown = 0;
};

class PropertySheetTest : public ::testing::Test {
  protected:
    void Open(int first) {
        sheet = std::make_unique<CMyPropertySheet>(QStringLiteral("設定"), first, true);
        for (int i = 0; i < 3; ++i) {
            pages[i] = new Page(i == 0 ? "一般" : i == 1 ? "回線" : "サウンド", &allow[i]);
            sheet->AddPage(pages[i]);
        }
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    void ClickTab(int index) {
        QTabBar* bar = sheet->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    bool allow[3] = {true, true, true};
    Page* pages[3] = {};
    std::unique_ptr<CMyPropertySheet> sheet;
};

TEST_F(PropertySheetTest, APageThatRefusesKeepsTheUserOnIt) {
    allow[1] = false;
    Open(1);
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(pages[1]->asked, 0);  // opening on a page asks nobody
    ClickTab(2);
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(pages[1]->asked, 1);
    EXPECT_EQ(pages[2]->shown, 0);
    EXPECT_FALSE(sheet->SetActivePage(0));
    EXPECT_EQ(sheet->GetActiveIndex(), 1);

    allow[1] = true;
    ClickTab(2);
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    EXPECT_EQ(pages[2]->shown, 1);
}

// OK and キャンセル, in the program's words whether or not Qt's own translation is installed (these
// tests run without it), and no Apply or Help button.
TEST_F(PropertySheetTest, ItsButtonsAreOkAndCancelInTheProgramsWords) {
    Open(0);
    QDialogButtonBox* box = sheet->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    std::vector<std::string> texts;
    for (QAbstractButton* button : box->buttons()) texts.push_back(button->text().toStdString());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"OK", "キャンセル"}));
    box->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(PropertySheetTest, RemembersThePageItClosedOn) {
    for (int closeOn : {0, 2}) {
        Open(0);
        ClickTab(closeOn);
        sheet->reject();
        EXPECT_EQ(sheet->m_nLastPage, closeOn);
    }
}

}  // namespace
