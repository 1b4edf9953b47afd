// The find and replace dialog: one open at a time, seeded and preset as its opener says, handing its
// requests over, and placed where it was last closed but never off the screen.
#include "gui/find_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "base/find_state.h"
#include "platform/codepage.h"
#include "tests/support/profile_fixture.h"

namespace {

// Checks the clamping arithmetic on plain values first, then the live dialog through a fixture
// with a visible owner window. Open() passes a callback that appends each request to `requests`,
// so a test clicks buttons and compares the recorded list. Direction and case are globals the
// dialog starts from, so SetUp resets them before each test. The last test goes through the
// profile: closing stores the position and the next opening uses it.
TEST(FindDialogPlaceTest, AStoredPlaceIsMovedBackOntoTheScreen) {
    // The furthest place is screen less dialog: 1024 - 300 = 724 across and 768 - 120 = 648 down.
    // A stored x of 1500 becomes 724, while 18 stays as it is.
    const QSize dialog(300, 120), screen(1024, 768);
    struct Case {
        QPoint stored, shown;
    } const cases[] = {
        {{18, 48}, {18, 48}},
        {{1500, 48}, {724, 48}},  // the right edge at the screen's right edge
        {{18, 700}, {18, 648}},
        {{2000, 2000}, {724, 648}},
        {{724, 648}, {724, 648}},
        {{-40, -10}, {0, 0}},  // never above or left of the screen either
    };
    for (const Case& c : cases) EXPECT_EQ(ClampFindDialogPos(c.stored, dialog, screen), c.shown) << c.stored.x();
}

class FindDialogTest : public kvtest::ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        owner = std::make_unique<QWidget>();
        owner->show();
        g_bFindDown = true;
        g_bFindMatchCase = false;
    }
    void TearDown() override {
        // A test may have closed its dialog already, so the one open now is asked for. It goes
        // before its owner and before `requests`, which its callback writes to.
        if (CMyFindReplaceDialog* open = OpenFindDialogNow()) delete open;
        owner.reset();
        ProfileAppFixture::TearDown();
    }
    CMyFindReplaceDialog* Open(bool findOnly, const std::string& find = "", const std::string& replace = "") {
        return OpenFindDialog(findOnly, owner.get(), find, replace,
                              [this](CMyFindReplaceDialog::Request r, const std::string& f, const std::string& p,
                                     bool down, bool matchCase) { requests.push_back({r, f, p, down, matchCase}); });
    }
    template <class T>
    static T* Control(CMyFindReplaceDialog* dialog, const char* name) {
        // Gives null when there is no such control; the test of the find dialog relies on that for
        // `replaceAll`.
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }

    struct Asked {
        CMyFindReplaceDialog::Request request;
        std::string find, replace;
        bool down, matchCase;
        friend bool operator==(const Asked&, const Asked&) = default;
    };
    std::vector<Asked> requests;
    std::unique_ptr<QWidget> owner;
};

TEST_F(FindDialogTest, OneDialogAtATimeHandsItsRequestsToItsView) {
    using R = CMyFindReplaceDialog::Request;
    // Both flags are the opposite of what SetUp left, so the checks below show that the dialog
    // took them from the globals.
    g_bFindDown = false;
    g_bFindMatchCase = true;
    const std::string kanji = platform::codepage::FromUtf8("漢字");
    CMyFindReplaceDialog* find = Open(true, kanji);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(OpenFindDialogNow(), find);
    EXPECT_EQ(find->windowTitle(), QStringLiteral("検索"));
    EXPECT_EQ(find->FindText(), kanji);
    EXPECT_FALSE(find->SearchDown());
    EXPECT_TRUE(find->MatchCase());
    EXPECT_EQ(Control<QPushButton>(find, "replaceAll"), nullptr);
    Control<QPushButton>(find, "findNext")->click();
    EXPECT_EQ(requests, (std::vector<Asked>{{R::kFindNext, kanji, "", false, true}}));
    // Nothing to look for: nothing asked.
    Control<QLineEdit>(find, "find")->clear();
    EXPECT_FALSE(Control<QPushButton>(find, "findNext")->isEnabled());
    // The same kind again is the same dialog, as it stands.
    EXPECT_EQ(Open(true, "other"), find);
    // Still empty from the clear() above: the text `other` does not reach a dialog that is already
    // open.
    EXPECT_EQ(find->FindText(), "");
    // The other kind closes it.
    QPointer<CMyFindReplaceDialog> gone(find);
    CMyFindReplaceDialog* replace = Open(false, "a", "b");
    EXPECT_TRUE(gone.isNull());
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(OpenFindDialogNow(), replace);
    EXPECT_EQ(replace->windowTitle(), QStringLiteral("置換"));
    requests.clear();
    Control<QCheckBox>(replace, "matchCase")->setChecked(false);
    Control<QPushButton>(replace, "replaceOne")->click();
    Control<QPushButton>(replace, "replaceAll")->click();
    // The replace dialog always searches down.
    EXPECT_EQ(requests, (std::vector<Asked>{{R::kReplace, "a", "b", true, false}, {R::kReplaceAll, "a", "b", true, false}}));
}

TEST_F(FindDialogTest, ItComesBackWhereItWasClosedAndInsideTheScreen) {
    CMyFindReplaceDialog* dialog = Open(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(18, 48));
    dialog->move(120, 90);
    // Escape has to store the place just as close() does further down; both values are read back
    // before the event loop runs again.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(app_->GetProfileInt("Window", "FindX", 0), 120);
    EXPECT_EQ(app_->GetProfileInt("Window", "FindY", 0), 90);
    // Waits until no dialog is registered, so that the next Open() makes a new one instead of
    // returning the one being closed.
    ASSERT_TRUE(QTest::qWaitFor([] { return OpenFindDialogNow() == nullptr; }, 2000));
    // The replace dialog comes up where the find dialog was closed: both kinds share one stored
    // place.
    dialog = Open(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->frameGeometry().topLeft(), QPoint(120, 90));
    dialog->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return OpenFindDialogNow() == nullptr; }, 2000));
    // Stored beyond the screen's right edge: its right edge at the screen's.
    app_->WriteProfileInt("Window", "FindX", 5000);
    dialog = Open(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QRect screen = dialog->screen()->geometry();
    EXPECT_EQ(dialog->frameGeometry().right(), screen.right());
    // Only FindX was overwritten, so the height is still the 90 stored by the last close.
    EXPECT_EQ(dialog->frameGeometry().top(), 90);
}

}  // namespace
