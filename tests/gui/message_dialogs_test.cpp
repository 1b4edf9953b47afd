// The notice and confirmation dialogs: their texts, their answers, and the box that switches the
// caller's Prompt setting off.
#include "gui/message_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/codepage.h"

namespace {

// Opens the notice and confirmation dialogs without blocking, clicks their controls and reads back
// the result and the don't-show-again flag. Controls are found by their decimal id as object name,
// such as 438 for the text and 465 for the box. In most of these tests the flag then goes to
// SwitchPromptOff, which clears the caller's setting if the box was ticked. The help dialogs are
// tried through a small subclass, once inside exec() with a timer to end it.
constexpr unsigned kIdsNoTimer = 18219;  // "タイマーが使用できません。"

template <class W>
W* Control(QWidget& dialog, int id) {
    W* widget = dialog.findChild<W*>(QString::number(id));
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros work only in functions
    // returning void. A missing control is reported here and the caller gets null.
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

std::string TextOf(QWidget& dialog) {
    QLabel* label = Control<QLabel>(dialog, 438);
    // A missing label has been reported by Control() already; the empty text then fails the
    // caller's comparison instead of crashing.
    return label ? label->text().toStdString() : std::string();
}

TEST(NoticeDlgTest, ShowsTheTableTextAndTakesTheBoxOnOk) {
    for (bool tick : {false, true}) {
        CNoticeDlg dialog(kIdsNoTimer);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(TextOf(dialog), "タイマーが使用できません。");
        EXPECT_EQ(dialog.HelpId(), 0u);
        // The tick has to come before the button, which ends the dialog.
        if (tick) QTest::mouseClick(Control<QCheckBox>(dialog, 465), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_bDontShowAgain, tick);

        // With the box ticked the call returns true and prompt becomes false; unticked it returns
        // false and prompt stays true.
        bool prompt = true;
        EXPECT_EQ(SwitchPromptOff(dialog.m_bDontShowAgain, prompt), tick);
        EXPECT_EQ(prompt, !tick);
    }
}

TEST(ConfirmDlgTest, AnswersYesOrNoAndEitherTakesTheBox) {
    struct Case {
        bool tick;
        int button;
    };
    for (const Case c : {Case{false, IDYES}, Case{true, IDYES}, Case{false, IDNO}, Case{true, IDNO}}) {
        CConfirmDlg dialog(platform::codepage::FromUtf8("切断しますか?"));
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(TextOf(dialog), "切断しますか?");
        if (c.tick) QTest::mouseClick(Control<QCheckBox>(dialog, 465), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, c.button), Qt::LeftButton);
        // The result is the id of the button itself, IDYES or IDNO, not Qt's Accepted or Rejected.
        EXPECT_EQ(dialog.result(), c.button);
        EXPECT_EQ(dialog.m_bDontShowAgain, c.tick);
        bool prompt = true;
        SwitchPromptOff(dialog.m_bDontShowAgain, prompt);
        EXPECT_EQ(prompt, !c.tick);
    }
}

TEST(SoundNotFoundDlgTest, NamesTheEventAndTheFileAndTakesTheBoxWithEitherAnswer) {
    for (int button : {IDYES, IDNO}) {
        CSoundNotFoundDlg dialog(platform::codepage::FromUtf8("接続した"), "/usr/share/sounds/ring.wav");
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(TextOf(dialog),
                  "接続したの場面に設定されている\n/usr/share/sounds/ring.wav\n"
                  "が見つかりませんでした。サウンド ファイルを設定しますか?");
        // Ticked in both rounds, since the answer No must keep the tick too.
        QTest::mouseClick(Control<QCheckBox>(dialog, 465), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(dialog, button), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), button);
        EXPECT_TRUE(dialog.m_bDontShowAgain);
    }
}

TEST(ConfirmDlgTest, ATextIdIsLoadedAndTheDialogIsCentredOnItsOwner) {
    QMainWindow owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Allocated on the heap because WA_DeleteOnClose makes Qt delete the dialog after close(); an
    // object on the stack would be destroyed twice.
    auto* dialog = new CConfirmDlg(kIdsNoTimer, &owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(dialog->TemplateId(), 20519u);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(TextOf(*dialog), "タイマーが使用できません。");
    const QPoint offset = dialog->frameGeometry().center() - owner.frameGeometry().center();
    // A small tolerance, as halving odd widths and heights rounds the centres.
    EXPECT_LE(offset.manhattanLength(), 2);
    dialog->close();
}

// The least a help dialog needs here: a template id for the constructor and an empty list of help
// ids.
class HelpDialog : public CMyHelpDialog {
  public:
    HelpDialog() : CMyHelpDialog(20600, nullptr) {}
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }
};

TEST(MyHelpDialogTest, GetsTheContextHelpButtonAndTheTemplatesHelpId) {
    HelpDialog dialog;
    // The help id is the template's id plus 0x20000: 131072 + 20600 = 151672.
    EXPECT_EQ(dialog.HelpId(), 0x20000u + 20600u);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

TEST(MyHelpDialogTest, AModalHelpDialogShowsAndReturnsItsResult) {
    HelpDialog dialog;
    bool shown = false;
    // Queued before exec() blocks, so it fires inside the dialog's event loop and can see whether
    // the dialog is visible.
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.done(QDialog::Accepted);
    });
    // A safety net: a dialog that hid itself would otherwise keep exec() waiting for ever.
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(-1); });
    // Accepted comes from the first timer; -1 would mean that the safety net had to end the
    // dialog.
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

}  // namespace
