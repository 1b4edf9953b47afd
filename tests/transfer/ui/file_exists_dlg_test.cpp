// The question about a file to be received that exists already: each answer, the buttons each
// protocol allows, and the rename step with its own file box answered by the test.
#include "transfer/ui/file_exists_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "line/line_context.h"
#include "tests/app/core/app_test_env.h"
#include "transfer/ui/file_dialog_filter.h"

namespace {

// The rename step's file box answers from a script and records where it started.
class ScriptedFileExistsDlg : public CFileExistsDlg {
  public:
    using CFileExistsDlg::CFileExistsDlg;

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> folders;

  protected:
    std::optional<std::string> PromptFileName(const std::string& folder) override {
        folders.push_back(folder);
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

QPushButton* Button(QWidget& dialog, int id) {
    auto* button = dialog.findChild<QPushButton*>(QString::number(id));
    EXPECT_NE(button, nullptr) << id;
    return button;
}

std::string Shown(QWidget& dialog) {
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("126"));
    return label ? platform::codepage::FromUtf16(label->text().toStdU16String()) : std::string("<none>");
}

class FileExistsDlgTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        CKvlApp& app = MakeApp();
        down_ = root_ + "/down/";
        std::filesystem::create_directories(down_);
        app.m_strReceiveDir = {down_, down_};
    }
    // A file in the download folder with `name` (code page 932) holding `text`.
    std::string MakeFile(const std::string& name, const std::string& text = "old") {
        std::ofstream(down_ + platform::codepage::ToUtf8(name)) << text;
        return down_ + name;
    }
    bool Exists(const std::string& cp932Path) {
        return std::filesystem::exists(platform::codepage::ToUtf8(cp932Path));
    }
    std::string down_;
};

TEST_F(FileExistsDlgTest, EachButtonGivesItsAnswer) {
    struct Case {
        int button;
        int result;
        bool fileKept;
    } cases[] = {
        // Overwrite keeps the old file until the new one is whole: the receiver replaces it.
        {CFileExistsDlg::IDOK, CFileExistsDlg::IDOK, true},
        {CFileExistsDlg::IDC_APPEND, CFileExistsDlg::IDC_APPEND, true},
        {CFileExistsDlg::IDC_RECOVER, CFileExistsDlg::IDC_RECOVER, true},
        {CFileExistsDlg::IDCANCEL, CFileExistsDlg::IDCANCEL, true},
    };
    const std::string name = "\x83\x66\x81\x5b\x83\x5e.lzh";  // "データ.lzh"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::string path = MakeFile(name);
        ScriptedFileExistsDlg dlg(path, PROT_ZMODEM);
        dlg.show();
        EXPECT_EQ(Shown(dlg), path);
        QTest::mouseClick(Button(dlg, c.button), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
        EXPECT_EQ(Exists(path), c.fileKept);
        EXPECT_EQ(dlg.m_strFileName, path);
        EXPECT_TRUE(dlg.folders.empty());
    }
}

TEST_F(FileExistsDlgTest, EscapeStopsReceiving) {
    const std::string path = MakeFile("a.txt");
    ScriptedFileExistsDlg dlg(path, PROT_KERMIT);
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDCANCEL);
    EXPECT_TRUE(Exists(path));
}

TEST_F(FileExistsDlgTest, RecoveryOnlyWhereTheProtocolResumesAndNoAppendForTransIt) {
    const std::string path = MakeFile("a.bin");
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_TRANSIT; ++protocol) {
        SCOPED_TRACE(protocol);
        ScriptedFileExistsDlg dlg(path, protocol);
        dlg.show();
        const bool resumes = protocol == PROT_ZMODEM || protocol == PROT_BPLUS || protocol == PROT_QUICKVAN;
        EXPECT_EQ(Button(dlg, CFileExistsDlg::IDC_RECOVER)->isEnabled(), resumes);
        EXPECT_EQ(Button(dlg, CFileExistsDlg::IDC_APPEND)->isEnabled(), protocol != PROT_TRANSIT);
        for (int id : {CFileExistsDlg::IDOK, CFileExistsDlg::IDC_RENAME, CFileExistsDlg::IDCANCEL})
            EXPECT_TRUE(Button(dlg, id)->isEnabled()) << id;
    }
}

TEST_F(FileExistsDlgTest, RenameToAFreeNameEndsWithThatName) {
    const std::string path = MakeFile("a.txt");
    ScriptedFileExistsDlg dlg(path, PROT_YMODEM_BATCH);
    dlg.answers = {down_ + "b.txt"};
    dlg.show();
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, down_ + "b.txt");
    EXPECT_TRUE(Exists(path));  // the old file is left alone
    // The box starts in the download folder, named without its closing separator.
    ASSERT_EQ(dlg.folders.size(), 1u);
    EXPECT_EQ(dlg.folders[0], down_.substr(0, down_.size() - 1));
}

TEST_F(FileExistsDlgTest, RenameToATakenNameAsksAgainAboutThatFile) {
    const std::string first = MakeFile("a.txt");
    const std::string second = MakeFile("b.txt", "keep me");
    ScriptedFileExistsDlg dlg(first, PROT_ZMODEM);
    dlg.answers = {second, std::nullopt, down_ + "c.txt"};
    dlg.show();
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Shown(dlg), second);
    EXPECT_EQ(dlg.m_strFileName, second);
    // A cancelled file box changes nothing.
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_strFileName, second);
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, down_ + "c.txt");
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(second));
}

TEST_F(FileExistsDlgTest, OverwriteAfterRenamingAnswersTheRenamedFileAndKeepsBoth) {
    const std::string first = MakeFile("a.txt");
    const std::string second = MakeFile("b.txt");
    ScriptedFileExistsDlg dlg(first, PROT_ZMODEM);
    dlg.answers = {second};
    dlg.show();
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDOK), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, second);
    EXPECT_TRUE(Exists(first));
    EXPECT_TRUE(Exists(second));  // replaced by the receiver once the new one is whole
}

TEST_F(FileExistsDlgTest, AutoRenameGoesStraightToTheFileBox) {
    const std::string path = MakeFile("a.txt");
    ScriptedFileExistsDlg dlg(path, PROT_ZMODEM);
    dlg.m_bAutoRename = true;
    dlg.answers = {down_ + "new.txt"};
    dlg.show();
    EXPECT_TRUE(dlg.folders.empty());  // posted, not called during the start
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.folders.size(), 1u);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, down_ + "new.txt");

    // Cancelled there, the question is asked as usual.
    ScriptedFileExistsDlg again(path, PROT_ZMODEM);
    again.m_bAutoRename = true;
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.folders.size(), 1u);
    EXPECT_TRUE(again.isVisible());
    QTest::mouseClick(Button(again, CFileExistsDlg::IDC_APPEND), Qt::LeftButton);
    EXPECT_EQ(again.result(), CFileExistsDlg::IDC_APPEND);
}

// A name the program cannot hold in code page 932 would lead to some other file: it is refused with a
// message and the box asked again.
TEST_F(FileExistsDlgTest, TheRenameBoxRefusesANameOutsideTheCodePage) {
    const std::string path = MakeFile("a.txt");
    CFileExistsDlg dlg(path, PROT_ZMODEM);
    dlg.show();
    std::vector<std::string> seen;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QFileDialog*>(modal)) {
            const bool first = seen.empty();
            seen.push_back("box");
            // The box leaves the name field alone while the field has the focus, as it has the second time.
            if (QWidget* focus = box->focusWidget()) focus->clearFocus();
            box->selectFile(QString::fromStdString(down_ + (first ? "\xf0\x9f\x98\x80.txt" : "ok.txt")));
            static_cast<QDialog*>(box)->accept();
        } else if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            seen.push_back("message");
            message->accept();
        }
    });
    driver.start();
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    driver.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"box", "message", "box"}));
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, down_ + "ok.txt");
}

// The table's patterns are kept as they stand; the box turns "*.*" into every file only when it shows it.
TEST(FileDialogFilter, PatternsAsTheTableGivesThem) {
    const std::vector<FileFilter> all = LoadFileFilters(16448);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pattern, "*.*");
    EXPECT_EQ(ToQtNameFilter(all[0]).toStdString(), "すべてのファイル (*)");

    const std::vector<FileFilter> upload = LoadFileFilters(16451);
    ASSERT_EQ(upload.size(), 3u);
    EXPECT_EQ(upload[0].pattern, "*.LZH;*.ZIP;*.ARJ");
    EXPECT_EQ(upload[1].pattern, "*.TXT");
    EXPECT_EQ(upload[2].pattern, "*.*");
    EXPECT_EQ(ToQtNameFilter(upload[0]).toStdString(), "書庫 ファイル (*.LZH *.ZIP *.ARJ)");
}

// Whether the box's list, once read, holds `name`.
bool Lists(QFileDialog& box, const QString& name) {
    auto* view = box.findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) return false;
    return QTest::qWaitFor(
        [&] {
            const QAbstractItemModel* model = view->model();
            const QModelIndex folder = view->rootIndex();
            for (int row = 0; row < model->rowCount(folder); ++row)
                if (model->index(row, 0, folder).data().toString() == name) return true;
            return false;
        },
        3000);
}

// A name without a dot is a file like any other here: the rename box lists it under "every file", in
// both styles of the box.
TEST_F(FileExistsDlgTest, TheRenameBoxListsFilesWithoutADot) {
    const std::string path = MakeFile("a.txt");
    MakeFile("README");
    for (bool oldStyle : {false, true}) {
        SCOPED_TRACE(oldStyle);
        app_->m_bUseCustomTemplate = oldStyle;
        CFileExistsDlg dlg(path, PROT_ZMODEM);
        dlg.show();
        bool withoutDot = false, withDot = false;
        QString filter;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            filter = box->selectedNameFilter();
            withDot = Lists(*box, QStringLiteral("a.txt"));
            withoutDot = Lists(*box, QStringLiteral("README"));
            static_cast<QDialog*>(box)->reject();
        });
        QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
        EXPECT_EQ(filter.toStdString(), "すべてのファイル (*)");
        EXPECT_TRUE(withDot);
        EXPECT_TRUE(withoutDot);
    }
}

// The rename step's own box: titled, in the download folder, and its answer taken as the new name.
TEST_F(FileExistsDlgTest, TheRenameBoxStartsInTheDownloadFolder) {
    const std::string path = MakeFile("a.txt");
    CFileExistsDlg dlg(path, PROT_ZMODEM);
    dlg.show();
    QString title, folder;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        folder = box->directory().absolutePath();
        box->selectFile(
            QString::fromStdString(down_ + platform::codepage::ToUtf8("\x90\x56.txt")));  // "新.txt"
        static_cast<QDialog*>(box)->accept();
    });
    QTest::mouseClick(Button(dlg, CFileExistsDlg::IDC_RENAME), Qt::LeftButton);
    EXPECT_EQ(title.toStdString(), "ファイル名の変更");
    EXPECT_EQ(folder.toStdString() + "/", down_);
    EXPECT_EQ(dlg.result(), CFileExistsDlg::IDOK);
    EXPECT_EQ(dlg.m_strFileName, down_ + "\x90\x56.txt");
}

}  // namespace

namespace {

// The caller's way: exec() runs until an answer, and returns it.
TEST_F(FileExistsDlgTest, ExecReturnsTheAnswer) {
    const std::string path = MakeFile("a.txt");
    for (int button : {CFileExistsDlg::IDC_APPEND, CFileExistsDlg::IDCANCEL, CFileExistsDlg::IDOK}) {
        ScriptedFileExistsDlg dlg(path, PROT_ZMODEM);
        QTimer::singleShot(0, &dlg, [&dlg, button] {
            EXPECT_TRUE(dlg.isVisible());
            QTest::mouseClick(Button(dlg, button), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.exec(), button);
    }
}

}  // namespace
