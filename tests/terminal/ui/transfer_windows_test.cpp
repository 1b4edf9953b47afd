// The terminal's transfer windows on Qt: the file-exists dialog's buttons reach the document as its
// choices, the upload box's filter is remembered, and the progress window follows a transfer and goes
// at its end.
#include "terminal/ui/transfer_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <functional>

#include "app/core/kvl_app.h"
#include "gui/qt_text.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"
#include "tests/archivers/lzh_fixture.h"
#include "transfer/ui/transfer_dlg.h"

namespace {

// Clicks the button of the modal dialog whose text holds `label` as soon as the dialog is up.
void ClickWhenShown(const QString& label, int triesLeft = 200) {
    // The timer only queues the look and returns, so a test calls this before the call that opens
    // the dialog; the dialog's own event loop then fires it. Label and count are captured by value
    // because this function has returned by then.
    QTimer::singleShot(10, [label, triesLeft] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                // A part of the caption is enough, so a label may leave out whatever else the
                // button shows.
                if (button->text().contains(label)) {
                    // Returning at once ends the retries and leaves the list alone, as the click
                    // may close the dialog that owns these buttons.
                    button->click();
                    return;
                }
            }
        }
        // With the default of 200 there are up to 201 looks 10 ms apart, about two seconds, before
        // it gives up.
        if (triesLeft > 0) ClickWhenShown(label, triesLeft - 1);
    });
}

class TransferWindowsTest : public AppTestEnv {};

TEST_F(TransferWindowsTest, FileExistsButtonsBecomeTheDocumentsChoices) {
    CKvlApp& app = MakeApp();
    QtTransferWindows windows(app, [] { return nullptr; });
    // Constructing the object is enough to make it the one GetTransferWindows() hands out.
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
        // Must come before AskFileExists, which does not return until the dialog is answered.
        ClickWhenShown(QString::fromUtf8(c.label));
        const FileExistsAnswer answer = windows.AskFileExists(doc, path, PROT_ZMODEM, false);
        EXPECT_EQ(answer.choice, c.choice) << c.label;
        // The name comes back unchanged for each of the four choices, cancel included.
        EXPECT_EQ(answer.name, path) << c.label;
    }
}

TEST_F(TransferWindowsTest, ProgressWindowFollowsTheTransferAndGoesAtItsEnd) {
    CKvlApp& app = MakeApp();
    QtTransferWindows windows(app, [] { return nullptr; });
    CKvlDoc doc;
    doc.m_line.nProtocol = PROT_ZMODEM;
    doc.m_line.nDirection = XFER_RECEIVE;
    std::snprintf(doc.m_line.szFileName, sizeof doc.m_line.szFileName, "%s", "a.bin");
    TransferProgress* progress = windows.CreateProgress(doc);
    ASSERT_NE(progress, nullptr);
    // QPointer turns null when the dialog is deleted, so the checks after DestroyProgress can
    // still use it.
    QPointer<CTransferDlg> dlg;
    // CreateProgress returns only the progress interface, so the dialog itself is looked up among
    // the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<CTransferDlg*>(w)) dlg = t;
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible());
    progress->UpdateTitle();
    // The title joins the protocol and the direction set on the line above.
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("ZMODEM受信"));
    windows.DestroyProgress(progress);
    EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
    // No event loop runs here, so a deletion left by deleteLater is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

// The end of a download hands each received file to the program's extraction in the terminal's mode,
// with its tool and open-folder settings.
TEST_F(TransferWindowsTest, AReceivedFileGoesToTheExtractionInTheTerminalsMode) {
    CKvlApp::Options o = Options();
    o.libraryFolder = std::filesystem::path(KV_UNLHA_LIBRARY).parent_path().string() + "/";
    CKvlApp& app = MakeApp(std::move(o));
    const char* argv[] = {"kovlin", "/n"};
    ASSERT_TRUE(app.InitInstance(2, argv));
    app.OnIdle(2);
    ASSERT_TRUE(app.CanExtractArchive());
    // Both entries name the same folder, so the expected path does not depend on which one is
    // used.
    app.m_strExtractDir = {root_ + "/extract/", root_ + "/extract/"};
    QtTransferWindows windows(app, [] { return nullptr; });
    CKvlDoc doc;
    doc.m_bOpenFolder = false;
    const std::string archive = root_ + "/home/got.lzh";
    // The temporary stream closes at the end of the statement, so the whole archive is on disk
    // before the extraction reads it.
    std::ofstream(archive, std::ios::binary) << kvtest::MakeLzh({{.name = "in.txt", .data = "inside"}});
    GetTransferWindows().ExtractArchive(doc, archive, 2);  // "解凍のみ行う"
    // The archive's name without its extension becomes a folder: got.lzh gives extract/got/in.txt.
    std::ifstream in(root_ + "/extract/got/in.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "inside");

    // "何もしない" with the open-folder flag: the download folder opens, not the file.
    const std::string bin = root_ + "/bin/";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << bin << "args.part\" && mv \""
                                    << bin << "args.part\" \"" << bin << "args\"\n";
    // A file made by ofstream has no execute permission, which the script needs to be started.
    std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string because setenv may invalidate what getenv returned; it also restores
    // PATH afterwards.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    doc.m_bOpenFolder = true;
    GetTransferWindows().ExtractArchive(doc, archive, 0);
    std::string args;
    // The script runs as a separate process, so its result is polled for, up to 500 times with 10
    // ms between, about five seconds.
    for (int i = 0; i < 500 && args.empty(); ++i) {
        std::ifstream a(bin + "args");
        if (a) {
            std::stringstream s;
            s << a.rdbuf();
            args = s.str();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ::setenv("PATH", path.c_str(), 1);
    // A single line means a single argument: the archive's folder with its trailing slash.
    EXPECT_EQ(args, root_ + "/home/\n");
    app.ExitInstance();
}

}  // namespace
