// The dial-up login dialog: what it shows, and its three ways out.
#include "terminal/ui/dialup_login_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/codepage.h"

namespace {

std::string Utf8Of(const QString& text) {
    return text.toStdString();
}

template <class W>
W* Control(QWidget& dialog, int id) {
    // Looks a control up by its number in decimal and by its class. A miss is reported with the
    // number that was sought.
    W* w = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

TEST(DialUpLoginDlgTest, ShowsTheEntryAndTakesTheEditedValuesOnOk) {
    // The entry's name goes in as code page 932 and must come out as readable text inside the
    // label's sentence.
    CDialUpLoginDlg dialog(platform::codepage::FromUtf8("会社"), "me", "old", nullptr);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(Utf8Of(dialog.windowTitle()), "Kovlin");
    EXPECT_EQ(Utf8Of(Control<QLabel>(dialog, 570)->text()), "会社へダイヤルアップ接続します。");
    QLineEdit* user = Control<QLineEdit>(dialog, 361);
    QLineEdit* password = Control<QLineEdit>(dialog, 122);
    EXPECT_EQ(Utf8Of(user->text()), "me");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(user->maxLength(), 255);
    EXPECT_EQ(password->maxLength(), 255);
    // A Japanese user name shows the way back: the edit holds Unicode, while m_strUser must hold
    // code page 932 bytes.
    user->setText(QString::fromUtf8("山田"));
    password->setText("new secret");
    QTest::mouseClick(Control<QPushButton>(dialog, CDialUpLoginDlg::IDOK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CDialUpLoginDlg::IDOK);
    EXPECT_EQ(dialog.m_strUser, platform::codepage::FromUtf8("山田"));
    EXPECT_EQ(dialog.m_strPassword, "new secret");
    // The typed password does not stay in the edit.
    EXPECT_TRUE(password->text().isEmpty());
}

TEST(DialUpLoginDlgTest, SkipAndCancelEndItWithTheirOwnResults) {
    // Each button's number is also the dialog's result, so a caller can tell a skip from a cancel.
    struct Case {
        int button;
        int result;
    } cases[] = {
        {CDialUpLoginDlg::IDSKIP, CDialUpLoginDlg::IDSKIP},
        {CDialUpLoginDlg::IDCANCEL, CDialUpLoginDlg::IDCANCEL},
    };
    for (const Case& c : cases) {
        // A new dialog for each round, so no result or password carries over.
        CDialUpLoginDlg dialog("Office", "me", "pw", nullptr);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(Control<QPushButton>(dialog, c.button), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
        // The dialog was given "pw", yet neither way out may leave it in m_strPassword. Only OK
        // hands a password back.
        EXPECT_TRUE(dialog.m_strPassword.empty());
    }
    // Escape is the cancel.
    CDialUpLoginDlg dialog("Office", "me", "pw", nullptr);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // QDialog turns Escape into a rejection without any button being pressed, so this path has to
    // give the dialog's own cancel result too.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), CDialUpLoginDlg::IDCANCEL);
}

}  // namespace
