// The windows of dialling and hang-up: the connecting window shows the attempt and hands it its
// buttons, the disconnecting window runs the sequence modally, the address and prompt questions.
#include "terminal/ui/connect_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "terminal/hang_up.h"
#include "terminal/kvl_doc.h"
#include "terminal/modem_init.h"
#include "terminal/terminal_host.h"
#include "tests/support/profile_fixture.h"

namespace {

using namespace std::chrono_literals;

template <class W>
W* Control(QWidget& dialog, int id) {
    // A control's object name is its number in decimal. The class must match as well, so a control
    // of another type counts as missing.
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

std::string Utf8Of(const QString& text) {
    return text.toStdString();
}

class TelnetConnectHost : public TerminalConnectHost {
  public:
    using TerminalConnectHost::TerminalConnectHost;
    // Answers that a lookup has started but never delivers a result, so an attempt stays open
    // until a test presses a button, and no real name lookup takes place.
    bool StartTelnetLookup(CKvlDoc&, std::string_view host) override {
        lookups.emplace_back(host);
        return true;
    }
    std::vector<std::string> lookups;
};

class ConnectWindowsTest : public kvtest::ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        // The host is installed before the document exists and withdrawn after it is gone, so the
        // document has this host for its whole life.
        SetConnectHost(&host);
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Line().m_line.bTelnet = true;
        // Entries are dialled in their own order, so a skip from index 0 leads to index 1.
        for (int i = 0; i < kAccessPointCount; ++i) doc->m_anDialOrder[i] = i;
        doc->m_astrApHost[0] = "a.example";
        doc->m_astrApHost[1] = "b.example";
        // Only the first entry gets a name; the second shows what the window says without one.
        doc->m_astrApName[0] = platform::codepage::FromUtf8("本社");
        // A skip interval above zero makes the skip wait before the next attempt. The manual clock
        // is never moved on, so that wait cannot run out by itself.
        doc->m_nSkipInterval = 5;
    }
    void TearDown() override {
        doc.reset();
        SetConnectHost(nullptr);
        QApplication::processEvents();
        ProfileAppFixture::TearDown();
    }
    // Runs the queued work until a round finds none, since one task may post another. Ten rounds
    // is the limit, so work that keeps posting itself cannot hang the test. Qt's own events come
    // last, once that work has made its changes to the windows.
    void Settle() {
        for (int i = 0; i < 10 && loop.ProcessPending() > 0; ++i) {
        }
        QApplication::processEvents();
    }
    // Finds the window by its object name among the visible top-level ones, and gives null when
    // there is none. A hidden window does not count, so null also means that the attempt's window
    // has closed.
    QDialog* ConnectingWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Kovlin32ConnectClass" && w->isVisible()) return qobject_cast<QDialog*>(w);
        return nullptr;
    }

    // The order of these members matters: the loop keeps the clock's address and the host is given
    // the loop's, so each is built after what it uses and destroyed before it.
    platform::ManualClock clock;
    platform::HeadlessEventLoop loop{&clock};
    TelnetConnectHost host{&loop, [] { return nullptr; }};
    std::unique_ptr<CKvlDoc> doc;
};

TEST_F(ConnectWindowsTest, TheConnectingWindowShowsTheAttemptAndItsButtonsDriveIt) {
    doc->Line().OnConnect();
    Settle();
    QDialog* window = ConnectingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Utf8Of(window->windowTitle()), "接続中");
    // The number shown counts from one, so index 0 appears as <1>, followed by the entry's name.
    EXPECT_EQ(Utf8Of(Control<QLabel>(*window, 208)->text()), "<1> 本社 に接続中");
    EXPECT_EQ(Utf8Of(Control<QLabel>(*window, 112)->text()), "a.example");
    EXPECT_EQ(Control<QLabel>(*window, 114)->text(), "45");
    EXPECT_TRUE(Control<QPushButton>(*window, 116)->isEnabled());
    QPushButton* skip = Control<QPushButton>(*window, 110);
    ASSERT_TRUE(skip->isEnabled());

    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_EQ(Utf8Of(Control<QLabel>(*window, 208)->text()), "スキップ待機中");
    EXPECT_FALSE(skip->isEnabled());
    // The same button that was enabled during the attempt now offers to connect at once. Pressing
    // it ends the wait without the clock moving.
    QPushButton* now = Control<QPushButton>(*window, 116);
    EXPECT_EQ(Utf8Of(now->text()), "すぐに接続(&N)");
    QTest::mouseClick(now, Qt::LeftButton);
    Settle();
    // One lookup for each attempt, in dial order: the first from OnConnect, the second after the
    // wait was cut short.
    EXPECT_EQ(host.lookups, (std::vector<std::string>{"a.example", "b.example"}));
    // The window is looked up again, because the second attempt need not reuse the first one's.
    QDialog* next = ConnectingWindow();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Utf8Of(Control<QLabel>(*next, 208)->text()), "<2> に接続中");

    // Cancel has to clear the document's state as well as the window: a busy flag or window
    // pointer left behind would outlive the attempt.
    QTest::mouseClick(Control<QPushButton>(*next, 2), Qt::LeftButton);
    Settle();
    EXPECT_EQ(ConnectingWindow(), nullptr);
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_FALSE(doc->m_bBusy);
}

TEST_F(ConnectWindowsTest, TheInitialisationWindowShowsTheCommandAndCancelEndsIt) {
    // The window is made directly, without a connection attempt around it. Only the first of the
    // three command slots is filled.
    auto dlg = std::make_shared<CInitModemDlg>(*doc, false, std::array<std::string, 3>{"ATZ", "", ""}, 0);
    ASSERT_TRUE(dlg->Create());
    Settle();
    QDialog* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Kovlin32InitModemClass" && w->isVisible()) window = qobject_cast<QDialog*>(w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Utf8Of(window->windowTitle()), "モデムの初期化");
    // The window starts with a plain AT, not with the ATZ it was given.
    EXPECT_EQ(Utf8Of(Control<QLabel>(*window, 138)->text()), "AT");
    QTest::mouseClick(Control<QPushButton>(*window, 2), Qt::LeftButton);
    // The click is handled before mouseClick returns, so the result can be read without settling
    // the loop.
    EXPECT_TRUE(dlg->IsClosed());
    EXPECT_EQ(dlg->Result(), CInitModemDlg::kFailed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(doc->m_bInitModemRunning);
}

TEST_F(ConnectWindowsTest, DisconnectingWindowRunsModallyUntilAlreadyDisconnected) {
    CDisconnectingDlg dlg(*doc);
    // RunDisconnecting does not return until the window ends, so the click is queued beforehand
    // and fires from the window's own event loop. The timer looks for whichever visible window
    // holds button 296.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = w->findChild<QPushButton*>("296"); b && w->isVisible())
                QTest::mouseClick(b, Qt::LeftButton);
    });
    EXPECT_EQ(host.RunDisconnecting(dlg), CDisconnectingDlg::kAlreadyDown);
}

TEST_F(ConnectWindowsTest, DisconnectingWindowClosedIsCancelled) {
    CDisconnectingDlg dlg(*doc);
    // Closing the window itself, not pressing its button, must give a different result, so here
    // the window is found by its title.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "切断中")
                d->close();
    });
    EXPECT_EQ(host.RunDisconnecting(dlg), CDisconnectingDlg::kCancelled);
}

TEST_F(ConnectWindowsTest, ConnectAddressOnTelnetAsksForAHostAndRefusesAnEmptyOne) {
    // The address starts empty, so the first press of OK has nothing to take.
    ConnectAddress initial{"", 0, 0};
    CConnectAddressDlg dialog(*doc, initial);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(Utf8Of(Control<QLabel>(dialog, 1004)->text()), "ホスト名/IPアドレス(&N):");
    QComboBox* address = Control<QComboBox>(dialog, 112);
    // The list offers the two hosts set in SetUp and leaves out the entries whose host is empty.
    EXPECT_EQ(address->count(), 2);
    // Controls 337 and 487 choose error correction and compression, which are open to a modem line
    // but not to telnet.
    EXPECT_FALSE(Control<QComboBox>(dialog, 337)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(dialog, 487)->isEnabled());
    QPushButton* ok = Control<QPushButton>(dialog, 1);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "an empty address is not taken";
    // Spaces around the typed text are dropped: "  typed.example " comes back as "typed.example".
    address->setEditText("  typed.example ");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), CConnectAddressDlg::IDOK);
    EXPECT_EQ(dialog.m_result.address, "typed.example");
}

TEST_F(ConnectWindowsTest, ConnectAddressOnAModemLineTakesTheChoices) {
    // The line kind is changed before the dialog is built, since it decides which list is offered
    // and which choices are enabled.
    doc->Line().m_line.bTelnet = false;
    doc->m_astrApNumber[3] = "1234";
    CConnectAddressDlg dialog(*doc, ConnectAddress{"555", 0, 0});
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QComboBox* ec = Control<QComboBox>(dialog, 337);
    ASSERT_TRUE(ec->isEnabled());
    // On a modem line the list holds phone numbers: the single one set at index 3 is there, and
    // the two hosts are not.
    EXPECT_EQ(Control<QComboBox>(dialog, 112)->count(), 1);
    // The position in each list is itself the value returned, so index 2 here and index 1 below
    // come back as 2 and 1. The initial address is left alone and returned as it was.
    ec->setCurrentIndex(2);
    Control<QComboBox>(dialog, 487)->setCurrentIndex(1);
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.m_result.address, "555");
    EXPECT_EQ(dialog.m_result.errorCorrection, 2);
    EXPECT_EQ(dialog.m_result.compression, 1);
}

TEST_F(ConnectWindowsTest, PromptMasksThePasswordAndCancelEmptiesTheText) {
    {
        // The prompt's number picks both the question and the echo mode: 17682 asks for a password
        // and masks it, while 17681 below shows what is typed.
        CPromptDlg dialog(17682, "");
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(Utf8Of(dialog.windowTitle()), "Kovlin");
        EXPECT_EQ(Utf8Of(Control<QLabel>(dialog, 140)->text()), "パスワードを入力してください");
        QLineEdit* edit = Control<QLineEdit>(dialog, 255);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->maxLength(), 255);
        QTest::keyClicks(edit, "secret");
        // The check box is the request to save the answer, and m_bSave carries it out of the
        // dialog.
        QTest::mouseClick(Control<QCheckBox>(dialog, 515), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.m_strValue, "secret");
        EXPECT_TRUE(dialog.m_bSave);
    }
    {
        CPromptDlg dialog(17681, "");
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* edit = Control<QLineEdit>(dialog, 255);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(edit, "guest");
        QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), CPromptDlg::IDCANCEL);
        // The typed "guest" is thrown away on cancel, so a caller never finds a half-given answer
        // in m_strValue.
        EXPECT_TRUE(dialog.m_strValue.empty());
    }
}

}  // namespace
