// The automatic login's window: it shows the command's title, what it does and the detail (the
// password as asterisks), runs the half-second pause on its own timer, and its buttons skip a wait or
// end the login.
#include "terminal/ui/auto_login_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "tests/terminal/line/login_fixture.h"

namespace {

using kvtest::Utf8;

template <class W>
W* Control(QWidget& dialog, int id) {
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

class AutoLoginWindowTest : public kvtest::LoginFixture<kvtest::RecordingLineHost> {
  protected:
    void SetUp() override {
        LoginFixture::SetUp();
        if (HasFatalFailure()) return;
        doc->m_anApLoginCommand[0] = 1;
        doc->Line().m_strConnectPassword = "pw123";
    }
    void TearDown() override {
        doc.reset();
        QApplication::processEvents();
        // A login window closes with deleteLater, which a plain processEvents leaves pending: a test
        // looking for the hidden window would otherwise find an earlier test's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LoginFixture::TearDown();
    }
    QDialog* Window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Kovlin32AutoLoginClass" && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }
    std::string Text(QDialog& window, int id) { return Control<QLabel>(window, id)->text().toStdString(); }

    TerminalAutoLoginHost host{[] { return static_cast<QWidget*>(nullptr); }};
};

TEST_F(AutoLoginWindowTest, ShowsTheLoginAndItsPauseRunsOnTheWindowsTimer) {
    doc->m_astrLoginCommand[0] = "[login:]$I'ab*cd$P'";
    doc->Line().StartAutoLogin(0);
    QApplication::processEvents();
    QDialog* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "オート ログイン");
    EXPECT_EQ(Text(*window, 207), "オート ログイン コマンド A を実行中");
    EXPECT_EQ(Text(*window, 117), "文字列の受信を待っています。");
    EXPECT_EQ(Text(*window, 118), "[login:]");

    QTest::mouseClick(Control<QPushButton>(*window, 110), Qt::LeftButton);
    EXPECT_EQ(socket.sent, "user1\rab");
    EXPECT_EQ(Text(*window, 117), "時間を待っています。");
    EXPECT_EQ(Text(*window, 118), "*");
    QTest::qWait(200);
    EXPECT_EQ(socket.sent, "user1\rab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->m_bAutoLoginRunning; }, 3000));
    EXPECT_EQ(socket.sent, "user1\rabcdpw123\r");
    EXPECT_EQ(Text(*window, 117), "文字を送信しています。");
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(lines.Entries("status:"), (std::vector<std::string>{"status:オート ログインが終了しました|6"}));
    // The window's place is kept for the next login.
    EXPECT_NE(app_->GetProfileInt("Window", "AutoLoginX", -12345), -12345);
}

TEST_F(AutoLoginWindowTest, ThePasswordShowsAsAsterisks) {
    doc->m_astrLoginCommand[0] = "$P";
    doc->Line().StartAutoLogin(0);
    QApplication::processEvents();
    EXPECT_EQ(socket.sent, "pw123");
    ASSERT_FALSE(doc->m_bAutoLoginRunning);
    // The login has ended; its window, hidden, still shows what it did last.
    QDialog* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Kovlin32AutoLoginClass") window = qobject_cast<QDialog*>(w);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Text(*window, 117), "パスワードを送信しています。");
    EXPECT_EQ(Text(*window, 118), "*****");
    for (const QLabel* label : window->findChildren<QLabel*>())
        EXPECT_EQ(label->text().toStdString().find("pw123"), std::string::npos);
}

TEST_F(AutoLoginWindowTest, CancelAndEscapeEndTheLogin) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        doc->m_astrLoginCommand[0] = "[never comes]x";
        doc->Line().StartAutoLogin(0);
        QApplication::processEvents();
        QDialog* window = Window();
        ASSERT_NE(window, nullptr);
        if (escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            QTest::mouseClick(Control<QPushButton>(*window, 2), Qt::LeftButton);
        EXPECT_EQ(Window(), nullptr);
        EXPECT_FALSE(doc->m_bAutoLoginRunning);
        EXPECT_FALSE(doc->m_bBusy);
        EXPECT_EQ(socket.sent, "");
    }
}

}  // namespace
