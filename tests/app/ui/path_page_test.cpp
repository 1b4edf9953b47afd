// The folder page on its own in a sheet of the test's own: which set it shows, the switch between the
// user's and the machine-wide set with its checks, leaving the page, the start of the administration
// tool, and the sheet's fill and apply steps.
#include "app/ui/path_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <fstream>

#include "base/strings.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/core/stand_ins.h"

namespace {

class OtherPage : public CMyPropertyPage {
  public:
    OtherPage() : CMyPropertyPage(1, QStringLiteral("other")) {}
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }
};

class PathPageTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        for (std::size_t i = 0; i < kFolderCount; ++i) {
            user[i] = root_ + "/home/u" + std::to_string(i) + "/";
            machine[i] = root_ + "/common/m" + std::to_string(i) + "/";
        }
    }
    // A sheet holding the page (filled with `user`, `machine` and `set`) and a second page, shown.
    CPathPage& Open(int set, bool admin) {
        sheet = std::make_unique<CMyPropertySheet>(QStringLiteral("test"), 0, false);
        page = new CPathPage(ui);
        for (std::size_t i = 0; i < kFolderCount; ++i) page->m_folders[i] = {user[i], machine[i]};
        page->m_nDirSet = set;
        page->m_bIsAdmin = admin;
        page->m_strAdminTool = "/opt/kovlin/kvadmin";
        page->m_strMachineStoreFolder = root_ + "/machine/";
        page->m_diskSpaceLimit = [] { return 8192u; };
        page->m_startProgram = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return startResult;
        };
        sheet->AddPage(page);
        sheet->AddPage(new OtherPage);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *page;
    }
    void MakeAll(const std::array<std::string, kFolderCount>& folders) {
        for (const std::string& f : folders) std::filesystem::create_directories(f);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < kFolderCount; ++i) texts.push_back(page->Edit(i)->text().toStdString());
        return texts;
    }
    static std::vector<std::string> AsVector(const std::array<std::string, kFolderCount>& a) {
        return {a.begin(), a.end()};
    }
    std::vector<std::string> Messages() const { return ui.journal.With("message "); }
    static std::string Message(unsigned id, std::string_view arg = {}) {
        return "message " + FormatMessageText(resources::LoadString(id), arg);
    }

    StandInUi ui;
    std::array<std::string, kFolderCount> user, machine;
    std::unique_ptr<CMyPropertySheet> sheet;
    CPathPage* page = nullptr;
    std::vector<std::vector<std::string>> started;
    int startResult = 0;
};

TEST_F(PathPageTest, TheSetInUseIsShownAndOnlyTheUsersOwnSetIsEditedHere) {
    for (int set : {0, 1}) {
        CPathPage& p = Open(set, true);
        EXPECT_EQ(Texts(), AsVector(set == 0 ? user : machine)) << set;
        EXPECT_EQ(p.MachineWideBox()->isChecked(), set == 1);
        EXPECT_EQ(p.AdminButton()->isEnabled(), set == 1);
        for (std::size_t i = 0; i < kFolderCount; ++i) EXPECT_EQ(p.Edit(i)->isEnabled(), set == 0) << i;
        EXPECT_EQ(p.Caption(), QStringLiteral("パス"));
        EXPECT_EQ(p.TemplateId(), 20490u);
        EXPECT_EQ(p.Edit(0)->maxLength(), 113);
        // The page's identifiers in the order of the folders.
        const char* ids[] = {"152", "148", "149", "150", "151", "164", "165"};
        for (std::size_t i = 0; i < kFolderCount; ++i) EXPECT_EQ(p.Edit(i)->objectName(), ids[i]);
    }
}

TEST_F(PathPageTest, SwitchingChecksAndStoresTheEditsThenShowsTheOtherSet) {
    MakeAll(user);
    CPathPage& p = Open(0, true);
    p.Edit(3)->setText(QString::fromStdString(root_ + "/home/u3"));  // the check gives it its slash
    QTest::mouseClick(p.MachineWideBox(), Qt::LeftButton);
    EXPECT_EQ(p.m_nDirSet, 1);
    EXPECT_EQ(p.m_folders[3][0], root_ + "/home/u3/");
    EXPECT_EQ(Texts(), AsVector(machine));
    EXPECT_TRUE(p.AdminButton()->isEnabled());
    EXPECT_FALSE(p.Edit(0)->isEnabled());
    EXPECT_TRUE(Messages().empty());
    // An administrator may use a machine-wide set still to be made: nothing was created.
    EXPECT_FALSE(platform::fs::Exists(machine[0]));

    // Back: the machine-wide edits go through the check too (mode "ask": answered Yes they are made).
    for (std::size_t i = 0; i < kFolderCount; ++i) ui.answers.push_back(MessageAnswer::kYes);
    QTest::mouseClick(p.MachineWideBox(), Qt::LeftButton);
    EXPECT_EQ(p.m_nDirSet, 0);
    EXPECT_EQ(Texts()[3], root_ + "/home/u3/");
    EXPECT_TRUE(platform::fs::IsFolder(machine[6]));
    EXPECT_EQ(Messages().size(), kFolderCount);
}

TEST_F(PathPageTest, AFolderThatFailsItsCheckKeepsTheBoxAndTheSet) {
    MakeAll(user);
    CPathPage& p = Open(0, true);
    p.Edit(2)->clear();
    QTest::mouseClick(p.MachineWideBox(), Qt::LeftButton);
    EXPECT_FALSE(p.MachineWideBox()->isChecked());
    EXPECT_EQ(p.m_nDirSet, 0);
    EXPECT_EQ(p.m_folders[2][0], user[2]);  // nothing stored
    EXPECT_EQ(Messages(), std::vector<std::string>{Message(18214)});
    EXPECT_TRUE(p.Edit(2)->isEnabled());
}

TEST_F(PathPageTest, SomeoneWhoIsNoAdministratorMayUseOnlyAMachineWideSetThatIsSetUp) {
    MakeAll(user);
    machine[4] = root_ + "/common/missing/";
    for (std::size_t i = 0; i < kFolderCount; ++i)
        if (i != 4) std::filesystem::create_directories(machine[i]);
    {
        CPathPage& p = Open(0, false);
        QTest::mouseClick(p.MachineWideBox(), Qt::LeftButton);
        EXPECT_EQ(Messages(), std::vector<std::string>{Message(18273)});
        EXPECT_EQ(p.m_nDirSet, 0);
        EXPECT_FALSE(p.MachineWideBox()->isChecked());
        EXPECT_EQ(Texts(), AsVector(user));
        EXPECT_FALSE(platform::fs::Exists(machine[4]));  // the quiet check makes nothing
    }
    ui.journal.Clear();
    std::filesystem::create_directories(machine[4]);
    {
        CPathPage& p = Open(0, false);
        QTest::mouseClick(p.MachineWideBox(), Qt::LeftButton);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(p.m_nDirSet, 1);
        EXPECT_TRUE(p.AdminButton()->isEnabled());
    }
}

TEST_F(PathPageTest, LeavingThePageChecksEveryFolderAndStoresThemAsChecked) {
    MakeAll(user);
    std::filesystem::create_directories(root_ + "/home/env/sub");
    ::setenv("KV_PATH_PAGE_TEST", (root_ + "/home/env").c_str(), 1);
    CPathPage& p = Open(0, true);
    p.Edit(1)->setText(QStringLiteral("%KV_PATH_PAGE_TEST%/sub"));
    // A missing folder answered No keeps the page, with the one question.
    p.Edit(5)->setText(QString::fromStdString(root_ + "/home/new/log"));
    ui.answers.push_back(MessageAnswer::kNo);
    EXPECT_FALSE(sheet->SetActivePage(1));
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{Message(18213, root_ + "/home/new/log")});
    EXPECT_EQ(p.m_folders[1][0], user[1]);  // nothing stored yet
    // Yes makes every missing level.
    ui.answers.push_back(MessageAnswer::kYes);
    EXPECT_TRUE(sheet->SetActivePage(1));
    EXPECT_TRUE(platform::fs::IsFolder(root_ + "/home/new/log"));
    // Stored as written, with the slash appended; the other set untouched.
    EXPECT_EQ(p.m_folders[1][0], "%KV_PATH_PAGE_TEST%/sub/");
    EXPECT_EQ(p.m_folders[5][0], root_ + "/home/new/log/");
    EXPECT_EQ(p.m_folders[1][1], machine[1]);
    ::unsetenv("KV_PATH_PAGE_TEST");
}

TEST_F(PathPageTest, TheToolIsStartedWithTheSheetsWindowAndThroughPkexecOnlyWhenTheStoreIsClosed) {
    {
        CPathPage& p = Open(1, true);
        QTest::mouseClick(p.AdminButton(), Qt::LeftButton);
        const std::string owner = std::to_string(static_cast<uint64_t>(sheet->winId()));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (std::vector<std::string>{"/opt/kovlin/kvadmin", "/m", owner}));
    }
    started.clear();
    {
        // A file stands where the store's folder should be made: not even root could write it.
        std::ofstream(root_ + "/blocked") << "x";
        ::setenv("DISPLAY", ":7", 1);
        ::unsetenv("XAUTHORITY");
        CPathPage& p = Open(1, true);
        p.m_strMachineStoreFolder = root_ + "/blocked/kovlin/";
        QTest::mouseClick(p.AdminButton(), Qt::LeftButton);
        const std::string owner = std::to_string(static_cast<uint64_t>(sheet->winId()));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (std::vector<std::string>{"pkexec", "/usr/bin/env", "DISPLAY=:7",
                                                        "/opt/kovlin/kvadmin", "/m", owner}));
        EXPECT_TRUE(Messages().empty());
    }
    {
        // A tool that does not start says so.
        startResult = ENOENT;
        CPathPage& p = Open(1, true);
        QTest::mouseClick(p.AdminButton(), Qt::LeftButton);
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"message " + FormatMessageText(resources::LoadString(18950),
                                                                          "/opt/kovlin/kvadmin",
                                                                          std::strerror(ENOENT))});
        // Through pkexec, a missing pkexec is named.
        ui.journal.Clear();
        p.m_strMachineStoreFolder = root_ + "/blocked/kovlin/";
        QTest::mouseClick(p.AdminButton(), Qt::LeftButton);
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"message " + FormatMessageText(resources::LoadString(18950),
                                                                          "pkexec", std::strerror(ENOENT))});
    }
}

TEST_F(PathPageTest, TheSheetFillsThePageFromTheProgramAndAppliesItBack) {
    WriteMachine("Directory", "Receive", Text(root_ + "/common/in"));
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    app.m_bIsAdmin = true;
    // Written by the administration tool after the start: the page shows it.
    WriteMachine("Directory", "Macro", Text(root_ + "/common/macros"));
    CMyPropertySheet own(QStringLiteral("test"), 0, false);
    CPathPage* p = AddPathPage(own, app);
    EXPECT_EQ(own.GetPageCount(), 1);
    EXPECT_EQ(p->m_folders[3][0], app.m_strReceiveDir[0]);
    EXPECT_EQ(p->m_folders[3][1], root_ + "/common/in");
    EXPECT_EQ(p->m_folders[6][1], root_ + "/common/macros");
    EXPECT_EQ(p->m_folders[0][1], root_ + "/common/Kovlin/Kvl");
    EXPECT_EQ(p->m_nDirSet, 0);
    EXPECT_TRUE(p->m_bIsAdmin);
    EXPECT_EQ(p->m_strMachineStoreFolder, root_ + "/machine/");
    EXPECT_EQ(p->m_strAdminTool, platform::fs::ToNativePath(app.BuildAdminToolPath()));

    p->m_folders[3][0] = root_ + "/home/down2/";
    p->m_nDirSet = 1;
    ApplyPathPage(*p, app);
    EXPECT_EQ(app.m_strReceiveDir[0], root_ + "/home/down2/");
    EXPECT_EQ(app.m_nDirSet, 1);
    // The program's paths follow at once: the next download lands in the machine-wide folder.
    EXPECT_EQ(app.MakeReceivePath("f.bin"), root_ + "/common/in/f.bin");
    p->m_nDirSet = 0;
    ApplyPathPage(*p, app);
    EXPECT_EQ(app.MakeReceivePath("f.bin"), root_ + "/home/down2/f.bin");
}

TEST_F(PathPageTest, APageOverTheSheetsOwnRecordEditsTheRecord) {
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    app.m_bIsAdmin = false;
    // The sheet's record, filled from the program before the tool changed the machine-wide set.
    struct {
        CPathPage::FolderSets folders;
        int dirSet = 0;
    } record;
    record.folders[3] = {root_ + "/home/dl/", root_ + "/common/old/"};
    WriteMachine("Directory", "Receive", Text(root_ + "/common/new"));
    std::filesystem::create_directories(root_ + "/home/dl2");

    CMyPropertySheet own(QStringLiteral("test"), 0, false);
    CPathPage* p = MakePathPage(app, record.folders, record.dirSet);
    own.AddPage(p);
    own.AddPage(new OtherPage);
    EXPECT_EQ(&p->m_folders, &record.folders);
    EXPECT_EQ(record.folders[3][1], root_ + "/common/new");  // read afresh into the record
    EXPECT_FALSE(p->m_bIsAdmin);
    EXPECT_EQ(p->m_strMachineStoreFolder, root_ + "/machine/");
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    for (std::size_t i = 0; i < kFolderCount; ++i)
        if (i != 3) p->Edit(i)->setText(QString::fromStdString(app.m_strTermDir[0]));
    p->Edit(3)->setText(QString::fromStdString(root_ + "/home/dl2"));
    ASSERT_TRUE(own.SetActivePage(1));
    EXPECT_EQ(record.folders[3][0], root_ + "/home/dl2/");
    // The program itself is changed only by the sheet's own apply step.
    EXPECT_NE(app.m_strReceiveDir[0], root_ + "/home/dl2/");
}

}  // namespace
