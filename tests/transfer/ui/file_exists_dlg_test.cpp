// The question about a file to be received that exists already: each answer, the buttons each
// protocol allows, and the rename step with its own file box answered by the test.
#include "transfer/ui/file_exists_dlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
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
#include "terminal/line_context.h"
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
        {CFileExistsDlg::IDOK, CFileExistsDlg::IDOK, false},  // overwrite deletes the old file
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

TEST_F(FileExistsDlgTest, OverwriteAfterRenamingDeletesTheRenamedFileOnly) {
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
    EXPECT_FALSE(Exists(second));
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

TEST(FileDialogFilter, TheTableFormBecomesQtsForm) {
    struct {
        const char* table;
        const char* qt;
    } cases[] = {
        {"すべてのファイル (*.*) |*.*||", "すべてのファイル (*)"},
        {"書庫 ファイル (*.LZH;*.ZIP;*.ARJ) |*.LZH;*.ZIP;*.ARJ|テキスト ファイル (*.TXT) "
         "|*.TXT|すべてのファイル "
         "(*.*) |*.*||",
         "書庫 ファイル (*.LZH *.ZIP *.ARJ);;テキスト ファイル (*.TXT);;すべてのファイル (*)"},
        {"Text|*.txt", "Text (*.txt)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string table = platform::codepage::FromUtf8(c.table);
        EXPECT_EQ(ToQtFileFilter(table).toStdString(), c.qt) << c.table;
    }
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
