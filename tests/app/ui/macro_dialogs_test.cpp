// The macro dialogs with their count-downs on virtual time (each tick is called, none waited for): the
// message boxes' button sets, defaults, icons, Esc and time-out; the input box's answer, mask and
// time-out; the list box's buttons, double click and codes.
#include "app/ui/macro_dialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "platform/codepage.h"

namespace {

// Expected texts are written as UTF-8 literals and turned here into the platform code page, the
// same one Cp932() below converts a widget's text to, so the two can be compared byte for byte.
std::string Sj(const char* utf8) { return platform::codepage::FromUtf8(utf8); }

// Looks a child up by its object name, which the dialogs set to the control's id in decimal. A
// child of another class than W counts as not found.
template <class W>
W* Control(QWidget& dialog, int id) {
    // findChild gives null for a missing control. EXPECT is used because ASSERT needs a void
    // function, so the null is reported with its id and still goes back to the caller.
    W* widget = dialog.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

std::string Cp932(const QString& text) { return platform::codepage::FromUtf16(text.toStdU16String()); }

TEST(MacroMsgBoxTest, EachTypeShowsItsButtonsDefaultAndIcon) {
    struct Case {
        unsigned type;
        const char* left;  // UTF-8; "" hidden
        const char* middle;
        const char* right;
        int defaultId;
        int icon;
    };
    // The low hex digit picks the button set, the next one the icon, and the third which of the
    // shown buttons is the default, counted from the left. So 0x124 is set 4 (はい, いいえ), icon 0x20
    // and the second shown button, which is IDC_RIGHT. Sets with fewer than three buttons leave
    // the left places hidden. Set 7 shows a lone OK, as set 0 does.
    const Case cases[] = {
        {0x000, "", "", "OK", CMacroMsgBoxDlg::IDC_RIGHT, 0},
        {0x001, "", "OK", "ｷｬﾝｾﾙ", CMacroMsgBoxDlg::IDC_MIDDLE, 0},
        {0x101, "", "OK", "ｷｬﾝｾﾙ", CMacroMsgBoxDlg::IDC_RIGHT, 0},
        {0x002, "中止", "再試行", "無視", CMacroMsgBoxDlg::IDC_LEFT, 0x00},
        {0x102, "中止", "再試行", "無視", CMacroMsgBoxDlg::IDC_MIDDLE, 0},
        {0x202, "中止", "再試行", "無視", CMacroMsgBoxDlg::IDC_RIGHT, 0},
        {0x033, "はい", "いいえ", "ｷｬﾝｾﾙ", CMacroMsgBoxDlg::IDC_LEFT, 0x30},
        {0x124, "", "はい", "いいえ", CMacroMsgBoxDlg::IDC_RIGHT, 0x20},
        {0x015, "", "再試行", "ｷｬﾝｾﾙ", CMacroMsgBoxDlg::IDC_MIDDLE, 0x10},
        {0x047, "", "", "OK", CMacroMsgBoxDlg::IDC_RIGHT, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CMacroMsgBoxDlg box(c.type, 0, "text", "caption");
        box.show();
        // isVisible() below is true for a child only once its window is shown, so the checks have
        // to come after this.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const int ids[] = {CMacroMsgBoxDlg::IDC_LEFT, CMacroMsgBoxDlg::IDC_MIDDLE, CMacroMsgBoxDlg::IDC_RIGHT};
        const char* texts[] = {c.left, c.middle, c.right};
        for (int i = 0; i < 3; ++i) {
            auto* button = Control<QPushButton>(box, ids[i]);
            EXPECT_EQ(button->isVisible(), *texts[i] != '\0') << ids[i];
            if (*texts[i]) {
                // The text is compared only for a shown button; what a hidden one holds is left
                // open.
                EXPECT_EQ(Cp932(button->text()), Sj(texts[i]));
            }
        }
        ASSERT_NE(box.DefaultButton(), nullptr);
        // The object name is the id in decimal, so turning it back into a number gives the id to
        // compare.
        EXPECT_EQ(box.DefaultButton()->objectName().toInt(), c.defaultId);
        EXPECT_EQ(box.IconShown(), c.icon);
        // No time-out: the count-down is hidden.
        EXPECT_FALSE(Control<QLabel>(box, CMacroMsgBoxDlg::IDC_SECONDS)->isVisible());
    }
}

TEST(MacroMsgBoxTest, ButtonsAndEscGiveTheirResults) {
    struct Case {
        unsigned type;
        int pressed;  // a button id, or 0 for Esc
        int result;   // -1: the box stays open
    };
    // Esc gives IDCANCEL where the set has a cancel button, and IDOK where OK stands alone. Sets 2
    // and 4 have neither, so Esc leaves the box open. 0x124 shows that the icon and default digits
    // do not change this. Type 6 gives IDCANCEL.
    const Case cases[] = {
        {0x000, 0, CMyDialog::IDOK},       {0x006, 0, CMyDialog::IDCANCEL},
        {0x001, 0, CMyDialog::IDCANCEL},   {0x001, CMacroMsgBoxDlg::IDC_MIDDLE, CMyDialog::IDOK},
        {0x002, 0, -1},                    {0x002, CMacroMsgBoxDlg::IDC_LEFT, macro_dlg::IDABORT},
        {0x002, CMacroMsgBoxDlg::IDC_RIGHT, macro_dlg::IDIGNORE},
        {0x003, CMacroMsgBoxDlg::IDC_LEFT, macro_dlg::IDYES}, {0x003, 0, CMyDialog::IDCANCEL},
        {0x124, 0, -1},                    {0x124, CMacroMsgBoxDlg::IDC_RIGHT, macro_dlg::IDNO},
        {0x005, CMacroMsgBoxDlg::IDC_MIDDLE, macro_dlg::IDRETRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.pressed));
        CMacroMsgBoxDlg box(c.type, 0, "text", "caption");
        // The value stays -1 unless finished is emitted, and no button or time-out tested here
        // gives a negative result, so -1 means that the box has not ended.
        int result = -1;
        QObject::connect(&box, &QDialog::finished, [&](int r) { result = r; });
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        if (c.pressed) {
            QTest::mouseClick(Control<QPushButton>(box, c.pressed), Qt::LeftButton);
        } else {
            QTest::keyClick(&box, Qt::Key_Escape);
        }
        EXPECT_EQ(result, c.result);
        // A box with no result must still be on the screen, and one with a result must be gone.
        EXPECT_EQ(box.isVisible(), c.result < 0);
    }
}

// The same count-down runs on both kinds of box. The modal one reports its end through
// QDialog::finished, the modeless one through onEnded and Result().
TEST(MacroMsgBoxTest, ACountDownEndsTheBoxWithZero) {
    for (bool modeless : {false, true}) {
        SCOPED_TRACE(modeless);
        std::unique_ptr<CMacroMsgBoxDlg> box;
        int told = -1;
        if (modeless) {
            auto* m = new CMacroModelessMsgBox(0x004, 3, "text", "caption");
            // Set before the box is shown, so that no end can come before there is someone to
            // tell.
            m->onEnded = [&](int r) { told = r; };
            box.reset(m);
        } else {
            box = std::make_unique<CMacroMsgBoxDlg>(0x004, 3, "text", "caption");
        }
        int result = -1;
        QObject::connect(box.get(), &QDialog::finished, [&](int r) { result = r; });
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        auto* seconds = Control<QLabel>(*box, CMacroMsgBoxDlg::IDC_SECONDS);
        EXPECT_TRUE(seconds->isVisible());
        // The label starts at the full count, before any tick.
        EXPECT_EQ(seconds->text().toStdString(), "3");
        // From 3, two ticks lead to 2 and then 1 with the box still open; the third reaches 0 and
        // ends it.
        box->OnTimer();
        box->OnTimer();
        EXPECT_EQ(seconds->text().toStdString(), "1");
        EXPECT_TRUE(box->isVisible());
        box->OnTimer();
        EXPECT_FALSE(box->isVisible());
        if (modeless) {
            // The cast holds because this pass of the loop made the box as a CMacroModelessMsgBox.
            auto* m = static_cast<CMacroModelessMsgBox*>(box.get());
            EXPECT_EQ(m->Result(), 0);
            EXPECT_FALSE(m->IsShown());
            EXPECT_EQ(told, 0);
        } else {
            EXPECT_EQ(result, 0);
        }
    }
}

TEST(MacroMsgBoxTest, TheModelessBoxStoresItsButtonsResultAndTellsItsEnd) {
    CMacroModelessMsgBox box(0x003, 10, "text", "caption");
    // A list rather than the last value, so that an end told twice shows up as a second entry.
    std::vector<int> told;
    box.onEnded = [&](int r) { told.push_back(r); };
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.IsShown());
    QTest::mouseClick(Control<QPushButton>(box, CMacroMsgBoxDlg::IDC_MIDDLE), Qt::LeftButton);
    // In set 3 the middle button is いいえ, hence IDNO. The result stays readable from the box after
    // it has closed.
    EXPECT_EQ(box.Result(), macro_dlg::IDNO);
    EXPECT_EQ(told, std::vector<int>{macro_dlg::IDNO});
    // The timer stopped with it: no late time-out is told.
    box.OnTimer();
    EXPECT_EQ(told.size(), 1u);
}

TEST(MacroInputBoxTest, OkCancelAndATimeOutGiveTheirAnswers) {
    enum class End { kOk, kCancel, kTimeOut };
    struct Case {
        End end;
        int seconds;
        int result;
        const char* answer;
    };
    // The text is changed to "typed" in each case, yet only OK hands it over; Cancel and the
    // time-out leave the answer empty. A time-out gives result 0, which differs from IDCANCEL.
    const Case cases[] = {
        {End::kOk, 0, CMyDialog::IDOK, "typed"},
        {End::kCancel, 5, CMyDialog::IDCANCEL, ""},
        {End::kTimeOut, 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        CMacroInputBoxDlg box("prompt", "title", "given", c.seconds, false);
        int result = -1;
        QObject::connect(&box, &QDialog::finished, [&](int r) { result = r; });
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        auto* edit = Control<QLineEdit>(box, CMacroInputBoxDlg::IDC_ANSWER);
        EXPECT_EQ(edit->text().toStdString(), "given");
        // Zero seconds means no time limit, and then both the number and the text beside it are
        // hidden.
        EXPECT_EQ(Control<QLabel>(box, CMacroInputBoxDlg::IDC_SECONDS)->isVisible(), c.seconds > 0);
        EXPECT_EQ(Control<QLabel>(box, CMacroInputBoxDlg::IDC_LEFT_TEXT)->isVisible(), c.seconds > 0);
        // Replaces the given text, so that an answer of "typed" proves it was read from the field
        // when OK was pressed.
        edit->setText("typed");
        if (c.end == End::kOk) {
            QTest::mouseClick(Control<QPushButton>(box, CMyDialog::IDOK), Qt::LeftButton);
        } else if (c.end == End::kCancel) {
            QTest::mouseClick(Control<QPushButton>(box, CMyDialog::IDCANCEL), Qt::LeftButton);
        } else {
            // With 3 seconds the box must outlast two ticks and end on the third.
            box.OnTimer();
            box.OnTimer();
            EXPECT_TRUE(box.isVisible());
            box.OnTimer();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(box.Answer(), c.answer);
        EXPECT_FALSE(box.isVisible());
    }
}

// The limit holds for the text the box is given as well as for text set later, and it counts
// characters, not the bytes of the converted answer.
TEST(MacroInputBoxTest, AMaskedBoxHidesWhatIsTypedAndTheAnswerIsAtMost255Characters) {
    CMacroInputBoxDlg box("prompt", "title", std::string(300, 'x'), 0, true);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* edit = Control<QLineEdit>(box, CMacroInputBoxDlg::IDC_ANSWER);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The 300 characters given to the constructor are cut to 255.
    EXPECT_EQ(edit->text().size(), 255);
    // 302 characters go in and the first 255 stay: the two kanji and 253 of the y's. In the code
    // page that is 2 * 2 + 253 = 257 bytes.
    edit->setText(QString::fromUtf8("秘密") + QString(300, 'y'));
    QTest::mouseClick(Control<QPushButton>(box, CMyDialog::IDOK), Qt::LeftButton);
    // Two double-byte characters take the first four bytes.
    EXPECT_EQ(box.Answer().substr(0, 4), Sj("秘密"));
    // 255 characters: the two double-byte ones count once each.
    EXPECT_EQ(box.Answer().size(), 4u + 253u);
}

TEST(MacroListBoxTest, ButtonsShowByTheirTextsAndEachEndGivesItsCode) {
    struct Case {
        int pressed;  // a button id, or 0 for Esc
        int code;
    };
    // Button 1 ends with code 1, button 492 with 2, and button 496, the eighth, with 8. Esc has
    // its own code 0, so it can be told from the cancel button.
    const Case cases[] = {{1, 1}, {492, 2}, {496, 8}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        CMacroListBoxDlg box;
        box.Reset();
        box.m_astrItems = {"alpha", "beta", "gamma"};
        box.m_nSelected = 1;
        box.m_strTitle = "choose";
        // The texts are indexed from 0, so the eighth button's is at 7. It is given only in the
        // case that presses it; in the others the button must stay hidden.
        if (c.pressed == 496) box.m_astrButtons[7] = "eighth";
        std::vector<std::string> told;
        box.onEnded = [&](int code, int selected, const std::string& text) {
            told.push_back(std::to_string(code) + " " + std::to_string(selected) + " " + text);
        };
        box.ShowList();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_TRUE(box.IsShown());
        auto* cancel = Control<QPushButton>(box, 492);
        // The test sets no text for this button, so this is the one it has by default.
        EXPECT_EQ(Cp932(cancel->text()), Sj("キャンセル"));
        // These buttons were given no text, and a button without one is not shown.
        for (int id : {477, 478, 493, 494, 495})
            EXPECT_FALSE(Control<QPushButton>(box, id)->isVisible()) << id;
        EXPECT_EQ(Control<QPushButton>(box, 496)->isVisible(), c.pressed == 496);
        // m_nSelected counts from 0, so 1 selects "beta", the item expected in the report below.
        EXPECT_EQ(Control<QListWidget>(box, CMacroListBoxDlg::IDC_LIST)->currentRow(), 1);
        if (c.pressed) {
            QTest::mouseClick(Control<QPushButton>(box, c.pressed), Qt::LeftButton);
        } else {
            QTest::keyClick(&box, Qt::Key_Escape);
        }
        // The selected item is reported whichever way the box ended.
        EXPECT_EQ(told, std::vector<std::string>{std::to_string(c.code) + " 1 beta"});
        EXPECT_EQ(box.Code(), c.code);
        EXPECT_FALSE(box.IsShown());
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(MacroListBoxTest, ADoubleClickIsOkOnlyWithFlagBit0) {
    // 3 and 2 differ only in bit 0, so the difference in outcome comes from that bit alone.
    for (unsigned flags : {3u, 2u}) {
        SCOPED_TRACE(flags);
        CMacroListBoxDlg box;
        box.Reset();
        box.m_astrItems = {"alpha", "beta"};
        box.m_nSelected = 0;
        box.m_nFlags = flags;
        int beeps = 0, code = -1;
        // The hook takes the place of a sound, so that the refusal can be counted.
        box.beep = [&] { ++beeps; };
        box.onEnded = [&](int c, int, const std::string&) { code = c; };
        box.ShowList();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        auto* list = Control<QListWidget>(box, CMacroListBoxDlg::IDC_LIST);
        // visualItemRect answers in the viewport's coordinates, which is why the clicks go to the
        // viewport and not to the list.
        const QRect item = list->visualItemRect(list->item(0));
        // A double click as the window system gives it: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        if (flags & 1) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(beeps, 0);
        } else {
            // Without the bit the double click is refused with one beep, nothing is told and the
            // box stays open.
            EXPECT_EQ(code, -1);
            EXPECT_EQ(beeps, 1);
            EXPECT_TRUE(box.IsShown());
        }
    }
}

}  // namespace
