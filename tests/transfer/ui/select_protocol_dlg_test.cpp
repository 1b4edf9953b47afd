// The choice of a protocol: the list of the twelve, and the index each way of choosing gives.
#include "transfer/ui/select_protocol_dlg.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "line/line_context.h"

namespace {

// Checks the protocol chooser through its real widgets, found by their numeric object names. The
// tests select a row in the list, then confirm or cancel by mouse or keyboard, and read back the
// dialog's result and m_nProtocol. The list row and the protocol code are the same number, so a
// row can be compared directly with a PROT_ value.
QListWidget* List(QWidget& dialog) {
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("337"));
    EXPECT_NE(list, nullptr);
    return list;
}

QPushButton* Button(QWidget& dialog, int id) {
    auto* button = dialog.findChild<QPushButton*>(QString::number(id));
    EXPECT_NE(button, nullptr) << id;
    return button;
}

TEST(SelectProtocolDlg, ListsTheTwelveProtocolsWithTheFirstSelected) {
    CSelectProtocolDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "転送プロトコルの選択");
    QListWidget* list = List(dlg);
    ASSERT_EQ(list->count(), 12);
    EXPECT_EQ(list->item(0)->text().toStdString(), "XMODEM 128/SUM");
    EXPECT_EQ(list->item(PROT_ZMODEM)->text().toStdString(), "ZMODEM");
    EXPECT_EQ(list->item(PROT_QUICKVAN)->text().toStdString(), "Quick-VAN");
    EXPECT_EQ(list->item(11)->text().toStdString(), "TransIt");
    EXPECT_EQ(list->currentRow(), 0);
}

TEST(SelectProtocolDlg, GivesTheChosenProtocol) {
    enum How { kOkButton, kEnter, kDoubleClick };
    struct {
        int row;
        How how;
    } cases[] = {{PROT_ZMODEM, kOkButton},
                 {PROT_XMODEM_SUM, kOkButton},
                 {PROT_TRANSIT, kEnter},
                 {PROT_BPLUS, kDoubleClick},
                 {PROT_YMODEM_G, kDoubleClick}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        CSelectProtocolDlg dlg;
        // No row has this number, so a match after the dialog closes proves that the choice was
        // stored and is not a starting value.
        dlg.m_nProtocol = -5;
        dlg.show();
        QListWidget* list = List(dlg);
        list->setCurrentRow(c.row);
        switch (c.how) {
            case kOkButton:
                QTest::mouseClick(Button(dlg, CSelectProtocolDlg::IDOK), Qt::LeftButton);
                break;
            case kEnter:
                // The key goes to the list, not to the OK button, so Enter must confirm from where
                // the selection is made.
                QTest::keyClick(list, Qt::Key_Return);
                break;
            case kDoubleClick: {
                // The rectangle is in viewport coordinates, which is why the clicks are sent to
                // the viewport and not to the list itself.
                const QRect rect = list->visualItemRect(list->item(c.row));
                // A double click comes after the press and release of its first click.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                break;
            }
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), CSelectProtocolDlg::IDOK);
        EXPECT_EQ(dlg.m_nProtocol, c.row);
    }
}

TEST(SelectProtocolDlg, CancelGivesNoProtocol) {
    for (bool escape : {false, true}) {
        CSelectProtocolDlg dlg;
        dlg.show();
        // A row other than the first is selected, so that a choice stored in spite of the cancel
        // would show.
        List(dlg)->setCurrentRow(PROT_KERMIT);
        if (escape)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(Button(dlg, CSelectProtocolDlg::IDCANCEL), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), CSelectProtocolDlg::IDCANCEL) << escape;
        // 0 is also the row of the first protocol, so only the result tells a cancel from that
        // choice.
        EXPECT_EQ(dlg.m_nProtocol, 0) << escape;
    }
}

TEST(SelectProtocolDlg, WithNothingSelectedOkIsNoAnswer) {
    CSelectProtocolDlg dlg;
    dlg.show();
    // Row -1 leaves the list without a current item. OK must then keep the dialog open, and the
    // same dialog must still accept a later choice.
    List(dlg)->setCurrentRow(-1);
    QTest::mouseClick(Button(dlg, CSelectProtocolDlg::IDOK), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    List(dlg)->setCurrentRow(PROT_YMODEM);
    QTest::mouseClick(Button(dlg, CSelectProtocolDlg::IDOK), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CSelectProtocolDlg::IDOK);
    EXPECT_EQ(dlg.m_nProtocol, PROT_YMODEM);
}

}  // namespace

namespace {

TEST(SelectProtocolDlg, ExecReturnsTheAnswer) {
    CSelectProtocolDlg dlg;
    // Queued before exec() and run by its event loop. Without it nothing would answer the dialog
    // and exec() would not return.
    QTimer::singleShot(0, &dlg, [&dlg] {
        EXPECT_TRUE(dlg.isVisible());
        List(dlg)->setCurrentRow(PROT_KERMIT);
        QTest::mouseClick(Button(dlg, CSelectProtocolDlg::IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), CSelectProtocolDlg::IDOK);
    EXPECT_EQ(dlg.m_nProtocol, PROT_KERMIT);
}

}  // namespace
