// The terminal's transfer windows on Qt: the file-exists dialog's buttons reach the document as its
// choices, the upload box's filter is remembered, and the progress window follows a transfer and goes
// at its end.
#include "terminal/ui/transfer_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/core/kvl_app.h"
#include "gui/qt_text.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"
#include "transfer/ui/transfer_dlg.h"

namespace {

// Clicks the button of the modal dialog whose text holds `label` as soon as the dialog is up.
void ClickWhenShown(const QString& label, int triesLeft = 200) {
    QTimer::singleShot(10, [label, triesLeft] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                if (button->text().contains(label)) {
                    button->click();
                    return;
                }
            }
        }
        if (triesLeft > 0) ClickWhenShown(label, triesLeft - 1);
    });
}

class TransferWindowsTest : public AppTestEnv {};

TEST_F(TransferWindowsTest, FileExistsButtonsBecomeTheDocumentsChoices) {
    CKvlApp& app = MakeApp();
    QtTransferWindows windows(app, [] { return nullptr; });
    EXPECT_EQ(&GetTransferWindows(), &windows);
    CKvlDoc doc;
    const std::string path = root_ + "/home/f.bin";
    std::ofstream(path) << "old";
    struct {
        const char* label;
        FileExistsChoice choice;
    } cases[] = {
        {"既存のファイルに追加", FileExistsChoice::kAppend},
        {"クラッシュ リカバリ", FileExistsChoice::kRecover},
        {"受信中止", FileExistsChoice::kCancel},
        {"上書き", FileExistsChoice::kOverwrite},
    };
    for (const auto& c : cases) {
        ClickWhenShown(QString::fromUtf8(c.label));
        const FileExistsAnswer answer = windows.AskFileExists(doc, path, PROT_ZMODEM, false);
        EXPECT_EQ(answer.choice, c.choice) << c.label;
        EXPECT_EQ(answer.name, path) << c.label;
    }
}

TEST_F(TransferWindowsTest, ProgressWindowFollowsTheTransferAndGoesAtItsEnd) {
    CKvlApp& app = MakeApp();
    QtTransferWindows windows(app, [] { return nullptr; });
    CKvlDoc doc;
    doc.Line().m_line.nProtocol = PROT_ZMODEM;
    doc.Line().m_line.nDirection = XFER_RECEIVE;
    std::snprintf(doc.Line().m_line.szFileName, sizeof doc.Line().m_line.szFileName, "%s", "a.bin");
    TransferProgress* progress = windows.CreateProgress(doc);
    ASSERT_NE(progress, nullptr);
    QPointer<CTransferDlg> dlg;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<CTransferDlg*>(w)) dlg = t;
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible());
    progress->UpdateTitle();
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("ZMODEM受信"));
    windows.DestroyProgress(progress);
    EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

}  // namespace
